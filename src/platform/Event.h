// Manual-reset events and wait-for-any.
//
// A CEvent stays signalled until Reset. WaitForAny waits on a list of events
// and, optionally, file descriptors; when several are ready at once the lowest
// index wins. Each event keeps an eventfd, so one poll() covers events and
// descriptors alike and a waiting thread never spins.
//
// Threads: Set, Reset, IsSet and waits may run on any thread at once.
#pragma once

#include "platform/Types.h"

#include <atomic>
#include <mutex>
#include <vector>

class CEvent
{
public:
    explicit CEvent(bool initiallySet = false);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits at most timeoutMs (0: only looks) until the event is set.
    bool Wait(int timeoutMs) const;

    // The eventfd, or -1 when it could not be made (CreateError says why).
    int Fd() const { return m_fd; }
    int CreateError() const { return m_nCreateError; }

private:
    int m_fd;
    int m_nCreateError = 0;
    mutable std::mutex m_mutex;
    bool m_bSet;
};

// One entry of a wait list: either an event or a file descriptor.
struct CWaitItem
{
    static CWaitItem ForEvent(CEvent* pEvent) { return CWaitItem{pEvent, -1, 0, 0}; }
    static CWaitItem ForFd(int fd, short events) { return CWaitItem{nullptr, fd, events, 0}; }

    CEvent* pEvent;
    int fd;
    short events;  // poll() events to wait for on fd
    short revents; // what poll() reported for fd after the wait
};

constexpr int WAIT_TIMEOUT_RESULT = -1;
constexpr int WAIT_FAILED_RESULT = -2;
constexpr int WAIT_INFINITE = -1;

// Waits until an item is ready and returns the lowest ready index, or
// WAIT_TIMEOUT_RESULT, or WAIT_FAILED_RESULT (errno holds the reason).
// A descriptor counts as ready when poll() reports any of its events or an
// error/hang-up condition; its revents are stored back into the item.
int WaitForAny(std::vector<CWaitItem>& items, int timeoutMs = WAIT_INFINITE);

// Convenience for a list of events only.
int WaitForAnyEvent(CEvent* const* events, int count, int timeoutMs = WAIT_INFINITE);
