// Screenshots of the window on a real X server (Xvfb in the test command):
// the port open, a picture from the virtual camera (the demo's photo-like
// scene) taken and shown. The images go to the screenshots folder of this
// test's build folder (build/dev/tests/e2e/screenshots/), never into the
// work tree; the README's pictures are copied from there by hand:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/dev/tests/e2e/e2e_screenshot_test
//   cp build/dev/tests/e2e/screenshots/kmv210.png doc/screenshot.png
//   cp build/dev/tests/e2e/screenshots/kmv210-en.png doc/screenshot-en.png
//   cp build/dev/tests/e2e/screenshots/kmv210-display-depth-8.png doc/screenshot-display-depth-8.png
#include "tests/e2e/CaptureFixture.h"

#include "platform/Translate.h"
#include "platform/gdi/DeviceContext.h"
#include "tests/support/LanguageEnv.h"

#include <QGuiApplication>
#include <QScreen>
#include <set>

namespace
{
// Where the screenshots go, made when missing.
QString ScreenshotFile(const char* pszName)
{
    const QString dir = QString::fromUtf8(KMV210_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QLatin1String(pszName);
}

// The camera of the demo: pictures like a real camera's.
CCamSimConfig DemoCamera()
{
    CCamSimConfig cfg;
    cfg.ePictures = EPictureSource::Photo;
    return cfg;
}

bool HasChinese(const std::string& line)
{
    // Every Chinese character is three bytes in UTF-8, the first from E3 to E9.
    for (unsigned char c : line)
        if (c >= 0xE3 && c <= 0xE9)
            return true;
    return false;
}

// A screenshot in one language: --lang's value, the line the one-line log
// shows when the picture is done, and the file.
struct CLanguageShot
{
    const char* pszName;
    const char* pszLang;
    const char* pszLastLine;
    bool bChineseLines; // the engine's lines as written, in Chinese
    const char* pszFile;
};

const CLanguageShot kLanguageShots[] = {
    {"AsWritten", "zh_CN", "停止拍照成功!", true, "kmv210.png"},
    {"English", "en", "Stopped taking pictures", false, "kmv210-en.png"},
};
} // namespace

class ScreenshotTest : public CaptureFixture
{
protected:
    // Waits until the X server shows the window with the picture area's
    // point (160, 120) in colour, and takes the screenshot then.
    bool ShotShowing(QRgb colour, QPixmap& shot)
    {
        const QPoint at = m_pDlg->Picture()->mapTo(m_pDlg.get(), QPoint(160, 120));
        return PumpUntil(
            [&]
            {
                shot = m_pDlg->screen()->grabWindow(m_pDlg->winId());
                return !shot.isNull() && shot.toImage().pixel(at) == colour;
            });
    }
};

TEST_F(ScreenshotTest, WindowWithAPictureOnAPaletteDisplay)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    // What --display-depth 8 does: the picture is dithered to the palette.
    SetScreenCaps(GdiDeviceCaps::Palette8());
    Start(CCamSimConfig{});
    m_pDlg->show();
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    ASSERT_TRUE(ExchangeDone());
    QImage picture = GrabPicture();
    QPixmap shot;
    ASSERT_TRUE(ShotShowing(picture.pixel(160, 120), shot)) << "the screen shows what the window paints";
    SetScreenCaps(GdiDeviceCaps::TrueColour(32));
    // A dithered picture is made of few colours; the same picture painted
    // directly has many more.
    std::set<QRgb> colours;
    for (int y = 120; y < 360; ++y)
        for (int x = 160; x < 480; ++x)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 8u);
    EXPECT_LE(colours.size(), 256u);
    EXPECT_TRUE(shot.save(ScreenshotFile("kmv210-display-depth-8.png")));
}

class ScreenshotInLanguage : public ScreenshotTest,
                             public ::testing::WithParamInterface<CLanguageShot>
{
protected:
    void TearDown() override
    {
        ScreenshotTest::TearDown();
        // Back to what the environment chooses, for the next case.
        ChooseLanguage("");
    }
};

TEST_P(ScreenshotInLanguage, WindowWithAPicture)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    const CLanguageShot& c = GetParam();
    {
        // As --lang does, whatever the locale the test runs under.
        CLanguageEnv none({});
        ASSERT_EQ(ChooseLanguage(c.pszLang), c.bChineseLines ? "" : c.pszLang);
    }
    Start(DemoCamera());
    m_pDlg->show();
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle() && LogHasInOrder({c.pszLastLine}); }, 20000))
        << LogText();
    ASSERT_TRUE(ExchangeDone());
    const std::string shown = m_pDlg->Capture().GetShownFile();
    ASSERT_TRUE(PumpUntil([&] { return GrabPicture().pixel(160, 120) == DecodedTopLeft(shown); }));
    // The line the screenshot shows, and every line before it, in the
    // screenshot's language.
    EXPECT_TRUE(LogEndsWith(std::string(") ") + c.pszLastLine)) << LogText();
    ASSERT_FALSE(m_log.empty());
    bool bAnyChinese = false;
    for (const std::string& line : m_log)
        bAnyChinese |= HasChinese(line);
    EXPECT_EQ(bAnyChinese, c.bChineseLines);
    // What the X server shows in the picture area is the decoded picture.
    QPixmap shot;
    ASSERT_TRUE(ShotShowing(DecodedTopLeft(shown), shot));
    EXPECT_EQ(shot.size(), m_pDlg->size());
    EXPECT_TRUE(shot.save(ScreenshotFile(c.pszFile)));
}

INSTANTIATE_TEST_SUITE_P(, ScreenshotInLanguage, ::testing::ValuesIn(kLanguageShots),
                         [](const ::testing::TestParamInfo<CLanguageShot>& info)
                         { return std::string(info.param.pszName); });
