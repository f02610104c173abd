// Kept apart from <termios.h>: the kernel's struct termios2.
#include "tests/serial/SerialTestSupport.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool ProbeLine(int fd, CLineState& state)
{
    termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    state = CLineState{t.c_ispeed, t.c_ospeed, t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag};
    return true;
}
