/*
 * Writes a buffer to a descriptor in small pieces, and before each one waits for room or for a
 * signal, whichever comes first.
 */
#include "cli/CliOutput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

EOutput WriteAllOut(int fd, const void* pData, size_t n, int nSignalFd, int& nErrno)
{
    const char* p = static_cast<const char*>(pData);
    while (n > 0)
    {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {nSignalFd, POLLIN, 0}};
        // A negative nSignalFd leaves only the output to wait for.
        const nfds_t count = nSignalFd >= 0 ? 2 : 1;
        if (poll(fds, count, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            nErrno = errno;
            return EOutput::Failed;
        }
        // The signal is tested first, so it wins even when there is room to write.
        if (count == 2 && (fds[1].revents & POLLIN))
            return EOutput::Interrupted;
        if (fds[0].revents & POLLNVAL)
            return (nErrno = EBADF), EOutput::Failed;
        // POLLERR on a pipe: the reader is gone. The write says so (EPIPE).
        if (!(fds[0].revents & (POLLOUT | POLLERR | POLLHUP)))
            continue;
        const ssize_t written = write(fd, p, std::min<size_t>(n, PIPE_BUF));
        if (written < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            nErrno = errno;
            return EOutput::Failed;
        }
        // write may take less than asked, so both move by what was really written: with a PIPE_BUF
        // of 4096, 10000 bytes need at least three rounds.
        p += written;
        n -= static_cast<size_t>(written);
    }
    return EOutput::Written;
}

bool OutputClosed(int fd)
{
    pollfd pfd{fd, POLLOUT, 0};
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLERR | POLLHUP));
}
