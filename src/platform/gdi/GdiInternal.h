// Inside of the drawing objects, shared by the files of the GDI layer only.
//
// Threads: the selection fields (nSelections, pSelectedIn) change under
// GdiObjectMutex(); the contents of one object are used by one thread at a
// time.
#pragma once

#include "platform/gdi/GdiObjects.h"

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

// The system palette (SystemPalette.cpp). Realises a logical palette as
// SystemPalette.h describes and writes, for each logical entry, the system
// index it was mapped to; returns how many entries were placed in free slots.
UINT RealizeInSystemPalette(const std::vector<PALETTEENTRY>& logical, bool bForeground,
                            std::vector<BYTE>& map);
// Each entry's nearest colour in use in the system palette, for palettes that
// were not realised in the context that draws with them.
void MapToSystemPalette(const std::vector<PALETTEENTRY>& logical, std::vector<BYTE>& map);
// The 256 system colours as they are now.
std::vector<QRgb> SystemPaletteColours();
