#include "SerialDeviceList.h"

#include "PortMapRules.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A placeholder 8250 port answers TIOCGSERIAL with PORT_UNKNOWN; one that
// cannot be opened is left out too, as it could not be used anyway, except
// a busy one (held by another program), so that the numbering of the other
// ports does not depend on who uses it.
bool Has8250Uart(const std::string& devicePath)
{
    int fd = open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == EBUSY;
    serial_struct info{};
    bool bUart = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return bUart;
}
} // namespace

std::vector<std::string> ListSerialDevices(const std::string& sysClassTty, const std::string& devDir)
{
    std::vector<std::string> devices;
    DIR* dir = opendir(sysClassTty.c_str());
    if (!dir)
        return devices;
    while (dirent* e = readdir(dir))
    {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string entry = sysClassTty + "/" + name;
        struct stat st;
        if (stat((entry + "/device").c_str(), &st) != 0)
            continue;
        std::string path = devDir + "/" + name;
        if (name.rfind("ttyS", 0) == 0 && !Has8250Uart(path))
            continue;
        devices.push_back(path);
    }
    closedir(dir);
    return OrderSerialDevices(devices);
}
