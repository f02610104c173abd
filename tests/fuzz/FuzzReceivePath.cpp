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
//   byte 2   count of queued ids (mod 8), then one byte per id (1 + b % 13)
//   byte     transfer flags: bit 0 frame head, bit 1 frame end
//   then operations, one byte each (b % 8), some with an argument byte:
//     0 n bytes...  feed n bytes         4  clear the queue
//     1             one parser pass      5 f  set the transfer flags
//     2 b           push id 1 + b % 13   6  the worker answers a data-ready
//     3             pop the queue head   7  clear the receive buffer
//
// The engine is given a sleep that returns at once for its 50 and 100 ms
// pauses: no thread runs here, so a pause changes nothing but the time.
#include "camera/SerialCamera.h"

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

// Plays the window's part: the calls request as the capture workflow does
// (the engine's port is never open, so the frames go nowhere and are noted
// in sent instead); the worker is run by the harness.
class CFuzzOwner : public ICameraOwner
{
public:
    explicit CFuzzOwner(CSerialCamera& engine) : m_engine(engine) {}

    ISerialReceiver* GetSerialReceiver() override { return &m_engine; }
    void LogMessage(std::string) override {}
    void LogError(std::string) override {}
    void ReadImageLength() override
    {
        m_engine.Request(CMD_READ_LENGTH);
        sent.push_back({CMD_READ_LENGTH});
    }
    void SetFileLength(DWORD dwLength) override
    {
        fileLength = dwLength;
        written = 0;
    }
    void SignalDataReady() override { ++dataReady; }
    BOOL CreateImageFile() override
    {
        file.clear();
        ++files;
        return FALSE;
    }
    void WriteBufToFile(const BYTE* pData, DWORD count) override
    {
        Check(count <= 512);
        written += count;
        // Never more than the length reply announced.
        Check(written <= fileLength);
        file.insert(file.end(), pData, pData + count);
    }
    void StopPhoto() override
    {
        m_engine.Request(CMD_STOP_PHOTO);
        sent.push_back({CMD_STOP_PHOTO});
    }
    void NextShot() override { ++nextShots; }

    // The window's worker on a data-ready: the next read of the mode.
    void RunWorker(bool bBlocks)
    {
        dataReady = 0;
        if (!bBlocks)
        {
            m_engine.RequestData(CMD_READ_TOTAL, 0, fileLength);
            sent.push_back({CMD_READ_TOTAL, 0, fileLength});
        }
        else if (written < fileLength)
        {
            DWORD n = fileLength - written < 512 ? fileLength - written : 512;
            m_engine.RequestData(CMD_READ_BUF_512, written, n);
            sent.push_back({CMD_READ_BUF_512, written, n});
        }
    }

    void Reset()
    {
        sent.clear();
        file.clear();
        fileLength = written = 0;
        dataReady = files = nextShots = 0;
    }

    std::deque<CSent> sent;
    Bytes file;
    DWORD fileLength = 0;
    DWORD written = 0;
    int dataReady = 0;
    int files = 0;
    int nextShots = 0;

private:
    CSerialCamera& m_engine;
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

// 1300 bytes with a JPEG's first and last marker, bytes 0x76 and whole data
// marks inside: only the count may end the data.
Bytes Picture(BYTE sn)
{
    Bytes p(1300);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = BYTE(i * 37 + 11);
    p[0] = 0xFF, p[1] = 0xD8, p[1298] = 0xFF, p[1299] = 0xD9;
    const Bytes mark = {0x76, sn, 0x32, 0x00, 0x00};
    for (size_t at : {100u, 511u, 512u, 1020u})
        std::copy(mark.begin(), mark.end(), p.begin() + long(at));
    return p;
}

// What the camera answers to a frame the host sent.
Bytes Reply(const CSent& s, BYTE sn, const Bytes& picture)
{
    switch (s.id)
    {
    case CMD_PHOTO:
    case CMD_STOP_PHOTO:
        return {0x76, sn, 0x36, 0x00, 0x00};
    case CMD_READ_LENGTH:
    {
        DWORD n = DWORD(picture.size());
        return {0x76, sn, 0x34, 0x00, 0x04, BYTE(n >> 24), BYTE(n >> 16), BYTE(n >> 8), BYTE(n)};
    }
    default:
    {
        Bytes out = {0x76, sn, 0x32, 0x00, 0x00};
        out.insert(out.end(), picture.begin() + s.address, picture.begin() + s.address + s.length);
        out.insert(out.end(), {0x76, sn, 0x32, 0x00, 0x00});
        return out;
    }
    }
}

void RunInput(CSerialCamera& engine, CFuzzOwner& owner, CReader& in, bool bBlocks)
{
    for (int n = in.Byte() % 8; n > 0; --n)
        engine.PushCommand(1 + in.Byte() % 13);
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
            engine.PushCommand(1 + in.Byte() % 13);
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
            if (owner.dataReady)
                owner.RunWorker(bBlocks);
            break;
        case 7:
            engine.ClearReceiveBuffer();
            break;
        }
    }
}

// After the clears, one picture exchange as the window runs it.
void CheckRecovery(CSerialCamera& engine, CFuzzOwner& owner, bool bBlocks, BYTE sn)
{
    engine.ClearReceiveBuffer();
    engine.ClearCommands();
    owner.Reset();
    const Bytes picture = Picture(sn);
    engine.Request(CMD_PHOTO);
    owner.sent.push_back({CMD_PHOTO});
    for (int pass = 0; pass < 100 && owner.nextShots == 0; ++pass)
    {
        if (!owner.sent.empty())
        {
            Feed(engine, Reply(owner.sent.front(), sn, picture));
            owner.sent.pop_front();
        }
        engine.ParseRecvBuf();
        if (owner.dataReady)
            owner.RunWorker(bBlocks);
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

    RunInput(engine, owner, in, bBlocks);
    CheckRecovery(engine, owner, bBlocks, sn);
    return 0;
}
