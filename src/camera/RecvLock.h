// CRecvLock: the lock of the engine's receive buffer (m_csRecv).
//
// A recursive lock like CCriticalSection, with one more capability: a holder
// that has stopped responding can be dispossessed (ForceRelease). POSIX
// cannot end a thread by force; when the engine gives up on its receive
// thread, that thread may be stuck inside a call to the owner while it holds
// this lock. Taking the lock away lets ClosePort, OnReceiveByte and the next
// receive thread go on; the dispossessed thread is kept from touching what
// the lock guards by CRecvThreadGate, never by this class.
//
// Each thread is known by a small token (CurrentToken). The uncontended path
// is one compare-and-swap to enter and one store to leave, because the port's
// monitoring thread enters once for every received byte.
//
// Threads: any thread may Enter/Leave; ForceRelease runs on the thread that
// stops the receive thread.
#pragma once

#include "platform/ThreadSafety.h"

#include <atomic>
#include <cstdint>

class KM_CAPABILITY("mutex") CRecvLock
{
public:
    using Token = std::uint32_t;

    // The calling thread's token; never 0.
    static Token CurrentToken()
    {
        Token token = s_token;
        return token != 0 ? token : AssignToken();
    }

    // Enter and Leave are inline: the uncontended path is all that the
    // monitoring thread runs, once per received byte.
    void Enter() KM_ACQUIRE()
    {
        Token me = CurrentToken();
        if (m_owner.load(std::memory_order_relaxed) == me)
        {
            ++m_nDepth;
            return;
        }
        Token expected = 0;
        if (!m_owner.compare_exchange_strong(expected, me, std::memory_order_acquire))
            WaitAndEnter(me);
        m_nDepth = 1;
    }
    void Leave() KM_RELEASE()
    {
        if (m_owner.load(std::memory_order_relaxed) != CurrentToken())
            return LeaveNotHeld();
        if (--m_nDepth > 0)
            return;
        m_owner.store(0);
        if (m_nWaiters.load() > 0)
            m_owner.notify_all();
    }
    bool HeldByCurrentThread() const;

    // If the thread with this token holds the lock, frees it at once (whatever
    // its depth) and wakes the waiters; that thread must not Leave afterwards.
    // TRUE when the lock was taken away.
    // Unannotated: it ends another thread's hold, which the checker cannot see.
    bool ForceRelease(Token holder);

private:
    static Token AssignToken();
    void WaitAndEnter(Token me);
    void LeaveNotHeld();

    // Constant-initialised, so reading it needs no per-access init check.
    static inline thread_local Token s_token = 0;

    std::atomic<Token> m_owner{0}; // 0: free
    std::atomic<int> m_nWaiters{0};
    int m_nDepth = 0; // written only by the holder
};

// Holds a CRecvLock for a scope (for the short users; the parser's pass
// manages its hold itself because a forced stop may take the lock away).
class KM_SCOPED_CAPABILITY CRecvLockGuard
{
public:
    explicit CRecvLockGuard(CRecvLock& lock) KM_ACQUIRE(lock) : m_lock(lock) { m_lock.Enter(); }
    ~CRecvLockGuard() KM_RELEASE() { m_lock.Leave(); }
    CRecvLockGuard(const CRecvLockGuard&) = delete;
    CRecvLockGuard& operator=(const CRecvLockGuard&) = delete;

private:
    CRecvLock& m_lock;
};
