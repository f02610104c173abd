// The operating system's side of one serial device.
//
// One implementation per platform, chosen by CMake (SerialPortPosix.cpp on
// Linux). Each function is one step of the driver and returns 0 or the
// system's error code (errno on POSIX), so that the driver can name the step
// that failed and show the system's own text for it. The step names in the
// comments are the ones the driver reports.
//
// Threads: a device handle is used by one thread at a time; the driver makes
// every call on a handle under that port's lock (m_csPort).
//
//   CommOpen            open the device for exclusive use
//   CommOpenFailureText why an open failed, with the fix, for the user
//   CommClose           restore the previous settings, release and close
//   CommSetTimeouts     "SetCommTimeouts()": keep the write time-out
//   CommSetMask         "SetCommMask()": keep the event mask
//   CommGetState        "GetCommState()": read the current line settings
//   CommEnableRts       hold RTS on once the settings are applied
//   CommBuildState      "BuildCommDCB()": line settings onto the read settings
//   CommSetState        "SetCommState()": apply, read back, compare, RTS on
//   CommPurge           drop pending input and output
//   CommQueueLength     "ClearCommError()": bytes waiting in the input queue
//   CommRead            "ReadFile()": what is queued, without waiting
//   CommWrite           "WriteFile()": a whole frame within the write time-out
//   CommDrain           wait until the written bytes have left the device
//   CommWaitItem        the wait-list entry that wakes on input or hang-up
//   CommHungUp          whether a wake-up reported a hang-up or an error
//   CommErrorText       the system's text for an error code
#pragma once

#include "platform/Event.h"
#include "platform/Types.h"
#include "serial/LineSettings.h"

#include <string>

struct CCommDevice;
using HCOMM = CCommDevice*; // null when no device is open

// Time-outs in milliseconds. Writes use WriteTotalTimeoutConstant as the
// longest wait for room in the device's output buffer; reads never wait (the
// monitoring thread only reads what is queued), so there is no read time-out.
struct CCommTimeouts
{
    DWORD WriteTotalTimeoutConstant;
};

// What to do about "permission denied" on a serial device: the one wording
// used wherever the hint is shown.
extern const char kDialoutHint[];

HCOMM CommOpen(const std::string& path, int& nError);
std::string CommOpenFailureText(const std::string& path, int nError);
int CommClose(HCOMM hComm);

int CommSetTimeouts(HCOMM hComm, const CCommTimeouts& timeouts);
int CommSetMask(HCOMM hComm, DWORD dwEventMask);
int CommGetState(HCOMM hComm);
void CommEnableRts(HCOMM hComm);
int CommBuildState(HCOMM hComm, const CLineSettings& line);
int CommSetState(HCOMM hComm);
void CommPurge(HCOMM hComm);

int CommQueueLength(HCOMM hComm, DWORD& nQueued);
// Reads up to nMax queued bytes: 0 with nRead >= 1; EAGAIN when nothing is
// queued; a hang-up that reads as end of file comes back as EIO.
int CommRead(HCOMM hComm, BYTE* pBuf, DWORD nMax, DWORD& nRead);
// Writes as much of the frame as the device takes within the write time-out.
// A time-out is no error: nWritten tells how far it got. bWaited is set when
// the write had to wait for room.
int CommWrite(HCOMM hComm, const BYTE* pData, DWORD nLength, DWORD& nWritten, bool& bWaited);
int CommDrain(HCOMM hComm);

// A null handle or bWatch false gives an entry that never wakes.
CWaitItem CommWaitItem(HCOMM hComm, bool bWatch, bool bInput);
bool CommHungUp(const CWaitItem& item);
std::string CommErrorText(int nError);
