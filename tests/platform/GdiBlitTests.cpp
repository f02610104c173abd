// Blits into device contexts: where the pixels land, the source geometry of
// StretchDIBits, stretch modes, the raster operation, device-dependent bitmaps
// and GetDIBits, device capabilities and the wait-cursor hook.
#include "platform/gdi/Cursor.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiBitmaps.h"
#include "platform/gdi/GdiBlit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A 4 x 4 bottom-up 24-bit DIB whose picture pixel (x, y) is (x * 60, y * 60, 7).
struct CTestDib
{
    CTestDib()
    {
        // Clears the colour entry behind the header too, which the assignment below doesn't reach.
        std::memset(&bmi, 0, sizeof(bmi));
        bmi.bmiHeader = BITMAPINFOHEADER{40, 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                // Stored row 3 - y holds picture row y, and 4 pixels of 3 bytes make 12, so no
                // padding is needed. Picture pixel (1, 0) lies at 3 * 12 + 3 = 39.
                BYTE* p = bits + (3 - y) * 12 + 3 * x;
                // The bytes are in the order blue, green, red, so the constant 7 is the blue part
                // and x varies the red.
                p[0] = 7;
                p[1] = BYTE(y * 60);
                p[2] = BYTE(x * 60);
            }
    }
    BITMAPINFO bmi;
    BYTE bits[48];
};

QRgb PictureColour(int x, int y)
{
    return qRgb(x * 60, y * 60, 7);
}

// The test DIB as a DIB section selected into a memory context: a blit source
// as the painting code makes one.
struct CSectionSource
{
    CSectionSource()
    {
        // Starts as null so that the copy is skipped if no section is made; tests then check
        // hSection themselves.
        void* pBits = nullptr;
        hSection = CreateDIBSection(nullptr, &dib.bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
        if (pBits)
            std::memcpy(pBits, dib.bits, sizeof(dib.bits));
        hdc = CreateCompatibleDC(nullptr);
        // The bitmap that was selected before is kept, because the destructor has to put it back.
        hOld = SelectObject(hdc, hSection);
    }
    // The order matters: a bitmap can't be deleted while it is selected, so the old one goes back
    // first, then the context goes, then the section.
    ~CSectionSource()
    {
        SelectObject(hdc, hOld);
        DeleteDC(hdc);
        DeleteObject(hSection);
    }
    CTestDib dib;
    HBITMAP hSection;
    HDC hdc;
    HBITMAP hOld;
};

// Its blue part is 3 while each picture pixel has 7, so an untouched pixel can't be mistaken for a
// drawn one.
constexpr QRgb kBackground = 0xFF010203;
} // namespace

TEST(GdiBlitTest, StretchDIBitsMeasuresTheSourceFromTheFirstStoredRow)
{
    CTestDib dib;
    CImageDC dc(10, 10, kBackground);
    // The top-left quadrant of the picture is stored in rows 2 and 3, so the
    // source origin is (0, 4 - 2).
    EXPECT_EQ(
        StretchDIBits(&dc, 5, 5, 2, 2, 0, 2, 2, 2, dib.bits, &dib.bmi, DIB_RGB_COLORS, SRCCOPY), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(dc.Pixel(5 + x, 5 + y), PictureColour(x, y)) << x << "," << y;
    // (4, 4) and (7, 7) touch the corners of the 2 x 2 target from outside, so drawing one pixel
    // too far up and left or down and right would show.
    EXPECT_EQ(dc.Pixel(4, 4), kBackground);
    EXPECT_EQ(dc.Pixel(7, 7), kBackground);
    ASSERT_EQ(dc.Records().size(), 1u);
    EXPECT_EQ(dc.Records()[0].op, "StretchDIBits");
    EXPECT_EQ(dc.Records()[0].dest, QRect(5, 5, 2, 2));
    // The source y passed in counts from the bottom row and the recorded one from the top: 4 - 2 -
    // 2 = 0.
    EXPECT_EQ(dc.Records()[0].source, QRect(0, 0, 2, 2)) << "recorded with a top-left origin";

    // The whole picture: source y 0.
    CImageDC whole(4, 4, kBackground);
    EXPECT_EQ(
        StretchDIBits(&whole, 0, 0, 4, 4, 0, 0, 4, 4, dib.bits, &dib.bmi, DIB_RGB_COLORS, SRCCOPY),
        4);
    // (180, 0, 7) at the top right and (0, 180, 7) at the bottom left: a mirrored or upside-down
    // picture would fail one of these.
    EXPECT_EQ(whole.Pixel(3, 0), PictureColour(3, 0));
    EXPECT_EQ(whole.Pixel(0, 3), PictureColour(0, 3));
}

TEST(GdiBlitTest, EveryStretchModePicksTheNearestPixel)
{
    CTestDib dib;
    for (int mode : {COLORONCOLOR, BLACKONWHITE})
    {
        CImageDC dc(8, 8, kBackground);
        SetStretchBltMode(&dc, mode);
        // The refused mode returns 0 and leaves the mode set before in force, which the next line
        // confirms.
        EXPECT_EQ(SetStretchBltMode(&dc, 4), 0) << "no smoothing mode";
        EXPECT_EQ(GetStretchBltMode(&dc), mode);
        // The result counts source rows, so it is 4 although 8 rows are drawn.
        ASSERT_EQ(
            StretchDIBits(&dc, 0, 0, 8, 8, 0, 0, 4, 4, dib.bits, &dib.bmi, DIB_RGB_COLORS, SRCCOPY),
            4);
        // Counting the matches gives one result per mode instead of up to 64 failures. Target
        // pixel (5, 2), for example, must show source pixel (2, 1).
        int exact = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                exact += dc.Pixel(x, y) == PictureColour(x / 2, y / 2);
        EXPECT_EQ(exact, 64) << "each source pixel becomes a 2 x 2 block in mode " << mode;
    }
}

TEST(GdiBlitTest, BitBltCopiesFromAMemoryContextAndClipsToTheSource)
{
    CSectionSource source;
    ASSERT_NE(source.hSection, nullptr);
    CImageDC target(6, 6, qRgb(9, 9, 9));
    // Asks for 3 x 3 from (2, 2): only 2 x 2 of it exists.
    EXPECT_TRUE(BitBlt(&target, 1, 1, 3, 3, source.hdc, 2, 2, SRCCOPY));
    // Target (1, 1) takes source (2, 2) and target (2, 2) takes source (3, 3), the last one there
    // is. Target (3, 3) would need (4, 4), so it keeps its grey.
    EXPECT_EQ(target.Pixel(1, 1), PictureColour(2, 2));
    EXPECT_EQ(target.Pixel(2, 2), PictureColour(3, 3));
    EXPECT_EQ(target.Pixel(3, 3), qRgb(9, 9, 9)) << "nothing is drawn from outside the source";
    // A source rectangle entirely outside the bitmap fails, whereas the partly outside one above
    // was clipped and succeeded. An empty target, as in the next call, fails too.
    EXPECT_FALSE(BitBlt(&target, 0, 0, 2, 2, source.hdc, 10, 10, SRCCOPY));
    EXPECT_FALSE(BitBlt(&target, 0, 0, 0, 2, source.hdc, 0, 0, SRCCOPY));
    HDC hdcScreen = GetDC(nullptr);
    EXPECT_FALSE(BitBlt(&target, 0, 0, 2, 2, hdcScreen, 0, 0, SRCCOPY))
        << "the screen has no pixels to read";
    EXPECT_FALSE(BitBlt(hdcScreen, 0, 0, 2, 2, source.hdc, 0, 0, SRCCOPY))
        << "nor can it be drawn on";
    ReleaseDC(nullptr, hdcScreen);
    CImageDC other(4, 4, kBackground);
    EXPECT_FALSE(BitBlt(&target, 0, 0, 2, 2, &other, 0, 0, SRCCOPY))
        << "only memory contexts are sources";
    EXPECT_FALSE(BitBlt(source.hdc, 0, 0, 2, 2, source.hdc, 0, 0, SRCCOPY))
        << "nothing draws into a memory context";
    // The refused blits onto this target all aim at (0, 0), which the successful one at (1, 1)
    // doesn't cover, so the old grey shows that none of them drew.
    EXPECT_EQ(target.Pixel(0, 0), qRgb(9, 9, 9));
}

TEST(GdiBlitTest, ACopyIsTheOnlyRasterOperation)
{
    CSectionSource source;
    // A grey that each refused operation would visibly change: source (60, 120, 7) OR 15 would
    // give (63, 127, 15), and NOT source (195, 135, 248).
    CImageDC target(1, 1, qRgb(0x0F, 0x0F, 0x0F));
    EXPECT_FALSE(BitBlt(&target, 0, 0, 1, 1, source.hdc, 1, 2, 0x00EE0086)) << "source OR dest";
    // Stored row 1 of 4 is picture row 4 - 1 - 1 = 2, so this call reads the same picture pixel
    // (1, 2) as the BitBlt calls.
    EXPECT_EQ(StretchDIBits(&target, 0, 0, 1, 1, 1, 1, 1, 1, source.dib.bits, &source.dib.bmi,
                            DIB_RGB_COLORS, 0x00330008),
              0)
        << "NOT source";
    EXPECT_EQ(target.Pixel(0, 0), qRgb(0x0F, 0x0F, 0x0F)) << "a refused operation draws nothing";
    EXPECT_TRUE(BitBlt(&target, 0, 0, 1, 1, source.hdc, 1, 2, SRCCOPY));
    EXPECT_EQ(target.Pixel(0, 0), PictureColour(1, 2));
}

TEST(GdiBlitTest, FillSolidRectFillsRightAndBottomExclusive)
{
    CImageDC dc(5, 5, kBackground);
    // Columns 1 and 2 and rows 1 to 3 are filled. RGB keeps red in the lowest byte and qRgb keeps
    // blue there, so the colour has to be converted on the way and the two values can't be
    // compared directly.
    FillSolidRect(&dc, RECT{1, 1, 3, 4}, RGB(200, 10, 20));
    EXPECT_EQ(dc.Pixel(1, 1), qRgb(200, 10, 20));
    EXPECT_EQ(dc.Pixel(2, 3), qRgb(200, 10, 20));
    EXPECT_EQ(dc.Pixel(3, 3), kBackground);
    EXPECT_EQ(dc.Pixel(2, 4), kBackground);
    ASSERT_EQ(dc.Records().size(), 1u);
    // The record holds width and height, 3 - 1 and 4 - 1, instead of the right and bottom edges.
    EXPECT_EQ(dc.Records()[0].dest, QRect(1, 1, 2, 3));
}

TEST(GdiDeviceBitmapTest, RoundTripThroughADeviceBitmap)
{
    CTestDib dib;
    HDC hdcScreen = GetDC(nullptr);
    const long before = GdiLiveBitmaps();
    HBITMAP hBitmap =
        CreateDIBitmap(hdcScreen, &dib.bmi.bmiHeader, CBM_INIT, dib.bits, &dib.bmi, DIB_RGB_COLORS);
    ASSERT_NE(hBitmap, nullptr);
    EXPECT_EQ(GdiLiveBitmaps(), before + 1);
    BITMAP bm{};
    ASSERT_EQ(GetObject(hBitmap, sizeof(bm), &bm), int(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmHeight, 4);
    // The source had 24 bits; the depth comes from the context given to CreateDIBitmap.
    EXPECT_EQ(bm.bmBitsPixel, 32) << "a device bitmap has the display's format";

    // Read back only in the depths 1, 4, 8 and 24 bits.
    BYTE wide[64] = {};
    for (WORD bits : {WORD(0), WORD(16), WORD(32)})
    {
        // wide has 4 * 4 * 4 = 64 bytes, enough for the largest of these depths, so even an
        // accepted read would stay inside it.
        BITMAPINFO other{};
        other.bmiHeader = BITMAPINFOHEADER{40, 4, 4, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
        EXPECT_EQ(GetDIBits(hdcScreen, hBitmap, 0, 4, wide, &other, DIB_RGB_COLORS), 0) << bits;
        EXPECT_EQ(GetDIBits(hdcScreen, hBitmap, 0, 4, nullptr, &other, DIB_RGB_COLORS), 0) << bits;
    }

    BITMAPINFO out{};
    out.bmiHeader = BITMAPINFOHEADER{40, 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // biSizeImage starts at 0 and becomes 12 * 4 = 48. The caller can size its buffer from it
    // before asking for the pixels.
    EXPECT_EQ(GetDIBits(hdcScreen, hBitmap, 0, 4, nullptr, &out, DIB_RGB_COLORS), 4)
        << "a null buffer completes the header";
    EXPECT_EQ(out.bmiHeader.biSizeImage, 48u);
    BYTE bits[48] = {};
    EXPECT_EQ(GetDIBits(hdcScreen, hBitmap, 0, 4, bits, &out, DIB_RGB_COLORS), 4);
    // All bytes can be compared because the 12-byte rows have no padding, and going through 32
    // bits loses nothing of a 24-bit colour.
    EXPECT_EQ(std::memcmp(bits, dib.bits, sizeof(bits)), 0);
    EXPECT_EQ(out.bmiHeader.biSizeImage, 48u);
    // Two rows from scan 1: stored rows 1 and 2.
    BYTE part[60] = {};
    EXPECT_EQ(GetDIBits(hdcScreen, hBitmap, 1, 2, part, &out, DIB_RGB_COLORS), 2);
    // Stored row 1 starts at byte 12, and two rows are 24 bytes.
    EXPECT_EQ(std::memcmp(part, dib.bits + 12, 24), 0);
    // Must be checked before the next read, which fills 36 bytes of part.
    EXPECT_EQ(part[24], 0) << "nothing past the rows asked for";
    // part holds five rows of 12 bytes, so the buffer would be large enough even if the request
    // weren't cut to the 3 rows that exist.
    EXPECT_EQ(GetDIBits(hdcScreen, hBitmap, 1, 5, part, &out, DIB_RGB_COLORS), 3)
        << "only 3 rows from scan 1";
    EXPECT_EQ(GetDIBits(hdcScreen, hBitmap, 4, 1, part, &out, DIB_RGB_COLORS), 0);
    DeleteObject(hBitmap);
    ReleaseDC(nullptr, hdcScreen);
    EXPECT_EQ(GdiLiveBitmaps(), before);
}

TEST(GdiDeviceBitmapTest, EightBitReadBackMatchesTheSelectedPalette)
{
    CTestDib dib;
    HDC hdcScreen = GetDC(nullptr);
    HBITMAP hBitmap =
        CreateDIBitmap(hdcScreen, &dib.bmi.bmiHeader, CBM_INIT, dib.bits, &dib.bmi, DIB_RGB_COLORS);
    // Two WORDs and then two entries of 4 bytes each. The second entry is addressed from the
    // vector's own bytes, at 4 + 4 = 8.
    std::vector<BYTE> logBytes(4 + 4 * 2);
    auto* pLog = reinterpret_cast<LOGPALETTE*>(logBytes.data());
    pLog->palVersion = 0x300;
    pLog->palNumEntries = 2;
    pLog->palPalEntry[0] = PALETTEENTRY{0, 0, 0, 0};
    reinterpret_cast<PALETTEENTRY*>(logBytes.data() + 4)[1] = PALETTEENTRY{255, 255, 0, 0};
    HPALETTE hPal = CreatePalette(pLog);
    // The read-back below matches against the palette selected here. The old one must be selected
    // again before hPal can be deleted.
    HPALETTE hOld = SelectPalette(hdcScreen, hPal, FALSE);

    // An 8-bit read-back also fills the colour table, so there must be room for 256 entries behind
    // the header: 40 + 1024 bytes.
    std::vector<BYTE> infoBytes(40 + 256 * 4);
    auto* pInfo = reinterpret_cast<BITMAPINFO*>(infoBytes.data());
    pInfo->bmiHeader = BITMAPINFOHEADER{40, 4, 4, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    BYTE bits[16] = {};
    ASSERT_EQ(GetDIBits(hdcScreen, hBitmap, 0, 4, bits, pInfo, DIB_RGB_COLORS), 4);
    EXPECT_EQ(pInfo->bmiColors[1].rgbRed, 255);
    EXPECT_EQ(pInfo->bmiColors[1].rgbBlue, 0);
    EXPECT_EQ(pInfo->bmiColors[2].rgbRed, 0) << "entries beyond the palette are black";
    // Each 8-bit row is 4 bytes, so the top picture row is stored last, from byte 12.
    EXPECT_EQ(bits[12 + 0], 0) << "picture (0, 0), dark, stored last";
    // The squared distance to yellow is 75 * 75 * 2 + 49 = 11299, and to black 180 * 180 * 2 + 49
    // = 64849.
    EXPECT_EQ(bits[0 + 3], 1) << "picture (3, 3) = (180, 180, 7), nearest to yellow";
    SelectPalette(hdcScreen, hOld, FALSE);
    DeleteObject(hPal);
    DeleteObject(hBitmap);
    ReleaseDC(nullptr, hdcScreen);
}

TEST(GdiCapsTest, CapabilitiesFollowTheDisplayFormat)
{
    struct Case
    {
        GdiDeviceCaps caps;
        // NUMCOLORS is -1 for displays without a palette. The palette display reports 20 colours
        // there, though its palette has 256 entries.
        int bits, numColors, sizePalette;
        bool bPalette;
    } cases[] = {{GdiDeviceCaps::TrueColour(), 32, -1, 0, false},
                 {GdiDeviceCaps::TrueColour(16), 16, -1, 0, false},
                 {GdiDeviceCaps::Palette8(), 8, 20, 256, true}};
    // The capabilities are shared by all tests in the process, so they are put back at the end.
    // The loop uses only non-fatal checks, so that line is reached even when one fails.
    const GdiDeviceCaps saved = GetScreenCaps();
    for (const Case& c : cases)
    {
        // Set before the contexts of this pass are made, so that all three are created under the
        // format being tested.
        SetScreenCaps(c.caps);
        HDC hdcScreen = GetDC(nullptr);
        HDC hdcMem = CreateCompatibleDC(hdcScreen);
        CImageDC image(1, 1);
        for (HDC hdc : {hdcScreen, hdcMem, static_cast<HDC>(&image)})
        {
            EXPECT_EQ(GetDeviceCaps(hdc, BITSPIXEL), c.bits);
            EXPECT_EQ(GetDeviceCaps(hdc, NUMCOLORS), c.numColors);
            EXPECT_EQ(GetDeviceCaps(hdc, SIZEPALETTE), c.sizePalette);
            EXPECT_EQ((GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE) != 0, c.bPalette);
            EXPECT_NE(GetDeviceCaps(hdc, RASTERCAPS) & RC_STRETCHDIB, 0);
        }
        DeleteDC(hdcMem);
        ReleaseDC(nullptr, hdcScreen);
    }
    SetScreenCaps(saved);
    // Without a context the answer is 0.
    EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 0);
}

TEST(GdiCursorTest, ScopesShowTheWaitCursorAndRestoreThePrevious)
{
    std::vector<int> seen;
    // The lambda refers to the local vector, so the hook has to be removed before the test
    // returns.
    SetCursorHook([&seen](HCURSOR h) { seen.push_back(CursorId(h)); });
    {
        // The hook sees each change, even to the same cursor: outer shows the wait cursor, inner
        // shows it again, and inner's end restores what it found, which is the wait cursor once
        // more.
        CCursorScope outer(IDC_WAIT);
        {
            CCursorScope inner(IDC_WAIT);
        }
        EXPECT_EQ(CursorId(SetCursor(LoadCursor(nullptr, IDC_WAIT))), IDC_WAIT);
    }
    // SetCursor returns the cursor it replaces, so setting one is the way to read the current one.
    // The next line puts it back, and both calls appear at the end of seen.
    const HCURSOR hNow = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    SetCursor(hNow);
    SetCursorHook(nullptr);
    EXPECT_EQ(CursorId(hNow), IDC_ARROW) << "the outer scope put the arrow back";
    EXPECT_EQ(seen, (std::vector<int>{IDC_WAIT, IDC_WAIT, IDC_WAIT, IDC_WAIT, IDC_ARROW, IDC_WAIT,
                                      IDC_ARROW}));
    EXPECT_EQ(LoadCursor(nullptr, 1), nullptr);
}
