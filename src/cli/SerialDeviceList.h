// The machine's serial devices without Qt, for the command-line tool's
// COM1..COM4 (fed to OrderSerialDevices and BuildPortMap, as the window's
// listing is).
//
// A device is a /sys/class/tty entry with a "device" link, that is a driver
// behind it (virtual terminals and pseudo-terminals have none). The legacy
// 8250 driver registers placeholder ports ttyS0..ttyS31 whether or not a UART
// is there: a ttyS device is kept only when it reports one (TIOCGSERIAL type
// known), which also leaves out one that cannot be opened.
//
// Threads: a plain function, safe on any thread.
#pragma once

#include <string>
#include <vector>

// Device paths (devDir + "/" + name), in the order of OrderSerialDevices.
std::vector<std::string> ListSerialDevices(const std::string& sysClassTty = "/sys/class/tty",
                                           const std::string& devDir = "/dev");
