// The serial device on POSIX (Linux): termios with termios2 for the speed,
// exclusive use through TIOCEXCL and flock, readiness through poll().
#include "platform/StrFormat.h"
#include "platform/Trace.h"
#include "serial/SerialDevice.h"
#include "serial/SerialTermios2.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

struct CCommDevice
{
    int fd = -1;
    std::string strPath;
    CCommTimeouts timeouts{1000};
    DWORD dwEventMask = 0;
    CTermios2 dcb{};        // read by CommGetState, built by CommBuildState
    bool bRtsOn = false;    // hold RTS on when the settings are applied
    CTermios2 previous{};   // the settings found at the first CommGetState
    bool bHavePrevious = false;
};

const char kDialoutHint[] =
    "add the user to the dialout group: sudo usermod -aG dialout $USER, then log in again";

HCOMM CommOpen(const std::string& path, int& nError)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        nError = errno;
        return nullptr;
    }
    // flock keeps out other programs that lock (and other opens of this
    // driver, even by root); TIOCEXCL keeps out every later open() of the tty
    // by an unprivileged program. Not being a terminal shows at GetCommState.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        nError = (errno == EWOULDBLOCK) ? EBUSY : errno;
        close(fd);
        return nullptr;
    }
    if (ioctl(fd, TIOCEXCL) != 0)
        TRACE("%s: TIOCEXCL: %s\n", path.c_str(), CommErrorText(errno).c_str());
    HCOMM hComm = new CCommDevice;
    hComm->fd = fd;
    hComm->strPath = path;
    return hComm;
}

std::string CommOpenFailureText(const std::string& path, int nError)
{
    std::string reason;
    switch (nError)
    {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        reason = "no such device (check that it is plugged in, or map the port with --port-map COMn=PATH)";
        break;
    case EACCES:
    case EPERM:
        reason = std::string("permission denied (") + kDialoutHint + ")";
        break;
    case EBUSY:
        reason = "busy in another program (close the program that uses it and try again)";
        break;
    default:
        return StrFormat("cannot open %s: %s", path.c_str(), CommErrorText(nError).c_str());
    }
    return StrFormat("cannot open %s: %s", path.c_str(), reason.c_str());
}

int CommClose(HCOMM hComm)
{
    if (!hComm)
        return 0;
    if (hComm->bHavePrevious)
        Termios2Set(hComm->fd, hComm->previous); // best effort: the device may be gone
    ioctl(hComm->fd, TIOCNXCL);
    int nError = close(hComm->fd) == 0 ? 0 : errno;
    delete hComm;
    return nError;
}

// Cannot fail on this platform: the time-outs are only kept for CommWrite.
int CommSetTimeouts(HCOMM hComm, const CCommTimeouts& timeouts)
{
    hComm->timeouts = timeouts;
    return 0;
}

// Cannot fail on this platform: the mask is only kept (the driver's wait
// list watches the device's input itself).
int CommSetMask(HCOMM hComm, DWORD dwEventMask)
{
    hComm->dwEventMask = dwEventMask;
    return 0;
}

int CommGetState(HCOMM hComm)
{
    int nError = Termios2Get(hComm->fd, hComm->dcb);
    if (nError == 0 && !hComm->bHavePrevious)
    {
        hComm->previous = hComm->dcb;
        hComm->bHavePrevious = true;
    }
    return nError;
}

// Cannot fail on this platform: it only marks RTS for CommSetState to raise.
void CommEnableRts(HCOMM hComm)
{
    hComm->bRtsOn = true;
}

int CommBuildState(HCOMM hComm, const CLineSettings& line)
{
    return Termios2Build(hComm->dcb, line);
}

int CommSetState(HCOMM hComm)
{
    int nError = Termios2Set(hComm->fd, hComm->dcb);
    if (nError != 0)
        return nError;
    CTermios2 actual;
    nError = Termios2Get(hComm->fd, actual);
    if (nError != 0)
        return nError;
    if (!Termios2Matches(hComm->dcb, actual))
        return EINVAL; // the device did not take the settings
    if (hComm->bRtsOn)
    {
        int rts = TIOCM_RTS;
        if (ioctl(hComm->fd, TIOCMBIS, &rts) != 0)
        {
            // A pseudo-terminal has no modem lines.
            if (errno != ENOTTY && errno != EINVAL)
                return errno;
            TRACE("%s: RTS control not supported on this device\n", hComm->strPath.c_str());
        }
    }
    return 0;
}

void CommPurge(HCOMM hComm)
{
    tcflush(hComm->fd, TCIOFLUSH);
}

int CommQueueLength(HCOMM hComm, DWORD& nQueued)
{
    int n = 0;
    if (ioctl(hComm->fd, FIONREAD, &n) != 0)
        return errno;
    nQueued = n > 0 ? static_cast<DWORD>(n) : 0;
    return 0;
}

int CommRead(HCOMM hComm, BYTE* pBuf, DWORD nMax, DWORD& nRead)
{
    nRead = 0;
    for (;;)
    {
        ssize_t n = read(hComm->fd, pBuf, nMax);
        if (n > 0)
        {
            nRead = static_cast<DWORD>(n);
            return 0;
        }
        if (n == 0)
            return EIO; // end of file on a terminal: it hung up
        if (errno != EINTR)
            return errno;
    }
}

namespace
{
// Waits up to timeoutMs for room to write; 0 when there is room, ETIMEDOUT,
// EIO on a hang-up, or poll's error.
int WaitWritable(int fd, int timeoutMs)
{
    pollfd pfd{fd, POLLOUT, 0};
    int rc = poll(&pfd, 1, timeoutMs);
    if (rc < 0)
        return errno == EINTR ? 0 : errno;
    if (rc == 0)
        return ETIMEDOUT;
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
        return EIO;
    return 0;
}
} // namespace

int CommWrite(HCOMM hComm, const BYTE* pData, DWORD nLength, DWORD& nWritten, bool& bWaited)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(hComm->timeouts.WriteTotalTimeoutConstant);
    nWritten = 0;
    bWaited = false;
    while (nWritten < nLength)
    {
        ssize_t n = write(hComm->fd, pData + nWritten, nLength - nWritten);
        if (n > 0)
        {
            nWritten += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return errno;
        bWaited = true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        int nError = WaitWritable(hComm->fd, static_cast<int>(left));
        if (nError == ETIMEDOUT)
            return 0;
        if (nError != 0)
            return nError;
    }
    return 0;
}

int CommDrain(HCOMM hComm)
{
    while (tcdrain(hComm->fd) != 0)
    {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

CWaitItem CommWaitItem(HCOMM hComm, bool bWatch, bool bInput)
{
    // poll() skips negative descriptors; hang-ups are reported even with no
    // events asked for.
    int fd = (hComm && bWatch) ? hComm->fd : -1;
    return CWaitItem::ForFd(fd, bInput ? POLLIN : 0);
}

bool CommHungUp(const CWaitItem& item)
{
    return (item.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string CommErrorText(int nError)
{
    char buf[256];
    return strerror_r(nError, buf, sizeof buf); // the GNU variant returns the text
}
