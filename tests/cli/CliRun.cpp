/*
 * Starts a program with posix_spawn and collects what it writes. Each standard stream without a
 * given descriptor gets a pipe, which a thread running Drain empties into a string under m_mutex,
 * so the text can be read while the program runs. Wait reaps the process and joins the threads,
 * after which the text is complete; the destructor does the same for a program still running,
 * killing it first.
 */
#include "tests/cli/CliRun.h"

#include "tests/support/TestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

CCliRun::CCliRun(const std::vector<std::string>& args, int stderrFd, int stdoutFd,
                 const char* pszProgram, const std::vector<std::string>& env)
{
    // -1 marks a stream without a pipe; the checks at the end then start no reader for it.
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if ((stdoutFd < 0 && pipe2(out, O_CLOEXEC) != 0) ||
        (stderrFd < 0 && pipe2(err, O_CLOEXEC) != 0))
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, stderrFd >= 0 ? stderrFd : err[1], 2);
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), pszProgram);
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** p = environ; *p; ++p)
    {
        const std::string v = *p;
        // Keeps the '=' so that only whole names match: "PATH=" is not a prefix of "PATHS=x".
        const std::string name = v.substr(0, v.find('=') + 1);
        bool bGiven = false;
        for (const std::string& e : env)
            bGiven = bGiven || e.rfind(name, 0) == 0;
        if (!bGiven && name != "KMV210_PORT=" && name != "KMV210_BAUD=" && name != "KMV210_SN=")
            variables.push_back(v);
    }
    variables.insert(variables.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    if (posix_spawn(&m_pid, pszProgram, &actions, nullptr, pointers.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out[0] >= 0)
    {
        // The child must hold the only write end, or Drain would never see end of file and the
        // joins would hang.
        close(out[1]);
        m_readers.emplace_back(&CCliRun::Drain, this, out[0], &m_strOut);
    }
    if (err[0] >= 0)
    {
        close(err[1]);
        m_readers.emplace_back(&CCliRun::Drain, this, err[0], &m_strErr);
    }
}

CCliRun::~CCliRun()
{
    if (m_pid > 0)
    {
        // The kill comes before the joins: the readers end only when the pipe's write end is
        // closed.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (std::thread& t : m_readers)
        t.join();
}

void CCliRun::Drain(int fd, std::string* pText)
{
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
    {
        // Locked for the append only, so a blocked read does not hold up Out or Err.
        std::lock_guard<std::mutex> lock(m_mutex);
        pText->append(buf, static_cast<size_t>(n));
    }
    close(fd);
}

void CCliRun::Signal(int sig)
{
    if (m_pid > 0)
        kill(m_pid, sig);
}

int CCliRun::Wait(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    int status = 0;
    bool bEnded = WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs);
    if (!bEnded)
        return -1; // the destructor kills it
    // Once reaped, the number may belong to another process; -1 keeps Signal and the destructor
    // off it.
    m_pid = -1;
    for (std::thread& t : m_readers)
        t.join();
    m_readers.clear();
    // An exit with 1 gives 1; death by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool CCliRun::WaitForLines(size_t n, int timeoutMs) const
{
    return WaitUntil([&] { return OutLines().size() >= n; }, timeoutMs);
}

std::string CCliRun::Out() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strOut;
}

std::string CCliRun::Err() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strErr;
}

std::vector<std::string> CCliRun::OutLines() const
{
    return Lines(Out());
}

int RunCli(const std::vector<std::string>& args, std::string* pOut, std::string* pErr,
           const std::vector<std::string>& env)
{
    CCliRun run(args, -1, -1, KMV210_CLI_PATH, env);
    int status = run.Wait();
    if (pOut)
        *pOut = run.Out();
    if (pErr)
        *pErr = run.Err();
    return status;
}
