#include "platform/ProcessOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

void IgnoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool FinishStandardOutput(int& nErrno)
{
    // An earlier write may have failed already; its bytes are still buffered
    // and the flush tries them again, which tells why.
    const bool bFailedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool bFlushed = std::fflush(stdout) == 0;
    const int nFlushErrno = errno;
    errno = 0;
    const bool bClosed = std::fclose(stdout) == 0;
    if (bFlushed && bClosed && !bFailedBefore)
        return true;
    nErrno = !bFlushed ? nFlushErrno : (!bClosed ? errno : 0);
    if (nErrno == 0)
        nErrno = EIO;
    return false;
}
