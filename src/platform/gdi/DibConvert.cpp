/*
 * Turns DIB rows into Format_RGB32 images and images back into DIB rows. ReadDibFormat checks a
 * caller's header and fills the DibFormat that the conversions then rely on without checking it
 * again; SectionFormat builds the same structure from an existing bitmap. DibRegionToImage reads
 * and ImageToDibRows writes, and both use bTopDown to place rows, so an image is top row first
 * whatever the storage order. ReadBitmapRegion gives callers one way to read a bitmap, whether it
 * keeps DIB rows or an image.
 */
#include "platform/gdi/DibConvert.h"

#include "platform/GlobalMem.h"
#include "platform/gdi/ColourMatch.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{
bool IsSupportedBitCount(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The index is not checked against the table, so f.colours must hold 2^bits entries, as
// ReadDibFormat ensures. x counts from the left edge of the stored row, not of the region read.
QRgb PixelAt(const DibFormat& f, const BYTE* pRow, int x)
{
    switch (f.bits)
    {
    case 1:
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
        return f.colours[(pRow[x >> 3] >> (7 - (x & 7))) & 1];
    case 4:
        return f.colours[(pRow[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
    case 8:
        return f.colours[pRow[x]];
    case 16:
    {
        const unsigned v = pRow[2 * x] | (pRow[2 * x + 1] << 8);
        const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Repeating the top bits in the low ones stretches 5 bits over the full range: 31 becomes
        // 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
        return qRgb((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
    }
    default: // 32; 24 bits never come here (DibRegionToImage reads them itself)
        return qRgb(pRow[4 * x + 2], pRow[4 * x + 1], pRow[4 * x]);
    }
}

// Replaces one pixel and keeps its neighbours in the same byte. At 4 bits the index must be below
// 16, or it would spill into the other pixel.
void PutIndex(BYTE* pRow, int bits, int x, int index)
{
    if (bits == 8)
        pRow[x] = BYTE(index);
    else if (bits == 4)
        pRow[x >> 1] = BYTE((x & 1) ? ((pRow[x >> 1] & 0xF0) | index)
                                    : ((pRow[x >> 1] & 0x0F) | (index << 4)));
    else
        pRow[x >> 3] =
            BYTE(index ? (pRow[x >> 3] | (0x80 >> (x & 7))) : (pRow[x >> 3] & ~(0x80 >> (x & 7))));
}

void PutColour24(BYTE* pRow, int x, QRgb c)
{
    pRow[3 * x] = BYTE(qBlue(c));
    pRow[3 * x + 1] = BYTE(qGreen(c));
    pRow[3 * x + 2] = BYTE(qRed(c));
}
} // namespace

bool ReadDibFormat(const BITMAPINFO* pbmi, UINT usage, DibFormat& f)
{
    if (!pbmi || usage != DIB_RGB_COLORS)
        return false;
    const BITMAPINFOHEADER& h = pbmi->bmiHeader;
    // INT32_MIN is refused because the negation below would overflow.
    if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biPlanes != 1 ||
        !IsSupportedBitCount(h.biBitCount) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == INT32_MIN)
        return false;
    f.width = h.biWidth;
    f.height = h.biHeight > 0 ? h.biHeight : -h.biHeight;
    f.bTopDown = h.biHeight < 0;
    f.bits = h.biBitCount;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which gives 16 bytes. The
    // 64-bit sum keeps a huge width from overflowing before the size check.
    const long long rowBytes = ((static_cast<long long>(f.width) * f.bits + 31) / 32) * 4;
    if (rowBytes * f.height > static_cast<long long>(GLOBAL_MAX_BLOCK))
        return false;
    f.rowBytes = int(rowBytes);
    f.colours.clear();
    if (f.bits <= 8)
    {
        const DWORD tableSize = DWORD(1) << f.bits;
        // A biClrUsed of 0 means a full table, and a larger count is cut to it. Entries beyond a
        // short table stay black, so a pixel with a high index still finds an entry.
        const DWORD n = h.biClrUsed ? std::min(h.biClrUsed, tableSize) : tableSize;
        f.colours.assign(tableSize, qRgb(0, 0, 0));
        for (DWORD i = 0; i < n; ++i)
        {
            const RGBQUAD& q = pbmi->bmiColors[i];
            f.colours[i] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
    }
    return true;
}

size_t DibImageBytes(const DibFormat& f)
{
    return size_t(f.rowBytes) * size_t(f.height);
}

QImage DibRegionToImage(const DibFormat& f, const BYTE* pBits, const QRect& r)
{
    QImage image(r.width(), r.height(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (int y = 0; y < r.height(); ++y)
    {
        // pBits is the first stored row of the whole picture, not of r. In a bottom-up DIB 10 rows
        // high, picture row 0 is storage row 9.
        const BYTE* pRow = pBits + size_t(DibStorageRow(f, r.top() + y)) * f.rowBytes;
        QRgb* pOut = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (f.bits == 24)
        {
            // The display path: keep this loop free of the per-pixel switch.
            const BYTE* p = pRow + 3 * r.left();
            for (int x = 0; x < r.width(); ++x, p += 3)
                pOut[x] = 0xFF000000u | (QRgb(p[2]) << 16) | (QRgb(p[1]) << 8) | p[0];
            continue;
        }
        for (int x = 0; x < r.width(); ++x)
            pOut[x] = PixelAt(f, pRow, r.left() + x);
    }
    return image;
}

void ImageToDibRows(const QImage& image, const DibFormat& f, BYTE* pBits, int firstScan, int scans)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Built only when there is a colour table to match against; the 24-bit path never touches it.
    std::optional<CNearestColour> nearest;
    if (f.bits <= 8)
        nearest.emplace(f.colours);
    for (int s = 0; s < scans; ++s)
    {
        const int storageRow = firstScan + s;
        // With 10 bottom-up rows and firstScan 2, the first row written is picture row 7, and it
        // lands at the start of pBits.
        const int y = f.bTopDown ? storageRow : f.height - 1 - storageRow;
        const QRgb* pIn = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        BYTE* pRow = pBits + size_t(s) * f.rowBytes;
        // Also clears the padding at the row's end, which no pixel write reaches.
        std::memset(pRow, 0, f.rowBytes);
        for (int x = 0; x < f.width; ++x)
        {
            if (f.bits > 8)
            {
                PutColour24(pRow, x, pIn[x]);
                continue;
            }
            PutIndex(pRow, f.bits, x, nearest->Index(pIn[x]));
        }
    }
}

DibFormat SectionFormat(const GdiBitmap& bitmap)
{
    DibFormat f;
    f.width = bitmap.width;
    f.height = bitmap.height > 0 ? bitmap.height : -bitmap.height;
    f.bTopDown = bitmap.height < 0;
    f.bits = bitmap.bitsPixel;
    f.rowBytes = bitmap.rowBytes;
    for (const RGBQUAD& q : bitmap.colours)
        f.colours.push_back(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
    return f;
}

bool ReadBitmapRegion(const GdiBitmap& bitmap, const QRect& rect, QImage& out, QRect& got)
{
    const int height = bitmap.height > 0 ? bitmap.height : -bitmap.height;
    // got tells the caller which part was read: a rect from x = -5, 20 wide, on a bitmap 10 wide
    // gives x = 0, width 10. When nothing overlaps, out is left as it was.
    got = rect.intersected(QRect(0, 0, bitmap.width, height));
    if (got.isEmpty())
        return false;
    if (bitmap.bSection)
        out = DibRegionToImage(SectionFormat(bitmap), bitmap.bits.get(), got);
    else if (got == bitmap.image.rect())
        out = bitmap.image; // shared until somebody writes to it
    else
        out = bitmap.image.copy(got);
    return !out.isNull();
}
