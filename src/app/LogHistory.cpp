#include "app/LogHistory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void CLogHistory::Add(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line);
}

std::vector<std::string> CLogHistory::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

size_t CLogHistory::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

std::string CLogHistory::Text() const
{
    std::string text;
    for (const std::string& line : Lines())
        text += line + "\n";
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
    if (std::fclose(f) != 0 && bOk)
        return (error = std::strerror(errno)), false;
    return bOk;
}
