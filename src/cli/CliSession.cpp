#include "cli/CliSession.h"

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
// What a time-out waited for, by the command at the head of the queue.
struct CWaitedFor
{
    int id;
    const char* pszText;
};
const CWaitedFor kWaitedFor[] = {
    {CMD_RESET, "no reset reply and start-up banner"},
    {CMD_PHOTO, "no reply to the take-picture command"},
    {CMD_STOP_PHOTO, "no reply to the stop command"},
    {CMD_READ_LENGTH, "no picture length"},
    {CMD_COMPRESS_RATE, "no reply to the compression-rate command"},
    {CMD_POWER_SAVING_ON, "no reply to the power-saving command"},
    {CMD_POWER_SAVING_OFF, "no reply to the power-saving command"},
    {CMD_IMAGE_SIZE, "no reply to the image-size command"},
};

int CeilMs(CliClock::duration d)
{
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 0x7FFFFFFF));
}

bool IsComName(const std::string& port)
{
    return port.size() == 4 && port.rfind("COM", 0) == 0;
}
} // namespace

void CLineWatch::OnReceiveByte(const BYTE* pData, WORD count)
{
    m_lastByte.store(CliClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    m_pNext->OnReceiveByte(pData, count);
}

CCliSession::CCliSession(const CCliOptions& opts, CCliView& view, int nSignalFd)
    : m_opts(opts), m_view(view), m_nSignalFd(nSignalFd),
      m_pCamera(std::make_unique<CSerialCamera>(&view, &m_workflow)), m_watch(m_pCamera.get()),
      m_workflow(&view, &m_watch), m_pPreviousBoxes(SetMessageBoxService(&view))
{
    m_workflow.SetCamera(m_pCamera.get());
}

CCliSession::~CCliSession()
{
    Close();
    m_workflow.StopProcessThread();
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
        map = BuildPortMap({}, ListSerialDevices());
        m_nPort = static_cast<UINT>(m_opts.strPort[3] - '0');
    }
    else
        map.Set(m_nPort = 1, m_opts.strPort);
    m_strDevice = map.DevicePath(m_nPort);
    m_view.SetDevice(m_strDevice);
    m_pCamera->Port().SetPortMap(map);

    const std::string label = IsComName(m_opts.strPort) ? m_opts.strPort : m_strDevice;
    const int nBaud = static_cast<int>(nBaudRate);
    if (!m_pCamera->OpenPort(&m_workflow, m_nPort, nBaudRate, 'N', 8, 1, 9, 512))
    {
        m_view.Fail(PlainOpenFailure(m_pCamera->Port().GetLastOpenError()));
        m_view.LogError(StrFormat("Open %s failed, Baud Rate%d", label.c_str(), nBaud));
        return false;
    }
    m_view.LogMessage(StrFormat("Open %s success, Baud rate %d", label.c_str(), nBaud));
    // A configuration call that failed has shown its box: the port is not usable.
    if (m_view.Failed().IsSet())
        return false;
    g_nSerialNumber = m_opts.nSerialNo;
    m_pCamera->ApplySerialNumber();
    return true;
}

void CCliSession::Close()
{
    if (!m_pCamera->IsPortOpen())
        return;
    m_pCamera->ClearCommands();
    m_pCamera->ClosePort();
    m_view.LogMessage("Close com");
}

CliClock::time_point CCliSession::Deadline() const
{
    return CliClock::now() + std::chrono::milliseconds(SilenceLimitMs());
}

DWORD CCliSession::SilenceLimitMs() const
{
    double seconds = m_opts.dTimeoutSec > 0 ? m_opts.dTimeoutSec : kDefaultTimeoutSeconds;
    return static_cast<DWORD>(std::ceil(seconds * 1000.0));
}

DWORD CCliSession::CurrentLimitMs() const
{
    return SilenceLimitFor(m_pCamera->PeekCommand(), SilenceLimitMs(), m_opts.nBaud);
}

bool CCliSession::TakeSignal(int timeoutMs)
{
    pollfd pfd{m_nSignalFd, POLLIN, 0};
    if (m_nSignalFd < 0 || poll(&pfd, 1, timeoutMs) <= 0)
        return false;
    signalfd_siginfo info;
    return read(m_nSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

bool CCliSession::Interrupted()
{
    return TakeSignal(0);
}

bool CCliSession::WaitUntil(CliClock::time_point when)
{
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
    std::uint64_t seen = m_pCamera->LineActivity();
    auto last = CliClock::now();
    for (;;)
    {
        // Reset before looking, so a report that comes meanwhile wakes the wait.
        m_view.Activity().Reset();
        if (m_view.Failed().IsSet())
            return EWait::Failed;
        if (done())
            return EWait::Done;
        const auto now = CliClock::now();
        if (std::uint64_t activity = m_pCamera->LineActivity(); activity != seen)
        {
            seen = activity;
            last = now;
        }
        const DWORD dwLimit = CurrentLimitMs();
        auto left = last + std::chrono::milliseconds(dwLimit) - now;
        if (left <= CliClock::duration::zero())
        {
            m_dwTimedOutAfterMs = dwLimit;
            return EWait::TimedOut;
        }
        std::vector<CWaitItem> items = {CWaitItem::ForFd(m_nSignalFd, POLLIN),
                                        CWaitItem::ForEvent(&m_view.Failed()),
                                        CWaitItem::ForEvent(&m_view.Activity())};
        // Short slices: the line's activity is looked at between them.
        int r = WaitForAny(items, std::min(CeilMs(left), 100));
        if (r == 0 && TakeSignal(0))
            return EWait::Interrupted;
        if (r == WAIT_FAILED_RESULT)
        {
            m_view.Fail(std::string("waiting failed: ") + std::strerror(errno));
            return EWait::Failed;
        }
    }
}

EWait CCliSession::WaitForQuietLine(CliClock::duration quiet, CliClock::time_point deadline)
{
    for (;;)
    {
        auto now = CliClock::now();
        auto since = now - m_watch.LastByte();
        if (since >= quiet)
            return EWait::Done;
        if (now >= deadline)
            return EWait::TimedOut;
        if (TakeSignal(CeilMs(std::min(quiet - since, deadline - now))))
            return EWait::Interrupted;
    }
}

std::string CCliSession::TimeoutText() const
{
    const int head = m_pCamera->PeekCommand();
    std::string what = "no answer from the camera";
    for (const CWaitedFor& w : kWaitedFor)
        if (w.id == head)
            what = w.pszText;
    const std::string secs = SecondsText(m_dwTimedOutAfterMs);
    if (head == CMD_READ_TOTAL || head == CMD_READ_BUF_512)
    {
        DWORD total = m_view.ProgressRange();
        DWORD got = m_workflow.GetReadLength();
        what = got < total ? StrFormat("only %u of %u picture bytes arrived, then nothing", unsigned(got), unsigned(total))
                           : std::string("no closing data mark after the picture data");
        return StrFormat("timeout on %s: %s for %s s (check the cable and the power)", m_strDevice.c_str(),
                         what.c_str(), secs.c_str());
    }
    return StrFormat("timeout on %s: %s for %s s (check --baud, --sn and the power)", m_strDevice.c_str(),
                     what.c_str(), secs.c_str());
}

int CCliSession::Finish(EWait r)
{
    switch (r)
    {
    case EWait::Done:
        return 0;
    case EWait::Interrupted:
        return 130;
    case EWait::TimedOut:
        m_view.Note(TimeoutText());
        return 1;
    case EWait::Failed:
        break;
    }
    std::string reason = m_view.FailureText();
    m_view.Note(reason.empty() ? "failed" : reason);
    return 1;
}
