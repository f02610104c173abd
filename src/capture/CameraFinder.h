// Finding the camera: which serial device it is on and at which line speed
// it speaks, for `kmv210-cli detect` and the window's "Find camera…".
//
// CCameraLine is a bare exchange on one device, without the engine: it opens
// the device through the serial driver (CSerialPort, exclusive, with its
// locks), sends a frame, and waits a bounded time for a reply that begins
// with given bytes. The search sends
// only the reset frame, which changes no setting of the camera; `snap --fast`
// uses the same line to check that the camera answers at a new speed.
//
// Threads: any thread; an object belongs to the thread that made it. The
// search takes an optional cancel flag, looked at between two rates.
#pragma once

#include "camera/CameraCommands.h"
#include "platform/Event.h"
#include "platform/Types.h"
#include "serial/PortFailure.h"
#include "serial/SerialOwner.h"
#include "serial/SerialPort.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The camera's own rates in the order the search tries them (CameraRates.h).
extern const std::vector<unsigned> kCameraSearchRates;
// How long the search waits for a reset reply at each rate.
constexpr int kCameraSearchWaitMs = 400;

class CCameraLine : private ISerialPortOwner, private ISerialReceiver
{
public:
    CCameraLine() = default;
    ~CCameraLine();
    CCameraLine(const CCameraLine&) = delete;
    CCameraLine& operator=(const CCameraLine&) = delete;

    // Opens the device at nBaud, 8N1 (a line open already is closed first).
    // false with why: it could not be opened, or its settings not applied.
    bool Open(const std::string& device, unsigned nBaud, COpenFailure& failure);
    void Close();
    // Drops what came before, sends the frame and waits until it has left;
    // false when it could not be written.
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
    // Reads and drops bytes until none has come for quietMs; false when the
    // line was still busy after boundMs, or fnCancel said so.
    bool AwaitQuiet(int quietMs, int boundMs, const std::function<bool()>& fnCancel);

private:
    // The driver's calls, on its monitoring thread (or, for a failed
    // setting, on the thread that opens).
    ISerialReceiver* GetSerialReceiver() override { return this; }
    void LogError(std::string) override {}
    void OnPortFailure(const CPortFailure& f) override;
    void OnPortHangUp() override;
    void OnReceiveByte(const BYTE* pData, WORD count) override;

    std::unique_ptr<CSerialPort> m_pPort; // null while closed
    CEvent m_arrived;                     // set by every byte and by a hang-up
    std::mutex m_mutex;
    std::vector<BYTE> m_received; // m_mutex
    bool m_bBroken = false;       // m_mutex: the device failed or hung up
    int m_nSettingsError = 0;     // m_mutex: errno of a failed setting at open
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
    std::vector<COpenFailure> skipped; // one per device that could not be opened
    std::vector<std::string> tried;    // the devices probed at every rate
};

// Probes one device: at each rate in turn, a reset with serial number
// nSerialNo, and a reply 76 SN 26 00 with any SN within waitMs. 1 found,
// 0 no answer at any rate, -1 the device could not be opened (failure set).
int ProbeCamera(const std::string& device, const std::vector<unsigned>& rates, int nSerialNo,
                int waitMs, CCameraFound& found, COpenFailure& failure,
                const std::atomic<bool>* pCancel = nullptr);

// Probes every device in turn.
CCameraSearch FindCameras(const std::vector<std::string>& devices,
                          const std::vector<unsigned>& rates, int nSerialNo,
                          int waitMs = kCameraSearchWaitMs,
                          const std::atomic<bool>* pCancel = nullptr);

// The speed switch, on a bare line with the port of the session closed.
// Whether the camera answers a read-length request (which changes nothing)
// at nBaud.
bool CameraAnswersAt(const std::string& device, unsigned nBaud, int nSerialNo);
// Sends the speed frame for nTo at nAt, and lets the camera take it at nAt
// before the line closes. false when nTo has no code or the frame did not go.
bool SendCameraRate(const std::string& device, unsigned nAt, unsigned nTo, int nSerialNo);
// Whether the line at nBaud falls quiet (no byte for quietMs) within boundMs:
// a camera still sending the rest of a picture cut short takes no frame.
// fnCancel (may be null) is asked every few ms and ends the wait with false.
bool CameraLineFallsQuiet(const std::string& device, unsigned nBaud, int quietMs, int boundMs,
                          const std::function<bool()>& fnCancel);
