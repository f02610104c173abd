/*
 * Opens the master of a pseudo-terminal, keeps the slave's path for the code under test, and
 * exchanges bytes with it under a time limit on reading. A failed setup step leaves the master at
 * -1, which Ok() reports, so check that before using the pair.
 */
#include "tests/support/Pty.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

CPtyPair::CPtyPair()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return;
    // The slave can't be opened until it has been granted and unlocked.
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0)
    {
        close(m_master);
        m_master = -1;
        return;
    }
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0)
    {
        close(m_master);
        m_master = -1;
        return;
    }
    m_slavePath = name;
    // Raw on the master side so bytes pass unchanged both ways.
    termios tio;
    if (tcgetattr(m_master, &tio) == 0)
    {
        cfmakeraw(&tio);
        tcsetattr(m_master, TCSANOW, &tio);
    }
}

CPtyPair::~CPtyPair()
{
    CloseMaster();
}

void CPtyPair::CloseMaster()
{
    if (m_master >= 0)
        close(m_master);
    // The -1 keeps the destructor from closing the descriptor a second time, when its number may
    // belong to another file.
    m_master = -1;
}

bool CPtyPair::Write(const void* data, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (length > 0)
    {
        // write may take only part of the data, so the loop goes on with the remainder.
        ssize_t n = write(m_master, p, length);
        if (n < 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

std::vector<unsigned char> CPtyPair::Read(size_t want, int timeoutMs)
{
    std::vector<unsigned char> out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < want)
    {
        // Each wait gets only what is left of the one deadline, so data trickling in can't extend
        // it. On timeout or hang-up the bytes read so far are returned.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd{m_master, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0)
            break;
        unsigned char buf[4096];
        // Capped at what is still wanted, so surplus bytes stay queued for the next Read: a want
        // of 5000 reads at most 4096, then 904.
        ssize_t n = read(m_master, buf, std::min(sizeof buf, want - out.size()));
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}
