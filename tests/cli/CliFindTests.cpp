// Finding the camera in process: the probe over ptys and the virtual
// camera (found at its own rate, a busy device skipped with its reason,
// nothing connected over quickly), the line used by snap --fast, and list's
// lines over a fake sysfs tree.
#include "capture/CameraFinder.h"
#include "cli/CliTexts.h"
#include "cli/CliCommands.h"
#include "serial/SerialDevice.h"
#include "sim/VirtualCamera.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/Pty.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<CVirtualCamera> StartCamera(unsigned baud, int sn = 0)
{
    CCamSimConfig cfg;
    cfg.nBaud = baud;
    cfg.nSerialNumber = sn;
    auto camera = std::make_unique<CVirtualCamera>(cfg);
    EXPECT_TRUE(camera->Start());
    return camera;
}
} // namespace

TEST(CameraFinder, FindsTheCameraAtEachOfItsRatesWithOnlyResets)
{
    for (unsigned baud : {38400u, 115200u, 9600u})
    {
        SCOPED_TRACE(baud);
        auto camera = StartCamera(baud, 7);
        CCameraFound found;
        COpenFailure failure;
        ASSERT_EQ(ProbeCamera(camera->SlavePath(), kCameraSearchRates, 7, kCameraSearchWaitMs,
                              found, failure),
                  1)
            << CliOpenFailureText(failure);
        EXPECT_EQ(found.strDevice, camera->SlavePath());
        EXPECT_EQ(found.nBaud, baud);
        EXPECT_EQ(found.nSerialNo, 7);
        EXPECT_EQ(camera->Baud(), baud) << "the search never changes the camera's speed";
        // Only resets reached the camera (garbled ones at the wrong rates are
        // no frames at all), and the banner was read off the line.
        for (const Bytes& frame : camera->FrameLog())
            EXPECT_EQ(frame, frames::Reset(7));
        EXPECT_TRUE(WaitUntil([&] { return camera->Idle(); }, 2000));
    }
}

TEST(CameraFinder, SkipsABusyDeviceWithItsReasonAndEndsQuicklyOnSilence)
{
    CPtyPair busy, silent;
    ASSERT_TRUE(busy.Ok() && silent.Ok());
    int nError = 0;
    HCOMM hHeld = CommOpen(busy.SlavePath(), nError); // another program has it
    ASSERT_NE(hHeld, nullptr);
    auto camera = StartCamera(57600);

    auto start = Clock::now();
    CCameraSearch search = FindCameras({busy.SlavePath(), silent.SlavePath(), camera->SlavePath()},
                                       kCameraSearchRates, 0);
    const double seconds = SecondsSince(start);
    CommClose(hHeld);

    ASSERT_EQ(search.skipped.size(), 1u);
    EXPECT_EQ(search.skipped[0].strDevice, busy.SlavePath());
    EXPECT_EQ(search.skipped[0].nError, EBUSY);
    EXPECT_EQ(CliOpenFailureText(search.skipped[0]),
              "cannot open " + busy.SlavePath() +
                  ": busy in another program (close the program that uses it and try again)");
    EXPECT_EQ(search.tried, (std::vector<std::string>{silent.SlavePath(), camera->SlavePath()}));
    ASSERT_EQ(search.found.size(), 1u);
    EXPECT_EQ(search.found[0].strDevice, camera->SlavePath());
    EXPECT_EQ(search.found[0].nBaud, 57600u);
    // The silent device costs its five waits, the camera three (38400,
    // 115200, then 57600 answers): a few seconds, not a hang.
    EXPECT_LT(seconds, 5.0);
    EXPECT_GE(seconds, 0.9 * 7 * kCameraSearchWaitMs / 1000.0);
}

TEST(CameraFinder, ANonSerialFileIsSaidSo)
{
    CCameraFound found;
    COpenFailure failure;
    EXPECT_EQ(ProbeCamera("/dev/null", kCameraSearchRates, 0, 50, found, failure), -1);
    EXPECT_EQ(failure.nError, ENOTTY);
    EXPECT_TRUE(failure.bSettings);
    EXPECT_EQ(CliOpenFailureText(failure), "/dev/null is not a serial device");
    EXPECT_EQ(ProbeCamera("/nonexistent/ttyUSB9", kCameraSearchRates, 0, 50, found, failure), -1);
    EXPECT_EQ(failure.nError, ENOENT);
    const std::string text = CliOpenFailureText(failure);
    EXPECT_EQ(text.rfind("cannot open /nonexistent/ttyUSB9: no such device", 0), 0u) << text;
}

// What list prints: one line per device with its COMn, stable name and
// adapter; "-" where nothing is known.
TEST(CliList, OneLinePerDeviceWithComStableNameAndAdapter)
{
    fs::path root = fs::temp_directory_path() / ("kmv210-list-" + std::to_string(getpid()));
    fs::remove_all(root);
    CSerialDeviceRoots roots{(root / "class/tty").string(), (root / "dev").string(),
                             (root / "dev/serial/by-id").string()};
    fs::create_directories(roots.strById);
    for (int i = 0; i < 5; ++i)
    {
        std::string name = "ttyUSB" + std::to_string(i);
        fs::path usb = root / "devices" / name;
        fs::create_directories(usb / "1-1:1.0" / name);
        std::ofstream(usb / "idVendor") << "1a86\n";
        std::ofstream(usb / "idProduct") << "7523\n";
        fs::create_directories(roots.strSysClassTty + "/" + name);
        fs::create_symlink(usb / "1-1:1.0" / name, roots.strSysClassTty + "/" + name + "/device");
        std::ofstream(roots.strDev + "/" + name) << "";
    }
    fs::create_symlink("../../ttyUSB1", roots.strById + "/usb-1a86_USB_Serial-if00-port0");

    testing::internal::CaptureStdout();
    CCliOptions opts;
    EXPECT_EQ(RunList(opts, roots), 0);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string d = roots.strDev;
    EXPECT_EQ(out, d + "/ttyUSB0\tCOM1\t-\tUSB 1a86:7523\n" + d + "/ttyUSB1\tCOM2\t" +
                       roots.strById + "/usb-1a86_USB_Serial-if00-port0\tUSB 1a86:7523\n" + d +
                       "/ttyUSB2\tCOM3\t-\tUSB 1a86:7523\n" + d +
                       "/ttyUSB3\tCOM4\t-\tUSB 1a86:7523\n" + d +
                       "/ttyUSB4\t-\t-\tUSB 1a86:7523\n");
    fs::remove_all(root);
}
