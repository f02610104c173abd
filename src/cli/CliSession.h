// CCliSession: one run of kmv210-cli against one camera. It puts together
// what the window uses (the engine CSerialCamera, the capture workflow, the
// driver's port map), opens and closes the port, and gives the main thread
// its waits: for a condition the view reports, for the line to go quiet,
// each ended by the camera's silence (never by a cap on a line that still
// moves) and cut short by a failure or an interrupt.
//
// Threads: the main thread makes every call. The engine's threads call the
// workflow and the view (CCliView says what it guards); CLineWatch's time
// stamp is an atomic written by the driver's monitoring thread.
#pragma once

#include "camera/SerialCamera.h"
#include "capture/CaptureWorkflow.h"
#include "cli/CliOptions.h"
#include "cli/CliView.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

using CliClock = std::chrono::steady_clock;

// Stands between the driver and the engine: passes every byte on and notes
// when the last one came, so the tool can tell when the camera has finished
// sending.
class CLineWatch : public ISerialReceiver
{
public:
    explicit CLineWatch(ISerialReceiver* pNext) : m_pNext(pNext) {}
    void OnReceiveByte(const BYTE* pData, WORD count) override;
    CliClock::time_point LastByte() const { return CliClock::time_point(CliClock::duration(m_lastByte.load())); }

private:
    ISerialReceiver* m_pNext;
    std::atomic<CliClock::rep> m_lastByte{0};
};

// The window's workflow, unchanged, with the driver's bytes passing the watch.
class CCliWorkflow : public CCaptureWorkflow
{
public:
    CCliWorkflow(ICaptureView* pView, CLineWatch* pWatch) : CCaptureWorkflow(pView), m_pWatch(pWatch) {}
    ISerialReceiver* GetSerialReceiver() override { return m_pWatch; }

private:
    CLineWatch* m_pWatch;
};

enum class EWait
{
    Done,
    Failed,      // the view holds the reason
    Interrupted, // SIGINT or SIGTERM
    TimedOut
};

class CCliSession
{
public:
    // nSignalFd: a signalfd for SIGINT and SIGTERM (blocked in every thread).
    CCliSession(const CCliOptions& opts, CCliView& view, int nSignalFd);
    ~CCliSession(); // closes the port and stops the worker
    CCliSession(const CCliSession&) = delete;
    CCliSession& operator=(const CCliSession&) = delete;

    // Opens the port (at --baud, or at nBaud) and applies the serial number;
    // false with the reason in the view.
    bool Open();
    bool Open(unsigned nBaud);
    void Close();

    CSerialCamera& Camera() { return *m_pCamera; }
    CCliWorkflow& Workflow() { return m_workflow; }
    CCliView& View() { return m_view; }
    const CCliOptions& Options() const { return m_opts; }
    const std::string& DevicePath() const { return m_strDevice; }

    // now + --timeout.
    CliClock::time_point Deadline() const;
    // --timeout (or its default) in milliseconds.
    DWORD SilenceLimitMs() const;
    // Until done() holds (looked at first, and after every report). TimedOut
    // only when the line has been silent (no byte in, no frame out) for the
    // silence limit, plus the line time of one 512-byte block while image
    // data are awaited: a slow line never times out while it moves.
    EWait WaitFor(const std::function<bool()>& done);
    // Until no byte has come for the quiet time.
    EWait WaitForQuietLine(CliClock::duration quiet, CliClock::time_point deadline);
    // Takes an interrupt that is pending, without waiting.
    bool Interrupted();
    // Until the time comes (true) or an interrupt (false).
    bool WaitUntil(CliClock::time_point when);

    // Prints the one line that says why r is not Done and returns the exit
    // status: 0 for Done, 1 for a failure or a time-out, 130 for an interrupt.
    int Finish(EWait r);

private:
    std::string TimeoutText() const;
    DWORD CurrentLimitMs() const;
    bool TakeSignal(int timeoutMs);

    const CCliOptions& m_opts;
    CCliView& m_view;
    const int m_nSignalFd;
    std::string m_strDevice;
    UINT m_nPort = 1;
    std::unique_ptr<CSerialCamera> m_pCamera;
    CLineWatch m_watch;
    CCliWorkflow m_workflow;
    IMessageBoxService* m_pPreviousBoxes;
    DWORD m_dwTimedOutAfterMs = 0; // the silence that ended the last wait
};
