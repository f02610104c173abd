// Inside of the drawing objects, shared by the files of the GDI layer only.
//
// Threads: the selection fields (nSelections, pSelectedIn) change under
// GdiObjectMutex(); the contents of one object are used by one thread at a
// time.
#pragma once

#include "GdiObjects.h"

#include <QImage>

#include <memory>
#include <mutex>
#include <vector>

class CDC;

enum class GdiKind
{
    Palette,
    Bitmap
};

struct GdiObject
{
    explicit GdiObject(GdiKind k) : kind(k) {}
    virtual ~GdiObject() = default;
    GdiKind kind;
    bool bStock = false;
    int nSelections = 0; // device contexts this object is selected into
};

struct GdiPalette : GdiObject
{
    GdiPalette() : GdiObject(GdiKind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

struct GdiBitmap : GdiObject
{
    GdiBitmap() : GdiObject(GdiKind::Bitmap) {}
    int width = 0;
    int height = 0; // as created: a DIB section with a positive height is bottom-up
    int bitsPixel = 0;
    bool bSection = false;

    // Device-dependent bitmap: the pixels, top row first, Format_RGB32.
    QImage image;

    // DIB section: its header, its colour table (2^bits entries for 8 bits or
    // fewer) and its rows, stored exactly as the DIB stores them.
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colours;
    std::unique_ptr<BYTE[]> bits;
    size_t bitsBytes = 0;
    int rowBytes = 0;
};

std::mutex& GdiObjectMutex();
// Registers a new object with the live counters.
HPALETTE NewPalette();
HBITMAP NewBitmap();
// The 1 x 1 bitmap that a new memory device context holds.
HBITMAP StockBitmap();
