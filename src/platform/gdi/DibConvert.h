// Conversions between DIB rows and the QImages that QPainter draws, shared by
// the blit and bitmap files of the GDI layer.
//
// DIBs read: a 40-byte header, uncompressed (BI_RGB), 1, 4, 8, 16 (5-5-5),
// 24 or 32 bits per pixel, colour table of RGB entries, bottom-up (positive
// height) or top-down: every depth a picture read from a BMP file may have.
// DIBs written: 1, 4, 8 or 24 bits, the depths a device bitmap is read back
// in. Threads: pure functions.
#pragma once

#include "platform/gdi/GdiInternal.h"

#include <QImage>
#include <QRect>

#include <vector>

struct DibFormat
{
    int width = 0;
    int height = 0; // rows, always positive
    bool bTopDown = false;
    int bits = 0;
    int rowBytes = 0;
    std::vector<QRgb> colours; // 2^bits entries for 8 bits or fewer
};

// Reads the header (and colour table) into f. FALSE for what this layer
// cannot draw and for pictures whose rows would exceed GLOBAL_MAX_BLOCK.
bool ReadDibFormat(const BITMAPINFO* pbmi, UINT usage, DibFormat& f);
size_t DibImageBytes(const DibFormat& f);
// Whether ImageToDibRows can write rows of this depth.
inline bool WritableDibBits(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}
// Storage row of the picture row y (0 = top).
inline int DibStorageRow(const DibFormat& f, int y)
{
    return f.bTopDown ? y : f.height - 1 - y;
}

// The part r (top-left origin, inside the picture) as Format_RGB32.
QImage DibRegionToImage(const DibFormat& f, const BYTE* pBits, const QRect& r);
// Writes scans storage rows from firstScan on, taken from an image of the
// picture's size; colours of 8 bits or fewer go to the nearest table entry.
// Only depths that WritableDibBits accepts.
void ImageToDibRows(const QImage& image, const DibFormat& f, BYTE* pBits, int firstScan, int scans);

// The part of rect inside the bitmap, read as in CDC::ReadRegion.
bool ReadBitmapRegion(const GdiBitmap& bitmap, const QRect& rect, QImage& out, QRect& got);
// The DIB format of a section.
DibFormat SectionFormat(const GdiBitmap& bitmap);
