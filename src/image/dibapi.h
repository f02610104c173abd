// Questions about a packed DIB, and the objects made from it.
//
// A packed DIB is one movable global memory block: a 40-byte information
// header or a 12-byte core header (told apart by the value 40 in the first
// field), the colour table (4-byte entries after a 40-byte header, 3-byte
// entries after a 12-byte one) and the pixel rows, each padded to 4 bytes,
// bottom row first.
//
// The pointer forms take the start of a locked block and trust it: every
// result is computed from the header fields. The FromHandle forms lock the
// block for the call; the two that build objects from it first check that the
// header, the colour table and the rows it describes lie inside the block
// (DibFitsBlock), so a damaged block gives null instead of a read beyond it.
//
// Threads: no state and no locks; a block is used by one thread at a time.
#pragma once

#include "GdiObjects.h"
#include "GlobalMem.h"

constexpr DWORD DIB_HEADER_SIZE = 40;

BYTE* DibPixels(void* lpbi);
const BYTE* DibPixels(const void* lpbi);
LONG DibPixelWidth(const void* lpbi);
LONG DibPixelHeight(const void* lpbi);
WORD DibBitsPerPixel(const void* lpbi);
WORD DibColorCount(const void* lpbi);
WORD DibColorTableBytes(const void* lpbi);
// 40-byte headers: the bytes of one padded row, signed 32-bit arithmetic.
LONG DibRowBytes(const void* lpbi);
// 40-byte headers: fills in biSizeImage when it is 0, then returns the size of
// the whole packed DIB (header + colour table + biSizeImage).
DWORD DibBlockSize(void* lpbi);
// Whether the DIB that starts at lpbi lies inside blockBytes bytes: the
// header, its colour table and, for an uncompressed DIB with a 40-byte header,
// a positive width and height whose rows fit (with a biSizeImage of 0 or
// between the rows' size and the end); for compressed ones biSizeImage bytes.
BOOL DibFitsBlock(const void* lpbi, size_t blockBytes);

// A logical palette of the DIB's colour table; null without one.
HPALETTE MakeDibPalette(const void* lpbi);
// A DIB section with the DIB's pixels and colour table (40-byte headers).
HBITMAP MakeDibSection(const void* lpbi);

LONG DibPixelWidthFromHandle(HGLOBAL hDib);
LONG DibPixelHeightFromHandle(HGLOBAL hDib);
WORD DibBitsPerPixelFromHandle(HGLOBAL hDib);
HPALETTE MakeDibPaletteFromHandle(HGLOBAL hDib);
HBITMAP MakeDibSectionFromHandle(HGLOBAL hDib);

// A new block of the same size holding a copy of every byte; null for a null
// handle or when no block can be had.
HGLOBAL CloneGlobalBlock(HGLOBAL hMem);
