// kmv210-cli run as a user runs it: a child process with its standard output
// and standard error read on threads as they come (either may be a given
// descriptor instead: a terminal, a pipe the test reads itself, a file,
// /dev/full), signals sent to it, its exit status.
#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class CCliRun
{
public:
    // Starts the program with args; stderrFd >= 0 is used as its standard
    // error instead of a pipe (a pseudo-terminal, for the progress bar),
    // stdoutFd >= 0 as its standard output. pszProgram: another program
    // (the window's) run the same way. Its environment is this process's
    // without the programs' own variables (KMV210_PORT, ...), so that a
    // developer's settings change no test, with env's ("NAME=value" each)
    // set or put in place of this process's.
    explicit CCliRun(const std::vector<std::string>& args, int stderrFd = -1, int stdoutFd = -1,
                     const char* pszProgram = KMV210_CLI_PATH,
                     const std::vector<std::string>& env = {});
    ~CCliRun(); // kills a program still running
    bool Started() const { return m_pid > 0; }

    void Signal(int sig);
    // The exit status (128 + signal when killed); waits at most timeoutMs,
    // then kills the program and returns -1.
    int Wait(int timeoutMs = 60000);
    // Until standard output has n lines or timeoutMs passed.
    bool WaitForLines(size_t n, int timeoutMs) const;

    std::string Out() const;
    std::string Err() const;
    std::vector<std::string> OutLines() const;

private:
    void Drain(int fd, std::string* pText);

    pid_t m_pid = -1;
    mutable std::mutex m_mutex;
    std::string m_strOut;
    std::string m_strErr;
    std::vector<std::thread> m_readers;
};

// Runs to the end; the exit status.
int RunCli(const std::vector<std::string>& args, std::string* pOut = nullptr, std::string* pErr = nullptr,
           const std::vector<std::string>& env = {});
