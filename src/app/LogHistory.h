// CLogHistory: every line the window's one-line log has shown in this run,
// in the order shown, so that a line replaced a moment later can still be
// read (the "Log…" window) and saved.
//
// Threads: any thread; m_mutex guards the lines. The window adds from the
// UI thread only, which keeps the order the user saw.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class CLogHistory
{
public:
    void Add(const std::string& line);
    std::vector<std::string> Lines() const;
    size_t Count() const;
    // The lines, each ended by "\n".
    std::string Text() const;
    // Writes Text() to a new or existing file (replacing its contents);
    // false with the system's reason.
    bool SaveTo(const std::string& path, std::string& error) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
