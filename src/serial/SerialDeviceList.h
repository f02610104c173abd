// The machine's serial devices, read from sysfs and /dev without Qt: the one
// listing behind the window's COM1..COM4, the command-line tool's COMn,
// `kmv210-cli list` and `kmv210-cli detect`.
//
// A device is a /sys/class/tty entry with a "device" link, that is a driver
// behind it (virtual terminals and pseudo-terminals have none). The legacy
// 8250 driver registers placeholder ports ttyS0..ttyS31 whether or not a UART
// is there: a ttyS device is kept only when it reports one (TIOCGSERIAL type
// known). One the user may not open is judged by its sysfs "type" instead
// and kept with bPermissionDenied, so that a user outside the dialout group
// sees the port and is told why it cannot be used.
//
// The roots are parameters so that tests can build a fake tree in a temp
// folder.
//
// Threads: plain functions, safe on any thread.
#pragma once

#include <string>
#include <vector>

struct CSerialDeviceRoots
{
    std::string strSysClassTty = "/sys/class/tty";
    std::string strDev = "/dev";
    std::string strById = "/dev/serial/by-id";
};

struct CSerialDeviceInfo
{
    std::string strPath;             // /dev/ttyUSB0
    std::string strById;             // its stable name under /dev/serial/by-id, or empty
    std::string strDriver;           // ftdi_sio, cdc_acm, serial8250, ...
    std::string strUsbId;            // "0403:6001" for a USB adapter, else empty
    std::string strProduct;          // the USB manufacturer and product strings, else empty
    bool bPermissionDenied = false;  // this user may not open it for reading and writing
    std::string Description() const; // one line of what is known
};

// The devices with what sysfs says of them, in the order of OrderSerialDevices.
std::vector<CSerialDeviceInfo> ListSerialDeviceInfo(const CSerialDeviceRoots& roots = {});

// Device paths only (devDir + "/" + name), in the same order.
std::vector<std::string> ListSerialDevices(const CSerialDeviceRoots& roots = {});

// What --port may name: a path (also one under /dev/serial/by-id) stays as
// given; so does a bare name that names a file in the current folder ("cam",
// a link made there); any other bare name ("ttyUSB0") is taken under /dev.
std::string SerialDevicePathFor(const std::string& name, const std::string& devDir = "/dev");
