// The main window: defaults, control states, the log line, validation,
// the About box and geometry.
#include "tests/app/DialogFixture.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>
#include <regex>

namespace
{
// Drives the main dialog through its own widgets and checks what comes back: texts, enabled
// states, the log line, recorded message boxes and the dialog result. Each test starts with
// CreateDialog from the fixture, which also gives lookups by control id and the boxes shown so far
// in m_boxes. The ids listed here are those whose enabled state is compared as one set, so a
// single comparison covers both what must be on and what must be off. No camera is started: a test
// that needs the open-port state sets m_bPortOpen by hand and then calls UpdateControls.
const int kManaged[] = {IDC_PORT, IDC_BAUD, IDC_320X240, IDC_640X480, IDC_ONE_SHOT, IDC_512_ONCE,
                        IDC_POWER_SAVING, IDC_EXIT_POWER_SAVING, IDC_SETTING, IDC_SINGLE_SHOT,
                        IDC_CONTINUES_SHOT, IDC_STOP_SHOT, IDC_REST, IDC_SAVE, IDC_MODIFY, IDC_NEW_BAUD,
                        IDC_BROWSE, IDC_SN, IDC_COMPRESS, IDC_EXIT, IDC_OPEN, IDC_CLEAR};

// Reports only ids in kManaged, so a control outside it, such as IDC_CLOSE, needs a check of its
// own. An id added to that list must exist in the dialog, as the result of Control is used without
// a null check.
std::set<int> EnabledOf(CPictrelDlg& dlg)
{
    std::set<int> on;
    for (int id : kManaged)
        if (dlg.Control(id)->isEnabled())
            on.insert(id);
    return on;
}
} // namespace

using DialogTest = DialogFixture;

TEST_F(DialogTest, StateRightAfterStart)
{
    CreateDialog();
    EXPECT_EQ(m_pDlg->windowTitle(), "KM_V210");
    EXPECT_EQ(Combo(IDC_PORT)->currentText(), "COM1");
    EXPECT_EQ(Combo(IDC_BAUD)->currentText(), "38400");
    EXPECT_EQ(Combo(IDC_NEW_BAUD)->currentText(), "38400");
    EXPECT_EQ(Edit(IDC_COMPRESS)->text(), "36");
    EXPECT_EQ(Edit(IDC_SN)->text(), "0");
    // The path box shows the folder with a closing slash, so one is added to the expected text.
    EXPECT_EQ(Edit(IDC_PATH)->text().toStdString(), m_dir.path().toStdString() + "/");
    EXPECT_TRUE(Button(IDC_320X240)->isChecked());
    EXPECT_TRUE(Button(IDC_ONE_SHOT)->isChecked());
    EXPECT_TRUE(Button(IDC_EXIT_POWER_SAVING)->isChecked());
    EXPECT_EQ(EnabledOf(*m_pDlg), (std::set<int>{IDC_PORT, IDC_BAUD, IDC_OPEN, IDC_CLEAR, IDC_EXIT}));
    // Open and Close take turns, so one of them is hidden. isHidden looks at the widget's own flag
    // and so works with the dialog off screen; isVisible would need every parent shown as well.
    EXPECT_TRUE(Button(IDC_CLOSE)->isHidden());
    EXPECT_FALSE(Button(IDC_OPEN)->isHidden());
    EXPECT_TRUE(qobject_cast<QPushButton*>(Button(IDC_OPEN))->isDefault());
    EXPECT_TRUE(m_pDlg->Control(IDC_LOGO)->isHidden());
    // The members must agree with the buttons checked above: 0 goes with 320X240 and with One
    // Shot, and 1 with Exit Power Saving.
    EXPECT_EQ(m_pDlg->m_nImageSize, 0);
    EXPECT_EQ(m_pDlg->m_nTransferMode, 0);
    EXPECT_EQ(m_pDlg->m_nPowerMode, 1);
    EXPECT_FALSE(m_pDlg->windowIcon().isNull());
    const QStringList ports = {"COM1", "COM2", "COM3", "COM4"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Combo(IDC_PORT)->itemText(i), ports[i]);
    EXPECT_EQ(Combo(IDC_BAUD)->count(), 7);
    EXPECT_EQ(Combo(IDC_NEW_BAUD)->count(), 5);
}

TEST_F(DialogTest, ThreeEnableStates)
{
    CreateDialog();
    // With a port open and no shot running, all managed controls are on but three: the port and
    // rate lists, which stay fixed while the port is open, and Stop Shot, which has nothing to
    // stop.
    const std::set<int> idle = {IDC_320X240, IDC_640X480, IDC_ONE_SHOT, IDC_512_ONCE, IDC_POWER_SAVING,
                                IDC_EXIT_POWER_SAVING, IDC_SETTING, IDC_SINGLE_SHOT, IDC_CONTINUES_SHOT,
                                IDC_REST, IDC_SAVE, IDC_MODIFY, IDC_NEW_BAUD, IDC_BROWSE, IDC_SN,
                                IDC_COMPRESS, IDC_EXIT, IDC_OPEN, IDC_CLEAR};
    m_pDlg->m_bPortOpen = TRUE;
    m_pDlg->UpdateControls();
    EXPECT_EQ(EnabledOf(*m_pDlg), idle);

    // A shot under way: only Stop Shot and Exit among the managed controls.
    {
        CAssertRecorder asserts; // no port is open: the frame is refused
        // The shot counts as under way even though its frame is refused, which brings the dialog
        // into its busy state without a camera.
        m_pDlg->Capture().SingleShot(0);
    }
    m_pDlg->UpdateControls();
    EXPECT_EQ(EnabledOf(*m_pDlg), (std::set<int>{IDC_STOP_SHOT, IDC_EXIT, IDC_OPEN, IDC_CLEAR}));
    // No UpdateControls call follows the click, so the Stop Shot path has to refresh the controls
    // itself.
    Button(IDC_STOP_SHOT)->click();
    EXPECT_EQ(EnabledOf(*m_pDlg), idle);

    m_pDlg->m_bPortOpen = FALSE;
    m_pDlg->UpdateControls();
    EXPECT_EQ(EnabledOf(*m_pDlg), (std::set<int>{IDC_PORT, IDC_BAUD, IDC_OPEN, IDC_CLEAR, IDC_EXIT}));
}

TEST_F(DialogTest, LogLineShowsOnlyTheLatestLine)
{
    CreateDialog();
    m_pDlg->LogMessage("first");
    m_pDlg->LogMessage("second");
    ASSERT_EQ(Log()->count(), 1);
    // regex_match must cover the whole text, so nothing of the first message may be left beside
    // the second.
    EXPECT_TRUE(std::regex_match(LogText(), std::regex(R"(\(\d\d:\d\d:\d\d\) second)"))) << LogText();
    m_pDlg->LogError("broken");
    ASSERT_EQ(Log()->count(), 1);
    EXPECT_TRUE(std::regex_match(LogText(), std::regex(R"(\(\d\d:\d\d:\d\d\) Error:broken)"))) << LogText();
    // An error line stays readable: a progress line does not replace it, the
    // next error does, and a user action ends the hold.
    m_pDlg->LogMessage("progress");
    EXPECT_NE(LogText().find("Error:broken"), std::string::npos) << LogText();
    m_pDlg->LogError("worse");
    EXPECT_NE(LogText().find("Error:worse"), std::string::npos) << LogText();
    // Clear is the user action that ends the hold; without it the next message would not take the
    // place of the error line.
    Button(IDC_CLEAR)->click();
    // Text is shown unchanged, line ends included.
    m_pDlg->LogMessage("with end\r\n");
    EXPECT_NE(LogText().find("with end\r\n"), std::string::npos);
    Button(IDC_CLEAR)->click();
    EXPECT_EQ(Log()->count(), 0);
}

TEST_F(DialogTest, LogFromAnotherThreadArrivesOnTheUiThread)
{
    CreateDialog();
    auto thread = CThread::Begin(
        [this]() -> DWORD
        {
            m_pDlg->LogMessage("from a worker");
            return 0;
        });
    // Once Join succeeds, LogMessage has returned on the worker, so a line that is absent
    // afterwards cannot be put down to a worker that had not run yet.
    ASSERT_TRUE(thread->Join(2000));
    EXPECT_TRUE(LogEndsWith(") from a worker"));
}

TEST_F(DialogTest, ExitValidatesTheSerialNumberEscapeDoesNot)
{
    CreateDialog();
    m_pDlg->show();
    // With no port open this box is disabled, so the test turns it on before putting a number in.
    Edit(IDC_SN)->setEnabled(true);
    Edit(IDC_SN)->setText("300");
    Button(IDC_EXIT)->click();
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, "Enter a whole number from 0 to 255.");
    EXPECT_TRUE(m_pDlg->isVisible());
    EXPECT_EQ(m_pDlg->m_nSerialNo, 0) << "a refused value is never stored";

    // Text that is no number has its own prompt: 300 is a number outside 0 to 255 and got the
    // range text, abc gets the shorter one.
    Edit(IDC_SN)->setText("abc");
    Button(IDC_EXIT)->click();
    ASSERT_EQ(m_boxes.Count(), 2u);
    EXPECT_EQ(m_boxes.Boxes()[1].text, "Enter a whole number.");
    EXPECT_EQ(m_pDlg->m_nSerialNo, 0) << "a non-number keeps the previous value";
    EXPECT_TRUE(m_pDlg->isVisible());

    // The box still holds abc here, so closing without a third message box shows that Escape does
    // not read the controls.
    QTest::keyClick(m_pDlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_EQ(m_pDlg->result(), QDialog::Rejected);
    EXPECT_EQ(m_boxes.Count(), 2u) << "Escape ends without validation";
}

TEST_F(DialogTest, ExitWithAValidNumberCloses)
{
    CreateDialog();
    m_pDlg->show();
    // The untouched box holds 0, the lowest number the check accepts.
    Button(IDC_EXIT)->click();
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_EQ(m_pDlg->result(), QDialog::Accepted);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// Both size buttons read the controls first: a serial number the box refuses
// stops either of them before anything is sent.
TEST_F(DialogTest, BothImageSizeHandlersReadTheControls)
{
    CreateDialog();
    m_pDlg->m_bPortOpen = TRUE; // the buttons need an open port; nothing may be sent here
    m_pDlg->UpdateControls();
    Edit(IDC_SN)->setText("999");
    {
        CAssertRecorder asserts; // sending on a closed port would be a caller error
        Button(IDC_640X480)->click();
        ASSERT_EQ(m_boxes.Count(), 1u);
        Button(IDC_320X240)->click();
        ASSERT_EQ(m_boxes.Count(), 2u);
        for (const auto& box : m_boxes.Boxes())
            EXPECT_EQ(box.text, "Enter a whole number from 0 to 255.");
        EXPECT_EQ(asserts.Count(), 0u) << "nothing was sent";
    }
    EXPECT_EQ(m_pDlg->Camera()->PeekCommand(), 0);
    // Puts the flag back in line with the port, which was never opened, before the dialog is
    // destroyed.
    m_pDlg->m_bPortOpen = FALSE;
}

TEST_F(DialogTest, AboutEntryOpensTheBoxAndOKayClosesIt)
{
    CreateDialog();
    m_pDlg->show();
    QString entry, aboutTitle;
    bool okayFound = false;
    // The context menu is modal: answer it from a timer.
    QTimer::singleShot(50, m_pDlg.get(), [&] {
        QMenu* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu up, entry stays empty and the comparison after the event fails, instead of
        // a null pointer being used.
        if (!pMenu || pMenu->actions().isEmpty())
            return;
        // The About entry comes last, after the extras.
        QAction* pAbout = pMenu->actions().last();
        entry = pAbout->text();
        pAbout->trigger();
        pMenu->close();
    });
    // The timer had to be set first, because sending this event returns only after the menu has
    // closed. That is also why the lambda may fill the local variables by reference.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), m_pDlg->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(m_pDlg.get(), &event);
    EXPECT_EQ(entry, "About KM_V210(&A)...");
    // The About box is modal too: press OKay once it is up.
    QTimer::singleShot(50, m_pDlg.get(), [&] {
        QWidget* pModal = QApplication::activeModalWidget();
        if (!pModal)
            return;
        aboutTitle = pModal->windowTitle();
        for (auto* pButton : pModal->findChildren<QPushButton*>())
            if (pButton->text() == "OKay")
            {
                okayFound = true;
                pButton->click();
            }
    });
    // okayFound is set before the click, so this wait shows only that the button was found; the
    // last wait shows that the click closed the box.
    EXPECT_TRUE(PumpUntil([&] { return okayFound; }, 3000));
    EXPECT_EQ(aboutTitle, "About KM_V210");
    EXPECT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 3000));
}

TEST_F(DialogTest, GeometryHoldsAWholePictureAndControlsDoNotCollide)
{
    CreateDialog();
    QRect client = m_pDlg->PictureClientRect();
    EXPECT_GE(client.width(), 640);
    EXPECT_GE(client.height(), 480);

    const CDialogTemplate* pTmpl = AppResources().Dialog(IDD_PICTREL_DIALOG);
    std::vector<std::pair<QRect, QRect>> rects; // template units, pixels
    std::vector<std::string> names;
    // Pair every addressed control with its template rectangle.
    for (const auto& ctl : pTmpl->controls)
    {
        // Controls without an id of their own cannot be looked up, and a group box surrounds other
        // controls, so it would overlap them by design.
        if (ctl.nId <= 0 || ctl.strKind == "GROUPBOX")
            continue;
        QWidget* pWidget = m_pDlg->Control(ctl.nId);
        ASSERT_NE(pWidget, nullptr) << ctl.nId;
        rects.push_back({QRect(ctl.x, ctl.y, ctl.cx, ctl.cy), pWidget->geometry()});
        names.push_back(std::to_string(ctl.nId));
    }
    for (size_t i = 0; i < rects.size(); ++i)
    {
        for (size_t j = i + 1; j < rects.size(); ++j)
        {
            // Only pairs that are apart in the template must be apart in pixels. Touching edges do
            // not count as an overlap: a QRect at x 0 with width 10 covers 0 to 9, and its
            // neighbour starts at 10.
            if (!rects[i].first.intersects(rects[j].first))
            {
                EXPECT_FALSE(rects[i].second.intersects(rects[j].second))
                    << names[i] << " and " << names[j] << " overlap on screen but not in the template";
            }
        }
    }
    // geometry() is relative to the parent, so the dialog's rectangle is built from 0,0 and not
    // from its place on the screen.
    EXPECT_TRUE(QRect(QPoint(0, 0), m_pDlg->size()).contains(m_pDlg->Control(IDC_SAVE)->geometry()));
}
