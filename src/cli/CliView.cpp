/*
 * Records what the capture threads report and lets the main thread wait on it. Reports update the
 * counters, the progress and the first failure under m_mutex, then set m_activity, and m_failed
 * too for a failure, so that a waiter looks again. Output goes to stderr under the same mutex,
 * with the progress bar wiped before a line and drawn again after it. FailLocked, PrintLogLine,
 * DrawBar and EraseBar take no lock themselves: their callers must already hold it.
 */
#include "cli/CliView.h"

#include "cli/CliTexts.h"

#include "camera/SerialCamera.h"
#include "capture/CaptureWorkflow.h"
#include "platform/StrFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
// Log texts may bring their own line break; PrintLogLine adds one, so a second would leave an
// empty line.
std::string TrimEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

constexpr int kBarWidth = 30;
} // namespace

CCliView::CCliView(bool bVerbose, bool bProgress) : m_bVerbose(bVerbose), m_bProgress(bProgress) {}

void CCliView::SetDevice(const std::string& devicePath)
{
    // ExchangeFailed and PictureOutcome put this name in their messages, so it has to be set
    // before they can be called.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strDevice = devicePath;
}

int CCliView::PicturesShown() const
{
    // The count only grows. TakePicture reads it before a shot and waits for a higher value, so
    // earlier pictures do not satisfy the wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nShown;
}

int CCliView::ShotsFinished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nFinished;
}

DWORD CCliView::ProgressRange() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dwRange;
}

DWORD CCliView::ProgressPos() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dwPos;
}

std::string CCliView::FailureText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strFailure;
}

void CCliView::Fail(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FailLocked(text);
}

void CCliView::FailLocked(const std::string& text)
{
    // The first failure is kept and later texts are dropped, but both events are set each time.
    if (m_strFailure.empty())
        m_strFailure = text;
    m_failed.Set();
    m_activity.Set();
}

void CCliView::Note(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // EraseBar resets m_nBarPercent, which is what lets DrawBar draw the same percentage again
    // below the note.
    EraseBar();
    std::fprintf(stderr, "kmv210-cli: %s\n", text.c_str());
    DrawBar();
}

// ---------------------------------------------------------------- log lines

void CCliView::PrintLogLine(const std::string& text, bool bError)
{
    // Leaves before the bar is touched, so without -v a report causes no flicker.
    if (!m_bVerbose)
        return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EraseBar();
    std::fprintf(stderr, bError ? "(%02d:%02d:%02d) Error:%s\n" : "(%02d:%02d:%02d) %s\n",
                 local.tm_hour, local.tm_min, local.tm_sec, TrimEnd(text).c_str());
    DrawBar();
}

void CCliView::LogMessage(std::string text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PrintLogLine(text, false);
    m_activity.Set();
}

void CCliView::LogError(std::string text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PrintLogLine(text, true);
    // An error line also counts as a failure, whether or not -v prints it; LogMessage only signals
    // activity.
    FailLocked(OneLine(text));
}

void CCliView::ExchangeFailed(const CExchangeFailure& f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // -v shows the window's line for it; the failure is said in our words.
    PrintLogLine(ExchangeFailureText(f), ExchangeFailureIsError(f));
    FailLocked(CliExchangeFailureText(f, m_strDevice));
}

void CCliView::PortFailed(const CPortFailure& f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string line = CliPortFailureText(f);
    PrintLogLine(line, true);
    FailLocked(line);
}

// ---------------------------------------------------------------- progress

void CCliView::SetProgressRange(DWORD dwMax)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dwRange = dwMax;
    // DrawBar draws nothing at position 0, so the new range shows no bar until data arrives.
    m_dwPos = 0;
    m_activity.Set();
}

void CCliView::SetProgressPos(DWORD dwPos)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dwPos = dwPos;
    // Position 0 takes the bar away. It is stored first, so a later Note does not bring the bar
    // back.
    if (dwPos == 0)
        EraseBar();
    else
        DrawBar();
    m_activity.Set();
}

// Redrawn only when the percentage changes: a picture makes ~60 chunk calls
// per 30 KB, the terminal sees at most 100 lines.
void CCliView::DrawBar()
{
    if (!m_bProgress || m_dwRange == 0 || m_dwPos == 0)
        return;
    // 100.0 makes this a floating-point product, which a large DWORD position cannot overflow. For
    // 15000 of 40000 bytes, 37.5 is cut to 37, and 37 * 30 / 100 gives 11 '#' and 19 '.'.
    int percent = static_cast<int>(100.0 * m_dwPos / m_dwRange);
    if (percent == m_nBarPercent)
        return;
    m_nBarPercent = percent;
    int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%% %u/%u bytes",
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kBarWidth - filled), '.').c_str(), percent,
                 static_cast<unsigned>(m_dwPos), static_cast<unsigned>(m_dwRange));
    std::fflush(stderr);
}

void CCliView::EraseBar()
{
    // -1 means that no bar is on the terminal, so the escape sequence is not written needlessly.
    if (m_nBarPercent < 0)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_nBarPercent = -1;
}

// ---------------------------------------------------------------- pictures

BOOL CCliView::ShowFile(const std::string&)
{
    // The tool does not decode: the file is the camera's bytes as they came.
    return TRUE;
}

void CCliView::PictureOutcome(const CPictureOutcome& outcome)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a whole picture raises the count; any other outcome becomes a failure and ends the wait
    // for it.
    if (outcome.Whole())
    {
        ++m_nShown;
        m_activity.Set();
        return;
    }
    const std::string text = PlainPictureOutcome(outcome, m_strDevice);
    PrintLogLine(text, true);
    FailLocked(text);
}

void CCliView::ShotModeChanged(int)
{
    // No lock is needed, as no guarded member is touched.
    m_activity.Set();
}

void CCliView::ShotFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted apart from m_nShown because TakePicture delivers the picture between the two waits.
    ++m_nFinished;
    m_activity.Set();
}

void CCliView::LineSilent(const CSilence& silence)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FailLocked(CliSilenceText(silence));
}

void CCliView::PortLost(const std::string& strDevice)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The same words as CliPortFailureText uses for a hang-up; change both together.
    FailLocked("port error on " + strDevice + ": the device was unplugged (it hung up)");
}

// ---------------------------------------------------------------- boxes, messages

void CCliView::Show(const std::string& text, const std::string&, MbIcon)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Whatever its icon, a box counts as a failure, since nobody is there to answer it.
    const std::string line = OneLine(text);
    PrintLogLine(line, true);
    FailLocked(line);
}

BOOL CCliView::PostMessage(UINT message, WPARAM, LPARAM lParam)
{
    // Only at the port's close, when the receive thread did not end in time.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Other messages are ignored. This one is only logged: it sets neither event and records no
    // failure.
    if (message == WM_PROCESS_THREAD)
        PrintLogLine(lParam == 1 || lParam == 2 ? "Serial receiving thread kicked out of!"
                                                : "OnProcessThread unknown lParam !",
                     true);
    return TRUE;
}
