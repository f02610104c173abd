#include "serial/SerialSession.h"

#include "platform/MessageBox.h"
#include "platform/StrFormat.h"
#include "platform/Thread.h"
#include "platform/Trace.h"
#include "serial/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace
{
// Wait-list indexes: the lowest ready one wins.
constexpr int kWaitStop = 0;
constexpr int kWaitPort = 1;
constexpr int kWaitSend = 2;
constexpr DWORD kExitStopped = 2;
constexpr DWORD kExitAbandoned = 100;
constexpr DWORD kReadChunk = 4096; // a tty's input buffer
} // namespace

CSerialSession::CSerialSession(ISerialPortOwner* pPortOwner, UINT portnr, DWORD dwCommEvents, UINT nBufferSize)
    : m_pDialog(pPortOwner), m_pCamera(pPortOwner ? pPortOwner->GetSerialReceiver() : nullptr), m_nPort(portnr),
      m_dwEventMask(dwCommEvents), m_nSendBufSize(nBufferSize), m_pSendBuf(nBufferSize)
{
}

CSerialSession::~CSerialSession()
{
    CommClose(m_hComm);
}

BOOL CSerialSession::Open(const std::string& path, const CLineSettings& line, int& nOpenError)
{
    bool bConfigured = true;
    EPortStep failed = EPortStep::GetCommState;
    int nError = 0;
    m_strDevice = path;
    {
        CLockGuard lock(m_csPort);
        m_hComm = CommOpen(path, nOpenError);
        if (!m_hComm)
            return FALSE;
        bConfigured = Configure(line, failed, nError);
        CommPurge(m_hComm);
    }
    // The owner may wait for the user here: tell it with the port lock free.
    if (!bConfigured)
        ReportFailure(Failure(failed, nError));
    TRACE("Initialisation for communicationport %d completed.\nUse Startmonitor to communicate.\n",
          static_cast<int>(m_nPort));
    return TRUE;
}

// The configuration calls in order; false with the first that fails.
bool CSerialSession::Configure(const CLineSettings& line, EPortStep& failed, int& nError)
{
    m_timeouts = CCommTimeouts{1000};
    if ((nError = CommSetTimeouts(m_hComm, m_timeouts)) != 0)
        return (failed = EPortStep::SetCommTimeouts), false;
    if ((nError = CommSetMask(m_hComm, m_dwEventMask)) != 0)
        return (failed = EPortStep::SetCommMask), false;
    if ((nError = CommGetState(m_hComm)) != 0)
        return (failed = EPortStep::GetCommState), false;
    CommEnableRts(m_hComm);
    if ((nError = CommBuildState(m_hComm, line)) != 0)
        return (failed = EPortStep::BuildCommDcb), false;
    if ((nError = CommSetState(m_hComm)) != 0)
        return (failed = EPortStep::SetCommState), false;
    return true;
}

void CSerialSession::CloseDevice()
{
    CLockGuard lock(m_csPort);
    CommClose(m_hComm);
    m_hComm = nullptr;
}

void CSerialSession::Abandon()
{
    CLockGuard lock(m_csPort);
    m_bAbandoned = true;
    m_bDeliveryOpen = false;
}

void CSerialSession::Write(const BYTE* pData, DWORD length)
{
    CLockGuard lock(m_csPort);
    KM_ASSERT(m_hComm != 0);
    if (m_hComm == 0)
        return;
    KM_ASSERT(length <= m_nSendBufSize);
    if (length > m_nSendBufSize)
        return;
    if (length > 0)
        std::memcpy(m_pSendBuf.data(), pData, length);
    m_nSendLen = length;
    ++m_nSendSeq;
    m_hSentEvent.Reset();
    m_hSendEvent.Set();
}

BOOL CSerialSession::WaitForSendComplete(DWORD timeoutMs)
{
    if (!m_hSentEvent.Wait(static_cast<int>(timeoutMs)))
        return FALSE;
    CLockGuard lock(m_csPort);
    return m_nSentSeq == m_nSendSeq && m_bLastSendOk;
}

DWORD CSerialSession::Monitor()
{
    m_bMonitorAlive = TRUE;
    for (;;)
    {
        std::vector<CWaitItem> waitEvents = WaitList();
        if (m_bAbandoned)
            break;
        int index = WaitForAny(waitEvents);
        ++m_nWakeCount;
        if (m_bAbandoned)
            break;
        if (index == kWaitStop)
            return OnStopRequest();
        if (index == kWaitPort)
            OnPortActivity(waitEvents[kWaitPort]);
        else if (index == kWaitSend)
            SendPending();
        else
            KM_ASSERT(index != WAIT_FAILED_RESULT);
    }
    TRACE("Monitoring thread of port %d abandoned; it ends without touching the port\n", static_cast<int>(m_nPort));
    m_bMonitorAlive = FALSE;
    return kExitAbandoned;
}

// Stop request, port activity, send request. After a hang-up the device is
// no longer watched, so a dead descriptor cannot wake the thread again.
std::vector<CWaitItem> CSerialSession::WaitList()
{
    CLockGuard lock(m_csPort);
    bool bInput = (m_dwEventMask & CSerialPort::EV_RXCHAR) != 0;
    return {CWaitItem::ForEvent(&m_hStopEvent), CommWaitItem(m_hComm, !m_bHungUp, bInput),
            CWaitItem::ForEvent(&m_hSendEvent)};
}

DWORD CSerialSession::OnStopRequest()
{
    int nError = 0;
    {
        CLockGuard lock(m_csPort);
        if (m_bAbandoned)
        {
            m_bMonitorAlive = FALSE;
            return kExitAbandoned; // the next Init closes the device
        }
        nError = CommClose(m_hComm);
        m_hComm = nullptr;
    }
    if (nError != 0 && StillServing())
        AfxMessageBox(StrFormat("CloseHandle %d", nError));
    m_bMonitorAlive = FALSE;
    TRACE("Serial Task is ended with code 2\n");
    return kExitStopped;
}

void CSerialSession::OnPortActivity(const CWaitItem& port)
{
    bool bHangUp = CommHungUp(port);
    if (m_dwEventMask & CSerialPort::EV_RXCHAR)
        DrainInput(bHangUp);
    else if (bHangUp)
        ReportHangUp(EPortStep::WaitCommEvent, EIO);
}

// Hands every queued byte to the receiver, one call per byte, in order. The
// bytes come in one read of what the queue holds (one read per byte costs two
// system calls per byte, too slow for an unpaced line); the receiver still
// sees them one at a time. After a hang-up (seen by the wait, or by a failing
// queue query) it reads once more, so that the report names the read and the
// system's reason.
void CSerialSession::DrainInput(bool bHangUpSeen)
{
    BYTE buf[kReadChunk];
    for (;;)
    {
        // A stop request outranks input that keeps coming.
        if (m_hStopEvent.IsSet())
            return;
        DWORD nQueued = 0;
        int nQueryError = QueryInput(nQueued);
        if (nQueryError < 0)
            return;
        if (nQueryError != 0)
            bHangUpSeen = true;
        else if (nQueued == 0 && !bHangUpSeen)
            return;
        DWORD nRead = 0;
        int nError =
            ReadQueued(buf, nQueued == 0 ? 1 : std::min<DWORD>(nQueued, kReadChunk), nRead);
        if (nError < 0)
            return;
        if (nError == 0)
        {
            if (!Deliver(buf, nRead))
                return;
            continue;
        }
        if (nError != EAGAIN)
            ReportHangUp(EPortStep::ReadFile, nError);
        else if (nQueryError != 0)
            ReportHangUp(EPortStep::ClearCommError, nQueryError);
        else if (bHangUpSeen)
            ReportHangUp(EPortStep::WaitCommEvent, EIO);
        return;
    }
}

// The "ClearCommError" step: the input queue's length. -1 when the session
// may no longer touch the device.
int CSerialSession::QueryInput(DWORD& nQueued)
{
    CLockGuard lock(m_csPort);
    if (m_bAbandoned || !m_hComm)
        return -1;
    return CommQueueLength(m_hComm, nQueued);
}

// One read of up to nMax queued bytes; -1 when the session may no longer
// touch the device.
int CSerialSession::ReadQueued(BYTE* pBuf, DWORD nMax, DWORD& nRead)
{
    CLockGuard lock(m_csPort);
    if (m_bAbandoned || !m_hComm)
        return -1;
    const int nError = CommRead(m_hComm, pBuf, nMax, nRead);
    m_nUndelivered = nError == 0 ? nRead : 0;
    return nError;
}

bool CSerialSession::InputPending()
{
    CLockGuard lock(m_csPort);
    if (m_bAbandoned || !m_hComm)
        return false;
    if (m_nUndelivered.load() > 0)
        return true;
    DWORD nQueued = 0;
    return CommQueueLength(m_hComm, nQueued) == 0 && nQueued > 0;
}

// One receiver call per byte, with the port lock free; false once the
// session is abandoned (a receiver that was stuck gets nothing more).
bool CSerialSession::Deliver(const BYTE* pBytes, DWORD nCount)
{
    for (DWORD i = 0; i < nCount; ++i)
    {
        if (!StillServing())
        {
            m_nUndelivered = 0; // the receiver gets none of them now
            return false;
        }
        // Counted before the open flag is looked at, and CloseDelivery clears
        // the flag before it looks at the count: either this call sees the
        // delivery closed, or the closer sees this call and waits for it.
        ++m_nInDelivery;
        if (m_bDeliveryOpen && m_pCamera)
            m_pCamera->OnReceiveByte(&pBytes[i], 1);
        --m_nInDelivery;
        m_nUndelivered = nCount - i - 1;
    }
    return true;
}

void CSerialSession::CloseDelivery()
{
    m_bDeliveryOpen = false;
}

BOOL CSerialSession::WaitDeliveryIdle(DWORD timeoutMs)
{
    for (DWORD waited = 0; m_nInDelivery.load() > 0; ++waited)
    {
        if (waited >= timeoutMs)
        {
            TRACE("Port %d: a receiver call is still under way after %u ms\n", static_cast<int>(m_nPort),
                  static_cast<unsigned>(timeoutMs));
            return FALSE;
        }
        Sleep(1);
    }
    return TRUE;
}

// Writes the pending frame whole, then waits until it has left the device.
// The port lock is held throughout, so Write cannot change the frame while
// it goes out; a frame already dealt with is never written twice.
void CSerialSession::SendPending()
{
    m_hSendEvent.Reset();
    DWORD nLength = 0;
    DWORD nWritten = 0;
    bool bWaited = false;
    int nError = 0;
    std::string strFrameText;
    {
        CLockGuard lock(m_csPort);
        if (m_bAbandoned || !m_hComm || m_nSentSeq == m_nSendSeq)
            return;
        nLength = m_nSendLen;
        if (!m_bHungUp)
        {
            TraceHex("Port send:", m_pSendBuf.data(), nLength);
            nError = CommWrite(m_hComm, m_pSendBuf.data(), nLength, nWritten, bWaited);
            if (nError == 0 && nWritten == nLength)
            {
                nError = CommDrain(m_hComm);
                bWaited = true;
            }
        }
        m_nSentSeq = m_nSendSeq;
        m_bLastSendOk = !m_bHungUp && nError == 0 && nWritten == nLength;
        if (nWritten != nLength)
        {
            const char* pText = reinterpret_cast<const char*>(m_pSendBuf.data());
            strFrameText.assign(pText, strnlen(pText, nLength));
        }
    }
    if (nError != 0)
        ReportHangUp(bWaited ? EPortStep::WriteFileWait : EPortStep::WriteFile, nError);
    if (nWritten != nLength)
        WarnShortWrite(nWritten, nLength, strFrameText);
    // Done, failure reports included, unless Write has handed over a newer frame.
    CLockGuard lock(m_csPort);
    if (m_nSentSeq == m_nSendSeq)
        m_hSentEvent.Set();
}

void CSerialSession::WarnShortWrite(DWORD nWritten, DWORD nLength, const std::string& strFrameText)
{
    CPortFailure f = Failure(EPortStep::ShortWrite, 0);
    f.dwWritten = nWritten;
    f.dwLength = nLength;
    f.strFrameText = strFrameText;
    TRACE("%s", PortFailureText(f).c_str());
    if (m_pDialog && StillServing())
        m_pDialog->OnPortFailure(f);
}

// A device that fails on the monitoring thread is gone for good (a tty has no
// transient read or write errors): report it once and stop watching it.
void CSerialSession::ReportHangUp(EPortStep step, int nError)
{
    if (m_bHungUp)
        return;
    m_bHungUp = true;
    TRACE("Port %d: %s failed; the device is no longer watched\n", static_cast<int>(m_nPort),
          PortStepCall(step));
    ReportFailure(Failure(step, nError));
    if (m_pDialog && StillServing())
        m_pDialog->OnPortHangUp();
}

void CSerialSession::ReportFailure(const CPortFailure& f)
{
    TRACE("%s", PortFailureText(f).c_str());
    if (!StillServing())
        return;
    if (m_pDialog)
        m_pDialog->OnPortFailure(f);
    else
        ShowMessageBox(PortFailureText(f), "Application Error", MbIcon::Error);
}

// bHungUp follows the session: once a failure has ended the watch on the
// device, every later report says it is gone.
CPortFailure CSerialSession::Failure(EPortStep step, int nError) const
{
    CPortFailure f;
    f.step = step;
    f.nError = nError;
    f.strDevice = m_strDevice;
    f.nPort = m_nPort;
    f.bHungUp = m_bHungUp;
    return f;
}

// False once the session is abandoned: its thread then stays silent.
bool CSerialSession::StillServing()
{
    CLockGuard lock(m_csPort);
    return !m_bAbandoned;
}
