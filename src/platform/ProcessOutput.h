// What both programs set up about their own output before anything else.
//
// - A write to a pipe nobody reads any more, or beyond the file-size limit
//   (ulimit -f), raises SIGPIPE or SIGXFSZ, whose default action ends the
//   process on the spot: a half-written ".tmp" stays, nothing is said.
//   Ignored, the same write fails with EPIPE or EFBIG, and each program
//   handles it as the write error it is (as it does a full disk).
// - Standard output is buffered: a write that fails may only show when the
//   buffer is flushed at the end. FinishStandardOutput flushes and closes it
//   so that the exit status can tell.
//
// Threads: IgnoreWriteSignals before any thread starts (the disposition is
// the process's); FinishStandardOutput from the main thread at the end.
#pragma once

// SIGPIPE and SIGXFSZ ignored, for the whole process and the programs it
// starts (an ignored disposition survives exec).
void IgnoreWriteSignals();

// Flushes and closes standard output; false with nErrno when any write to it
// failed, the flush included.
bool FinishStandardOutput(int& nErrno);
