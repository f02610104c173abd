// Recursive locks ("critical sections"): the holder may enter again.
//
// CCriticalSection is a plain recursive mutex with Enter/Leave names so that
// the lock discipline of the engine reads as its design states it;
// CLockGuard holds one for a scope.
#pragma once

#include <mutex>

class CCriticalSection
{
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }

    // For std::lock_guard / std::unique_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

class CLockGuard
{
public:
    explicit CLockGuard(CCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~CLockGuard() { m_cs.Leave(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    CCriticalSection& m_cs;
};
