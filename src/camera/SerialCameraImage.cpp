// CSerialCamera: the image data receiver, run by the pass while a read-data
// command (CMD_READ_BUF_512 or CMD_READ_TOTAL) waits at the head of the queue.
//
// The phase of the current read follows from the two flags:
//   HEAD (head FALSE): waiting for the opening data mark 76 SN 32 00 00;
//   DATA (head TRUE, end FALSE): passing data bytes on, by count only;
//   TAIL (head TRUE, end TRUE): waiting for the closing data mark.
#include "camera/SerialCameraCallOut.h"
#include "platform/Translate.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr BYTE kMarkByte = 0x76;
constexpr DWORD kChunkSize = 512;
constexpr DWORD kLastDataPauseMs = 50;
} // namespace

DWORD CSerialCamera::Remaining() const
{
    DWORD dwImage = m_dwImageLength;
    DWORD dwRecv = m_dwRecvLength;
    return dwImage > dwRecv ? dwImage - dwRecv : 0;
}

DWORD CSerialCamera::NextChunk() const
{
    DWORD dwRemaining = Remaining();
    return dwRemaining <= kChunkSize ? dwRemaining : kChunkSize;
}

DWORD CSerialCamera::DataBytesWaiting()
{
    CRecvLockGuard lock(m_csRecv);
    if (!m_bRecvFrameHead || m_bFindFrameEnd)
        return 0; // before the opening mark, or every byte of the read is passed on
    const int id = PeekCommand();
    // A block is one chunk; a whole image is the rest of the picture.
    const DWORD dwRead = id == CMD_READ_BUF_512 ? NextChunk()
                         : id == CMD_READ_TOTAL ? Remaining()
                                                : 0;
    return static_cast<DWORD>(std::min<size_t>(m_recvBuf.Size(), dwRead));
}

// Block mode: a block's mark and its chunk are taken in one pass, so the
// mark alone wakes nothing; the tail is taken by the pass after the chunk's.
void CSerialCamera::AwaitBlockStep()
{
    if (!m_bRecvFrameHead)
        AwaitBytes(kDataMarkLength + NextChunk());
    else if (!m_bFindFrameEnd)
        AwaitBytes(NextChunk());
    else
        AwaitBytes(kDataMarkLength);
}

// Whole-image mode: the last chunk and the closing mark wake the pass; the
// opening mark and the chunks before the last are taken by the 30 ms passes,
// as nothing waits on them.
void CSerialCamera::AwaitWholeStep()
{
    if (!m_bRecvFrameHead)
        AwaitBytes(kDataMarkLength + NextChunk(), Remaining() <= kChunkSize);
    else if (m_bFindFrameEnd)
        AwaitBytes(kDataMarkLength);
    else if (Remaining() <= kChunkSize)
        AwaitBytes(Remaining());
    else
        AwaitBytes(kChunkSize, false);
}

bool CSerialCamera::IsDataMarkAtFront() const
{
    // Both reads are answered by the same mark. Data marks are compared with
    // the global serial number itself, not the applied one.
    static const CCameraCommand& kRead = *FindCameraCommand(CMD_READ_BUF_512);
    const CFrameBytes mark = CommandReply(kRead, static_cast<BYTE>(g_nSerialNumber & 0xFF));
    return m_recvBuf.StartsWith(mark.data(), mark.length);
}

CSerialCamera::EMark CSerialCamera::FindDataMark()
{
    size_t i = m_recvBuf.Find(kMarkByte);
    if (i == CRecvBuffer::npos)
    {
        m_recvBuf.Clear();
        return EMark::Missing;
    }
    m_recvBuf.RemoveFront(i);
    if (m_recvBuf.Size() < kDataMarkLength)
        return EMark::Waiting;
    if (IsDataMarkAtFront())
    {
        m_recvBuf.RemoveFront(kDataMarkLength);
        return EMark::Found;
    }
    // Search again from the byte after it on the next pass.
    m_recvBuf.RemoveFront(1);
    return EMark::Dropped;
}

// Copies count bytes (at most 512) from the front into a zeroed chunk buffer,
// hands them to the owner, then consumes and counts them.
bool CSerialCamera::WriteChunk(DWORD count)
{
    BYTE chunk[kChunkSize];
    std::memset(chunk, 0, sizeof chunk);
    std::memcpy(chunk, m_recvBuf.Front(), count);
    if (!CallOwner([&](ICameraOwner& owner) { owner.WriteBufToFile(chunk, count); }))
        return false;
    m_recvBuf.RemoveFront(count);
    m_dwRecvLength += count;
    return true;
}

bool CSerialCamera::ReceiveBlock()
{
    AwaitBlockStep();
    if (m_recvBuf.Empty())
        return true;
    if (!m_bRecvFrameHead)
    {
        if (FindDataMark() != EMark::Found)
            return true;
        AwaitBytes(NextChunk());
        m_bRecvFrameHead = TRUE;
        if (m_dwRecvLength == 0)
        {
            if (!CallOwner([](ICameraOwner& owner) { owner.CreateImageFile(); }) ||
                !Log(Tr("创建文件!")))
                return false;
        }
        else if (!Log(Tr("发现512帧头!")))
        {
            return false;
        }
    }
    else if (m_bFindFrameEnd)
    {
        if (FindDataMark() != EMark::Found)
            return true;
        DWORD dwRecv = m_dwRecvLength;
        DWORD dwImage = m_dwImageLength;
        if (dwRecv < dwImage)
        {
            // The owner's worker queues the next block's read; this pass
            // already knows what that read brings.
            m_nExpectedPush = CMD_READ_BUF_512;
            AwaitBytes(kDataMarkLength + NextChunk());
            PopCommand();
            if (!Log(Tr("收到512帧尾")) ||
                !CallOwner([](ICameraOwner& owner) { owner.SignalDataReady(); }))
                return false;
        }
        else if (dwRecv == dwImage)
        {
            if (!Log(Tr("队列中删除CMD_READ_BUF_512")))
                return false;
            PopCommand();
            if (!Log(Tr("收到全部帧传输结束帧尾")) || !Pause(kLastDataPauseMs) ||
                !CallOwner([](ICameraOwner& owner) { owner.StopPhoto(); }))
                return false;
        }
        m_bRecvFrameHead = FALSE;
        m_bFindFrameEnd = FALSE;
        return true;
    }

    // DATA: the block is one chunk; its tail is looked for on the next pass.
    if (m_recvBuf.Empty())
        return true;
    DWORD dwRemaining = Remaining();
    DWORD dwChunk = dwRemaining <= kChunkSize ? dwRemaining : kChunkSize;
    if (m_recvBuf.Size() < dwChunk)
        return true;
    if (!WriteChunk(dwChunk))
        return false;
    m_bFindFrameEnd = TRUE;
    AwaitBytes(kDataMarkLength);
    return true;
}

bool CSerialCamera::ReceiveWhole()
{
    AwaitWholeStep();
    if (m_recvBuf.Empty())
        return true;
    if (!m_bRecvFrameHead)
    {
        if (FindDataMark() != EMark::Found)
            return true;
        if (!CallOwner([](ICameraOwner& owner) { owner.CreateImageFile(); }) ||
            !Log(Tr("创建文件!")))
            return false;
        m_bRecvFrameHead = TRUE;
    }
    if (!Log("m_bRecvFrameHead = TRUE"))
        return false;
    if (m_bFindFrameEnd)
        return ReceiveWholeTail();

    if (!Log("m_bFindFrameEnd = FALSE"))
        return false;
    // Every complete chunk that has arrived goes on in this pass.
    AwaitWholeStep();
    while (!m_recvBuf.Empty())
    {
        DWORD dwRemaining = Remaining();
        if (dwRemaining <= kChunkSize)
        {
            if (!Log(Tr("最后一块")))
                return false;
            if (dwRemaining == 0 || m_recvBuf.Size() < dwRemaining)
                return true;
            if (!WriteChunk(dwRemaining) || !Log(Tr("设置m_bFindFrameEnd = TRUE")))
                return false;
            m_bFindFrameEnd = TRUE;
            AwaitWholeStep();
        }
        else
        {
            if (m_recvBuf.Size() < kChunkSize)
                return true;
            if (!Log(Tr("一次写512字节给上层,及时释放缓冲区")) || !WriteChunk(kChunkSize))
                return false;
            AwaitWholeStep();
        }
    }
    return true;
}

bool CSerialCamera::ReceiveWholeTail()
{
    if (!Log("m_bFindFrameEnd = TRUE") || !Log(Tr("m_bFindFrameEnd = TRUE,查找帧尾标志0x76")))
        return false;
    size_t i = m_recvBuf.Find(kMarkByte);
    if (i == CRecvBuffer::npos)
    {
        m_recvBuf.Clear();
        return true;
    }
    m_recvBuf.RemoveFront(i);
    if (m_recvBuf.Size() < kDataMarkLength)
        return true;
    if (!Log(Tr("等待帧尾76 00 32 00 00")))
        return false;
    if (!IsDataMarkAtFront())
    {
        m_recvBuf.RemoveFront(1);
        return true;
    }
    if (!Log(Tr("成功:等待帧尾76 00 32 00 00")))
        return false;
    m_recvBuf.RemoveFront(kDataMarkLength);
    m_bRecvFrameHead = FALSE;
    m_bFindFrameEnd = FALSE;
    PopCommand();
    return Log(Tr("队列中删除CMD_READ_TOTAL")) && Log(Tr("收到文件传输结束标志")) &&
           Pause(kLastDataPauseMs) && CallOwner([](ICameraOwner& owner) { owner.StopPhoto(); }) &&
           Log(Tr("重置m_bRecvFrameHead和m_bFindFrameEnd为FALSE"));
}
