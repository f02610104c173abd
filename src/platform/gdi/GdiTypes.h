// Memory layouts and constants of the bitmap and palette world: the bitmap
// headers of packed DIBs and BMP files, colour-table entries, logical
// palettes, rectangles and colour values, and the numeric codes of raster
// operations, stretch modes and device capabilities.
//
// The structures are little-endian memory images with no padding (checked
// below); a packed DIB block starts with one of the two bitmap headers.
// Threads: plain data, no state.
#pragma once

#include "platform/Types.h"

#include <cstdint>

using LONG = std::int32_t;
using COLORREF = DWORD; // 0x00BBGGRR

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c)
{
    return BYTE(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c)
{
    return BYTE((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c)
{
    return BYTE((c >> 16) & 0xFF);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct RECT
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPCOREHEADER
{
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};
static_assert(sizeof(BITMAPCOREHEADER) == 12);

struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct RGBTRIPLE
{
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
};
static_assert(sizeof(RGBTRIPLE) == 3);

// A header followed by its colour table (as many entries as the header says).
struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// The 14-byte file header of a BMP file. Its 32-bit fields sit at offsets 2,
// 6 and 10, so it has no natural C++ layout: read and write it field by field
// (see the BMP code), never as a struct image.
constexpr size_t BITMAPFILEHEADER_SIZE = 14;
constexpr WORD BMP_TYPE_BM = 0x4D42; // "BM"

struct PALETTEENTRY
{
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

struct LOGPALETTE
{
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
static_assert(sizeof(LOGPALETTE) == 8);

// What GetObject reports about a bitmap.
struct BITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

// Compression codes of biCompression.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;

// Colour-table kind: RGB entries.
constexpr UINT DIB_RGB_COLORS = 0;

// CreateDIBitmap: initialise the bitmap from the given pixels.
constexpr DWORD CBM_INIT = 4;

// Raster operation: a plain copy, the only one the painting code uses.
constexpr DWORD SRCCOPY = 0x00CC0020;

// Stretch modes; both pick the nearest pixel.
constexpr int BLACKONWHITE = 1;
constexpr int COLORONCOLOR = 3;

// GetDeviceCaps indices and raster capability bits.
constexpr int BITSPIXEL = 12;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int SIZEPALETTE = 104;
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;

// Palette entry flag: the entry takes a system entry of its own.
constexpr BYTE PC_NOCOLLAPSE = 0x04;

// Stock objects.
constexpr int DEFAULT_PALETTE = 15;
