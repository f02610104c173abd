/*
 * Measures packed DIBs, checks them against their memory block, and makes palettes and DIB
 * sections from them. A packed DIB is a header, a colour table and the pixel rows in one run, so
 * the field readers at the bottom of the chain give the offsets for everything else. Functions
 * taking a pointer mostly rely on the caller to have checked the block. Those taking a handle lock
 * it and compare it with GlobalSize first: a size or depth query needs just the header, while a
 * palette or section needs the whole DIB to fit.
 */
#include "image/dibapi.h"

#include "image/BlockLock.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiBitmaps.h"

#include <algorithm>
#include <cstring>

namespace
{
// Copies the bytes out, so the field may lie at any alignment and under either header layout.
template <typename T> T Field(const void* lpbi, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const BYTE*>(lpbi) + offset, sizeof(T));
    return value;
}

// The first DWORD of both layouts is the header's own size. Any value but DIB_HEADER_SIZE makes
// the readers below use the BITMAPCOREHEADER layout.
bool IsInfoHeader(const void* lpbi)
{
    return Field<DWORD>(lpbi, 0) == DIB_HEADER_SIZE;
}

const BITMAPINFOHEADER& Header(const void* lpbi)
{
    return *static_cast<const BITMAPINFOHEADER*>(lpbi);
}

// Row bytes in 64 bits, so that a header read from a file cannot overflow.
long long RowBytes64(long long width, long long planes, long long bits)
{
    // Rounds the bits up to whole 32-bit units: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8
    // bytes.
    return ((width * planes * bits + 31) / 32) * 4;
}

// The block's header, when the block is long enough to hold one.
const void* LockedHeader(const CBlockLock& lock, HGLOBAL hDib)
{
    const size_t size = GlobalSize(hDib);
    if (!lock.Get() || size < sizeof(DWORD))
        return nullptr;
    // Four bytes are enough to tell the layouts apart, and only then is the needed length known.
    const size_t need = IsInfoHeader(lock.Get()) ? DIB_HEADER_SIZE : sizeof(BITMAPCOREHEADER);
    return size >= need ? lock.Get() : nullptr;
}

// The block's DIB, when it lies inside the block.
const void* LockedFittingDib(const CBlockLock& lock, HGLOBAL hDib)
{
    return (lock.Get() && DibFitsBlock(lock.Get(), GlobalSize(hDib))) ? lock.Get() : nullptr;
}
} // namespace

// The header must be readable, as the offset comes from it: a 40-byte header with 256 four-byte
// colours puts the pixels at 40 + 1024 = 1064.
BYTE* DibPixels(void* lpbi)
{
    return static_cast<BYTE*>(lpbi) + Field<DWORD>(lpbi, 0) + DibColorTableBytes(lpbi);
}

const BYTE* DibPixels(const void* lpbi)
{
    return static_cast<const BYTE*>(lpbi) + Field<DWORD>(lpbi, 0) + DibColorTableBytes(lpbi);
}

LONG DibPixelWidth(const void* lpbi)
{
    return IsInfoHeader(lpbi) ? Field<LONG>(lpbi, 4) : Field<WORD>(lpbi, 4);
}

LONG DibPixelHeight(const void* lpbi)
{
    // The info header has 32-bit sizes at 4 and 8, the core header 16-bit ones at 4 and 6.
    return IsInfoHeader(lpbi) ? Field<LONG>(lpbi, 8) : Field<WORD>(lpbi, 6);
}

WORD DibBitsPerPixel(const void* lpbi)
{
    return IsInfoHeader(lpbi) ? Field<WORD>(lpbi, 14) : Field<WORD>(lpbi, 10);
}

WORD DibColorCount(const void* lpbi)
{
    if (IsInfoHeader(lpbi))
    {
        // A stated count wins over the bit depth, so even a 24-bit DIB can have a table. Zero
        // means the full table for the depth.
        const DWORD used = Field<DWORD>(lpbi, 32);
        if (used != 0)
            return WORD(used & 0xFFFF);
    }
    switch (DibBitsPerPixel(lpbi))
    {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

WORD DibColorTableBytes(const void* lpbi)
{
    // The result is cut to 16 bits: 16384 colours of 4 bytes make 65536, which becomes 0.
    // DibFitsBlock turns such tables away.
    return WORD(DibColorCount(lpbi) * (IsInfoHeader(lpbi) ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE)));
}

LONG DibRowBytes(const void* lpbi)
{
    const BITMAPINFOHEADER& h = Header(lpbi);
    // Wraps like the 32-bit original on absurd widths instead of overflowing.
    return LONG(static_cast<std::uint32_t>(RowBytes64(h.biWidth, h.biPlanes, h.biBitCount)));
}

// Fills in a zero biSizeImage in the header itself, so the memory must be writable. The header
// must be an info header.
DWORD DibBlockSize(void* lpbi)
{
    auto* h = static_cast<BITMAPINFOHEADER*>(lpbi);
    if (h->biSizeImage == 0)
        h->biSizeImage = DWORD(DibRowBytes(lpbi)) * DWORD(h->biHeight);
    return h->biSize + DibColorTableBytes(lpbi) + h->biSizeImage;
}

// Checks in the order the data lies: header, colour table, pixels. Each part is read only after
// the block is known to hold it.
BOOL DibFitsBlock(const void* lpbi, size_t blockBytes)
{
    if (!lpbi || blockBytes < sizeof(DWORD))
        return FALSE;
    const size_t headerBytes = IsInfoHeader(lpbi) ? DIB_HEADER_SIZE : sizeof(BITMAPCOREHEADER);
    if (blockBytes < headerBytes)
        return FALSE;
    // A table too long for the 16-bit size would put the pixels in the wrong
    // place; count it as not fitting.
    const size_t entryBytes = IsInfoHeader(lpbi) ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE);
    if (size_t(DibColorCount(lpbi)) * entryBytes != DibColorTableBytes(lpbi))
        return FALSE;
    const size_t tableEnd = headerBytes + DibColorTableBytes(lpbi);
    if (tableEnd > blockBytes)
        return FALSE;
    // tableEnd is at most blockBytes here, so the subtraction cannot wrap.
    const unsigned long long room = blockBytes - tableEnd;
    if (!IsInfoHeader(lpbi))
        return RowBytes64(Field<WORD>(lpbi, 4), 1, DibBitsPerPixel(lpbi)) * Field<WORD>(lpbi, 6) <=
                       static_cast<long long>(room)
                   ? TRUE
                   : FALSE;
    const BITMAPINFOHEADER& h = Header(lpbi);
    if (h.biClrUsed > 0xFFFF) // its low 16 bits would not describe the table
        return FALSE;
    // The row formula does not give the length of compressed data, so the stated image size is
    // what must fit.
    if (h.biCompression != BI_RGB)
        return h.biSizeImage <= room ? TRUE : FALSE;
    // Top-down DIBs, which have a negative height, are refused here, so callers can multiply by
    // the height.
    if (h.biWidth <= 0 || h.biHeight <= 0)
        return FALSE;
    const long long rows = RowBytes64(h.biWidth, h.biPlanes, h.biBitCount) * h.biHeight;
    if (rows > static_cast<long long>(room))
        return FALSE;
    // Zero is accepted as not stated. Otherwise 4 x 2 pixels of 24 bits need 24 bytes: in a
    // 64-byte block, a stated 24 passes while 20 and 28 fail.
    return (h.biSizeImage == 0 || (h.biSizeImage >= rows && h.biSizeImage <= room)) ? TRUE : FALSE;
}

// The caller owns the palette. Null also covers a DIB without a colour table, which is not an
// error for deeper pictures.
HPALETTE MakeDibPalette(const void* lpbi)
{
    if (!lpbi)
        return nullptr;
    const WORD n = DibColorCount(lpbi);
    if (n == 0)
        return nullptr;
    HGLOBAL hLogPal = GlobalAlloc(GHND, sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * n);
    auto* pLogPal = static_cast<LOGPALETTE*>(GlobalLock(hLogPal));
    if (!pLogPal)
    {
        GlobalFree(hLogPal);
        return nullptr;
    }
    pLogPal->palVersion = 0x300;
    pLogPal->palNumEntries = n;
    const bool bQuads = IsInfoHeader(lpbi);
    const BYTE* pTable = static_cast<const BYTE*>(lpbi) + Field<DWORD>(lpbi, 0);
    for (WORD i = 0; i < n; ++i)
    {
        // Table entries are 4 bytes after an info header and 3 after a core header, both blue
        // first, whereas PALETTEENTRY starts with red.
        const BYTE* pEntry = pTable + i * (bQuads ? 4 : 3);
        pLogPal->palPalEntry[i] = PALETTEENTRY{pEntry[2], pEntry[1], pEntry[0], 0};
    }
    HPALETTE hPal = CreatePalette(pLogPal);
    GlobalUnlock(hLogPal);
    GlobalFree(hLogPal);
    return hPal;
}

// Copies the pixels into a new section that the caller must delete; the DIB is not needed
// afterwards. lpbi must point to an info header.
HBITMAP MakeDibSection(const void* lpbi)
{
    if (!lpbi)
        return nullptr;
    const auto* pbmi = static_cast<const BITMAPINFO*>(lpbi);
    HDC hdcScreen = GetDC(nullptr);
    void* pBits = nullptr;
    HBITMAP hSection = CreateDIBSection(hdcScreen, pbmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (!hSection)
    {
        ReleaseDC(nullptr, hdcScreen);
        return nullptr;
    }
    BITMAP bm;
    GetObject(hSection, sizeof(bm), &bm);
    const size_t sectionBytes = size_t(bm.bmWidthBytes) * size_t(bm.bmHeight);
    const size_t rows = size_t(std::max<long long>(0, static_cast<long long>(DibRowBytes(lpbi)) *
                                                          pbmi->bmiHeader.biHeight));
    // Copies no more than the smaller of the two sizes, so neither buffer is overrun if they
    // differ.
    std::memcpy(pBits, DibPixels(lpbi), std::min(rows, sectionBytes));

    HDC hdcMem = CreateCompatibleDC(hdcScreen);
    HBITMAP hOld = SelectObject(hdcMem, hSection);
    const WORD bits = pbmi->bmiHeader.biBitCount;
    if (bits <= 8)
    {
        // Entries beyond a shorter colour table stay black.
        const UINT n = std::min<UINT>(1u << bits, DibColorCount(lpbi));
        // SetDIBColorTable acts on the bitmap selected in the DC, which is why the section goes
        // into a memory DC first.
        SetDIBColorTable(hdcMem, 0, n, pbmi->bmiColors);
    }
    SelectObject(hdcMem, hOld);
    DeleteDC(hdcMem);
    ReleaseDC(nullptr, hdcScreen);
    // GDI may batch its calls; flushing finishes them before anyone touches the section's bits
    // directly.
    GdiFlush();
    return hSection;
}

LONG DibPixelWidthFromHandle(HGLOBAL hDib)
{
    CBlockLock lock(hDib);
    const void* lpbi = LockedHeader(lock, hDib);
    return lpbi ? DibPixelWidth(lpbi) : 0;
}

LONG DibPixelHeightFromHandle(HGLOBAL hDib)
{
    CBlockLock lock(hDib);
    const void* lpbi = LockedHeader(lock, hDib);
    return lpbi ? DibPixelHeight(lpbi) : 0;
}

WORD DibBitsPerPixelFromHandle(HGLOBAL hDib)
{
    CBlockLock lock(hDib);
    const void* lpbi = LockedHeader(lock, hDib);
    return lpbi ? DibBitsPerPixel(lpbi) : 0;
}

HPALETTE MakeDibPaletteFromHandle(HGLOBAL hDib)
{
    CBlockLock lock(hDib);
    const void* lpbi = LockedFittingDib(lock, hDib);
    return lpbi ? MakeDibPalette(lpbi) : nullptr;
}

HBITMAP MakeDibSectionFromHandle(HGLOBAL hDib)
{
    CBlockLock lock(hDib);
    const void* lpbi = LockedFittingDib(lock, hDib);
    // MakeDibSection reads the block as a BITMAPINFO, so a core header is refused even when it
    // fits.
    return (lpbi && IsInfoHeader(lpbi)) ? MakeDibSection(lpbi) : nullptr;
}

// Copies the whole block, whatever it holds, into a new one that the caller must free.
HGLOBAL CloneGlobalBlock(HGLOBAL hMem)
{
    if (!hMem)
        return nullptr;
    const size_t size = GlobalSize(hMem);
    HGLOBAL hCopy = GlobalAlloc(GHND, size);
    if (!hCopy)
        return nullptr;
    bool bCopied = false;
    {
        // The inner scope ends both locks before the copy may be freed below.
        CBlockLock from(hMem), to(hCopy);
        if (from.Get() && to.Get())
        {
            std::memcpy(to.Get(), from.Get(), size);
            bCopied = true;
        }
    }
    // GlobalFree returns null on success, so a failed copy also clears the handle that is
    // returned.
    if (!bCopied)
        hCopy = GlobalFree(hCopy);
    return hCopy;
}
