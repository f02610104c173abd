// The window's Single Shot on realistic (photo-like 640x480) pictures from a
// paced virtual camera, both transfer modes at 115200 and 38400 baud, with
// the receive pass woken by its bytes and, in the same run, with the old
// fixed 30 ms cadence:
//
// - the time from the take-picture frame to the stop frame (as the camera saw
//   them) against the line-time bound of that exchange (every frame, reply,
//   mark and data byte both ways, 10 bits per byte; "cam ratio" against the
//   camera's bytes alone, since a pty hands the host's frames over at once);
// - the longest time the UI thread was busy during the transfer;
// - the receive thread's passes and the receive side's CPU time (receive
//   thread and port monitor) per picture.
//
//   capture_bench [PICTURES]   (default 2 per configuration)
#include "app/PictrelDlg.h"
#include "bench/BenchSupport.h"
#include "camera/SerialCamera.h"
#include "sim/VirtualCamera.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
using bench::Clock;

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred())
    {
        if (Clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct CFigures
{
    int pictures = 0;
    size_t bytes = 0;
    double seconds = 0;
    double bound = 0;
    double cameraBound = 0;
    long long uiFirstMs = 0; // the longest stall while data came in: a new window's first picture
    long long uiBusyMs = 0;  // the same for the pictures after it
    long long uiShowingMs =
        0; // the longest from the last data byte to the stop frame (showing the picture)
    double passes = 0;
    double cpuSeconds = 0;
    bool ok = true;
};

CFigures Run(unsigned baud, bool bBlocks, bool bFixedCadence, int nPictures)
{
    CFigures f;
    CCamSimConfig cfg;
    cfg.nBaud = baud;
    cfg.bPaced = true;
    cfg.nImageWidth = 640;
    cfg.nImageHeight = 480;
    cfg.pictureFiles = bench::PhotoPictures(640, nPictures);
    CVirtualCamera camera(cfg);
    if (!camera.Start())
        return f.ok = false, f;
    QTemporaryDir dir;
    CAppOptions options;
    options.strPictureDir = dir.path().toStdString() + "/";
    CPortMap map;
    map.Set(1, camera.SlavePath());
    CPictrelDlg dlg(options, map);
    dlg.Camera()->UseFixedPassCadence(bFixedCadence);
    auto* pBaud = qobject_cast<QComboBox*>(dlg.Control(IDC_BAUD));
    pBaud->setCurrentIndex(pBaud->findText(QString::number(baud)));
    qobject_cast<QAbstractButton*>(dlg.Control(IDC_OPEN))->click();
    qobject_cast<QAbstractButton*>(dlg.Control(bBlocks ? IDC_512_ONCE : IDC_ONE_SHOT))->click();
    auto* pSingle = qobject_cast<QAbstractButton*>(dlg.Control(IDC_SINGLE_SHOT));

    for (int i = 0; i < nPictures && f.ok; ++i)
    {
        camera.ClearFrameLog();
        // A 1 ms timer: the longest gap between its ticks is the longest time
        // the UI thread could not run it.
        // Stalls that end once every data byte was written belong to showing
        // the complete picture, and are kept apart.
        const size_t length = cfg.pictureFiles[size_t(i) % cfg.pictureFiles.size()].size();
        long long busyMs = 0, showingMs = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&]
                         {
                             long long stall = sinceTick.restart() - 1;
                             long long& worst =
                                 dlg.Capture().GetReadLength() < length ? busyMs : showingMs;
                             worst = std::max(worst, stall);
                         });
        const unsigned long long passes0 = dlg.Camera()->RecvPassCount();
        const double cpu0 = bench::ReceiveSideCpuSeconds();
        sinceTick.start();
        ticker.start();
        pSingle->click();
        const size_t frames = 3 + (bBlocks ? (length + 511) / 512 : 1);
        f.ok = PumpUntil([&] { return camera.FrameLog().size() >= frames; }, 180000);
        ticker.stop();
        // The stop reply ends the exchange for the receive side.
        f.ok = f.ok && PumpUntil([&] { return dlg.Camera()->PeekCommand() == 0; }, 10000);
        f.passes += double(dlg.Camera()->RecvPassCount() - passes0);
        f.cpuSeconds += bench::ReceiveSideCpuSeconds() - cpu0;
        long long& worst = i == 0 ? f.uiFirstMs : f.uiBusyMs;
        worst = std::max(worst, busyMs);
        f.uiShowingMs = std::max(f.uiShowingMs, showingMs);
        auto times = camera.FrameTimes();
        if (!f.ok || times.size() != frames)
            return f.ok = false, f;
        bench::CExchangeBytes b = bench::ExchangeBytes(length, bBlocks);
        ++f.pictures;
        f.bytes += length;
        f.seconds += std::chrono::duration<double>(times.back() - times.front()).count();
        f.bound += bench::LineSeconds(b.host + b.camera, baud);
        f.cameraBound += bench::LineSeconds(b.camera, baud);
        PumpUntil([&] { return dlg.Capture().GetShotMode() == 0; }, 10000);
        // The stop reply's pass pauses 100 ms holding the receive lock, which
        // Single Shot takes to clear the buffer: the next click waits it out,
        // so that the stall figures show the transfer, not that pause.
        QElapsedTimer pause;
        pause.start();
        PumpUntil([&] { return pause.elapsed() >= 150; }, 1000);
    }
    return f;
}

void Print(unsigned baud, bool bBlocks, const char* cadence, const CFigures& f)
{
    const double n = f.pictures > 0 ? f.pictures : 1;
    std::printf("%-6u %-5s %-6s %5d %7.0f %8.3f %8.3f %6.3f %9.3f %8.1f %8.2f %7lld %7lld %7lld%s\n",
                baud, bBlocks ? "block" : "whole", cadence, f.pictures, double(f.bytes) / n,
                f.seconds / n, f.bound / n, f.bound > 0 ? f.seconds / f.bound : 0.0,
                f.cameraBound > 0 ? f.seconds / f.cameraBound : 0.0, f.passes / n,
                f.cpuSeconds / n * 1000.0, f.uiFirstMs, f.uiBusyMs, f.uiShowingMs,
                f.ok ? "" : "   (FAILED)");
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int nPictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    std::printf("Window Single Shot, realistic 640x480 pictures from a paced virtual camera, %d "
                "per configuration\n",
                nPictures);
    std::printf("time: take-picture frame to stop frame as the camera saw them; bound: every byte "
                "both ways at 10 "
                "bits;\ncam ratio: against the camera's bytes alone; passes and cpu (receive "
                "thread and port "
                "monitor)\nper picture; UI 1st / UI ms: the longest UI-thread stall while the data came "
                "in, in a new window's first picture / in the pictures after it; "
                "show ms: the "
                "longest\nafter the last data byte was written (the complete picture decoded and "
                "shown)\n\n");
    std::printf("%-6s %-5s %-6s %5s %7s %8s %8s %6s %9s %8s %8s %7s %7s %7s\n", "baud", "mode", "pass",
                "pics", "bytes", "time s", "bound s", "ratio", "cam ratio", "passes", "cpu ms",
                "UI 1st", "UI ms", "show ms");
    bool ok = true;
    for (unsigned baud : {115200u, 38400u})
        for (bool bBlocks : {false, true})
        {
            CFigures fixed = Run(baud, bBlocks, true, nPictures);
            Print(baud, bBlocks, "30ms", fixed);
            CFigures woken = Run(baud, bBlocks, false, nPictures);
            Print(baud, bBlocks, "woken", woken);
            std::printf("       woken / 30ms: time %.3f, passes %.3f, cpu %.3f\n",
                        fixed.seconds > 0 ? woken.seconds / fixed.seconds : 0.0,
                        fixed.passes > 0 ? woken.passes / fixed.passes : 0.0,
                        fixed.cpuSeconds > 0 ? woken.cpuSeconds / fixed.cpuSeconds : 0.0);
            ok = ok && fixed.ok && woken.ok;
        }
    return ok ? 0 : 1;
}
