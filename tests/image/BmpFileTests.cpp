// BMP files: the byte layout WriteBmp produces, files made by Pillow and
// ImageMagick read back through ReadBmp, and malformed files refused without
// reading or writing outside what was read.
#include "image/Dib.h"
#include "image/dibapi.h"
#include "platform/gdi/Cursor.h"
#include "tests/support/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Reads a BMP from memory and hands back ReadBmp's own result, so callers can test refusals as
// well as successes.
BOOL ReadBmpBytes(CDib& dib, const std::vector<BYTE>& bytes)
{
    CMemFile file(bytes.data(), bytes.size());
    return dib.ReadBmp(file);
}

// Gives the whole file image, file header included. A failed write is reported here, but the
// caller still gets whatever was written.
std::vector<BYTE> WriteBmpBytes(CDib& dib)
{
    CMemFile file;
    EXPECT_TRUE(dib.WriteBmp(file));
    return file.Data();
}

// Returns a copy, so the block is unlocked again before the caller looks at the fields. The CDib
// must hold a picture, as the copy reads straight from the locked block.
BITMAPINFOHEADER HeaderOf(const CDib& dib)
{
    BITMAPINFOHEADER h;
    std::memcpy(&h, GlobalLock(dib.GetDibHandle()), sizeof(h));
    GlobalUnlock(dib.GetDibHandle());
    return h;
}

class BmpFileTest : public ::testing::Test
{
protected:
    // Each test gets its own fixture object and so its own folder; file names can repeat between
    // tests.
    CTempFolder m_folder;
};
} // namespace

// A row is 640 * 3 = 1920 bytes, already a multiple of four, so the pixels take 1920 * 480 =
// 921600 bytes. With 14 bytes of file header and 40 of DIB header the file has 921654.
TEST_F(BmpFileTest, DisplayDibWritesThePublishedLayoutAndReadsBack)
{
    CDib dib;
    ASSERT_TRUE(dib.AttachDib(MakeDib(640, 480, 24)));
    const std::vector<BYTE> file = WriteBmpBytes(dib);
    ASSERT_EQ(file.size(), 921654u);
    // The letters "BM" read as a little-endian word.
    EXPECT_EQ(LeWord(file, 0), 0x4D42);
    EXPECT_EQ(LeDword(file, 2), 921654u) << "bfSize";
    EXPECT_EQ(LeDword(file, 6), 0u) << "both reserved fields";
    EXPECT_EQ(LeDword(file, 10), 54u) << "bfOffBits";
    EXPECT_EQ(LeDword(file, 14 + 20), 921600u) << "biSizeImage written";
    EXPECT_EQ(HeaderOf(dib).biSizeImage, 921600u) << "and kept in the held DIB";
    // 921640 is 40 + 921600: after the file header, the file is the held block byte for byte.
    // Reading it back must give the same block again.
    EXPECT_EQ(std::memcmp(file.data() + 14, GlobalLock(dib.GetDibHandle()), 921640), 0);
    GlobalUnlock(dib.GetDibHandle());

    CDib back;
    ASSERT_TRUE(ReadBmpBytes(back, file));
    const BITMAPINFOHEADER h = HeaderOf(back);
    EXPECT_EQ(h.biSizeImage, 921600u);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(GlobalSize(back.GetDibHandle()), 921640u);
    EXPECT_EQ(std::memcmp(GlobalLock(back.GetDibHandle()), file.data() + 14, 921640), 0);
    GlobalUnlock(back.GetDibHandle());
}

// The sizes vary the row padding: 5 pixels of 24 bits are 15 bytes padded to 16, 1 pixel is 3
// padded to 4, 33 pixels of 8 bits are padded to 36, and 640 pixels need none.
TEST_F(BmpFileTest, PillowOpensWhatWriteBmpWrites)
{
    struct Case
    {
        int width, height, bits;
    } cases[] = {{5, 3, 24}, {1, 1, 24}, {33, 9, 8}, {640, 480, 24}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        CDib dib;
        ASSERT_TRUE(dib.AttachDib(MakeDib(c.width, c.height, c.bits)));
        const std::string bmp = m_folder.Path("written.bmp"), raw = m_folder.Path("written.rgb");
        {
            // The inner block closes the file before Pillow opens it.
            CFile file(bmp, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
            ASSERT_TRUE(dib.WriteBmp(file));
        }
        ASSERT_EQ(RunPillow("decode " + bmp + " " + raw), 0);
        EXPECT_EQ(ReadBytes(raw), DibToRgb(dib.GetDibHandle()));
    }
}

// Pillow both writes the file and decodes it to plain RGB, and that decoding is what ReadBmp's
// pixels are measured against.
TEST_F(BmpFileTest, ReadsWhatPillowWrites)
{
    struct Case
    {
        const char* mode;
        WORD bits;
        DWORD clrUsed; // as Pillow writes it
    } cases[] = {{"RGB", 24, 0}, {"P", 8, 256}, {"P20", 8, 20}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        const std::string bmp = m_folder.Path("pil.bmp"), raw = m_folder.Path("pil.rgb");
        ASSERT_EQ(RunPillow(std::string("bmp ") + bmp + " " + c.mode + " 37 21"), 0);
        ASSERT_EQ(RunPillow("decode " + bmp + " " + raw), 0);
        std::vector<BYTE> bytes = ReadBytes(bmp);
        // Offsets count from the start of the file: 14 bytes of file header, then the bit count at
        // 14 and the number of colours used at 32 within the DIB header.
        ASSERT_EQ(LeWord(bytes, 14 + 14), c.bits) << "the fixture is what we think";
        ASSERT_EQ(LeDword(bytes, 14 + 32), c.clrUsed);

        CDib dib;
        ASSERT_TRUE(ReadBmpBytes(dib, bytes));
        EXPECT_EQ(HeaderOf(dib).biClrUsed, c.clrUsed) << "kept as written";
        EXPECT_EQ(DibToRgb(dib.GetDibHandle()), ReadBytes(raw));
        // No palette counts as 0 entries, which is what the 24-bit file must give. The 20-colour
        // file must give 20, not a table filled up to 256.
        EXPECT_EQ(dib.GetPalette() ? dib.GetPalette()->GetEntryCount() : 0, int(c.clrUsed));
        if (c.clrUsed == 256)
        {
            // The same file with biClrUsed 0 means a full table of 256.
            PutLeDword(bytes, 14 + 32, 0);
            CDib zero;
            ASSERT_TRUE(ReadBmpBytes(zero, bytes));
            // The held header carries the count spelled out, not the 0 from the file.
            EXPECT_EQ(HeaderOf(zero).biClrUsed, 256u);
            EXPECT_EQ(DibToRgb(zero.GetDibHandle()), ReadBytes(raw));
        }
    }
}

TEST_F(BmpFileTest, ReadsImageMagickFilesAndRefusesCoreHeaders)
{
    struct Case
    {
        const char* args;
        WORD bits;
        DWORD compression;
        BOOL result;
    } cases[] = {
        {"-size 5x30 gradient:red-blue -type palette -compress none BMP3:", 8, BI_RGB, TRUE},
        {"-size 8x40 gradient:red-blue -colors 16 -compress none BMP3:", 4, BI_RGB, TRUE},
        {"-size 9x7 gradient:red-blue -compress none BMP3:", 24, BI_RGB, TRUE},
        // Run-length data is held but has no section to paint from.
        {"-size 5x30 gradient:red-blue -type palette BMP3:", 8, BI_RLE8, FALSE}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args);
        const std::string bmp = m_folder.Path("im.bmp"), raw = m_folder.Path("im.rgb");
        ASSERT_EQ(RunConvert(std::string(c.args) + bmp), 0);
        const std::vector<BYTE> bytes = ReadBytes(bmp);
        ASSERT_EQ(LeWord(bytes, 14 + 14), c.bits) << "the fixture is what we think";
        ASSERT_EQ(LeDword(bytes, 14 + 16), c.compression);
        CDib dib;
        // FALSE has two meanings in this test. The run-length file is refused for painting, yet
        // the width check below shows its header is held; the core-header file further down leaves
        // the earlier picture in place.
        EXPECT_EQ(ReadBmpBytes(dib, bytes), c.result);
        EXPECT_EQ(dib.GetWidth(), LONG(LeDword(bytes, 18)));
        // The 4-bit file is checked by its result and width only, not by its pixels.
        if (c.result && c.bits != 4)
        {
            ASSERT_EQ(RunPillow("decode " + bmp + " " + raw), 0);
            EXPECT_EQ(DibToRgb(dib.GetDibHandle()), ReadBytes(raw));
        }
    }

    const std::string bmp2 = m_folder.Path("im2.bmp");
    ASSERT_EQ(RunConvert("-size 7x5 gradient:red-blue BMP2:" + bmp2), 0);
    const std::vector<BYTE> core = ReadBytes(bmp2);
    ASSERT_EQ(LeDword(core, 14), 12u) << "ImageMagick wrote a 12-byte header";
    CDib dib;
    // Three pixels wide against the file's seven, so the width tells which picture is held after
    // the refusal.
    ASSERT_TRUE(dib.AttachDib(MakeDib(3, 3, 24)));
    EXPECT_FALSE(ReadBmpBytes(dib, core));
    EXPECT_EQ(dib.GetWidth(), 3) << "the previous picture stays";
}

TEST_F(BmpFileTest, FileLengthReplacesAWrongSizeField)
{
    CDib source;
    ASSERT_TRUE(source.AttachDib(MakeDib(9, 4, 24)));
    const std::vector<BYTE> good = WriteBmpBytes(source);
    // The true length is 14 + 40 + 4 rows of 28 bytes = 166. The field is tried as zero, as less
    // than the headers, as one byte short and as the largest value; each must read the same
    // pixels.
    for (DWORD bfSize : {DWORD(0), DWORD(20), DWORD(good.size() - 1), DWORD(0xFFFFFFFF)})
    {
        std::vector<BYTE> bytes = good;
        PutLeDword(bytes, 2, bfSize);
        const std::string path = m_folder.Path("size.bmp");
        WriteBytes(path, bytes);
        CFile file(path, CFile::modeRead);
        CDib dib;
        EXPECT_TRUE(dib.ReadBmp(file)) << "bfSize " << bfSize;
        EXPECT_EQ(DibToRgb(dib.GetDibHandle()), DibToRgb(source.GetDibHandle()));
    }
}

TEST_F(BmpFileTest, MalformedFilesGiveFalseAndKeepThePicture)
{
    CDib source;
    // Six one-byte pixels are padded to rows of 8, so the pixels take 40 bytes; the colour table
    // is 256 entries of four bytes.
    ASSERT_TRUE(source.AttachDib(MakeDib(6, 5, 8)));
    const std::vector<BYTE> good = WriteBmpBytes(source); // 14 + 40 + 1024 + 5 * 8
    // Where the DIB header starts in the file. The patches below add the field's offset: 4 width,
    // 8 height, 12 planes, 14 bit count, 16 compression, 20 image size, 32 colours used.
    constexpr size_t kInfo = 14;
    // A name for the failure message and an edit that spoils one copy of the good file.
    struct Case
    {
        const char* what;
        std::function<void(std::vector<BYTE>&)> patch;
    } cases[] = {
        {"empty", [](std::vector<BYTE>& b) { b.clear(); }},
        {"13 bytes", [](std::vector<BYTE>& b) { b.resize(13); }},
        {"file header only", [](std::vector<BYTE>& b) { b.resize(14); }},
        {"half a DIB header", [](std::vector<BYTE>& b) { b.resize(14 + 20); }},
        {"cut in the colour table", [](std::vector<BYTE>& b) { b.resize(14 + 40 + 500); }},
        {"cut in the rows", [](std::vector<BYTE>& b) { b.resize(b.size() - 1); }},
        {"not BM", [](std::vector<BYTE>& b) { b[0] = 'M'; }},
        {"12-byte header", [](std::vector<BYTE>& b) { PutLeDword(b, kInfo, 12); }},
        {"header size 124", [](std::vector<BYTE>& b) { PutLeDword(b, kInfo, 124); }},
        {"huge width", [](std::vector<BYTE>& b) { PutLeDword(b, kInfo + 4, 60000); }},
        {"huge height", [](std::vector<BYTE>& b) { PutLeDword(b, kInfo + 8, 60000); }},
        {"both huge",
         [](std::vector<BYTE>& b)
         {
             // Positive as signed numbers, but their product is far beyond 32 bits, so a size
             // worked out in 32 bits would wrap.
             PutLeDword(b, kInfo + 4, 0x7FFFFFFF);
             PutLeDword(b, kInfo + 8, 0x7FFFFFFF);
         }},
        {"negative width", [](std::vector<BYTE>& b) { PutLeDword(b, kInfo + 4, DWORD(-6)); }},
        {"zero height", [](std::vector<BYTE>& b) { PutLeDword(b, kInfo + 8, 0); }},
        {"top-down", [](std::vector<BYTE>& b) { PutLeDword(b, kInfo + 8, DWORD(-5)); }},
        {"bit count 7", [](std::vector<BYTE>& b) { PutLeWord(b, kInfo + 14, 7); }},
        {"bit count 0", [](std::vector<BYTE>& b) { PutLeWord(b, kInfo + 14, 0); }},
        {"planes 0", [](std::vector<BYTE>& b) { PutLeWord(b, kInfo + 12, 0); }},
        {"planes 9", [](std::vector<BYTE>& b) { PutLeWord(b, kInfo + 12, 9); }},
        {"image size beyond the file",
         [](std::vector<BYTE>& b) { PutLeDword(b, kInfo + 20, 100000); }},
        {"image size below the rows", [](std::vector<BYTE>& b) { PutLeDword(b, kInfo + 20, 8); }},
        {"colour count overruns", [](std::vector<BYTE>& b) { PutLeDword(b, kInfo + 32, 5000); }},
        {"colour count of 17 bits",
         [](std::vector<BYTE>& b) { PutLeDword(b, kInfo + 32, 0x10000); }},
        {"unknown compression, image size wrapping to 0",
         [](std::vector<BYTE>& b)
         {
             // Found by the fuzzer: the block size is then recomputed from the
             // wrapped width and would have been copied from beyond the file.
             PutLeDword(b, kInfo + 4, 0x96FFFFF9);
             // At one bit per pixel the width, taken as unsigned, gives rows of 0x12E00000 bytes.
             // Times 0x40000 rows that is a multiple of 2^32, so in 32 bits the image size comes
             // out as 0.
             PutLeDword(b, kInfo + 8, 0x40000);
             PutLeWord(b, kInfo + 14, 1);
             PutLeDword(b, kInfo + 16, 0xA2000000);
             PutLeDword(b, kInfo + 20, 0);
             PutLeDword(b, kInfo + 32, 8);
         }},
        {"run-length size beyond",
         [](std::vector<BYTE>& b)
         {
             PutLeDword(b, kInfo + 16, BI_RLE8);
             // Packed rows have no length that follows from width and height, so the size field
             // has to be held against the file itself, which is only 1118 bytes long.
             PutLeDword(b, kInfo + 20, 5000);
         }},
    };
    CDib dib;
    ASSERT_TRUE(dib.AttachDib(MakeDib(3, 3, 24)));
    // Comparing the handle, not just the size, shows that the very same block is still held. The
    // live block count is taken with that block included, so a refused read must come back to
    // exactly this number.
    const HGLOBAL hHeld = dib.GetDibHandle();
    const long blocks = GlobalLiveBlocks();
    for (const Case& c : cases)
    {
        // A fresh copy each time, so one case's damage does not reach the next.
        std::vector<BYTE> bytes = good;
        c.patch(bytes);
        EXPECT_FALSE(ReadBmpBytes(dib, bytes)) << c.what;
        EXPECT_EQ(dib.GetDibHandle(), hHeld) << c.what;
        EXPECT_EQ(GlobalLiveBlocks(), blocks) << c.what << ": the temporary block is freed";
    }
    // Shows that the patches caused the refusals, and that the same CDib can still take a new
    // picture after all of them.
    EXPECT_TRUE(ReadBmpBytes(dib, good)) << "and the untouched file still reads";
}

TEST_F(BmpFileTest, FileErrorsGiveFalseAndTheCursorIsAlwaysRestored)
{
    std::vector<int> cursors;
    // The hook writes into a local vector, so it has to be removed before the test returns.
    SetCursorHook([&cursors](HCURSOR h) { cursors.push_back(CursorId(h)); });
    CDib dib;
    {
        CMemFile file;
        EXPECT_FALSE(dib.WriteBmp(file)) << "an empty CDib has nothing to write";
    }
    ASSERT_TRUE(dib.AttachDib(MakeDib(4, 4, 24)));
    {
        // On Linux this device opens normally but fails every write for lack of space.
        CFile full("/dev/full", CFile::modeWrite);
        EXPECT_FALSE(dib.WriteBmp(full)) << "a failed write";
    }
    {
        const std::string path = m_folder.Path("ro.bmp");
        // The file must exist before it can be opened for reading; its content does not matter,
        // since the write is what fails.
        WriteBytes(path, {});
        CFile readOnly(path, CFile::modeRead);
        EXPECT_FALSE(dib.WriteBmp(readOnly));
        CFile notOpen;
        EXPECT_FALSE(dib.ReadBmp(notOpen)) << "a read that throws";
    }
    // Removed before the assertion below, which leaves the test at once when it fails.
    SetCursorHook(nullptr);
    // Four calls were made, three of WriteBmp and one of ReadBmp, and each sets the wait cursor
    // and then the arrow. Even entries are therefore the wait cursor, and entry 4 belongs to call
    // 2, the read-only file.
    ASSERT_EQ(cursors.size(), 8u);
    for (size_t i = 0; i < cursors.size(); i += 2)
    {
        EXPECT_EQ(cursors[i], IDC_WAIT);
        EXPECT_EQ(cursors[i + 1], IDC_ARROW) << "restored after call " << i / 2;
    }
    EXPECT_EQ(dib.GetWidth(), 4);
}
