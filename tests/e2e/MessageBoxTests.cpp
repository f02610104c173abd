// Message boxes raised on the engine's threads while the user presses
// Stop Shot, Close and Exit: nothing waits for anything else.
#include "tests/e2e/CaptureFixture.h"

#include "app/QtMessageBoxService.h"

#include <QMessageBox>

namespace
{
std::vector<QMessageBox*> OpenBoxes()
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget); pBox && pBox->isVisible())
            boxes.push_back(pBox);
    return boxes;
}

template <typename F> long long MillisecondsOf(F&& fn)
{
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

using MessageBoxTest = CaptureFixture;

TEST_F(MessageBoxTest, BoxesFromOtherThreadsNeverBlockTheButtons)
{
    CQtMessageBoxService service; // the window's real boxes, not the recorder
    Bytes corrupt(2000, 0x11);
    corrupt[0] = 0xFF;
    corrupt[1] = 0xD8;
    Start(CCamSimConfig{});
    m_pCamera->SetFixedPicture(corrupt); // every picture raises the decoder's box

    // Stop Shot while the receive thread raises boxes.
    Button(IDC_CONTINUES_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return OpenBoxes().size() >= 2; }, 20000));
    EXPECT_LT(MillisecondsOf([&] { Button(IDC_STOP_SHOT)->click(); }), 1000);
    EXPECT_TRUE(Idle());
    bool fatal = false;
    for (QMessageBox* pBox : OpenBoxes())
        fatal |= pBox->windowTitle() == "JPEG Fatal Error";
    EXPECT_TRUE(fatal) << "the decoder's box is up, not waited for";

    // Close while it does so again.
    Button(IDC_CONTINUES_SHOT)->click();
    const size_t shown = OpenBoxes().size();
    ASSERT_TRUE(PumpUntil([&] { return OpenBoxes().size() > shown; }, 20000));
    EXPECT_LT(MillisecondsOf([&] { Button(IDC_CLOSE)->click(); }), 2000);
    EXPECT_FALSE(m_pDlg->Camera()->IsPortOpen());
    Button(IDC_STOP_SHOT)->click();

    // Exit while the driver's thread reports a device that went away.
    CCamSimFaults hangup;
    hangup.nHangupAfterBytes = 600;
    m_pCamera->SetFixedPicture({});
    m_pCamera->SetFaults(hangup);
    OpenPort();
    ASSERT_TRUE(LogEndsWith("Open COM1 success, Baud rate 38400"));
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (QMessageBox* pBox : OpenBoxes())
                if (pBox->windowTitle() == "Application Error")
                    return true;
            return false;
        },
        20000));
    m_pDlg->show();
    EXPECT_LT(MillisecondsOf([&] { Button(IDC_EXIT)->click(); }), 1000);
    EXPECT_EQ(m_pDlg->result(), QDialog::Accepted);
    EXPECT_LT(MillisecondsOf([&] { m_pDlg.reset(); }), 3000) << "shutdown with boxes up";
    for (QMessageBox* pBox : OpenBoxes())
        pBox->close();
    Pump(50);
}
