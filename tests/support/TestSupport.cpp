/*
 * Captures message boxes and failed assertions so that tests can inspect them afterwards, and
 * holds small helpers for waiting and for byte and line strings. Both recorders swap themselves in
 * on construction and restore the predecessor on destruction, so nested ones must end in reverse
 * order. Records are added and copied out under a mutex, as they may come from other threads.
 */
#include "tests/support/TestSupport.h"

#include <cstdio>

#include <thread>

// m_pPrevious is declared last, so the mutex and the list already exist when the service is
// installed and a box can arrive.
CMessageBoxRecorder::CMessageBoxRecorder() : m_pPrevious(SetMessageBoxService(this)) {}

CMessageBoxRecorder::~CMessageBoxRecorder()
{
    SetMessageBoxService(m_pPrevious);
}

void CMessageBoxRecorder::Show(const std::string& text, const std::string& caption, MbIcon icon)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boxes.push_back({text, caption, icon});
}

std::vector<RecordedBox> CMessageBoxRecorder::Boxes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}

size_t CMessageBoxRecorder::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes.size();
}

void CMessageBoxRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boxes.clear();
}

namespace
{
// The handler receives no object, so the records live here and are shared by every
// CAssertRecorder; constructing one clears them.
std::mutex g_assertMutex;
std::vector<std::string> g_assertions;

void RecordAssert(const char* condition, const char*, int)
{
    std::lock_guard<std::mutex> lock(g_assertMutex);
    g_assertions.push_back(condition);
}
} // namespace

CAssertRecorder::CAssertRecorder()
{
    std::lock_guard<std::mutex> lock(g_assertMutex);
    g_assertions.clear();
    m_previous = SetAssertHandler(RecordAssert);
}

CAssertRecorder::~CAssertRecorder()
{
    SetAssertHandler(m_previous);
}

std::vector<std::string> CAssertRecorder::Conditions() const
{
    std::lock_guard<std::mutex> lock(g_assertMutex);
    return g_assertions;
}

size_t CAssertRecorder::Count() const
{
    std::lock_guard<std::mutex> lock(g_assertMutex);
    return g_assertions.size();
}

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so even a timeout of 0 gives it one try.
    while (!cond())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string Hex(const Bytes& bytes)
{
    std::string out;
    // Room for a space, two digits and the terminating null.
    char hex[4];
    for (uint8_t b : bytes)
    {
        std::snprintf(hex, sizeof hex, out.empty() ? "%02X" : " %02X", b);
        out += hex;
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    // "a\n\nb" gives "a" and an empty line; the unfinished "b" is dropped.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}
