// JpegFile: decoding compared with Pillow's decoding of the same files, the
// DIB the decoder builds, the buffer conversions, and every failure path.
#include "image/Jpeg.h"
#include "image/dibapi.h"
#include "tests/support/ImageTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace
{
// gtest builds a fresh fixture object for each test, so m_boxes starts anew every time, while the
// folder behind s_pFolder is made once and shared by the suite. Files written by one test
// therefore stay visible to the next, which is why each test uses file names of its own.
class JpegTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_pFolder = new CTempFolder; }
    static void TearDownTestSuite()
    {
        delete s_pFolder;
        s_pFolder = nullptr;
    }
    // Pillow's JPEGs and their decodings, made when the tests were built.
    static std::string Fixture(const char* mode, int prog, int w, int h, const char* ext)
    {
        // The name is mode, prog and size joined, so ("RGB", 0, 321, 17, ".jpg") gives
        // RGB_0_321x17.jpg. Changing only ext to ".rgb" finds the decoding that belongs to the
        // same picture.
        const std::string name = std::string(mode) + "_" + std::to_string(prog) + "_" +
                                 std::to_string(w) + "x" + std::to_string(h) + ext;
        return (std::filesystem::path(KM_PILLOW_JPEGS) / name).string();
    }
    // A pointer rather than an object, so that the folder lives from suite set-up to suite
    // tear-down and not through static initialisation and destruction.
    static CTempFolder* s_pFolder; // the files a test writes
    CMessageBoxRecorder m_boxes;
};
CTempFolder* JpegTest::s_pFolder = nullptr;

struct Decoded
{
    LONG width = 0, height = 0;
    std::vector<BYTE> rgb;
};
} // namespace

TEST_F(JpegTest, PixelsEqualPillowsDecoding)
{
    // Widths 1, 5 and 321 give rows of 3, 15 and 963 bytes, each of which needs one byte of
    // padding in a DIB; 320 and 640 need none. The odd sizes also end in the middle of an 8 x 8
    // JPEG block.
    const int sizes[][2] = {{1, 7}, {5, 3}, {321, 17}, {320, 240}, {640, 480}};
    for (const char* mode : {"RGB", "L"})
        for (int prog : {0, 1})
            for (const auto& size : sizes)
            {
                const std::string jpg = Fixture(mode, prog, size[0], size[1], ".jpg");
                SCOPED_TRACE(jpg);
                JpegFile jpeg;
                ASSERT_TRUE(jpeg.Load(jpg));
                const HGLOBAL hDib = jpeg.GetDib()->GetDibHandle();
                EXPECT_EQ(DibPixelWidthFromHandle(hDib), size[0]);
                EXPECT_EQ(DibPixelHeightFromHandle(hDib), size[1]);
                // DibToRgb undoes the bottom-up order, the BGR order and the row padding, so the
                // result can be compared with the .rgb file as one vector. Grey pictures are
                // stored there with three bytes per pixel as well.
                EXPECT_EQ(DibToRgb(hDib), ReadBytes(Fixture(mode, prog, size[0], size[1], ".rgb")))
                    << "the same library family decodes to the same bytes";
            }
    // Checked once after the loops, so a warning from any of the 20 loads fails it.
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(JpegTest, DibHeaderStrideAndBlockSize)
{
    // The stride is width * 3 rounded up to a multiple of 4, and the block is the 40-byte header
    // plus stride * height. For 640 x 480 that is 1920 * 480 + 40 = 921640.
    struct Case
    {
        int width, height;
        size_t stride, blockSize;
    } cases[] = {{640, 480, 1920, 921640},
                 {320, 240, 960, 230440},
                 {1, 7, 4, 40 + 28},
                 {5, 3, 16, 40 + 48},
                 {321, 17, 964, 40 + 964 * 17}};
    for (const Case& c : cases)
    {
        JpegFile jpeg;
        ASSERT_TRUE(jpeg.Load(Fixture("RGB", 0, c.width, c.height, ".jpg")));
        const HGLOBAL hDib = jpeg.GetDib()->GetDibHandle();
        // An exact match: the block holds the header and the rows, with no colour table and no
        // slack behind them.
        EXPECT_EQ(GlobalSize(hDib), c.blockSize) << c.width;
        const BYTE* p = static_cast<const BYTE*>(GlobalLock(hDib));
        // The positive height marks the rows as bottom-up, and biSizeImage is expected to stay 0,
        // as BI_RGB allows. The structure has no gaps between its fields, so memcmp over 40 bytes
        // compares exactly the fields.
        const BITMAPINFOHEADER expected{40, c.width, c.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(p, &expected, 40), 0) << "header exactly as the display DIB";
        EXPECT_EQ(size_t(DibRowBytes(p)), c.stride);
        GlobalUnlock(hDib);
    }
}

TEST_F(JpegTest, TopLeftPixelLandsAtTheStartOfTheLastRowAsBgr)
{
    JpegFile jpeg;
    ASSERT_TRUE(jpeg.Load(Fixture("RGB", 0, 321, 17, ".jpg")));
    const std::vector<BYTE> pillow = ReadBytes(Fixture("RGB", 0, 321, 17, ".rgb"));
    const HGLOBAL hDib = jpeg.GetDib()->GetDibHandle();
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(hDib));
    // Row 16 is the last of 17 and starts at 40 + 964 * 16 = 15464. As the DIB is bottom-up, this
    // is the top row of the picture.
    const BYTE* pLastRow = p + 40 + 964 * 16;
    EXPECT_EQ(pLastRow[0], pillow[2]) << "blue";
    EXPECT_EQ(pLastRow[1], pillow[1]) << "green";
    EXPECT_EQ(pLastRow[2], pillow[0]) << "red";
    const BYTE* pFirstRow = p + 40;
    // Pillow's rows are top-down and unpadded, so its bottom row starts at 16 * 963 = 15408. Using
    // the DIB stride of 964 here would point 16 bytes too far.
    const size_t bottomLeft = size_t(16) * 321 * 3;
    EXPECT_EQ(pFirstRow[2], pillow[bottomLeft]) << "the bottom row is stored first";
    GlobalUnlock(hDib);
}

TEST_F(JpegTest, GreyPicturesHaveEqualComponents)
{
    JpegFile jpeg;
    ASSERT_TRUE(jpeg.Load(Fixture("L", 1, 321, 17, ".jpg")));
    const std::vector<BYTE> rgb = DibToRgb(jpeg.GetDib()->GetDibHandle());
    // Steps by whole pixels. The fatal assertion stops at the first coloured pixel instead of
    // reporting up to 5457 of them.
    for (size_t i = 0; i < rgb.size(); i += 3)
        ASSERT_TRUE(rgb[i] == rgb[i + 1] && rgb[i] == rgb[i + 2]) << "pixel " << i / 3;
}

TEST_F(JpegTest, MissingFileFailsQuietly)
{
    JpegFile jpeg;
    // The state before any Load: the text is "No Error" and there is no DIB. The checks after the
    // failed Load are measured against this.
    EXPECT_EQ(jpeg.m_strLastError, "No Error");
    EXPECT_EQ(jpeg.GetDib(), nullptr);
    // No test in this suite writes absent.jpg, so the shared folder can't contain it, whatever the
    // test order.
    const std::string path = s_pFolder->Path("absent.jpg");
    EXPECT_FALSE(jpeg.Load(path));
    // A file that can't be opened is reported through m_strLastError alone, whereas bad contents
    // are reported by a message box.
    EXPECT_EQ(jpeg.m_strLastError, "JPEG :\nCan't open " + path + "\n");
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(jpeg.GetDib(), nullptr);
}

TEST_F(JpegTest, NotAJpegShowsOneFatalBoxAndKeepsThePreviousPicture)
{
    JpegFile jpeg;
    // A good picture is loaded first, so that there is something for the failing Load to keep.
    ASSERT_TRUE(jpeg.Load(Fixture("RGB", 0, 5, 3, ".jpg")));
    CDib* pBefore = jpeg.GetDib();
    const std::string text = s_pFolder->Path("text.jpg");
    WriteBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    // Counted after the first Load, so the kept picture is part of the baseline. An equal count
    // afterwards shows that the failed Load left no block behind and freed none of the old
    // picture.
    const long blocks = GlobalLiveBlocks();
    EXPECT_FALSE(jpeg.Load(text));
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].caption, "JPEG Fatal Error");
    EXPECT_EQ(m_boxes.Boxes()[0].icon, MbIcon::Error);
    // Only a part of the text is matched, because the wording around it comes from the JPEG
    // library.
    EXPECT_NE(m_boxes.Boxes()[0].text.find("Not a JPEG file"), std::string::npos)
        << m_boxes.Boxes()[0].text;
    EXPECT_EQ(jpeg.GetDib(), pBefore);
    EXPECT_EQ(jpeg.GetDib()->GetWidth(), 5);
    EXPECT_EQ(GlobalLiveBlocks(), blocks);
}

TEST_F(JpegTest, CutShortWarnsOnceAndStillGivesTheFullPicture)
{
    const std::vector<BYTE> whole = ReadBytes(Fixture("RGB", 0, 320, 240, ".jpg"));
    // Each length must stay within the file, since it becomes an iterator offset below. The
    // shortest, 700 bytes, still has to reach past the headers: without them there would be no
    // dimensions and Load would fail instead of warning.
    for (size_t keep : {whole.size() / 2, whole.size() - 10, size_t(700)})
    {
        const std::string cut = s_pFolder->Path("cut.jpg");
        WriteBytes(cut, std::vector<BYTE>(whole.begin(), whole.begin() + long(keep)));
        // The recorder lasts for the whole test, not for one pass, so without this the count would
        // be 2 on the second pass.
        m_boxes.Clear();
        JpegFile jpeg;
        ASSERT_TRUE(jpeg.Load(cut)) << keep << " bytes";
        ASSERT_EQ(m_boxes.Count(), 1u) << "the first warning only";
        EXPECT_EQ(m_boxes.Boxes()[0].caption, "JPEG Error");
        // The missing icon and the shorter caption tell a warning, after which Load still
        // succeeds, from a fatal error, which has MbIcon::Error.
        EXPECT_EQ(m_boxes.Boxes()[0].icon, MbIcon::None);
        EXPECT_NE(m_boxes.Boxes()[0].text.find("Premature end"), std::string::npos);
        // The size comes from the frame header, so it is the full one however few rows of data are
        // left.
        EXPECT_EQ(jpeg.GetDib()->GetWidth(), 320);
        EXPECT_EQ(jpeg.GetDib()->GetHeight(), 240);
    }
}

TEST_F(JpegTest, HugeDimensionsAreRefusedBeforeDecoding)
{
    std::vector<BYTE> bytes = ReadBytes(Fixture("RGB", 0, 5, 3, ".jpg"));
    // 0 can stand for "not found" because a JPEG begins with FF D8, so a frame header is never at
    // index 0.
    size_t sof = 0;
    // The bound i + 8 keeps the later writes inside the vector: the width's low byte is at sof +
    // 8. In the frame header the two marker bytes, two length bytes and one precision byte come
    // first, which puts the height at sof + 5.
    for (size_t i = 0; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0)
        {
            sof = i;
            break;
        }
    ASSERT_NE(sof, 0u) << "a baseline frame header";
    for (size_t at : {sof + 5, sof + 7}) // height, then width, big-endian
    {
        // 60000 is 0xEA60, stored as EA then 60. Three bytes for each of 60000 x 60000 pixels
        // would be 10,800,000,000 bytes, more than 32 bits can count.
        bytes[at] = 60000 >> 8;
        bytes[at + 1] = 60000 & 0xFF;
    }
    const std::string path = s_pFolder->Path("huge.jpg");
    WriteBytes(path, bytes);
    JpegFile jpeg;
    // Started at 1, so that the zeros below prove the failing call wrote them.
    UINT width = 1, height = 1;
    EXPECT_EQ(jpeg.DecodeToRgb(path, width, height), nullptr);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    // Load meets the same refusal and shows a box of its own, so with the one from DecodeToRgb
    // there are two.
    EXPECT_FALSE(jpeg.Load(path));
    // The refusal comes from the size check, not from a failed allocation
    // (which would have set the out-of-memory text and shown no box).
    ASSERT_EQ(m_boxes.Count(), 2u);
    EXPECT_EQ(m_boxes.Boxes()[0].caption, "JPEG Fatal Error");
    EXPECT_EQ(m_boxes.Boxes()[0].text, "Picture of 60000 x 60000 pixels is too large to decode");
    EXPECT_EQ(jpeg.m_strLastError, "No Error");
}

TEST(JpegBufferTest, RgbToBgrSwapsEveryPixel)
{
    // Four packed pixels as 2 x 2. A row is 6 bytes with no padding, so RgbToBgr has to be applied
    // before rows are aligned. The first and third byte of each triple change places and the
    // middle ones, 2, 5, 8 and 11, stay.
    BYTE buf[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(JpegFile::RgbToBgr(buf, 2, 2));
    const BYTE expected[] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
    EXPECT_EQ(std::memcmp(buf, expected, sizeof(buf)), 0);
    EXPECT_FALSE(JpegFile::RgbToBgr(nullptr, 2, 2));
}

TEST(JpegBufferTest, AlignRowsPadsEachRowToFourBytes)
{
    struct Case
    {
        UINT width;
        UINT stride;
    } cases[] = {{1, 4}, {5, 16}, {4, 12}, {320, 960}, {321, 964}};
    for (const Case& c : cases)
    {
        const UINT height = 3;
        std::vector<BYTE> rgb(size_t(3) * c.width * height);
        // Multiplying by 13 makes the pattern repeat only after 256 bytes, and at each of these
        // widths the three rows differ, so a row copied from the wrong offset is noticed.
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = BYTE(i * 13 + 1);
        UINT stride = 0;
        // The aligned rows come back in a buffer that the caller must release with FreeBuffer; the
        // stride is returned through the last argument.
        BYTE* pAligned = JpegFile::AlignRowsToDword(rgb.data(), c.width, height, stride);
        ASSERT_NE(pAligned, nullptr);
        EXPECT_EQ(stride, c.stride);
        for (UINT r = 0; r < height; ++r)
        {
            // Source and result advance by different amounts: at width 5, row 2 starts at byte 30
            // of the packed data and at byte 32 of the aligned data.
            EXPECT_EQ(std::memcmp(pAligned + r * stride, rgb.data() + r * 3 * c.width, 3 * c.width),
                      0);
            // The padding is zero, so that a BMP written from the DIB is the
            // same bytes every time.
            for (UINT i = 3 * c.width; i < stride; ++i)
                EXPECT_EQ(pAligned[r * stride + i], 0)
                    << "width " << c.width << " row " << r << " byte " << i;
        }
        JpegFile::FreeBuffer(pAligned);
    }
    UINT stride = 0;
    EXPECT_EQ(JpegFile::AlignRowsToDword(nullptr, 4, 4, stride), nullptr);
}

TEST(JpegBufferTest, FlipRowsReversesTheOrder)
{
    // expected[r] is the original index of the row that ends up at r. With an odd height the
    // middle row stays in place, such as row 2 of 5, and a single row is left as it is.
    struct Case
    {
        UINT height;
        std::vector<BYTE> expected;
    } cases[] = {{1, {0}}, {2, {1, 0}}, {3, {2, 1, 0}}, {4, {3, 2, 1, 0}}, {5, {4, 3, 2, 1, 0}}};
    for (const Case& c : cases)
    {
        const UINT rowBytes = 4;
        std::vector<BYTE> buf(rowBytes * c.height);
        // Fills each row with its own index, so that any byte shows which row it came from.
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = BYTE(i / rowBytes);
        EXPECT_TRUE(JpegFile::FlipRows(buf.data(), rowBytes, c.height));
        for (UINT r = 0; r < c.height; ++r)
            for (UINT b = 0; b < rowBytes; ++b)
                EXPECT_EQ(buf[r * rowBytes + b], c.expected[r])
                    << "height " << c.height << ", row " << r;
    }
    EXPECT_FALSE(JpegFile::FlipRows(nullptr, 4, 2));
}
