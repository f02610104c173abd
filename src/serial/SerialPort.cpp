#include "serial/SerialPort.h"

#include "platform/MessageBox.h"
#include "platform/StrFormat.h"
#include "platform/Thread.h"
#include "platform/Trace.h"
#include "serial/LineSettings.h"
#include "serial/SerialDevice.h"
#include "serial/SerialSession.h"
#include "platform/Translate.h"

#include <atomic>
#include <cstddef>

namespace
{
std::atomic<int> g_nMonitorThreads{0};
} // namespace

CSerialPort::CSerialPort() : m_pSession(std::make_shared<CSerialSession>(nullptr, 0, 0, 0)) {}

CSerialPort::~CSerialPort()
{
    // The owner stops monitoring first; should a thread still run, it is
    // abandoned with its session and ends without touching the port.
    std::shared_ptr<CSerialSession> pSession = Session();
    pSession->Abandon();
    pSession->m_hStopEvent.Set();
    pSession->CloseDevice();
}

std::shared_ptr<CSerialSession> CSerialPort::Session() const
{
    CMutexLock lock(m_sessionMutex);
    return m_pSession;
}

BOOL CSerialPort::Init(ISerialPortOwner* pPortOwner, UINT portnr, UINT baud, char parity, UINT databits,
                       UINT stopbits, DWORD dwCommEvents, UINT nBufferSize)
{
    KM_ASSERT(portnr > 0 && portnr < 5);
    KM_ASSERT(pPortOwner != NULL);
    if (!(portnr > 0 && portnr < 5) || pPortOwner == NULL)
        return FALSE;

    std::shared_ptr<CSerialSession> pOld = Session();
    if (m_pMonitorThread || pOld->m_bMonitorAlive)
    {
        StopThread(pOld);
        m_pMonitorThread = nullptr;
        TRACE("Thread ended\n");
    }

    // Fresh events, lock and send buffer; then the previous device is closed.
    auto pSession = std::make_shared<CSerialSession>(pPortOwner, portnr, dwCommEvents, nBufferSize);
    {
        CMutexLock lock(m_sessionMutex);
        m_pSession = pSession;
    }
    pOld->Abandon();
    pOld->CloseDevice();

    std::string strName = StrFormat("COM%d", static_cast<int>(portnr));
    const CLineSettings line{baud, parity, databits, stopbits};
    // The settings as the trace shows them.
    std::string strSettings = StrFormat("baud=%d parity=%c data=%d stop=%d", static_cast<int>(baud), parity,
                                        static_cast<int>(databits), static_cast<int>(stopbits));
    m_strDevicePath = m_portMap.DevicePath(portnr);
    TRACE("%s is %s, %s\n", strName.c_str(), m_strDevicePath.c_str(), strSettings.c_str());
    m_lastOpenFailure = COpenFailure{m_strDevicePath, 0};
    if (!pSession->Open(m_strDevicePath, line, m_lastOpenFailure.nError))
    {
        TRACE("%s: %s\n", strName.c_str(), GetLastOpenError().c_str());
        return FALSE;
    }
    m_lastOpenFailure.nError = 0;
    return TRUE;
}

BOOL CSerialPort::StartMonitor()
{
    std::shared_ptr<CSerialSession> pSession = Session();
    if (m_pMonitorThread)
        return FALSE; // one thread per session
    // Set before the thread runs, so that a StopMonitor or Init right after
    // this call still finds the thread to stop.
    pSession->m_bMonitorAlive = TRUE;
    ++g_nMonitorThreads;
    m_pMonitorThread =
        CThread::Begin([pSession] { return MonitorThread(pSession); }, "SerialMonitor");
    if (!m_pMonitorThread)
    {
        --g_nMonitorThreads;
        pSession->m_bMonitorAlive = FALSE;
        return FALSE;
    }
    TRACE("Thread started\n");
    return TRUE;
}

DWORD CSerialPort::MonitorThread(const std::shared_ptr<CSerialSession>& pSession)
{
    DWORD dwExitCode = pSession->Monitor();
    --g_nMonitorThreads;
    return dwExitCode;
}

BOOL CSerialPort::StopMonitor()
{
    std::shared_ptr<CSerialSession> pSession = Session();
    StopThread(pSession);
    pSession->CloseDelivery();
    m_pMonitorThread = nullptr;
    return TRUE;
}

BOOL CSerialPort::WaitReceiverIdle(DWORD timeoutMs)
{
    return Session()->WaitDeliveryIdle(timeoutMs);
}

BOOL CSerialPort::InputWaiting() const
{
    return Session()->InputPending() ? TRUE : FALSE;
}

// Signals the stop request and gives the thread 50 passes of 20 ms to end.
void CSerialPort::StopThread(const std::shared_ptr<CSerialSession>& pSession)
{
    StopThreadInPasses(
        m_pMonitorThread.get(), [&] { return pSession->m_bMonitorAlive.load() != FALSE; },
        [&] { pSession->m_hStopEvent.Set(); },
        [&]
        {
            // A thread that ended during the last pass is not stopped by force.
            if (pSession->m_bMonitorAlive)
                ForcedStop(pSession);
        });
    pSession->m_bMonitorAlive = FALSE;
}

// A thread cannot be ended by force here: its session is abandoned instead,
// so that it ends without touching the port whenever it wakes. The device
// stays open until the next Init closes it.
void CSerialPort::ForcedStop(const std::shared_ptr<CSerialSession>& pSession)
{
    if (m_pMonitorThread && m_pMonitorThread->GetExitCode() == STILL_ACTIVE)
    {
        TRACE("Call TerminateThread...\n");
        pSession->Abandon();
        pSession->m_hStopEvent.Set();
    }
    AfxMessageBox(Tr("线程强制退出!"));
}

void CSerialPort::Write(const BYTE* pData, DWORD length)
{
    Session()->Write(pData, length);
}

BOOL CSerialPort::WaitForSendComplete(DWORD timeoutMs)
{
    return Session()->WaitForSendComplete(timeoutMs);
}

void CSerialPort::SetPortMap(const CPortMap& map)
{
    m_portMap = map;
}

const CPortMap& CSerialPort::GetPortMap() const
{
    return m_portMap;
}

COpenFailure CSerialPort::GetLastOpenFailure() const
{
    return m_lastOpenFailure;
}

std::string CSerialPort::GetLastOpenError() const
{
    if (m_lastOpenFailure.nError == 0)
        return std::string();
    return CommOpenFailureText(m_lastOpenFailure.strDevice, m_lastOpenFailure.nError);
}

std::string CSerialPort::GetDevicePath() const
{
    return m_strDevicePath;
}

DWORD CSerialPort::GetWakeCount() const
{
    return Session()->m_nWakeCount;
}

int CSerialPort::MonitorThreadCount()
{
    return g_nMonitorThreads;
}
