// The 3-3-2 dither: the palette table, one row's quantisation and error
// pushes, whole pictures in storage order with their index block strides
// and limits, and the 8-bit reduction of a packed DIB.
#include "image/dibapi.h"
#include "platform/gdi/Cursor.h"
#include "tests/support/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Channels are ints so that levels, table entries and test colours compare without casts. Put and
// Rows narrow them to bytes, so each value must stay within 0 to 255 or it wraps.
struct CRgb
{
    int r, g, b;
    bool operator==(const CRgb&) const = default;
};

// It stands in the namespace of CRgb so that argument-dependent lookup finds it, which makes a
// failed EXPECT_EQ print a readable triple.
std::ostream& operator<<(std::ostream& os, const CRgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// One pixel of a 24-bit row buffer (blue, green, red).
CRgb At(const std::vector<BYTE>& row, int i)
{
    return {row[size_t(3 * i + 2)], row[size_t(3 * i + 1)], row[size_t(3 * i)]};
}

// The inverse of At. The row must already hold at least 3 * i + 3 bytes, since nothing grows it.
void Put(std::vector<BYTE>& row, int i, const CRgb& c)
{
    row[size_t(3 * i)] = BYTE(c.b);
    row[size_t(3 * i + 1)] = BYTE(c.g);
    row[size_t(3 * i + 2)] = BYTE(c.r);
}

// Copies the whole block, padding included, so tests can check its size and compare it byte for
// byte after it is unlocked. The caller keeps ownership of the handle, which must be a live block
// because the pointer is used unchecked.
std::vector<BYTE> BlockBytes(HGLOBAL h)
{
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(h));
    std::vector<BYTE> bytes(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return bytes;
}

// 24-bit rows of a picture, each padded as the dither reads them.
std::vector<BYTE> Rows(int width, int height, const std::function<CRgb(int, int)>& pixel)
{
    // Rounds the row up to a multiple of four bytes: width 7 needs 21 bytes and gets 24, width 1
    // needs 3 and gets 4.
    const size_t stride = size_t((3 * width + 3) / 4) * 4;
    std::vector<BYTE> rows(stride * size_t(height), 0xEE); // padding that must not matter
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Here y counts rows as they lie in memory, so the callback describes the picture in
            // storage order, not from the top of the screen.
            const CRgb c = pixel(x, y);
            BYTE* p = &rows[size_t(y) * stride + 3 * size_t(x)];
            p[0] = BYTE(c.b);
            p[1] = BYTE(c.g);
            p[2] = BYTE(c.r);
        }
    return rows;
}

CRgb Palette332(int i)
{
    return {g_palette332[i][0], g_palette332[i][1], g_palette332[i][2]};
}
} // namespace

// Rebuilds each entry from its index bits: three for red, three for green, two for blue. Entry 37
// is 001 001 01, levels 1, 1 and 1, and so (36, 36, 85).
TEST(Palette332Test, EntriesComeFromTheLevelTables)
{
    const int l8[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    const int l4[4] = {0, 85, 170, 255};
    // Checks the expected table itself before the palette is held against it; k = 2 gives 72.86,
    // which rounds to 73.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(l8[k], int(std::lround(k * 255.0 / 7))) << "L8 is k * 255 / 7 rounded";
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Palette332(i), (CRgb{l8[i >> 5], l8[(i >> 2) & 7], l4[i & 3]})) << "entry " << i;
    // Corners written out by hand, independent of the level tables: 28 is green level 7 shifted by
    // 2, 224 is red level 7 shifted by 5.
    EXPECT_EQ(Palette332(0), (CRgb{0, 0, 0}));
    EXPECT_EQ(Palette332(3), (CRgb{0, 0, 255}));
    EXPECT_EQ(Palette332(28), (CRgb{0, 255, 0}));
    EXPECT_EQ(Palette332(224), (CRgb{255, 0, 0}));
    EXPECT_EQ(Palette332(255), (CRgb{255, 255, 255}));
}

// One pixel with a right neighbour and a pixel below, both starting at
// given colours: its index, and both neighbours after its error push (the
// right one before its own quantisation, which rewrites only byte 1).
struct RowCase
{
    const char* name;
    CRgb pixel;
    int index;
    CRgb right, rightAfter;
    CRgb below, belowAfter;
};

// Makes googletest show the name of a case where it would otherwise dump the bytes of the struct.
void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.name;
}

class DitherRowTest : public ::testing::TestWithParam<RowCase>
{
};

// Dithers a row of two pixels, six colour bytes padded to eight. The indices overwrite bytes 0 and
// 1 of the same buffer, so bytes 3 to 5 still show what the first pixel pushed to the right. The
// pixel below must receive only the first pixel's quarter, with nothing from the right neighbour's
// own error.
TEST_P(DitherRowTest, IndexAndErrorPushes)
{
    const RowCase& c = GetParam();
    std::vector<BYTE> current(8, 0), next(8, 0);
    Put(current, 0, c.pixel);
    Put(current, 1, c.right);
    Put(next, 0, c.below);
    DitherRowTo332(2, current.data(), next.data());
    EXPECT_EQ(current[0], c.index);
    EXPECT_EQ(At(current, 1), c.rightAfter) << "right neighbour";
    EXPECT_EQ(At(next, 0), c.belowAfter) << "pixel below";
}

// The right neighbour gets two quarters of the error and the pixel below gets one, each quarter
// rounded down: -18 gives -5, +43 gives +10, -1 gives -1 and +3 gives 0. In the clamped case red
// 31 pushes 7 a quarter, so 250 + 14 and 252 + 7 both stop at 255, while green 1 - 2 stops at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DitherRowTest,
    ::testing::Values(
        // Pure colours are palette entries: no error.
        RowCase{"black", {0, 0, 0}, 0, {99, 99, 99}, {99, 99, 99}, {77, 77, 77}, {77, 77, 77}},
        RowCase{"blue", {0, 0, 255}, 3, {99, 99, 99}, {99, 99, 99}, {77, 77, 77}, {77, 77, 77}},
        RowCase{"green", {0, 255, 0}, 28, {99, 99, 99}, {99, 99, 99}, {77, 77, 77}, {77, 77, 77}},
        RowCase{"red", {255, 0, 0}, 224, {99, 99, 99}, {99, 99, 99}, {77, 77, 77}, {77, 77, 77}},
        RowCase{
            "white", {255, 255, 255}, 255, {99, 99, 99}, {99, 99, 99}, {77, 77, 77}, {77, 77, 77}},
        // Levels 4, 4, 1 = (146, 146, 85): errors -18, -18, +43, quarters -5, -5, +10.
        RowCase{"mid grey",
                {128, 128, 128},
                145,
                {128, 128, 128},
                {118, 118, 148},
                {128, 128, 128},
                {123, 123, 138}},
        // (36, 36, 85) is entry 37: one below gives -1, pushed twice to the right.
        RowCase{"one below",
                {35, 35, 84},
                37,
                {100, 100, 100},
                {98, 98, 98},
                {100, 100, 100},
                {99, 99, 99}},
        RowCase{"three above",
                {39, 39, 88},
                37,
                {100, 100, 100},
                {100, 100, 100},
                {100, 100, 100},
                {100, 100, 100}},
        // Red 31 is level 0 (+7 a quarter), 255 - 1 is level 7 (-1): clamped.
        RowCase{"clamped", {31, 254, 0}, 28, {250, 1, 0}, {255, 0, 0}, {252, 0, 0}, {255, 0, 0}}),
    [](const auto& info)
    {
        // Parameterised test names may hold only letters, digits and underscores, so the spaces of
        // the case names are replaced. The names must also stay distinct after this.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

// The splits lie 85 apart, as the blue levels do, and each boundary value still belongs to the
// lower level: 43 gives 0 and 44 gives 1.
TEST(DitherRowTest, BlueLevelsSplitAt43And128And213)
{
    const struct
    {
        int blue, level;
    } cases[] = {{0, 0}, {43, 0}, {44, 1}, {128, 1}, {129, 2}, {213, 2}, {214, 3}, {255, 3}};
    for (const auto& c : cases)
    {
        // Red and green stay 0, so their index bits are 0 and the whole index equals the blue
        // level. A width of 1 leaves no right neighbour to disturb the result.
        std::vector<BYTE> current(4, 0), next(4, 0);
        Put(current, 0, {0, 0, c.blue});
        DitherRowTo332(1, current.data(), next.data());
        EXPECT_EQ(current[0], c.level) << "blue " << c.blue;
    }
}

TEST(DitherRowTest, TheLastPixelPushesOnlyDownwards)
{
    // The buffers are longer than a row of one pixel and filled with a marker, so a push to a
    // right neighbour that does not exist would change a marked byte.
    std::vector<BYTE> current(8, 0x5A), next(8, 0x5A);
    Put(current, 0, {128, 128, 128});
    Put(next, 0, {128, 128, 128});
    DitherRowTo332(1, current.data(), next.data());
    EXPECT_EQ(current[0], 145);
    EXPECT_EQ(At(next, 0), (CRgb{123, 123, 138}));
    // Bytes 0 to 2 are the pixel itself and may change; from byte 3 on nothing may be written.
    for (size_t i = 3; i < 8; ++i)
    {
        EXPECT_EQ(current[i], 0x5A) << "byte " << i << " right of the row";
        EXPECT_EQ(next[i], 0x5A) << "byte " << i << " right of the row below";
    }
}

// Each height is a prefix of the same column, so a row's index must not depend on how many rows
// follow it. Index 110 is levels 3, 3 and 2, or (109, 109, 170): 123 - 109 = 14 gives +3 and 138 -
// 170 = -32 gives -8, which the third row receives.
TEST(DitherRowsTest, RowsAreDitheredInStorageOrderAndTheLastErrorIsDropped)
{
    // A grey column: 145 (error -5, -5, +10), then (123, 123, 138) gives 110
    // (error +3, +3, -8), then (131, 131, 120) gives 145 again.
    const std::vector<int> expected = {145, 110, 145};
    for (int height = 1; height <= 3; ++height)
    {
        const std::vector<BYTE> source = Rows(1, height,
                                              [](int, int) {
                                                  return CRgb{128, 128, 128};
                                              });
        // DitherRowTo332 overwrites the rows it is given, so the picture dither has to work on
        // copies. This snapshot shows whether it wrote to the source instead.
        const std::vector<BYTE> before = source;
        const long blocks = GlobalLiveBlocks();
        HGLOBAL hIndex = DitherRowsTo332(source.data(), 1, height);
        ASSERT_NE(hIndex, nullptr);
        EXPECT_EQ(GlobalLiveBlocks(), blocks + 1) << "only the index block stays";
        const std::vector<BYTE> index = BlockBytes(hIndex);
        // One index byte per pixel, padded to four: a picture one pixel wide takes 4 bytes a row.
        // The assertion stops the test before the loop could read past a shorter block.
        ASSERT_EQ(index.size(), size_t(4 * height));
        for (int row = 0; row < height; ++row)
            EXPECT_EQ(index[size_t(4 * row)], expected[size_t(row)])
                << "height " << height << " row " << row;
        EXPECT_EQ(source, before) << "the source is only read";
        GlobalFree(hIndex);
    }
}

// A palette colour has no error to push, so its index must come back wherever it stands. The
// formula gives neighbours different indices, 5 at (0, 0), 42 at (1, 0) and 106 at (0, 1), so
// shifted or swapped rows and columns would show.
TEST(DitherRowsTest, PaletteColoursKeepTheirIndicesEverywhere)
{
    // Width 7: rows of 24 source bytes and 8 index bytes.
    auto indexAt = [](int x, int y) { return (x * 37 + y * 101 + 5) % 256; };
    const std::vector<BYTE> source =
        Rows(7, 5, [&](int x, int y) { return Palette332(indexAt(x, y)); });
    HGLOBAL hIndex = DitherRowsTo332(source.data(), 7, 5);
    ASSERT_NE(hIndex, nullptr);
    const std::vector<BYTE> index = BlockBytes(hIndex);
    ASSERT_EQ(index.size(), 8u * 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(index[size_t(y * 8 + x)], indexAt(x, y)) << x << ", " << y;
    GlobalFree(hIndex);
}

TEST(DitherRowsTest, IndexRowsArePaddedToFourBytes)
{
    for (int width : {320, 321})
    {
        // Written as plain numbers so the test does not repeat the rounding it checks: 320 is
        // already a multiple of four, 321 needs three bytes of padding.
        const int stride = width == 320 ? 320 : 324;
        // Black with a red last column: neither carries error.
        const std::vector<BYTE> source =
            Rows(width, 240,
                 [&](int x, int) {
                     return x == width - 1 ? CRgb{255, 0, 0} : CRgb{0, 0, 0};
                 });
        HGLOBAL hIndex = DitherRowsTo332(source.data(), width, 240);
        ASSERT_NE(hIndex, nullptr);
        EXPECT_EQ(GlobalSize(hIndex), size_t(stride) * 240) << "width " << width;
        const std::vector<BYTE> index = BlockBytes(hIndex);
        // Counts the rows whose first or last pixel is wrong, so a bad stride gives one failure
        // and not one for each of 240 rows.
        int wrong = 0;
        for (int row = 0; row < 240; ++row)
            wrong +=
                index[size_t(row * stride)] != 0 || index[size_t(row * stride + width - 1)] != 224;
        EXPECT_EQ(wrong, 0) << "width " << width;
        GlobalFree(hIndex);
    }
}

TEST(DitherRowsTest, SizesBeyondTheLimitsGiveNull)
{
    // Sixty-four bytes are enough for a 4 by 4 picture, whose rows take 12 bytes each. The calls
    // with larger sizes must therefore be refused before any pixel is read, or they would run past
    // this buffer.
    const std::vector<BYTE> source(64, 0);
    const long blocks = GlobalLiveBlocks();
    EXPECT_EQ(DitherRowsTo332(nullptr, 4, 4), nullptr);
    EXPECT_EQ(DitherRowsTo332(source.data(), 0, 4), nullptr);
    EXPECT_EQ(DitherRowsTo332(source.data(), 4, 0), nullptr);
    EXPECT_EQ(DitherRowsTo332(source.data(), DITHER_MAX_WIDTH + 1, 2), nullptr)
        << "its rows would not fit 16 bits";
    EXPECT_EQ(DitherRowsTo332(source.data(), 4, DITHER_MAX_HEIGHT + 1), nullptr);
    // Within the limits, but the index block (1.4 GB) is more than the
    // platform hands out: the allocation fails before any row is read.
    EXPECT_EQ(DitherRowsTo332(source.data(), DITHER_MAX_WIDTH, DITHER_MAX_HEIGHT), nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), blocks) << "what was made is released";
}

// The caller always gets a block of its own, even when there is nothing to reduce, and so frees
// both handles. At width 13 rows need padding at 1, 4 and 8 bits alike, so the comparison covers
// padding bytes too.
TEST(ReduceDibTest, PicturesOfEightBitsOrFewerAreCopiedUnchanged)
{
    for (int bits : {1, 4, 8})
    {
        HGLOBAL hDib = MakeDib(13, 5, bits);
        const long blocks = GlobalLiveBlocks();
        HGLOBAL hCopy = ReduceDibTo8Bit(hDib);
        ASSERT_NE(hCopy, nullptr) << bits << " bits";
        EXPECT_NE(hCopy, hDib);
        EXPECT_EQ(BlockBytes(hCopy), BlockBytes(hDib)) << bits << " bits";
        EXPECT_EQ(GlobalLiveBlocks(), blocks + 1);
        GlobalFree(hCopy);
        GlobalFree(hDib);
    }
}

// The expected indices come from DitherRowsTo332 run on the same pixels. What is tested here is
// therefore the packing around them: header, colour table, size and position of the rows.
TEST(ReduceDibTest, WithoutAPalettizedScreenTheIndicesAreThoseOfThe332Palette)
{
    CScreenCapsScope screen(GdiDeviceCaps::TrueColour());
    const int width = 37, height = 11;
    HGLOBAL hDib =
        MakeDib(width, height, 24, 0, [](int row, int b) { return BYTE(row * 23 + b * 11); });
    // Counted once the source exists, so the reduction may add exactly one block, its result, and
    // must give back each palette and bitmap it makes on the way.
    const long blocks = GlobalLiveBlocks(), palettes = GdiLivePalettes(),
               bitmaps = GdiLiveBitmaps();
    HGLOBAL hReduced = ReduceDibTo8Bit(hDib);
    ASSERT_NE(hReduced, nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), blocks + 1);
    EXPECT_EQ(GdiLivePalettes(), palettes);
    EXPECT_EQ(GdiLiveBitmaps(), bitmaps);

    // DibPixels points into the locked block, so the lock has to last until the dither has
    // finished reading.
    const BYTE* pSource = static_cast<const BYTE*>(GlobalLock(hDib));
    HGLOBAL hIndex = DitherRowsTo332(DibPixels(pSource), width, height);
    GlobalUnlock(hDib);
    const std::vector<BYTE> index = BlockBytes(hIndex);
    GlobalFree(hIndex);

    const auto* p = static_cast<const BYTE*>(GlobalLock(hReduced));
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(p);
    EXPECT_EQ(h->biBitCount, 8);
    EXPECT_EQ(h->biWidth, width);
    EXPECT_EQ(h->biHeight, height);
    EXPECT_EQ(h->biClrUsed, 256u);
    // The colour table follows the 40-byte header. RGBQUAD stores blue first, unlike the palette
    // table, so the channels are compared by field name.
    const auto* pTable = reinterpret_cast<const RGBQUAD*>(p + 40);
    int wrongColours = 0;
    for (int i = 0; i < 256; ++i)
        wrongColours +=
            CRgb{pTable[i].rgbRed, pTable[i].rgbGreen, pTable[i].rgbBlue} != Palette332(i);
    EXPECT_EQ(wrongColours, 0);
    // Header, 256 entries of four bytes, then the index rows: width 37 pads to 40, so 11 rows take
    // 440 bytes and the block 1504. The size is asserted first so that memcmp cannot read past the
    // block.
    ASSERT_EQ(GlobalSize(hReduced), 40 + 1024 + index.size());
    EXPECT_EQ(std::memcmp(DibPixels(p), index.data(), index.size()), 0);
    GlobalUnlock(hReduced);
    GlobalFree(hReduced);
    GlobalFree(hDib);
}

// On such a screen the reduction has two steps, first the 3-3-2 dither and then the nearest system
// colour for each index. The test repeats both by hand and compares the results.
TEST(ReduceDibTest, OnAPalettizedScreenIndicesAndColoursAreTheDevicesOwn)
{
    CScreenCapsScope screen(GdiDeviceCaps::Palette8());
    const int width = 30, height = 9;
    HGLOBAL hDib =
        MakeDib(width, height, 24, 0, [](int row, int b) { return BYTE(row * 29 + b * 5); });
    HGLOBAL hReduced = ReduceDibTo8Bit(hDib);
    ASSERT_NE(hReduced, nullptr);
    const std::vector<QRgb> system = SystemColours();
    const BYTE* pSource = static_cast<const BYTE*>(GlobalLock(hDib));
    HGLOBAL hIndex = DitherRowsTo332(DibPixels(pSource), width, height);
    GlobalUnlock(hDib);
    const std::vector<BYTE> index = BlockBytes(hIndex);
    GlobalFree(hIndex);

    // The colour table is the system palette, and each pixel is the system
    // index nearest to the 3-3-2 colour the dither chose.
    std::vector<PALETTEENTRY> entries;
    for (QRgb c : system)
        entries.push_back({BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c)), 0});
    // LOGPALETTE declares room for one entry only, so the buffer is sized by hand: two 16-bit
    // fields, then 256 entries of four bytes.
    std::vector<BYTE> logBytes(4 + 4 * 256);
    auto* pLog = reinterpret_cast<LOGPALETTE*>(logBytes.data());
    pLog->palVersion = 0x300;
    pLog->palNumEntries = 256;
    std::memcpy(logBytes.data() + 4, entries.data(), 4 * 256);
    // The entries keep the order of the system palette, so an index found in this palette is also
    // the system index.
    HPALETTE hSystem = CreatePalette(pLog);
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(hReduced));
    const auto* pTable = reinterpret_cast<const RGBQUAD*>(p + 40);
    int wrongTable = 0, wrongPixels = 0;
    for (int i = 0; i < 256; ++i)
        wrongTable +=
            qRgb(pTable[i].rgbRed, pTable[i].rgbGreen, pTable[i].rgbBlue) != system[size_t(i)];
    // Thirty pixels pad to 32 bytes, so k % 32 is the column. Columns 30 and 31 are skipped
    // because they are not picture pixels.
    for (size_t k = 0; k < index.size(); ++k)
    {
        if (int(k % 32) >= width)
            continue; // padding
        const CRgb c = Palette332(index[k]);
        wrongPixels += DibPixels(p)[k] !=
                       GetNearestPaletteIndex(hSystem, RGB(BYTE(c.r), BYTE(c.g), BYTE(c.b)));
    }
    EXPECT_EQ(wrongTable, 0);
    EXPECT_EQ(wrongPixels, 0);
    GlobalUnlock(hReduced);
    DeleteObject(hSystem);
    GlobalFree(hReduced);
    GlobalFree(hDib);
}

TEST(ReduceDibTest, DibsTheDitherCannotReadGiveNullAndRestoreTheCursor)
{
    std::vector<int> cursors;
    // The hook holds a reference to the local vector, so it has to be removed before the test
    // returns.
    SetCursorHook([&cursors](HCURSOR h) { cursors.push_back(CursorId(h)); });
    HGLOBAL h16 = MakeDib(8, 4, 16);
    HGLOBAL h32 = MakeDib(8, 4, 32);
    HGLOBAL hTopDown = MakeDib(8, 4, 24);
    static_cast<BITMAPINFOHEADER*>(GlobalLock(hTopDown))->biHeight = -4;
    GlobalUnlock(hTopDown);
    HGLOBAL hShort = MakeDib(8, 4, 24);
    // The block was made for 4 rows of 24 bytes, 96 in all, while the header now claims 40 rows,
    // or 960 bytes.
    static_cast<BITMAPINFOHEADER*>(GlobalLock(hShort))->biHeight = 40; // rows beyond the block
    GlobalUnlock(hShort);
    const long blocks = GlobalLiveBlocks();
    for (HGLOBAL h : {h16, h32, hTopDown, hShort})
        EXPECT_EQ(ReduceDibTo8Bit(h), nullptr);
    EXPECT_EQ(ReduceDibTo8Bit(nullptr), nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), blocks);
    SetCursorHook(nullptr);
    // Five calls, the one with a null handle included, each set the cursor twice. The exact count
    // also keeps i + 1 within the vector below.
    ASSERT_EQ(cursors.size(), 10u);
    for (size_t i = 0; i < cursors.size(); i += 2)
    {
        EXPECT_EQ(cursors[i], IDC_WAIT);
        EXPECT_EQ(cursors[i + 1], IDC_ARROW) << "the previous cursor is back";
    }
    for (HGLOBAL h : {h16, h32, hTopDown, hShort})
        GlobalFree(h);
}
