#include "camera/RecvLock.h"

#include "platform/Trace.h"

namespace
{
std::atomic<CRecvLock::Token> g_nextToken{1};
}

CRecvLock::Token CRecvLock::AssignToken()
{
    s_token = g_nextToken.fetch_add(1, std::memory_order_relaxed);
    return s_token;
}

void CRecvLock::WaitAndEnter(Token me)
{
    // The waiter count is raised before the owner is looked at again, and
    // Leave stores the owner before it reads the count (both sequentially
    // consistent): one of the two always sees the other, so no wake-up is lost.
    m_nWaiters.fetch_add(1);
    for (;;)
    {
        Token current = m_owner.load();
        if (current == 0)
        {
            if (m_owner.compare_exchange_strong(current, me))
                break;
            continue;
        }
        m_owner.wait(current);
    }
    m_nWaiters.fetch_sub(1);
}

void CRecvLock::LeaveNotHeld()
{
    // A thread that was dispossessed never gets here: its pass does not Leave.
    KM_ASSERT(!"CRecvLock::Leave by a thread that does not hold it");
}

bool CRecvLock::HeldByCurrentThread() const
{
    return m_owner.load(std::memory_order_relaxed) == CurrentToken();
}

bool CRecvLock::ForceRelease(Token holder)
{
    Token expected = holder;
    if (holder == 0 || !m_owner.compare_exchange_strong(expected, 0))
        return false;
    // m_nDepth is left alone: the next holder sets it when it enters.
    m_owner.notify_all();
    return true;
}
