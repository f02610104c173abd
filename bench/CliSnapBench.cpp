// kmv210-cli snap against a paced virtual camera at 115200 baud, beside the
// window's own path (the capture workflow and the engine in one process,
// Single Shot after Single Shot) on the same camera in the same run.
//
// The lower bound of a run is its line time: 10 bits per byte for every byte
// that crossed the wire in either direction. Each figure is printed with its
// ratio to that bound, and the CLI's time with its ratio to the window's.
//
// Then snap --fast against a plain snap: a camera at its default 38400 baud,
// one picture of 70 KB, the speed switch both ways included in the --fast
// figure; the target is at most 0.40 of the plain snap's time.
//
//   cli_snap_bench [PICTURES]   (default 3 per mode, 640x480)
//   cli_snap_bench fast         (the --fast comparison only)
#include "CaptureWorkflow.h"
#include "Event.h"
#include "TestPicture.h"
#include "VirtualCamera.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
constexpr unsigned kBaud = 115200;
using Clock = std::chrono::steady_clock;

struct CFigure
{
    double seconds = 0;
    double lineSeconds = 0; // the lower bound
    bool ok = false;
};

// The window's view, reduced to what the timing needs.
class CBenchView : public ICaptureView
{
public:
    void LogMessage(std::string) override {}
    void LogError(std::string) override { m_bError = true; m_finished.Set(); }
    void SetProgressRange(DWORD) override {}
    void SetProgressPos(DWORD) override {}
    BOOL ShowFile(const std::string&) override { return TRUE; }
    void ShotModeChanged(int) override {}
    void ShotFinished() override { m_finished.Set(); }

    CEvent m_finished;
    std::atomic<bool> m_bError{false};
};

struct CNoWindow : IMessageTarget
{
    BOOL PostMessage(UINT, WPARAM, LPARAM) override { return TRUE; }
};

double LineSeconds(const CVirtualCamera& camera, uint64_t sent0, uint64_t received0)
{
    uint64_t bytes = (camera.BytesSent() - sent0) + (camera.BytesReceived() - received0);
    return double(bytes) * 10.0 / kBaud;
}

CFigure RunWindowPath(CVirtualCamera& camera, int nPictures, int nMode, const std::string& dir)
{
    CFigure f;
    CBenchView view;
    CNoWindow window;
    CSerialCamera engine(&window);
    CCaptureWorkflow workflow(&view);
    engine.m_pDialog = &workflow;
    workflow.SetCamera(&engine);
    CPortMap map;
    map.Set(1, camera.SlavePath());
    engine.Port().SetPortMap(map);
    uint64_t sent0 = camera.BytesSent(), received0 = camera.BytesReceived();
    auto start = Clock::now();
    if (!engine.OpenPort(&workflow, 1, kBaud, 'N', 8, 1, 9, 512))
        return f;
    workflow.SetPath(dir);
    workflow.SetTransferMode(nMode);
    workflow.StartProcessThread();
    f.ok = true;
    for (int i = 0; i < nPictures && f.ok; ++i)
    {
        view.m_finished.Reset();
        workflow.SingleShot(0);
        f.ok = view.m_finished.Wait(60000) && !view.m_bError;
    }
    engine.ClearCommands();
    engine.ClosePort();
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    workflow.StopProcessThread();
    f.lineSeconds = LineSeconds(camera, sent0, received0);
    return f;
}

CFigure RunCli(CVirtualCamera& camera, int nPictures, int nMode, const std::string& dir, unsigned nBaud = kBaud,
               bool bFast = false)
{
    CFigure f;
    std::vector<std::string> args = {KMV210_CLI_PATH, "snap", "--quiet", "--port", camera.SlavePath(), "--baud",
                                     std::to_string(nBaud), "--count", std::to_string(nPictures), "--mode",
                                     nMode ? "block" : "whole", "--out", dir};
    if (bFast)
        args.push_back("--fast");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    uint64_t sent0 = camera.BytesSent(), received0 = camera.BytesReceived();
    auto start = Clock::now();
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, KMV210_CLI_PATH, &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    f.ok = status == 0;
    f.lineSeconds = LineSeconds(camera, sent0, received0);
    return f;
}

// A real JPEG from the virtual camera grown to `size` bytes with comment
// segments after its start mark, as large as the pictures a real camera
// sends of a detailed scene.
std::vector<uint8_t> PictureOfSize(size_t size)
{
    std::vector<uint8_t> jpeg = MakeTestPicture(640, 480, 1, 100);
    while (jpeg.size() + 4 < size)
    {
        size_t body = std::min<size_t>(size - jpeg.size() - 4, 65533);
        std::vector<uint8_t> segment = {0xFF, 0xFE, uint8_t((body + 2) >> 8), uint8_t(body + 2)};
        segment.resize(4 + body, 'k');
        jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    }
    return jpeg;
}

// snap --fast against a plain snap, one 70 KB picture from a camera at 38400.
bool RunFastComparison(const std::string& dir)
{
    CCamSimConfig cfg;
    cfg.nBaud = 38400;
    cfg.bPaced = true;
    CVirtualCamera camera(cfg);
    if (!camera.Start())
        return false;
    const std::vector<uint8_t> picture = PictureOfSize(70 * 1000);
    camera.SetFixedPicture(picture);
    std::printf("snap --fast against plain snap: one picture of %zu bytes, paced virtual camera at 38400 baud\n",
                picture.size());
    CFigure plain = RunCli(camera, 1, 0, dir, 38400, false);
    const unsigned nBefore = camera.Baud();
    CFigure fast = RunCli(camera, 1, 0, dir, 38400, true);
    std::printf("  %-28s %7.3f s%s\n", "plain snap at 38400 (baseline)", plain.seconds, plain.ok ? "" : "   (FAILED)");
    std::printf("  %-28s %7.3f s%s\n", "snap --fast (switch included)", fast.seconds, fast.ok ? "" : "   (FAILED)");
    const double ratio = plain.seconds > 0 ? fast.seconds / plain.seconds : 0.0;
    std::printf("  --fast / plain: %.3f (target <= 0.40)%s\n", ratio, ratio <= 0.40 ? "" : "   (ABOVE TARGET)");
    std::printf("  the camera's own rate before and after --fast: %u, %u baud\n", nBefore, camera.Baud());
    return plain.ok && fast.ok && camera.Baud() == 38400;
}

void Print(const char* what, const CFigure& f)
{
    std::printf("  %-28s %7.3f s   line time %7.3f s   ratio %5.2f%s\n", what, f.seconds, f.lineSeconds,
                f.lineSeconds > 0 ? f.seconds / f.lineSeconds : 0.0, f.ok ? "" : "   (FAILED)");
}
} // namespace

int main(int argc, char** argv)
{
    const bool bFastOnly = argc > 1 && std::string(argv[1]) == "fast";
    const int nPictures = argc > 1 && !bFastOnly ? std::max(1, std::atoi(argv[1])) : 3;
    CCamSimConfig cfg;
    cfg.nBaud = kBaud;
    cfg.bPaced = true;
    cfg.nImageWidth = 640;
    cfg.nImageHeight = 480;
    CVirtualCamera camera(cfg);
    if (!camera.Start())
    {
        std::fprintf(stderr, "cli_snap_bench: no pseudo-terminal\n");
        return 1;
    }
    // The same picture every time, so that both paths move the same bytes.
    const std::vector<uint8_t> picture = MakeTestPicture(640, 480, 1, JpegQualityForRate(0x36));
    camera.SetFixedPicture(picture);
    std::string dir = (std::filesystem::temp_directory_path() / "kmv210-cli-bench").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (bFastOnly)
    {
        bool ok = RunFastComparison(dir);
        std::filesystem::remove_all(dir);
        return ok ? 0 : 1;
    }

    std::printf("kmv210-cli snap, %d pictures of 640x480 (%zu bytes) per run, paced virtual camera at %u baud\n",
                nPictures, picture.size(), kBaud);
    std::printf("lower bound: 10 bits per byte for every byte both ways\n");
    bool ok = true;
    for (int nMode : {0, 1})
    {
        std::printf("%s mode:\n", nMode ? "block" : "whole");
        CFigure window = RunWindowPath(camera, nPictures, nMode, dir);
        CFigure cli = RunCli(camera, nPictures, nMode, dir);
        Print("window path (in process)", window);
        Print("kmv210-cli (whole program)", cli);
        std::printf("  kmv210-cli / window path: %.3f\n", window.seconds > 0 ? cli.seconds / window.seconds : 0.0);
        ok = ok && window.ok && cli.ok;
    }
    ok = RunFastComparison(dir) && ok;
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
