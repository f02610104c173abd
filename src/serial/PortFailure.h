// A failed step of the serial driver, as a value: the owner words it. The
// window shows today's box ("Application Error") or error line, made from the
// value by PortFailureText; the command line says it in its own words.
//
// Threads: plain values and functions, usable on any thread.
#pragma once

#include "platform/Types.h"

#include <functional>
#include <string>

// The step that failed, named in the window's texts by PortStepCall.
enum class EPortStep
{
    GetCommState,
    BuildCommDcb,
    SetCommState,
    SetCommTimeouts,
    SetCommMask,
    ClearCommError,
    ReadFile,
    WriteFile,
    WriteFileWait, // "GetOverlappedResults() in WriteFile()"
    ShortWrite,
    WaitCommEvent // the wait for port activity reported a hang-up with nothing left to read
};

struct CPortFailure
{
    EPortStep step;
    int nError = 0;                    // errno; 0 for a short write
    std::string strDevice;             // the device path
    UINT nPort = 0;                    // COMn number the driver was opened as
    bool bHungUp = false;              // the device is gone: unplugged, far end closed, EIO
    DWORD dwWritten = 0, dwLength = 0; // ShortWrite only
    std::string strFrameText;          // ShortWrite only: the frame as text, as today's line has it
};

// The driver's own words, byte for byte as the window has them: the box text
// (steps other than ShortWrite) or the error line (ShortWrite).
std::string PortFailureText(const CPortFailure& f);
// Shows a failure as the window does: the box through the message-box
// service, or the short-write line through fnLogError.
void ShowPortFailure(const CPortFailure& f, const std::function<void(std::string)>& fnLogError);
// The system call named in the window's texts ("ReadFile()", "SetCommState()", ...).
const char* PortStepCall(EPortStep step);

// Why the device could not be opened.
struct COpenFailure
{
    std::string strDevice;
    int nError = 0; // errno of the open (ENOENT, EACCES, EBUSY, ...); 0 after an open that worked
    // The device opened, but its line settings could not be applied (nError
    // is that step's errno; ENOTTY: not a serial device).
    bool bSettings = false;
};
