// A screenshot of the window on a real X server (Xvfb in the test command):
// the port open, a picture taken and shown. The image goes to
// screenshots/kmv210.png in the build folder.
#include "tests/e2e/CaptureFixture.h"

#include "platform/gdi/DeviceContext.h"

#include <QGuiApplication>
#include <QScreen>
#include <set>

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
    QDir().mkpath("screenshots");
    EXPECT_TRUE(shot.save("screenshots/kmv210-display-depth-8.png"));
}

TEST_F(ScreenshotTest, WindowWithAPicture)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    Start(CCamSimConfig{});
    m_pDlg->show();
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    ASSERT_TRUE(ExchangeDone());
    const std::string shown = m_pDlg->Capture().GetShownFile();
    ASSERT_TRUE(PumpUntil([&] { return GrabPicture().pixel(160, 120) == DecodedTopLeft(shown); }));
    // What the X server shows in the picture area is the decoded picture.
    QPixmap shot;
    ASSERT_TRUE(ShotShowing(DecodedTopLeft(shown), shot));
    EXPECT_EQ(shot.size(), m_pDlg->size());
    QDir().mkpath("screenshots");
    EXPECT_TRUE(shot.save("screenshots/kmv210.png"));
}
