// Converting a DIB to another depth through a device-dependent bitmap of the
// screen, as the display itself would hold the picture.
#include "image/dibapi.h"

#include "image/BlockLock.h"
#include "platform/gdi/GdiBitmaps.h"

#include <cstring>

namespace
{
HPALETTE DefaultPalette()
{
    return AsPalette(GetStockObject(DEFAULT_PALETTE));
}

WORD DepthOfBitmap(const BITMAP& bm)
{
    const int bits = bm.bmPlanes * bm.bmBitsPixel;
    return bits <= 1 ? 1 : (bits <= 4 ? 4 : (bits <= 8 ? 8 : 24));
}

// The screen's context with a palette realised in the foreground; gives
// both back on every way out.
class CScreenWithPalette
{
public:
    explicit CScreenWithPalette(HPALETTE hPal) : m_hdc(GetDC(nullptr))
    {
        if (m_hdc && hPal)
        {
            m_hOld = SelectPalette(m_hdc, hPal, FALSE);
            RealizePalette(m_hdc);
        }
    }
    ~CScreenWithPalette()
    {
        if (m_hOld)
            SelectPalette(m_hdc, m_hOld, FALSE);
        ReleaseDC(nullptr, m_hdc);
    }
    CScreenWithPalette(const CScreenWithPalette&) = delete;
    CScreenWithPalette& operator=(const CScreenWithPalette&) = delete;
    HDC Get() const { return m_hdc; }

private:
    HDC m_hdc;
    HPALETTE m_hOld = nullptr;
};

bool PutHeader(HGLOBAL hDib, const BITMAPINFOHEADER& header)
{
    CBlockLock lock(hDib);
    if (!lock.Get())
        return false;
    std::memcpy(lock.Get(), &header, sizeof(header));
    return true;
}

// Asks the bitmap for the header's missing fields and the colour table; the
// block holds the header and room for its table. Returns the header as the
// block then holds it.
BITMAPINFOHEADER CompleteHeader(HDC hdc, HBITMAP hBitmap, HGLOBAL hDib)
{
    CBlockLock lock(hDib);
    auto* pbmi = static_cast<BITMAPINFO*>(lock.Get());
    if (!pbmi)
        return BITMAPINFOHEADER{};
    GetDIBits(hdc, hBitmap, 0, UINT(pbmi->bmiHeader.biHeight), nullptr, pbmi, DIB_RGB_COLORS);
    return pbmi->bmiHeader;
}

// Reads the bitmap's rows into the block after its header and table.
bool ReadPixels(HDC hdc, HBITMAP hBitmap, HGLOBAL hDib, size_t tableBytes)
{
    CBlockLock lock(hDib);
    auto* p = static_cast<BYTE*>(lock.Get());
    auto* pbmi = reinterpret_cast<BITMAPINFO*>(p);
    return p && GetDIBits(hdc, hBitmap, 0, UINT(pbmi->bmiHeader.biHeight),
                          p + pbmi->bmiHeader.biSize + tableBytes, pbmi, DIB_RGB_COLORS) != 0;
}
} // namespace

HGLOBAL ConvertDibBitDepth(HGLOBAL hDib, WORD bits, DWORD compression)
{
    if (!hDib)
        return nullptr;
    HPALETTE hPal = MakeDibPaletteFromHandle(hDib);
    if (!hPal)
        hPal = DefaultPalette();
    HBITMAP hBitmap = DibToDeviceBitmap(hDib, hPal);
    if (!hBitmap)
    {
        DeleteObject(hPal); // no effect on the stock palette
        return nullptr;
    }
    HGLOBAL hResult = DeviceBitmapToDib(hBitmap, bits, compression, hPal);
    DeleteObject(hBitmap);
    DeleteObject(hPal);
    return hResult;
}

HBITMAP DibToDeviceBitmap(HGLOBAL hDib, HPALETTE hPal)
{
    if (!hDib)
        return nullptr;
    CBlockLock lock(hDib);
    const void* lpbi = lock.Get();
    // The bitmap is made from the rows the header describes: they must be
    // inside the block.
    if (!lpbi || !DibFitsBlock(lpbi, GlobalSize(hDib)))
        return nullptr;
    CScreenWithPalette screen(hPal);
    if (!screen.Get())
        return nullptr;
    const auto* pbmi = static_cast<const BITMAPINFO*>(lpbi);
    return CreateDIBitmap(screen.Get(), &pbmi->bmiHeader, CBM_INIT, DibPixels(lpbi), pbmi,
                          DIB_RGB_COLORS);
}

HGLOBAL DeviceBitmapToDib(HBITMAP hBitmap, WORD bits, DWORD compression, HPALETTE hPal)
{
    BITMAP bm;
    if (!hBitmap || !GetObject(hBitmap, sizeof(bm), &bm))
        return nullptr;
    if (bits == 0)
        bits = DepthOfBitmap(bm);
    BITMAPINFOHEADER header{};
    header.biSize = DIB_HEADER_SIZE;
    header.biWidth = bm.bmWidth;
    header.biHeight = bm.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = compression;

    CScreenWithPalette screen(hPal ? hPal : DefaultPalette());
    if (!screen.Get())
        return nullptr;
    const size_t tableBytes = DibColorTableBytes(&header);
    HGLOBAL hDib = GlobalAlloc(GHND, header.biSize + tableBytes);
    if (!hDib || !PutHeader(hDib, header))
    {
        GlobalFree(hDib);
        return nullptr;
    }
    header = CompleteHeader(screen.Get(), hBitmap, hDib);
    if (header.biSizeImage == 0)
    {
        header.biSizeImage = DWORD((bits * header.biWidth + 31) / 32) * 4 * DWORD(header.biHeight);
        if (compression != BI_RGB)
            header.biSizeImage = header.biSizeImage * 3 / 2;
    }
    if (!GlobalReAlloc(hDib, header.biSize + tableBytes + header.biSizeImage, 0) ||
        !PutHeader(hDib, header) || !ReadPixels(screen.Get(), hBitmap, hDib, tableBytes))
    {
        GlobalFree(hDib);
        return nullptr;
    }
    return hDib;
}
