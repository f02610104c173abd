// The system palette of the simulated palettized display: static colours and
// the palette use, foreground and background realisation, and what drawing
// on a palettized context and its device bitmaps leaves in the pixels.
#include "platform/gdi/ColourMatch.h"
#include "platform/gdi/GdiBitmaps.h"
#include "platform/gdi/GdiBlit.h"
#include "platform/gdi/SystemPalette.h"
#include "tests/support/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Reads the 20 static colours from the stock default palette. The tests expect its first ten at
// the low end of the system palette and its last ten at the high end, so index 13 here is system
// entry 249.
std::vector<PALETTEENTRY> StockEntries()
{
    std::vector<PALETTEENTRY> entries(20);
    GetPaletteEntries(AsPalette(GetStockObject(DEFAULT_PALETTE)), 0, 20, entries.data());
    return entries;
}

QRgb Colour(const PALETTEENTRY& e)
{
    return qRgb(e.peRed, e.peGreen, e.peBlue);
}

// n distinct colours no static colour has.
std::vector<PALETTEENTRY> DistinctColours(int n)
{
    std::vector<PALETTEENTRY> entries;
    // Red runs from 1 to 250, then green goes up by one: i = 249 gives (250, 3, 77) and i = 250
    // gives (1, 4, 77).
    for (int i = 0; i < n; ++i)
        entries.push_back({BYTE(1 + i % 250), BYTE(3 + i / 250), 77, 0});
    return entries;
}

// The nearest colour of a palette, found by the palette's own search.
QRgb NearestOf(HPALETTE hPal, QRgb c)
{
    PALETTEENTRY e{};
    GetPaletteEntries(hPal, GetNearestPaletteIndex(hPal, RGB(qRed(c), qGreen(c), qBlue(c))), 1, &e);
    return Colour(e);
}

// A 24-bit DIB in memory: a colour ramp with every pixel different.
struct CRampDib
{
    // Rows of a DIB are padded to whole 32-bit words: width 32 gives (768 + 31) / 32 * 4 = 96
    // bytes and needs no padding, while width 1 gives 4 bytes for 3 of colour.
    CRampDib(int w, int h) : width(w), height(h), rowBytes(((w * 24 + 31) / 32) * 4)
    {
        // A positive height means the rows run bottom-up, which Pixel has to turn round. The image
        // size may stay 0 for BI_RGB.
        info = BITMAPINFOHEADER{40, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        bits.resize(size_t(rowBytes) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                BYTE* p = &bits[size_t(y) * rowBytes + 3 * x];
                // Stored blue, green, red. Blue follows x and green follows y, so pixels differ as
                // long as neither side is longer than 255.
                p[0] = BYTE(x * 255 / w);
                p[1] = BYTE(y * 255 / h);
                p[2] = BYTE((x * 7 + y * 13) % 256);
            }
    }
    QRgb Pixel(int x, int picY) const // picture row picY, top first
    {
        const BYTE* p = &bits[size_t(height - 1 - picY) * rowBytes + 3 * x];
        return qRgb(p[2], p[1], p[0]);
    }
    // A 24-bit DIB has no colour table, so the header alone can stand for the whole BITMAPINFO.
    // The pointer lives as long as this object.
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(&info); }
    int width, height, rowBytes;
    BITMAPINFOHEADER info;
    std::vector<BYTE> bits;
};

class SystemPaletteTest : public ::testing::Test
{
protected:
    // The entry numbers in the tests count on the static use; if it is refused, the assertion
    // stops the test before its body.
    void SetUp() override { ASSERT_NE(SetSystemPaletteUse(&m_dc, SYSPAL_STATIC), SYSPAL_ERROR); }
    CImageDC m_dc{4, 4, qRgb(0, 0, 0), GdiDeviceCaps::Palette8()};
};
} // namespace

TEST_F(SystemPaletteTest, StaticColoursSitAtBothEndsAsTheUseSays)
{
    const std::vector<PALETTEENTRY> stock = StockEntries();
    PALETTEENTRY system[256];
    ASSERT_EQ(GetSystemPaletteEntries(&m_dc, 0, 256, system), 256u);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(Colour(system[i]), Colour(stock[size_t(i)])) << "entry " << i;
        EXPECT_EQ(Colour(system[246 + i]), Colour(stock[size_t(10 + i)])) << "entry " << 246 + i;
    }
    // Without a buffer the call gives the size of the palette; a range past the end is cut, so 10
    // entries from 250 are just 250 to 255.
    EXPECT_EQ(GetSystemPaletteEntries(&m_dc, 0, 0, nullptr), 256u);
    EXPECT_EQ(GetSystemPaletteEntries(&m_dc, 250, 10, system), 6u);
    EXPECT_EQ(GetSystemPaletteUse(&m_dc), SYSPAL_STATIC);

    // How many new colours fit tells how many entries are static.
    struct Case
    {
        UINT use;
        // New colours that fit: 256 - 20 static entries = 236, or 256 - 2 = 254 when just black
        // and white stay.
        UINT free;
    } cases[] = {{SYSPAL_STATIC, 236}, {SYSPAL_NOSTATIC, 254}};
    HPALETTE hPal = MakePalette(DistinctColours(300));
    HPALETTE hOld = SelectPalette(&m_dc, hPal, FALSE);
    for (const Case& c : cases)
    {
        SetSystemPaletteUse(&m_dc, c.use);
        EXPECT_EQ(RealizePalette(&m_dc), c.free) << "use " << c.use;
    }
    SetSystemPaletteUse(&m_dc, SYSPAL_NOSTATIC);
    RealizePalette(&m_dc);
    GetSystemPaletteEntries(&m_dc, 0, 256, system);
    EXPECT_EQ(Colour(system[0]), qRgb(0, 0, 0)) << "black stays without static colours";
    EXPECT_EQ(Colour(system[255]), qRgb(255, 255, 255)) << "and so does white";
    EXPECT_EQ(SetSystemPaletteUse(&m_dc, SYSPAL_STATIC), SYSPAL_NOSTATIC) << "returns the old use";
    EXPECT_EQ(SetSystemPaletteUse(&m_dc, 3), SYSPAL_ERROR) << "black and white always stay";
    EXPECT_EQ(SetSystemPaletteUse(&m_dc, 7), SYSPAL_ERROR);
    EXPECT_EQ(GetSystemPaletteUse(&m_dc), SYSPAL_STATIC) << "a refused use changes nothing";
    SelectPalette(&m_dc, hOld, FALSE);
    DeleteObject(hPal);

    CImageDC trueColour(1, 1);
    EXPECT_EQ(SetSystemPaletteUse(&trueColour, SYSPAL_NOSTATIC), SYSPAL_ERROR);
    EXPECT_EQ(GetSystemPaletteUse(&trueColour), SYSPAL_ERROR);
    EXPECT_EQ(GetSystemPaletteEntries(&trueColour, 0, 256, system), 0u);
    EXPECT_EQ(RealizePalette(&trueColour), 0u);
}

TEST_F(SystemPaletteTest, ForegroundRealisationPlacesNewColoursAndCollapsesKnownOnes)
{
    HPALETTE hPal = MakePalette({{255, 0, 0, 0},
                                 {1, 2, 3, 0},
                                 {4, 5, 6, 0},
                                 {1, 2, 3, 0},
                                 {255, 0, 0, PC_NOCOLLAPSE},
                                 {7, 8, 9, 0}});
    HPALETTE hOld = SelectPalette(&m_dc, hPal, FALSE);
    // The map gives the system index for each palette index and is empty until the palette is
    // realised.
    EXPECT_TRUE(m_dc.RealisedMap().empty());
    // Just new system entries count: (1, 2, 3), (4, 5, 6), the no-collapse red and (7, 8, 9). The
    // first red and the repeated (1, 2, 3) reuse entries and add nothing.
    EXPECT_EQ(RealizePalette(&m_dc), 4u);
    // Red is static entry 249; the repeated colour finds its own entry; a
    // no-collapse red gets an entry of its own.
    EXPECT_EQ(m_dc.RealisedMap(), (std::vector<BYTE>{249, 10, 11, 10, 12, 13}));
    PALETTEENTRY system[256];
    GetSystemPaletteEntries(&m_dc, 0, 256, system);
    EXPECT_EQ(Colour(system[10]), qRgb(1, 2, 3));
    EXPECT_EQ(Colour(system[11]), qRgb(4, 5, 6));
    EXPECT_EQ(Colour(system[12]), qRgb(255, 0, 0));
    EXPECT_EQ(Colour(system[13]), qRgb(7, 8, 9));
    EXPECT_EQ(system[10].peFlags, 0);
    SelectPalette(&m_dc, hOld, FALSE);
    EXPECT_TRUE(m_dc.RealisedMap().empty()) << "a new selection is not realised";
    DeleteObject(hPal);
}

TEST_F(SystemPaletteTest, BackgroundPalettesOnlyFillWhatTheForegroundLeft)
{
    // A second context on the same display: both share one system palette, so what one realises
    // can be read back through the other.
    CImageDC other(4, 4, qRgb(0, 0, 0), GdiDeviceCaps::Palette8());
    HPALETTE hFront = MakePalette({{1, 1, 1, 0}, {2, 2, 2, 0}});
    HPALETTE hBack = MakePalette({{2, 2, 2, 0}, {3, 3, 3, 0}});
    HPALETTE hOldFront = SelectPalette(&m_dc, hFront, FALSE);
    HPALETTE hOldBack = SelectPalette(&other, hBack, TRUE);
    // The foreground goes first and takes entries 10 and 11. The background palette then finds (2,
    // 2, 2) at 11 and has just (3, 3, 3) to place, at 12, hence 1.
    EXPECT_EQ(RealizePalette(&m_dc), 2u);
    EXPECT_EQ(RealizePalette(&other), 1u);
    EXPECT_EQ(other.RealisedMap(), (std::vector<BYTE>{11, 12})) << "shares the foreground's grey";
    PALETTEENTRY system[256];
    GetSystemPaletteEntries(&m_dc, 0, 256, system);
    EXPECT_EQ(Colour(system[10]), qRgb(1, 1, 1)) << "the foreground's colours stay";

    // Realised in the foreground, the other palette takes the free entries
    // over from the start.
    SelectPalette(&other, hBack, FALSE);
    // Both colours count as new, though (2, 2, 2) already sat at 11: a foreground realisation lays
    // its colours from entry 10 again and overwrites those of the other context's palette.
    EXPECT_EQ(RealizePalette(&other), 2u);
    GetSystemPaletteEntries(&m_dc, 0, 256, system);
    EXPECT_EQ(Colour(system[10]), qRgb(2, 2, 2));
    EXPECT_EQ(Colour(system[11]), qRgb(3, 3, 3));

    // A palette larger than the free entries: the rest go to the nearest.
    HPALETTE hLarge = MakePalette(DistinctColours(240));
    SelectPalette(&other, hLarge, FALSE);
    // 240 colours meet 256 - 20 = 236 free entries, 10 to 245, so map index 235 lands on 245 and
    // four colours are left over.
    EXPECT_EQ(RealizePalette(&other), 236u);
    const std::vector<BYTE>& map = other.RealisedMap();
    ASSERT_EQ(map.size(), 240u);
    EXPECT_EQ(map[235], 245) << "the last free entry";
    GetSystemPaletteEntries(&m_dc, 0, 256, system);
    // A palette copied from the system entries lets the palette's own search say which colour is
    // nearest to each of the four left over.
    HPALETTE hSystem = MakePalette(std::vector<PALETTEENTRY>(system, system + 256));
    const std::vector<PALETTEENTRY> large = DistinctColours(240);
    for (size_t i = 236; i < 240; ++i)
        EXPECT_EQ(Colour(system[map[i]]), NearestOf(hSystem, Colour(large[i]))) << "entry " << i;
    DeleteObject(hSystem);
    SelectPalette(&m_dc, hOldFront, FALSE);
    SelectPalette(&other, hOldBack, FALSE);
    DeleteObject(hFront);
    DeleteObject(hBack);
    DeleteObject(hLarge);
}

TEST_F(SystemPaletteTest, DrawingShowsOnlyTheColoursTheDisplayHas)
{
    const CRampDib ramp(32, 24);
    HPALETTE hStock = AsPalette(GetStockObject(DEFAULT_PALETTE));

    // The default palette: every colour becomes its nearest static colour.
    CImageDC target(32, 24, qRgb(0, 0, 0), GdiDeviceCaps::Palette8());
    ASSERT_EQ(StretchDIBits(&target, 0, 0, 32, 24, 0, 0, 32, 24, ramp.bits.data(), ramp.Info(),
                            DIB_RGB_COLORS, SRCCOPY),
              24);
    int wrong = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            wrong += target.Pixel(x, y) != NearestOf(hStock, ramp.Pixel(x, y));
    EXPECT_EQ(wrong, 0);

    // A realised palette: the nearest of its colours, as the system shows them.
    HPALETTE hPal =
        MakePalette({{200, 40, 40, 0}, {40, 200, 40, 0}, {40, 40, 200, 0}, {128, 128, 128, 0}});
    // Selected for the background, the palette takes just entries that are free; the assertion on
    // entry 10 further down makes sure it got that one.
    HPALETTE hOld = SelectPalette(&target, hPal, TRUE);
    RealizePalette(&target);
    StretchDIBits(&target, 0, 0, 32, 24, 0, 0, 32, 24, ramp.bits.data(), ramp.Info(),
                  DIB_RGB_COLORS, SRCCOPY);
    wrong = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            wrong += target.Pixel(x, y) != NearestOf(hPal, ramp.Pixel(x, y));
    EXPECT_EQ(wrong, 0);
    const RECT rc{0, 0, 2, 2};
    // (60, 60, 180) is 20 away from (40, 40, 200) in each channel, and no other entry is closer in
    // any channel, so the third entry wins.
    FillSolidRect(&target, rc, RGB(60, 60, 180));
    EXPECT_EQ(target.Pixel(1, 1), qRgb(40, 40, 200)) << "solid fills are matched too";

    // The display shows what the system entry holds now: a foreground
    // palette elsewhere that takes entry 10 changes what this palette shows.
    CImageDC other(1, 1, qRgb(0, 0, 0), GdiDeviceCaps::Palette8());
    HPALETTE hTaker = MakePalette({{9, 99, 199, 0}});
    HPALETTE hOtherOld = SelectPalette(&other, hTaker, FALSE);
    RealizePalette(&other);
    // The step below needs this: palette entry 0 must sit on the very system entry that the other
    // context has just taken.
    ASSERT_EQ(target.RealisedMap()[0], 10);
    // (200, 40, 40) matches palette entry 0 exactly and goes to system entry 10, which now holds
    // (9, 99, 199). The target was not realised again, so its map still points there.
    FillSolidRect(&target, rc, RGB(200, 40, 40));
    EXPECT_EQ(target.Pixel(0, 0), qRgb(9, 99, 199));
    SelectPalette(&other, hOtherOld, FALSE);
    SelectPalette(&target, hOld, FALSE);
    DeleteObject(hTaker);
    DeleteObject(hPal);
}

TEST_F(SystemPaletteTest, DeviceBitmapsOfAPalettizedScreenHoldItsColours)
{
    CScreenCapsScope palettized(GdiDeviceCaps::Palette8());
    const CRampDib ramp(16, 8);
    HPALETTE hStock = AsPalette(GetStockObject(DEFAULT_PALETTE));
    HDC hdcScreen = GetDC(nullptr);
    HBITMAP hBitmap = CreateDIBitmap(hdcScreen, &ramp.info, CBM_INIT, ramp.bits.data(), ramp.Info(),
                                     DIB_RGB_COLORS);
    ASSERT_NE(hBitmap, nullptr);
    BITMAP bm;
    ASSERT_NE(GetObject(hBitmap, sizeof(bm), &bm), 0);
    EXPECT_EQ(bm.bmBitsPixel, 8);
    EXPECT_EQ(bm.bmWidthBytes, 16);

    // Asks for the same 24-bit bottom-up layout as the ramp, so ramp.rowBytes fits and, with no
    // colour table to fill in, the bare header is enough.
    BITMAPINFOHEADER back{40, 16, 8, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> rows(size_t(ramp.rowBytes) * 8);
    ASSERT_EQ(GetDIBits(hdcScreen, hBitmap, 0, 8, rows.data(), reinterpret_cast<BITMAPINFO*>(&back),
                        DIB_RGB_COLORS),
              8);
    int wrong = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const BYTE* p = &rows[size_t(7 - y) * ramp.rowBytes + 3 * x];
            wrong += qRgb(p[2], p[1], p[0]) != NearestOf(hStock, ramp.Pixel(x, y));
        }
    EXPECT_EQ(wrong, 0) << "the bitmap holds the static colours the screen showed";
    DeleteObject(hBitmap);
    ReleaseDC(nullptr, hdcScreen);
}

TEST(NearestColourTest, CellSearchAgreesWithAFullSearch)
{
    std::mt19937 random(7);
    auto colour = [&]
    { return qRgb(int(random() % 256), int(random() % 256), int(random() % 256)); };
    for (int size : {1, 2, 3, 20, 21, 256})
    {
        std::vector<QRgb> table;
        std::vector<PALETTEENTRY> entries;
        // Entry 4 repeats entry 2, and entry 9 repeats entry 4, so one colour comes up three
        // times; i / 2 is below i there and so already filled.
        for (int i = 0; i < size; ++i)
        {
            // Repeats and near neighbours, so that ties and cell borders matter.
            const QRgb c = (i % 5 == 4) ? table[size_t(i / 2)] : colour();
            table.push_back(c);
            entries.push_back({BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c)), 0});
        }
        HPALETTE hPal = MakePalette(entries);
        CNearestColour nearest(table);
        int wrong = 0;
        for (int k = 0; k < 20000; ++k)
        {
            // Every third colour on a cell corner or edge.
            QRgb c = colour();
            // A bitwise or with 7 moves a channel to the top of its block of eight, and masking
            // with ~7 moves it to the bottom: 100 becomes 103 or 96.
            if (k % 3 == 0)
                c = qRgb(qRed(c) | 7, qGreen(c) & ~7, qBlue(c) | 7);
            // Indexes are compared, not colours: with repeated or equally near colours, both
            // searches must settle on the same entry.
            wrong += UINT(nearest.Index(c)) !=
                     GetNearestPaletteIndex(hPal, RGB(qRed(c), qGreen(c), qBlue(c)));
        }
        EXPECT_EQ(wrong, 0) << size << " colours";
        DeleteObject(hPal);
    }
}
