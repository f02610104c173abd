// CBlockLock: a global memory block locked for one scope and unlocked on
// every way out. Get() is null for a null handle or a failed lock.
//
// Threads: as the block it locks (one thread at a time).
#pragma once

#include "platform/GlobalMem.h"

class CBlockLock
{
public:
    explicit CBlockLock(HGLOBAL h) : m_h(h), m_p(h ? GlobalLock(h) : nullptr) {}
    ~CBlockLock()
    {
        if (m_p)
            GlobalUnlock(m_h);
    }
    CBlockLock(const CBlockLock&) = delete;
    CBlockLock& operator=(const CBlockLock&) = delete;
    void* Get() const { return m_p; }

private:
    HGLOBAL m_h;
    void* m_p;
};
