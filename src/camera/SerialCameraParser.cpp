// CSerialCamera: the receive pass and the reply parser.
//
// Every step function returns FALSE only when the receive thread was
// abandoned during a call out: the pass then unwinds without touching the
// buffer, the queue or the owner again.
#include "SerialCameraCallOut.h"

#include "StrFormat.h"
#include "Trace.h"

#include <algorithm>

namespace
{
constexpr BYTE kReplyByte = 0x76;
constexpr size_t kResetMinimum = 4 + kBannerLength; // reply and banner
constexpr size_t kLengthReplySize = 9;
constexpr DWORD kStopReplyPauseMs = 100;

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
    return CallOut([milliseconds] { Sleep(milliseconds); });
}

void CSerialCamera::ParseRecvBuf()
{
    int id = PeekCommand();
    m_csRecv.Enter();
    if (RunPass(id))
        m_csRecv.Leave();
    // Otherwise this thread was abandoned: m_csRecv was taken away from it
    // and the engine may already be gone.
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
    if (m_recvBuf.Size() < kBannerLength)
        return true;
    size_t i = m_recvBuf.FindPair('I', 'n');
    if (i == CRecvBuffer::npos)
    {
        m_recvBuf.Clear();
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

bool CSerialCamera::MatchReply(EReply reply, size_t length) const
{
    CFrameBytes expected = m_frames.Reply(reply);
    return m_recvBuf.StartsWith(expected.data(), std::min(length, expected.length));
}

bool CSerialCamera::ParsePlainReply(int id)
{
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
            return true;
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
        return true;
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
        return true;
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
    if (m_recvBuf.Size() < kResetMinimum || !MatchReply(EReply::Reset, 4))
        return true;
    size_t i = m_recvBuf.FindPair('I', 'n', 4);
    if (i == CRecvBuffer::npos)
    {
        m_recvBuf.Truncate(4); // the reply itself stays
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
        return true;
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
