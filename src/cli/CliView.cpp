#include "cli/CliView.h"

#include "camera/SerialCamera.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
// Lines of the engine that end an exchange without success, and what the
// tool says instead, after "the camera on DEVICE".
struct CFailureLine
{
    const char* pszEngineText;
    const char* pszMeaning;
};
const CFailureLine kFailureLines[] = {
    {"读取jpg长度为0!", "reported a picture length of 0"},
    {"复位收到未知字符,清空接收缓冲区!", "answered the reset with unrecognised text"},
};

const char* FailureMeaning(const std::string& text)
{
    for (const CFailureLine& line : kFailureLines)
        if (text == line.pszEngineText)
            return line.pszMeaning;
    return nullptr;
}

std::string TrimEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

constexpr int kBarWidth = 30;

// The driver names the system call that failed, as the window's boxes do;
// the command line says what it was doing instead.
struct CCallMeaning
{
    const char* pszCall;
    const char* pszPlain;
};
const CCallMeaning kCallMeanings[] = {
    {"GetCommState()", "cannot read the line settings"},
    {"SetCommState()", "cannot apply the line settings"},
    {"BuildCommDCB()", "cannot make the line settings"},
    {"SetCommTimeouts()", "cannot set the time-outs"},
    {"SetCommMask()", "cannot set the events to watch"},
    {"ClearCommError()", "cannot read the input queue"},
    {"ReadFile()", "cannot read from the device"},
    {"WriteFile()", "cannot write to the device"},
};
} // namespace

std::string PlainPortError(const std::string& oneLine)
{
    // Errors whose cause a user knows by another name.
    if (oneLine.find(std::strerror(ENOTTY)) != std::string::npos)
        return "not a serial device";
    if (oneLine.find(std::strerror(EIO)) != std::string::npos)
        return "the device was unplugged (it hung up)";
    std::string text = oneLine;
    for (const CCallMeaning& m : kCallMeanings)
    {
        const std::string call = std::string(m.pszCall) + " failed";
        if (text.rfind(call, 0) == 0)
            text.replace(0, call.size(), m.pszPlain);
        else if (size_t at = text.find(m.pszCall); at != std::string::npos)
            text.replace(at, std::string(m.pszCall).size(), m.pszPlain);
    }
    return text;
}

std::string PlainOpenFailure(std::string reason)
{
    // The window maps a port with --port-map; the command line names the
    // device itself.
    const std::string windowHint = "map the port with --port-map COMn=PATH";
    if (size_t at = reason.find(windowHint); at != std::string::npos)
        reason.replace(at, windowHint.size(), "give the device with --port PATH");
    return reason;
}

std::string OneLine(const std::string& text)
{
    std::string s = text;
    if (s.rfind("WARNING:", 0) == 0)
        s.erase(0, 8);
    if (size_t port = s.rfind("Port:"); port != std::string::npos)
        s.resize(port);
    std::string out;
    for (char c : s)
    {
        bool blank = c == '\n' || c == '\r' || c == ' ' || c == '\t';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    const std::string wordy = "Failed with the following error:";
    if (size_t at = out.find(wordy); at != std::string::npos)
        out.replace(at, wordy.size(), "failed:");
    return TrimEnd(out);
}

CCliView::CCliView(bool bVerbose, bool bProgress) : m_bVerbose(bVerbose), m_bProgress(bProgress) {}

void CCliView::SetDevice(const std::string& devicePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strDevice = devicePath;
}

int CCliView::PicturesShown() const
{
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
    if (m_strFailure.empty())
        m_strFailure = text;
    m_failed.Set();
    m_activity.Set();
}

void CCliView::Note(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EraseBar();
    std::fprintf(stderr, "kmv210-cli: %s\n", text.c_str());
    DrawBar();
}

// ---------------------------------------------------------------- log lines

void CCliView::PrintLogLine(const std::string& text, bool bError)
{
    if (!m_bVerbose)
        return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EraseBar();
    std::fprintf(stderr, bError ? "(%02d:%02d:%02d) Error:%s\n" : "(%02d:%02d:%02d) %s\n", local.tm_hour,
                 local.tm_min, local.tm_sec, TrimEnd(text).c_str());
    DrawBar();
}

void CCliView::LogMessage(std::string text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PrintLogLine(text, false);
    if (const char* pszMeaning = FailureMeaning(text))
        FailLocked("the camera on " + m_strDevice + " " + pszMeaning);
    m_activity.Set();
}

void CCliView::LogError(std::string text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PrintLogLine(text, true);
    const char* pszMeaning = FailureMeaning(text);
    FailLocked(pszMeaning ? "the camera on " + m_strDevice + " " + pszMeaning : OneLine(text));
}

// ---------------------------------------------------------------- progress

void CCliView::SetProgressRange(DWORD dwMax)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dwRange = dwMax;
    m_dwPos = 0;
    m_activity.Set();
}

void CCliView::SetProgressPos(DWORD dwPos)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dwPos = dwPos;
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
    int percent = static_cast<int>(100.0 * m_dwPos / m_dwRange);
    if (percent == m_nBarPercent)
        return;
    m_nBarPercent = percent;
    int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%% %u/%u bytes", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kBarWidth - filled), '.').c_str(), percent,
                 static_cast<unsigned>(m_dwPos), static_cast<unsigned>(m_dwRange));
    std::fflush(stderr);
}

void CCliView::EraseBar()
{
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

std::string PlainPictureOutcome(const CPictureOutcome& outcome, const std::string& device)
{
    const std::string& path = outcome.strPath;
    const std::string why = outcome.nErrno ? std::strerror(outcome.nErrno) : "";
    switch (outcome.result)
    {
    case EPictureResult::CreateFailed:
        return "cannot create the picture's file " + path + ": " + why;
    case EPictureResult::WriteFailed:
        return "cannot write the picture's file " + path + ": " + why +
               " (what was written is deleted)";
    case EPictureResult::DeleteFailed:
        return "cannot delete the earlier picture " + path + ": " + why;
    case EPictureResult::Vanished:
        return "the picture from " + device + " was written to " + path +
               ", which was removed meanwhile: its bytes are lost";
    case EPictureResult::Shown:
    case EPictureResult::ShowFailed:
    case EPictureResult::SaveRefused:
        break;
    }
    const char* pszWhy = "";
    switch (outcome.verdict)
    {
    case EPictureVerdict::Complete:
        return std::string();
    case EPictureVerdict::Empty:
        pszWhy = "it has no bytes";
        break;
    case EPictureVerdict::NoStartMark:
        pszWhy = "it does not begin with FF D8";
        break;
    case EPictureVerdict::NoEndMark:
        pszWhy = "it is cut short: no end mark FF D9";
        break;
    case EPictureVerdict::TrailingBytes:
        pszWhy = "bytes that are not padding follow its end mark FF D9";
        break;
    }
    return "the picture from " + device + " is not a whole JPEG (" + pszWhy + "); its " +
           std::to_string(outcome.dwBytes) + " bytes are kept in " + path;
}

void CCliView::ShotModeChanged(int)
{
    m_activity.Set();
}

void CCliView::ShotFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nFinished;
    m_activity.Set();
}

// ---------------------------------------------------------------- boxes, messages

void CCliView::Show(const std::string& text, const std::string& caption, MbIcon)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string line = OneLine(text);
    // The driver's boxes for a failed system call carry this caption.
    if (caption == "Application Error")
        line = "port error on " + m_strDevice + ": " + PlainPortError(line);
    PrintLogLine(line, true);
    FailLocked(line);
}

BOOL CCliView::PostMessage(UINT message, WPARAM, LPARAM lParam)
{
    // Only at the port's close, when the receive thread did not end in time.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (message == WM_PROCESS_THREAD)
        PrintLogLine(lParam == 1 || lParam == 2 ? "Serial receiving thread kicked out of!"
                                                : "OnProcessThread unknown lParam !",
                     true);
    return TRUE;
}
