// The GDI-like layer: palettes, selection rules, DIB sections of every
// supported depth, blits and their source geometry, device bitmaps, device
// capabilities, live-object counts and the cursor hook.
#include "platform/gdi/Cursor.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiBitmaps.h"
#include "platform/gdi/GdiBlit.h"
#include "platform/gdi/GdiWrappers.h"
#include "tests/support/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A BITMAPINFO with room for a full colour table.
struct CBitmapInfo
{
    // A negative height is passed on as it is and means top-down rows. Everything not set here is
    // 0, so the compression is BI_RGB and the colour table is black.
    CBitmapInfo(int width, int height, int bits)
    {
        std::memset(bytes, 0, sizeof(bytes));
        Header().biSize = 40;
        Header().biWidth = width;
        Header().biHeight = height;
        Header().biPlanes = 1;
        Header().biBitCount = WORD(bits);
    }
    // Header and Info are two views of the same bytes, so a change through one is seen through the
    // other.
    BITMAPINFOHEADER& Header() { return Info()->bmiHeader; }
    BITMAPINFO* Info() { return reinterpret_cast<BITMAPINFO*>(bytes); }
    // The array is read as a structure with 32-bit fields, so it needs their alignment, which
    // plain bytes don't guarantee.
    alignas(4) BYTE bytes[40 + 256 * 4];
};

// Blits a whole bitmap onto an image context and returns it.
QImage Show(HBITMAP hBitmap, int width, int height)
{
    CImageDC target(width, height, qRgb(1, 2, 3));
    HDC hdcMem = CreateCompatibleDC(&target);
    // hBitmap must not be selected in another memory context at this point, or the selection
    // fails.
    HBITMAP hOld = SelectObject(hdcMem, hBitmap);
    // Non-fatal, so a failed blit still gets to the clean-up below and the caller can delete its
    // bitmap.
    EXPECT_TRUE(BitBlt(&target, 0, 0, width, height, hdcMem, 0, 0, SRCCOPY));
    SelectObject(hdcMem, hOld);
    DeleteDC(hdcMem);
    return target.Image().convertToFormat(QImage::Format_RGB32);
}

QRgb At(const QImage& image, int x, int y)
{
    // Forces the top byte to opaque, so that the result can be compared with qRgb values.
    return image.pixel(x, y) | 0xFF000000u;
}
} // namespace

TEST(GdiPaletteTest, EntriesCanBeReadWrittenAndResized)
{
    const long before = GdiLivePalettes();
    HPALETTE hPal = MakePalette({{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, PC_NOCOLLAPSE}});
    ASSERT_NE(hPal, nullptr);
    EXPECT_EQ(GdiLivePalettes(), before + 1);
    EXPECT_EQ(GetPaletteEntries(hPal, 0, 0, nullptr), 3u) << "a null buffer asks for the count";

    PALETTEENTRY out[4] = {};
    // Asks for 4 entries from index 1 of 3, so 2 are copied and the rest of out is left alone.
    EXPECT_EQ(GetPaletteEntries(hPal, 1, 4, out), 2u) << "copies only what exists from start on";
    EXPECT_EQ(out[0].peRed, 40);
    EXPECT_EQ(out[1].peFlags, PC_NOCOLLAPSE);
    EXPECT_EQ(GetPaletteEntries(hPal, 3, 1, out), 0u);

    const PALETTEENTRY white{255, 255, 255, 0};
    // Only index 2 is left to write, so one entry is read from the source. This matters because
    // the pointer is to a single entry although the count says 5.
    EXPECT_EQ(SetPaletteEntries(hPal, 2, 5, &white), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(hPal, RGB(250, 250, 250)), 2u);

    ASSERT_TRUE(ResizePalette(hPal, 5));
    EXPECT_EQ(GetPaletteEntries(hPal, 0, 0, nullptr), 5u);
    EXPECT_EQ(GetPaletteEntries(hPal, 3, 2, out), 2u);
    // The OR is 0 only if each of the parts is. out[0] held (40, 50, 60) from the read further up,
    // so the zeros were really copied.
    EXPECT_EQ(out[0].peRed | out[0].peGreen | out[0].peBlue | out[1].peRed, 0)
        << "new entries are black";
    ASSERT_TRUE(ResizePalette(hPal, 1));
    EXPECT_EQ(GetPaletteEntries(hPal, 0, 0, nullptr), 1u);
    // A palette can't be emptied, just as it can't be created without entries.
    EXPECT_FALSE(ResizePalette(hPal, 0));

    EXPECT_TRUE(DeleteObject(hPal));
    EXPECT_EQ(GdiLivePalettes(), before);
}

TEST(GdiPaletteTest, NearestIndexTakesTheLowestOnATie)
{
    // Entries 1 and 2 are the same, which makes the tie. The query (90, 10, 0) is at squared
    // distance 200 from both and 8200 from black, and the lower index wins.
    HPALETTE hPal = MakePalette({{0, 0, 0, 0}, {100, 0, 0, 0}, {100, 0, 0, 0}, {0, 0, 200, 0}});
    EXPECT_EQ(GetNearestPaletteIndex(hPal, RGB(90, 10, 0)), 1u);
    // 80 * 80 = 6400 to the blue entry against 120 * 120 = 14400 to black.
    EXPECT_EQ(GetNearestPaletteIndex(hPal, RGB(0, 0, 120)), 3u);
    EXPECT_EQ(GetNearestPaletteIndex(hPal, RGB(20, 0, 0)), 0u);
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, RGB(0, 0, 0)), CLR_INVALID);
    DeleteObject(hPal);
}

TEST(GdiPaletteTest, CreateRefusesEmptyAndStockObjectsStay)
{
    LOGPALETTE empty{0x300, 0, {}};
    EXPECT_EQ(CreatePalette(&empty), nullptr);
    EXPECT_EQ(CreatePalette(nullptr), nullptr);

    HPALETTE hStock = AsPalette(GetStockObject(DEFAULT_PALETTE));
    ASSERT_NE(hStock, nullptr);
    EXPECT_EQ(GetPaletteEntries(hStock, 0, 0, nullptr), 20u);
    // Taken after the stock palette has been fetched, so the comparison covers only the refused
    // deletion.
    const long before = GdiLivePalettes();
    EXPECT_FALSE(DeleteObject(hStock)) << "deleting a stock object has no effect";
    EXPECT_EQ(GetPaletteEntries(hStock, 0, 0, nullptr), 20u);
    EXPECT_EQ(GdiLivePalettes(), before);
}

TEST(GdiSelectionTest, SelectedObjectsCannotBeDeleted)
{
    CImageDC dc(4, 4);
    HPALETTE hPal = MakePalette({{1, 2, 3, 0}});
    // The context already has a palette, which is returned here and has to go back before hPal can
    // be deleted.
    HPALETTE hOld = SelectPalette(&dc, hPal, TRUE);
    EXPECT_NE(hOld, nullptr);
    EXPECT_FALSE(DeleteObject(hPal)) << "the palette is still selected";
    SelectPalette(&dc, hOld, FALSE);
    EXPECT_TRUE(DeleteObject(hPal));

    const long bitmaps = GdiLiveBitmaps();
    CBitmapInfo bmi(3, 3, 24);
    // A null pointer for the pixel address is accepted; this test needs the section only for
    // selecting it.
    HBITMAP hBitmap = CreateDIBSection(nullptr, bmi.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(hBitmap, nullptr);
    HDC hdcA = CreateCompatibleDC(&dc);
    HDC hdcB = CreateCompatibleDC(&dc);
    HBITMAP hStock = SelectObject(hdcA, hBitmap);
    ASSERT_NE(hStock, nullptr);
    // The refusal returns null, and the selection in hdcA stays as it was, so the deletion below
    // fails too.
    EXPECT_EQ(SelectObject(hdcB, hBitmap), nullptr) << "one memory context at a time";
    EXPECT_FALSE(DeleteObject(hBitmap));
    // Deleting the context without restoring hStock is enough to free the bitmap for hdcB.
    DeleteDC(hdcA); // frees the selection
    EXPECT_NE(SelectObject(hdcB, hBitmap), nullptr);
    SelectObject(hdcB, hStock);
    DeleteDC(hdcB);
    EXPECT_TRUE(DeleteObject(hBitmap));
    EXPECT_EQ(GdiLiveBitmaps(), bitmaps);
}

TEST(GdiSelectionTest, ContextsAreCounted)
{
    const long before = GdiLiveDCs();
    HDC hdcScreen = GetDC(nullptr);
    HDC hdcMem = CreateCompatibleDC(hdcScreen);
    // Screen contexts and memory contexts go into the same count, and each kind has its own
    // release call.
    EXPECT_EQ(GdiLiveDCs(), before + 2);
    DeleteDC(hdcMem);
    ReleaseDC(nullptr, hdcScreen);
    EXPECT_EQ(GdiLiveDCs(), before);
}

// The width is the number of expected colours and the height is 1, so row order plays no part.
// colours stays empty for the depths without a colour table.
struct SectionCase
{
    int bits;
    std::vector<BYTE> row; // one stored row, padded
    std::vector<QRgb> colours;
    std::vector<QRgb> expected; // the first pixels of that row
};

class GdiSectionDepthTest : public ::testing::TestWithParam<SectionCase>
{
};

TEST_P(GdiSectionDepthTest, PixelsReadAsTheirColours)
{
    const SectionCase& c = GetParam();
    const int width = int(c.expected.size());
    CBitmapInfo bmi(width, 1, c.bits);
    // RGBQUAD starts with blue, the reverse of the order in which qRgb takes its arguments.
    for (size_t i = 0; i < c.colours.size(); ++i)
        bmi.Info()->bmiColors[i] = RGBQUAD{BYTE(qBlue(c.colours[i])), BYTE(qGreen(c.colours[i])),
                                           BYTE(qRed(c.colours[i])), 0};
    void* pBits = nullptr;
    HBITMAP hSection = CreateDIBSection(nullptr, bmi.Info(), DIB_RGB_COLORS, &pBits, nullptr, 0);
    ASSERT_NE(hSection, nullptr);
    // row must be exactly one padded row, a multiple of 4 bytes: two 24-bit pixels take 6 bytes
    // and are given as 8.
    std::memcpy(pBits, c.row.data(), c.row.size());
    const QImage shown = Show(hSection, width, 1);
    for (int x = 0; x < width; ++x)
        EXPECT_EQ(At(shown, x, 0), c.expected[size_t(x)] | 0xFF000000u) << "pixel " << x;
    DeleteObject(hSection);
}

// Packed pixels start at the high end of a byte: 0xA0 is 1010 in its upper bits, and 0x1F gives
// index 1, then 15. The 16-bit values are low byte first, so 1F 02 is 0x021F. Five bits widen by
// repeating their top bits, so green 16 becomes 128 + 4 = 132.
INSTANTIATE_TEST_SUITE_P(
    Depths, GdiSectionDepthTest,
    ::testing::Values(
        SectionCase{1,
                    {0xA0, 0, 0, 0},
                    {qRgb(9, 9, 9), qRgb(200, 100, 50)},
                    {qRgb(200, 100, 50), qRgb(9, 9, 9), qRgb(200, 100, 50), qRgb(9, 9, 9)}},
        SectionCase{4,
                    {0x1F, 0x20, 0, 0},
                    {qRgb(0, 0, 0), qRgb(1, 2, 3), qRgb(4, 5, 6), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0, qRgb(7, 8, 9)},
                    {qRgb(1, 2, 3), qRgb(7, 8, 9), qRgb(4, 5, 6)}},
        SectionCase{8,
                    {2, 0, 1, 0},
                    {qRgb(10, 0, 0), qRgb(0, 20, 0), qRgb(0, 0, 30)},
                    {qRgb(0, 0, 30), qRgb(10, 0, 0), qRgb(0, 20, 0)}},
        // 5-5-5: red 31, green 0, blue 0 and red 0, green 16, blue 31.
        SectionCase{16, {0x00, 0x7C, 0x1F, 0x02}, {}, {qRgb(255, 0, 0), qRgb(0, 132, 255)}},
        SectionCase{24, {3, 2, 1, 6, 5, 4, 0, 0}, {}, {qRgb(1, 2, 3), qRgb(4, 5, 6)}},
        SectionCase{32, {3, 2, 1, 0, 6, 5, 4, 0}, {}, {qRgb(1, 2, 3), qRgb(4, 5, 6)}}));

TEST(GdiSectionTest, BottomUpRowsShowTheLastStoredRowOnTop)
{
    for (int direction : {+1, -1})
    {
        // The sign of the height chooses the order: 3 stores the bottom row first, -3 the top row.
        CBitmapInfo bmi(2, 3 * direction, 24);
        void* pBits = nullptr;
        HBITMAP hSection =
            CreateDIBSection(nullptr, bmi.Info(), DIB_RGB_COLORS, &pBits, nullptr, 0);
        ASSERT_NE(hSection, nullptr);
        BYTE* p = static_cast<BYTE*>(pBits);
        // Two pixels are 6 bytes, padded to 8, so the step and the filled length differ.
        for (int row = 0; row < 3; ++row) // stored row r: both pixels grey r * 100
            std::memset(p + row * 8, row * 100, 6);
        const QImage shown = Show(hSection, 2, 3);
        // Bottom-up, stored row 2 is on top with grey 200 and row 0 is at the bottom. Top-down it
        // is the other way round, hence 2 - topStored for the bottom row.
        const int topStored = direction > 0 ? 2 : 0;
        EXPECT_EQ(qRed(At(shown, 1, 0)), topStored * 100) << "direction " << direction;
        EXPECT_EQ(qRed(At(shown, 0, 2)), (2 - topStored) * 100);
        DeleteObject(hSection);
    }
}

TEST(GdiSectionTest, ColourTableOfASelectedSection)
{
    CBitmapInfo bmi(4, 1, 8);
    bmi.Info()->bmiColors[0] = RGBQUAD{1, 2, 3, 0};
    void* pBits = nullptr;
    HBITMAP hSection = CreateDIBSection(nullptr, bmi.Info(), DIB_RGB_COLORS, &pBits, nullptr, 0);
    HDC hdcMem = CreateCompatibleDC(nullptr);
    const RGBQUAD set[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    EXPECT_EQ(SetDIBColorTable(hdcMem, 255, 2, set), 0u) << "no section selected yet";
    HBITMAP hOld = SelectObject(hdcMem, hSection);
    // Entries 255 and 256 are asked for and only 255 exists, so one is set.
    EXPECT_EQ(SetDIBColorTable(hdcMem, 255, 2, set), 1u) << "a 256-entry table ends at 255";
    EXPECT_EQ(SetDIBColorTable(hdcMem, 256, 1, set), 0u);
    // Only pixel 1 is written. Pixel 0 is left as the new section has it and is expected to read
    // as index 0.
    static_cast<BYTE*>(pBits)[1] = 255;
    // Show selects the section into a context of its own, which fails while it is still selected
    // here. The changed table stays with the section.
    SelectObject(hdcMem, hOld);
    DeleteDC(hdcMem);
    const QImage shown = Show(hSection, 4, 1);
    EXPECT_EQ(At(shown, 0, 0), qRgb(3, 2, 1)) << "entry 0 as the header's table gave it";
    EXPECT_EQ(At(shown, 1, 0), qRgb(30, 20, 10)) << "entry 255 as set";
    DeleteObject(hSection);
}

TEST(GdiSectionTest, UnsupportedHeadersMakeNoSection)
{
    const long before = GdiLiveBitmaps();
    // Starts as a non-null value that is never dereferenced, so the null seen below must have been
    // written by the failing call.
    void* pBits = reinterpret_cast<void*>(1);
    CBitmapInfo rle(4, 4, 8);
    rle.Header().biCompression = BI_RLE8;
    EXPECT_EQ(CreateDIBSection(nullptr, rle.Info(), DIB_RGB_COLORS, &pBits, nullptr, 0), nullptr);
    EXPECT_EQ(pBits, nullptr);
    CBitmapInfo odd(4, 4, 7);
    EXPECT_EQ(CreateDIBSection(nullptr, odd.Info(), DIB_RGB_COLORS, &pBits, nullptr, 0), nullptr);
    // Each row is 300,000 bytes, so 100,000 rows come to 30,000,000,000 bytes.
    CBitmapInfo huge(100000, 100000, 24);
    EXPECT_EQ(CreateDIBSection(nullptr, huge.Info(), DIB_RGB_COLORS, &pBits, nullptr, 0), nullptr)
        << "rows beyond the largest block are refused, not allocated";
    CBitmapInfo planes(4, 4, 24);
    planes.Header().biPlanes = 2;
    EXPECT_EQ(CreateDIBSection(nullptr, planes.Info(), DIB_RGB_COLORS, &pBits, nullptr, 0),
              nullptr);
    // None of the four refused headers left a bitmap in the count.
    EXPECT_EQ(GdiLiveBitmaps(), before);
}
