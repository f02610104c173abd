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
#include "tests/cli/JsonLine.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sys/wait.h>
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
        ASSERT_FALSE(camera->FrameLog().empty()) << "the camera was asked";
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

// --json's strings: UTF-8 passes, JSON's escapes where needed, and each
// byte that is not well-formed UTF-8 becomes \udcXX; read back, every text
// is its bytes again.
TEST(CliJson, StringsAreEscapedAndReadBackToTheirBytes)
{
    struct Case
    {
        std::string text;
        std::string json;
    } cases[] = {
        {"/dev/ttyUSB0", "\"/dev/ttyUSB0\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\t\r\x01\x1f\x7f", "\"\\n\\t\\r\\u0001\\u001f\\u007f\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"串口 📷", "\"串口 📷\""},
        {"\xff", "\"\\udcff\""},
        {"\xc3(", "\"\\udcc3(\""},                                // a lead byte alone
        {"\xe4\xb8", "\"\\udce4\\udcb8\""},                       // cut short at the end
        {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                       // overlong '/'
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},            // a surrogate's bytes
        {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""}, // above U+10FFFF
        {"\x80串", "\"\\udc80串\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonString(c.text), c.json);
        std::optional<CJsonObject> object = ReadJsonLine("{\"k\":" + JsonString(c.text) + "}");
        ASSERT_TRUE(object.has_value());
        EXPECT_EQ((*object)["k"], JsonText(c.text));
    }
}

namespace
{
// A fake /sys/class/tty, /dev and /dev/serial/by-id in a temp folder that
// another user can read too.
struct CFakeDevices
{
    CFakeDevices()
    {
        char pattern[] = "/tmp/kmv210-devs-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        roots = {(root / "class/tty").string(), (root / "dev").string(),
                 (root / "dev/serial/by-id").string()};
        fs::create_directories(roots.strById);
    }
    ~CFakeDevices() { fs::remove_all(root); }

    // A device file of that name with that mode; a USB adapter's ids when
    // usb, a ttyS port's sysfs type when type is given.
    std::string Add(const std::string& name, fs::perms mode, bool usb, const char* type = nullptr)
    {
        fs::path node = root / "devices" / ("d" + std::to_string(++count)) / "1-1:1.0" / name;
        fs::create_directories(node);
        if (usb)
        {
            std::ofstream(node.parent_path().parent_path() / "idVendor") << "1a86\n";
            std::ofstream(node.parent_path().parent_path() / "idProduct") << "7523\n";
        }
        fs::create_directories(roots.strSysClassTty + "/" + name);
        fs::create_symlink(node, roots.strSysClassTty + "/" + name + "/device");
        if (type)
            std::ofstream(roots.strSysClassTty + "/" + name + "/type") << type << "\n";
        const std::string path = roots.strDev + "/" + name;
        std::ofstream(path) << "";
        fs::permissions(path, mode);
        return path;
    }

    // What fn prints on standard output and standard error and returns,
    // run in a child process as a user outside the devices' owner (nobody
    // when this is root, whom permissions do not stop).
    struct CChild
    {
        int status = -1;
        std::string out, err;
    };
    CChild RunAsOtherUser(const std::function<int()>& fn)
    {
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_directory() && !e.is_symlink())
                fs::permissions(e.path(), fs::perms(0755));
        fs::permissions(root, fs::perms(0755));
        const std::string outPath = (root / "out").string(), errPath = (root / "err").string();
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = fork();
        if (pid == 0)
        {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
                _exit(100);
            if (geteuid() == 0)
            {
                const passwd* pw = getpwnam("nobody");
                const uid_t uid = pw ? pw->pw_uid : 65534;
                const gid_t gid = pw ? pw->pw_gid : 65534;
                if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                    _exit(101);
            }
            const int status = fn();
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(status);
        }
        CChild child;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            child.status = WEXITSTATUS(status);
        std::ifstream o(outPath), e(errPath);
        child.out.assign(std::istreambuf_iterator<char>(o), {});
        child.err.assign(std::istreambuf_iterator<char>(e), {});
        return child;
    }

    fs::path root;
    CSerialDeviceRoots roots;
    int count = 0;
};

} // namespace

// list --json: one object a line, a device whose name holds quotes, a
// backslash, a line break, a control byte, Chinese and a byte that is not
// UTF-8 read back as its path, its stable name too.
TEST(CliList, JsonLinesCarryAnyDevicePath)
{
    CFakeDevices devices;
    const std::string hostile = std::string("ttyUSB1 \"q\\\n\t\x01") + "串\xff";
    const std::string plainPath = devices.Add("ttyUSB0", fs::perms(0666), true);
    const std::string hostilePath = devices.Add(hostile, fs::perms(0666), false);
    const std::string link = devices.roots.strById + "/usb-\xfe \"x\"";
    fs::create_symlink(hostilePath, link);

    testing::internal::CaptureStdout();
    CCliOptions opts;
    opts.bJson = true;
    EXPECT_EQ(RunList(opts, devices.roots), 0);
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 2u);
    std::map<std::string, CJsonObject> byPath;
    for (const std::string& line : lines)
    {
        std::optional<CJsonObject> object = ReadJsonLine(line);
        ASSERT_TRUE(object.has_value()) << line;
        EXPECT_EQ(object->size(), 7u) << line;
        byPath[(*object)["path"].text] = *object;
    }
    ASSERT_EQ(byPath.count(plainPath), 1u);
    ASSERT_EQ(byPath.count(hostilePath), 1u);
    CJsonObject plain = byPath[plainPath], odd = byPath[hostilePath];
    EXPECT_EQ(plain["usb_id"], JsonText("1a86:7523"));
    EXPECT_EQ(plain["by_id"], CJsonValue{});
    EXPECT_EQ(plain["product"], CJsonValue{});
    EXPECT_EQ(plain["driver"], CJsonValue{});
    EXPECT_EQ(plain["access"], JsonText("ok"));
    EXPECT_EQ(odd["by_id"], JsonText(link));
    EXPECT_EQ(odd["usb_id"], CJsonValue{});
    // Both are COM ports in the window, one each.
    EXPECT_NE(plain["window_port"], odd["window_port"]);
    for (CJsonObject* o : {&plain, &odd})
        EXPECT_TRUE((*o)["window_port"] == JsonText("COM1") ||
                    (*o)["window_port"] == JsonText("COM2"));
}

// A port this user may not open is listed with the reason and the advice,
// by list and by detect; a ttyS placeholder stays out.
TEST(CliList, PortsTheUserMayNotOpenAreListedAsDenied)
{
    CFakeDevices devices;
    const std::string usbDenied = devices.Add("ttyUSB0", fs::perms::none, true);
    const std::string usbOpen = devices.Add("ttyUSB1", fs::perms(0666), true);
    const std::string uart = devices.Add("ttyS0", fs::perms::none, false, "4");
    devices.Add("ttyS1", fs::perms::none, false, "0"); // a placeholder
    devices.Add("ttyS2", fs::perms::none, false);      // nothing known

    const std::string hint = kDialoutHint;
    CCliOptions opts;
    auto text = devices.RunAsOtherUser([&] { return RunList(opts, devices.roots); });
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, usbDenied +
                            "\tCOM1\t-\tUSB 1a86:7523; permission denied (dialout group)\n" +
                            usbOpen + "\tCOM2\t-\tUSB 1a86:7523\n" + uart +
                            "\tCOM3\t-\tpermission denied (dialout group)\n");
    EXPECT_EQ(text.err, "kmv210-cli: permission denied on 2 of the devices: " + hint + "\n");

    CCliOptions json = opts;
    json.bJson = true;
    auto lines = devices.RunAsOtherUser([&] { return RunList(json, devices.roots); });
    std::vector<std::string> access;
    for (const std::string& line : Lines(lines.out))
    {
        std::optional<CJsonObject> object = ReadJsonLine(line);
        ASSERT_TRUE(object.has_value()) << line;
        access.push_back((*object)["path"].text + " " + (*object)["access"].text);
    }
    EXPECT_EQ(access, (std::vector<std::string>{usbDenied + " permission denied", usbOpen + " ok",
                                                uart + " permission denied"}));

    auto detect = devices.RunAsOtherUser([&] { return RunDetect(opts, devices.roots); });
    EXPECT_EQ(detect.status, 1);
    EXPECT_EQ(detect.out, "");
    EXPECT_EQ(detect.err,
              "kmv210-cli: skipped: cannot open " + usbDenied + ": permission denied (" + hint +
                  ")\n"
                  "kmv210-cli: skipped: " +
                  usbOpen + " is not a serial device\nkmv210-cli: skipped: cannot open " + uart +
                  ": permission denied (" + hint +
                  ")\nkmv210-cli: no camera found: no device could be opened\n");
}
