// CSerialCamera: the receive pass and the reply parser.
//
// Every step function returns false only when the receive thread was
// abandoned during a call out: the pass then unwinds without touching the
// buffer, the queue or the owner again.
#include "camera/SerialCameraCallOut.h"

#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <algorithm>

namespace
{
constexpr BYTE kReplyByte = 0x76;
constexpr size_t kResetMinimum = 4 + kBannerLength; // reply and banner
constexpr size_t kLengthReplySize = 9;
constexpr DWORD kStopReplyPauseMs = 100;
constexpr size_t kPlainReplySize = 5;

// The bytes a reply to id needs before the parser can decide (0: none is
// recognised, so none is awaited).
size_t ReplyMinimum(int id)
{
    switch (id)
    {
    case CMD_RESET:
        return kResetMinimum;
    case CMD_READ_LENGTH:
        return kLengthReplySize;
    case CMD_BAUD_RATE:
        return 0;
    default:
        return kPlainReplySize;
    }
}

const BYTE* BannerBytes()
{
    return reinterpret_cast<const BYTE*>(kBanner);
}
} // namespace

bool CSerialCamera::Log(const std::string& text)
{
    return CallOwner([&](ICameraOwner& owner) { owner.LogMessage(text); });
}

bool CSerialCamera::Pause(DWORD milliseconds)
{
    // Copied before parking: an abandoned thread must not read the engine,
    // which may be gone by the time the pause ends.
    SleepFunction fnSleep = m_fnSleep;
    return CallOut([&fnSleep, milliseconds] { fnSleep(milliseconds); });
}

void CSerialCamera::ParseRecvBuf()
{
    RecvPass(true);
}

// One pass, and whether the next one should run at once because the bytes
// its next step needs are already there. bEvenIfEmpty: run the pass over an
// empty buffer too (the fixed cadence); otherwise such a pass, which could
// do nothing, is left out and only what the head awaits is noted.
CSerialCamera::ENext CSerialCamera::RecvPass(bool bEvenIfEmpty)
{
    int id = PeekCommand();
    m_csRecv.Enter();
    // A wake-up from here on is for the next wait. A push that came after the
    // head was read is seen below, when the head is read again.
    m_hRecvWakeEvent.Reset();
    m_nExpectedPush = 0;
    if (m_recvBuf.Empty() && !bEvenIfEmpty)
    {
        AwaitHead(id);
        m_csRecv.Leave();
        return ENext::Wait;
    }
    ++m_nRecvPasses;
    const size_t nBefore = m_recvBuf.Size();
    AwaitBytes(0);
    if (!RunPass(id))
        return ENext::Abandoned; // m_csRecv was taken away, the engine may be gone
    bool bAgain =
        m_recvBuf.Size() < nBefore && (m_nAwaitBytes == 0 || m_recvBuf.Size() >= m_nAwaitBytes);
    const int head = PeekCommand();
    if (head != id && !(head == 0 && m_nExpectedPush != 0))
    {
        // A new goal (the pass queued a command or emptied the queue): what
        // it awaits, with a pass at once only when those bytes are there.
        AwaitHead(head);
        bAgain = m_nAwaitBytes != 0 && m_recvBuf.Size() >= m_nAwaitBytes;
    }
    m_csRecv.Leave();
    return bAgain ? ENext::Again : ENext::Wait;
}

// What a pass for the head id would wait for, without running it.
void CSerialCamera::AwaitHead(int id)
{
    if (id == 0)
        AwaitBytes(kBannerLength);
    else if (id == CMD_READ_BUF_512)
        AwaitBlockStep();
    else if (id == CMD_READ_TOTAL)
        AwaitWholeStep();
    else
        AwaitBytes(ReplyMinimum(id));
}

// count: the buffer size at which the next step can be taken. bWake: have
// OnReceiveByte wake the pass at that size; without it the 30 ms pass takes
// the step (chunks in the middle of a whole image, where waking for each one
// would only add passes: nothing waits on them).
void CSerialCamera::AwaitBytes(size_t count, bool bWake)
{
    m_nAwaitBytes = count;
    m_nWakeAtBytes = bWake ? count : 0;
}

// Called with m_csRecv held (OnReceiveByte) or from a queue change.
void CSerialCamera::WakeRecvPass()
{
    m_hRecvWakeEvent.Set();
}

bool CSerialCamera::RunPass(int id)
{
    if (m_nUntracedBytes > 0)
    {
        size_t n = std::min(m_nUntracedBytes, m_recvBuf.Size());
        TraceHex("Camera recv:", m_recvBuf.Front() + m_recvBuf.Size() - n, n);
        m_nUntracedBytes = 0;
    }
    if (id == 0)
        return WatchBanner();
    TRACE("CMD = %d\r\n", id);
    if (id == CMD_READ_BUF_512)
        return ReceiveBlock();
    if (id == CMD_READ_TOTAL)
        return ReceiveWhole();
    if (id >= CMD_RESET && id <= CMD_IMAGE_SIZE)
        return ParsePlainReply(id);
    return true;
}

// No command waits: the camera may announce a power-on with its banner.
bool CSerialCamera::WatchBanner()
{
    AwaitBytes(kBannerLength);
    if (m_recvBuf.Size() < kBannerLength)
        return true;
    size_t i = m_recvBuf.FindPair('I', 'n');
    if (i == CRecvBuffer::npos)
    {
        // A last 'I' may be the start of an "In" whose 'n' is still on the line.
        KeepOnlyTrailingI(0);
        return true;
    }
    m_recvBuf.RemoveFront(i);
    if (m_recvBuf.Size() < kBannerLength)
        return true;
    if (!m_recvBuf.StartsWith(BannerBytes(), kBannerLength))
    {
        m_recvBuf.Clear();
        return true;
    }
    if (!Log("上电成功!收到Init end!"))
        return false;
    m_recvBuf.RemoveFront(kBannerLength);
    return true;
}

// A reply that is not there yet: the count awaited for it stands, unless its
// first five bytes are there and differ, which blocks the parser until the
// buffer is emptied (nothing to wait for).
bool CSerialCamera::AwaitReply(EReply reply)
{
    if (m_recvBuf.Size() >= kPlainReplySize && !MatchReply(reply, kPlainReplySize))
        AwaitBytes(0);
    return true;
}

// Drops the bytes after the first nKeep, except a last 'I': the banner's "In"
// can be split between two arrivals, and dropping its 'I' would lose the
// banner for good.
void CSerialCamera::KeepOnlyTrailingI(size_t nKeep)
{
    const size_t size = m_recvBuf.Size();
    if (size > nKeep && m_recvBuf[size - 1] == 'I')
    {
        m_recvBuf.RemoveAfter(nKeep, size - 1 - nKeep);
        return;
    }
    if (nKeep == 0)
        m_recvBuf.Clear();
    else
        m_recvBuf.Truncate(nKeep);
}

bool CSerialCamera::MatchReply(EReply reply, size_t length) const
{
    CFrameBytes expected = m_frames.Reply(reply);
    return m_recvBuf.StartsWith(expected.data(), std::min(length, expected.length));
}

bool CSerialCamera::ParsePlainReply(int id)
{
    AwaitBytes(ReplyMinimum(id));
    if (m_recvBuf.Empty())
        return true;
    size_t i = m_recvBuf.Find(kReplyByte);
    if (i == CRecvBuffer::npos)
    {
        m_recvBuf.Clear();
        return true;
    }
    m_recvBuf.RemoveFront(i);

    switch (id)
    {
    case CMD_RESET:
        return ParseResetReply();
    case CMD_PHOTO:
        if (!MatchReply(EReply::Photo, 5))
            return AwaitReply(EReply::Photo);
        PopCommand();
        m_recvBuf.RemoveFront(5);
        return Log("拍照成功!") && CallOwner([](ICameraOwner& owner) { owner.ReadImageLength(); });
    case CMD_STOP_PHOTO:
        return ParseStopReply();
    case CMD_READ_LENGTH:
        return ParseLengthReply();
    case CMD_COMPRESS_RATE:
        return ParseSimpleReply(EReply::CompressRate, id);
    case CMD_POWER_SAVING_ON:
    case CMD_POWER_SAVING_OFF:
        return ParseSimpleReply(EReply::PowerSaving, id);
    case CMD_IMAGE_SIZE:
        return ParseSimpleReply(EReply::ImageSize, id);
    default: // CMD_BAUD_RATE: the camera answers at its new speed; nothing is awaited
        return true;
    }
}

bool CSerialCamera::ParseSimpleReply(EReply reply, int id)
{
    if (!MatchReply(reply, 5))
        return AwaitReply(reply);
    PopCommand();
    m_recvBuf.RemoveFront(5);
    switch (id)
    {
    case CMD_COMPRESS_RATE:
        return Log("设置压缩率成功!");
    case CMD_IMAGE_SIZE:
        return Log("设置图像大小成功!");
    default:
        return Log("改变省电模式成功!");
    }
}

bool CSerialCamera::ParseStopReply()
{
    if (!MatchReply(EReply::Photo, 5))
        return AwaitReply(EReply::Photo);
    if (!Log("删除停止拍照命令!"))
        return false;
    PopCommand();
    m_recvBuf.RemoveFront(5);
    return Log("停止拍照成功!") && Pause(kStopReplyPauseMs) &&
           CallOwner([](ICameraOwner& owner) { owner.NextShot(); });
}

// 76 SN 26 00, the camera's start-up text, then "Init end\r\n".
bool CSerialCamera::ParseResetReply()
{
    if (m_recvBuf.Size() < kResetMinimum)
        return true;
    if (!MatchReply(EReply::Reset, 4))
    {
        AwaitBytes(0); // blocked until the buffer is emptied
        return true;
    }
    size_t i = m_recvBuf.FindPair('I', 'n', 4);
    if (i == CRecvBuffer::npos)
    {
        KeepOnlyTrailingI(4); // the reply itself stays
        return true;
    }
    m_recvBuf.RemoveAfter(4, i - 4);
    if (m_recvBuf.Size() < kResetMinimum)
        return true;
    PopCommand();
    if (m_recvBuf.StartsWith(BannerBytes(), kBannerLength, 4))
    {
        if (!Log("复位成功!收到Init end!"))
            return false;
        m_recvBuf.RemoveFront(kResetMinimum);
        return true;
    }
    if (!Log("复位收到未知字符,清空接收缓冲区!"))
        return false;
    m_recvBuf.Clear();
    return true;
}

bool CSerialCamera::ParseLengthReply()
{
    if (!MatchReply(EReply::Length, 5) || m_recvBuf.Size() < kLengthReplySize)
        return AwaitReply(EReply::Length);
    DWORD dwLength = (DWORD(m_recvBuf[5]) << 24) | (DWORD(m_recvBuf[6]) << 16) | (DWORD(m_recvBuf[7]) << 8) |
                     DWORD(m_recvBuf[8]);
    if (dwLength > 0 && dwLength <= kMaxImageLength)
    {
        m_dwRecvLength = 0;
        m_dwImageLength = dwLength;
        PopCommand();
        if (!CallOwner([dwLength](ICameraOwner& owner) { owner.SetFileLength(dwLength); }) ||
            !Log(StrFormat("读取成功,长度%ld!", static_cast<long>(dwLength))) ||
            !CallOwner([](ICameraOwner& owner) { owner.SignalDataReady(); }))
            return false;
    }
    else
    {
        // No file is made and no read is sent; the owner ends the picture.
        std::string text = dwLength == 0 ? std::string("读取jpg长度为0!")
                                         : StrFormat("读取jpg长度为%lu,超过上限%lu!", static_cast<unsigned long>(dwLength),
                                                     static_cast<unsigned long>(kMaxImageLength));
        if (!CallOwner([&](ICameraOwner& owner) { owner.LogError(text); }) ||
            !CallOwner([dwLength](ICameraOwner& owner) { owner.ImageLengthRefused(dwLength); }))
            return false;
    }
    m_recvBuf.RemoveFront(kLengthReplySize);
    return true;
}
