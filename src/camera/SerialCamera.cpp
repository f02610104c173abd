// CSerialCamera: construction, port, queue, receive entry and senders.
#include "camera/SerialCamera.h"

#include "camera/RecvThreadGate.h"
#include "platform/Trace.h"

#include <cstring>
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

void CSerialCamera::SendReset()
{
    SendFrame(m_frames.Frame(EFrame::Reset));
}

void CSerialCamera::SendPhoto()
{
    SendFrame(m_frames.Frame(EFrame::Photo));
}

void CSerialCamera::SendStopPhoto()
{
    SendFrame(m_frames.Frame(EFrame::StopPhoto));
}

void CSerialCamera::SendReadLength()
{
    SendFrame(m_frames.Frame(EFrame::ReadLength));
}

namespace
{
void PutBigEndian32(BYTE* p, DWORD value)
{
    p[0] = static_cast<BYTE>((value >> 24) & 0xFF);
    p[1] = static_cast<BYTE>((value >> 16) & 0xFF);
    p[2] = static_cast<BYTE>((value >> 8) & 0xFF);
    p[3] = static_cast<BYTE>(value & 0xFF);
}
} // namespace

void CSerialCamera::SendReadBuf(DWORD dwStart, DWORD dwLength, WORD wInterval)
{
    CFrameBytes templ = m_frames.Frame(EFrame::ReadData);
    // Built in a zeroed work buffer larger than the frame; the first 16 bytes go out.
    BYTE work[20];
    std::memset(work, 0, sizeof work);
    std::memcpy(work, templ.data(), templ.length);
    PutBigEndian32(work + 6, dwStart);
    PutBigEndian32(work + 10, dwLength);
    work[14] = static_cast<BYTE>((wInterval >> 8) & 0xFF);
    work[15] = static_cast<BYTE>(wInterval & 0xFF);
    CFrameBytes frame;
    std::memcpy(frame.bytes.data(), work, 16);
    frame.length = 16;
    SendFrame(frame);
}

void CSerialCamera::SendCompressRate(BYTE rate)
{
    CFrameBytes frame = m_frames.Frame(EFrame::CompressRate);
    frame.bytes[8] = rate;
    SendFrame(frame);
}

void CSerialCamera::SendImageSize(int nSize)
{
    KM_ASSERT(nSize == 1 || nSize == 2);
    if (nSize == 1)
        SendFrame(m_frames.Frame(EFrame::Size320x240));
    else if (nSize == 2)
        SendFrame(m_frames.Frame(EFrame::Size640x480));
}

void CSerialCamera::SendPowerSaving(int nMode)
{
    KM_ASSERT(nMode == 1 || nMode == 2);
    if (nMode == 1)
        SendFrame(m_frames.Frame(EFrame::PowerSavingOn));
    else if (nMode == 2)
        SendFrame(m_frames.Frame(EFrame::PowerSavingOff));
}

void CSerialCamera::SendBaudRate(int nBaud)
{
    EFrame which = EFrame::Reset;
    BOOL bKnown = CCameraFrames::BaudFrame(nBaud, which);
    KM_ASSERT(bKnown);
    if (bKnown)
        SendFrame(m_frames.Frame(which));
}

void CSerialCamera::ApplySerialNumber()
{
    m_frames.ApplySerialNumber(static_cast<BYTE>(g_nSerialNumber & 0xFF));
}

namespace
{
// The commands Request takes: all but the two data reads.
bool IsRequestId(int id)
{
    return id >= CMD_RESET && id <= CMD_IMAGE_SIZE && id != CMD_READ_BUF_512 &&
           id != CMD_READ_TOTAL;
}
} // namespace

// The id goes onto the queue before the frame goes out: the reply may come
// back, and a pass may parse it, before the send returns.
void CSerialCamera::Request(int id, int nValue)
{
    KM_ASSERT(IsRequestId(id));
    if (!IsRequestId(id))
        return;
    if (id == CMD_PHOTO)
    {
        // A new picture: its first read looks for the opening mark afresh.
        m_bRecvFrameHead = FALSE;
        m_bFindFrameEnd = FALSE;
    }
    PushCommand(id);
    SendRequest(id, nValue);
}

// The sender of each command Request takes.
void CSerialCamera::SendRequest(int id, int nValue)
{
    switch (id)
    {
    case CMD_RESET:
        return SendReset();
    case CMD_PHOTO:
        return SendPhoto();
    case CMD_STOP_PHOTO:
        return SendStopPhoto();
    case CMD_READ_LENGTH:
        return SendReadLength();
    case CMD_COMPRESS_RATE:
        return SendCompressRate(static_cast<BYTE>(nValue));
    case CMD_POWER_SAVING_ON:
        return SendPowerSaving(1);
    case CMD_POWER_SAVING_OFF:
        return SendPowerSaving(2);
    case CMD_BAUD_RATE:
        return SendBaudRate(nValue);
    case CMD_IMAGE_SIZE:
        return SendImageSize(nValue);
    default:
        return;
    }
}

// The read state first, while no read is outstanding; then, as every
// exchange, the id before the frame: the data may arrive, and a pass may
// take it, before the send returns.
void CSerialCamera::RequestData(int id, DWORD dwStart, DWORD dwLength)
{
    KM_ASSERT(id == CMD_READ_BUF_512 || id == CMD_READ_TOTAL);
    if (id != CMD_READ_BUF_512 && id != CMD_READ_TOTAL)
        return;
    m_nReadLength = dwLength;
    if (id == CMD_READ_BUF_512)
    {
        m_bRecvFrameHead = FALSE;
        m_bFindFrameEnd = FALSE;
    }
    PushCommand(id);
    SendReadBuf(dwStart, dwLength, 0x00FF);
}

void CSerialCamera::PauseBetweenFrames()
{
    WaitForSendComplete(200);
    m_fnSleep(5);
}
