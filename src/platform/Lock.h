// Recursive locks ("critical sections"): the holder may enter again.
//
// CCriticalSection is a plain recursive mutex with Enter/Leave names so that
// the lock discipline of the engine reads as its design states it;
// CLockGuard holds one for a scope. CMutex is a plain (not recursive) mutex
// with the same checked contract, and CMutexLock holds one for a scope (with
// a std::unique_lock inside for condition variables). All four carry Clang's
// thread-safety attributes (see ThreadSafety.h): the compiler checks that a
// member guarded by one is only touched with it held.
#pragma once

#include "platform/ThreadSafety.h"

#include <mutex>

class KM_CAPABILITY("mutex") CCriticalSection
{
public:
    void Enter() KM_ACQUIRE() { m_mutex.lock(); }
    void Leave() KM_RELEASE() { m_mutex.unlock(); }
    bool TryEnter() KM_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

    // For std::lock_guard / std::unique_lock.
    void lock() KM_ACQUIRE() { Enter(); }
    void unlock() KM_RELEASE() { Leave(); }
    bool try_lock() KM_TRY_ACQUIRE(true) { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

class KM_SCOPED_CAPABILITY CLockGuard
{
public:
    explicit CLockGuard(CCriticalSection& cs) KM_ACQUIRE(cs) : m_cs(cs) { m_cs.Enter(); }
    ~CLockGuard() KM_RELEASE() { m_cs.Leave(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    CCriticalSection& m_cs;
};

class KM_CAPABILITY("mutex") CMutex
{
public:
    void lock() KM_ACQUIRE() { m_mutex.lock(); }
    void unlock() KM_RELEASE() { m_mutex.unlock(); }
    bool try_lock() KM_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
    // For std::condition_variable, through CMutexLock::Native.
    std::mutex& Native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

// Holds a CMutex for a scope. A condition variable waits on Native(); the
// wait gives the mutex up and takes it back, so to the checker it stays held.
class KM_SCOPED_CAPABILITY CMutexLock
{
public:
    explicit CMutexLock(CMutex& mutex) KM_ACQUIRE(mutex) : m_lock(mutex.Native()) {}
    ~CMutexLock() KM_RELEASE() {}
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;
    std::unique_lock<std::mutex>& Native() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
};
