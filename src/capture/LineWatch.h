// How long a serial line has been silent, as the one who watches it saw it.
//
// The watcher looks at the line from time to time and says whether it moved
// since the last look (bytes arrived or wait to be taken, a frame went out).
// Only time spent watching counts as silence: when two looks are further
// apart than the longest gap allowed (the watcher was kept off the
// processor, the machine was suspended, the caller did something else in
// between), the silence is counted afresh from the later look. The threads
// that receive were likely held back as well, and what the line did
// meanwhile shows only at the next looks; a watcher that had not looked
// cannot say the line was quiet.
//
// Threads: not thread-safe; the watcher's own thread.
#pragma once

#include <chrono>

class CLineWatch
{
public:
    using Clock = std::chrono::steady_clock;

    CLineWatch(Clock::time_point now, Clock::duration maxGap)
        : m_since(now), m_lastLook(now), m_maxGap(maxGap)
    {
    }

    // One look at the line, at now; bMoved: it moved since the last look.
    // How long it has been silent, as far as the looks show.
    Clock::duration Look(Clock::time_point now, bool bMoved)
    {
        if (bMoved || now - m_lastLook > m_maxGap)
            m_since = now;
        m_lastLook = now;
        return now - m_since;
    }

    // Counting starts afresh at now (the line is known to have moved).
    void Restart(Clock::time_point now) { m_since = m_lastLook = now; }
    // For a watcher whose limit changes (it applies from the next look).
    void SetMaxGap(Clock::duration maxGap) { m_maxGap = maxGap; }

private:
    Clock::time_point m_since;
    Clock::time_point m_lastLook;
    Clock::duration m_maxGap;
};
