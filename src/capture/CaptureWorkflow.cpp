#include "capture/CaptureWorkflow.h"

#include "capture/LineWatch.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace
{
// How often the worker looks at the line while it has nothing else to do.
constexpr int kWatchTickMs = 100;

} // namespace

DWORD LineTimeMs(DWORD nBytes, UINT baud)
{
    if (baud == 0)
        return 0;
    return static_cast<DWORD>((std::uint64_t(nBytes) * 10 * 1000 + baud - 1) / baud);
}

DWORD SilenceLimitFor(int head, DWORD dwSilenceMs, UINT baud)
{
    if (head == CMD_READ_TOTAL || head == CMD_READ_BUF_512)
        return dwSilenceMs + LineTimeMs(512, baud);
    return dwSilenceMs;
}

std::string SecondsText(DWORD dwMs)
{
    return dwMs % 1000 == 0 ? StrFormat("%u", unsigned(dwMs / 1000))
                            : StrFormat("%.1f", dwMs / 1000.0);
}

DWORD QuietLineMs(UINT baud)
{
    return std::max<DWORD>(300, LineTimeMs(64, baud ? baud : 9600));
}

bool LineMovedSince(const CSerialCamera& camera, std::uint64_t& nSeen)
{
    const std::uint64_t activity = camera.LineActivity();
    const bool bMoved = activity != nSeen || camera.InputWaiting();
    nSeen = activity;
    return bMoved;
}

bool CSilence::PictureData() const
{
    return nAwaited == CMD_READ_TOTAL || nAwaited == CMD_READ_BUF_512;
}

CCaptureWorkflow::CCaptureWorkflow(ICaptureView* pView) : m_pView(pView) {}

CCaptureWorkflow::~CCaptureWorkflow()
{
    StopProcessThread();
    // A picture still arriving when the program ends can never be completed.
    DiscardCurrentFile();
}

void CCaptureWorkflow::SetPath(const std::string& path)
{
    CLockGuard lock(m_csFile);
    m_strPath = path;
}

std::string CCaptureWorkflow::GetPath() const
{
    CLockGuard lock(m_csFile);
    return m_strPath;
}

std::string CCaptureWorkflow::GetShownFile() const
{
    CLockGuard lock(m_csFile);
    return m_strShownFile;
}

std::string CCaptureWorkflow::GetCurrentFile() const
{
    CLockGuard lock(m_csFile);
    return m_strFileName;
}

DWORD CCaptureWorkflow::GetReadLength() const
{
    CLockGuard lock(m_csFile);
    return m_dwReadLength;
}

DWORD CCaptureWorkflow::BytesStillOwed() const
{
    CLockGuard lock(m_csFile);
    return m_dwFileLength > m_dwReadLength ? m_dwFileLength - m_dwReadLength : 0;
}

void CCaptureWorkflow::LogMessage(std::string text)
{
    m_pView->LogMessage(std::move(text));
}

void CCaptureWorkflow::LogError(std::string text)
{
    m_pView->LogError(std::move(text));
}

// ---------------------------------------------------------------- worker

BOOL CCaptureWorkflow::StartProcessThread()
{
    m_hExitEvent.Reset();
    m_hShotEvent.Reset();
    m_hDataEvent.Reset();
    m_hAbortEvent.Reset();
    m_pProcessThread = CThread::Begin([this] { return ProcessBufProc(this); }, "ProcessBufProc");
    return m_pProcessThread ? FALSE : TRUE;
}

void CCaptureWorkflow::StopProcessThread()
{
    if (!m_pProcessThread)
        return;
    m_hExitEvent.Set();
    // The worker only ever waits on its events, waits a bounded time for a
    // quiet line or sends one frame, so it ends promptly; the bound keeps a
    // broken port from hanging the shutdown.
    m_pProcessThread->Join(5000);
    m_pProcessThread.reset();
}

DWORD CCaptureWorkflow::ProcessBufProc(CCaptureWorkflow* pThis)
{
    pThis->m_bProcessAlive = TRUE;
    TRACE("CPictrelDlg::ProcessBufProc is started\n");
    // Exit, data and shot in this order; the abort request of the engine's
    // and the driver's threads after them.
    CEvent* events[] = {&pThis->m_hExitEvent, &pThis->m_hDataEvent, &pThis->m_hShotEvent,
                        &pThis->m_hAbortEvent};
    DWORD dwExitCode = 0;
    for (;;)
    {
        int result = WaitForAnyEvent(events, 4, kWatchTickMs);
        if (result != WAIT_TIMEOUT_RESULT)
            TRACE("!!!WaitForMultipleObjects = %d\r\n", result);
        if (result == 0)
        {
            dwExitCode = 2;
            break;
        }
        if (result == 1)
        {
            // Reset before the read goes out: the camera's answer can come
            // back and be signalled before OnDataReady returns.
            pThis->m_hDataEvent.Reset();
            pThis->OnDataReady();
        }
        else if (result == 2)
        {
            // Reset first for the same reason: the stop reply of an exchange
            // that OnShotEvent found still open sets it again.
            pThis->m_hShotEvent.Reset();
            pThis->OnShotEvent();
        }
        else if (result == 3)
        {
            pThis->m_hAbortEvent.Reset();
            pThis->OnAbortEvent();
        }
        else if (result == WAIT_FAILED_RESULT)
        {
            dwExitCode = static_cast<DWORD>(errno);
            break;
        }
        else if (result != WAIT_TIMEOUT_RESULT)
        {
            dwExitCode = 4;
            break;
        }
        pThis->WatchLine();
    }
    pThis->m_bProcessAlive = FALSE;
    TRACE("CPictrelDlg::ProcessBufProc is ended with code %d\n", dwExitCode);
    return dwExitCode;
}

void CCaptureWorkflow::OnDataReady()
{
    DWORD total, done;
    {
        CLockGuard lock(m_csFile);
        total = m_dwFileLength;
        done = m_dwReadLength;
    }
    TRACE("Serial port data ready %d, file length=%d\r\n", done, total);
    CSerialCamera* pCamera = m_pCamera;
    if (!pCamera)
        return;
    if (m_nTransferMode == 0)
    {
        pCamera->RequestData(CMD_READ_TOTAL, 0, total);
        TRACE("!!!!once SendReadBuf(0, %d);\r\n", total);
    }
    else if (m_nTransferMode == 1 && done < total)
    {
        DWORD remaining = total - done;
        DWORD length = remaining <= 512 ? remaining : 512;
        // Logged before the frame goes out: the receive pass may handle the
        // whole block before this thread runs again, and the log must show
        // the request before its answer.
        std::string text = StrFormat("!!!!512Byte once SendReadBuf(%d, %d);\r\n", done, length);
        TRACE("%s", text.c_str());
        LogMessage(text);
        pCamera->RequestData(CMD_READ_BUF_512, done, length);
    }
}

void CCaptureWorkflow::OnShotEvent()
{
    // A stop that raced with the last NextShot must not start another picture.
    const int nMode = m_nShotMode;
    if (!((nMode == 2 && m_bContinuous) || (nMode == 1 && m_bShotPending)))
    {
        TRACE("shot event ignored: no picture is wanted\n");
        return;
    }
    // The stop reply of the exchange still open sets the event again.
    if (m_bExchangeOpen)
        return;
    if (m_bDrainNeeded && !WaitForQuietLine())
        return;
    StartPicture();
}

void CCaptureWorkflow::OnAbortEvent()
{
    bool bHangUp;
    std::string device;
    {
        CMutexLock lock(m_abortMutex);
        bHangUp = m_bAbortHangUp;
        m_bAbortHangUp = false;
        device.swap(m_strLostDevice);
    }
    if (!bHangUp)
    {
        EndShotNow(nullptr);
        return;
    }
    EndShotNow([&] { m_pView->PortLost(device); });
    m_pView->PortHungUp();
}

// The watchdog: a reply or image data is awaited and nothing has moved on the
// line (no byte in, no frame out) for the silence limit. However slow the
// line, a byte now and then keeps it alive. Bytes waiting at the device count
// as moving: on a busy host the monitoring thread may not have read them yet,
// and a camera that is sending is not silent.
void CCaptureWorkflow::WatchLine()
{
    const auto now = std::chrono::steady_clock::now();
    CSerialCamera* pCamera = m_pCamera;
    if (!pCamera || !pCamera->IsPortOpen())
    {
        m_lineWatch.Restart(now);
        return;
    }
    const int head = pCamera->PeekCommand();
    // The speed command is never answered: the port is closed right after it.
    const bool bMoved =
        LineMovedSince(*pCamera, m_nSeenActivity) || head == 0 || head == CMD_BAUD_RATE;
    const auto limit =
        std::chrono::milliseconds(SilenceLimitFor(head, m_dwSilenceLimitMs, pCamera->Baud()));
    // The watchdog looks every tick; a look that comes much later (a slow
    // handler, a busy host) proves no silence of its own.
    m_lineWatch.SetMaxGap(std::max<std::chrono::milliseconds>(
        limit / 2, std::chrono::milliseconds(3 * kWatchTickMs)));
    if (m_lineWatch.Look(now, bMoved) < limit)
        return;
    m_lineWatch.Restart(now);
    const CSilence silence = Silence(head, m_dwSilenceLimitMs);
    EndShotNow([&] { m_pView->LineSilent(silence); });
}

CSilence CCaptureWorkflow::Silence(int head, DWORD dwLimitMs) const
{
    CSilence silence;
    silence.nAwaited = head;
    silence.dwSilenceMs = dwLimitMs;
    silence.nBaud = m_pCamera->Baud();
    silence.strDevice = m_pCamera->DevicePath();
    if (silence.PictureData())
    {
        // Bytes still in the engine's buffer (a chunk not yet whole) came
        // all the same. The engine's lock is let go before m_csFile is taken.
        const DWORD dwWaiting = m_pCamera->DataBytesWaiting();
        const bool bAwaitingMark = m_pCamera->FindFrameEnd();
        CLockGuard lock(m_csFile);
        CTransferProgress progress;
        progress.dwArrived = m_dwReadLength + dwWaiting;
        progress.dwExpected = m_dwFileLength;
        progress.bAwaitingMark = bAwaitingMark;
        silence.dwGot = progress.dwArrived;
        silence.dwExpected = progress.dwExpected;
        silence.verdict = JudgeTransfer(progress);
    }
    return silence;
}

// Before a picture that follows one cut short, the first after the port
// opened, or one after a command whose reply has not come yet (a Rest whose
// banner is still to come), the camera may still be sending: wait until
// nothing is awaited and the line has been quiet (the quiet line rule), so
// that the next picture's ClearReceiveBuffer drops every byte of what went
// before. A reply that does not come within the silence limit is not waited
// for any longer. Bounded; FALSE when the picture is no longer wanted or the
// worker must end.
bool CCaptureWorkflow::WaitForQuietLine()
{
    CSerialCamera* pCamera = m_pCamera;
    if (!pCamera)
        return true;
    const UINT baud = pCamera->Baud() ? pCamera->Baud() : 9600;
    DWORD dwLeft;
    {
        CLockGuard lock(m_csFile);
        dwLeft = m_dwFileLength > m_dwReadLength ? m_dwFileLength - m_dwReadLength : 0;
    }
    const auto quiet = std::chrono::milliseconds(QuietLineMs(baud));
    const auto silence = std::chrono::milliseconds(m_dwSilenceLimitMs.load());
    const auto bound = std::chrono::milliseconds(1000 + LineTimeMs(dwLeft + 64, baud)) + silence;
    const auto start = std::chrono::steady_clock::now();
    CLineWatch watch(start, quiet / 2);
    std::uint64_t seen = pCamera->LineActivity();
    for (;;)
    {
        if (m_hExitEvent.IsSet() || m_nShotMode == 0)
            return false;
        const auto now = std::chrono::steady_clock::now();
        const auto silent = watch.Look(now, LineMovedSince(*pCamera, seen));
        const bool bAwaited = pCamera->PeekCommand() != 0;
        if ((!bAwaited && silent >= quiet) || (bAwaited && silent >= silence) ||
            now - start >= bound)
        {
            TRACE("Line %s after %d ms; the next picture starts\n",
                  silent >= quiet ? "quiet" : "still busy",
                  int(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count()));
            return true;
        }
        Sleep(10);
    }
}

// ---------------------------------------------------------------- shots

void CCaptureWorkflow::PhotoOnce()
{
    {
        CLockGuard lock(m_csFile);
        if (m_strPath.empty() || m_strPath.back() != PATH_SEPARATOR)
            m_strPath += PATH_SEPARATOR;
        m_dwReadLength = 0;
        m_dwFileLength = 0;
        m_bPictureFailed = FALSE;
    }
    LogMessage("PhotoOnce empty order quene");
    CSerialCamera* pCamera = m_pCamera;
    if (!pCamera)
        return;
    pCamera->ClearReceiveBuffer();
    pCamera->ClearCommands();
    m_bExchangeOpen = TRUE;
    pCamera->Request(CMD_PHOTO);
}

// Sends the take-picture frame if a picture is still wanted, under the lock
// that Stop Shot takes: after Stop Shot has returned no picture starts.
bool CCaptureWorkflow::StartPicture()
{
    CLockGuard shot(m_csShot);
    const int nMode = m_nShotMode;
    if (!((nMode == 2 && m_bContinuous) || (nMode == 1 && m_bShotPending)))
        return false;
    m_bShotPending = FALSE;
    m_bDrainNeeded = FALSE;
    PhotoOnce();
    return true;
}

void CCaptureWorkflow::SingleShot(int nSerialNo)
{
    m_bContinuous = FALSE;
    m_nShotMode = 1;
    g_nSerialNumber = nSerialNo;
    if (m_pCamera)
        m_pCamera->ApplySerialNumber();
    // Wanted first, then the exchange looked at: NextShot clears the open
    // flag before it looks at the wish, so one of the two starts it.
    m_bShotPending = TRUE;
    if (m_bExchangeOpen)
        return; // the stop reply of the last picture starts this one
    // A reply still awaited (a Rest's banner) would arrive after the new
    // picture's ClearReceiveBuffer and block its reply.
    if (m_pCamera && m_pCamera->PeekCommand() != 0)
        m_bDrainNeeded = TRUE;
    if (m_bDrainNeeded)
        m_hShotEvent.Set(); // the worker waits for the line to go quiet first
    else
        StartPicture();
}

void CCaptureWorkflow::ContinuesShot(int nSerialNo)
{
    g_nSerialNumber = nSerialNo;
    if (m_pCamera)
        m_pCamera->ApplySerialNumber();
    if (m_pCamera && m_pCamera->PeekCommand() != 0)
        m_bDrainNeeded = TRUE; // a reply still awaited: the worker waits for it first
    m_bContinuous = TRUE;
    m_nShotMode = 2;
    // The worker takes the first picture (or the stop reply of the last one
    // sets the event).
    if (!m_bExchangeOpen)
        m_hShotEvent.Set();
}

void CCaptureWorkflow::StopShot()
{
    CutShot();
}

void CCaptureWorkflow::EndShot()
{
    EndShotNow(nullptr);
}

// Stop Shot's work, for a shot that ends by itself (silence, a hang-up, a
// refused length, Close). The reason is reported first, while what was
// awaited is still awaited: a front end that waits for the exchange to end
// must learn why before it sees it end. Then the view hears that the shot
// state changed.
void CCaptureWorkflow::EndShotNow(const std::function<void()>& fnReport)
{
    if (fnReport)
        fnReport();
    const int nPrevious = CutShot();
    if (nPrevious != 0)
        m_pView->ShotModeChanged(0);
}

// No further picture, the unfinished file dropped, the engine's buffer and
// queue cleared, the progress at 0; under m_csShot, so that no take-picture
// frame goes out after it. Returns the shot state it ended.
int CCaptureWorkflow::CutShot()
{
    int nPrevious;
    {
        CLockGuard shot(m_csShot);
        m_bContinuous = FALSE;
        m_bShotPending = FALSE;
        m_hShotEvent.Reset();
        nPrevious = m_nShotMode.exchange(0);
        // The camera may still be sending what this exchange asked for.
        if (m_bExchangeOpen.exchange(FALSE))
            m_bDrainNeeded = TRUE;
        DiscardCurrentFile();
        if (m_pCamera)
        {
            m_pCamera->ClearReceiveBuffer();
            m_pCamera->ClearCommands();
        }
    }
    m_pView->SetProgressPos(0);
    return nPrevious;
}

// ---------------------------------------------------------------- engine calls

void CCaptureWorkflow::ReadImageLength()
{
    if (!m_pCamera)
        return;
    m_pCamera->Request(CMD_READ_LENGTH);
}

void CCaptureWorkflow::SetFileLength(DWORD dwLength)
{
    CLockGuard lock(m_csFile);
    m_dwFileLength = dwLength;
    m_pView->SetProgressRange(dwLength);
    LogMessage(StrFormat("m_dwFileLength = %d", static_cast<int>(dwLength)));
}

void CCaptureWorkflow::SignalDataReady()
{
    m_hDataEvent.Set();
}

void CCaptureWorkflow::StopPhoto()
{
    if (!m_pCamera)
        return;
    m_pCamera->Request(CMD_STOP_PHOTO);
}

// The stop reply has arrived: the picture exchange is over. Only now does a
// single shot end, so that a new picture can never overlap this one's tail.
// The shot state is settled before the exchange counts as closed and before
// anyone hears of it, so that a picture asked for meanwhile is never ended
// by this one's stop.
void CCaptureWorkflow::NextShot()
{
    bool bChanged = false;
    if (!m_bContinuous && !m_bShotPending)
    {
        int nMode = m_nShotMode;
        bChanged = nMode != 0 && m_nShotMode.compare_exchange_strong(nMode, 0);
    }
    m_bExchangeOpen = FALSE;
    // A picture asked for while the exchange was open (it saw the flag set)
    // is started by the worker now.
    if (m_bContinuous || m_bShotPending)
        m_hShotEvent.Set();
    m_pView->ShotFinished();
    if (bChanged)
        m_pView->ShotModeChanged(0);
}

// Called inside a pass. A refused length ends the shot: the worker does it
// (it may clear the engine).
void CCaptureWorkflow::ExchangeFailed(const CExchangeFailure& f)
{
    m_pView->ExchangeFailed(f);
    if (f.kind == EExchangeFailure::LengthZero || f.kind == EExchangeFailure::LengthOverLimit)
        m_hAbortEvent.Set();
}

void CCaptureWorkflow::OnPortFailure(const CPortFailure& f)
{
    m_pView->PortFailed(f);
}

void ICaptureView::ExchangeFailed(const CExchangeFailure& f)
{
    if (ExchangeFailureIsError(f))
        LogError(ExchangeFailureText(f));
    else
        LogMessage(ExchangeFailureText(f));
}

void ICaptureView::PortFailed(const CPortFailure& f)
{
    ShowPortFailure(f, [this](std::string text) { LogError(std::move(text)); });
}

void CCaptureWorkflow::OnPortHangUp()
{
    std::string device = m_pCamera ? m_pCamera->DevicePath() : std::string();
    {
        CMutexLock lock(m_abortMutex);
        m_strLostDevice = device;
        m_bAbortHangUp = true;
    }
    m_hAbortEvent.Set();
}
