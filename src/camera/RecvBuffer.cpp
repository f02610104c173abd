/*
 * Holds unread bytes as the tail of a vector behind a head offset, from which all indexes given to
 * or returned by the searches are counted.
 */
#include "camera/RecvBuffer.h"

#include <algorithm>
#include <cstring>

namespace
{
// Consumed space is given back only past this size, so short replies never
// move bytes at all.
constexpr size_t kCompactMinimum = 4096;
} // namespace

void CRecvBuffer::Append(const BYTE* pData, size_t count)
{
    m_data.insert(m_data.end(), pData, pData + count);
}

void CRecvBuffer::RemoveFront(size_t n)
{
    // Clamped, so the head never passes the end and Size() cannot wrap below zero.
    m_nHead += std::min(n, Size());
    // With 4096 bytes consumed, a storage of 8192 is compacted but one of 10000 is not, so a
    // compaction never moves more bytes than it drops.
    if (m_nHead == m_data.size())
        Clear();
    else if (m_nHead >= kCompactMinimum && m_nHead * 2 >= m_data.size())
        Compact();
}

void CRecvBuffer::RemoveAfter(size_t keep, size_t n)
{
    keep = std::min(keep, Size());
    n = std::min(n, Size() - keep);
    // Slide the kept bytes forward over the removed ones: cost is keep, not the tail.
    std::memmove(m_data.data() + m_nHead + n, m_data.data() + m_nHead, keep);
    // For A B C D E with keep 1 and n 2, the storage now reads A B A D E, and dropping two leaves
    // A D E.
    RemoveFront(n);
}

void CRecvBuffer::Truncate(size_t n)
{
    if (n < Size())
        m_data.resize(m_nHead + n);
    if (Size() == 0)
        Clear();
}

void CRecvBuffer::Clear()
{
    m_data.clear();
    m_nHead = 0;
}

size_t CRecvBuffer::Find(BYTE b, size_t from) const
{
    if (from >= Size())
        return npos;
    const void* p = std::memchr(Front() + from, b, Size() - from);
    return p ? static_cast<size_t>(static_cast<const BYTE*>(p) - Front()) : npos;
}

size_t CRecvBuffer::FindPair(BYTE first, BYTE second, size_t from) const
{
    // A first byte at the very end is no match yet; the search resumes one byte on, so 76 76 00
    // still yields the pair 76 00 at index 1.
    for (size_t i = Find(first, from); i != npos && i + 1 < Size(); i = Find(first, i + 1))
    {
        if ((*this)[i + 1] == second)
            return i;
    }
    return npos;
}

bool CRecvBuffer::StartsWith(const BYTE* p, size_t count, size_t at) const
{
    return at + count <= Size() && std::memcmp(Front() + at, p, count) == 0;
}

std::vector<BYTE> CRecvBuffer::Snapshot() const
{
    return std::vector<BYTE>(m_data.begin() + static_cast<std::ptrdiff_t>(m_nHead), m_data.end());
}

void CRecvBuffer::Compact()
{
    m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(m_nHead));
    m_nHead = 0;
}
