// Paces bytes at a line rate of 10 bits per byte (start, 8 data, stop).
//
// Bytes are scheduled against the clock from an anchor: byte k of a burst is
// due at anchor + k * 10 / baud seconds. A sender that wakes late writes
// every byte that is due by then, so lateness never accumulates into drift.
// Anchor() starts a new burst (after an idle line, a pause or a stall).
//
// Threads: not thread-safe; the camera's own thread owns it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

class CLinePacer
{
public:
    using Clock = std::chrono::steady_clock;

    void Anchor(Clock::time_point now, unsigned baud)
    {
        m_anchor = now;
        m_nCount = 0;
        m_nBaud = baud ? baud : 1;
    }
    unsigned Baud() const { return m_nBaud; }

    // When the next byte may go.
    Clock::time_point NextDue() const { return m_anchor + Offset(m_nCount); }

    // How many bytes are due by now (0 when the next one is not).
    size_t Allowance(Clock::time_point now) const
    {
        if (now < NextDue())
            return 0;
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_anchor).count();
        unsigned __int128 due = (unsigned __int128)elapsed * m_nBaud / kNsPerByteAtOneBaud + 1;
        return due > m_nCount ? size_t(due - m_nCount) : 0;
    }

    void Consume(size_t n) { m_nCount += n; }

private:
    static constexpr uint64_t kNsPerByteAtOneBaud = 10'000'000'000ULL; // 10 bits
    std::chrono::nanoseconds Offset(uint64_t k) const
    {
        return std::chrono::nanoseconds(
            int64_t((unsigned __int128)k * kNsPerByteAtOneBaud / m_nBaud));
    }

    Clock::time_point m_anchor{};
    uint64_t m_nCount = 0;
    unsigned m_nBaud = 38400;
};
