#include "cli/CliHook.h"

#include "cli/CliSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

CPictureHook::CPictureHook(CCliSession& s, std::string strProgram)
    : m_s(s), m_strProgram(std::move(strProgram))
{
}

void CPictureHook::Start(const std::string& path)
{
    if (m_strProgram.empty())
        return;
    Wait();
    // The program blocks SIGINT, SIGTERM and SIGHUP in every thread (they
    // come through a signalfd) and ignores SIGPIPE and SIGXFSZ (a write
    // error instead); the hook must get them as any program does.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = m_strProgram, argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int nError = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (nError != 0)
    {
        m_s.View().Note("--exec: cannot run " + m_strProgram + " for " + path + ": " +
                        std::strerror(nError));
        return;
    }
    m_pid = pid;
    m_strPath = path;
}

bool CPictureHook::Wait()
{
    // A hook usually ends in a moment: looked at often at first, then
    // every 50 ms, with Ctrl-C heard all along.
    for (int step = 1; m_pid > 0 && !Reap(); step = std::min(step * 2, 50))
        if (!m_s.WaitUntil(CliClock::now() + std::chrono::milliseconds(step)))
            return false;
    return true;
}

bool CPictureHook::Reap()
{
    int status = 0;
    pid_t r;
    do
        r = waitpid(m_pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    const std::string what = "--exec: " + m_strProgram + " " + m_strPath;
    m_pid = -1;
    if (r < 0)
        m_s.View().Note(what + ": cannot wait for it: " + std::strerror(errno));
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        m_s.View().Note(what + " exited with status " + std::to_string(WEXITSTATUS(status)));
    else if (WIFSIGNALED(status))
        m_s.View().Note(what + " was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                        strsignal(WTERMSIG(status)) + ")");
    return true;
}
