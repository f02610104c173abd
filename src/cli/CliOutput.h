// Standard output as kmv210-cli writes it: pictures with "-o -" and the
// paths of saved pictures. A write never blocks a signal: whatever reads the
// output may stop reading (a pipe nobody empties), and SIGINT, SIGTERM and
// SIGHUP must still end the run. So each write waits in poll() for room on
// standard output together with the signal descriptor, and writes at most
// what a pipe takes at once (PIPE_BUF: poll's "writable" guarantees that
// much). Standard output is left as it is (never made non-blocking: the
// descriptor may be shared with the shell that started the program).
//
// Threads: the main thread.
#pragma once

#include <cstddef>

enum class EOutput
{
    Written,
    Interrupted, // a signal is waiting on nSignalFd (not taken)
    Failed       // nErrno says why (EPIPE: nobody reads any more)
};

// Writes all n bytes to fd unless a signal comes first or a write fails.
EOutput WriteAllOut(int fd, const void* pData, size_t n, int nSignalFd, int& nErrno);

// True when fd is a pipe or socket whose reader has gone: nothing written
// there can arrive. Looks without waiting.
bool OutputClosed(int fd);
