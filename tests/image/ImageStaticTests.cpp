// The picture controls as widgets: what a paint shows (grabbed from the
// widget), which files ShowFile accepts, that only the newest picture is
// held, that every ShowFile asks for a repaint, that replacing and painting
// from two threads never overlap nor wait for each other, and the stretched
// logo bitmap.
#include "image/BitmapResource.h"
#include "image/BmpStatic.h"
#include "image/ImageStatic.h"
#include "image/Jpeg.h"
#include "image/dibapi.h"
#include "platform/Event.h"
#include "tests/support/ImageTestUtil.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace
{
// The alpha byte is 0xFF because Format_RGB32 pixels carry it too, so the value compares directly
// with what QImage::pixel returns.
constexpr QRgb kFace = 0xFF0AC81E; // a button face no picture pixel is likely to have

// Each test gets a fresh control of 640 by 480, while the folder is made once and shared by the
// suite. Files written by one test may thus still be there in the next, and no test should depend
// on their absence.
class ImageStaticTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_pFolder = new CTempFolder; }
    static void TearDownTestSuite()
    {
        delete s_pFolder;
        s_pFolder = nullptr;
    }
    // Pillow's pictures of 320x240, 640x480, 800x600 and 160x120, made when
    // the tests were built.
    static std::string Jpeg(int w, int h)
    {
        const std::string name = "pic" + std::to_string(w) + "x" + std::to_string(h) + ".jpg";
        return (std::filesystem::path(KM_PILLOW_JPEGS) / name).string();
    }

    void SetUp() override
    {
        // Expected builds its images at this same size, so the two have to be changed together.
        m_control.resize(640, 480);
        QPalette palette = m_control.palette();
        palette.setColor(QPalette::Button, QColor::fromRgb(kFace));
        m_control.setPalette(palette);
    }
    // Renders the widget at once, without waiting for a paint event. The conversion puts each
    // image into the one format in which the tests compare them.
    QImage Grab() { return m_control.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The picture as the decoder makes it, as an image (top row first).
    static QImage Decoded(const std::string& path)
    {
        // Uses the program's own decoder, so comparisons made with this image test the drawing and
        // not the JPEG decoding.
        JpegFile jpeg;
        EXPECT_TRUE(jpeg.Load(path));
        const HGLOBAL h = jpeg.GetDib()->GetDibHandle();
        const std::vector<BYTE> rgb = DibToRgb(h);
        QImage image(DibPixelWidthFromHandle(h), DibPixelHeightFromHandle(h),
                     QImage::Format_RGB888);
        // The decoded rows are packed at width * 3 bytes, while QImage aligns its scan lines to
        // four, so the rows are copied one at a time.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), rgb.data() + size_t(y) * image.width() * 3,
                        size_t(image.width()) * 3);
        return image.convertToFormat(QImage::Format_RGB32);
    }
    // What the control must show for a picture drawn at (x, y).
    static QImage Expected(const QImage& picture, int x, int y)
    {
        // Starts as plain button face and clips the picture at the right and bottom edges: an
        // 800x600 picture at (0, 0) leaves its top-left 640x480. A null picture has no rows, so
        // only the face remains.
        QImage expected(640, 480, QImage::Format_RGB32);
        expected.fill(kFace);
        for (int py = 0; py < picture.height() && y + py < 480; ++py)
            for (int px = 0; px < picture.width() && x + px < 640; ++px)
                expected.setPixel(x + px, y + py, picture.pixel(px, py));
        return expected;
    }

    static CTempFolder* s_pFolder; // the files a test writes
    // Declared before the control, so it is built first and destroyed last and is there for the
    // control's whole life.
    CMessageBoxRecorder m_boxes;
    CImageStatic m_control;
};
CTempFolder* ImageStaticTest::s_pFolder = nullptr;
} // namespace

TEST_F(ImageStaticTest, BeforeAnyPictureOnlyTheButtonFaceShows)
{
    const QImage grabbed = Grab();
    ASSERT_EQ(grabbed.size(), QSize(640, 480));
    EXPECT_EQ(grabbed, Expected(QImage(), 0, 0));
}

TEST_F(ImageStaticTest, PicturesAreDrawnUnscaledWhereTheirSizeSays)
{
    struct Case
    {
        // The 320x240 picture is centred, (640 - 320) / 2 = 160 and (480 - 240) / 2 = 120, but the
        // smaller 160x120 one goes to the corner. It is shown last, after pictures that filled the
        // control, so remains of an older picture around it would be noticed.
        int width, height, x, y;
    } cases[] = {{320, 240, 160, 120}, {640, 480, 0, 0}, {800, 600, 0, 0}, {160, 120, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ASSERT_TRUE(m_control.ShowFile(Jpeg(c.width, c.height)));
        const QImage grabbed = Grab();
        const QImage picture = Decoded(Jpeg(c.width, c.height));
        // Checked apart from the whole image because a wrong position is easier to tell from one
        // pixel than from two unequal images.
        EXPECT_EQ(grabbed.pixel(c.x, c.y), picture.pixel(0, 0)) << "top-left pixel";
        EXPECT_EQ(grabbed, Expected(picture, c.x, c.y));
    }
}

// The same valid JPEG is stored under each name, so only the name can make the difference. The
// last extension of the last path component counts: g.jpg.bmp is refused, and so is h inside a
// folder called dir.jpg.
TEST_F(ImageStaticTest, ExtensionsDecideBeforeTheFileIsOpened)
{
    const std::vector<BYTE> jpeg = ReadBytes(Jpeg(320, 240));
    struct Case
    {
        const char* name;
        BOOL accepted;
    } cases[] = {{"jpeg_20240101_120000.tmp", TRUE},
                 {"a.JPG", TRUE},
                 {"b.Jpeg", TRUE},
                 {"c.jpe", TRUE},
                 {"d.jpg", TRUE},
                 {"e.bmp", FALSE},
                 {"f.gif", FALSE},
                 {"noext", FALSE},
                 {"g.jpg.bmp", FALSE},
                 {"dir.jpg/h", FALSE}};
    // The folder has to exist before the loop writes the file h into it.
    std::filesystem::create_directories(s_pFolder->Path("dir.jpg"));
    for (const Case& c : cases)
    {
        WriteBytes(s_pFolder->Path(c.name), jpeg);
        EXPECT_EQ(m_control.LoadFile(s_pFolder->Path(c.name)) != nullptr, bool(c.accepted))
            << c.name;
    }
    // Names refused for their extension return null without a message box.
    EXPECT_EQ(m_boxes.Count(), 0u);
    // A very long name whose parts overflow the splitter's buffers.
    std::string longName(600, 'x');
    // 600 characters, a dot and 300 more. No such file is written, so the test asks only for a
    // null result from a name of this length.
    longName.append(".").append(300, 'j');
    EXPECT_EQ(m_control.LoadFile(s_pFolder->Path(longName)), nullptr);
}

TEST_F(ImageStaticTest, EveryShowAsksForARepaintAndAFailedOneKeepsThePreviousPicture)
{
    // The counter identifies the picture by its DIB handle, so a wait can ask for a paint made
    // while that very picture was held.
    CPaintCounter paints(&m_control, [this] { return quintptr(m_control.DibHandle()); });
    ASSERT_TRUE(paints.Exposed());
    QCoreApplication::processEvents(); // the first paint of the new window
    // Taken after the window's first paint has been handled, so that paint cannot pass for the
    // repaint ShowFile asks for.
    int counted = paints.Count();
    ASSERT_TRUE(m_control.ShowFile(Jpeg(640, 480)));
    const HGLOBAL hHeld = m_control.DibHandle();
    ASSERT_TRUE(paints.PumpUntilShown(quintptr(hHeld), counted))
        << "the new picture is painted without being asked";
    const QImage before = Grab();

    const std::string text = s_pFolder->Path("text.jpg");
    // Two bytes that are no JPEG under an accepted extension, so the name passes and the failure
    // comes from the decoder.
    WriteBytes(text, {'n', 'o'});
    struct Case
    {
        std::string path;
        size_t boxes; // after this case
        const char* what;
    } cases[] = {{s_pFolder->Path("missing.jpg"), 0, "a missing file shows no box"},
                 {text, 1, "a fatal decoding error shows its box"},
                 {s_pFolder->Path("e.bmp"), 1, "not a picture extension"}};
    // The box counts are running totals: 0, then 1, and still 1 after the refused extension. The
    // file e.bmp is not written here; its name is refused whether or not another test left one in
    // the shared folder.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Read anew for each case, so a repaint left over from the case before does not satisfy
        // the wait.
        counted = paints.Count();
        EXPECT_FALSE(m_control.ShowFile(c.path));
        EXPECT_EQ(m_boxes.Count(), c.boxes);
        EXPECT_TRUE(paints.PumpUntilShown(quintptr(hHeld), counted))
            << "a failed show repaints the previous picture";
        EXPECT_EQ(m_control.DibHandle(), hHeld);
    }
    EXPECT_EQ(Grab(), before);
}

TEST_F(ImageStaticTest, OnlyTheNewestPictureIsHeld)
{
    const long blocks = GlobalLiveBlocks(), bitmaps = GdiLiveBitmaps(),
               palettes = GdiLivePalettes();
    ASSERT_TRUE(m_control.ShowFile(Jpeg(320, 240)));
    // Kept only to be compared as a value. Its block is freed by the next ShowFile, so it must not
    // be locked after that.
    const HGLOBAL hFirst = m_control.DibHandle();
    EXPECT_EQ(GlobalLiveBlocks(), blocks + 1);
    ASSERT_TRUE(m_control.ShowFile(Jpeg(640, 480)));
    EXPECT_NE(m_control.DibHandle(), hFirst);
    EXPECT_EQ(DibPixelWidthFromHandle(m_control.DibHandle()), 640);
    EXPECT_EQ(GlobalLiveBlocks(), blocks + 1) << "the first block and the decoder's are freed";
    EXPECT_EQ(GdiLiveBitmaps(), bitmaps + 1) << "one DIB section";
    EXPECT_EQ(GdiLivePalettes(), palettes);
    // The image is thrown away; the call is there for the paint, whose temporary bitmaps the next
    // check counts.
    Grab();
    EXPECT_EQ(GdiLiveBitmaps(), bitmaps + 1) << "painting leaves nothing behind";
}

// One thread replaces the picture 60 times while this one keeps painting. Each grab must equal one
// complete expected image, so a paint that mixes two pictures matches none of them.
TEST_F(ImageStaticTest, ReplacingWhilePaintingNeverShowsAMixedPicture)
{
    const std::string a = Jpeg(320, 240), b = Jpeg(640, 480);
    const QImage expectedA = Expected(Decoded(a), 160, 120);
    const QImage expectedB = Expected(Decoded(b), 0, 0);
    const QImage empty = Expected(QImage(), 0, 0);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread receiver(
        [&]
        {
            // Even rounds show a and odd ones b, so the last round, 59, leaves b for the final
            // check.
            for (int i = 0; i < 60; ++i)
                failures += !m_control.ShowFile(i % 2 ? b : a);
            done = true;
        });
    int grabs = 0, mixed = 0;
    // Goes on for at least five grabs, so the test still paints if the other thread finishes
    // first.
    while (!done || grabs < 5)
    {
        const QImage grabbed = Grab();
        // The empty face is allowed as well, because a grab may come before the first picture has
        // been taken over.
        mixed += grabbed != expectedA && grabbed != expectedB && grabbed != empty;
        ++grabs;
        // A picture shown from another thread is swapped in by the event loop of this one, so
        // without this call the grabs would not see the new pictures.
        QCoreApplication::processEvents();
    }
    // Joined before the last processEvents, so no further request can be queued after it.
    receiver.join();
    QCoreApplication::processEvents(); // the queued repaint requests
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mixed, 0) << "of " << grabs << " paints";
    EXPECT_EQ(Grab(), expectedB) << "the last picture shown was b";
}

TEST_F(ImageStaticTest, OnAPalettizedDisplayThePictureIsDitheredToTheSystemPalette)
{
    CScreenCapsScope palettized(GdiDeviceCaps::Palette8());
    ASSERT_TRUE(m_control.ShowFile(Jpeg(320, 240)));
    // Counted after ShowFile, so the held picture is part of the baseline and anything the paint
    // makes and does not free shows as a difference.
    const long blocks = GlobalLiveBlocks(), bitmaps = GdiLiveBitmaps(),
               palettes = GdiLivePalettes();
    const QImage grabbed = Grab();
    EXPECT_EQ(GlobalLiveBlocks(), blocks);
    EXPECT_EQ(GdiLiveBitmaps(), bitmaps);
    EXPECT_EQ(GdiLivePalettes(), palettes);

    // Each picture pixel shows the system colour nearest to the 3-3-2 colour
    // the dither chose for it; the button face, its nearest static colour.
    const std::vector<QRgb> system = SystemColours();
    const std::set<QRgb> systemSet(system.begin(), system.end());
    std::vector<BYTE> logBytes(4 + 4 * 256);
    auto* pLog = reinterpret_cast<LOGPALETTE*>(logBytes.data());
    pLog->palVersion = 0x300;
    pLog->palNumEntries = 256;
    for (size_t i = 0; i < 256; ++i)
        pLog->palPalEntry[i] = {BYTE(qRed(system[i])), BYTE(qGreen(system[i])),
                                BYTE(qBlue(system[i])), 0};
    HPALETTE hSystem = CreatePalette(pLog);
    // Maps a colour to the closest entry of a palette and returns that entry's colour, since the
    // grabbed image holds colours and not indices.
    auto nearest = [&](HPALETTE hPal, int r, int g, int b)
    {
        PALETTEENTRY e{};
        GetPaletteEntries(hPal, GetNearestPaletteIndex(hPal, RGB(BYTE(r), BYTE(g), BYTE(b))), 1,
                          &e);
        return qRgb(e.peRed, e.peGreen, e.peBlue);
    };
    JpegFile jpeg;
    // A separate decode of the same file supplies the full-colour pixels, from which the expected
    // dither indices are computed.
    ASSERT_TRUE(jpeg.Load(Jpeg(320, 240)));
    const BYTE* pDib = static_cast<const BYTE*>(GlobalLock(jpeg.GetDib()->GetDibHandle()));
    HGLOBAL hIndex = DitherRowsTo332(DibPixels(pDib), 320, 240);
    GlobalUnlock(jpeg.GetDib()->GetDibHandle());
    const BYTE* pIndex = static_cast<const BYTE*>(GlobalLock(hIndex));
    // The face is matched against the default palette, which holds just the static system colours,
    // while picture pixels are matched against all 256.
    const QRgb face = nearest(AsPalette(GetStockObject(DEFAULT_PALETTE)), qRed(kFace),
                              qGreen(kFace), qBlue(kFace));
    std::set<QRgb> shown;
    int outside = 0, wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
        {
            const QRgb c = grabbed.pixel(x, y);
            outside += systemSet.count(c) == 0;
            shown.insert(c);
            const bool bPicture = x >= 160 && x < 480 && y >= 120 && y < 360;
            if (!bPicture)
            {
                wrong += c != face;
                continue;
            }
            // The index rows run from the bottom up: screen row 120, the top of the picture, is
            // storage row 239, and screen row 359 is row 0. The stride equals the width because
            // 320 is a multiple of four.
            const BYTE idx = pIndex[size_t(239 - (y - 120)) * 320 + size_t(x - 160)];
            wrong += c != nearest(hSystem, g_palette332[idx][0], g_palette332[idx][1],
                                  g_palette332[idx][2]);
        }
    GlobalUnlock(hIndex);
    GlobalFree(hIndex);
    DeleteObject(hSystem);
    EXPECT_EQ(outside, 0) << "every pixel is a colour of the system palette";
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(shown.size(), 100u) << "a dithered picture, not a flat one";
}

// Paints one control at three sizes: half, one and a half times, and 123x77, which changes the
// proportions. Load and bitmap counts are compared with those taken before the control existed.
TEST(BmpStaticTest, StretchesTheWholeLogoAndLoadsItOnce)
{
    const QImage logo = QImage(":/res/logo133.bmp").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(logo.size(), QSize(600, 286)) << "Qt's own reader sees the resource";
    ASSERT_EQ(QImage(":/res/logo133.bmp").format(), QImage::Format_Indexed8) << "8 bits per pixel";
    const long bitmaps = GdiLiveBitmaps();
    const long loads = BitmapResourceLoads();
    {
        CBmpStatic control;
        for (QSize size : {QSize(300, 143), QSize(900, 429), QSize(123, 77)})
        {
            control.resize(size);
            const QImage grabbed = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(grabbed.size(), size);
            // Every shown pixel is a logo pixel near where the stretch maps it.
            int misplaced = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                {
                    // The pixel centre mapped into the logo.
                    const int sx = int((x + 0.5) * 600 / size.width());
                    const int sy = int((y + 0.5) * 286 / size.height());
                    bool found = false;
                    // Allows one logo pixel of difference in each direction, as the stretch may
                    // round differently. At the edges some neighbours lie outside the logo, so
                    // valid has to be asked before pixel.
                    for (int dy = -1; dy <= 1 && !found; ++dy)
                        for (int dx = -1; dx <= 1 && !found; ++dx)
                            found = logo.valid(sx + dx, sy + dy) &&
                                    logo.pixel(sx + dx, sy + dy) == grabbed.pixel(x, y);
                    misplaced += !found;
                }
            EXPECT_EQ(misplaced, 0) << size.width() << "x" << size.height();
        }
        EXPECT_EQ(BitmapResourceLoads(), loads + 1) << "loaded at the first paint only";
        EXPECT_EQ(GdiLiveBitmaps(), bitmaps + 1);
    }
    EXPECT_EQ(GdiLiveBitmaps(), bitmaps) << "the control deletes its bitmap";
}

namespace
{
// A picture control whose drawing of the picture can be held, as a slow
// display holds a paint on the UI thread.
class CHeldPaintControl : public CImageStatic
{
public:
    // Holds one paint only. The flag is a plain bool because both this call and the paint that
    // clears it run on the UI thread.
    void HoldNextPaint() { m_bHold = true; }
    CEvent m_paintHeld; // the held paint has drawn its picture and waits
    CEvent m_release;   // lets the held paint finish
    bool m_bReleasedInTime = false;
    std::vector<LONG> m_paintedWidths;

protected:
    void PaintPicture(CDC* pDC, const CDib& picture) override
    {
        // Draws before it records and waits, so the width belongs to the picture already on the
        // device context when the hold begins.
        CImageStatic::PaintPicture(pDC, picture);
        m_paintedWidths.push_back(DibPixelWidthFromHandle(picture.GetDibHandle()));
        if (!m_bHold)
            return;
        // Cleared before the wait, so later paints go straight through.
        m_bHold = false;
        m_paintHeld.Set();
        // The time limit turns a deadlock into a failure: if the hand-over waited for this paint,
        // the wait would run out after five seconds, the paint would end and the flag would stay
        // false.
        m_bReleasedInTime = m_release.Wait(5000);
    }

private:
    bool m_bHold = false;
};
} // namespace

// Two events fix the order: the paint starts and is held, the other thread shows the next picture,
// and only then is the paint released. The hand-over must finish during the hold, yet the picture
// may change only once the UI thread handles its events.
TEST_F(ImageStaticTest, ASlowPaintDoesNotHoldUpTheHandOverOfTheNextPicture)
{
    CHeldPaintControl control;
    control.resize(640, 480);
    ASSERT_TRUE(control.ShowFile(Jpeg(320, 240)));
    const QImage expectedB = Expected(Decoded(Jpeg(640, 480)), 0, 0);
    // Gives this control the button face colour that Expected fills in around a picture.
    control.setPalette(m_control.palette());
    CPaintCounter paints(&control, [&control] { return quintptr(control.DibHandle()); });
    ASSERT_TRUE(paints.Exposed());
    QCoreApplication::processEvents();

    // The receive thread hands over the next picture while a paint of the
    // current one is held on this, the UI, thread.
    std::atomic<BOOL> bShown{FALSE};
    // Stays -1 when no paint was held and the receiver gave up without calling ShowFile.
    std::atomic<long> handOverMs{-1};
    std::thread receiver(
        [&]
        {
            if (!control.m_paintHeld.Wait(5000))
                return;
            const auto start = std::chrono::steady_clock::now();
            bShown = control.ShowFile(Jpeg(640, 480));
            handOverMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
            // Set only once ShowFile has returned, so a release in time proves that the call did
            // not need the paint to end.
            control.m_release.Set();
        });
    // Forgets the paints made while the window was set up, so the list can be checked for exactly
    // one entry, the held paint.
    control.m_paintedWidths.clear();
    control.HoldNextPaint();
    control.repaint(); // paints now, here, and is held inside
    receiver.join();
    ASSERT_TRUE(control.m_paintHeld.IsSet()) << "the paint was never held";
    EXPECT_TRUE(bShown.load());
    EXPECT_TRUE(control.m_bReleasedInTime)
        << "the hand-over waited for the paint: " << handOverMs << " ms";
    ASSERT_EQ(control.m_paintedWidths, std::vector<LONG>{320}) << "the held paint drew the old one";

    // The next paint, asked for by the hand-over, shows the new picture.
    EXPECT_EQ(DibPixelWidthFromHandle(control.DibHandle()), 320) << "swapped in on the UI thread";
    // Read before the events are handled, so the repaint that follows the swap is counted as new.
    const int counted = paints.Count();
    QCoreApplication::processEvents();
    ASSERT_EQ(DibPixelWidthFromHandle(control.DibHandle()), 640);
    ASSERT_TRUE(paints.PumpUntilShown(quintptr(control.DibHandle()), counted));
    EXPECT_EQ(control.m_paintedWidths.back(), 640);
    EXPECT_EQ(paints.Grab().convertToFormat(QImage::Format_RGB32), expectedB);
}
