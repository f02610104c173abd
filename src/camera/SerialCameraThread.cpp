// CSerialCamera: starting and stopping the receive thread, and its loop.
#include "camera/SerialCamera.h"

#include "camera/RecvThreadGate.h"
#include "platform/Trace.h"

namespace
{
constexpr DWORD kPassIntervalMs = 30;
constexpr DWORD kRecvExitCode = 2;
constexpr DWORD kForcedExitCode = 100;

std::atomic<int> g_nRecvThreads{0};
} // namespace

int CSerialCamera::RecvThreadCount()
{
    return g_nRecvThreads.load();
}

void CSerialCamera::StartRecvThread()
{
    KM_ASSERT(m_pRecvThread == nullptr && !m_bRecvThreadAlive);
    if (!m_hRecvStopEvent)
        m_hRecvStopEvent = std::make_unique<CEvent>(false);
    else
        m_hRecvStopEvent->Reset();

    auto pGate = std::make_shared<CRecvThreadGate>(this);
    // The flag is raised here, not only by the thread itself, so that a stop
    // that comes before the thread has run still finds and stops it.
    m_bRecvThreadAlive = TRUE;
    ++g_nRecvThreads;
    m_pRecvThread = CThread::Begin([pGate] { return RecvBufProc(pGate); }, "RecvBufProc");
    if (!m_pRecvThread)
    {
        --g_nRecvThreads;
        m_bRecvThreadAlive = FALSE;
        return;
    }
    m_pRecvGate = pGate;
}

void CSerialCamera::StopRecvThread()
{
    StopThreadInPasses(
        m_pRecvThread.get(), [this] { return m_pRecvThread && m_bRecvThreadAlive; },
        [this] { m_hRecvStopEvent->Set(); },
        [this]
        {
            LPARAM lParam = 1;
            if (m_pRecvThread->GetExitCode() == STILL_ACTIVE)
            {
                StopRecvThreadByForce();
                lParam = 2;
            }
            if (m_hOwnerWnd)
                m_hOwnerWnd->PostMessage(WM_PROCESS_THREAD, 0, lParam);
        });
    m_pRecvThread = nullptr;
    m_pRecvGate = nullptr;
}

// The thread is stuck (in practice: inside a call to the owner that does not
// return). It cannot be ended, so it is made harmless: abandoned through its
// gate, m_csRecv taken away from it, and its alive flag cleared on its behalf
// so that the port can be opened again.
void CSerialCamera::StopRecvThreadByForce()
{
    TRACE("Receive thread does not end: abandoning it (exit code %u when it returns)\n", kForcedExitCode);
    CRecvLock::Token token = m_pRecvGate->Abandon();
    m_csRecv.ForceRelease(token);
    m_bRecvThreadAlive = FALSE;
    m_pAbandonedRecvThread = m_pRecvThread;
}

DWORD CSerialCamera::RecvBufProc(const std::shared_ptr<CRecvThreadGate>& pGate)
{
    SetCurrentRecvGate(pGate.get());
    CSerialCamera* pThis = pGate->Engine();

    bool bMine = pGate->Enter();
    if (bMine)
    {
        pThis->m_bRecvThreadAlive = TRUE;
        TRACE("RecvBufProc is started\n");
        const bool bFixed = pThis->m_bFixedPassCadence;
        while (!pThis->m_hRecvStopEvent->IsSet())
        {
            ENext next = pThis->RecvPass(bFixed);
            if (bFixed)
            {
                if (!pGate->Leave())
                {
                    bMine = false;
                    break;
                }
                Sleep(kPassIntervalMs);
                if (!pGate->Enter())
                {
                    bMine = false;
                    break;
                }
                continue;
            }
            if (next == ENext::Abandoned)
            {
                bMine = false;
                break;
            }
            ++pThis->m_nRecvWakeUps;
            // The wait stays Busy: it reads the engine's events, and a stop
            // sets one of them, so a stopping thread never waits long for it.
            if (next == ENext::Wait)
            {
                CEvent* events[] = {pThis->m_hRecvStopEvent.get(), &pThis->m_hRecvWakeEvent};
                WaitForAnyEvent(events, 2, static_cast<int>(pThis->m_dwLongestPassWait.load()));
            }
        }
    }
    SetCurrentRecvGate(nullptr);
    if (!bMine)
    {
        // Abandoned: the engine may be gone; touch nothing of it.
        TRACE("RecvBufProc was stopped by force and ends with code %u\n", kForcedExitCode);
        --g_nRecvThreads;
        return kForcedExitCode;
    }
    pThis->m_bRecvThreadAlive = FALSE;
    pGate->Leave();
    TRACE("RecvBufProc is ended with code %d\n", static_cast<int>(kRecvExitCode));
    --g_nRecvThreads;
    return kRecvExitCode;
}
