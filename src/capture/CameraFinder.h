// Finding the camera: which serial device it is on and at which line speed
// it speaks, for `kmv210-cli detect` and the window's "Find camera…".
//
// CCameraLine is a bare exchange on one device, without the engine: open
// (exclusive, as the driver opens), set the speed, send a frame, wait a
// bounded time for a reply that begins with given bytes. The search sends
// only the reset frame, which changes no setting of the camera; `snap --fast`
// uses the same line to check that the camera answers at a new speed.
//
// Threads: any thread; an object belongs to the thread that made it. The
// search takes an optional cancel flag, looked at between two rates.
#pragma once

#include "camera/CameraCommands.h"
#include "platform/Types.h"
#include "serial/SerialDevice.h"

#include <atomic>
#include <string>
#include <vector>

// The camera's own rates in the order the search tries them (CameraRates.h).
extern const std::vector<unsigned> kCameraSearchRates;
// How long the search waits for a reset reply at each rate.
constexpr int kCameraSearchWaitMs = 400;

class CCameraLine
{
public:
    CCameraLine() = default;
    ~CCameraLine();
    CCameraLine(const CCameraLine&) = delete;
    CCameraLine& operator=(const CCameraLine&) = delete;

    // Opens the device (once) and sets 8N1 at nBaud. false with a one-line
    // reason: CommOpenFailureText, or "DEVICE is not a serial device".
    bool Open(const std::string& device, unsigned nBaud, std::string& reason);
    void Close();
    // Drops what came before, sends the frame and drains it; false when it
    // could not be written.
    bool Send(const std::vector<BYTE>& frame);
    // Send for the frame of a command of the table (CMD_...), with nSerialNo
    // and the command's value in it; false also when the value has no code.
    bool SendFrame(int id, int nSerialNo, DWORD dwValue = 0);
    // Reads until a run of bytes matching `pattern` (0x100 in the pattern
    // matches any byte) and `extra` more bytes have come, or waitMs passed.
    // The match and what follows it go to `reply`.
    bool AwaitReply(const std::vector<int>& pattern, size_t extra, int waitMs,
                    std::vector<BYTE>& reply);
    // AwaitReply for the reply of a command of the table, with nSerialNo in
    // it (negative: any serial number).
    bool AwaitCameraReply(int id, int nSerialNo, size_t extra, int waitMs,
                          std::vector<BYTE>& reply);
    // Reads and drops bytes until `text` has come or waitMs passed.
    bool AwaitText(const std::string& text, int waitMs);
    // Reads and drops bytes for waitMs: a frame that needs no reply (the
    // speed change) is taken by the camera at the speed it was sent at
    // before the line changes or closes.
    void Linger(int waitMs);

private:
    bool ReadSome(int waitMs); // false on a hang-up or an error
    HCOMM m_hComm = nullptr;
    std::vector<BYTE> m_received;
};

struct CCameraFound
{
    std::string strDevice;
    unsigned nBaud = 0;
    int nSerialNo = 0;
};

struct CCameraSearch
{
    std::vector<CCameraFound> found;
    std::vector<std::string> skipped; // one reason per device that could not be opened
    std::vector<std::string> tried;   // the devices probed at every rate
};

// Probes one device: at each rate in turn, a reset with serial number
// nSerialNo, and a reply 76 SN 26 00 with any SN within waitMs. 1 found,
// 0 no answer at any rate, -1 the device could not be opened (reason set).
int ProbeCamera(const std::string& device, const std::vector<unsigned>& rates, int nSerialNo,
                int waitMs, CCameraFound& found, std::string& reason,
                const std::atomic<bool>* pCancel = nullptr);

// Probes every device in turn.
CCameraSearch FindCameras(const std::vector<std::string>& devices,
                          const std::vector<unsigned>& rates, int nSerialNo,
                          int waitMs = kCameraSearchWaitMs,
                          const std::atomic<bool>* pCancel = nullptr);
