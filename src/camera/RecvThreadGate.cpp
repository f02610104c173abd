/*
 * State, abandoned flag and token change under one mutex, so a thread either turns Busy before
 * Abandon looks, and is waited for, or is refused afterwards.
 */
#include "camera/RecvThreadGate.h"

namespace
{
thread_local CRecvThreadGate* t_pRecvGate = nullptr;
}

CRecvThreadGate* CurrentRecvGate()
{
    return t_pRecvGate;
}

void SetCurrentRecvGate(CRecvThreadGate* pGate)
{
    t_pRecvGate = pGate;
}

bool CRecvThreadGate::Enter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bAbandoned)
        return false;
    // Recorded by the entering thread itself, because Abandon runs on another thread and must
    // return this one's token.
    m_token = CRecvLock::CurrentToken();
    m_state = EState::Busy;
    return true;
}

bool CRecvThreadGate::Leave()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = EState::Idle;
    m_cvNotBusy.notify_all();
    return !m_bAbandoned;
}

void CRecvThreadGate::Park()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = EState::Parked;
    m_cvNotBusy.notify_all();
}

bool CRecvThreadGate::Unpark()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bAbandoned)
        return false;
    m_state = EState::Busy;
    return true;
}

CRecvLock::Token CRecvThreadGate::Abandon()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait has no time limit: only Leave or Park ends it. The mutex stays held from the passed
    // test until the flag is set, so no Enter or Unpark fits between.
    m_cvNotBusy.wait(lock, [this] { return m_state != EState::Busy; });
    m_bAbandoned = true;
    return m_token;
}

bool CRecvThreadGate::Abandoned() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bAbandoned;
}
