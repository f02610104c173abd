// The camera's thread: one poll loop over the wake-up eventfd and the pty
// master. It reads whatever the host sent, feeds the model, and writes the
// queued output when its pause is over and the line rate allows.
#include "sim/VirtualCamera.h"

#include "platform/Trace.h"
#include "sim/LineSpeed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using Clock = CLinePacer::Clock;

namespace
{
constexpr size_t kMaxWrite = 4096;
constexpr int kKeepPaceLookMs = 5;

timespec ToTimespec(Clock::duration d)
{
    auto ns = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
}
} // namespace

void CVirtualCamera::Run()
{
    while (!m_bStop)
    {
        if (HangupDue())
        {
            LingerBeforeHangup();
            std::lock_guard<std::mutex> lock(m_mutex);
            HangUp();
            return;
        }
        Clock::time_point now = Clock::now();
        Clock::time_point due = now;
        const bool bOutput = NextWrite(now, due);
        const bool bWantOut = bOutput && due <= now;
        pollfd fds[2] = {{m_nWakeFd, POLLIN, 0},
                         {m_nMaster, short(POLLIN | (bWantOut ? POLLOUT : 0)), 0}};
        timespec wait = ToTimespec(due - now);
        // A line that keeps its pace does not wait for the pty to take the
        // bytes: it looks again soon, and a full pty then loses them.
        timespec keep = ToTimespec(std::chrono::milliseconds(kKeepPaceLookMs));
        const timespec* pWait = bOutput && !bWantOut      ? &wait
                                : bWantOut && KeepsPace() ? &keep
                                                          : nullptr;
        int rc = ppoll(fds, 2, pWait, nullptr);
        if (rc < 0 && errno != EINTR)
            break;
        if (m_bStop)
            break;
        if (fds[0].revents & POLLIN)
        {
            uint64_t count;
            ssize_t n = read(m_nWakeFd, &count, sizeof count);
            (void)n;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadHost())
            break;
        if (bOutput && !WriteSome(Clock::now()))
            break;
    }
}

// Reads what the host sent and feeds it to the model; false when the master
// failed (the loop then ends rather than spin on the error).
bool CVirtualCamera::ReadHost()
{
    uint8_t buf[kMaxWrite];
    ssize_t n = read(m_nMaster, buf, sizeof buf);
    if (n < 0)
    {
        if (errno == EAGAIN || errno == EINTR)
            return true;
        TRACE("camsim: reading the pty master failed: %s\n", strerror(errno));
        return false;
    }
    if (n == 0)
        return true;
    // The bytes were sent at the speed the host had when it wrote them, which
    // a camera kept off the processor learns late: after a speed change, what
    // ends with the speed frame went at the earlier speed.
    const unsigned host = ReadLineSpeed(m_nSlave);
    const unsigned before = m_nHostBaudSeen;
    m_nHostBaudSeen = host;
    const size_t nEarlier =
        before != 0 && host != before ? BytesThroughLastSpeedFrame(buf, size_t(n)) : 0;
    Receive(buf, nEarlier, before);
    Receive(buf + nEarlier, size_t(n) - nEarlier, host);
    m_cvFrames.notify_all();
    return true;
}

// Bytes the host sent at nHostBaud, to the model: garbled when the camera
// speaks another speed.
void CVirtualCamera::Receive(uint8_t* bytes, size_t n, unsigned nHostBaud)
{
    if (n == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nHostBaud != 0 && nHostBaud != m_model.Baud())
        std::transform(bytes, bytes + n, bytes, GarbleByte);
    Enqueue(m_model.Receive(bytes, n));
    m_nBytesReceived += uint64_t(n);
    const auto now = std::chrono::steady_clock::now();
    m_frameTimes.resize(m_model.FrameLog().size(), now);
}

// Looks at the chunk at the head of the queue: false when there is none,
// else due is when its next byte may go. Starts the chunk's pause when it
// first comes to the head, and anchors the pacer at the end of that pause.
bool CVirtualCamera::NextWrite(Clock::time_point now, Clock::time_point& due)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_output.empty())
        return false;
    if (!m_bFrontStarted)
    {
        m_bFrontStarted = true;
        m_frontDue = now + std::chrono::milliseconds(m_output.front().nDelayMs);
    }
    due = m_frontDue;
    if (now < m_frontDue || !m_bPaced)
        return true;
    if (m_bStalled)
    {
        due = now;
        return true;
    }
    // After an idle line or a pause the burst starts afresh, else bytes keep
    // their places in the running schedule.
    if (m_nFrontOffset == 0 && m_pacer.NextDue() < m_frontDue)
        m_pacer.Anchor(m_frontDue, m_model.Baud());
    if (m_pacer.Baud() != m_model.Baud())
        m_pacer.Anchor(now, m_model.Baud());
    due = std::max(m_frontDue, m_pacer.NextDue());
    return true;
}

// Writes the bytes of the head chunk that are due; false when the line is
// gone (hung up by the fault, or the master failed).
bool CVirtualCamera::WriteSome(Clock::time_point now)
{
    uint8_t buf[kMaxWrite];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_output.empty() || now < m_frontDue)
            return true;
        if (m_bStalled && m_bPaced)
            m_pacer.Anchor(now, m_model.Baud());
        m_bStalled = false;
        const CSimChunk& front = m_output.front();
        uint64_t want = std::min<uint64_t>(kMaxWrite, front.Size() - m_nFrontOffset);
        if (m_bPaced)
            want = std::min<uint64_t>(want, m_pacer.Allowance(now));
        long limit = m_model.Faults().nHangupAfterBytes;
        if (limit >= 0)
            want = std::min<uint64_t>(want, uint64_t(limit) - std::min<uint64_t>(m_nBytesSent, limit));
        // A stalled camera keeps the line but sends nothing more.
        long stall = m_model.Faults().nStallAfterBytes;
        if (stall >= 0 && m_nBytesSent >= uint64_t(stall))
        {
            m_output.clear();
            m_nFrontOffset = 0;
            m_bFrontStarted = false;
            return true;
        }
        if (stall >= 0)
            want = std::min<uint64_t>(want, uint64_t(stall) - m_nBytesSent);
        n = size_t(want);
        for (size_t i = 0; i < n; ++i)
        {
            uint64_t at = m_nFrontOffset + i;
            buf[i] = at < front.bytes.size() ? front.bytes[at] : 0;
        }
    }
    if (n == 0)
        return true;
    if (SpeedsDiffer())
        std::transform(buf, buf + n, buf, GarbleByte);
    ssize_t written = write(m_nMaster, buf, n);
    if (written < 0)
    {
        if (errno == EAGAIN || errno == EINTR)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (errno == EAGAIN && m_bPaced && m_model.Faults().bKeepSending)
                DropUnreadInput();
            else
                m_bStalled = true;
            return true;
        }
        TRACE("camsim: writing the pty master failed: %s\n", strerror(errno));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nBytesSent += uint64_t(written);
    m_nFrontOffset += uint64_t(written);
    m_pacer.Consume(size_t(written));
    if (m_nFrontOffset >= m_output.front().Size())
    {
        m_output.pop_front();
        m_nFrontOffset = 0;
        m_bFrontStarted = false;
    }
    return true;
}

bool CVirtualCamera::KeepsPace() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bPaced && m_model.Faults().bKeepSending;
}

// The pty is full: no host reads the line. A real line does not wait for a
// reader, so what is queued for the host is dropped (read off the camera's
// own slave end) and the camera keeps its pace. Caller holds m_mutex.
void CVirtualCamera::DropUnreadInput()
{
    uint8_t junk[kMaxWrite];
    uint64_t dropped = 0;
    for (ssize_t n; (n = read(m_nSlave, junk, sizeof junk)) > 0;)
        dropped += uint64_t(n);
    TRACE("camsim: nobody reads the line: %llu bytes lost\n", (unsigned long long)dropped);
}

bool CVirtualCamera::HangupDue() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    long limit = m_model.Faults().nHangupAfterBytes;
    return limit >= 0 && m_nBytesSent >= uint64_t(limit);
}

// Gives the host a moment to read what was sent before the line drops (a
// pty discards unread input when its master closes): until the slave's
// input queue is empty, but never before 20 ms, so that bytes still on their
// way into the queue count; at most 2 s when nobody reads.
void CVirtualCamera::LingerBeforeHangup()
{
    const Clock::time_point start = Clock::now();
    while (!m_bStop && Clock::now() - start < std::chrono::seconds(2))
    {
        int pending = 0;
        if (ioctl(m_nSlave, FIONREAD, &pending) != 0)
            return;
        if (pending == 0 && Clock::now() - start >= std::chrono::milliseconds(20))
            return;
        pollfd wake{m_nWakeFd, POLLIN, 0};
        poll(&wake, 1, 2); // Stop() ends the wait at once
    }
}

bool CVirtualCamera::SpeedsDiffer() const
{
    unsigned host = ReadLineSpeed(m_nSlave);
    std::lock_guard<std::mutex> lock(m_mutex);
    return host != 0 && host != m_model.Baud();
}

// Caller holds m_mutex. Closes both ends: the host sees POLLHUP and EIO.
void CVirtualCamera::HangUp()
{
    TRACE("camsim: hanging up after %llu bytes\n", (unsigned long long)m_nBytesSent);
    if (m_nSlave >= 0)
        close(m_nSlave);
    if (m_nMaster >= 0)
        close(m_nMaster);
    m_nSlave = -1;
    m_nMaster = -1;
    m_output.clear();
    m_bHungUp = true;
}
