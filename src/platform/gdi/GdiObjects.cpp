/*
 * Creates, edits, queries and deletes the palettes and bitmaps that handles point to. Objects from
 * NewPalette and NewBitmap are counted as live until DeleteObject removes them, while stock
 * objects are built once on first use, are not counted and cannot be deleted. DeleteObject takes
 * GdiObjectMutex because it depends on the selection count, which other threads may change. The
 * palette functions take no lock, so one palette must not be used by two threads at once.
 */
#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace
{
// Atomic because NewPalette and NewBitmap raise the counts without holding the mutex.
std::atomic<long> g_livePalettes{0};
std::atomic<long> g_liveBitmaps{0};

// The display's static colours, the first ten and last ten entries of every
// system palette.
constexpr BYTE kStaticColours[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

GdiPalette* MakeStockPalette()
{
    // Made with plain new rather than NewPalette, so the live count leaves it out.
    auto* pPal = new GdiPalette;
    pPal->bStock = true;
    for (const auto& c : kStaticColours)
        pPal->entries.push_back({c[0], c[1], c[2], 0});
    return pPal;
}

GdiBitmap* MakeStockBitmap()
{
    auto* pBmp = new GdiBitmap;
    pBmp->bStock = true;
    pBmp->width = pBmp->height = 1;
    pBmp->bitsPixel = 1;
    pBmp->image = QImage(1, 1, QImage::Format_RGB32);
    pBmp->image.fill(0xFF000000);
    return pBmp;
}

void DeleteCounted(GdiObject* pObj)
{
    // The kind has to be read before the delete. The virtual destructor then lets the base pointer
    // free the whole palette or bitmap.
    if (pObj->kind == GdiKind::Palette)
        --g_livePalettes;
    else
        --g_liveBitmaps;
    delete pObj;
}
} // namespace

std::mutex& GdiObjectMutex()
{
    // A local static is built on first use, and the language makes that safe even when two threads
    // arrive together.
    static std::mutex s_mutex;
    return s_mutex;
}

HPALETTE NewPalette()
{
    ++g_livePalettes;
    return new GdiPalette;
}

HBITMAP NewBitmap()
{
    ++g_liveBitmaps;
    return new GdiBitmap;
}

HBITMAP StockBitmap()
{
    static GdiBitmap* s_pBitmap = MakeStockBitmap();
    return s_pBitmap;
}

HPALETTE CreatePalette(const LOGPALETTE* pLogPalette)
{
    if (!pLogPalette || pLogPalette->palNumEntries == 0)
        return nullptr;
    HPALETTE hPal = NewPalette();
    // The entries are copied, so the caller may free its structure afterwards. It must really hold
    // palNumEntries entries, since the count is taken on trust.
    hPal->entries.assign(pLogPalette->palPalEntry,
                         pLogPalette->palPalEntry + pLogPalette->palNumEntries);
    return hPal;
}

UINT GetPaletteEntries(HPALETTE hPal, UINT start, UINT count, PALETTEENTRY* pEntries)
{
    if (!hPal)
        return 0;
    const UINT size = UINT(hPal->entries.size());
    // A null buffer asks for the palette's size; start and count are then ignored.
    if (!pEntries)
        return size;
    if (start >= size)
        return 0;
    // start is below size here, so the subtraction cannot wrap. With 20 entries, start 15 and
    // count 10, 5 are copied and the rest of the buffer is left alone.
    const UINT n = std::min(count, size - start);
    std::copy_n(hPal->entries.begin() + start, n, pEntries);
    return n;
}

UINT SetPaletteEntries(HPALETTE hPal, UINT start, UINT count, const PALETTEENTRY* pEntries)
{
    // The stock palette is shared by everyone who asks for it, so it refuses changes.
    if (!hPal || !pEntries || hPal->bStock)
        return 0;
    const UINT size = UINT(hPal->entries.size());
    if (start >= size)
        return 0;
    const UINT n = std::min(count, size - start);
    std::copy_n(pEntries, n, hPal->entries.begin() + start);
    return n;
}

BOOL ResizePalette(HPALETTE hPal, UINT entries)
{
    if (!hPal || hPal->bStock || entries == 0 || entries > 0xFFFF)
        return FALSE;
    // Shrinking drops the entries at the end; growing keeps the old ones and adds black.
    hPal->entries.resize(entries, PALETTEENTRY{0, 0, 0, 0});
    return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE hPal, COLORREF color)
{
    if (!hPal || hPal->entries.empty())
        return CLR_INVALID;
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    UINT best = 0;
    int bestDistance = INT_MAX;
    for (size_t i = 0; i < hPal->entries.size(); ++i)
    {
        const PALETTEENTRY& e = hPal->entries[i];
        const int dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
        // The squared distance is at most 3 * 255 * 255 = 195075, well inside an int.
        const int distance = dr * dr + dg * dg + db * db;
        // Strictly less, so among equally near entries the lowest index wins: if entries 3 and 7
        // are the same colour, the result is 3.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = UINT(i);
        }
    }
    return best;
}

BOOL DeleteObject(HGDIOBJ hObject)
{
    if (!hObject || hObject->bStock)
        return FALSE;
    // The test and the delete share one lock, so the object cannot be selected into a context
    // between them.
    std::lock_guard<std::mutex> lock(GdiObjectMutex());
    // An object still selected is refused and stays alive; the caller must select it out and
    // delete again.
    if (hObject->nSelections > 0)
        return FALSE;
    DeleteCounted(hObject);
    return TRUE;
}

BOOL DeleteObject(HPALETTE hPal)
{
    return DeleteObject(AsObject(hPal));
}

BOOL DeleteObject(HBITMAP hBitmap)
{
    return DeleteObject(AsObject(hBitmap));
}

HGDIOBJ GetStockObject(int id)
{
    static GdiPalette* s_pDefaultPalette = MakeStockPalette();
    // Only DEFAULT_PALETTE is known here; any other id gives null.
    return id == DEFAULT_PALETTE ? s_pDefaultPalette : nullptr;
}

HPALETTE AsPalette(HGDIOBJ hObject)
{
    // The kind makes the downcast valid: a bitmap gives null instead of a wrongly typed pointer.
    return (hObject && hObject->kind == GdiKind::Palette) ? static_cast<HPALETTE>(hObject)
                                                          : nullptr;
}

HGDIOBJ AsObject(HPALETTE hPal)
{
    return hPal;
}

HGDIOBJ AsObject(HBITMAP hBitmap)
{
    return hBitmap;
}

int GetObject(HBITMAP hBitmap, int bytes, BITMAP* pBitmap)
{
    // A larger buffer is accepted, but only sizeof(BITMAP) bytes are written.
    if (!hBitmap || !pBitmap || bytes < int(sizeof(BITMAP)))
        return 0;
    BITMAP bm{};
    bm.bmWidth = hBitmap->width;
    bm.bmHeight = hBitmap->height;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = WORD(hBitmap->bitsPixel);
    // Only a section reports an address for its pixels; for a device bitmap bmBits stays null. The
    // device row size is computed: 3 pixels of 8 bits are 24 bits, rounded up to 4 bytes.
    if (hBitmap->bSection)
    {
        bm.bmWidthBytes = hBitmap->rowBytes;
        bm.bmBits = hBitmap->bits.get();
    }
    else
    {
        // Device bitmaps keep their rows on 16-bit boundaries.
        bm.bmWidthBytes = ((hBitmap->width * hBitmap->bitsPixel + 15) / 16) * 2;
    }
    *pBitmap = bm;
    return int(sizeof(BITMAP));
}

long GdiLivePalettes()
{
    // Stock palettes are not included, so the count returns to 0 once every created palette is
    // deleted.
    return g_livePalettes.load();
}

long GdiLiveBitmaps()
{
    return g_liveBitmaps.load();
}
