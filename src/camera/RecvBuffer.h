// CRecvBuffer: the engine's receive buffer, bytes not yet consumed.
//
// Bytes are appended at the end and consumed from the front in runs. The
// front is an offset into the storage, so consuming a run costs nothing and
// the rest of the buffer does not move; the consumed space is given back now
// and then (when it is at least half of the storage), which keeps a whole
// image passing through linear in its size. Seen from outside it behaves as
// an array whose remaining bytes move to the front after every removal.
//
// Threads: none of its own; the engine guards it with m_csRecv.
#pragma once

#include "platform/Types.h"

#include <cstddef>
#include <vector>

class CRecvBuffer
{
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    size_t Size() const { return m_data.size() - m_nHead; }
    bool Empty() const { return Size() == 0; }
    BYTE operator[](size_t i) const { return m_data[m_nHead + i]; }
    // The first byte; valid until the next change.
    const BYTE* Front() const { return m_data.data() + m_nHead; }

    void Append(const BYTE* pData, size_t count);
    void Append(BYTE b) { m_data.push_back(b); }
    // Removes the first n bytes (n at most Size()).
    void RemoveFront(size_t n);
    // Removes n bytes that follow the first keep bytes; the keep bytes stay first.
    void RemoveAfter(size_t keep, size_t n);
    // Keeps only the first n bytes.
    void Truncate(size_t n);
    void Clear();

    // Index of the first byte equal to b at or after from, else npos.
    size_t Find(BYTE b, size_t from = 0) const;
    // Index of the first pair "first second" that starts in [from, Size()-2].
    size_t FindPair(BYTE first, BYTE second, size_t from = 0) const;
    // TRUE when the buffer begins with the count bytes at p (and has them).
    bool StartsWith(const BYTE* p, size_t count, size_t at = 0) const;

    std::vector<BYTE> Snapshot() const;

private:
    void Compact();

    std::vector<BYTE> m_data;
    size_t m_nHead = 0; // index of the first unconsumed byte
};
