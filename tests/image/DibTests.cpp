// CDib: ownership of its block and GDI objects, where Display puts the
// picture, and its run-time class and archive round trip.
#include "image/Dib.h"
#include "image/dibapi.h"
#include "tests/support/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

// The picture pixel (x, y) of a bottom-up 24-bit DIB block.
QRgb DibPixel(HGLOBAL hDib, int x, int y)
{
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(hDib));
    const LONG width = DibPixelWidth(p), height = DibPixelHeight(p);
    // Stored row 0 is the bottom picture row, so y is turned over: in a 3 x 2 picture with rows of
    // 12 bytes, pixel (1, 0) starts at byte (2 - 1 - 0) * 12 + 3 = 15.
    const BYTE* q = DibPixels(p) + size_t(height - 1 - y) * DibRowBytes(p) + 3 * x;
    // Stored order is blue, green, red. The value is taken before the unlock, since q must not be
    // used afterwards.
    const QRgb c = qRgb(q[2], q[1], q[0]);
    GlobalUnlock(hDib);
    (void)width;
    return c;
}
} // namespace

TEST(DibTest, NewDibIsEmptyAndPaintsNothing)
{
    CDib dib;
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(dib.GetWidth(), 0);
    EXPECT_EQ(dib.GetHeight(), 0);
    EXPECT_EQ(dib.GetBitCount(), 0);
    EXPECT_EQ(dib.GetDibHandle(), nullptr);
    CImageDC dc(8, 8, qRgb(5, 5, 5));
    EXPECT_EQ(dib.Display(&dc, 0, 0, SRCCOPY), 0);
    EXPECT_TRUE(dc.Records().empty());
    EXPECT_EQ(CRuntimeClass::FromName("CDib"), &CDib::classCDib);
}

TEST(DibTest, AttachingKeepsOnlyTheNewestPictureAndItsObjects)
{
    // The counts are taken before the inner scope opens and again after it closes, so the
    // destructor of CDib has run by the final comparison.
    const CLiveCounts before;
    {
        CDib dib;
        HGLOBAL hFirst = MakeDib(4, 3, 8);
        // AttachDib takes over the handle, so the test does not free it.
        EXPECT_TRUE(dib.AttachDib(hFirst));
        EXPECT_NE(dib.GetPalette(), nullptr) << "an 8-bit DIB has a palette";
        EXPECT_EQ(dib.GetPalette()->GetEntryCount(), 256);
        EXPECT_NE(dib.GetSectionHandle(), nullptr);
        EXPECT_EQ(GdiLivePalettes(), before.palettes + 1);

        EXPECT_FALSE(dib.AttachDib(nullptr));
        EXPECT_EQ(dib.GetDibHandle(), hFirst) << "a null handle keeps the picture";
        EXPECT_EQ(dib.GetWidth(), 4);
        EXPECT_NE(dib.GetPalette(), nullptr);

        // The new picture replaces everything at once: the old block is freed, one section takes
        // the place of another, and the palette count falls back because a 24-bit DIB makes none.
        EXPECT_TRUE(dib.AttachDib(MakeDib(6, 2, 24)));
        EXPECT_EQ(dib.GetPalette(), nullptr) << "the 24-bit display DIB has no palette";
        EXPECT_NE(dib.GetSectionHandle(), nullptr);
        EXPECT_EQ(dib.GetBitCount(), 24);
        EXPECT_EQ(dib.GetWidth(), 6);
        EXPECT_EQ(dib.GetHeight(), 2);
        EXPECT_EQ(GlobalLiveBlocks(), before.blocks + 1) << "the first block is freed";
        EXPECT_EQ(GdiLiveBitmaps(), before.bitmaps + 1);
        EXPECT_EQ(GdiLivePalettes(), before.palettes);
    }
    EXPECT_EQ(CLiveCounts(), before) << "destruction frees block, section and palette";
}

TEST(DibTest, BlockWithoutASectionIsStillHeld)
{
    const CLiveCounts before;
    {
        CDib dib;
        HGLOBAL hRle = MakeDib(4, 4, 8);
        auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(hRle));
        // The size still fits the block, as 16 bytes is what four plain rows of 4 take. The
        // compression alone keeps a section from being made.
        h->biCompression = BI_RLE8;
        h->biSizeImage = 16;
        GlobalUnlock(hRle);
        // FALSE does not hand the block back: dib holds it from here on and frees it, so a caller
        // that also freed hRle would free it twice.
        EXPECT_FALSE(dib.AttachDib(hRle)) << "no section for run-length data";
        EXPECT_EQ(dib.GetDibHandle(), hRle);
        EXPECT_FALSE(dib.IsEmpty());
        EXPECT_EQ(dib.GetSectionHandle(), nullptr);
        EXPECT_NE(dib.GetPalette(), nullptr);
        CImageDC dc(8, 8, qRgb(5, 5, 5));
        EXPECT_EQ(dib.Display(&dc, 0, 0, SRCCOPY), 0);
        EXPECT_EQ(dc.Pixel(0, 0), qRgb(5, 5, 5));
    }
    EXPECT_EQ(CLiveCounts(), before);
}

TEST(DibTest, CreateFromPackedDibHoldsACopy)
{
    HGLOBAL hSource = MakeDib(5, 4, 24);
    void* pSource = GlobalLock(hSource);
    CDib dib;
    EXPECT_FALSE(dib.CreateFromPackedDib(nullptr));
    ASSERT_TRUE(dib.CreateFromPackedDib(pSource));
    EXPECT_NE(dib.GetDibHandle(), hSource);
    // Five pixels of 3 bytes are padded to a row of 16, and four rows make 64 bytes.
    ASSERT_EQ(GlobalSize(dib.GetDibHandle()), 40u + 16 * 4);
    EXPECT_EQ(std::memcmp(GlobalLock(dib.GetDibHandle()), pSource, 40 + 64), 0)
        << "the copy includes the filled-in biSizeImage";
    GlobalUnlock(dib.GetDibHandle());
    // The source header carries the size as well, so the comparison above can cover the header
    // too.
    EXPECT_EQ(static_cast<BITMAPINFOHEADER*>(pSource)->biSizeImage, 64u);
    GlobalUnlock(hSource);
    GlobalFree(hSource);
}

TEST(DibTest, DisplayPutsThePictureUnscaledAtThePosition)
{
    struct Case
    {
        // The 800 x 600 picture is larger than the 640 x 480 target and gets clipped, 640 x 480
        // fills it exactly, and the other two lie clear of its edges.
        int width, height, x, y;
    } cases[] = {{320, 240, 160, 120}, {640, 480, 0, 0}, {800, 600, 0, 0}, {3, 2, 5, 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const CLiveCounts before;
        {
            CDib dib;
            ASSERT_TRUE(dib.AttachDib(MakeDib(c.width, c.height, 24)));
            const QRgb sentinel = qRgb(1, 2, 3);
            CImageDC dc(640, 480, sentinel);
            EXPECT_NE(dib.Display(&dc, c.x, c.y, SRCCOPY), 0);
            ASSERT_EQ(dc.Records().size(), 1u);
            EXPECT_EQ(dc.Records()[0].op, "BitBlt");
            EXPECT_EQ(dc.Records()[0].dest, QRect(c.x, c.y, c.width, c.height));
            EXPECT_EQ(dc.Records()[0].source, QRect(0, 0, c.width, c.height));
            const HGLOBAL h = dib.GetDibHandle();
            // The last visible pixel: for 800 x 600 this is (639, 479), for 3 x 2 at (5, 7) it is
            // (7, 8).
            const int right = std::min(c.x + c.width, 640) - 1;
            const int bottom = std::min(c.y + c.height, 480) - 1;
            EXPECT_EQ(dc.Pixel(c.x, c.y), DibPixel(h, 0, 0)) << "top-left";
            EXPECT_EQ(dc.Pixel(right, bottom), DibPixel(h, right - c.x, bottom - c.y));
            EXPECT_EQ(dc.Pixel(c.x + 1, c.y + 1), DibPixel(h, 1, 1));
            // Just outside each edge the target is untouched.
            EXPECT_TRUE(c.x == 0 || dc.Pixel(c.x - 1, c.y) == sentinel);
            // The first operand guards each read: a picture that touches the border of the target
            // has no pixel outside it on that side.
            EXPECT_TRUE(c.y == 0 || dc.Pixel(c.x, c.y - 1) == sentinel);
            EXPECT_TRUE(right + 1 >= 640 || dc.Pixel(right + 1, bottom) == sentinel);
            EXPECT_TRUE(bottom + 1 >= 480 || dc.Pixel(right, bottom + 1) == sentinel);
        }
        EXPECT_EQ(CLiveCounts(), before);
    }
}

TEST(DibTest, DisplayUsesThePaletteAsBackgroundAndPutsTheOldOneBack)
{
    CDib dib;
    ASSERT_TRUE(dib.AttachDib(MakeDib(2, 2, 8)));
    CImageDC dc(4, 4);
    HPALETTE hBefore = dc.SelectedPalette();
    EXPECT_NE(dib.Display(&dc, 1, 1, SRCCOPY), 0);
    // Display selects the palette of the DIB for the paint, so the one selected before has to be
    // back afterwards.
    EXPECT_EQ(dc.SelectedPalette(), hBefore);
    // Colour-table entry i is (red i, green 255 - i, blue 7 i); the pattern
    // byte of stored row 1, byte 0 is 32.
    EXPECT_EQ(dc.Pixel(1, 1), qRgb(32, 255 - 32, (32 * 7) & 0xFF));
}

TEST(DibTest, RunTimeClassAndArchiveRoundTrip)
{
    const CRuntimeClass* pClass = CRuntimeClass::FromName("CDib");
    ASSERT_NE(pClass, nullptr);
    EXPECT_STREQ(pClass->m_lpszClassName, "CDib");
    EXPECT_EQ(pClass->m_wSchema, 0u);
    EXPECT_EQ(pClass->m_pBaseClass, &CObject::classCObject);

    CDib original;
    // The pattern stays below 5 because the colour table has only five entries.
    ASSERT_TRUE(
        original.AttachDib(MakeDib(7, 3, 8, 5, [](int r, int b) { return BYTE((r + b) % 5); })));
    CMemFile file;
    CArchive store(&file, CArchive::store);
    original.Serialize(store);

    // CreateObject hands over an object that the caller must delete. The class is checked before
    // the static_cast, which checks nothing itself.
    std::unique_ptr<CObject> pObject(pClass->CreateObject());
    ASSERT_TRUE(pObject->IsKindOf(&CDib::classCDib));
    auto* pCopy = static_cast<CDib*>(pObject.get());
    // Storing leaves the file position behind the data, so loading needs it back at the start.
    file.Seek(0, CFile::begin);
    CArchive load(&file, CArchive::load);
    pCopy->Serialize(load);
    ASSERT_FALSE(pCopy->IsEmpty());
    EXPECT_EQ(pCopy->GetWidth(), 7);
    EXPECT_EQ(DibToRgb(pCopy->GetDibHandle()), DibToRgb(original.GetDibHandle()));
}
