// Movable, zero-filled memory blocks addressed by handle.
//
// A packed DIB travels as one such block; ownership goes with the handle.
// Locking gives the block's address for one operation; a block may be grown
// (GlobalReAlloc) while unlocked. The layer counts live blocks so that tests
// can show that a paint or a decode leaves nothing behind.
//
// Threads: any thread; a given block is used by one thread at a time.
#pragma once

#include "platform/Types.h"

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Largest block the layer hands out. A request above it fails like an
// allocation the system refuses, so a size read from a file can never make
// the process take gigabytes.
constexpr size_t GLOBAL_MAX_BLOCK = size_t(256) * 1024 * 1024;

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
void* GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
size_t GlobalSize(HGLOBAL hMem);
// Grows or shrinks the block, keeping its bytes; new bytes are zero.
// Returns the (same) handle, or null when the size cannot be had; the
// original block is then unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, size_t bytes, UINT flags);
// Returns null on success, like the system call.
HGLOBAL GlobalFree(HGLOBAL hMem);

// Number of blocks allocated and not yet freed, for leak checks in tests.
long GlobalLiveBlocks();
