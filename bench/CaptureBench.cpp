// The window's capture on a paced 115200 line: time from pressing Single
// Shot to the picture shown, against the line-time lower bound of the same
// exchange (10 bits per byte, every byte both ways up to the last data
// byte), for both transfer modes and both picture sizes; and the longest
// time the UI thread was busy during a transfer.
#include "PictrelDlg.h"
#include "SerialCamera.h"
#include "VirtualCamera.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace
{
using Clock = std::chrono::steady_clock;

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

// Bytes on the wire, both ways, from the take-picture frame to the last data byte.
double LowerBoundSeconds(size_t length, bool bBlocks, unsigned baud)
{
    size_t reads = bBlocks ? (length + 511) / 512 : 1;
    size_t host = 5 + 5 + 16 * reads;
    size_t camera = 5 + 9 + 5 * reads + length + (bBlocks ? 5 * (reads - 1) : 0);
    return double(host + camera) * 10.0 / baud;
}

struct Result
{
    double seconds;
    double bound;
    long long uiBusyMs;
    size_t length;
};

Result RunOnce(int width, bool bBlocks)
{
    CCamSimConfig cfg;
    cfg.nBaud = 115200;
    cfg.bPaced = true;
    cfg.nImageWidth = width;
    cfg.nImageHeight = width == 320 ? 240 : 480;
    CVirtualCamera camera(cfg);
    camera.Start();
    QTemporaryDir dir;
    CAppOptions options;
    options.strPictureDir = dir.path().toStdString() + "/";
    CPortMap map;
    map.Set(1, camera.SlavePath());
    CPictrelDlg dlg(options, map);
    auto* pBaud = qobject_cast<QComboBox*>(dlg.Control(IDC_BAUD));
    pBaud->setCurrentIndex(pBaud->findText("115200"));
    qobject_cast<QAbstractButton*>(dlg.Control(IDC_OPEN))->click();
    qobject_cast<QAbstractButton*>(dlg.Control(bBlocks ? IDC_512_ONCE : IDC_ONE_SHOT))->click();

    // A 1 ms timer: the longest gap between its ticks is the longest time
    // the UI thread could not run it.
    long long busyMs = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        busyMs = std::max(busyMs, sinceTick.restart() - 1);
    });
    auto* pSingle = qobject_cast<QAbstractButton*>(dlg.Control(IDC_SINGLE_SHOT));
    auto start = Clock::now();
    sinceTick.start();
    ticker.start();
    pSingle->click();
    PumpUntil([&] { return dlg.Capture().GetShotMode() == 0; }, 120000);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ticker.stop();
    size_t length = camera.LastPicture().size();
    PumpUntil([&] { return dlg.Camera()->PeekCommand() == 0; }, 10000);
    return {seconds, LowerBoundSeconds(length, bBlocks, 115200), busyMs, length};
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("Single Shot to picture shown, virtual camera paced at 115200 baud\n");
    std::printf("%-8s %-6s %8s %10s %10s %7s %12s\n", "size", "mode", "bytes", "time s", "bound s", "ratio",
                "UI busy ms");
    for (int width : {320, 640})
        for (bool bBlocks : {false, true})
        {
            Result r = RunOnce(width, bBlocks);
            std::printf("%-8s %-6s %8zu %10.3f %10.3f %7.3f %12lld\n", width == 320 ? "320x240" : "640x480",
                        bBlocks ? "blocks" : "whole", r.length, r.seconds, r.bound, r.seconds / r.bound, r.uiBusyMs);
        }
    return 0;
}
