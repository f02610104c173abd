/*
 * Runs the camera session for the command line: it opens the port, waits for the camera, and turns
 * the outcome into an exit status. The waits watch the signal descriptor along with their own
 * condition, and TakeSignal is the one place that reads it and records the signal. Failures
 * collect in the view, where WaitFor sees them and Finish fetches their text.
 */
#include "cli/CliSession.h"

#include "cli/CliOutput.h"
#include "cli/CliTexts.h"
#include "platform/StrFormat.h"
#include "serial/PortMapRules.h"
#include "serial/SerialDeviceList.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{
int CeilMs(CliClock::duration d)
{
    // Rounding up keeps a remainder of 0.4 ms from becoming 0, which would make WaitUntil spin. A
    // time already past gives 0.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF));
}

bool IsComName(const std::string& port)
{
    return port.size() == 4 && port.rfind("COM", 0) == 0;
}
} // namespace

// The view receives the message boxes while this object lives; the earlier service is kept for the
// destructor to put back.
CCliSession::CCliSession(const CCliOptions& opts, CCliView& view, int nSignalFd)
    : m_opts(opts), m_view(view), m_nSignalFd(nSignalFd),
      m_pPreviousBoxes(SetMessageBoxService(&view)), m_session(&view, &view)
{
    Workflow().SetSilenceLimitMs(SilenceLimitMs());
}

CCliSession::~CCliSession()
{
    // Closing comes first, so a box raised by it still reaches the view.
    Close();
    SetMessageBoxService(m_pPreviousBoxes);
}

bool CCliSession::Open()
{
    return Open(m_opts.nBaud);
}

bool CCliSession::Open(unsigned nBaudRate)
{
    CPortMap map;
    if (IsComName(m_opts.strPort))
    {
        // A COM name is looked up among the machine's devices, and its digit is the port number:
        // "COM3" gives 3. A path needs no lookup and is entered as port 1 of an otherwise empty
        // map.
        map = BuildPortMap({}, ListSerialDevices());
        m_nPort = static_cast<UINT>(m_opts.strPort[3] - '0');
    }
    else
        map.Set(m_nPort = 1, m_opts.strPort);
    m_strDevice = map.DevicePath(m_nPort);
    m_view.SetDevice(m_strDevice);

    const std::string label = IsComName(m_opts.strPort) ? m_opts.strPort : m_strDevice;
    const int nBaud = static_cast<int>(nBaudRate);
    if (!m_session.Open(map, m_nPort, nBaudRate))
    {
        m_view.Fail(CliOpenFailureText(m_session.LastOpenFailure()));
        m_view.LogError(StrFormat("Open %s failed, Baud Rate%d", label.c_str(), nBaud));
        return false;
    }
    m_view.LogMessage(StrFormat("Open %s success, Baud rate %d", label.c_str(), nBaud));
    // A configuration call that failed has shown its box: the port is not usable.
    if (m_view.Failed().IsSet())
        return false;
    m_session.UseSerialNumber(m_opts.nSerialNo);
    return true;
}

void CCliSession::Close()
{
    // Makes a second call harmless, so the destructor can follow an explicit Close without logging
    // twice.
    if (!m_session.IsOpen())
        return;
    m_session.Close();
    m_view.LogMessage("Close com");
}

CliClock::time_point CCliSession::Deadline() const
{
    return CliClock::now() + std::chrono::milliseconds(SilenceLimitMs());
}

DWORD CCliSession::SilenceLimitMs() const
{
    double seconds = m_opts.dTimeoutSec > 0 ? m_opts.dTimeoutSec : kDefaultTimeoutSeconds;
    // Rounded up, so a tiny value such as 0.0001 s becomes 1 ms and not 0.
    return static_cast<DWORD>(std::ceil(seconds * 1000.0));
}

bool CCliSession::TakeSignal(int timeoutMs)
{
    pollfd pfd{m_nSignalFd, POLLIN, 0};
    if (m_nSignalFd < 0 || poll(&pfd, 1, timeoutMs) <= 0)
        return false;
    signalfd_siginfo info;
    // Reading removes the signal from the descriptor, so each one is counted once.
    if (read(m_nSignalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return false;
    m_nSignal = static_cast<int>(info.ssi_signo);
    ++m_nInterrupts;
    return true;
}

bool CCliSession::Interrupted()
{
    return TakeSignal(0);
}

bool CCliSession::WaitUntil(CliClock::time_point when)
{
    // The clock decides, not poll: if poll returns without a signal, the time left is worked out
    // anew.
    for (;;)
    {
        auto left = when - CliClock::now();
        if (left <= CliClock::duration::zero())
            return true;
        if (TakeSignal(CeilMs(left)))
            return false;
    }
}

EWait CCliSession::WaitFor(const std::function<bool()>& done)
{
    for (;;)
    {
        // Reset before looking, so a report that comes meanwhile wakes the wait.
        m_view.Activity().Reset();
        // Tested before done(), so a failure wins when both hold.
        if (m_view.Failed().IsSet())
            return EWait::Failed;
        if (done())
            return EWait::Done;
        std::vector<CWaitItem> items = {CWaitItem::ForFd(m_nSignalFd, POLLIN),
                                        CWaitItem::ForEvent(&m_view.Failed()),
                                        CWaitItem::ForEvent(&m_view.Activity())};
        // Slices: done() may turn on something that reports nothing.
        int r = WaitForAny(items, 100);
        // 0 is the signal descriptor's place in items. Any other wake-up, or the end of a slice,
        // goes round and looks again.
        if (r == 0 && TakeSignal(0))
            return EWait::Interrupted;
        if (r == WAIT_FAILED_RESULT)
        {
            m_view.Fail(std::string("waiting failed: ") + std::strerror(errno));
            return EWait::Failed;
        }
    }
}

EWait CCliSession::WriteOut(const void* pData, size_t n, const std::string& what,
                            const std::string& after)
{
    int nErrno = 0;
    switch (WriteAllOut(STDOUT_FILENO, pData, n, m_nSignalFd, nErrno))
    {
    case EOutput::Written:
        return EWait::Done;
    case EOutput::Interrupted:
        // WriteAllOut leaves the signal unread, so it is taken here. If that yields nothing, the
        // write is reported as failed with EINTR.
        if (TakeSignal(0))
            return EWait::Interrupted;
        nErrno = EINTR;
        break;
    case EOutput::Failed:
        break;
    }
    m_view.Fail("cannot write " + what + " to standard output: " + std::strerror(nErrno) + after);
    return EWait::Failed;
}

EWait CCliSession::WaitForQuietLine(CliClock::time_point deadline)
{
    const int boundMs = CeilMs(deadline - CliClock::now());
    bool bInterrupted = false;
    // The wait returns false both for a signal and for lack of time; the flag set in the callback
    // tells them apart.
    if (m_session.WaitForQuietLine(static_cast<DWORD>(boundMs),
                                   [&] { return bInterrupted = Interrupted(); }))
        return EWait::Done;
    return bInterrupted ? EWait::Interrupted : EWait::TimedOut;
}

int CCliSession::Finish(EWait r)
{
    switch (r)
    {
    case EWait::Done:
        return 0;
    case EWait::Interrupted:
        return InterruptStatus();
    case EWait::TimedOut:
        m_view.Note("the camera on " + m_strDevice + " kept sending");
        return 1;
    case EWait::Failed:
        break;
    }
    // The view's text may be empty, and the user should still see a line.
    std::string reason = m_view.FailureText();
    m_view.Note(reason.empty() ? "failed" : reason);
    return 1;
}
