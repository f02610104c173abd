// libFuzzer target for the camera engine's receive path: OnReceiveByte and
// ParseRecvBuf driven by the input, which decides the bytes, where the
// passes fall, the queue, the transfer flags, the serial number and the
// transfer mode. Afterwards a ClearReceiveBuffer and a ClearCommands must
// bring the engine back to a picture exchange that works: a scripted camera
// answers take picture, length, the reads of the input's mode and stop, and
// the picture must arrive byte for byte. Any failed check traps.
//
// Input (read from the front):
//   byte 0   bit 0: block mode (else whole image)
//   byte 1   serial number
//   byte 2   count of queued ids (mod 8), then one byte per id (FuzzedId)
//   byte     transfer flags: bit 0 frame head, bit 1 frame end
//   then operations, one byte each (b % 8), some with an argument byte:
//     0 n bytes...  feed n bytes         4  clear the queue
//     1             one parser pass      5 f  set the transfer flags
//     2 b           push FuzzedId(b)     6  the worker answers a data-ready
//     3             pop the queue head   7  clear the receive buffer
// The ids and the scripted camera's replies come from the command table, so
// a command added to it is fuzzed as it is added.
//
// The engine is given a sleep that returns at once for its 50 and 100 ms
// pauses: no thread runs here, so a pause changes nothing but the time.
#include "tests/support/PictureSequenceOwner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

using Bytes = std::vector<BYTE>;

namespace
{
void Check(bool bHolds)
{
    if (!bHolds)
        __builtin_trap();
}

// A frame the host sent, for the scripted camera to answer.
struct CSent
{
    int id;
    DWORD address = 0;
    DWORD length = 0;
};

// Plays the window's part with the tests' picture-sequencing owner (the
// engine's port is never open, so the frames go nowhere and are noted in
// sent instead); the worker is run by the harness.
class CFuzzOwner : public CPictureSequenceOwner
{
public:
    using CPictureSequenceOwner::CPictureSequenceOwner;

    void LogMessage(std::string) override {}
    void LogError(std::string) override {}
    void SetFileLength(DWORD dwLength) override
    {
        CPictureSequenceOwner::SetFileLength(dwLength);
        writtenSinceLength = 0;
    }
    BOOL CreateImageFile() override
    {
        file.clear();
        ++files;
        return CPictureSequenceOwner::CreateImageFile();
    }
    void NextShot() override { ++nextShots; }

    void Reset()
    {
        ForgetPicture();
        sent.clear();
        file.clear();
        writtenSinceLength = 0;
        files = nextShots = 0;
    }

    std::deque<CSent> sent;
    Bytes file;
    DWORD writtenSinceLength = 0;
    int files = 0;
    int nextShots = 0;

protected:
    void Requested(int nId, DWORD dwAddress, DWORD dwLength) override
    {
        sent.push_back({nId, dwAddress, dwLength});
    }
    void Keep(const BYTE* pData, DWORD count) override
    {
        Check(count <= 512);
        writtenSinceLength += count;
        // Never more than the length reply announced.
        Check(writtenSinceLength <= FileLength());
        file.insert(file.end(), pData, pData + count);
    }
};

struct CNoWindow : IMessageTarget
{
    BOOL PostMessage(UINT, WPARAM, LPARAM) override { return TRUE; }
};

class CReader
{
public:
    CReader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool Empty() const { return m_p == m_end; }
    uint8_t Byte() { return m_p < m_end ? *m_p++ : 0; }
    Bytes Take(size_t n)
    {
        n = std::min<size_t>(n, size_t(m_end - m_p));
        Bytes out(m_p, m_p + n);
        m_p += n;
        return out;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

// The engine and its owner, each handed the other; the engine's pauses
// return at once.
struct CFuzzRig
{
    CNoWindow window;
    CSerialCamera engine{&window, &owner, [](DWORD) {}};
    CFuzzOwner owner{engine};
};

void Feed(CSerialCamera& engine, const Bytes& bytes)
{
    for (BYTE b : bytes)
        engine.OnReceiveByte(&b, 1);
}

// A row's id for b: every row of the command table, and past them two ids
// that no row has (the queue must take those in its stride too).
int FuzzedId(BYTE b)
{
    const std::span<const CCameraCommand> rows = CameraCommands();
    const size_t pick = b % (rows.size() + 2);
    if (pick < rows.size())
        return rows[pick].nId;
    int last = 0;
    for (const CCameraCommand& row : rows)
        last = std::max(last, row.nId);
    return last + 1 + int(pick - rows.size());
}

Bytes ReplyBytes(int id, BYTE sn)
{
    const CFrameBytes reply = CommandReply(*FindCameraCommand(id), sn);
    return Bytes(reply.data(), reply.data() + reply.length);
}

// 1300 bytes with a JPEG's first and last marker, bytes 0x76 and whole data
// marks inside: only the count may end the data.
Bytes Picture(BYTE sn)
{
    Bytes p(1300);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = BYTE(i * 37 + 11);
    p[0] = 0xFF, p[1] = 0xD8, p[1298] = 0xFF, p[1299] = 0xD9;
    const Bytes mark = ReplyBytes(CMD_READ_TOTAL, sn);
    for (size_t at : {100u, 511u, 512u, 1020u})
        std::copy(mark.begin(), mark.end(), p.begin() + long(at));
    return p;
}

// What the camera answers to a frame the host sent, as its row says.
Bytes Reply(const CSent& s, BYTE sn, const Bytes& picture)
{
    const CCameraCommand& row = *FindCameraCommand(s.id);
    Bytes out = ReplyBytes(s.id, sn);
    switch (row.eReply)
    {
    case EReplyKind::Length:
    {
        const DWORD n = DWORD(picture.size());
        out.insert(out.end(), {BYTE(n >> 24), BYTE(n >> 16), BYTE(n >> 8), BYTE(n)});
        break;
    }
    case EReplyKind::DataBlock:
    case EReplyKind::DataWhole:
    {
        const Bytes mark = out;
        out.insert(out.end(), picture.begin() + s.address, picture.begin() + s.address + s.length);
        out.insert(out.end(), mark.begin(), mark.end());
        break;
    }
    case EReplyKind::Banner:
        out.insert(out.end(), kBanner, kBanner + kBannerLength);
        break;
    case EReplyKind::Plain:
    case EReplyKind::None:
        break;
    }
    return out;
}

void RunInput(CSerialCamera& engine, CFuzzOwner& owner, CReader& in)
{
    for (int n = in.Byte() % 8; n > 0; --n)
        engine.PushCommand(FuzzedId(in.Byte()));
    BYTE flags = in.Byte();
    engine.SetReadPhaseForTest((flags & 1) ? TRUE : FALSE, (flags & 2) ? TRUE : FALSE);
    while (!in.Empty())
    {
        switch (in.Byte() % 8)
        {
        case 0:
            Feed(engine, in.Take(in.Byte()));
            break;
        case 1:
            engine.ParseRecvBuf();
            break;
        case 2:
            engine.PushCommand(FuzzedId(in.Byte()));
            break;
        case 3:
            engine.PopCommand();
            break;
        case 4:
            engine.ClearCommands();
            break;
        case 5:
            flags = in.Byte();
            engine.SetReadPhaseForTest((flags & 1) ? TRUE : FALSE, (flags & 2) ? TRUE : FALSE);
            break;
        case 6:
            if (owner.TakeDataReady())
                owner.SendNextRead();
            break;
        case 7:
            engine.ClearReceiveBuffer();
            break;
        }
    }
}

// After the clears, one picture exchange as the window runs it.
void CheckRecovery(CSerialCamera& engine, CFuzzOwner& owner, BYTE sn)
{
    owner.Reset();
    const Bytes picture = Picture(sn);
    owner.TakePicture(); // clears the buffer and the queue first
    for (int pass = 0; pass < 100 && owner.nextShots == 0; ++pass)
    {
        if (!owner.sent.empty())
        {
            Feed(engine, Reply(owner.sent.front(), sn, picture));
            owner.sent.pop_front();
        }
        engine.ParseRecvBuf();
        if (owner.TakeDataReady())
            owner.SendNextRead();
    }
    Check(owner.nextShots == 1);
    Check(owner.files == 1);
    Check(owner.file == picture);
    Check(owner.sent.empty());
    Check(engine.PeekCommand() == 0);
    Check(engine.SnapshotReceiveBuffer().empty());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CFuzzRig rig;
    CSerialCamera& engine = rig.engine;
    CFuzzOwner& owner = rig.owner;

    CReader in(data, size);
    const bool bBlocks = in.Byte() & 1;
    const BYTE sn = in.Byte();
    g_nSerialNumber = sn;
    engine.ApplySerialNumber();
    engine.ClearReceiveBuffer();
    engine.ClearCommands();
    owner.Reset();
    owner.SetTransferMode(bBlocks ? 1 : 0);

    RunInput(engine, owner, in);
    CheckRecovery(engine, owner, sn);
    return 0;
}
