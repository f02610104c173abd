// Pictures at the line's speed, on realistic (photo-like 640x480) pictures
// from a paced virtual camera, both transfer modes at 38400 and 115200 baud:
//
// - the window's path in this process (the capture workflow and the engine,
//   Single Shot after Single Shot), with the receive pass woken by its bytes
//   and, in the same run, with the old fixed 30 ms cadence: per picture the
//   time from the take-picture frame to the stop frame (as the camera saw
//   them) against the line-time bound of that exchange (every frame, reply,
//   mark and data byte both ways, 10 bits per byte), the receive thread's
//   passes, the log lines, and the receive side's CPU time (receive thread
//   and port monitor);
// - kmv210-cli snap, the whole program, on the same camera: the same time
//   against the bound, and the program's CPU time per picture;
// - an open, idle port over 10 s: the receive side's CPU time and passes,
//   with both cadences.
//
// - snap --fast against a plain snap: a camera at its default 38400 baud, one
//   realistic picture, the speed switch both ways included in the --fast
//   figure; the target is at most 0.40 of the plain snap's time.
//
// The host's frames reach the virtual camera at once (a pty does not pace
// them), so "camera bound" also shows the bound of the camera's bytes alone.
//
//   cli_snap_bench [PICTURES]   (default 2 per configuration)
//   cli_snap_bench fast         (the --fast comparison only)
#include "bench/BenchSupport.h"
#include "capture/CaptureWorkflow.h"
#include "platform/Event.h"
#include "sim/VirtualCamera.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using bench::Clock;

// The window's view, reduced to what the figures need.
class CBenchView : public ICaptureView
{
public:
    void LogMessage(std::string) override { ++m_nLogLines; }
    void LogError(std::string) override
    {
        m_bError = true;
        m_finished.Set();
    }
    void SetProgressRange(DWORD) override {}
    void SetProgressPos(DWORD) override {}
    BOOL ShowFile(const std::string&) override { return TRUE; }
    void ShotModeChanged(int) override {}
    void ShotFinished() override { m_finished.Set(); }
    void LineSilent(const CSilence&) override { LogError(std::string()); }
    void PortLost(const std::string&) override { LogError(std::string()); }

    CEvent m_finished;
    std::atomic<bool> m_bError{false};
    std::atomic<size_t> m_nLogLines{0};
};

struct CNoWindow : IMessageTarget
{
    BOOL PostMessage(UINT, WPARAM, LPARAM) override { return TRUE; }
};

// Sums over the pictures of one configuration.
struct CFigures
{
    int pictures = 0;
    size_t bytes = 0;
    double seconds = 0;     // take-picture frame to stop frame
    double bound = 0;       // every byte both ways
    double cameraBound = 0; // the camera's bytes alone
    double passes = 0;
    double logLines = 0;
    double cpuSeconds = 0;
    bool ok = true;

    // The exchange of the picture the camera took last, from its frame log.
    bool AddExchange(const CVirtualCamera& camera, bool bBlocks, unsigned baud)
    {
        auto times = camera.FrameTimes();
        const size_t length = camera.LastPicture().size();
        bench::CExchangeBytes b = bench::ExchangeBytes(length, bBlocks);
        const size_t frames = 3 + (bBlocks ? (length + 511) / 512 : 1);
        if (times.size() != frames)
            return false;
        ++pictures;
        bytes += length;
        seconds += std::chrono::duration<double>(times.back() - times.front()).count();
        bound += bench::LineSeconds(b.host + b.camera, baud);
        cameraBound += bench::LineSeconds(b.camera, baud);
        return true;
    }
};

std::unique_ptr<CVirtualCamera> StartCamera(unsigned baud, int nPictures)
{
    CCamSimConfig cfg;
    cfg.nBaud = baud;
    cfg.bPaced = true;
    cfg.nImageWidth = 640;
    cfg.nImageHeight = 480;
    cfg.pictureFiles = bench::PhotoPictures(640, nPictures);
    auto camera = std::make_unique<CVirtualCamera>(cfg);
    if (!camera->Start())
        return nullptr;
    return camera;
}

CFigures RunWindowPath(unsigned baud, int nPictures, bool bBlocks, bool bFixedCadence,
                       const std::string& dir)
{
    CFigures f;
    auto camera = StartCamera(baud, nPictures);
    CBenchView view;
    CNoWindow window;
    CCaptureWorkflow workflow(&view);
    CSerialCamera engine(&window, &workflow);
    engine.UseFixedPassCadence(bFixedCadence);
    workflow.SetCamera(&engine);
    CPortMap map;
    map.Set(1, camera ? camera->SlavePath() : "");
    engine.Port().SetPortMap(map);
    if (!camera || !engine.OpenPort(&workflow, 1, baud, 'N', 8, 1, 9, 512))
        return f.ok = false, f;
    workflow.SetPath(dir);
    workflow.SetTransferMode(bBlocks ? 1 : 0);
    workflow.StartProcessThread();
    for (int i = 0; i < nPictures && f.ok; ++i)
    {
        camera->ClearFrameLog();
        view.m_finished.Reset();
        const size_t logs0 = view.m_nLogLines;
        const unsigned long long passes0 = engine.RecvPassCount();
        const double cpu0 = bench::ReceiveSideCpuSeconds();
        workflow.SingleShot(0);
        f.ok =
            view.m_finished.Wait(120000) && !view.m_bError && f.AddExchange(*camera, bBlocks, baud);
        f.passes += double(engine.RecvPassCount() - passes0);
        f.logLines += double(view.m_nLogLines - logs0);
        f.cpuSeconds += bench::ReceiveSideCpuSeconds() - cpu0;
    }
    engine.ClearCommands();
    engine.ClosePort();
    workflow.StopProcessThread();
    return f;
}

// Runs kmv210-cli with args (standard output to /dev/null) and waits for it;
// its wait status, -1 when it could not start.
int SpawnCli(std::vector<std::string> args, rusage* pUsage)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, KMV210_CLI_PATH, &actions, nullptr, argv.data(), environ) == 0)
        wait4(pid, &status, 0, pUsage);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

// kmv210-cli snap as a user runs it; the time of each exchange comes from
// the camera's frame log, which holds every picture of the run.
CFigures RunCli(unsigned baud, int nPictures, bool bBlocks, const std::string& dir)
{
    CFigures f;
    auto camera = StartCamera(baud, nPictures);
    if (!camera)
        return f.ok = false, f;
    std::vector<std::string> args = {KMV210_CLI_PATH,
                                     "snap",
                                     "--quiet",
                                     "--port",
                                     camera->SlavePath(),
                                     "--baud",
                                     std::to_string(baud),
                                     "--count",
                                     std::to_string(nPictures),
                                     "--mode",
                                     bBlocks ? "block" : "whole",
                                     "--out",
                                     dir};
    rusage usage{};
    f.ok = SpawnCli(args, &usage) == 0;
    f.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;

    // Split the run's frames into pictures at each take-picture frame.
    auto frames = camera->FrameLog();
    auto times = camera->FrameTimes();
    const size_t length = camera->LastPicture().size();
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (frames[i].size() != 5 || frames[i][2] != 0x36 || frames[i][4] != 0x00)
            continue;
        size_t stop = i + 1;
        while (stop < frames.size() &&
               !(frames[stop].size() == 5 && frames[stop][2] == 0x36 && frames[stop][4] == 0x03))
            ++stop;
        if (stop == frames.size())
            break;
        bench::CExchangeBytes b = bench::ExchangeBytes(length, bBlocks);
        ++f.pictures;
        f.bytes += length;
        f.seconds += std::chrono::duration<double>(times[stop] - times[i]).count();
        f.bound += bench::LineSeconds(b.host + b.camera, baud);
        f.cameraBound += bench::LineSeconds(b.camera, baud);
    }
    f.ok = f.ok && f.pictures == nPictures;
    return f;
}

void PrintHeader()
{
    std::printf("%-6s %-5s %-16s %5s %7s %8s %8s %6s %8s %8s %8s %10s\n", "baud", "mode", "path",
                "pics", "bytes", "time s", "bound s", "ratio", "cam ratio", "passes", "logs",
                "cpu ms");
}

void Print(unsigned baud, bool bBlocks, const char* path, const CFigures& f, bool bPasses)
{
    const double n = f.pictures > 0 ? f.pictures : 1;
    std::printf("%-6u %-5s %-16s %5d %7.0f %8.3f %8.3f %6.3f %9.3f ", baud,
                bBlocks ? "block" : "whole", path, f.pictures, double(f.bytes) / n, f.seconds / n,
                f.bound / n, f.bound > 0 ? f.seconds / f.bound : 0.0,
                f.cameraBound > 0 ? f.seconds / f.cameraBound : 0.0);
    if (bPasses)
        std::printf("%8.1f %8.1f ", f.passes / n, f.logLines / n);
    else
        std::printf("%8s %8s ", "-", "-");
    std::printf("%10.2f%s\n", f.cpuSeconds / n * 1000.0, f.ok ? "" : "   (FAILED)");
    std::fflush(stdout);
}

// An open port on a silent camera for the given time: CPU of the receive
// thread and of the port monitor, and the receive thread's passes and
// wake-ups.
void RunIdle(bool bFixedCadence, int seconds, double& recvCpu, double& monitorCpu,
             unsigned long long& passes, unsigned long long& wakeUps)
{
    auto camera = StartCamera(115200, 1);
    CBenchView view;
    CNoWindow window;
    CCaptureWorkflow workflow(&view);
    CSerialCamera engine(&window, &workflow);
    engine.UseFixedPassCadence(bFixedCadence);
    workflow.SetCamera(&engine);
    CPortMap map;
    map.Set(1, camera ? camera->SlavePath() : "");
    engine.Port().SetPortMap(map);
    recvCpu = monitorCpu = 0;
    passes = wakeUps = 0;
    if (!camera || !engine.OpenPort(&workflow, 1, 115200, 'N', 8, 1, 9, 512))
        return;
    const double recv0 = bench::ThreadCpuSeconds({"RecvBufProc"});
    const double monitor0 = bench::ThreadCpuSeconds({"SerialMonitor"});
    const unsigned long long passes0 = engine.RecvPassCount(), wakeUps0 = engine.RecvWakeUpCount();
    CEvent never;
    never.Wait(seconds * 1000);
    recvCpu = bench::ThreadCpuSeconds({"RecvBufProc"}) - recv0;
    monitorCpu = bench::ThreadCpuSeconds({"SerialMonitor"}) - monitor0;
    passes = engine.RecvPassCount() - passes0;
    wakeUps = engine.RecvWakeUpCount() - wakeUps0;
    engine.ClosePort();
}
// One kmv210-cli snap of one picture, wall time; false when it failed.
bool TimeSnap(CVirtualCamera& camera, const std::string& dir, bool bFast, double& seconds)
{
    std::vector<std::string> args = {
        KMV210_CLI_PATH, "snap",  "--quiet", "--port", camera.SlavePath(),
        "--baud",        "38400", "--out",   dir};
    if (bFast)
        args.push_back("--fast");
    const auto start = Clock::now();
    rusage usage{};
    const bool ok = SpawnCli(args, &usage) == 0;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok;
}

bool RunFastComparison(const std::string& dir)
{
    CCamSimConfig cfg;
    cfg.nBaud = 38400;
    cfg.bPaced = true;
    cfg.nImageWidth = 640;
    cfg.nImageHeight = 480;
    // One picture, served to both runs.
    cfg.pictureFiles = bench::PhotoPictures(640, 1);
    CVirtualCamera camera(cfg);
    if (!camera.Start())
        return false;
    std::printf("\nsnap --fast against plain snap: one realistic picture of %zu bytes, paced "
                "virtual camera at "
                "38400 baud\n",
                cfg.pictureFiles.empty() ? size_t(0) : cfg.pictureFiles[0].size());
    double plain = 0, fast = 0;
    const bool bPlain = TimeSnap(camera, dir, false, plain);
    const unsigned nBefore = camera.Baud();
    const bool bFast = TimeSnap(camera, dir, true, fast);
    std::printf("  %-30s %7.3f s%s\n", "plain snap at 38400 (baseline)", plain,
                bPlain ? "" : "   (FAILED)");
    std::printf("  %-30s %7.3f s%s\n", "snap --fast (switch included)", fast,
                bFast ? "" : "   (FAILED)");
    const double ratio = plain > 0 ? fast / plain : 0.0;
    std::printf("  --fast / plain: %.3f (target <= 0.40)%s\n", ratio,
                ratio <= 0.40 ? "" : "   (ABOVE TARGET)");
    std::printf("  the camera's own rate before and after --fast: %u, %u baud\n", nBefore,
                camera.Baud());
    return bPlain && bFast && camera.Baud() == 38400;
}
} // namespace

int main(int argc, char** argv)
{
    const bool bFastOnly = argc > 1 && std::string(argv[1]) == "fast";
    const int nPictures = argc > 1 && !bFastOnly ? std::max(1, std::atoi(argv[1])) : 2;
    // A folder of this run's own: other runs on the machine may use theirs.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kmv210-cli-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
    {
        std::perror("cli_snap_bench: mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    if (bFastOnly)
    {
        const bool ok = RunFastComparison(dir);
        std::filesystem::remove_all(dir);
        return ok ? 0 : 1;
    }

    std::printf("Realistic 640x480 pictures from a paced virtual camera, %d per configuration\n",
                nPictures);
    std::printf(
        "time: take-picture frame to stop frame as the camera saw them; bound: every byte both "
        "ways at 10 "
        "bits;\ncam ratio: time against the camera's bytes alone; passes, logs, cpu: per picture "
        "(cpu: "
        "receive thread\nand port monitor in process; the whole program for kmv210-cli)\n\n");
    PrintHeader();
    bool ok = true;
    for (unsigned baud : {115200u, 38400u})
        for (bool bBlocks : {false, true})
        {
            CFigures fixed = RunWindowPath(baud, nPictures, bBlocks, true, dir);
            Print(baud, bBlocks, "window, 30ms", fixed, true);
            CFigures woken = RunWindowPath(baud, nPictures, bBlocks, false, dir);
            Print(baud, bBlocks, "window, woken", woken, true);
            CFigures cli = RunCli(baud, nPictures, bBlocks, dir);
            Print(baud, bBlocks, "kmv210-cli", cli, false);
            std::printf("       woken / 30ms: time %.3f, passes %.3f, logs %.3f, cpu %.3f\n",
                        fixed.seconds > 0 ? woken.seconds / fixed.seconds : 0.0,
                        fixed.passes > 0 ? woken.passes / fixed.passes : 0.0,
                        fixed.logLines > 0 ? woken.logLines / fixed.logLines : 0.0,
                        fixed.cpuSeconds > 0 ? woken.cpuSeconds / fixed.cpuSeconds : 0.0);
            ok = ok && fixed.ok && woken.ok && cli.ok;
        }

    constexpr int kIdleSeconds = 10;
    std::printf("\nOpen idle port, %d s (receive thread and port monitor)\n", kIdleSeconds);
    for (int round = 0; round < 2; ++round)
        for (bool bFixed : {true, false})
        {
            double recv = 0, monitor = 0;
            unsigned long long passes = 0, wakeUps = 0;
            RunIdle(bFixed, kIdleSeconds, recv, monitor, passes, wakeUps);
            std::printf("  %-6s cadence: receive thread %7.2f ms, port monitor %7.2f ms, together "
                        "%.4f%% of a "
                        "core; passes %llu, wake-ups %llu\n",
                        bFixed ? "30ms" : "woken", recv * 1000.0, monitor * 1000.0,
                        (recv + monitor) / kIdleSeconds * 100.0, passes, wakeUps);
        }
    ok = RunFastComparison(dir) && ok;
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
