// Receive path of the serial driver: 1 MiB written unpaced into a pty master
// by a writer thread, received through CSerialPort by a receiver that appends
// each byte under a lock (as the camera engine does). The baseline is a plain
// poll()/read() loop on the slave of the same kind of pty, in the same run.
// A second plain loop does what a driver with one-byte reads would do (a
// queue query and a one-byte read per byte), to show what that design costs
// on this machine. Prints throughput, CPU seconds per MiB and the ratios.
#include "platform/MessageBox.h"
#include "serial/SerialPort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t TOTAL = 1024 * 1024;
// Serves both sides: the most a single write offers the master, and the size of the plain loop's
// read buffer.
constexpr size_t CHUNK = 4096;
constexpr int ROUNDS = 3;

// Owns the master descriptor and only names the slave, which the code under test opens for itself.
// A setup failure ends the process, so a constructed object holds an open master.
struct CPty
{
    int master = -1;
    std::string slave;
    CPty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0)
        {
            std::perror("pty");
            std::exit(1);
        }
        slave = name;
        // Raw mode must be in force before the first byte goes through. The payload runs through
        // all byte values, and the default line discipline would echo, translate or act on some of
        // them.
        termios tio;
        tcgetattr(master, &tio);
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
    }
    ~CPty() { close(master); }
};

std::vector<BYTE> Payload()
{
    std::vector<BYTE> bytes(TOTAL);
    // Multiplying by 7 alone repeats every 256 bytes, so the shift adds one more per KiB. Byte 1
    // is 7 and byte 256 is 0 again, but byte 1024 is 7168 + 1, which truncates to 1, so a dropped
    // or repeated KiB shows up in the comparison.
    for (size_t i = 0; i < TOTAL; ++i)
        bytes[i] = static_cast<BYTE>(i * 7 + (i >> 10));
    return bytes;
}

void WriteAll(int fd, const std::vector<BYTE>& bytes)
{
    // A write may take fewer bytes than offered, so the position advances by what was accepted and
    // the rest is offered again.
    for (size_t done = 0; done < bytes.size();)
    {
        ssize_t n = write(fd, bytes.data() + done, std::min(CHUNK, bytes.size() - done));
        if (n <= 0)
        {
            std::perror("writer");
            std::exit(1);
        }
        done += static_cast<size_t>(n);
    }
}

// Counts all threads of the process, so the writer's share is in the figures of every variant
// alike.
double ProcessCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct CFigures
{
    double seconds;
    double cpuSeconds;
    bool bIntact;
};

// The receiver of the engine in miniature: append under a lock, signal when
// everything is in.
class CAppendingReceiver : public ISerialReceiver, public ISerialPortOwner
{
public:
    // Reserving up front keeps reallocation out of the timed section and out of the lock.
    CAppendingReceiver() { m_bytes.reserve(TOTAL); }
    ISerialReceiver* GetSerialReceiver() override { return this; }
    void LogError(std::string text) override { std::fprintf(stderr, "LogError: %s", text.c_str()); }
    void OnReceiveByte(const BYTE* pData, WORD count) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes.insert(m_bytes.end(), pData, pData + count);
        if (m_bytes.size() == TOTAL)
            m_done.notify_all();
    }
    // The size is tested under the lock before sleeping, so a transfer that finished earlier
    // returns at once. False means the timeout passed with bytes still missing.
    bool WaitAll(int timeoutS)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::seconds(timeoutS), [this] { return m_bytes.size() >= TOTAL; });
    }
    std::vector<BYTE> Bytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<BYTE> m_bytes;
};

CFigures RunDriver(const std::vector<BYTE>& payload)
{
    CPty pty;
    CPortMap map;
    map.Set(1, pty.slave);
    CSerialPort port;
    port.SetPortMap(map);
    CAppendingReceiver receiver;
    // The port is open and monitored before the clocks start, so opening is not part of the
    // figures.
    if (!port.Init(&receiver, 1, 115200) || !port.StartMonitor())
    {
        std::fprintf(stderr, "cannot open %s: %s\n", pty.slave.c_str(), port.GetLastOpenError().c_str());
        std::exit(1);
    }
    double cpu0 = ProcessCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::thread writer([&] { WriteAll(pty.master, payload); });
    bool bAll = receiver.WaitAll(120);
    auto t1 = std::chrono::steady_clock::now();
    double cpu1 = ProcessCpuSeconds();
    writer.join();
    port.StopMonitor();
    // After a timeout the contents are not compared. The comparison comes after both clocks were
    // read and costs the figures nothing.
    return {std::chrono::duration<double>(t1 - t0).count(), cpu1 - cpu0, bAll && receiver.Bytes() == payload};
}

// bOneByte: a queue query and a one-byte read per byte; else read(4096).
CFigures RunPlainLoop(const std::vector<BYTE>& payload, bool bOneByte)
{
    CPty pty;
    int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio;
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    std::vector<BYTE> received;
    received.reserve(TOTAL);
    double cpu0 = ProcessCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::thread writer([&] { WriteAll(pty.master, payload); });
    BYTE buf[CHUNK];
    while (received.size() < TOTAL)
    {
        pollfd pfd{fd, POLLIN, 0};
        // Ten seconds of silence or a poll error ends the loop. The bytes are then too few, and
        // the final comparison reports the run as not intact.
        if (poll(&pfd, 1, 10000) <= 0)
            break;
        if (!bOneByte)
        {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                received.insert(received.end(), buf, buf + n);
            continue;
        }
        // Empties the queue before going back to poll. If three bytes are queued and no more
        // arrive, that takes four queries and three reads.
        for (int queued = 0; ioctl(fd, FIONREAD, &queued) == 0 && queued > 0;)
        {
            if (read(fd, buf, 1) == 1)
                received.push_back(buf[0]);
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    double cpu1 = ProcessCpuSeconds();
    writer.join();
    close(fd);
    return {std::chrono::duration<double>(t1 - t0).count(), cpu1 - cpu0, received == payload};
}

// Gives the loop the one-argument signature that Best expects.
CFigures RunPlainRead(const std::vector<BYTE>& payload)
{
    return RunPlainLoop(payload, false);
}

CFigures RunOneByteReads(const std::vector<BYTE>& payload)
{
    return RunPlainLoop(payload, true);
}

// Time and CPU both come from the fastest round, so the CPU figure need not be the lowest one.
// With rounds of 0.30, 0.20 and 0.25 s the second supplies both, while damage in any round marks
// the whole result.
CFigures Best(CFigures (*run)(const std::vector<BYTE>&), const std::vector<BYTE>& payload)
{
    CFigures best{1e9, 0, true};
    for (int i = 0; i < ROUNDS; ++i)
    {
        CFigures f = run(payload);
        best.bIntact = best.bIntact && f.bIntact;
        if (f.seconds < best.seconds)
        {
            best.seconds = f.seconds;
            best.cpuSeconds = f.cpuSeconds;
        }
    }
    return best;
}

void Print(const char* label, const CFigures& f)
{
    const double mib = TOTAL / (1024.0 * 1024.0);
    std::printf("%-34s %10.2f MiB/s  %12.0f bytes/s  %8.3f CPU s/MiB  %s\n", label, mib / f.seconds,
                TOTAL / f.seconds, f.cpuSeconds / mib, f.bIntact ? "intact" : "DATA MISMATCH");
}
} // namespace

int main()
{
    const std::vector<BYTE> payload = Payload();
    std::printf("1 MiB unpaced through a pty, best of %d rounds\n", ROUNDS);
    CFigures baseline = Best(RunPlainRead, payload);
    CFigures oneByte = Best(RunOneByteReads, payload);
    CFigures driver = Best(RunDriver, payload);
    Print("baseline: poll + read(4096)", baseline);
    Print("plain FIONREAD + read(1) per byte", oneByte);
    Print("CSerialPort + OnReceiveByte", driver);
    // Both moved the same number of bytes, so throughput is the inverse ratio of the times: 0.20 s
    // against 0.25 s gives 0.800. The CPU ratio runs the other way, and above 1 the driver costs
    // more.
    std::printf("ratio driver/baseline: throughput %.3f, CPU per MiB %.2fx\n", baseline.seconds / driver.seconds,
                driver.cpuSeconds / baseline.cpuSeconds);
    std::printf("ratio one-byte reads/baseline: throughput %.4f, CPU per MiB %.1fx\n",
                baseline.seconds / oneByte.seconds, oneByte.cpuSeconds / baseline.cpuSeconds);
    std::printf("target 1 MiB/s: %s\n", TOTAL / driver.seconds >= 1024.0 * 1024.0 ? "met" : "NOT met");
    // The exit status depends on intact data alone; a missed speed target is only printed.
    return baseline.bIntact && oneByte.bIntact && driver.bIntact ? 0 : 1;
}
