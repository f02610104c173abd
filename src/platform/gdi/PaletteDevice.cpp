/*
 * Turns colours into those a palettized display would show. The constructor derives two lists from
 * the selected palette: the colours to match against and the system colours shown for them. Map
 * finds an index in the first and reads the second there, so both must keep the order and length
 * of the logical entries.
 */
#include "platform/gdi/PaletteDevice.h"

#include "platform/gdi/GdiInternal.h"

namespace
{
std::vector<PALETTEENTRY> Entries(HPALETTE hPal)
{
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(hPal, 0, 0, nullptr));
    GetPaletteEntries(hPal, 0, UINT(entries.size()), entries.data());
    return entries;
}

// The system colour each logical entry of the context's palette shows as.
std::vector<QRgb> ShownColours(const CDC& dc, const std::vector<PALETTEENTRY>& entries)
{
    std::vector<BYTE> map = dc.RealisedMap();
    // A realised map is usable only with one index per logical entry; at another length, say 0 for
    // 20 entries, the entries are matched afresh.
    if (map.size() != entries.size())
        MapToSystemPalette(entries, map);
    const std::vector<QRgb> system = SystemPaletteColours();
    std::vector<QRgb> shown(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        shown[i] = system[map[i]];
    return shown;
}

// The colours the logical entries are matched by: their own.
std::vector<QRgb> EntryColours(const std::vector<PALETTEENTRY>& entries)
{
    std::vector<QRgb> colours(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        colours[i] = qRgb(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
    return colours;
}
} // namespace

// Reads the entries once, so that both lists come from the same copy.
CDeviceColours::CDeviceColours(const CDC& dc) : CDeviceColours(Entries(dc.SelectedPalette()), dc) {}

CDeviceColours::CDeviceColours(const std::vector<PALETTEENTRY>& entries, const CDC& dc)
    : m_shown(ShownColours(dc, entries)), m_nearest(EntryColours(entries))
{
}

void CDeviceColours::MapImage(QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
    {
        QRgb* p = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            p[x] = Map(p[x]);
    }
}

void CDeviceColours::MapTable(std::vector<QRgb>& table)
{
    for (QRgb& c : table)
        c = Map(c);
}
