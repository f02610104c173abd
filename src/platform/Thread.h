// Threads with exit codes.
//
// CThread::Begin starts a callable at once; its return value is the thread's
// exit code. Whatever the callable holds (a lambda's captures) is released on
// the thread as soon as it returns, before the exit code is published: once
// Join has seen the end, the thread keeps nothing of the caller's alive. The
// returned handle is shared: the thread keeps its own reference while it
// runs, so a caller that drops the handle (as the framework's self-deleting
// thread objects allow) never leaves a dangling object behind.
//
// POSIX cannot end a thread by force. Callers that must "terminate" a thread
// instead make it harmless (see CSerialPort and CSerialCamera) and drop the
// handle: the thread finishes on its own whenever it can. StopThreadInPasses
// is the one stop loop they share.
//
// Threads: every member may be called from any thread.
#pragma once

#include "platform/Types.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CThread : public std::enable_shared_from_this<CThread>
{
public:
    using Proc = std::function<DWORD()>;

    // Returns null when the system cannot start a thread.
    static std::shared_ptr<CThread> Begin(Proc proc, const char* pszName = nullptr);

    // STILL_ACTIVE while the procedure runs, else its exit code.
    DWORD GetExitCode() const;
    bool IsRunning() const;
    // Waits up to timeoutMs (negative: no limit); TRUE when the thread ended.
    bool Join(int timeoutMs = -1) const;
    // True when called on this thread itself.
    bool IsCurrent() const;

    ~CThread();

private:
    CThread() = default;
    void Run(Proc proc);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    bool m_bRunning = true;
    DWORD m_dwExitCode = STILL_ACTIVE;
    std::string m_strName;
    unsigned long m_nativeId = 0;
};

// A stop gives a thread kStopPasses passes of kStopPassMs to end.
constexpr int kStopPasses = 50;
constexpr DWORD kStopPassMs = 20;

// Stops a thread that watches a stop request. While isRunning() holds, each
// pass calls requestStop() and waits kStopPassMs (a pass ends early when
// pThread ends; with no pThread it is a plain pause). After the last pass
// onHung runs, with no further look at isRunning(): the caller decides from
// the thread's exit code (or its own flag) how to abandon it. true when
// isRunning() turned false within the passes, false after onHung.
// Called by the thread that owns the stopped one, never by pThread itself.
bool StopThreadInPasses(const CThread* pThread, const std::function<bool()>& isRunning,
                        const std::function<void()>& requestStop,
                        const std::function<void()>& onHung);

void Sleep(DWORD milliseconds);
