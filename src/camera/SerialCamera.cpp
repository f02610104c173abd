// CSerialCamera: construction, port, queue, receive entry and senders.
#include "camera/SerialCamera.h"

#include "camera/RecvThreadGate.h"
#include "platform/Trace.h"

#include <utility>

std::atomic<int> g_nSerialNumber{0};

CSerialCamera::CSerialCamera(IMessageTarget* hOwnerWnd, ICameraOwner* pOwner, SleepFunction fnSleep)
    : m_pDialog(pOwner), m_fnSleep(fnSleep ? std::move(fnSleep) : SleepFunction(Sleep)),
      m_hOwnerWnd(hOwnerWnd)
{
}

// Neither closes the port nor stops a thread: the owner closes the port
// first. A receive thread abandoned by a forced stop no longer touches the
// engine, so it may outlive it.
CSerialCamera::~CSerialCamera() = default;

BOOL CSerialCamera::OpenPort(ICameraOwner* pPortOwner, UINT portnr, UINT baud, char parity, UINT databits,
                             UINT stopbits, DWORD dwCommEvents, UINT nBufferSize)
{
    BOOL bOk = m_port.Init(pPortOwner, portnr, baud, parity, databits, stopbits, dwCommEvents, nBufferSize);
    m_nBaud = baud;
    {
        CLockGuard lock(m_csSend);
        m_strDevicePath = m_port.GetDevicePath();
    }
    if (bOk)
    {
        {
            CLockGuard lock(m_csSend);
            m_bSendOpen = TRUE;
        }
        StartRecvThread();
        m_port.StartMonitor();
    }
    m_bPortOpen = bOk;
    return bOk;
}

void CSerialCamera::ClosePort()
{
    {
        CLockGuard lock(m_csSend);
        m_bSendOpen = FALSE;
    }
    m_port.StopMonitor();
    StopRecvThread();
    // A monitoring thread that was waiting for m_csRecv (held by a receive
    // thread that had to be abandoned) has been let go by the forced stop and
    // delivers its byte now; once it has returned, nothing reaches this
    // engine from that thread again, so the buffer can be emptied for good
    // and the engine may be destroyed.
    m_port.WaitReceiverIdle(1000);
    {
        CRecvLockGuard lock(m_csRecv);
        m_recvBuf.Clear();
        m_nUntracedBytes = 0;
    }
    m_bPortOpen = FALSE;
}

std::string CSerialCamera::DevicePath() const
{
    CLockGuard lock(m_csSend);
    return m_strDevicePath;
}

BOOL CSerialCamera::IsPortOpen() const
{
    return m_bPortOpen;
}

BOOL CSerialCamera::WaitForSendComplete(DWORD timeoutMs)
{
    return m_port.WaitForSendComplete(timeoutMs);
}

void CSerialCamera::PushCommand(int id)
{
    KM_ASSERT(id != 0);
    if (id == 0)
        return;
    bool bWasEmpty;
    {
        CLockGuard lock(m_csCommand);
        bWasEmpty = m_cmdQueue.empty();
        m_cmdQueue.push_back(id);
    }
    // A new head: the last pass's awaited count was for another goal.
    if (bWasEmpty && id != m_nExpectedPush)
        WakeRecvPass();
}

int CSerialCamera::PeekCommand()
{
    CLockGuard lock(m_csCommand);
    return m_cmdQueue.empty() ? 0 : m_cmdQueue.front();
}

void CSerialCamera::PopCommand()
{
    CLockGuard lock(m_csCommand);
    if (!m_cmdQueue.empty())
        m_cmdQueue.erase(m_cmdQueue.begin());
}

void CSerialCamera::ClearCommands()
{
    CLockGuard lock(m_csCommand);
    m_cmdQueue.clear();
}

void CSerialCamera::ClearReceiveBuffer()
{
    {
        CRecvLockGuard lock(m_csRecv);
        m_recvBuf.Clear();
        m_nUntracedBytes = 0;
    }
    m_dwImageLength = 0;
    m_dwRecvLength = 0;
}

void CSerialCamera::OnReceiveByte(const BYTE* pData, WORD count)
{
    KM_ASSERT(count == 1);
    // A caller that hands more than one byte still has them all kept.
    CRecvLockGuard lock(m_csRecv);
    if (count == 1)
        m_recvBuf.Append(*pData);
    else
        m_recvBuf.Append(pData, count);
    m_nUntracedBytes += count;
    m_nLineActivity.fetch_add(1, std::memory_order_relaxed);
    if (m_nWakeAtBytes != 0 && m_recvBuf.Size() >= m_nWakeAtBytes)
    {
        m_nWakeAtBytes = 0;
        WakeRecvPass();
    }
}

std::vector<BYTE> CSerialCamera::SnapshotReceiveBuffer()
{
    CRecvLockGuard lock(m_csRecv);
    return m_recvBuf.Snapshot();
}

void CSerialCamera::SendFrame(const CFrameBytes& frame)
{
    CLockGuard lock(m_csSend);
    if (!m_bSendOpen)
    {
        TraceHex("Camera send dropped, the port is closed:", frame.data(), frame.length);
        return;
    }
    // A receive thread abandoned by a forced stop may come back from a slow
    // owner call long after, when the port has been opened again: its frame
    // belongs to an exchange that no longer exists.
    if (CRecvThreadGate* pGate = CurrentRecvGate(); pGate && pGate->Abandoned())
    {
        TraceHex("Camera send dropped, the receive thread was abandoned:", frame.data(), frame.length);
        return;
    }
    TraceHex("Camera send:", frame.data(), frame.length);
    m_port.Write(frame.data(), static_cast<DWORD>(frame.length));
    m_nLineActivity.fetch_add(1, std::memory_order_relaxed);
}

void CSerialCamera::SendCommand(int id, const CFrameArgs& args)
{
    const CCameraCommand* pCmd = FindCameraCommand(id);
    CFrameBytes frame;
    const bool bBuilt = pCmd && BuildCommandFrame(*pCmd, m_nFrameSerial, args, frame);
    KM_ASSERT(bBuilt);
    if (bBuilt)
        SendFrame(frame);
}

void CSerialCamera::SendReset()
{
    SendCommand(CMD_RESET);
}

void CSerialCamera::SendPhoto()
{
    SendCommand(CMD_PHOTO);
}

void CSerialCamera::SendStopPhoto()
{
    SendCommand(CMD_STOP_PHOTO);
}

void CSerialCamera::SendReadLength()
{
    SendCommand(CMD_READ_LENGTH);
}

// Both reads have the same frame.
void CSerialCamera::SendReadBuf(DWORD dwStart, DWORD dwLength, WORD wInterval)
{
    SendCommand(CMD_READ_BUF_512, CFrameArgs{dwStart, dwLength, wInterval});
}

void CSerialCamera::SendCompressRate(BYTE rate)
{
    SendCommand(CMD_COMPRESS_RATE, CFrameArgs{rate});
}

void CSerialCamera::SendImageSize(int nSize)
{
    SendCommand(CMD_IMAGE_SIZE, CFrameArgs{static_cast<DWORD>(nSize)});
}

// 1 enters power saving, 2 leaves it: one command each.
void CSerialCamera::SendPowerSaving(int nMode)
{
    KM_ASSERT(nMode == 1 || nMode == 2);
    if (nMode == 1)
        SendCommand(CMD_POWER_SAVING_ON);
    else if (nMode == 2)
        SendCommand(CMD_POWER_SAVING_OFF);
}

void CSerialCamera::SendBaudRate(int nBaud)
{
    SendCommand(CMD_BAUD_RATE, CFrameArgs{static_cast<DWORD>(nBaud)});
}

void CSerialCamera::ApplySerialNumber()
{
    m_nFrameSerial = static_cast<BYTE>(g_nSerialNumber & 0xFF);
}

namespace
{
bool IsDataRead(const CCameraCommand* pCmd)
{
    return pCmd && (pCmd->eReply == EReplyKind::DataBlock || pCmd->eReply == EReplyKind::DataWhole);
}
} // namespace

// Any command of the table but the two data reads. The id goes onto the
// queue before the frame goes out: the reply may come back, and a pass may
// parse it, before the send returns.
void CSerialCamera::Request(int id, int nValue)
{
    const CCameraCommand* pCmd = FindCameraCommand(id);
    const bool bRequest = pCmd && !IsDataRead(pCmd);
    KM_ASSERT(bRequest);
    if (!bRequest)
        return;
    if (id == CMD_PHOTO)
    {
        // A new picture: its first read looks for the opening mark afresh.
        m_bRecvFrameHead = FALSE;
        m_bFindFrameEnd = FALSE;
    }
    PushCommand(id);
    SendCommand(id, CFrameArgs{static_cast<DWORD>(nValue)});
}

// The read state first, while no read is outstanding; then, as every
// exchange, the id before the frame: the data may arrive, and a pass may
// take it, before the send returns.
void CSerialCamera::RequestData(int id, DWORD dwStart, DWORD dwLength)
{
    const CCameraCommand* pCmd = FindCameraCommand(id);
    KM_ASSERT(IsDataRead(pCmd));
    if (!IsDataRead(pCmd))
        return;
    m_nReadLength = dwLength;
    if (pCmd->eReply == EReplyKind::DataBlock)
    {
        m_bRecvFrameHead = FALSE;
        m_bFindFrameEnd = FALSE;
    }
    PushCommand(id);
    SendCommand(id, CFrameArgs{dwStart, dwLength, 0x00FF});
}

void CSerialCamera::PauseBetweenFrames()
{
    // Returns as soon as the frame has left; the bound is only for a line
    // that never drains. A busy machine can take a few hundred ms to hand
    // the frame to the device, and the pause must follow the frame, not
    // race it.
    WaitForSendComplete(1000);
    m_fnSleep(5);
}
