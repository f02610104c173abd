/*
 * Creates DIB sections and device bitmaps and reads bitmaps back as DIB rows. A section owns its
 * rows in DIB layout and hands out their address, while a device bitmap holds a Format_RGB32 image
 * already limited to the colours a palettized display shows. Creation checks the header through
 * ReadDibFormat before NewBitmap counts an object, so a refused request leaves nothing behind.
 * GetDIBits goes the other way: it fills the colour table from the context's palette, then matches
 * pixels to that table.
 */
#include "platform/gdi/GdiBitmaps.h"

#include "platform/GlobalMem.h"
#include "platform/gdi/DibConvert.h"
#include "platform/gdi/PaletteDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The DIB section selected into a memory context, when it has a colour table.
HBITMAP IndexedSection(HDC hdc)
{
    HBITMAP hBitmap = hdc ? hdc->SelectedBitmap() : nullptr;
    return (hBitmap && hBitmap->bSection && hBitmap->bitsPixel <= 8) ? hBitmap : nullptr;
}

// Writes the colour table that GetDIBits reports for 8 bits or fewer: the
// entries of the context's palette, black beyond its end.
void FillColourTable(HDC hdc, BITMAPINFO* pbmi)
{
    // The caller's BITMAPINFO must have room for all 2^bits entries, 256 at 8 bits, however short
    // the palette is.
    const UINT n = 1u << pbmi->bmiHeader.biBitCount;
    HPALETTE hPal = hdc->SelectedPalette();
    std::vector<PALETTEENTRY> entries(n, PALETTEENTRY{0, 0, 0, 0});
    GetPaletteEntries(hPal, 0, n, entries.data());
    for (UINT i = 0; i < n; ++i)
        pbmi->bmiColors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
}

int BitmapRows(const GdiBitmap& bitmap)
{
    return bitmap.height > 0 ? bitmap.height : -bitmap.height;
}

bool DeviceBitmapFits(int width, int height)
{
    // Counts 4 bytes a pixel because the image is kept as Format_RGB32, whatever depth the display
    // has.
    return width > 0 && height > 0 && size_t(width) * size_t(height) * 4 <= GLOBAL_MAX_BLOCK;
}

HBITMAP NewDeviceBitmap(const CDC& dc, QImage image)
{
    HBITMAP hBitmap = NewBitmap();
    hBitmap->width = image.width();
    hBitmap->height = image.height();
    // The depth reported is the display's, not that of the stored image.
    hBitmap->bitsPixel = dc.Caps().bitsPixel;
    hBitmap->image = std::move(image);
    return hBitmap;
}

// A palettized display's bitmaps hold only the colours it can show.
QImage ShownImage(const CDC& dc, QImage image)
{
    // A null image passes through untouched, so the caller can still test for it.
    if (dc.IsPalettized() && !image.isNull())
        CDeviceColours(dc).MapImage(image);
    return image;
}

// The bitmap's pixels as one top-down image.
QImage WholeImage(const GdiBitmap& bitmap)
{
    QImage image;
    QRect got;
    ReadBitmapRegion(bitmap, QRect(0, 0, bitmap.width, BitmapRows(bitmap)), image, got);
    return image;
}
} // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppBits, void* hSection,
                         DWORD)
{
    // Cleared first so that every failure below leaves the caller with a null address.
    if (ppBits)
        *ppBits = nullptr;
    DibFormat f;
    if (hSection || !ReadDibFormat(pbmi, usage, f))
        return nullptr;
    // The trailing parentheses zero the rows, and nothrow turns a failed allocation into a null
    // result instead of an exception.
    std::unique_ptr<BYTE[]> bits(new (std::nothrow) BYTE[DibImageBytes(f)]());
    if (!bits)
        return nullptr;
    HBITMAP hBitmap = NewBitmap();
    hBitmap->bSection = true;
    hBitmap->width = f.width;
    // The sign is kept, since it is what later tells SectionFormat the order of the rows.
    hBitmap->height = pbmi->bmiHeader.biHeight;
    hBitmap->bitsPixel = f.bits;
    hBitmap->rowBytes = f.rowBytes;
    hBitmap->header = pbmi->bmiHeader;
    for (QRgb c : f.colours)
        hBitmap->colours.push_back(RGBQUAD{BYTE(qBlue(c)), BYTE(qGreen(c)), BYTE(qRed(c)), 0});
    hBitmap->bitsBytes = DibImageBytes(f);
    hBitmap->bits = std::move(bits);
    // The bitmap keeps ownership: the address is valid until the bitmap is deleted, and the caller
    // must not free it.
    if (ppBits)
        *ppBits = hBitmap->bits.get();
    return hBitmap;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* pColors)
{
    HBITMAP hBitmap = IndexedSection(hdc);
    if (!hBitmap || !pColors || start >= hBitmap->colours.size())
        return 0;
    // The start check above keeps this subtraction from wrapping. With 256 entries, start 250 and
    // count 300, 6 are set.
    const UINT n = std::min<UINT>(count, UINT(hBitmap->colours.size()) - start);
    // The stored pixels are indices and do not change; they take the new colours the next time the
    // section is read.
    std::copy_n(pColors, n, hBitmap->colours.begin() + start);
    return n;
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pHeader, DWORD init, const void* pBits,
                       const BITMAPINFO* pbmi, UINT usage)
{
    DibFormat f;
    if (!pHeader || !(init & CBM_INIT) || !pBits || !ReadDibFormat(pbmi, usage, f))
        return nullptr;
    // The bitmap is the DIB's picture, converted once.
    const int height = pHeader->biHeight < 0 ? -pHeader->biHeight : pHeader->biHeight;
    // Heights are compared without their sign. The row order used for reading comes from pbmi
    // alone.
    if (f.width != pHeader->biWidth || f.height != height)
        return nullptr;
    if (!hdc || !DeviceBitmapFits(f.width, f.height))
        return nullptr;
    QImage image = ShownImage(
        *hdc, DibRegionToImage(f, static_cast<const BYTE*>(pBits), QRect(0, 0, f.width, f.height)));
    return image.isNull() ? nullptr : NewDeviceBitmap(*hdc, std::move(image));
}

int GetDIBits(HDC hdc, HBITMAP hBitmap, UINT startScan, UINT scans, void* pBits, BITMAPINFO* pbmi,
              UINT usage)
{
    if (!hdc || !hBitmap || !pbmi || usage != DIB_RGB_COLORS)
        return 0;
    BITMAPINFOHEADER& h = pbmi->bmiHeader;
    if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB)
        return 0;
    const int rows = BitmapRows(*hBitmap);
    // Must come before FillColourTable, which shifts by this bit count and writes that many
    // entries.
    if (!WritableDibBits(h.biBitCount))
        return 0;
    // Either sign is accepted, and it chooses whether the rows are written bottom-up or top-down.
    if (h.biWidth != hBitmap->width || (h.biHeight != rows && h.biHeight != -rows))
        return 0;
    // Has to precede ReadDibFormat, which copies this table into f.colours, where ImageToDibRows
    // looks for the nearest entry.
    if (h.biBitCount <= 8)
        FillColourTable(hdc, pbmi);
    DibFormat f;
    if (!ReadDibFormat(pbmi, usage, f))
        return 0;
    // The size of the whole picture, even when fewer scans are asked for.
    h.biSizeImage = DWORD(DibImageBytes(f));
    if (!pBits)
        return rows;
    if (startScan >= UINT(rows))
        return 0;
    // Of 10 rows, startScan 8 and scans 5 give 2. Those rows go to the start of pBits, not to an
    // offset of 8 rows.
    const int n = int(std::min<UINT>(scans, UINT(rows) - startScan));
    ImageToDibRows(WholeImage(*hBitmap), f, static_cast<BYTE*>(pBits), int(startScan), n);
    return n;
}
