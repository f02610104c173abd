// The Qt-free listing of the machine's serial devices, against a fake
// /sys/class/tty, /dev and /dev/serial/by-id built in a temp folder.
#include "serial/PortMapRules.h"
#include "serial/SerialDeviceList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Each test starts from an empty tree, fills it through AddTty and hands roots to the listing
// functions, so what they return doesn't depend on the serial devices of the machine running the
// tests.
class FakeTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's tree.
        // Tests within one process reuse the same folder, one after another.
        root = fs::temp_directory_path() / ("kmv210-sysfs-" + std::to_string(getpid()));
        // A run that ended before TearDown may have left a tree under this name, and
        // create_symlink throws when the link already exists.
        fs::remove_all(root);
        sys = root / "sys" / "class" / "tty";
        dev = root / "dev";
        fs::create_directories(sys);
        fs::create_directories(dev / "serial" / "by-id");
        roots.strSysClassTty = sys.string();
        roots.strDev = dev.string();
        roots.strById = (dev / "serial" / "by-id").string();
    }
    void TearDown() override { fs::remove_all(root); }

    // A tty with a driver: its device link points into a fake device tree,
    // two levels below a USB device when usb is given ("0403:6001").
    void AddTty(const std::string& name, const std::string& driver, const std::string& usb = "",
                const std::string& product = "")
    {
        fs::path devices = root / "sys" / "devices" / ("usb-" + name);
        // With usb the node gets an interface folder above it: usb-ttyUSB0/1-1:1.0/ttyUSB0. The id
        // files written to devices are then two levels above the node that the device link names.
        fs::path node = usb.empty() ? devices / name : devices / "1-1:1.0" / name;
        fs::create_directories(node);
        fs::create_directories(root / "sys" / "bus" / driver);
        // The driver's name is carried only by the last part of this link's target, as in
        // sys/bus/ftdi_sio.
        fs::create_symlink(root / "sys" / "bus" / driver, node / "driver");
        if (!usb.empty())
        {
            // Splits at fixed places: "0403:6001" gives "0403" and, past the colon, "6001". A
            // non-empty usb shorter than five characters makes substr(5) throw.
            std::ofstream(devices / "idVendor") << usb.substr(0, 4) << "\n";
            std::ofstream(devices / "idProduct") << usb.substr(5) << "\n";
            std::ofstream(devices / "product") << product << "\n";
        }
        fs::create_directories(sys / name);
        fs::create_symlink(node, sys / name / "device");
        std::ofstream(dev / name) << "";
    }

    fs::path root, sys, dev;
    CSerialDeviceRoots roots;
};
} // namespace

// The devices with a driver behind them, USB and ACM adapters first, ttyS
// placeholders without a UART left out.
TEST_F(FakeTree, ListsDevicesWithADriverAdaptersFirst)
{
    // Sorting by plain text would put ttyUSB10 before ttyUSB2; the expected order compares the
    // numbers, 2 before 10.
    AddTty("ttyUSB10", "ftdi_sio", "0403:6001", "FT232R USB UART");
    AddTty("ttyUSB2", "ch341-uart", "1a86:7523");
    AddTty("ttyACM0", "cdc_acm", "2341:0043", "Arduino Uno");
    AddTty("ttyAMA0", "uart-pl011");
    AddTty("ttyS0", "serial8250");
    for (const char* name : {"tty0", "console", "ptmx"})
        fs::create_directories(sys / name); // no device: virtual
    // ttyS0 is a plain file here: no TIOCGSERIAL, so a placeholder.
    std::vector<std::string> expected;
    for (const char* name : {"ttyACM0", "ttyUSB2", "ttyUSB10", "ttyAMA0"})
        expected.push_back((dev / name).string());
    EXPECT_EQ(ListSerialDevices(roots), expected);

    CSerialDeviceRoots missing = roots;
    // A missing class folder has to give an empty list, not an exception.
    missing.strSysClassTty = (root / "missing").string();
    EXPECT_TRUE(ListSerialDevices(missing).empty());
}

TEST_F(FakeTree, DescribesEachDeviceAndFindsItsStableName)
{
    AddTty("ttyUSB0", "ftdi_sio", "0403:6001", "FT232R USB UART");
    AddTty("ttyAMA0", "uart-pl011");
    // The relative target is resolved from by-id: two levels up is dev, so the link reaches the
    // fake ttyUSB0. The expected strById is the path of the link itself, not of its target.
    fs::create_symlink("../../ttyUSB0",
                       dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A1B2-if00-port0");
    fs::create_symlink("../../ttyUSB9",
                       dev / "serial" / "by-id" / "usb-gone-if00"); // dangling: ignored

    std::vector<CSerialDeviceInfo> list = ListSerialDeviceInfo(roots);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].strPath, (dev / "ttyUSB0").string());
    EXPECT_EQ(list[0].strById, roots.strById + "/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0");
    EXPECT_EQ(list[0].Description(), "USB 0403:6001 FT232R USB UART, driver ftdi_sio");
    EXPECT_EQ(list[1].strPath, (dev / "ttyAMA0").string());
    EXPECT_EQ(list[1].strById, "");
    EXPECT_EQ(list[1].Description(), "driver uart-pl011");
}

// The window's COMn and the command line's COMn come from this one listing.
TEST_F(FakeTree, PortMapOfTheListingGivesComNumbers)
{
    AddTty("ttyS4", "serial8250"); // a placeholder: left out
    AddTty("ttyAMA0", "uart-pl011");
    AddTty("ttyUSB1", "cp210x", "10c4:ea60");
    // No overrides here, so numbers follow the listing's order: ttyUSB1 becomes COM1 although it
    // was added last and has a 1 in its name.
    CPortMap map = BuildPortMap({}, ListSerialDevices(roots));
    EXPECT_EQ(map.DevicePath(1), (dev / "ttyUSB1").string());
    EXPECT_EQ(map.DevicePath(2), (dev / "ttyAMA0").string());
    EXPECT_EQ(map.DevicePath(3), "/dev/ttyS2") << "unmapped: the driver's fallback";
}

TEST(SerialDevicePath, BareNamesAreTakenUnderDev)
{
    EXPECT_EQ(SerialDevicePathFor("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(SerialDevicePathFor("ttyACM1", "/tmp/dev"), "/tmp/dev/ttyACM1");
    // A name that contains a slash, absolute or relative, comes back unchanged.
    EXPECT_EQ(SerialDevicePathFor("/dev/serial/by-id/usb-x-if00"), "/dev/serial/by-id/usb-x-if00");
    EXPECT_EQ(SerialDevicePathFor("./ttyUSB0"), "./ttyUSB0");
}

TEST(PortListTest, AdaptersFirstInNaturalOrderAndOverridesWin)
{
    auto ordered = OrderSerialDevices({"/dev/ttyS10", "/dev/ttyS2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyUSB2"});
    EXPECT_EQ(ordered, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyS2",
                                                 "/dev/ttyS10"}));
    // The override takes number 2 in place of ttyUSB1 and shifts nothing: ttyS0 stays at 3, and
    // ttyUSB1 doesn't move on to 4.
    CPortMap map = BuildPortMap({{2, "/tmp/cam"}}, {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"});
    EXPECT_EQ(map.DevicePath(1), "/dev/ttyUSB0");
    EXPECT_EQ(map.DevicePath(2), "/tmp/cam");
    EXPECT_EQ(map.DevicePath(3), "/dev/ttyS0");
    EXPECT_EQ(map.DevicePath(4), "/dev/ttyS3") << "falls back to /dev/ttyS<n-1>";
}
