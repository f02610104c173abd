#include "serial/SerialDeviceList.h"

#include "serial/PortMapRules.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The port's type as sysfs shows it to every user: 0 (PORT_UNKNOWN) for a
// placeholder; -1 when it cannot be read.
int SysfsPortType(const std::string& ttyDir)
{
    std::ifstream in(ttyDir + "/type");
    int type = -1;
    return in >> type ? type : -1;
}

// A placeholder 8250 port answers TIOCGSERIAL with PORT_UNKNOWN; one that
// cannot be opened is left out too, as it could not be used anyway, except
// a busy one (held by another program), so that the numbering of the other
// ports does not depend on who uses it, and one the user may not open whose
// sysfs type names a UART (the numbering does not depend on the user's
// groups either, and the user learns why the port is closed to them).
bool Has8250Uart(const std::string& devicePath, const std::string& ttyDir, bool& bDenied)
{
    int fd = open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        return (bDenied = true), SysfsPortType(ttyDir) > 0;
    if (fd < 0)
        return errno == EBUSY;
    serial_struct info{};
    bool bUart = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return bUart;
}

std::vector<std::string> DirNames(const std::string& dirPath)
{
    std::vector<std::string> names;
    DIR* dir = opendir(dirPath.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir))
    {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The USB device above a tty: the nearest parent folder with idVendor (the
// tty of a USB serial adapter sits one or two levels below it).
void ReadUsbIds(const std::string& deviceDir, CSerialDeviceInfo& info)
{
    std::string dir = RealPath(deviceDir);
    for (int up = 0; up < 4 && dir.size() > 1; ++up)
    {
        std::string vendor = FirstLine(dir + "/idVendor");
        if (!vendor.empty())
        {
            info.strUsbId = vendor + ":" + FirstLine(dir + "/idProduct");
            std::string maker = FirstLine(dir + "/manufacturer");
            std::string product = FirstLine(dir + "/product");
            info.strProduct = maker.empty()     ? product
                              : product.empty() ? maker
                                                : maker + " " + product;
            return;
        }
        dir.resize(dir.rfind('/'));
    }
}

// The /dev/serial/by-id links that resolve to each device.
void ReadByIdNames(const CSerialDeviceRoots& roots, std::vector<CSerialDeviceInfo>& devices)
{
    std::vector<std::string> links = DirNames(roots.strById);
    std::sort(links.begin(), links.end());
    for (const std::string& link : links)
    {
        std::string target = RealPath(roots.strById + "/" + link);
        if (target.empty())
            continue;
        for (CSerialDeviceInfo& d : devices)
            if (d.strById.empty() && RealPath(d.strPath) == target)
                d.strById = roots.strById + "/" + link;
    }
}
} // namespace

std::string CSerialDeviceInfo::Description() const
{
    std::string text;
    if (!strUsbId.empty())
        text = "USB " + strUsbId + (strProduct.empty() ? "" : " " + strProduct);
    if (!strDriver.empty())
        text += (text.empty() ? "driver " : ", driver ") + strDriver;
    return text;
}

std::vector<CSerialDeviceInfo> ListSerialDeviceInfo(const CSerialDeviceRoots& roots)
{
    std::vector<std::string> paths;
    std::vector<CSerialDeviceInfo> found;
    for (const std::string& name : DirNames(roots.strSysClassTty))
    {
        std::string deviceDir = roots.strSysClassTty + "/" + name + "/device";
        struct stat st;
        if (stat(deviceDir.c_str(), &st) != 0)
            continue;
        CSerialDeviceInfo info;
        info.strPath = roots.strDev + "/" + name;
        if (name.rfind("ttyS", 0) == 0 &&
            !Has8250Uart(info.strPath, roots.strSysClassTty + "/" + name, info.bPermissionDenied))
            continue;
        // Asked without opening: opening an adapter may reset what is on it.
        if (access(info.strPath.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))
            info.bPermissionDenied = true;
        info.strDriver = BaseName(RealPath(deviceDir + "/driver"));
        ReadUsbIds(deviceDir, info);
        paths.push_back(info.strPath);
        found.push_back(info);
    }
    std::vector<CSerialDeviceInfo> ordered;
    for (const std::string& path : OrderSerialDevices(paths))
        for (const CSerialDeviceInfo& info : found)
            if (info.strPath == path)
            {
                ordered.push_back(info);
                break;
            }
    ReadByIdNames(roots, ordered);
    return ordered;
}

std::vector<std::string> ListSerialDevices(const CSerialDeviceRoots& roots)
{
    std::vector<std::string> paths;
    for (const CSerialDeviceInfo& info : ListSerialDeviceInfo(roots))
        paths.push_back(info.strPath);
    return paths;
}

std::string SerialDevicePathFor(const std::string& name, const std::string& devDir)
{
    struct stat st;
    if (name.empty() || name.find('/') != std::string::npos || stat(name.c_str(), &st) == 0)
        return name;
    return devDir + "/" + name;
}
