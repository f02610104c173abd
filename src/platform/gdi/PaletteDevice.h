// What a palettized device shows for a colour (see SystemPalette.h), made for
// one drawing call from the context's selected palette, how that palette was
// realised there, and the system palette at that moment. The drawing files of
// the layer pass every colour that reaches such a context through it.
//
// Threads: one object per drawing call, on the drawing thread.
#pragma once

#include "platform/gdi/ColourMatch.h"
#include "platform/gdi/DeviceContext.h"

#include <QImage>

#include <vector>

class CDeviceColours
{
public:
    explicit CDeviceColours(const CDC& dc);
    QRgb Map(QRgb c) { return m_shown[size_t(m_nearest.Index(c))]; }
    // Every pixel of an image of Format_RGB32 or Format_ARGB32.
    void MapImage(QImage& image);
    void MapTable(std::vector<QRgb>& table);

private:
    CDeviceColours(const std::vector<PALETTEENTRY>& entries, const CDC& dc);

    std::vector<QRgb> m_shown; // per logical entry: the system colour it shows as
    CNearestColour m_nearest;  // over the logical entries' colours
};
