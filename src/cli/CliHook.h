// snap --exec: the user's program run with each saved picture's path as its
// one argument (argv = {CMD, path}), started directly (looked up in PATH
// like execvp) and never through a shell, so that no byte of a path can be
// read as shell syntax.
//
// When it runs: it starts once the picture is in place under its final
// name and its path is printed, and runs while the camera finishes the
// picture's exchange (the stop reply) and, with --interval, during the wait
// for the next picture's time. The next picture starts only after it ended,
// so hooks never pile up nor run out of order, and the run ends after the
// last one. It is never waited for in the middle of an exchange with the
// camera: the camera is idle between pictures. Ctrl-C (or SIGTERM) ends the
// wait as it ends the run; the program then leaves the hook to the signal
// its terminal sent it.
//
// A hook that cannot be started, ends with a status other than 0 or is
// killed is reported on standard error; the pictures go on and the exit
// status is the camera's.
//
// Threads: the main thread.
#pragma once

#include <string>
#include <sys/types.h>

class CCliSession;

class CPictureHook
{
public:
    // strProgram empty: no hook.
    CPictureHook(CCliSession& s, std::string strProgram);
    CPictureHook(const CPictureHook&) = delete;
    CPictureHook& operator=(const CPictureHook&) = delete;

    // Runs the program for path; the one before it has been waited for.
    void Start(const std::string& path);
    // Until the running hook (if any) has ended, its failure reported; false
    // when an interrupt came first.
    bool Wait();

private:
    // Collects the hook when it has ended, reporting a failure.
    bool Reap();

    CCliSession& m_s;
    const std::string m_strProgram;
    pid_t m_pid = -1;
    std::string m_strPath; // the running hook's picture
};
