// Recorders for the message-box service and for failed assertions, a helper
// that waits for a condition with a deadline instead of sleeping, and byte
// strings: joined, and written out in hex for comparisons and messages.
#pragma once

#include "platform/MessageBox.h"
#include "platform/ThreadSafety.h"
#include "platform/Trace.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Unchecked: the lock checker follows no re-entered or never-left hold, which the lock tests take.
template <typename Lock> void EnterUnchecked(Lock& lock) KM_NO_THREAD_SAFETY_ANALYSIS
{
    lock.Enter();
}
template <typename Lock> void LeaveUnchecked(Lock& lock) KM_NO_THREAD_SAFETY_ANALYSIS
{
    lock.Leave();
}

using Bytes = std::vector<uint8_t>;

// The parts one after the other.
Bytes Concat(std::initializer_list<Bytes> parts);
// Every byte as two hex digits, separated by spaces: "56 00 26 00".
std::string Hex(const Bytes& bytes);
// The lines of text, without their line ends (a last line without one is
// not a line).
std::vector<std::string> Lines(const std::string& text);

struct RecordedBox
{
    std::string text;
    std::string caption;
    MbIcon icon;
};

// Installs itself for its lifetime; every box returns at once.
class CMessageBoxRecorder : public IMessageBoxService
{
public:
    CMessageBoxRecorder();
    ~CMessageBoxRecorder() override;
    void Show(const std::string& text, const std::string& caption, MbIcon icon) override;
    std::vector<RecordedBox> Boxes() const;
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedBox> m_boxes;
    IMessageBoxService* m_pPrevious;
};

// Installs an assertion handler that records the condition texts and returns.
class CAssertRecorder
{
public:
    CAssertRecorder();
    ~CAssertRecorder();
    std::vector<std::string> Conditions() const;
    size_t Count() const;

private:
    AssertHandler m_previous;
};

// Whether KM_ASSERT reports anything in this build: a build without
// assertions (NDEBUG) keeps only the code's own refusal of the bad call, so
// the tests expect no report there.
#ifdef NDEBUG
constexpr bool kAssertsReport = false;
#else
constexpr bool kAssertsReport = true;
#endif
// The conditions a test expects KM_ASSERT to have cited: these, or none in a
// build without assertions.
inline std::vector<std::string> ExpectedAsserts(std::vector<std::string> conditions)
{
    return kAssertsReport ? conditions : std::vector<std::string>{};
}

// Polls cond every millisecond until it holds or timeoutMs passes.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 5000);
