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
#include <csignal>
#include <functional>
#include <memory>
#include <string>

using CliClock = std::chrono::steady_clock;

enum class EWait
{
    Done,
    Failed,      // the view holds the reason
    Interrupted, // SIGINT, SIGTERM or SIGHUP
    TimedOut     // the line did not go quiet in time
};

class CCliSession
{
public:
    // nSignalFd: a signalfd for SIGINT, SIGTERM and SIGHUP (blocked in every
    // thread).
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
    // How many interrupts were taken so far.
    int Interrupts() const { return m_nInterrupts; }
    // The exit status of a run ended by the last interrupt taken: 128 plus
    // the signal's number, as a shell reports a program the signal killed
    // (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
    int InterruptStatus() const { return 128 + m_nSignal; }

    // Writes to standard output (CliOutput.h): Done, Interrupted (taken), or
    // Failed with "cannot write <what> to standard output: <why><after>" in
    // the view.
    EWait WriteOut(const void* pData, size_t n, const std::string& what,
                   const std::string& after = std::string());

    // After an interrupted picture: how long the camera may go on sending
    // what it owed (CCaptureSession::StopCamera); 0 when nothing was cut.
    void SetStillSendingMs(DWORD dwMs) { m_dwStillSendingMs = dwMs; }
    DWORD StillSendingMs() const { return m_dwStillSendingMs; }

    // Prints the one line that says why r is not Done and returns the exit
    // status: 0 for Done, 1 for a failure or a time-out, InterruptStatus()
    // for an interrupt.
    int Finish(EWait r);

private:
    bool TakeSignal(int timeoutMs);

    const CCliOptions& m_opts;
    CCliView& m_view;
    const int m_nSignalFd;
    std::string m_strDevice;
    UINT m_nPort = 1;
    int m_nSignal = SIGINT; // until a signal is taken
    int m_nInterrupts = 0;
    DWORD m_dwStillSendingMs = 0;
    IMessageBoxService* m_pPreviousBoxes;
    CCaptureSession m_session;
};
