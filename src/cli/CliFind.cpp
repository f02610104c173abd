// list and detect: the machine's serial devices, and which of them has a
// camera at which rate. Neither opens a session; detect opens each device
// only for its probes (CameraFinder.h) and sends nothing but resets. With
// --json each prints one JSON object per line (device / camera found) for
// programs to read; notes and failures stay on standard error as text.
#include "capture/CameraFinder.h"
#include "cli/CliCommands.h"
#include "cli/CliTexts.h"
#include "platform/StrFormat.h"
#include "serial/PortMapRules.h"
#include "serial/SerialDevice.h"

#include <atomic>
#include <cstdio>
#include <poll.h>
#include <thread>

namespace
{
std::string OrDash(const std::string& text)
{
    return text.empty() ? "-" : text;
}

// "COMn" when the window (without --port-map) opens the device as COMn.
std::string WindowPortOf(const std::string& device, const std::vector<std::string>& machine)
{
    CPortMap map = BuildPortMap({}, machine);
    for (unsigned n = 1; n <= 4; ++n)
        if (map.IsMapped(n) && map.DevicePath(n) == device)
            return StrFormat("COM%u", n);
    return std::string();
}

std::string Joined(const std::vector<std::string>& items, const char* last)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
    return text;
}

// A JSON string, or null for an empty text.
std::string JsonOrNull(const std::string& text)
{
    return text.empty() ? "null" : JsonString(text);
}

const char kDenied[] = "permission denied (dialout group)";

void Note(const CCliOptions& opts, const std::string& text)
{
    if (!opts.bQuiet)
        std::fprintf(stderr, "kmv210-cli: %s\n", text.c_str());
}
} // namespace

int RunList(const CCliOptions& opts, const CSerialDeviceRoots& roots)
{
    std::vector<CSerialDeviceInfo> devices = ListSerialDeviceInfo(roots);
    std::vector<std::string> paths;
    for (const CSerialDeviceInfo& d : devices)
        paths.push_back(d.strPath);
    size_t nDenied = 0;
    for (const CSerialDeviceInfo& d : devices)
    {
        const std::string com = WindowPortOf(d.strPath, paths);
        nDenied += d.bPermissionDenied;
        if (opts.bJson)
        {
            std::printf("{\"path\":%s,\"window_port\":%s,\"by_id\":%s,\"driver\":%s,"
                        "\"usb_id\":%s,\"product\":%s,\"access\":\"%s\"}\n",
                        JsonString(d.strPath).c_str(), JsonOrNull(com).c_str(),
                        JsonOrNull(d.strById).c_str(), JsonOrNull(d.strDriver).c_str(),
                        JsonOrNull(d.strUsbId).c_str(), JsonOrNull(d.strProduct).c_str(),
                        d.bPermissionDenied ? "permission denied" : "ok");
            continue;
        }
        std::string description = d.Description();
        if (d.bPermissionDenied)
            description += (description.empty() ? "" : "; ") + std::string(kDenied);
        std::printf("%s\t%s\t%s\t%s\n", d.strPath.c_str(), OrDash(com).c_str(),
                    OrDash(d.strById).c_str(), OrDash(description).c_str());
    }
    if (devices.empty())
        Note(opts, "no serial device found (is the adapter plugged in?)");
    if (nDenied > 0)
        Note(opts, StrFormat("permission denied on %zu of the devices: %s", nDenied, kDialoutHint));
    std::fflush(stdout);
    return 0;
}

namespace
{
// Sets *pCancel when a signal is waiting on nSignalFd (it is left there for
// main to read: the run's exit status says which). The search looks at the
// flag between its probes, so a signal ends it within one probe's wait.
class CSignalWatch
{
public:
    CSignalWatch(int nSignalFd, std::atomic<bool>* pCancel)
    {
        if (nSignalFd < 0)
            return;
        m_thread = std::thread(
            [this, nSignalFd, pCancel]
            {
                while (!m_bDone)
                {
                    pollfd pfd{nSignalFd, POLLIN, 0};
                    if (poll(&pfd, 1, 50) > 0)
                    {
                        *pCancel = true;
                        return;
                    }
                }
            });
    }
    ~CSignalWatch()
    {
        m_bDone = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};
} // namespace

int RunDetect(const CCliOptions& opts, const CSerialDeviceRoots& roots, int nSignalFd)
{
    const std::vector<std::string> machine = ListSerialDevices(roots);
    std::vector<std::string> devices = machine;
    if (opts.bPortGiven)
    {
        bool bCom = opts.strPort.size() == 4 && opts.strPort.rfind("COM", 0) == 0;
        devices = {bCom ? BuildPortMap({}, machine).DevicePath(unsigned(opts.strPort[3] - '0'))
                        : opts.strPort};
    }
    if (devices.empty())
    {
        std::fprintf(
            stderr, "kmv210-cli: no serial device found: plug the camera's adapter in, or give its "
                    "device with --port\n");
        return 1;
    }
    const std::vector<unsigned> rates =
        opts.bBaudGiven ? std::vector<unsigned>{opts.nBaud} : kCameraSearchRates;
    std::atomic<bool> bCancel{false};
    CCameraSearch search;
    {
        CSignalWatch watch(nSignalFd, &bCancel);
        search = FindCameras(devices, rates, opts.nSerialNo, kCameraSearchWaitMs, &bCancel);
    }
    if (bCancel)
        return 1; // main turns the waiting signal into the exit status
    for (const COpenFailure& failure : search.skipped)
        std::fprintf(stderr, "kmv210-cli: skipped: %s\n", CliOpenFailureText(failure).c_str());
    for (const CCameraFound& f : search.found)
    {
        std::string com = WindowPortOf(f.strDevice, machine);
        if (opts.bJson)
        {
            std::printf("{\"path\":%s,\"baud\":%u,\"serial_number\":%d,\"window_port\":%s}\n",
                        JsonString(f.strDevice).c_str(), f.nBaud, f.nSerialNo,
                        JsonOrNull(com).c_str());
            continue;
        }
        std::printf("%s: camera at %u baud, serial number %d%s\n", f.strDevice.c_str(), f.nBaud,
                    f.nSerialNo, com.empty() ? "" : (" (" + com + " in the window)").c_str());
    }
    std::fflush(stdout);
    if (!search.found.empty())
        return 0;
    std::vector<std::string> rateTexts;
    for (unsigned r : rates)
        rateTexts.push_back(std::to_string(r));
    if (search.tried.empty())
        std::fprintf(stderr, "kmv210-cli: no camera found: no device could be opened\n");
    else
        std::fprintf(
            stderr,
            "kmv210-cli: no camera answered a reset with serial number %d on %s at %s baud\n",
            opts.nSerialNo, Joined(search.tried, " or ").c_str(),
            Joined(rateTexts, " or ").c_str());
    return 1;
}
