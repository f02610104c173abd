/*
 * Turns engine callbacks into text lines in one ordered list and hands most of them on to the
 * picture sequence base, so a test can check the order while the exchange keeps running. The
 * callbacks funnel through Record, which wakes waiting tests and can hold the calling thread at a
 * chosen line. To stop a callback midway, a test arms BlockIn, triggers the call, waits in
 * WaitUntilBlocked and finally calls Release. Messages posted to the window are kept separately by
 * the message recorder.
 */
#include "tests/camera/RecordingCameraOwner.h"

#include <algorithm>
#include <chrono>

CRecordingCameraOwner::CRecordingCameraOwner(CSerialCamera& engine) : CPictureSequenceOwner(engine) {}

CRecordingCameraOwner::~CRecordingCameraOwner()
{
    // Must happen here: this class's mutex and lists are destroyed before the base destructor
    // runs, and a running worker could still lead to calls that use them.
    StopWorker();
}

// The caller must not hold m_mutex, which isn't recursive. That is why callbacks that also store
// data close their own lock scope first.
void CRecordingCameraOwner::Record(const std::string& call)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    m_cv.notify_all();
    // rfind with position 0 matches only at the start: "Log:" matches "Log:text" but not
    // "Error:Log:". The empty test is needed because an empty prefix would match every call.
    if (m_strBlockPrefix.empty() || call.rfind(m_strBlockPrefix, 0) != 0)
        return;
    // Disarmed before waiting, so one BlockIn holds one call and other threads can go on recording
    // meanwhile.
    m_strBlockPrefix.clear();
    m_bBlocked = true;
    m_cv.notify_all();
    // The wait gives up m_mutex, so the test can read the records while this thread is held.
    m_cv.wait(lock, [this] { return m_bReleased; });
    m_bBlocked = false;
}

void CRecordingCameraOwner::LogError(std::string text)
{
    Record("Error:" + text);
}

void CRecordingCameraOwner::LogMessage(std::string text)
{
    Record("Log:" + text);
}

void CRecordingCameraOwner::ReadImageLength()
{
    Record("ReadImageLength");
    CPictureSequenceOwner::ReadImageLength();
}

void CRecordingCameraOwner::SetFileLength(DWORD dwLength)
{
    // The base goes first here, so a test woken by the record knows the base has already handled
    // the length.
    CPictureSequenceOwner::SetFileLength(dwLength);
    Record("SetFileLength:" + std::to_string(dwLength));
}

void CRecordingCameraOwner::SignalDataReady()
{
    Record("SignalDataReady");
    CPictureSequenceOwner::SignalDataReady();
}

BOOL CRecordingCameraOwner::CreateImageFile()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Emptied before the call is recorded, so a test that has seen "CreateImageFile" doesn't
        // find the previous picture's bytes.
        m_file.clear();
    }
    Record("CreateImageFile");
    return CPictureSequenceOwner::CreateImageFile();
}

void CRecordingCameraOwner::WriteBufToFile(const BYTE* pData, DWORD count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file.insert(m_file.end(), pData, pData + count);
    }
    CPictureSequenceOwner::WriteBufToFile(pData, count);
    Record("Write:" + std::to_string(count));
}

void CRecordingCameraOwner::StopPhoto()
{
    Record("StopPhoto");
    CPictureSequenceOwner::StopPhoto();
}

void CRecordingCameraOwner::NextShot()
{
    // Recorded only; nothing is passed to the base.
    Record("NextShot");
}

void CRecordingCameraOwner::ExchangeFailed(const CExchangeFailure& f)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures.push_back(f);
    }
    Record((ExchangeFailureIsError(f) ? "Error:" : "Log:") + ExchangeFailureText(f));
    if (f.kind != EExchangeFailure::ResetUnknownText)
        Record("LengthRefused:" + std::to_string(f.dwValue));
}

std::vector<std::string> CRecordingCameraOwner::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> CRecordingCameraOwner::TakeCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> calls;
    calls.swap(m_calls);
    return calls;
}

size_t CRecordingCameraOwner::CountOf(const std::string& call) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), call));
}

bool CRecordingCameraOwner::WaitForCall(const std::string& call, size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count is taken over the current list, so calls already recorded satisfy it at once and
    // calls removed by TakeCalls no longer count. Returns false on timeout.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), call)) >= count;
    });
}

std::vector<BYTE> CRecordingCameraOwner::File() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file;
}

std::vector<CExchangeFailure> CRecordingCameraOwner::Failures() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
}

void CRecordingCameraOwner::BlockIn(const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strBlockPrefix = prefix;
    // Clears an earlier Release, which would otherwise let the next matching call straight
    // through.
    m_bReleased = false;
}

bool CRecordingCameraOwner::WaitUntilBlocked(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bBlocked; });
}

void CRecordingCameraOwner::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag stays set until the next BlockIn, so a release that comes before the call reaches
    // its wait isn't lost.
    m_bReleased = true;
    m_cv.notify_all();
}

BOOL CMessageRecorder::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back({message, wParam, lParam});
    return TRUE;
}

std::vector<CMessageRecorder::Message> CMessageRecorder::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}
