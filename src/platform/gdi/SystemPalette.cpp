/*
 * Keeps one process-wide table of 256 colours, each slot marked used or free, and fits logical
 * palettes into it. Realising writes colours into free slots and gives a slot index per logical
 * entry; plain mapping only looks for the nearest used slot. Changing the palette use rebuilds the
 * static slots and frees the others. The public functions hold the table's mutex while they touch
 * it, whereas its member functions take no lock themselves.
 */
#include "platform/gdi/SystemPalette.h"

#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <climits>

namespace
{
constexpr int kSize = 256;

struct CSystemPaletteState
{
    CSystemPaletteState()
    {
        // Reset writes only the static slots, so the others need a first colour here for
        // GetSystemPaletteEntries to copy.
        std::fill(std::begin(entries), std::end(entries), PALETTEENTRY{0, 0, 0, 0});
        Reset();
    }

    int StaticPerEnd() const
    {
        return use == SYSPAL_STATIC ? 10 : 1; // SYSPAL_NOSTATIC keeps black and white
    }
    bool IsStatic(int i) const { return i < StaticPerEnd() || i >= kSize - StaticPerEnd(); }

    // Reads use through StaticPerEnd, so a new use must be stored first. Freed slots keep their
    // colours, which FindExact and NearestUsed skip by the used flag.
    void Reset()
    {
        PALETTEENTRY stock[20];
        GetPaletteEntries(AsPalette(GetStockObject(DEFAULT_PALETTE)), 0, 20, stock);
        const int k = StaticPerEnd();
        for (int i = 0; i < kSize; ++i)
            used[i] = IsStatic(i);
        for (int j = 0; j < k; ++j)
        {
            entries[j] = PALETTEENTRY{stock[j].peRed, stock[j].peGreen, stock[j].peBlue, 0};
            // The upper end is filled backwards: j = 0 puts stock 19 into slot 255, and j = 9 puts
            // stock 10 into slot 246.
            entries[kSize - 1 - j] =
                PALETTEENTRY{stock[19 - j].peRed, stock[19 - j].peGreen, stock[19 - j].peBlue, 0};
        }
    }

    int FindExact(const PALETTEENTRY& e) const
    {
        for (int i = 0; i < kSize; ++i)
            if (used[i] && entries[i].peRed == e.peRed && entries[i].peGreen == e.peGreen &&
                entries[i].peBlue == e.peBlue)
                return i;
        return -1;
    }

    // Static slots are always used, so there is a match. The strict comparison keeps the lowest
    // slot on a tie.
    int NearestUsed(const PALETTEENTRY& e) const
    {
        int best = 0, bestDistance = INT_MAX;
        for (int i = 0; i < kSize; ++i)
        {
            if (!used[i])
                continue;
            const int dr = entries[i].peRed - e.peRed, dg = entries[i].peGreen - e.peGreen,
                      db = entries[i].peBlue - e.peBlue;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance)
            {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }

    std::mutex mutex;
    PALETTEENTRY entries[kSize];
    bool used[kSize];
    // Initialised before the constructor's body, whose Reset depends on it.
    UINT use = SYSPAL_STATIC;
};

CSystemPaletteState& System()
{
    static CSystemPaletteState s_state;
    return s_state;
}

bool HasPalette(HDC hdc)
{
    return hdc && hdc->Caps().bPalette;
}
} // namespace

UINT RealizeInSystemPalette(const std::vector<PALETTEENTRY>& logical, bool bForeground,
                            std::vector<BYTE>& map)
{
    CSystemPaletteState& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    if (bForeground)
        for (int i = 0; i < kSize; ++i)
            sys.used[i] = sys.IsStatic(i);
    map.assign(logical.size(), 0);
    UINT placed = 0;
    // Slots are only taken during the loop, never freed, so the search for a free one can go on
    // from its last position.
    int nextFree = 0;
    for (size_t i = 0; i < logical.size(); ++i)
    {
        const PALETTEENTRY& e = logical[i];
        // A slot filled earlier in this loop is found too. After a foreground realisation of two
        // equal, non-static colours under SYSPAL_STATIC, both map to slot 10 and placed is 1; with
        // PC_NOCOLLAPSE on the second, it takes slot 11 and placed is 2.
        if (!(e.peFlags & PC_NOCOLLAPSE))
        {
            const int j = sys.FindExact(e);
            if (j >= 0)
            {
                map[i] = BYTE(j);
                continue;
            }
        }
        while (nextFree < kSize && sys.used[nextFree])
            ++nextFree;
        if (nextFree == kSize)
        {
            map[i] = BYTE(sys.NearestUsed(e));
            continue;
        }
        sys.entries[nextFree] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
        sys.used[nextFree] = true;
        map[i] = BYTE(nextFree);
        ++placed;
    }
    return placed;
}

void MapToSystemPalette(const std::vector<PALETTEENTRY>& logical, std::vector<BYTE>& map)
{
    CSystemPaletteState& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    map.assign(logical.size(), 0);
    for (size_t i = 0; i < logical.size(); ++i)
        map[i] = BYTE(sys.NearestUsed(logical[i]));
}

std::vector<QRgb> SystemPaletteColours()
{
    CSystemPaletteState& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    std::vector<QRgb> colours(kSize);
    for (int i = 0; i < kSize; ++i)
        colours[size_t(i)] =
            qRgb(sys.entries[i].peRed, sys.entries[i].peGreen, sys.entries[i].peBlue);
    return colours;
}

UINT SetSystemPaletteUse(HDC hdc, UINT use)
{
    if (!HasPalette(hdc) || (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC))
        return SYSPAL_ERROR;
    CSystemPaletteState& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    const UINT previous = sys.use;
    sys.use = use;
    sys.Reset();
    return previous;
}

UINT GetSystemPaletteUse(HDC hdc)
{
    if (!HasPalette(hdc))
        return SYSPAL_ERROR;
    CSystemPaletteState& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    return sys.use;
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* pEntries)
{
    if (!HasPalette(hdc))
        return 0;
    if (!pEntries)
        return kSize;
    if (start >= UINT(kSize))
        return 0;
    CSystemPaletteState& sys = System();
    std::lock_guard<std::mutex> lock(sys.mutex);
    // start is below 256 here, so the subtraction cannot wrap; start 250 with count 20 copies 6.
    const UINT n = std::min(count, UINT(kSize) - start);
    std::copy_n(sys.entries + start, n, pEntries);
    return n;
}
