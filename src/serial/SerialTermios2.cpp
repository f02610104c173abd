/*
 * Turns a speed and framing into the kernel's termios2 structure and moves it to and from a
 * descriptor by ioctl. No state is kept here: the caller's opaque block is copied into a local
 * structure, worked on there and copied back. Building edits an existing block and keeps the bits
 * it does not name, so the block should first be read from the device. Reading back after a set
 * gives the block to match against the wanted one.
 */
#include "serial/SerialTermios2.h"

#include <asm/termbits.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

static_assert(sizeof(termios2) <= sizeof(CTermios2::raw), "CTermios2 too small for struct termios2");

namespace
{
termios2 Load(const CTermios2& state)
{
    termios2 t;
    std::memcpy(&t, state.raw, sizeof t);
    return t;
}

void Store(CTermios2& state, const termios2& t)
{
    // Bytes beyond the structure become zero, so the whole block has defined contents.
    std::memset(state.raw, 0, sizeof state.raw);
    std::memcpy(state.raw, &t, sizeof t);
}

// The parity bits for a parity letter, or -1.
long ParityFlags(char cParity)
{
    switch (std::toupper(static_cast<unsigned char>(cParity)))
    {
    case 'N': return 0;
    case 'E': return PARENB;
    case 'O': return PARENB | PARODD;
    // With CMSPAR the parity bit is constant: 1 when PARODD is set, 0 without it.
    case 'M': return PARENB | CMSPAR | PARODD;
    case 'S': return PARENB | CMSPAR;
    default: return -1;
    }
}

long SizeFlags(UINT nDataBits)
{
    switch (nDataBits)
    {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return -1;
    }
}

bool SpeedClose(speed_t wanted, speed_t actual)
{
    // The speeds are unsigned, so the smaller is taken from the larger to avoid wrapping.
    speed_t diff = wanted > actual ? wanted - actual : actual - wanted;
    // For 115200 wanted and 117647 actual, 2447 * 100 = 244700 is within 115200 * 3 = 345600.
    return static_cast<unsigned long long>(diff) * 100 <= static_cast<unsigned long long>(wanted) * 3;
}
} // namespace

int Termios2Get(int fd, CTermios2& state)
{
    termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    Store(state, t);
    return 0;
}

int Termios2Set(int fd, const CTermios2& state)
{
    termios2 t = Load(state);
    if (ioctl(fd, TCSETS2, &t) != 0)
        return errno;
    return 0;
}

int Termios2Build(CTermios2& state, const CLineSettings& line)
{
    long parity = ParityFlags(line.cParity);
    long size = SizeFlags(line.nDataBits);
    // Checked before the block is loaded, so EINVAL leaves the caller's state as it was.
    if (line.nBaud == 0 || line.nBaud > 4000000 || parity < 0 || size < 0 ||
        (line.nStopBits != 1 && line.nStopBits != 2))
        return EINVAL;

    termios2 t = Load(state);
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    // CSIZE is a field of several bits: without clearing it, CS7 set over an old CS8 would still
    // read as CS8.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
    t.c_cflag |= CREAD | CLOCAL | BOTHER | static_cast<tcflag_t>(size) | static_cast<tcflag_t>(parity);
    if (line.nStopBits == 2)
        t.c_cflag |= CSTOPB;
    // CIBAUD left 0: the input speed follows the output speed.
    t.c_ospeed = line.nBaud;
    t.c_ispeed = line.nBaud;
    // Non-blocking reads return what is there; "no data" is EAGAIN.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    Store(state, t);
    return 0;
}

bool Termios2Matches(const CTermios2& wanted, const CTermios2& actual)
{
    termios2 w = Load(wanted);
    termios2 a = Load(actual);
    // The speed code bits are left out; the numeric rates are compared instead, with their margin.
    const tcflag_t cflags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CREAD | CLOCAL;
    const tcflag_t iflags = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP;
    const tcflag_t lflags = ICANON | ECHO | ISIG | IEXTEN;
    return (w.c_cflag & cflags) == (a.c_cflag & cflags) && (w.c_iflag & iflags) == (a.c_iflag & iflags) &&
           (w.c_lflag & lflags) == (a.c_lflag & lflags) && (w.c_oflag & OPOST) == (a.c_oflag & OPOST) &&
           w.c_cc[VMIN] == a.c_cc[VMIN] && w.c_cc[VTIME] == a.c_cc[VTIME] && SpeedClose(w.c_ospeed, a.c_ospeed) &&
           SpeedClose(w.c_ispeed, a.c_ispeed);
}
