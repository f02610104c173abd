/*
 * Keeps each block as a small heap record pointing to separately allocated bytes. The handle is
 * the record's address, so it stays valid when GlobalReAlloc moves the bytes. GlobalAlloc and
 * GlobalFree keep the atomic live count in step.
 */
#include "platform/GlobalMem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

struct GlobalBlock
{
    BYTE* pData;
    size_t size;
    int lockCount;
};

namespace
{
std::atomic<long> g_liveBlocks{0};
}

HGLOBAL GlobalAlloc(UINT /*flags*/, size_t bytes)
{
    if (bytes > GLOBAL_MAX_BLOCK)
        return nullptr;
    // Zero-filled always: callers rely on it and nothing relies on garbage.
    BYTE* pData = static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1));
    if (!pData)
        return nullptr;
    // The requested size is recorded, so an empty block reports 0 although one byte backs it.
    GlobalBlock* pBlock = new (std::nothrow) GlobalBlock{pData, bytes, 0};
    if (!pBlock)
    {
        std::free(pData);
        return nullptr;
    }
    ++g_liveBlocks;
    return pBlock;
}

void* GlobalLock(HGLOBAL hMem)
{
    if (!hMem)
        return nullptr;
    ++hMem->lockCount;
    return hMem->pData;
}

BOOL GlobalUnlock(HGLOBAL hMem)
{
    if (!hMem || hMem->lockCount <= 0)
        return FALSE;
    --hMem->lockCount;
    // TRUE means still locked: a count of 2 drops to 1 and gives TRUE, the next call FALSE.
    return hMem->lockCount > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL hMem)
{
    return hMem ? hMem->size : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, size_t bytes, UINT /*flags*/)
{
    // A locked block is refused because realloc may move the bytes under a pointer still in use.
    if (!hMem || bytes > GLOBAL_MAX_BLOCK || hMem->lockCount > 0)
        return nullptr;
    BYTE* pData = static_cast<BYTE*>(std::realloc(hMem->pData, bytes ? bytes : 1));
    if (!pData)
        return nullptr;
    if (bytes > hMem->size)
        std::memset(pData + hMem->size, 0, bytes - hMem->size);
    hMem->pData = pData;
    hMem->size = bytes;
    return hMem;
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    if (!hMem)
        return nullptr;
    std::free(hMem->pData);
    delete hMem;
    --g_liveBlocks;
    return nullptr;
}

long GlobalLiveBlocks()
{
    return g_liveBlocks.load();
}
