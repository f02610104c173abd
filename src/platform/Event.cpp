#include "platform/Event.h"

#include "platform/Trace.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

CEvent::CEvent(bool initiallySet) : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_bSet(false)
{
    // Out of descriptors: the event keeps its flag, but no wait can cover it;
    // every wait that includes it fails with this reason instead of never
    // seeing it set.
    if (m_fd < 0)
    {
        m_nCreateError = errno;
        TRACE("eventfd() failed: %s\n", std::strerror(m_nCreateError));
    }
    if (initiallySet)
        Set();
}

CEvent::~CEvent()
{
    if (m_fd >= 0)
        close(m_fd);
}

void CEvent::Set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bSet)
        return;
    m_bSet = true;
    if (m_fd < 0)
        return;
    uint64_t one = 1;
    ssize_t n = write(m_fd, &one, sizeof one);
    (void)n;
}

void CEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bSet)
        return;
    m_bSet = false;
    if (m_fd < 0)
        return;
    uint64_t value;
    ssize_t n = read(m_fd, &value, sizeof value);
    (void)n;
}

bool CEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSet;
}

bool CEvent::Wait(int timeoutMs) const
{
    std::vector<CWaitItem> items{CWaitItem::ForEvent(const_cast<CEvent*>(this))};
    return WaitForAny(items, timeoutMs) == 0;
}

namespace
{
// The lowest index that is ready now, or -1.
int FirstReady(CWaitItem* items, const pollfd* fds, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (items[i].pEvent)
        {
            if (items[i].pEvent->IsSet())
                return static_cast<int>(i);
        }
        else if (fds[i].revents != 0)
        {
            items[i].revents = fds[i].revents;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The wait itself, over caller-provided arrays (fds has count entries).
int WaitItems(CWaitItem* items, pollfd* fds, size_t count, int timeoutMs)
{
    for (size_t i = 0; i < count; ++i)
    {
        items[i].revents = 0;
        if (items[i].pEvent && items[i].pEvent->Fd() < 0)
        {
            errno = items[i].pEvent->CreateError();
            return WAIT_FAILED_RESULT;
        }
        if (items[i].pEvent)
            fds[i] = pollfd{items[i].pEvent->Fd(), POLLIN, 0};
        else
            fds[i] = pollfd{items[i].fd, items[i].events, 0};
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;)
    {
        int wait = timeoutMs;
        if (timeoutMs > 0)
        {
            // Rounded up: a wait never ends before its time-out.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        int rc = poll(fds, count, wait);
        if (rc < 0)
        {
            if (errno == EINTR)
                continue;
            return WAIT_FAILED_RESULT;
        }
        // An event may have been reset between poll() and now; its flag, not
        // the eventfd, is the truth, so look at the flags in index order.
        int index = FirstReady(items, fds, count);
        if (index >= 0)
            return index;
        if (rc == 0 && timeoutMs >= 0)
            return WAIT_TIMEOUT_RESULT;
        if (timeoutMs == 0)
            return WAIT_TIMEOUT_RESULT;
    }
}
} // namespace

int WaitForAny(std::vector<CWaitItem>& items, int timeoutMs)
{
    std::vector<pollfd> fds(items.size());
    return WaitItems(items.data(), fds.data(), items.size(), timeoutMs);
}

int WaitForAnyEvent(CEvent* const* events, int count, int timeoutMs)
{
    // A short list (the common case, and a receive loop that waits every few
    // milliseconds) is waited on without touching the heap.
    constexpr int kOnStack = 8;
    if (count <= kOnStack)
    {
        CWaitItem items[kOnStack];
        pollfd fds[kOnStack];
        for (int i = 0; i < count; ++i)
            items[i] = CWaitItem::ForEvent(events[i]);
        return WaitItems(items, fds, static_cast<size_t>(count), timeoutMs);
    }
    std::vector<CWaitItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i)
        items.push_back(CWaitItem::ForEvent(events[i]));
    return WaitForAny(items, timeoutMs);
}
