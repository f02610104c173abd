// The dither to the 3-3-2 palette and the paint that uses it.
#include "image/dibapi.h"

#include "image/BlockLock.h"
#include "platform/gdi/Cursor.h"
#include "platform/gdi/GdiBlit.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
struct CPalette332
{
    BYTE rgb[256][3];
};

constexpr CPalette332 MakePalette332()
{
    constexpr BYTE kLevel8[8] = {0, 36, 73, 109, 146, 182, 219, 255}; // k * 255 / 7, rounded
    constexpr BYTE kLevel4[4] = {0, 85, 170, 255};                    // k * 85
    CPalette332 table{};
    for (int i = 0; i < 256; ++i)
    {
        table.rgb[i][0] = kLevel8[i >> 5];
        table.rgb[i][1] = kLevel8[(i >> 2) & 7];
        table.rgb[i][2] = kLevel4[i & 3];
    }
    return table;
}

constexpr CPalette332 kPalette332 = MakePalette332();

// What the quantisation of one pixel needs of each component value, looked
// up instead of divided out: the value's part of the 3-3-2 index and a
// quarter of its error against its palette level (rounded towards minus
// infinity). Red and green both keep their top three bits.
struct CComponentTables
{
    BYTE redBits[256];         // red with its low five bits cleared: bits 7 to 5
    BYTE greenBits[256];       // (green / 32) * 4: bits 4 to 2
    BYTE blueLevel[256];       // blue / 85, plus 1 when blue mod 85 > 43: bits 1 and 0
    signed char quarter8[256]; // red or green
    signed char quarter4[256]; // blue
};

constexpr CComponentTables MakeComponentTables()
{
    CComponentTables t{};
    for (int v = 0; v < 256; ++v)
    {
        t.redBits[v] = BYTE(v & 0xE0);
        t.greenBits[v] = BYTE((v / 32) * 4);
        t.blueLevel[v] = BYTE(v / 85 + (v % 85 > 43 ? 1 : 0));
        t.quarter8[v] = static_cast<signed char>((v - kPalette332.rgb[v & 0xE0][0]) >> 2);
        t.quarter4[v] = static_cast<signed char>((v - kPalette332.rgb[t.blueLevel[v]][2]) >> 2);
    }
    return t;
}

constexpr CComponentTables kComponents = MakeComponentTables();

size_t RowStride(LONG width)
{
    return size_t((3 * width + 3) / 4) * 4;
}

size_t IndexStride(LONG width)
{
    return size_t((width + 3) / 4) * 4;
}

BYTE Clamp(int v)
{
    return BYTE(std::clamp(v, 0, 255));
}

// Adds factor times the error to the pixel at p (blue, green, red).
void AddError(BYTE* p, int eb, int eg, int er, int factor)
{
    p[0] = Clamp(p[0] + factor * eb);
    p[1] = Clamp(p[1] + factor * eg);
    p[2] = Clamp(p[2] + factor * er);
}

// The row buffers and the index block of one dither, locked while it runs.
// Row buffers are plain movable blocks: the platform has one kind of movable
// memory, and these live only for the call.
class CDitherBuffers
{
public:
    CDitherBuffers(LONG width, LONG height)
        : m_hCurrent(GlobalAlloc(GMEM_MOVEABLE, RowStride(width))),
          m_hNext(GlobalAlloc(GMEM_MOVEABLE, RowStride(width))),
          m_hIndex(GlobalAlloc(GHND, IndexStride(width) * size_t(height)))
    {
        if (m_hCurrent && m_hNext && m_hIndex)
        {
            m_pCurrent = static_cast<BYTE*>(GlobalLock(m_hCurrent));
            m_pNext = static_cast<BYTE*>(GlobalLock(m_hNext));
            m_pIndex = static_cast<BYTE*>(GlobalLock(m_hIndex));
        }
    }
    ~CDitherBuffers()
    {
        const std::pair<HGLOBAL, BYTE*> blocks[] = {
            {m_hCurrent, m_pCurrent}, {m_hNext, m_pNext}, {m_hIndex, m_pIndex}};
        for (const auto& [h, p] : blocks)
        {
            if (h && p)
                GlobalUnlock(h);
            GlobalFree(h);
        }
    }
    CDitherBuffers(const CDitherBuffers&) = delete;
    CDitherBuffers& operator=(const CDitherBuffers&) = delete;

    bool Ready() const { return m_pCurrent && m_pNext && m_pIndex; }
    // Hands the unlocked index block to the caller.
    HGLOBAL ReleaseIndex()
    {
        GlobalUnlock(m_hIndex);
        m_pIndex = nullptr;
        return std::exchange(m_hIndex, nullptr);
    }

    HGLOBAL m_hCurrent, m_hNext, m_hIndex;
    BYTE* m_pCurrent = nullptr;
    BYTE* m_pNext = nullptr;
    BYTE* m_pIndex = nullptr;
};

// The DIB that ReduceDibTo8Bit dithers: uncompressed 24 bits, bottom-up,
// inside its block and within the dither's limits.
bool IsDitherable(const void* lpbi, HGLOBAL hDib)
{
    if (!lpbi || !DibFitsBlock(lpbi, GlobalSize(hDib)) || DibBitsPerPixel(lpbi) != 24)
        return false;
    const auto* h = static_cast<const BITMAPINFOHEADER*>(lpbi);
    return h->biSize == DIB_HEADER_SIZE && h->biCompression == BI_RGB && h->biPlanes == 1 &&
           h->biWidth <= DITHER_MAX_WIDTH && h->biHeight <= DITHER_MAX_HEIGHT;
}

// Steps 5 and 6 of the reduction: the 3-3-2 colour table and the index rows.
bool Fill332Dib(HGLOBAL hReduced, HGLOBAL hIndex, LONG width, LONG height)
{
    CBlockLock reduced(hReduced), index(hIndex);
    auto* h = static_cast<BITMAPINFOHEADER*>(reduced.Get());
    const size_t rows = IndexStride(width) * size_t(height);
    if (!h || !index.Get() || !DibFitsBlock(h, GlobalSize(hReduced)) ||
        h->biSize != DIB_HEADER_SIZE || h->biBitCount != 8 || DibColorCount(h) != 256 ||
        h->biWidth != width || h->biHeight != height || GlobalSize(hIndex) < rows)
        return false;
    h->biClrUsed = 256;
    auto* pTable = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(h) + h->biSize);
    for (int i = 0; i < 256; ++i)
        pTable[i] = RGBQUAD{g_palette332[i][2], g_palette332[i][1], g_palette332[i][0], 0};
    std::memcpy(DibPixels(h), index.Get(), rows);
    return true;
}
} // namespace

const BYTE (&g_palette332)[256][3] = kPalette332.rgb;

void DitherRowTo332(int width, BYTE* pCurrent, BYTE* pNext)
{
    const CComponentTables& t = kComponents;
    for (int i = 0; i < width; ++i)
    {
        BYTE* p = pCurrent + 3 * i;
        const int blue = p[0], green = p[1], red = p[2];
        // Byte i lies over pixels already done.
        pCurrent[i] = BYTE(t.redBits[red] + t.greenBits[green] + t.blueLevel[blue]);
        const int er = t.quarter8[red], eg = t.quarter8[green], eb = t.quarter4[blue];
        AddError(pNext + 3 * i, eb, eg, er, 1);
        if (i + 1 < width)
            AddError(p + 3, eb, eg, er, 2); // twice the quarter, not half rounded anew
    }
}

HGLOBAL DitherRowsTo332(const BYTE* pBits, LONG width, LONG height)
{
    if (!pBits || width < 1 || width > DITHER_MAX_WIDTH || height < 1 || height > DITHER_MAX_HEIGHT)
        return nullptr;
    CDitherBuffers buffers(width, height);
    if (!buffers.Ready())
        return nullptr;
    const size_t rowStride = RowStride(width), indexStride = IndexStride(width);
    BYTE* pCurrent = buffers.m_pCurrent;
    BYTE* pNext = buffers.m_pNext;
    auto emitRow = [&](LONG row)
    { std::memcpy(buffers.m_pIndex + size_t(row) * indexStride, pCurrent, indexStride); };

    std::memcpy(pCurrent, pBits, rowStride);
    // A one-row picture has no row below: its error falls into an empty buffer.
    if (height > 1)
        std::memcpy(pNext, pBits + rowStride, rowStride);
    for (LONG i = 2; i < height; ++i)
    {
        DitherRowTo332(width, pCurrent, pNext);
        emitRow(i - 2);
        std::memcpy(pCurrent, pNext, rowStride);
        std::memcpy(pNext, pBits + size_t(i) * rowStride, rowStride);
    }
    if (height > 1)
    {
        DitherRowTo332(width, pCurrent, pNext);
        emitRow(height - 2);
        std::memcpy(pCurrent, pNext, rowStride);
    }
    DitherRowTo332(width, pCurrent, pNext); // the last row's error is dropped
    emitRow(height - 1);
    return buffers.ReleaseIndex();
}

HGLOBAL ReduceDibTo8Bit(HGLOBAL hDib)
{
    CCursorScope wait(IDC_WAIT);
    if (DibBitsPerPixelFromHandle(hDib) <= 8)
        return CloneGlobalBlock(hDib);
    HGLOBAL hIndex = nullptr;
    LONG width = 0, height = 0;
    {
        CBlockLock lock(hDib);
        if (!IsDitherable(lock.Get(), hDib))
            return nullptr;
        width = DibPixelWidth(lock.Get());
        height = DibPixelHeight(lock.Get());
        hIndex = DitherRowsTo332(DibPixels(static_cast<const void*>(lock.Get())), width, height);
    }
    if (!hIndex)
        return nullptr;
    HGLOBAL hReduced = ConvertDibBitDepth(hDib, 8, BI_RGB);
    const bool bFilled = hReduced && Fill332Dib(hReduced, hIndex, width, height);
    GlobalFree(hIndex);
    if (!bFilled)
    {
        GlobalFree(hReduced);
        return nullptr;
    }
    HPALETTE hPal = Make332Palette();
    RemapDibToPalette(hReduced, hPal);
    DeleteObject(hPal);
    return hReduced;
}

int StretchPaintDib(HDC hdc, const RECT& dest, HGLOBAL hDib, const RECT& src)
{
    if (!hDib || !hdc)
        return 0;
    HGLOBAL hReduced = ReduceDibTo8Bit(hDib);
    if (!hReduced)
        return 0;
    const void* lpbi = GlobalLock(hReduced);
    if (!lpbi)
    {
        GlobalFree(hReduced);
        return 0;
    }
    HPALETTE hPal = MakeDibPalette(lpbi);
    HPALETTE hOldPal = nullptr;
    if (hPal)
    {
        hOldPal = SelectPalette(hdc, hPal, TRUE);
        RealizePalette(hdc);
    }
    SetStretchBltMode(hdc, COLORONCOLOR);
    const int lines = StretchDIBits(
        hdc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, src.left,
        DibPixelHeight(lpbi) - src.bottom, src.right - src.left, src.bottom - src.top,
        DibPixels(lpbi), static_cast<const BITMAPINFO*>(lpbi), DIB_RGB_COLORS, SRCCOPY);
    GlobalUnlock(hReduced);
    GlobalFree(hReduced);
    if (hOldPal)
        SelectPalette(hdc, hOldPal, FALSE);
    if (hPal)
        DeleteObject(hPal);
    return lines;
}
