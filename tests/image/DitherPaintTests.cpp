// The dithered paint on palette displays: the palettes it makes (the 3-3-2
// palette matched to the system palette, clones, remapping an 8-bit DIB),
// the depth conversion through a device bitmap, and whole paints through a
// palettized display and through one without palette support.
#include "image/Dib.h"
#include "image/dibapi.h"
#include "platform/Trace.h"
#include "platform/gdi/Cursor.h"
#include "platform/gdi/GdiBitmaps.h"
#include "platform/gdi/SystemPalette.h"
#include "tests/support/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace
{

std::vector<PALETTEENTRY> Entries(HPALETTE hPal)
{
    // Called without a buffer, GetPaletteEntries returns the count, which sizes the vector for the
    // second call.
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(hPal, 0, 0, nullptr));
    GetPaletteEntries(hPal, 0, UINT(entries.size()), entries.data());
    return entries;
}

HPALETTE PaletteOf(const std::vector<QRgb>& colours)
{
    // LOGPALETTE is two 16-bit fields followed by the entries, so n colours need 4 + 4n bytes, 16
    // for three. The caller deletes the palette that is returned.
    std::vector<BYTE> bytes(4 + 4 * colours.size());
    auto* p = reinterpret_cast<LOGPALETTE*>(bytes.data());
    p->palVersion = 0x300;
    p->palNumEntries = WORD(colours.size());
    for (size_t i = 0; i < colours.size(); ++i)
        reinterpret_cast<PALETTEENTRY*>(bytes.data() + 4)[i] = PALETTEENTRY{
            BYTE(qRed(colours[i])), BYTE(qGreen(colours[i])), BYTE(qBlue(colours[i])), 0};
    return CreatePalette(p);
}

// Asks GDI for the nearest index and reads that entry back. The colour goes in through RGB because
// COLORREF keeps red in the lowest byte, while QRgb keeps blue there.
QRgb NearestOf(HPALETTE hPal, QRgb c)
{
    PALETTEENTRY e{};
    GetPaletteEntries(hPal, GetNearestPaletteIndex(hPal, RGB(qRed(c), qGreen(c), qBlue(c))), 1, &e);
    return qRgb(e.peRed, e.peGreen, e.peBlue);
}

QRgb Palette332Rgb(int i)
{
    return qRgb(g_palette332[i][0], g_palette332[i][1], g_palette332[i][2]);
}

// A camera-like 24-bit picture: smooth ramps with a little noise.
HGLOBAL MakePicture(int width, int height)
{
    // The pattern works on stored bytes: c is 0 for blue, 1 for green and 2 for red. Blue rises
    // and red falls with x, and green rises with the stored row, thus towards the top of the
    // picture. Nothing in it is random, so the same size gives the same picture each time.
    return MakeDib(width, height, 24, 0,
                   [=](int row, int b)
                   {
                       const int x = (b / 3) % width, c = b % 3;
                       // Between -4 and 4. For row 0 and b = 96 in a picture 64 wide, x is 32,
                       // blue is 40 + 90 = 130 and the noise is 1248 % 9 - 4 = 2, which gives 132.
                       const int noise = (row * 7 + b * 13) % 9 - 4;
                       const int v =
                           c == 0 ? 40 + 180 * x / width
                                  : (c == 1 ? 30 + 200 * row / height : 200 - 150 * x / width);
                       // Padding bytes at the end of a row become 0, and the clamp keeps the sum
                       // within a byte.
                       return BYTE(b < width * 3 ? std::clamp(v + noise, 0, 255) : 0);
                   });
}

// The dither's index of every picture pixel, top row first.
std::vector<BYTE> DitherIndices(HGLOBAL hDib)
{
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(hDib));
    const LONG width = DibPixelWidth(p), height = DibPixelHeight(p);
    // The dither returns a block of its own, which is freed below, so the source can be unlocked
    // right after the call.
    HGLOBAL hIndex = DitherRowsTo332(DibPixels(p), width, height);
    GlobalUnlock(hDib);
    // One byte per index, rows padded to 4: a width of 9 gives a stride of 12. The rows are stored
    // bottom-up, hence height - 1 - y below.
    const size_t stride = size_t((width + 3) / 4) * 4;
    const BYTE* q = static_cast<const BYTE*>(GlobalLock(hIndex));
    std::vector<BYTE> indices;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            indices.push_back(q[size_t(height - 1 - y) * stride + size_t(x)]);
    GlobalUnlock(hIndex);
    GlobalFree(hIndex);
    return indices;
}

// Captures the trace for a scope.
class CTraceCapture
{
public:
    CTraceCapture() : m_bWasEnabled(TraceEnabled())
    {
        SetTraceEnabled(true);
        ::testing::internal::CaptureStderr();
    }
    ~CTraceCapture()
    {
        // GoogleTest allows one stderr capture at a time, so a scope left early, as by a failed
        // ASSERT, still has to end its own.
        if (!m_bTaken)
            Take();
    }
    // Ends the capture, so it may be called only once; m_bTaken keeps the destructor from ending
    // it a second time.
    std::string Take()
    {
        m_bTaken = true;
        SetTraceEnabled(m_bWasEnabled);
        return ::testing::internal::GetCapturedStderr();
    }

private:
    bool m_bWasEnabled;
    bool m_bTaken = false;
};

class CCursorRecorder
{
public:
    CCursorRecorder()
    {
        // The hook keeps a pointer to this object, so the destructor has to remove it. It is
        // cleared, not set back to an earlier hook, so recorders cannot be nested.
        SetCursorHook([this](HCURSOR h) { m_ids.push_back(CursorId(h)); });
    }
    ~CCursorRecorder() { SetCursorHook(nullptr); }
    std::vector<int> m_ids;
};
} // namespace

TEST(DitherPaletteTest, ClonesCopyEveryEntryAndFlag)
{
    HPALETTE hPal = PaletteOf({qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9)});
    PALETTEENTRY flagged{10, 11, 12, PC_NOCOLLAPSE};
    // Replaces (4, 5, 6) with an entry that carries a flag. The comparison of 12 bytes below
    // covers three whole entries, flags included.
    SetPaletteEntries(hPal, 1, 1, &flagged);
    HPALETTE hClone = ClonePalette(hPal);
    ASSERT_NE(hClone, nullptr);
    EXPECT_NE(hClone, hPal);
    const std::vector<PALETTEENTRY> a = Entries(hPal), b = Entries(hClone);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), 12), 0);
    EXPECT_EQ(ClonePalette(nullptr), nullptr);
    DeleteObject(hClone);
    DeleteObject(hPal);
}

TEST(DitherPaletteTest, TheMatchedPaletteIsTheSystemPaletteAfterRealisation)
{
    // Without a palettized screen Make332Palette would return the plain 3-3-2 palette, as the next
    // test shows.
    CScreenCapsScope screen(GdiDeviceCaps::Palette8());
    const CLiveCounts before;
    HPALETTE hMatched = Make332Palette();
    ASSERT_NE(hMatched, nullptr);
    EXPECT_EQ(GdiLivePalettes(), before.palettes + 1) << "the plain 3-3-2 palette is deleted";
    EXPECT_EQ(GlobalLiveBlocks(), before.blocks);
    EXPECT_EQ(GdiLiveDCs(), before.dcs);

    const std::vector<PALETTEENTRY> matched = Entries(hMatched);
    const std::vector<QRgb> system = SystemColours();
    ASSERT_EQ(matched.size(), 256u);
    std::set<QRgb> from332;
    for (int i = 0; i < 256; ++i)
    {
        const QRgb c =
            qRgb(matched[size_t(i)].peRed, matched[size_t(i)].peGreen, matched[size_t(i)].peBlue);
        EXPECT_EQ(c, system[size_t(i)]) << "entry " << i;
        // The first ten and last ten system entries are the static colours and carry no flag. The
        // 236 between them carry PC_NOCOLLAPSE, which asks for an entry of its own instead of
        // sharing one that already has the colour.
        EXPECT_EQ(matched[size_t(i)].peFlags, (i < 10 || i >= 246) ? 0 : PC_NOCOLLAPSE)
            << "entry " << i;
        // The set counts each colour once, so 8 + 236 = 244 means that the other 12 of the 256
        // found no entry.
        for (int k = 0; k < 256; ++k)
            if (Palette332Rgb(k) == c)
                from332.insert(c);
    }
    // 8 of the 3-3-2 colours are static colours; 236 of the other 248 fit.
    EXPECT_EQ(from332.size(), 244u);
    HDC hdcScreen = GetDC(nullptr);
    EXPECT_EQ(GetSystemPaletteUse(hdcScreen), SYSPAL_STATIC);
    ReleaseDC(nullptr, hdcScreen);

    // Matching starts from a reset system palette, whatever was realised.
    HDC hdc = GetDC(nullptr);
    HPALETTE hOther = PaletteOf(std::vector<QRgb>(50, qRgb(3, 3, 3)));
    SetSystemPaletteUse(hdc, SYSPAL_NOSTATIC);
    // FALSE selects it as a foreground palette, so realising it may take over system entries.
    HPALETTE hOld = SelectPalette(hdc, hOther, FALSE);
    RealizePalette(hdc);
    // The old palette goes back before the DC is released, so that hOther is no longer selected
    // when it is deleted.
    SelectPalette(hdc, hOld, FALSE);
    ReleaseDC(nullptr, hdc);
    HPALETTE hAgain = Make332Palette();
    const std::vector<PALETTEENTRY> again = Entries(hAgain);
    EXPECT_EQ(std::memcmp(again.data(), matched.data(), 256 * 4), 0);
    DeleteObject(hAgain);
    DeleteObject(hOther);
    DeleteObject(hMatched);
}

TEST(DitherPaletteTest, WithoutPaletteSupportTheTraceSaysSoAndThe332PaletteIsUsed)
{
    for (int bits : {8, 4, 32})
    {
        CScreenCapsScope screen(FixedColourCaps(bits));
        const CLiveCounts before;
        CTraceCapture trace;
        HPALETTE hPal = PaletteOf({qRgb(1, 2, 3)});
        EXPECT_EQ(MatchSystemPalette(hPal), nullptr);
        HPALETTE h332 = Make332Palette();
        const std::string text = trace.Take();
        // The message comes twice without a line end: once from the direct call and once from
        // Make332Palette, which tries the match and falls back to the plain palette.
        EXPECT_EQ(text, "Not a palettized deviceNot a palettized device") << bits << " bits";
        ASSERT_NE(h332, nullptr);
        const std::vector<PALETTEENTRY> entries = Entries(h332);
        ASSERT_EQ(entries.size(), 256u);
        int wrong = 0;
        for (int i = 0; i < 256; ++i)
            wrong += qRgb(entries[size_t(i)].peRed, entries[size_t(i)].peGreen,
                          entries[size_t(i)].peBlue) != Palette332Rgb(i) ||
                     entries[size_t(i)].peFlags != 0;
        EXPECT_EQ(wrong, 0);
        DeleteObject(h332);
        DeleteObject(hPal);
        EXPECT_EQ(CLiveCounts(), before);
    }
    EXPECT_EQ(MatchSystemPalette(nullptr), nullptr);
}

TEST(DitherPaletteTest, RemappingRewritesIndicesAndTheColourTable)
{
    HGLOBAL hDib = MakeDib(6, 3, 8); // entry i = (i, 255 - i, 7i); pixels a pattern
    BYTE* p = static_cast<BYTE*>(GlobalLock(hDib));
    auto* pTable = reinterpret_cast<RGBQUAD*>(p + 40);
    // A mark in the unused fourth byte shows whether remapping rewrites only the three colour
    // bytes of an entry.
    for (int i = 0; i < 256; ++i)
        pTable[i].rgbReserved = 0x77;
    // Rows of 6 pixels take 8 bytes, so this copy and the loop below include two padding bytes per
    // row, which are remapped like pixels.
    const std::vector<BYTE> pixels(DibPixels(p), DibPixels(p) + 8 * 3);
    GlobalUnlock(hDib);

    const std::vector<QRgb> colours = {qRgb(0, 0, 0), qRgb(0, 255, 0), qRgb(255, 0, 255)};
    HPALETTE hPal = PaletteOf(colours);
    ASSERT_TRUE(RemapDibToPalette(hDib, hPal));
    p = static_cast<BYTE*>(GlobalLock(hDib));
    pTable = reinterpret_cast<RGBQUAD*>(p + 40);
    for (size_t k = 0; k < pixels.size(); ++k)
    {
        // The old index is turned back into its old colour: 32 stood for (32, 223, 224). The new
        // index must name the palette colour nearest to that.
        const int old = pixels[k];
        const QRgb oldColour = qRgb(old, 255 - old, BYTE(old * 7));
        EXPECT_EQ(colours[DibPixels(p)[k]], NearestOf(hPal, oldColour)) << "byte " << k;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(qRgb(pTable[i].rgbRed, pTable[i].rgbGreen, pTable[i].rgbBlue),
                  colours[size_t(i)]);
    EXPECT_EQ(qRgb(pTable[3].rgbRed, pTable[3].rgbGreen, pTable[3].rgbBlue), qRgb(3, 252, 21))
        << "entries beyond the palette stay";
    EXPECT_EQ(pTable[1].rgbReserved, 0x77) << "the fourth byte stays";
    GlobalUnlock(hDib);

    // Anything but an 8-bit DIB with 256 entries is refused untouched.
    HGLOBAL h24 = MakeDib(6, 3, 24), h4 = MakeDib(6, 3, 4), hShort = MakeDib(6, 3, 8, 17);
    for (HGLOBAL h : {h24, h4, hShort})
    {
        // Both iterators lock the block, so two unlocks follow.
        const std::vector<BYTE> before(static_cast<BYTE*>(GlobalLock(h)),
                                       static_cast<BYTE*>(GlobalLock(h)) + GlobalSize(h));
        GlobalUnlock(h);
        GlobalUnlock(h);
        EXPECT_FALSE(RemapDibToPalette(h, hPal));
        EXPECT_EQ(std::memcmp(GlobalLock(h), before.data(), before.size()), 0);
        GlobalUnlock(h);
        GlobalFree(h);
    }
    EXPECT_FALSE(RemapDibToPalette(nullptr, hPal));
    EXPECT_FALSE(RemapDibToPalette(hDib, nullptr));
    DeleteObject(hPal);
    GlobalFree(hDib);
}

TEST(DitherConvertTest, DepthsChangeThroughADeviceBitmap)
{
    CScreenCapsScope screen(GdiDeviceCaps::TrueColour());
    const CLiveCounts before;
    HGLOBAL h24 = MakePicture(9, 4);
    HGLOBAL h8 = ConvertDibBitDepth(h24, 8, BI_RGB);
    ASSERT_NE(h8, nullptr);
    // A stock object, so it is not deleted here.
    HPALETTE hStock = AsPalette(GetStockObject(DEFAULT_PALETTE));
    const std::vector<BYTE> rgb24 = DibToRgb(h24), rgb8 = DibToRgb(h8);
    ASSERT_EQ(rgb8.size(), rgb24.size());
    int wrong = 0;
    for (size_t i = 0; i < rgb24.size(); i += 3)
    {
        const QRgb want = NearestOf(hStock, qRgb(rgb24[i], rgb24[i + 1], rgb24[i + 2]));
        wrong += qRgb(rgb8[i], rgb8[i + 1], rgb8[i + 2]) != want;
    }
    EXPECT_EQ(wrong, 0) << "8 bits: the default palette's nearest colours";
    const auto* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(h8));
    EXPECT_EQ(h->biWidth, 9);
    EXPECT_EQ(h->biHeight, 4);
    EXPECT_EQ(h->biSizeImage, 12u * 4);
    EXPECT_EQ(GlobalSize(h8), 40u + 1024 + 12 * 4);
    GlobalUnlock(h8);

    HGLOBAL hBack = ConvertDibBitDepth(h8, 24, BI_RGB);
    ASSERT_NE(hBack, nullptr);
    // Compared with the 8-bit colours, not with the original: going down to 8 bits lost the rest,
    // and going up must not alter what is left.
    EXPECT_EQ(DibToRgb(hBack), rgb8) << "24 bits keep the colours";
    for (HGLOBAL hFree : {h24, h8, hBack})
        GlobalFree(hFree);
    EXPECT_EQ(CLiveCounts(), before);
    EXPECT_EQ(ConvertDibBitDepth(nullptr, 8, BI_RGB), nullptr);
    EXPECT_EQ(DibToDeviceBitmap(nullptr, nullptr), nullptr);
    EXPECT_EQ(DeviceBitmapToDib(nullptr, 8, BI_RGB, nullptr), nullptr);
}

TEST(DitherConvertTest, DepthZeroFollowsTheBitmap)
{
    struct Case
    {
        GdiDeviceCaps caps;
        WORD bits;
    } cases[] = {
        {GdiDeviceCaps::TrueColour(), 24}, {GdiDeviceCaps::Palette8(), 8}, {FixedColourCaps(4), 4}};
    for (const Case& c : cases)
    {
        // The bitmap takes its depth from the screen, so the scope must be open before it is made;
        // a depth of 0 then passes that depth on to the DIB.
        CScreenCapsScope screen(c.caps);
        HGLOBAL hDib = MakePicture(5, 3);
        HBITMAP hBitmap = DibToDeviceBitmap(hDib, nullptr);
        ASSERT_NE(hBitmap, nullptr);
        HGLOBAL hBack = DeviceBitmapToDib(hBitmap, 0, BI_RGB, nullptr);
        ASSERT_NE(hBack, nullptr);
        EXPECT_EQ(DibBitsPerPixelFromHandle(hBack), c.bits);
        GlobalFree(hBack);
        DeleteObject(hBitmap);
        GlobalFree(hDib);
    }
}

class DitherPaintTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 64, kHeight = 48;
    void SetUp() override
    {
        m_hPicture = MakePicture(kWidth, kHeight);
        // AttachDib takes over its block, so it gets a clone, and the fixture keeps the original
        // to dither again for the expected colours. TearDown frees only the original; m_dib frees
        // the clone.
        HGLOBAL hCopy = CloneGlobalBlock(m_hPicture);
        m_dib.AttachDib(hCopy);
    }
    void TearDown() override { GlobalFree(m_hPicture); }

    HGLOBAL m_hPicture = nullptr;
    CDib m_dib;
};

TEST_F(DitherPaintTest, OnAPalettizedDisplayOnlySystemColoursArePainted)
{
    CScreenCapsScope screen(GdiDeviceCaps::Palette8());
    CImageDC dc(80, 60, qRgb(1, 2, 3), GdiDeviceCaps::Palette8());
    HPALETTE hBefore = dc.SelectedPalette();
    // Taken after dc was made, so only objects that the paint itself creates and leaves behind
    // would change the counts.
    const CLiveCounts before;
    CCursorRecorder cursors;
    ASSERT_TRUE(m_dib.NeedsDitheredPaint(&dc));
    EXPECT_EQ(m_dib.Display(&dc, 8, 6, SRCCOPY), kHeight);

    EXPECT_EQ(CLiveCounts(), before) << "nothing made for the paint remains";
    EXPECT_EQ(cursors.m_ids, (std::vector<int>{IDC_WAIT, IDC_ARROW}));
    EXPECT_EQ(dc.SelectedPalette(), hBefore);
    // COLORONCOLOR drops surplus rows and columns instead of combining them; the mode stays set on
    // the DC after the paint.
    EXPECT_EQ(GetStretchBltMode(&dc), COLORONCOLOR);
    ASSERT_EQ(dc.Records().size(), 1u);
    EXPECT_EQ(dc.Records()[0].op, "StretchDIBits");
    EXPECT_EQ(dc.Records()[0].dest, QRect(8, 6, kWidth, kHeight));
    EXPECT_EQ(dc.Records()[0].source, QRect(0, 0, kWidth, kHeight))
        << "source y 0: the whole picture";

    // Each pixel: its dither index's 3-3-2 colour, or the nearest system
    // colour for the few that found no free entry.
    const std::vector<QRgb> system = SystemColours();
    HPALETTE hSystem = PaletteOf(system);
    const std::vector<BYTE> indices = DitherIndices(m_hPicture);
    const std::set<QRgb> systemSet(system.begin(), system.end());
    // Three separate counts: outside for colours that the system palette lacks, wrong for pixels
    // that are not the system colour nearest to their 3-3-2 colour, and exact for those shown
    // unchanged, which must exceed 3072 * 9 / 10 = 2764.
    int wrong = 0, outside = 0, exact = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const QRgb shown = dc.Pixel(8 + x, 6 + y);
            const QRgb colour332 = Palette332Rgb(indices[size_t(y * kWidth + x)]);
            outside += systemSet.count(shown) == 0;
            wrong += shown != NearestOf(hSystem, colour332);
            exact += shown == colour332;
        }
    EXPECT_EQ(outside, 0) << "only system palette colours";
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(exact, kWidth * kHeight * 9 / 10) << "most 3-3-2 colours are in the system palette";
    // This pixel and the next touch the destination at two opposite corners: it covers x 8 to 71
    // and y 6 to 53.
    EXPECT_EQ(dc.Pixel(7, 5), qRgb(1, 2, 3)) << "nothing outside the destination";
    EXPECT_EQ(dc.Pixel(8 + kWidth, 6 + kHeight), qRgb(1, 2, 3));
    DeleteObject(hSystem);
}

TEST_F(DitherPaintTest, APartOfThePictureComesFromTheRightRows)
{
    CScreenCapsScope screen(GdiDeviceCaps::Palette8());
    // The full paint is the reference: the part must equal its rows 10 to 29 exactly, so a row has
    // to get the same colours whether all of the picture or a part is shown.
    CImageDC whole(kWidth, kHeight, qRgb(0, 0, 0), GdiDeviceCaps::Palette8());
    ASSERT_EQ(m_dib.Display(&whole, 0, 0, SRCCOPY), kHeight);
    CImageDC part(kWidth, 20, qRgb(0, 0, 0), GdiDeviceCaps::Palette8());
    // Picture rows 10 to 29: source y 48 - 30 = 18 from the bottom.
    EXPECT_EQ(StretchPaintDib(&part, RECT{0, 0, kWidth, 20}, m_hPicture, RECT{0, 10, kWidth, 30}),
              20);
    ASSERT_EQ(part.Records().size(), 1u);
    // The record counts rows from the top: 48 - 18 - 20 = 10.
    EXPECT_EQ(part.Records()[0].source, QRect(0, 10, kWidth, 20));
    EXPECT_EQ(part.Image(), whole.Image().copy(0, 10, kWidth, 20));
}

TEST_F(DitherPaintTest, WithoutPaletteSupportThe332ColoursArePainted)
{
    for (int bits : {8, 4})
    {
        // Screen and DC get the same limits: the palette is matched against the screen, and the
        // pixels land in the DC.
        CScreenCapsScope screen(FixedColourCaps(bits));
        CImageDC dc(kWidth, kHeight, qRgb(1, 2, 3), FixedColourCaps(bits));
        const CLiveCounts before;
        CTraceCapture trace;
        EXPECT_EQ(m_dib.Display(&dc, 0, 0, SRCCOPY), kHeight) << bits << " bits";
        EXPECT_NE(trace.Take().find("Not a palettized device"), std::string::npos);
        EXPECT_EQ(CLiveCounts(), before);
        const std::vector<BYTE> indices = DitherIndices(m_hPicture);
        int wrong = 0;
        // Here a pixel must equal its 3-3-2 colour itself, without a step to the nearest system
        // colour, because no match took place.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                wrong += dc.Pixel(x, y) != Palette332Rgb(indices[size_t(y * kWidth + x)]);
        EXPECT_EQ(wrong, 0) << bits << " bits";
    }
}

TEST_F(DitherPaintTest, OnlyDeepPicturesOnShallowDevicesAreDithered)
{
    HGLOBAL h8 = MakeDib(kWidth, kHeight, 8);
    CDib dib8;
    dib8.AttachDib(h8);
    struct Case
    {
        GdiDeviceCaps caps;
        // The expected answers for the 24-bit fixture picture (deep) and for the 8-bit one
        // (shallow). Of these pairs only 24 bits on a device of 8 or 4 bits is dithered; a 16-bit
        // device already counts as deep enough.
        bool deep, shallow;
    } cases[] = {{GdiDeviceCaps::Palette8(), true, false},
                 {FixedColourCaps(4), true, false},
                 {GdiDeviceCaps::TrueColour(16), false, false},
                 {GdiDeviceCaps::TrueColour(), false, false}};
    for (const Case& c : cases)
    {
        CImageDC dc(4, 4, qRgb(0, 0, 0), c.caps);
        EXPECT_EQ(m_dib.NeedsDitheredPaint(&dc), c.deep) << c.caps.bitsPixel << " bits";
        EXPECT_EQ(dib8.NeedsDitheredPaint(&dc), c.shallow) << c.caps.bitsPixel << " bits";
    }
    EXPECT_FALSE(m_dib.NeedsDitheredPaint(nullptr));
    CDib empty;
    CImageDC dc(4, 4, qRgb(0, 0, 0), GdiDeviceCaps::Palette8());
    EXPECT_FALSE(empty.NeedsDitheredPaint(&dc));
    EXPECT_EQ(empty.Display(&dc, 0, 0, SRCCOPY), 0);
}

TEST_F(DitherPaintTest, APictureThatCannotBeReducedPaintsNothing)
{
    CScreenCapsScope screen(GdiDeviceCaps::Palette8());
    CDib dib16;
    dib16.AttachDib(MakeDib(16, 8, 16));
    CImageDC dc(16, 8, qRgb(1, 2, 3), GdiDeviceCaps::Palette8());
    // Taken after AttachDib, so the picture's own objects are in both counts.
    const CLiveCounts before;
    CCursorRecorder cursors;
    EXPECT_EQ(dib16.Display(&dc, 0, 0, SRCCOPY), 0);
    EXPECT_TRUE(dc.Records().empty());
    EXPECT_EQ(dc.Pixel(5, 5), qRgb(1, 2, 3));
    EXPECT_EQ(CLiveCounts(), before);
    // The cursor changes show that the dithered paint was started, and that the arrow comes back
    // although it failed.
    EXPECT_EQ(cursors.m_ids, (std::vector<int>{IDC_WAIT, IDC_ARROW}));
    EXPECT_EQ(StretchPaintDib(&dc, RECT{0, 0, 4, 4}, nullptr, RECT{0, 0, 4, 4}), 0);
}
