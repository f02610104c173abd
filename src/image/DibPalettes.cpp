// The palettes of the dithered paint: the 3-3-2 palette, its match to the
// system palette, and the remapping of an 8-bit DIB to a palette.
#include "image/dibapi.h"

#include "image/BlockLock.h"
#include "platform/Trace.h"
#include "platform/gdi/SystemPalette.h"

#include <algorithm>
#include <vector>

namespace
{
// A logical palette of the entries, built in a movable block as the system
// expects it (version 0x300, count, entries); null on failure.
HPALETTE CreatePaletteFromEntries(const PALETTEENTRY* pEntries, UINT count)
{
    // LOGPALETTE already holds one entry, hence count - 1: 256 entries need 8 + 4 * 255 = 1028
    // bytes. The count must be at least 1, because zero would wrap the unsigned subtraction.
    HGLOBAL hLogPal = GlobalAlloc(GHND, sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * (count - 1));
    HPALETTE hPal = nullptr;
    if (auto* pLogPal = static_cast<LOGPALETTE*>(GlobalLock(hLogPal)))
    {
        pLogPal->palVersion = 0x300;
        pLogPal->palNumEntries = WORD(count);
        std::copy_n(pEntries, count, pLogPal->palPalEntry);
        hPal = CreatePalette(pLogPal);
        GlobalUnlock(hLogPal);
    }
    // CreatePalette copies the entries, so the block goes whether or not a palette was made.
    GlobalFree(hLogPal);
    return hPal;
}

// Reads the system palette after realising hPal in the foreground into
// table; false when the screen cannot do it.
bool ReadMatchedSystemPalette(HDC hdcScreen, HPALETTE hPal, std::vector<PALETTEENTRY>& table)
{
    if (!(GetDeviceCaps(hdcScreen, RASTERCAPS) & RC_PALETTE))
    {
        TRACE("Not a palettized device");
        return false;
    }
    const int statics = GetDeviceCaps(hdcScreen, NUMCOLORS);
    const int size = GetDeviceCaps(hdcScreen, SIZEPALETTE);
    // The table below has 256 entries, so a larger system palette could not be read into it.
    if (statics < 0 || statics > 256 || size < 1 || size > 256)
        return false;
    // Switching the use off and on again resets the system palette.
    SetSystemPaletteUse(hdcScreen, SYSPAL_NOSTATIC);
    SetSystemPaletteUse(hdcScreen, SYSPAL_STATIC);
    // FALSE asks for the foreground mapping. The palette must be realised before the system
    // entries are read, or they would not reflect it.
    HPALETTE hOld = SelectPalette(hdcScreen, hPal, FALSE);
    RealizePalette(hdcScreen);
    // The old palette goes back at once, since the caller may delete hPal and a palette still
    // selected in a DC must not be deleted.
    SelectPalette(hdcScreen, hOld, FALSE);

    table.assign(256, PALETTEENTRY{0, 0, 0, 0});
    if (GetSystemPaletteEntries(hdcScreen, 0, UINT(size), table.data()) != UINT(size))
        return false;
    table.resize(size_t(size));
    // Static colours sit half at each end. With 20 statics and 256 entries, 10 to 245 get
    // PC_NOCOLLAPSE and the ten at either end get 0.
    const int half = statics / 2;
    for (int i = 0; i < size; ++i)
        table[size_t(i)].peFlags = (i >= half && i < size - half) ? PC_NOCOLLAPSE : 0;
    return true;
}
} // namespace

// The caller owns the result. When the screen has no palette or matching fails, it is the plain
// 3-3-2 palette; null means that not even that could be created.
HPALETTE Make332Palette()
{
    PALETTEENTRY entries[256];
    for (int i = 0; i < 256; ++i)
        entries[i] = PALETTEENTRY{g_palette332[i][0], g_palette332[i][1], g_palette332[i][2], 0};
    HPALETTE hPal = CreatePaletteFromEntries(entries, 256);
    if (!hPal)
        return nullptr;
    HPALETTE hMatched = MatchSystemPalette(hPal);
    if (!hMatched)
        return hPal;
    DeleteObject(hPal);
    return hMatched;
}

// Works on a clone, so hPal keeps its entries and stays with its owner. The caller deletes the
// returned palette; null means no match was made.
HPALETTE MatchSystemPalette(HPALETTE hPal)
{
    if (!hPal)
        return nullptr;
    HPALETTE hMatched = ClonePalette(hPal);
    if (!hMatched)
        return nullptr;
    HDC hdcScreen = GetDC(nullptr);
    std::vector<PALETTEENTRY> table;
    // The order matters: the table must be filled before its size is used, and the clone resized
    // before the entries are set, because SetPaletteEntries does not enlarge a palette.
    const bool bMatched =
        hdcScreen && ReadMatchedSystemPalette(hdcScreen, hMatched, table) &&
        ResizePalette(hMatched, UINT(table.size())) &&
        SetPaletteEntries(hMatched, 0, UINT(table.size()), table.data()) == table.size();
    ReleaseDC(nullptr, hdcScreen);
    if (bMatched)
        return hMatched;
    DeleteObject(hMatched);
    return nullptr;
}

// Asking for entries with a null buffer returns just their number, which sizes the vector for the
// second call. The caller owns the copy.
HPALETTE ClonePalette(HPALETTE hPal)
{
    const UINT count = GetPaletteEntries(hPal, 0, 0, nullptr);
    if (count == 0)
        return nullptr;
    std::vector<PALETTEENTRY> entries(count);
    GetPaletteEntries(hPal, 0, count, entries.data());
    return CreatePaletteFromEntries(entries.data(), count);
}

// Rewrites the pixels and the colour table in place, so the picture keeps its look as nearly as
// hPal allows. Every check comes before the first write: FALSE leaves the block as it was.
BOOL RemapDibToPalette(HGLOBAL hDib, HPALETTE hPal)
{
    const UINT paletteSize = GetPaletteEntries(hPal, 0, 0, nullptr);
    if (!hDib || paletteSize == 0 || paletteSize > 256)
        return FALSE; // indices beyond 255 would not fit a byte
    CBlockLock lock(hDib);
    auto* h = static_cast<BITMAPINFOHEADER*>(lock.Get());
    // A full table of 256 colours is required because the loop below reads every entry, and a
    // pixel byte can hold any value.
    if (!h || !DibFitsBlock(h, GlobalSize(hDib)) || h->biSize != DIB_HEADER_SIZE ||
        h->biBitCount != 8 || h->biCompression != BI_RGB || DibColorCount(h) != 256)
        return FALSE;
    auto* pTable = reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(h) + h->biSize);
    BYTE map[256];
    // One palette search for each colour, not for each pixel; the pixels then need just a lookup.
    for (int i = 0; i < 256; ++i)
        map[i] = BYTE(GetNearestPaletteIndex(
            hPal, RGB(pTable[i].rgbRed, pTable[i].rgbGreen, pTable[i].rgbBlue)));
    BYTE* p = DibPixels(static_cast<void*>(h));
    // DibFitsBlock has proved that width and height are positive and the rows lie in the block. A
    // width of 5 gives (40 + 31) / 32 * 4 = 8 bytes, so row padding is mapped along with the
    // pixels.
    const size_t bytes = size_t((h->biBitCount * h->biWidth + 31) / 32) * 4 * size_t(h->biHeight);
    for (size_t k = 0; k < bytes; ++k)
        p[k] = map[p[k]];
    PALETTEENTRY entries[256];
    const UINT n = GetPaletteEntries(hPal, 0, 256, entries);
    // The old colours were needed for the map, so the table is replaced last. With a palette of 16
    // colours, entries from 16 on keep their old values, but the remapped pixels use indices below
    // 16.
    for (UINT i = 0; i < n; ++i)
    {
        pTable[i].rgbBlue = entries[i].peBlue;
        pTable[i].rgbGreen = entries[i].peGreen;
        pTable[i].rgbRed = entries[i].peRed;
    }
    return TRUE;
}
