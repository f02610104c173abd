// CLogHistory: the most recent lines the window's one-line log has shown, in
// the order shown, so that a line replaced a moment later can still be read
// (the "Log…" window) and saved. It is a ring: once full, each new line
// drops the oldest, and the ring counts what it dropped, so that memory
// stays flat over hours of shooting.
//
// Every line ever added has a serial number (0, 1, 2, ...); the ring holds
// the serials [Dropped(), Total()). A view that remembers which serials it
// shows can catch up with Span() and Line() without copying the ring.
//
// Threads: any thread; m_mutex guards the ring and the counts. The window
// adds from the UI thread only, which keeps the order the user saw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Whole-image mode logs about 200 lines a picture at 320x240 and block mode
// up to about 1,300 at 640x480: 10,000 lines read back over the last 7 to 50
// pictures, for about 1 MB.
constexpr size_t kLogHistoryLines = 10000;

class CLogHistory
{
public:
    // The serials the ring holds: [first, end).
    struct CSpan
    {
        uint64_t first = 0;
        uint64_t end = 0;
    };

    explicit CLogHistory(size_t nCapacity = kLogHistoryLines);

    void Add(std::string line);
    // The lines held, oldest first.
    std::vector<std::string> Lines() const;
    size_t Count() const;
    size_t Capacity() const { return m_nCapacity; }
    // Lines dropped to make room; also the serial of the oldest line held.
    uint64_t Dropped() const;
    CSpan Span() const;
    // The line with this serial; false when it has been dropped or not yet
    // added.
    bool Line(uint64_t serial, std::string& line) const;
    // "… N earlier lines dropped" once the ring has dropped any, else empty.
    std::string DroppedNote() const;
    // The note (when there is one) and the lines, each ended by "\n".
    std::string Text() const;
    // Writes Text() to a new or existing file (replacing its contents);
    // false with the system's reason.
    bool SaveTo(const std::string& path, std::string& error) const;

    static std::string DroppedNote(uint64_t dropped);

private:
    const size_t m_nCapacity;
    mutable std::mutex m_mutex;
    // Serial s lives at m_lines[s % m_nCapacity]. A new line takes its
    // slot's place with its own buffer: a slot that kept the largest buffer
    // it ever held would creep up to the longest line's size.
    std::vector<std::string> m_lines; // m_mutex
    uint64_t m_nTotal = 0;            // m_mutex: lines added in all
};
