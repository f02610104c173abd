// CSerialCamera: the receive pass and the reply parser.
//
// Every step function returns false only when the receive thread was
// abandoned during a call out: the pass then unwinds without touching the
// buffer, the queue or the owner again.
#include "camera/SerialCameraCallOut.h"

#include "platform/StrFormat.h"
#include "platform/Trace.h"
#include "platform/Translate.h"

#include <algorithm>

namespace
{
constexpr BYTE kReplyByte = 0x76;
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

// What a pass for the head id would wait for, without running it. An
// unknown id awaits nothing: no bytes would let a pass do anything.
void CSerialCamera::AwaitHead(int id)
{
    const CCameraCommand* pCmd = FindCameraCommand(id);
    if (id == 0)
        AwaitBytes(kBannerLength);
    else if (!pCmd)
        AwaitBytes(0);
    else if (pCmd->eReply == EReplyKind::DataBlock)
        AwaitBlockStep();
    else if (pCmd->eReply == EReplyKind::DataWhole)
        AwaitWholeStep();
    else
        AwaitBytes(pCmd->nReplySize);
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
    const CCameraCommand* pCmd = FindCameraCommand(id);
    if (!pCmd)
        return true; // an id no command has: nothing to look for
    if (pCmd->eReply == EReplyKind::DataBlock)
        return ReceiveBlock();
    if (pCmd->eReply == EReplyKind::DataWhole)
        return ReceiveWhole();
    return ParsePlainReply(*pCmd);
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
    if (!Log(Tr("上电成功!收到Init end!")))
        return false;
    m_recvBuf.RemoveFront(kBannerLength);
    return true;
}

// A reply that is not there yet: the count awaited for it stands, unless its
// compared bytes are there and differ, which blocks the parser until the
// buffer is emptied (nothing to wait for).
bool CSerialCamera::AwaitReply(const CCameraCommand& cmd)
{
    if (m_recvBuf.Size() >= cmd.reply.length && !MatchReply(cmd, cmd.reply.length))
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

bool CSerialCamera::MatchReply(const CCameraCommand& cmd, size_t length) const
{
    CFrameBytes expected = CommandReply(cmd, m_nFrameSerial);
    return m_recvBuf.StartsWith(expected.data(), std::min(length, expected.length));
}

// The plain-reply step, for every command that is not a data read: the
// buffer is made to begin with 0x76, then the command's reply is looked for.
bool CSerialCamera::ParsePlainReply(const CCameraCommand& cmd)
{
    AwaitBytes(cmd.nReplySize);
    if (m_recvBuf.Empty())
        return true;
    size_t i = m_recvBuf.Find(kReplyByte);
    if (i == CRecvBuffer::npos)
    {
        m_recvBuf.Clear();
        return true;
    }
    m_recvBuf.RemoveFront(i);
    if (!DropStrayFrames(cmd))
        return true;

    switch (cmd.eReply)
    {
    case EReplyKind::Plain:
        return ParseSimpleReply(cmd);
    case EReplyKind::Banner:
        return ParseResetReply(cmd);
    case EReplyKind::Length:
        return ParseLengthReply(cmd);
    default: // no reply awaited: the camera answers the line speed at its new speed
        return true;
    }
}

// Whether the bytes at the front (which begin with 0x76) can still be the
// command's reply: as many of its bytes as are there are the reply's.
bool CSerialCamera::ReplyMayBeAtFront(const CCameraCommand& cmd) const
{
    return MatchReply(cmd, std::min(m_recvBuf.Size(), cmd.reply.length));
}

// What is at the front when it cannot be the awaited reply: the size of a
// 0x76 frame of the command table (a reply or a data mark, a length reply
// with its four bytes) that is there whole; 0 when such a frame is there only
// in part (the pass then awaits the rest); 1 for a 0x76 that begins none.
size_t CSerialCamera::StrayFrameLength() const
{
    const size_t size = m_recvBuf.Size();
    for (const CCameraCommand& other : CameraCommands())
    {
        if (other.reply.length == 0)
            continue;
        const CFrameBytes bytes = CommandReply(other, m_nFrameSerial);
        const size_t whole =
            other.eReply == EReplyKind::Length ? other.nReplySize : other.reply.length;
        if (!m_recvBuf.StartsWith(bytes.data(), std::min(size, bytes.length)))
            continue;
        return size >= whole ? whole : 0;
    }
    return 1;
}

// A camera can leave 0x76 frames on the line that answer nothing the host
// awaits: a reply sent twice, a data mark after a stop, a lone 0x76, the
// end of a picture whose exchange was cut short. Left at the front they
// would hide the awaited reply behind them for good, so each is dropped
// (without a log line, as noise in front of a 0x76 is) and the search goes
// on from the next 0x76. False when the pass must end: the buffer was
// emptied, or a frame at the front is still arriving.
bool CSerialCamera::DropStrayFrames(const CCameraCommand& cmd)
{
    if (cmd.reply.length == 0)
        return true; // nothing is awaited, so nothing is stray
    while (!ReplyMayBeAtFront(cmd))
    {
        const size_t n = StrayFrameLength();
        if (n == 0)
        {
            AwaitBytes(m_recvBuf.Size() + 1);
            return false;
        }
        TraceHex("Camera stray:", m_recvBuf.Front(), n);
        m_recvBuf.RemoveFront(n);
        const size_t i = m_recvBuf.Find(kReplyByte);
        if (i == CRecvBuffer::npos)
        {
            m_recvBuf.Clear();
            return false;
        }
        m_recvBuf.RemoveFront(i);
    }
    return true;
}

// The reply bytes alone: the dequeue line, the id popped, the bytes
// consumed, the success line, and what the owner does next, in this order.
bool CSerialCamera::ParseSimpleReply(const CCameraCommand& cmd)
{
    if (!MatchReply(cmd, cmd.reply.length))
        return AwaitReply(cmd);
    if (cmd.pszDequeueLine && !Log(Tr(cmd.pszDequeueLine)))
        return false;
    PopCommand();
    m_recvBuf.RemoveFront(cmd.reply.length);
    if (cmd.pszSuccessLine && !Log(Tr(cmd.pszSuccessLine)))
        return false;
    return AfterReply(cmd.eAfter);
}

bool CSerialCamera::AfterReply(EAfterReply eAfter)
{
    switch (eAfter)
    {
    case EAfterReply::ReadImageLength:
        return CallOwner([](ICameraOwner& owner) { owner.ReadImageLength(); });
    case EAfterReply::NextShot:
        return Pause(kStopReplyPauseMs) && CallOwner([](ICameraOwner& owner) { owner.NextShot(); });
    case EAfterReply::None:
        break;
    }
    return true;
}

bool CSerialCamera::ReportFailure(EExchangeFailure kind, int id, DWORD dwValue)
{
    const CExchangeFailure failure{kind, id, dwValue};
    return CallOwner([&](ICameraOwner& owner) { owner.ExchangeFailed(failure); });
}

// 76 SN 26 00, the camera's start-up text, then "Init end\r\n".
bool CSerialCamera::ParseResetReply(const CCameraCommand& cmd)
{
    const size_t nReply = cmd.reply.length;
    if (m_recvBuf.Size() < cmd.nReplySize)
        return true;
    if (!MatchReply(cmd, nReply))
    {
        AwaitBytes(0); // blocked until the buffer is emptied
        return true;
    }
    size_t i = m_recvBuf.FindPair('I', 'n', nReply);
    if (i == CRecvBuffer::npos)
    {
        KeepOnlyTrailingI(nReply); // the reply itself stays
        return true;
    }
    m_recvBuf.RemoveAfter(nReply, i - nReply);
    if (m_recvBuf.Size() < cmd.nReplySize)
        return true;
    PopCommand();
    if (m_recvBuf.StartsWith(BannerBytes(), kBannerLength, nReply))
    {
        if (cmd.pszSuccessLine && !Log(Tr(cmd.pszSuccessLine)))
            return false;
        m_recvBuf.RemoveFront(cmd.nReplySize);
        return true;
    }
    if (!ReportFailure(EExchangeFailure::ResetUnknownText, cmd.nId))
        return false;
    m_recvBuf.Clear();
    return true;
}

// 76 SN 34 00 04, then the length in four bytes.
bool CSerialCamera::ParseLengthReply(const CCameraCommand& cmd)
{
    const size_t nReply = cmd.reply.length;
    if (!MatchReply(cmd, nReply) || m_recvBuf.Size() < cmd.nReplySize)
        return AwaitReply(cmd);
    DWORD dwLength = (DWORD(m_recvBuf[nReply]) << 24) | (DWORD(m_recvBuf[nReply + 1]) << 16) |
                     (DWORD(m_recvBuf[nReply + 2]) << 8) | DWORD(m_recvBuf[nReply + 3]);
    if (dwLength > 0 && dwLength <= kMaxImageLength)
    {
        m_dwRecvLength = 0;
        m_dwImageLength = dwLength;
        PopCommand();
        if (!CallOwner([dwLength](ICameraOwner& owner) { owner.SetFileLength(dwLength); }) ||
            (cmd.pszSuccessLine &&
             !Log(StrFormat(Tr(cmd.pszSuccessLine), static_cast<long>(dwLength)))) ||
            !CallOwner([](ICameraOwner& owner) { owner.SignalDataReady(); }))
            return false;
    }
    else
    {
        // No file is made and no read is sent; the owner ends the picture.
        const EExchangeFailure kind =
            dwLength == 0 ? EExchangeFailure::LengthZero : EExchangeFailure::LengthOverLimit;
        if (!ReportFailure(kind, cmd.nId, dwLength))
            return false;
    }
    m_recvBuf.RemoveFront(cmd.nReplySize);
    return true;
}
