/*
 * Keeps the newest lines in a vector that grows to its capacity and is then overwritten in place.
 * No head index is stored: the slot for the next line, the oldest serial and the dropped count all
 * follow from the running total and the vector's size. The mutex is not recursive, so code holding
 * it must not call a member that locks; the static DroppedNote takes no lock and may be used
 * there.
 */
#include "app/LogHistory.h"

#include "platform/StrFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// At least one slot, since the capacity is the divisor in each slot calculation.
CLogHistory::CLogHistory(size_t nCapacity) : m_nCapacity(std::max<size_t>(nCapacity, 1)) {}

void CLogHistory::Add(std::string line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // While filling, the size equals the total, so push_back lands on the serial's own slot. With
    // capacity 3, serial 3 then replaces serial 0 in slot 0.
    if (m_lines.size() < m_nCapacity)
        m_lines.push_back(std::move(line));
    else
        m_lines[m_nTotal % m_nCapacity] = std::move(line);
    ++m_nTotal;
}

CLogHistory::CSpan CLogHistory::Span() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return CSpan{m_nTotal - m_lines.size(), m_nTotal};
}

std::vector<std::string> CLogHistory::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    lines.reserve(m_lines.size());
    for (uint64_t s = m_nTotal - m_lines.size(); s < m_nTotal; ++s)
        lines.push_back(m_lines[s % m_nCapacity]);
    return lines;
}

size_t CLogHistory::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

uint64_t CLogHistory::Dropped() const
{
    return Span().first;
}

bool CLogHistory::Line(uint64_t serial, std::string& line) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (serial >= m_nTotal || serial < m_nTotal - m_lines.size())
        return false;
    line = m_lines[serial % m_nCapacity];
    return true;
}

std::string CLogHistory::DroppedNote(uint64_t dropped)
{
    if (dropped == 0)
        return std::string();
    return StrFormat("… %llu earlier line%s dropped", static_cast<unsigned long long>(dropped),
                     dropped == 1 ? "" : "s");
}

std::string CLogHistory::DroppedNote() const
{
    return DroppedNote(Dropped());
}

std::string CLogHistory::Text() const
{
    // One lock for the note and the lines, so that they agree.
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint64_t first = m_nTotal - m_lines.size();
        if (first > 0)
            text = DroppedNote(first) + "\n";
        for (uint64_t s = first; s < m_nTotal; ++s)
            text += m_lines[s % m_nCapacity] + "\n";
    }
    return text;
}

bool CLogHistory::SaveTo(const std::string& path, std::string& error) const
{
    const std::string text = Text();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return (error = std::strerror(errno)), false;
    bool bOk = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (!bOk)
        error = std::strerror(errno);
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed save.
    if (std::fclose(f) != 0 && bOk)
        return (error = std::strerror(errno)), false;
    return bOk;
}
