// The camera engine's receive path in whole-image mode, and a whole picture
// over a paced 115200 baud line with the virtual camera.
//
// 1. Parser cost per image byte: the stream (data mark, image, data mark) is
//    handed to OnReceiveByte one byte per call in runs of what arrives during
//    one 30 ms pass at 115200 baud, and each run is followed by one
//    ParseRecvBuf (called directly, without the 30 ms sleep). The owner writes
//    every chunk to a real file with write(). Baseline in the same run: the
//    same bytes written to a file with the same 512-byte write() calls and
//    nothing else. Printed: ns per image byte for both, and their ratio.
// 2. Picture latency: from the take-picture frame to the last image byte
//    written, with the virtual camera paced at 115200 baud, against the time
//    the line itself needs (10 bits per byte for every byte both ways that
//    must pass before the last image byte), for both transfer modes.
#include "sim/TestPicture.h"
#include "sim/VirtualCamera.h"
#include "tests/support/PictureSequenceOwner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<BYTE>;

constexpr size_t kBytesPerPass = 115200 / 10 * 30 / 1000; // 345
constexpr size_t kBytesPerFigure = 16 << 20; // each figure is the median over about this much data

double Nanoseconds(Clock::duration d)
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// The tests' picture-sequencing owner, writing to a file: for the paced
// run its worker plays the window's, sending the next read on each
// SignalDataReady.
class CBenchOwner : public CPictureSequenceOwner
{
public:
    CBenchOwner(CSerialCamera& engine, int fd) : CPictureSequenceOwner(engine), m_fd(fd) {}
    ~CBenchOwner() override { StopWorker(); }

    void LogError(std::string) override {}
    void LogMessage(std::string) override { ++m_nLogLines; }
    BOOL CreateImageFile() override
    {
        CPictureSequenceOwner::CreateImageFile();
        return ftruncate(m_fd, 0) != 0 || lseek(m_fd, 0, SEEK_SET) != 0;
    }
    void NextShot() override { m_stopped.Set(); }

    void TakePicture()
    {
        m_complete.Reset();
        m_stopped.Reset();
        CPictureSequenceOwner::TakePicture();
    }

    long m_nLogLines = 0;
    Clock::time_point m_lastByteWritten;
    CEvent m_complete;
    CEvent m_stopped;

protected:
    void Keep(const BYTE* pData, DWORD count) override
    {
        if (write(m_fd, pData, count) != static_cast<ssize_t>(count))
            std::abort();
        if (Written() == FileLength())
        {
            m_lastByteWritten = Clock::now();
            m_complete.Set();
        }
    }

private:
    int m_fd;
};

// An engine and its owner, each handed the other.
struct CBenchEngine
{
    CBenchEngine(IMessageTarget* pWindow, int fd) : engine(pWindow, &owner), owner(engine, fd) {}
    CSerialCamera engine;
    CBenchOwner owner;
};

int OpenScratchFile(const char* name)
{
    std::string path = std::string("/tmp/kmv210-") + name + "-" + std::to_string(getpid());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    unlink(path.c_str());
    return fd;
}

void Feed(CSerialCamera& engine, const BYTE* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        engine.OnReceiveByte(p + i, 1);
}

// One whole-image read through the parser; returns its duration.
Clock::duration ParseOnce(const Bytes& image, int fd)
{
    CBenchEngine rig(nullptr, fd);
    CSerialCamera& engine = rig.engine;
    CBenchOwner& owner = rig.owner;
    DWORD length = static_cast<DWORD>(image.size());
    const BYTE lengthReply[] = {0x76, 0x00, 0x34, 0x00, 0x04, BYTE(length >> 24), BYTE(length >> 16),
                                BYTE(length >> 8), BYTE(length)};
    engine.PushCommand(CMD_READ_LENGTH);
    Feed(engine, lengthReply, sizeof lengthReply);
    engine.ParseRecvBuf();
    engine.PushCommand(CMD_READ_TOTAL);

    Bytes stream = {0x76, 0x00, 0x32, 0x00, 0x00};
    stream.insert(stream.end(), image.begin(), image.end());
    stream.insert(stream.end(), {0x76, 0x00, 0x32, 0x00, 0x00});
    Clock::time_point start = Clock::now();
    for (size_t at = 0; at < stream.size(); at += kBytesPerPass)
    {
        Feed(engine, stream.data() + at, std::min(kBytesPerPass, stream.size() - at));
        engine.ParseRecvBuf();
    }
    Clock::duration elapsed = Clock::now() - start;
    if (owner.Written() != length)
        std::abort();
    return elapsed;
}

Clock::duration CopyOnce(const Bytes& image, int fd)
{
    Clock::time_point start = Clock::now();
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    for (size_t at = 0; at < image.size(); at += 512)
    {
        size_t n = std::min<size_t>(512, image.size() - at);
        if (write(fd, image.data() + at, n) != static_cast<ssize_t>(n))
            std::abort();
    }
    return Clock::now() - start;
}

void ParserCost(const char* name, const Bytes& image)
{
    int fd = OpenScratchFile("parser");
    std::vector<double> parse;
    std::vector<double> copy;
    size_t nRepetitions = std::max<size_t>(15, kBytesPerFigure / image.size());
    for (size_t i = 0; i < nRepetitions; ++i)
    {
        parse.push_back(Nanoseconds(ParseOnce(image, fd)) / static_cast<double>(image.size()));
        copy.push_back(Nanoseconds(CopyOnce(image, fd)) / static_cast<double>(image.size()));
    }
    close(fd);
    std::sort(parse.begin(), parse.end());
    std::sort(copy.begin(), copy.end());
    double p = parse[parse.size() / 2];
    double c = copy[copy.size() / 2];
    std::printf("%-28s %8zu bytes  parser %7.2f ns/byte  plain 512-byte writes %7.2f ns/byte  ratio %5.2fx\n", name,
                image.size(), p, c, p / c);
}

// Bytes that must cross the line before the last image byte is written.
double LineSeconds(size_t length, int nTransferMode, unsigned baud)
{
    size_t bytes = 5 + 5 + 5 + 9; // take picture and reply, read length and reply
    if (nTransferMode == 0)
        bytes += 16 + 5 + length;
    else
        for (size_t done = 0; done < length; done += 512)
        {
            size_t n = std::min<size_t>(512, length - done);
            bytes += 16 + 5 + n + (done + n < length ? 5 : 0);
        }
    return static_cast<double>(bytes) * 10.0 / baud;
}

void PacedPicture(int nTransferMode)
{
    constexpr unsigned kBaud = 115200;
    CCamSimConfig cfg;
    cfg.nBaud = kBaud;
    cfg.bPaced = true;
    cfg.nImageWidth = 640;
    cfg.nImageHeight = 480;
    CVirtualCamera camera(cfg);
    if (!camera.Start())
    {
        std::printf("virtual camera did not start\n");
        return;
    }
    int fd = OpenScratchFile("paced");
    CBenchEngine rig(nullptr, fd);
    CSerialCamera& engine = rig.engine;
    CBenchOwner& owner = rig.owner;
    CPortMap map;
    map.Set(1, camera.SlavePath());
    engine.Port().SetPortMap(map);
    if (!engine.OpenPort(&owner, 1, kBaud, 'N', 8, 1, 9, 512))
    {
        std::printf("cannot open %s\n", camera.SlavePath().c_str());
        return;
    }
    owner.StartWorker(nTransferMode);
    Clock::time_point start = Clock::now();
    owner.TakePicture();
    bool bDone = owner.m_complete.Wait(120000) && owner.m_stopped.Wait(120000);
    owner.StopWorker();
    engine.ClosePort();
    close(fd);
    if (!bDone)
    {
        std::printf("paced picture did not complete\n");
        return;
    }
    double measured = Nanoseconds(owner.m_lastByteWritten - start) / 1e9;
    size_t length = camera.LastPicture().size();
    double bound = LineSeconds(length, nTransferMode, kBaud);
    std::printf("paced %u baud, %-6s %7zu bytes  take-picture to last byte %6.3f s  line time %6.3f s  ratio %5.2fx\n",
                kBaud, nTransferMode == 0 ? "whole" : "blocks", length, measured, bound, measured / bound);
}
} // namespace

int main()
{
    Bytes picture = MakeTestPicture(640, 480, 1, 80);
    std::mt19937 random(1);
    Bytes stream(1 << 20);
    for (BYTE& b : stream)
        b = static_cast<BYTE>(random());
    Bytes camera60k(stream.begin(), stream.begin() + 60 * 1024);
    std::printf("Whole-image parsing, %zu bytes per pass, median of runs over %zu MiB\n", kBytesPerPass,
                kBytesPerFigure >> 20);
    ParserCost("640x480 test picture", picture);
    ParserCost("60 KiB random", camera60k);
    ParserCost("1 MiB random stream", stream);
    std::printf("Picture over the virtual camera\n");
    PacedPicture(0);
    PacedPicture(1);
    return 0;
}
