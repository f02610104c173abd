// The window's memory over a long Continues Shot: the window (offscreen)
// shoots 320x240 photo-like pictures in whole-image mode from a paced
// virtual camera at 115200 baud until the time is up, once without the
// "Log…" window and once with it opened and then shown and hidden in turn,
// one minute each way. After a warm-up it samples the resident set (and the
// heap in use) every few seconds and prints the growth in MiB per hour from
// a least-squares fit over the samples, the first and last sample, what is
// left after Stop Shot, and the pictures and log lines of the run.
//
//   soak_bench [--minutes M] [--warmup M] [--case plain|log|both]
//
// M may be a fraction (0.5 for half a minute); KMV210_SOAK_MINUTES sets the
// measured minutes too (the option wins). Defaults: 10 measured minutes after
// a 3-minute warm-up, in which the log history's ring fills (about 5,000
// lines a minute) and the allocator settles; "both" runs the two cases side by side in two child
// processes, so that neither's memory is counted in the other's.
#include "app/LogHistoryDlg.h"
#include "app/PictrelDlg.h"
#include "bench/BenchSupport.h"
#include "sim/VirtualCamera.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using bench::Clock;

constexpr int kSampleSeconds = 5;
constexpr double kMiB = 1024.0 * 1024.0;

struct COptions
{
    double minutes = 10;
    double warmup = 3;
    std::string strCase = "both";
};

bool ParseOptions(int argc, char** argv, COptions& o)
{
    if (const char* env = std::getenv("KMV210_SOAK_MINUTES"))
        o.minutes = std::atof(env);
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        if (arg == "--minutes")
            o.minutes = std::atof(argv[++i]);
        else if (arg == "--warmup")
            o.warmup = std::atof(argv[++i]);
        else if (arg == "--case")
            o.strCase = argv[++i];
        else
            return false;
    }
    return o.minutes > 0 && o.warmup >= 0 &&
           (o.strCase == "plain" || o.strCase == "log" || o.strCase == "both");
}

// A "Name:   123 kB" line of /proc/self/status, in bytes.
double StatusBytes(const char* name)
{
    double kB = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r"))
    {
        char line[256];
        const size_t n = std::strlen(name);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, name, n) == 0 && line[n] == ':')
                kB = std::atof(line + n + 1);
        std::fclose(f);
    }
    return kB * 1024;
}

double HeapInUseBytes()
{
    struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

struct CSample
{
    double seconds;
    double rss;
    double anon; // the resident set less the mapped files (program code, fonts)
    double heap;
};

// Least-squares slope of value over seconds, in MiB per hour.
double MiBPerHour(const std::vector<CSample>& samples, double CSample::*value)
{
    const double n = double(samples.size());
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const CSample& s : samples)
    {
        sx += s.seconds;
        sy += s.*value;
        sxx += s.seconds * s.seconds;
        sxy += s.seconds * (s.*value);
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d * 3600.0 / kMiB : 0;
}

// Runs the event loop for the given time, calling tick every kSampleSeconds.
void RunFor(double seconds, const std::function<void()>& tick)
{
    QEventLoop loop;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, tick);
    sampler.start(kSampleSeconds * 1000);
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

int RunCase(const COptions& o, bool bLogWindow)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Qt may write its settings; they go to the run's own folder.
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().toUtf8().constData(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "soak_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    CCamSimConfig cfg;
    cfg.nBaud = 115200;
    cfg.bPaced = true;
    cfg.pictureFiles = bench::PhotoPictures(320, 6);
    CVirtualCamera camera(cfg);
    if (!camera.Start())
        return 1;
    CAppOptions options;
    options.strPictureDir = home.path().toStdString() + "/";
    CPortMap map;
    map.Set(1, camera.SlavePath());
    CPictrelDlg dlg(options, map);
    unsigned long long lines = 0;
    std::string lastError; // why a run stopped early
    dlg.SetLogObserver(
        [&](const std::string& line)
        {
            ++lines;
            if (line.find(") Error:") != std::string::npos)
                lastError = line;
        });
    dlg.show();
    auto* pBaud = qobject_cast<QComboBox*>(dlg.Control(IDC_BAUD));
    pBaud->setCurrentIndex(pBaud->findText(QStringLiteral("115200")));
    qobject_cast<QAbstractButton*>(dlg.Control(IDC_OPEN))->click();
    if (bLogWindow)
        dlg.OnLogHistory();
    qobject_cast<QAbstractButton*>(dlg.Control(IDC_CONTINUES_SHOT))->click();

    const Clock::time_point start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    auto tick = [&]
    {
        // The camera's own record of frames is not the window's memory.
        camera.ClearFrameLog();
        if (bLogWindow && dlg.LogHistoryWindow())
        {
            const bool bShow = int(elapsed() / 60) % 2 == 0;
            if (bShow != dlg.LogHistoryWindow()->isVisible())
                dlg.LogHistoryWindow()->setVisible(bShow);
        }
    };
    RunFor(o.warmup * 60, tick);
    const size_t pictures0 = camera.PictureCount();
    const unsigned long long lines0 = lines;
    std::vector<CSample> samples;
    auto sample = [&] {
        samples.push_back(
            {elapsed(), StatusBytes("VmRSS"), StatusBytes("RssAnon"), HeapInUseBytes()});
    };
    sample();
    RunFor(o.minutes * 60,
           [&]
           {
               tick();
               sample();
           });
    sample();
    const bool bStillShooting = dlg.Capture().GetShotMode() == 2;
    const size_t pictures = camera.PictureCount() - pictures0;
    const unsigned long long measuredLines = lines - lines0;

    qobject_cast<QAbstractButton*>(dlg.Control(IDC_STOP_SHOT))->click();
    RunFor(10, [] {});
    const double rssStopped = StatusBytes("VmRSS");
    const double heapStopped = HeapInUseBytes();

    const CSample& first = samples.front();
    const CSample& last = samples.back();
    const double minutes = (last.seconds - first.seconds) / 60;
    std::printf("%-5s %7.1f %6zu %7.1f %9llu %8.1f %8.1f %8.1f %8.2f %8.2f %8.1f %8.1f %8.2f "
                "%8.1f%s\n",
                bLogWindow ? "log" : "plain", minutes, pictures,
                minutes > 0 ? double(pictures) / minutes : 0.0, measuredLines, first.rss / kMiB,
                last.rss / kMiB, rssStopped / kMiB, MiBPerHour(samples, &CSample::rss),
                MiBPerHour(samples, &CSample::anon), first.heap / kMiB, last.heap / kMiB,
                MiBPerHour(samples, &CSample::heap), heapStopped / kMiB,
                bStillShooting ? "" : "   (the shooting stopped early)");
    std::fflush(stdout);
    if (!bStillShooting)
        std::fprintf(stderr, "%s: the last error line: %s\n", bLogWindow ? "log" : "plain",
                     lastError.empty() ? "(none)" : lastError.c_str());
    return bStillShooting && pictures > 0 ? 0 : 1;
}

pid_t SpawnCase(char* self, const COptions& o, const char* which)
{
    std::string minutes = std::to_string(o.minutes), warmup = std::to_string(o.warmup);
    std::vector<char*> args = {self,
                               const_cast<char*>("--minutes"),
                               minutes.data(),
                               const_cast<char*>("--warmup"),
                               warmup.data(),
                               const_cast<char*>("--case"),
                               const_cast<char*>(which),
                               nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}
} // namespace

int main(int argc, char** argv)
{
    COptions o;
    if (!ParseOptions(argc, argv, o))
    {
        std::fprintf(stderr,
                     "usage: soak_bench [--minutes M] [--warmup M] [--case plain|log|both]\n");
        return 2;
    }
    if (o.strCase != "both")
        return RunCase(o, o.strCase == "log");

    std::printf("The window in Continues Shot, 320x240 whole-image pictures from a paced virtual "
                "camera at 115200 baud;\n%.1f measured minutes after a %.1f-minute warm-up, "
                "samples every %d s. plain: the Log… window\nnever opened; log: opened at the "
                "start, then shown and hidden in turn for a minute each.\nMiB: resident set (rss) "
                "and heap in use (all arenas) at the first and last sample and 10 s after Stop "
                "Shot;\n/h: the growth in MiB per hour fitted over the samples; anon: the resident "
                "set less mapped files.\n\n",
                o.minutes, o.warmup, kSampleSeconds);
    std::printf("%-5s %7s %6s %7s %9s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "case", "minutes",
                "pics", "pics/m", "lines", "rss 1st", "rss end", "rss stop", "rss /h", "anon /h",
                "heap 1st", "heap end", "heap /h", "heap stp");
    std::fflush(stdout);
    const pid_t children[] = {SpawnCase(argv[0], o, "plain"), SpawnCase(argv[0], o, "log")};
    int failed = 0;
    for (pid_t pid : children)
    {
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed ? 1 : 0;
}
