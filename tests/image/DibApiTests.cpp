// The dibapi questions as tables over both header forms, the layout check
// that guards everything read from outside, and the objects made from a DIB.
#include "image/dibapi.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiBitmaps.h"
#include "platform/gdi/GdiBlit.h"
#include "tests/support/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Locks a block for the length of a test step.
struct CLocked
{
    explicit CLocked(HGLOBAL h) : hMem(h), p(static_cast<BYTE*>(GlobalLock(h))) {}
    // Unlocks before freeing, and does free: the block belongs to this object from construction
    // on, so a test must neither free the handle itself nor give it to a second CLocked.
    ~CLocked()
    {
        GlobalUnlock(hMem);
        GlobalFree(hMem);
    }
    // Only for blocks with the 40-byte header. A core header is 12 bytes long, so biSizeImage at
    // offset 20 or biClrUsed at offset 32 would land in what follows it.
    BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(p); }
    HGLOBAL hMem;
    BYTE* p;
};
} // namespace

TEST(DibApiTest, ColourCountAndTableBytes)
{
    // Entries take 4 bytes after an info header and 3 after a core header, so 17 colours give 68
    // bytes and 16 core colours 48. A colour count of 0 means the full table up to 8 bits and no
    // table above. 0x10011 is cut to its low 16 bits, 0x11, which makes 0x44 table bytes.
    struct Case
    {
        bool bCore;
        int bits;
        DWORD clrUsed;
        WORD count;
        WORD tableBytes;
    } cases[] = {{false, 8, 0, 256, 1024}, {false, 8, 17, 17, 68}, {false, 24, 0, 0, 0},
                 {false, 1, 0, 2, 8},      {false, 4, 0, 16, 64},  {false, 16, 0, 0, 0},
                 {false, 32, 0, 0, 0},     {false, 24, 5, 5, 20},  {false, 8, 0x10011, 0x11, 0x44},
                 {true, 4, 0, 16, 48},     {true, 8, 0, 256, 768}, {true, 24, 0, 0, 0},
                 {true, 1, 0, 2, 6}};
    for (const Case& c : cases)
    {
        CLocked dib(c.bCore ? MakeCoreDib(3, 2, c.bits) : MakeDib(3, 2, c.bits));
        if (!c.bCore)
            dib.Header()->biClrUsed = c.clrUsed;
        SCOPED_TRACE(testing::Message() << (c.bCore ? "core " : "info ") << c.bits << " bits, "
                                        << c.clrUsed << " used");
        EXPECT_EQ(DibColorCount(dib.p), c.count);
        EXPECT_EQ(DibColorTableBytes(dib.p), c.tableBytes);
        EXPECT_EQ(DibBitsPerPixel(dib.p), c.bits);
        EXPECT_EQ(DibPixelWidth(dib.p), 3);
        EXPECT_EQ(DibPixelHeight(dib.p), 2);
    }
}

// Rows are counted in bits and padded to a multiple of 4 bytes: 33 pixels of 1 bit need 5 bytes
// and take 8, while 640 pixels of 24 bits are 1920 bytes and need no padding.
TEST(DibApiTest, RowBytes)
{
    struct Case
    {
        int bits, width;
        LONG rowBytes;
    } cases[] = {{24, 1, 4}, {24, 5, 16}, {1, 9, 4},  {1, 33, 8},      {8, 3, 4},
                 {4, 9, 8},  {32, 3, 12}, {16, 3, 8}, {24, 640, 1920}, {24, 320, 960}};
    for (const Case& c : cases)
    {
        CLocked dib(MakeDib(c.width, 1, c.bits));
        EXPECT_EQ(DibRowBytes(dib.p), c.rowBytes) << c.bits << " bits, width " << c.width;
    }
}

TEST(DibApiTest, BlockSizeFillsInTheImageSize)
{
    // A preset of 0 has the size computed and written back into the header: 5 pixels of 8 bits
    // take a row of 8, and three rows give 24. A nonzero preset is taken as it stands: 999 is kept
    // although three rows of 16 make 48.
    struct Case
    {
        int width, height, bits;
        DWORD presetSizeImage;
        DWORD blockSize, sizeImage;
    } cases[] = {{640, 480, 24, 0, 921640, 921600},
                 {320, 240, 24, 0, 230440, 230400},
                 {5, 3, 8, 0, 40 + 1024 + 24, 24},
                 {5, 3, 24, 999, 40 + 999, 999}};
    for (const Case& c : cases)
    {
        CLocked dib(MakeDib(c.width, c.height, c.bits));
        dib.Header()->biSizeImage = c.presetSizeImage;
        EXPECT_EQ(DibBlockSize(dib.p), c.blockSize) << c.width << "x" << c.height;
        EXPECT_EQ(dib.Header()->biSizeImage, c.sizeImage);
    }
}

TEST(DibApiTest, PixelsFollowHeaderAndColourTable)
{
    struct Case
    {
        // The blocks are made while the table is initialised; the loop hands each to a CLocked,
        // which frees it.
        HGLOBAL hDib;
        ptrdiff_t offset;
    } cases[] = {{MakeDib(4, 4, 8), 1064},
                 {MakeDib(4, 4, 24), 40},
                 {MakeDib(4, 4, 8, 17), 40 + 68},
                 {MakeCoreDib(4, 4, 8), 12 + 768},
                 {MakeCoreDib(4, 4, 24), 12}};
    for (const Case& c : cases)
    {
        CLocked dib(c.hDib);
        EXPECT_EQ(DibPixels(dib.p) - dib.p, c.offset);
        EXPECT_EQ(DibPixels(static_cast<const void*>(dib.p)) - dib.p, c.offset);
    }
}

TEST(DibApiTest, HandleFormsRefuseNullAndShortBlocks)
{
    EXPECT_EQ(DibPixelWidthFromHandle(nullptr), 0);
    EXPECT_EQ(DibPixelHeightFromHandle(nullptr), 0);
    EXPECT_EQ(DibBitsPerPixelFromHandle(nullptr), 0);
    EXPECT_EQ(MakeDibPaletteFromHandle(nullptr), nullptr);
    EXPECT_EQ(MakeDibSectionFromHandle(nullptr), nullptr);
    // GHND clears the block; the next line then claims a 40-byte header in a block of 20 bytes.
    HGLOBAL hShort = GlobalAlloc(GHND, 20);
    static_cast<DWORD*>(GlobalLock(hShort))[0] = 40;
    GlobalUnlock(hShort);
    EXPECT_EQ(DibPixelWidthFromHandle(hShort), 0) << "a 40-byte header does not fit in 20 bytes";
    GlobalFree(hShort);

    HGLOBAL hDib = MakeCoreDib(7, 9, 4);
    EXPECT_EQ(DibPixelWidthFromHandle(hDib), 7);
    EXPECT_EQ(DibPixelHeightFromHandle(hDib), 9);
    EXPECT_EQ(DibBitsPerPixelFromHandle(hDib), 4);
    GlobalFree(hDib);
}

TEST(DibApiTest, FitsBlockChecksEverythingTheHeaderDescribes)
{
    // Each row patches the header of a fresh block. Some values would seem to fit if arithmetic
    // were cut to 16 bits: 0x10000 colours become 0, and 16400 colours need 65600 table bytes,
    // which become 64. That last row also claims 70000 more bytes, so even a block with room for
    // the true table is refused.
    struct Case
    {
        const char* what;
        void (*patch)(BITMAPINFOHEADER*);
        // Only the size told to the check changes; the allocation stays as made, so a check that
        // read at a larger claimed end would leave the block.
        long extraBytes; // added to the block size given to the check
        BOOL fits;
    } cases[] = {
        {"as made", [](BITMAPINFOHEADER*) {}, 0, TRUE},
        {"one byte short", [](BITMAPINFOHEADER*) {}, -1, FALSE},
        {"exact image size", [](BITMAPINFOHEADER* h) { h->biSizeImage = 24; }, 0, TRUE},
        {"image size beyond the block", [](BITMAPINFOHEADER* h) { h->biSizeImage = 25; }, 0, FALSE},
        {"image size below the rows", [](BITMAPINFOHEADER* h) { h->biSizeImage = 23; }, 0, FALSE},
        {"colour table overruns", [](BITMAPINFOHEADER* h) { h->biClrUsed = 300; }, 0, FALSE},
        {"colour count beyond 16 bits", [](BITMAPINFOHEADER* h) { h->biClrUsed = 0x10000; }, 0,
         FALSE},
        {"table size wraps 16 bits", [](BITMAPINFOHEADER* h) { h->biClrUsed = 16400; }, 70000,
         FALSE},
        {"negative height", [](BITMAPINFOHEADER* h) { h->biHeight = -3; }, 0, FALSE},
        {"zero width", [](BITMAPINFOHEADER* h) { h->biWidth = 0; }, 0, FALSE},
        {"huge width", [](BITMAPINFOHEADER* h) { h->biWidth = 0x7FFFFFFF; }, 0, FALSE},
        {"huge height", [](BITMAPINFOHEADER* h) { h->biHeight = 0x7FFFFFFF; }, 0, FALSE},
        {"run-length data inside",
         [](BITMAPINFOHEADER* h)
         {
             // Compressed data has no fixed row length, so biSizeImage says where it ends: 24
             // bytes reach exactly the end of the block, 5000 run past it.
             h->biCompression = BI_RLE8;
             h->biSizeImage = 24;
         },
         0, TRUE},
        {"run-length data beyond",
         [](BITMAPINFOHEADER* h)
         {
             h->biCompression = BI_RLE8;
             h->biSizeImage = 5000;
         },
         0, FALSE},
    };
    for (const Case& c : cases)
    {
        CLocked dib(MakeDib(5, 3, 8)); // 40 + 1024 + 3 rows of 8
        c.patch(dib.Header());
        // The sum is formed as a signed long, so that -1 shortens 1088 to 1087 before the
        // conversion to size_t.
        EXPECT_EQ(DibFitsBlock(dib.p, size_t(long(40 + 1024 + 24) + c.extraBytes)), c.fits)
            << c.what;
    }
    EXPECT_FALSE(DibFitsBlock(nullptr, 100));
    CLocked core(MakeCoreDib(5, 3, 8));
    // Header, table and three rows of 8 make 804 bytes, and 803 are refused.
    EXPECT_TRUE(DibFitsBlock(core.p, 12 + 768 + 24));
    EXPECT_FALSE(DibFitsBlock(core.p, 12 + 768 + 23));
}

TEST(DibApiTest, PaletteComesFromEitherKindOfColourTable)
{
    for (bool bCore : {false, true})
    {
        CLocked dib(bCore ? MakeCoreDib(2, 2, 4) : MakeDib(2, 2, 8, 17));
        const UINT expected = bCore ? 16 : 17;
        const long before = GdiLivePalettes();
        HPALETTE hPal = MakeDibPalette(dib.p);
        ASSERT_NE(hPal, nullptr);
        EXPECT_EQ(GetPaletteEntries(hPal, 0, 0, nullptr), expected);
        PALETTEENTRY e[17];
        GetPaletteEntries(hPal, 0, expected, e);
        for (UINT i = 0; i < expected; ++i)
        {
            // Colour tables store blue first and PALETTEENTRY stores red first, so three different
            // ramps expose swapped channels.
            EXPECT_EQ(e[i].peRed, BYTE(i));
            EXPECT_EQ(e[i].peGreen, BYTE(255 - i));
            EXPECT_EQ(e[i].peBlue, BYTE(i * 7));
            EXPECT_EQ(e[i].peFlags, 0);
        }
        DeleteObject(hPal);
        EXPECT_EQ(GdiLivePalettes(), before);
    }
    CLocked rgb(MakeDib(2, 2, 24));
    EXPECT_EQ(MakeDibPalette(rgb.p), nullptr) << "the display DIB has no palette";
    EXPECT_EQ(MakeDibPalette(nullptr), nullptr);
}

TEST(DibApiTest, SectionHoldsThePixelsAndTheColourTable)
{
    // 8 bits with only 2 colours: pixels alternate between them; the entries
    // beyond the short table must be black, not read from beyond it.
    HGLOBAL hDib =
        MakeDib(4, 2, 8, 2, [](int row, int b) { return BYTE(b < 4 ? (row + b) % 3 : 0); });
    // Counted with the source block already alive, so an equal count below means that the build
    // freed its own blocks.
    const long blocks = GlobalLiveBlocks();
    HBITMAP hSection = MakeDibSectionFromHandle(hDib);
    ASSERT_NE(hSection, nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), blocks) << "nothing of the build stays behind";
    CImageDC dc(4, 2, qRgb(9, 9, 9));
    HDC hdcMem = CreateCompatibleDC(&dc);
    HBITMAP hOld = SelectObject(hdcMem, hSection);
    BitBlt(&dc, 0, 0, 4, 2, hdcMem, 0, 0, SRCCOPY);
    // The section must leave the memory DC before it is deleted, because GDI does not delete a
    // bitmap that is still selected.
    SelectObject(hdcMem, hOld);
    DeleteDC(hdcMem);
    // Index 2 lies beyond the two-entry table and so is expected black. Stored row 0 is the bottom
    // row, hence 1 - y below: pixel (1, 0) is stored row 1, byte 1, which gives index 2 and black.
    const QRgb colour[3] = {qRgb(0, 255, 0), qRgb(1, 254, 7), qRgb(0, 0, 0)};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dc.Pixel(x, y), colour[((1 - y) + x) % 3]) << x << "," << y;
    DeleteObject(hSection);
    GlobalFree(hDib);
}

TEST(DibApiTest, SectionIsRefusedForABlockShorterThanItsRows)
{
    HGLOBAL hDib = MakeDib(4, 4, 24);
    // Four rows of 12 bytes after a 40-byte header make 88, so dropping one byte cuts into the
    // last stored row while the header still describes all four.
    HGLOBAL hShort = GlobalAlloc(GHND, GlobalSize(hDib) - 1);
    std::memcpy(GlobalLock(hShort), GlobalLock(hDib), GlobalSize(hDib) - 1);
    GlobalUnlock(hShort);
    GlobalUnlock(hDib);
    const long bitmaps = GdiLiveBitmaps();
    EXPECT_EQ(MakeDibSectionFromHandle(hShort), nullptr);
    EXPECT_EQ(GdiLiveBitmaps(), bitmaps);
    GlobalFree(hShort);
    GlobalFree(hDib);
}

TEST(DibApiTest, CloneCopiesEveryByte)
{
    EXPECT_EQ(CloneGlobalBlock(nullptr), nullptr);
    HGLOBAL hDib = MakeDib(5, 5, 24);
    const long blocks = GlobalLiveBlocks();
    HGLOBAL hCopy = CloneGlobalBlock(hDib);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_NE(hCopy, hDib);
    EXPECT_EQ(GlobalLiveBlocks(), blocks + 1);
    ASSERT_EQ(GlobalSize(hCopy), GlobalSize(hDib));
    EXPECT_EQ(std::memcmp(GlobalLock(hCopy), GlobalLock(hDib), GlobalSize(hDib)), 0);
    GlobalUnlock(hCopy);
    GlobalUnlock(hDib);
    GlobalFree(hCopy);
    GlobalFree(hDib);
}
