// CRecvThreadGate: the bond between one receive thread and its engine.
//
// POSIX cannot end a thread by force. When the engine gives up waiting for
// its receive thread, it abandons the thread instead: from then on the thread
// must not call the owner, touch the receive buffer or touch the engine at
// all (the engine may be gone by the time the thread wakes up). The gate
// makes that safe. The thread marks where it is:
//   Busy   - running engine code (a pass, the stop check); touches the engine;
//   Parked - inside a call to the owner or a sleep; touches nothing;
//   Idle   - between passes.
// Abandon waits while the thread is Busy (engine code between owner calls is
// short and never waits for anything slow), then marks the thread abandoned;
// every later Enter or Unpark of that thread answers FALSE and the thread
// unwinds without touching anything.
//
// The gate is shared (std::shared_ptr) by the engine and the thread, so it
// outlives whichever of the two goes first.
//
// Threads: the receive thread calls Enter/Leave/Park/Unpark; the stopping
// thread calls Abandon. m_mutex guards every field.
#pragma once

#include "camera/RecvLock.h"

#include <condition_variable>
#include <mutex>

class CSerialCamera;

class CRecvThreadGate
{
public:
    explicit CRecvThreadGate(CSerialCamera* pEngine) : m_pEngine(pEngine) {}

    CSerialCamera* Engine() const { return m_pEngine; }

    // Idle -> Busy. FALSE when the thread was abandoned.
    bool Enter();
    // Busy -> Idle. FALSE when the thread was abandoned.
    bool Leave();
    // Busy -> Parked, before a call to the owner or a sleep.
    void Park();
    // Parked -> Busy. FALSE when the thread was abandoned meanwhile.
    bool Unpark();

    // Waits until the thread is not Busy, then abandons it. Returns the
    // thread's lock token (0 if it never ran) so that the caller can take
    // m_csRecv away from it.
    CRecvLock::Token Abandon();
    bool Abandoned() const;

private:
    enum class EState { Idle, Busy, Parked };

    CSerialCamera* const m_pEngine;
    mutable std::mutex m_mutex;
    std::condition_variable m_cvNotBusy;
    EState m_state = EState::Idle;
    bool m_bAbandoned = false;
    CRecvLock::Token m_token = 0;
};

// The gate of the receive thread that runs on the calling thread, or null
// (a test that runs a pass itself).
CRecvThreadGate* CurrentRecvGate();
void SetCurrentRecvGate(CRecvThreadGate* pGate);
