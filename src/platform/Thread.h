// Threads with exit codes.
//
// CThread::Begin starts a procedure at once with one pointer argument; the
// procedure's return value is the thread's exit code. The returned handle is
// shared: the thread keeps its own reference while it runs, so a caller that
// drops the handle (as the framework's self-deleting thread objects allow)
// never leaves a dangling object behind.
//
// POSIX cannot end a thread by force. Callers that must "terminate" a thread
// instead make it harmless (see CSerialPort and CSerialCamera) and drop the
// handle: the thread finishes on its own whenever it can.
//
// Threads: every member may be called from any thread.
#pragma once

#include "platform/Types.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class CThread : public std::enable_shared_from_this<CThread>
{
public:
    using Proc = DWORD (*)(void* pParam);

    // Returns null when the system cannot start a thread.
    static std::shared_ptr<CThread> Begin(Proc proc, void* pParam, const char* pszName = nullptr);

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
    void Run(Proc proc, void* pParam);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    bool m_bRunning = true;
    DWORD m_dwExitCode = STILL_ACTIVE;
    std::string m_strName;
    unsigned long m_nativeId = 0;
};

void Sleep(DWORD milliseconds);
