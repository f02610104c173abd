#include "tests/camera/RecordingCameraOwner.h"

#include <algorithm>
#include <chrono>

CRecordingCameraOwner::CRecordingCameraOwner(CSerialCamera& engine) : m_engine(engine) {}

CRecordingCameraOwner::~CRecordingCameraOwner()
{
    StopWorker();
}

void CRecordingCameraOwner::Record(const std::string& call)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    m_cv.notify_all();
    if (m_strBlockPrefix.empty() || call.rfind(m_strBlockPrefix, 0) != 0)
        return;
    m_strBlockPrefix.clear();
    m_bBlocked = true;
    m_cv.notify_all();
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
    m_engine.Request(CMD_READ_LENGTH);
}

void CRecordingCameraOwner::SetFileLength(DWORD dwLength)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dwFileLength = dwLength;
    }
    Record("SetFileLength:" + std::to_string(dwLength));
}

void CRecordingCameraOwner::SignalDataReady()
{
    Record("SignalDataReady");
    m_dataEvent.Set();
}

BOOL CRecordingCameraOwner::CreateImageFile()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file.clear();
    }
    Record("CreateImageFile");
    return FALSE;
}

void CRecordingCameraOwner::WriteBufToFile(const BYTE* pData, DWORD count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file.insert(m_file.end(), pData, pData + count);
        m_dwReadLength += count;
    }
    Record("Write:" + std::to_string(count));
}

void CRecordingCameraOwner::StopPhoto()
{
    Record("StopPhoto");
    m_engine.Request(CMD_STOP_PHOTO);
}

void CRecordingCameraOwner::NextShot()
{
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
    m_bReleased = true;
    m_cv.notify_all();
}

void CRecordingCameraOwner::StartWorker(int nTransferMode)
{
    StopWorker();
    m_nTransferMode = nTransferMode;
    m_exitEvent.Reset();
    m_dataEvent.Reset();
    m_pWorker = CThread::Begin([this] { return WorkerProc(this); }, "TestWorker");
}

void CRecordingCameraOwner::StopWorker()
{
    if (!m_pWorker)
        return;
    m_exitEvent.Set();
    m_pWorker->Join();
    m_pWorker = nullptr;
}

DWORD CRecordingCameraOwner::WorkerProc(CRecordingCameraOwner* pThis)
{
    CEvent* events[] = {&pThis->m_exitEvent, &pThis->m_dataEvent};
    while (WaitForAnyEvent(events, 2) == 1)
    {
        // Reset before the read goes out, as the window's worker does: the
        // answer can be signalled before SendNextRead returns.
        pThis->m_dataEvent.Reset();
        pThis->SendNextRead();
    }
    return 2;
}

// What the window's worker does when the engine signals that data is ready.
void CRecordingCameraOwner::SendNextRead()
{
    DWORD dwTotal = 0;
    DWORD dwDone = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dwTotal = m_dwFileLength;
        dwDone = m_dwReadLength;
    }
    if (m_nTransferMode == 0)
        m_engine.RequestData(CMD_READ_TOTAL, 0, dwTotal);
    else if (dwDone < dwTotal)
        m_engine.RequestData(CMD_READ_BUF_512, dwDone, std::min<DWORD>(512, dwTotal - dwDone));
}

void CRecordingCameraOwner::TakePicture()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dwReadLength = 0;
        m_dwFileLength = 0;
    }
    m_engine.ClearReceiveBuffer();
    m_engine.ClearCommands();
    m_engine.Request(CMD_PHOTO);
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
