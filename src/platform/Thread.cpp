/*
 * Runs a procedure on a detached thread and publishes its end through a mutex and a condition
 * variable. Begin creates the shared object and starts Run, which stores the exit code, clears
 * m_bRunning and wakes the waiters in Join. As the thread is detached, Join waits for that flag
 * and not for the system thread itself. StopThreadInPasses builds a bounded stop loop on top of
 * Join.
 */
#include "platform/Thread.h"

#include <chrono>
#include <pthread.h>
#include <thread>

std::shared_ptr<CThread> CThread::Begin(Proc proc, const char* pszName)
{
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<CThread> self(new CThread());
    if (pszName)
        self->m_strName = pszName;
    try
    {
        // The thread holds a reference of its own until the procedure returns.
        std::thread t([self, proc = std::move(proc)]() mutable { self->Run(std::move(proc)); });
        t.detach();
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }
    return self;
}

void CThread::Run(Proc proc)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Until this is stored m_nativeId is 0, so IsCurrent has nothing to match before the
        // thread has started running.
        m_nativeId = static_cast<unsigned long>(pthread_self());
    }
    // Linux refuses a thread name longer than 15 characters plus the null, so a longer one is cut.
    if (!m_strName.empty())
        pthread_setname_np(pthread_self(), m_strName.substr(0, 15).c_str());
    // Runs without the lock, so other threads can query the state or wait in Join meanwhile.
    DWORD code = proc();
    proc = nullptr; // its captures go before anyone can see the end
    std::lock_guard<std::mutex> lock(m_mutex);
    // Code and flag change under one lock, so whoever sees m_bRunning false also sees the final
    // exit code.
    m_dwExitCode = code;
    m_bRunning = false;
    m_ended.notify_all();
}

CThread::~CThread() = default;

DWORD CThread::GetExitCode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bRunning ? STILL_ACTIVE : m_dwExitCode;
}

bool CThread::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bRunning;
}

bool CThread::Join(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs < 0)
    {
        // The condition is tested before waiting, so a thread that has already ended returns at
        // once and a spurious wake-up goes back to waiting.
        m_ended.wait(lock, [this] { return !m_bRunning; });
        return true;
    }
    return m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_bRunning; });
}

bool CThread::IsCurrent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nativeId == static_cast<unsigned long>(pthread_self());
}

bool StopThreadInPasses(const CThread* pThread, const std::function<bool()>& isRunning,
                        const std::function<void()>& requestStop,
                        const std::function<void()>& onHung)
{
    // If isRunning() is false at the start, no stop is requested at all. Otherwise 50 passes of 20
    // ms give the thread about one second before onHung.
    for (int nPasses = 0; isRunning();)
    {
        requestStop();
        if (pThread)
            pThread->Join(static_cast<int>(kStopPassMs));
        else
            Sleep(kStopPassMs);
        if (++nPasses >= kStopPasses)
        {
            onHung();
            return false;
        }
    }
    return true;
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
