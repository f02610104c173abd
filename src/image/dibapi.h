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

#include "platform/GlobalMem.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"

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

// Painting a picture of more than 8 bits per pixel on a display of 8 or
// fewer. Every paint reduces the picture afresh to an 8-bit copy whose
// colours come from a fixed 256-colour palette of 3 bits of red, 3 of green
// and 2 of blue (the 3-3-2 palette), passing a quarter of each pixel's
// quantisation error down to the next stored row and twice that to the
// pixel on its right; it then matches that palette to the display's system
// palette and copies the result in with StretchDIBits. Nothing made for a
// paint survives it. On a display without palette support the 3-3-2
// palette is used as it is.
//
// Threads: the UI thread's paint only; these calls reset and fill the
// system palette, which the whole display shares.

// Entry i: red, green, blue; red = L8[bits 7..5 of i], green = L8[bits
// 4..2], blue = L4[bits 1..0], with L8 = k * 255 / 7 rounded and L4 = k * 85.
extern const BYTE (&g_palette332)[256][3];

// Widest picture the dither takes: its 24-bit rows must fit 16 bits.
constexpr LONG DITHER_MAX_WIDTH = 21844;
constexpr LONG DITHER_MAX_HEIGHT = 65535;

// Paints the part src (left, top, right, bottom from the picture's top-left)
// of the DIB onto dest of hdc; returns the scan lines copied, 0 on failure
// (nothing painted). The DIB is only read.
int StretchPaintDib(HDC hdc, const RECT& dest, HGLOBAL hDib, const RECT& src);
// A new 8-bit DIB block of the 24-bit DIB, dithered to the 3-3-2 palette and
// remapped to the system palette's indices and colours; a DIB of 8 bits or
// fewer comes back as a copy. Null on failure, and for DIBs the dither does
// not take (see DitherRowsTo332; uncompressed 24 bits, bottom-up, 40-byte
// header). Shows the wait cursor while it works.
HGLOBAL ReduceDibTo8Bit(HGLOBAL hDib);
// Dithers the rows of a 24-bit DIB starting at pBits (rows of
// ((3 * width + 3) / 4) * 4 bytes, in storage order) into a new, unlocked
// block of one 3-3-2 index per pixel, rows of ((width + 3) / 4) * 4 bytes in
// the same order. Null for a width outside 1..DITHER_MAX_WIDTH, a height
// outside 1..DITHER_MAX_HEIGHT, or when memory cannot be had.
HGLOBAL DitherRowsTo332(const BYTE* pBits, LONG width, LONG height);
// Quantises one 24-bit row (blue, green, red per pixel) in place: the
// indices build up over the first width bytes of pCurrent, and the error
// goes to the pixels of pNext (the next stored row) and to the right.
void DitherRowTo332(int width, BYTE* pCurrent, BYTE* pNext);
// The 3-3-2 palette matched to the system palette, or the plain 3-3-2
// palette when the display has none. The caller deletes it.
HPALETTE Make332Palette();
// A new palette holding exactly the system palette after hPal has been
// realised in the foreground, so that its indices are the device's own:
// static entries with flags 0, the others with PC_NOCOLLAPSE. Null (and the
// trace "Not a palettized device") on a display without palette support.
HPALETTE MatchSystemPalette(HPALETTE hPal);
// A new palette with the same entries; null for none or an empty one.
HPALETTE ClonePalette(HPALETTE hPal);
// Rewrites an 8-bit DIB with 256 colour-table entries so that its indices and
// colour table are the palette's (each old colour to the nearest palette
// entry). FALSE, and nothing changed, for any other DIB or a null palette.
BOOL RemapDibToPalette(HGLOBAL hDib, HPALETTE hPal);
// The DIB at another depth, through a device-dependent bitmap of the screen
// and back. Null on failure.
HGLOBAL ConvertDibBitDepth(HGLOBAL hDib, WORD bits, DWORD compression);
// A bitmap of the screen's format holding the DIB, made with hPal (when
// given) realised in the foreground. Null on failure.
HBITMAP DibToDeviceBitmap(HGLOBAL hDib, HPALETTE hPal);
// A new DIB block of the bitmap at bits per pixel (0: 1, 4, 8 or 24 after the
// bitmap's own), colours of 8 bits or fewer matched to hPal (the default
// palette when null). Null on failure.
HGLOBAL DeviceBitmapToDib(HBITMAP hBitmap, WORD bits, DWORD compression, HPALETTE hPal);
