// Making bitmaps and moving pixels between them and DIBs.
//
// CreateDIBSection makes a bitmap whose pixels are the rows of a DIB: the
// caller gets their address and may fill them directly (bottom row first for
// a positive height). Device-dependent bitmaps are in the display's format:
// CreateDIBitmap makes one from a DIB, and GetDIBits reads one back as a DIB
// of the asked format, 1, 4, 8 or 24 bits (colours of 8 bits or fewer are
// matched to the palette selected into the context, whose entries also
// become the DIB's colour table). On a palettized display a device bitmap has 8 bits per pixel and
// holds only the colours the display shows (SystemPalette.h): CreateDIBitmap matches the DIB's
// colours through the context's palette as drawing does.
//
// Supported DIBs: see DibConvert.h (40-byte header, uncompressed, 1 to 32 bits,
// RGB colour tables). Threads: as GdiObjects.h.
#pragma once

#include "platform/gdi/DeviceContext.h"

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppBits, void* hSection,
                         DWORD offset);
// Colour table of the DIB section selected into a memory context: returns
// the entries set (0 when no section of 8 bits or fewer is selected).
UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* pColors);

// Only initialised bitmaps (CBM_INIT) of the DIB's own size: pHeader
// describes the same picture as pbmi. Null otherwise.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pHeader, DWORD init, const void* pBits,
                       const BITMAPINFO* pbmi, UINT usage);
// pbmi gives the bitmap's size and the bit count asked for. With a null
// pBits: completes the header (biSizeImage; the colour table for 8 bits or
// fewer) and returns the bitmap's height. Otherwise writes scans rows from
// startScan on (in the DIB's storage order) and returns how many it wrote.
// 0 on failure.
int GetDIBits(HDC hdc, HBITMAP hBitmap, UINT startScan, UINT scans, void* pBits, BITMAPINFO* pbmi,
              UINT usage);
