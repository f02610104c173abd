#include "capture/CaptureSession.h"

#include "capture/LineWatch.h"
#include "platform/Trace.h"

#include <algorithm>
#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;
// How often a wait here looks at the line and at its cancel function.
constexpr DWORD kSliceMs = 10;
} // namespace

CCaptureSession::CCaptureSession(ICaptureView* pView, IMessageTarget* pOwnerWnd)
    : m_pCamera(std::make_unique<CSerialCamera>(pOwnerWnd, &m_workflow)), m_workflow(pView)
{
    m_workflow.SetCamera(m_pCamera.get());
    // StartProcessThread returns FALSE when the worker runs.
    m_bWorkerStarted = !m_workflow.StartProcessThread();
}

CCaptureSession::~CCaptureSession()
{
    m_workflow.StopProcessThread();
    if (m_pCamera->IsPortOpen())
        m_pCamera->ClosePort();
    m_workflow.SetCamera(nullptr);
}

BOOL CCaptureSession::Open(const CPortMap& map, UINT nPort, UINT nBaud)
{
    m_pCamera->Port().SetPortMap(map);
    if (!m_pCamera->OpenPort(&m_workflow, nPort, nBaud, 'N', 8, 1, 9, 512))
        return FALSE;
    m_workflow.PortOpened();
    return TRUE;
}

std::string CCaptureSession::LastOpenError() const
{
    return m_pCamera->Port().GetLastOpenError();
}

COpenFailure CCaptureSession::LastOpenFailure() const
{
    return m_pCamera->Port().GetLastOpenFailure();
}

void CCaptureSession::Close()
{
    // A picture under way can never complete once the port is closed: its
    // unfinished file goes and the shot ends, as with Stop Shot.
    if (m_workflow.GetShotMode() != 0 || m_workflow.ExchangeOpen())
        m_workflow.EndShot();
    m_pCamera->ClearCommands();
    m_pCamera->ClosePort();
}

bool CCaptureSession::IsOpen() const
{
    return m_pCamera->IsPortOpen();
}

std::string CCaptureSession::DevicePath() const
{
    return m_pCamera->DevicePath();
}

UINT CCaptureSession::Baud() const
{
    return m_pCamera->Baud();
}

void CCaptureSession::UseSerialNumber(int nSerialNo)
{
    g_nSerialNumber = nSerialNo;
    m_pCamera->ApplySerialNumber();
}

void CCaptureSession::Reset()
{
    m_pCamera->Request(CMD_RESET);
}

void CCaptureSession::SetImageSize(int nSize)
{
    m_pCamera->Request(CMD_IMAGE_SIZE, nSize);
    m_pCamera->PauseBetweenFrames();
    m_pCamera->Request(CMD_RESET);
}

void CCaptureSession::SetCompressRate(BYTE rate)
{
    m_pCamera->Request(CMD_COMPRESS_RATE, rate);
}

void CCaptureSession::SetPowerSaving(bool bOn)
{
    m_pCamera->Request(bOn ? CMD_POWER_SAVING_ON : CMD_POWER_SAVING_OFF);
}

BOOL CCaptureSession::ChangeCameraRate(int nBaud, DWORD waitMs)
{
    m_pCamera->Request(CMD_BAUD_RATE, nBaud);
    BOOL bLeft = m_pCamera->WaitForSendComplete(waitMs);
    // The line stays at the old speed a moment longer: the camera reads the
    // frame whole before the port closes and its settings go back.
    Sleep(kRateSettleMs);
    Close();
    return bLeft;
}

bool CCaptureSession::Idle()
{
    return m_pCamera->PeekCommand() == 0;
}

BOOL CCaptureSession::WaitForQuietLine(DWORD dwBoundMs, const std::function<bool()>& fnCancel)
{
    const auto quiet = std::chrono::milliseconds(QuietLineMs(m_pCamera->Baud()));
    const auto start = Clock::now();
    CLineWatch watch(start, quiet / 2);
    std::uint64_t seen = m_pCamera->LineActivity();
    for (;;)
    {
        const auto now = Clock::now();
        if (watch.Look(now, LineMovedSince(*m_pCamera, seen)) >= quiet)
        {
            m_workflow.LineFoundQuiet();
            return TRUE;
        }
        if (now - start >= std::chrono::milliseconds(dwBoundMs) || (fnCancel && fnCancel()))
            return FALSE;
        Sleep(kSliceMs);
    }
}

DWORD CCaptureSession::StopCamera(DWORD dwReplyWaitMs, const std::function<bool()>& fnCancel)
{
    // Waiting for the line to go quiet first would cost the line time of
    // what is still owed: half a minute for a large picture on a slow line.
    const UINT baud = m_pCamera->Baud() ? m_pCamera->Baud() : 38400;
    const DWORD dwStillSending =
        m_workflow.GetSilenceLimitMs() + LineTimeMs(m_workflow.BytesStillOwed() + 64, baud);
    // Between two pictures the camera takes none: nothing to stop.
    const bool bUnderWay = m_workflow.GetShotMode() != 0 || m_workflow.ExchangeOpen();
    m_workflow.StopShot();
    if (!bUnderWay || !m_pCamera->IsPortOpen())
        return bUnderWay ? dwStillSending : 0;
    const auto until = Clock::now() + std::chrono::milliseconds(dwReplyWaitMs);
    m_workflow.StopPhoto();
    // Sent whatever comes next: the port may close right after. The frame
    // leaves in a moment; the wait allows for a busy host, whose monitoring
    // thread may wait its turn, however short the wait for the reply is.
    m_pCamera->WaitForSendComplete(std::max<DWORD>(dwReplyWaitMs, kStopSendWaitMs));
    // The stop reply empties the queue.
    while (!Idle() && m_pCamera->IsPortOpen() && Clock::now() < until && !(fnCancel && fnCancel()))
        Sleep(kSliceMs);
    TRACE("StopCamera: %s\n", Idle() ? "the camera stopped" : "the stop frame is sent");
    return dwStillSending;
}
