/*
 * Plays the window's part in a picture exchange by itself and records each callback as a text
 * line. TakePicture clears the old state and sends the photo command; the engine's callbacks then
 * queue and send the follow-up requests. When data is ready, SignalDataReady wakes the worker,
 * which asks for the whole picture or for the next block, depending on the transfer mode. Bytes
 * written advance the counter from which the next block's offset is taken. The records, the file
 * bytes and both length counters share m_mutex, since callbacks, worker and test run on different
 * threads.
 */
#include "tests/camera/RecordingOwner.h"

#include <algorithm>
#include <chrono>

CRecordingOwner::CRecordingOwner(CSerialCamera& engine) : m_engine(engine) {}

CRecordingOwner::~CRecordingOwner()
{
    // The worker uses this object through a raw pointer, so it has to be joined before the members
    // go.
    StopWorker();
}

// Takes m_mutex itself, so callers must have released it. A call that starts with the armed prefix
// is recorded first and then held until Release.
void CRecordingOwner::Record(const std::string& call)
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

void CRecordingOwner::LogError(std::string text)
{
    Record("Error:" + text);
}

void CRecordingOwner::LogMessage(std::string text)
{
    Record("Log:" + text);
}

void CRecordingOwner::ReadImageLength()
{
    Record("ReadImageLength");
    // The id is queued before the request goes out, because the answer may arrive on another
    // thread before the send returns. With the port closed only the id is queued, so a test can
    // feed the answer by hand.
    m_engine.PushCommand(CMD_READ_LENGTH);
    if (m_engine.IsPortOpen())
        m_engine.SendReadLength();
}

void CRecordingOwner::SetFileLength(DWORD dwLength)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before the record, so a test that has seen "SetFileLength:" can rely on the
        // worker using the new length.
        m_dwFileLength = dwLength;
    }
    Record("SetFileLength:" + std::to_string(dwLength));
}

void CRecordingOwner::SignalDataReady()
{
    // Recorded before the event is set: the line precedes whatever the worker does next, and
    // blocking in this call holds the next read back.
    Record("SignalDataReady");
    m_dataEvent.Set();
}

BOOL CRecordingOwner::CreateImageFile()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file.clear();
    }
    Record("CreateImageFile");
    return FALSE;
}

void CRecordingOwner::WriteBufToFile(const BYTE* pData, DWORD count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file.insert(m_file.end(), pData, pData + count);
        // This total is the offset of the next block in SendNextRead. CreateImageFile leaves it
        // alone; TakePicture sets it back to 0.
        m_dwReadLength += count;
    }
    Record("Write:" + std::to_string(count));
}

void CRecordingOwner::StopPhoto()
{
    Record("StopPhoto");
    m_engine.PushCommand(CMD_STOP_PHOTO);
    if (m_engine.IsPortOpen())
        m_engine.SendStopPhoto();
}

void CRecordingOwner::NextShot()
{
    Record("NextShot");
}

void CRecordingOwner::ImageLengthRefused(DWORD dwLength)
{
    // Recorded only: no request follows a refused length.
    Record("LengthRefused:" + std::to_string(dwLength));
}

std::vector<std::string> CRecordingOwner::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> CRecordingOwner::TakeCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> calls;
    // Swapping under the lock leaves no gap between copying and clearing in which a new call could
    // be lost.
    calls.swap(m_calls);
    return calls;
}

size_t CRecordingOwner::CountOf(const std::string& call) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), call));
}

bool CRecordingOwner::WaitForCall(const std::string& call, size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count(m_calls.begin(), m_calls.end(), call)) >= count;
    });
}

std::vector<BYTE> CRecordingOwner::File() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file;
}

void CRecordingOwner::BlockIn(const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strBlockPrefix = prefix;
    // A release left over from an earlier block would let the next matching call pass unheld.
    m_bReleased = false;
}

bool CRecordingOwner::WaitUntilBlocked(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bBlocked; });
}

void CRecordingOwner::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bReleased = true;
    m_cv.notify_all();
}

void CRecordingOwner::StartWorker(int nTransferMode)
{
    StopWorker();
    m_nTransferMode = nTransferMode;
    // StopWorker leaves the exit event set, which would end the new worker at once, and an old
    // data signal would send a read nobody asked for. Both are reset before the thread starts.
    m_exitEvent.Reset();
    m_dataEvent.Reset();
    m_pWorker = CThread::Begin([this] { return WorkerProc(this); }, "TestWorker");
}

void CRecordingOwner::StopWorker()
{
    // No worker means nothing to stop, so repeated calls and the one in the destructor are
    // harmless.
    if (!m_pWorker)
        return;
    m_exitEvent.Set();
    m_pWorker->Join();
    m_pWorker = nullptr;
}

DWORD CRecordingOwner::WorkerProc(CRecordingOwner* pThis)
{
    // The order matters: index 1 is the data event, and the loop goes on only for that result.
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
void CRecordingOwner::SendNextRead()
{
    DWORD dwTotal = 0;
    DWORD dwDone = 0;
    {
        // Both counters are copied under one lock, which is released before sending so that
        // callbacks recording on other threads aren't held up by the port.
        std::lock_guard<std::mutex> lock(m_mutex);
        dwTotal = m_dwFileLength;
        dwDone = m_dwReadLength;
    }
    // Mode 0 asks for the whole picture in a single read from offset 0.
    if (m_nTransferMode == 0)
    {
        m_engine.m_nReadLength = dwTotal;
        m_engine.PushCommand(CMD_READ_TOTAL);
        m_engine.SendReadBuf(0, dwTotal, 255);
    }
    else if (dwDone < dwTotal)
    {
        // A picture of 1300 bytes is read as 512 at offset 0, 512 at 512 and 276 at 1024. After
        // that done equals total and a further signal sends nothing.
        DWORD dwLength = std::min<DWORD>(512, dwTotal - dwDone);
        m_engine.m_nReadLength = dwLength;
        // Both flags are cleared before the request goes out, so that the state left by one block
        // isn't carried into the answer to the next.
        m_engine.m_bRecvFrameHead = FALSE;
        m_engine.m_bFindFrameEnd = FALSE;
        m_engine.PushCommand(CMD_READ_BUF_512);
        m_engine.SendReadBuf(dwDone, dwLength, 255);
    }
}

void CRecordingOwner::TakePicture()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dwReadLength = 0;
        m_dwFileLength = 0;
    }
    m_engine.ClearReceiveBuffer();
    // The clearing has to come before the push below, or it would remove CMD_PHOTO as well.
    // Recorded calls are kept; a test drops them with TakeCalls.
    m_engine.ClearCommands();
    m_engine.m_bRecvFrameHead = FALSE;
    m_engine.m_bFindFrameEnd = FALSE;
    m_engine.PushCommand(CMD_PHOTO);
    m_engine.SendPhoto();
}

BOOL CMessageRecorder::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages are stored, not dispatched, so a post has no effect beyond the record.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back({message, wParam, lParam});
    return TRUE;
}

std::vector<CMessageRecorder::Message> CMessageRecorder::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}
