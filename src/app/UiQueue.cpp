/*
 * Passes functions through one locked queue to the context object's thread. Run appends; Drain
 * takes them off until none are left, called directly on that thread and by a posted event
 * otherwise.
 */
#include "app/UiQueue.h"

#include <QThread>

void CUiQueue::Run(std::function<void()> fn)
{
    const bool bOnUi = QThread::currentThread() == m_pContext->thread();
    bool bSchedule = false;
    {
        CMutexLock lock(m_mutex);
        m_queue.push_back(std::move(fn));
        // One drain empties the whole queue, so three quick calls from other threads post one
        // event.
        if (!bOnUi && !m_bDrainScheduled)
            bSchedule = m_bDrainScheduled = true;
    }
    if (bOnUi)
        Drain();
    else if (bSchedule)
        QMetaObject::invokeMethod(
            m_pContext, [this]() { Drain(); }, Qt::QueuedConnection);
}

void CUiQueue::Drain()
{
    for (;;)
    {
        std::function<void()> fn;
        {
            CMutexLock lock(m_mutex);
            if (m_queue.empty())
            {
                // Cleared under the lock that saw the queue empty, so a later push schedules a new
                // drain and is not stranded.
                m_bDrainScheduled = false;
                return;
            }
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // fn has already left the queue, so a nested Run from it goes on with the next entry.
        fn();
    }
}
