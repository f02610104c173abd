// CUiQueue: window updates from any thread, run in order on the UI thread.
//
// Every window update goes through one queue, in the order of the calls,
// whichever thread makes them: a call on the UI thread first runs what other
// threads queued before it and then takes effect at once, so a late progress
// report or engine line can never land after the UI's own later update.
//
// Threads: Run from any thread; the queued calls run on the thread of the
// context object. m_mutex guards the queue and the drain flag; it is never
// held while a queued call runs.
#pragma once

#include "platform/Lock.h"

#include <QObject>
#include <deque>
#include <functional>

class CUiQueue
{
public:
    // pContext: the object whose thread runs the calls, and whose life
    // bounds them (a drain scheduled after it is gone does not run).
    explicit CUiQueue(QObject* pContext) : m_pContext(pContext) {}

    void Run(std::function<void()> fn);

private:
    // Runs queued calls, which may Run again: never with m_mutex held.
    void Drain() KM_EXCLUDES(m_mutex);

    QObject* const m_pContext;
    CMutex m_mutex;
    std::deque<std::function<void()>> m_queue KM_GUARDED_BY(m_mutex);
    bool m_bDrainScheduled KM_GUARDED_BY(m_mutex) = false;
};
