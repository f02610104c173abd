// CCliSession: one run of kmv210-cli against one camera. It opens the
// capture session that the window uses too (CaptureSession.h) on the device
// the options name, and gives the main thread its waits: for a condition the
// view reports, for the line to go quiet, for a time. A wait ends on the
// view's failure (the camera's silence is one: the session's watchdog
// reports it) or an interrupt; it never caps a line that still moves.
//
// Threads: the main thread makes every call. The session's threads call the
// view (CCliView says what it guards).
#pragma once

#include "camera/SerialCamera.h"
#include "capture/CaptureSession.h"
#include "capture/CaptureWorkflow.h"
#include "cli/CliOptions.h"
#include "cli/CliView.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

using CliClock = std::chrono::steady_clock;

enum class EWait
{
    Done,
    Failed,      // the view holds the reason
    Interrupted, // SIGINT or SIGTERM
    TimedOut     // the line did not go quiet in time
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

    CSerialCamera& Camera() { return m_session.Camera(); }
    CCaptureWorkflow& Workflow() { return m_session.Workflow(); }
    CCaptureSession& Session() { return m_session; }
    CCliView& View() { return m_view; }
    const CCliOptions& Options() const { return m_opts; }
    const std::string& DevicePath() const { return m_strDevice; }

    // now + --timeout.
    CliClock::time_point Deadline() const;
    // --timeout (or its default) in milliseconds.
    DWORD SilenceLimitMs() const;
    // Until done() holds (looked at first, and after every report), the view
    // holds a failure (the session's watchdog reports a silent line as one),
    // or an interrupt.
    EWait WaitFor(const std::function<bool()>& done);
    // Until the line is quiet (the session's quiet line rule), at most until
    // the deadline.
    EWait WaitForQuietLine(CliClock::time_point deadline);
    // Takes an interrupt that is pending, without waiting.
    bool Interrupted();
    // Until the time comes (true) or an interrupt (false).
    bool WaitUntil(CliClock::time_point when);

    // Prints the one line that says why r is not Done and returns the exit
    // status: 0 for Done, 1 for a failure or a time-out, 130 for an interrupt.
    int Finish(EWait r);

private:
    bool TakeSignal(int timeoutMs);

    const CCliOptions& m_opts;
    CCliView& m_view;
    const int m_nSignalFd;
    std::string m_strDevice;
    UINT m_nPort = 1;
    IMessageBoxService* m_pPreviousBoxes;
    CCaptureSession m_session;
};
