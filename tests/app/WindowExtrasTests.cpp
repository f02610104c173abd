// The window's extras: the log history and its window, "Find camera…",
// Save Pictures' log line, the port list's tooltip and Browse's start folder.
#include "app/LogHistoryDlg.h"
#include "app/WindowTexts.h"
#include "serial/SerialDevice.h"
#include "tests/app/DialogFixture.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/Pty.h"

#include <QClipboard>
#include <QDir>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <regex>
#include <thread>
#include <tuple>

namespace
{
// Opens the window's context menu and triggers the entry with this text;
// the entries' texts in order.
QStringList TriggerMenuEntry(CPictrelDlg& dlg, const QString& text)
{
    QStringList entries;
    QTimer::singleShot(50, &dlg,
                       [&]
                       {
                           QMenu* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                           if (!pMenu)
                               return;
                           QAction* pWanted = nullptr;
                           for (QAction* pAction : pMenu->actions())
                           {
                               if (pAction->isSeparator())
                                   continue;
                               entries << pAction->text();
                               if (pAction->text() == text)
                                   pWanted = pAction;
                           }
                           if (pWanted)
                               pWanted->trigger();
                           pMenu->close();
                       });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            dlg.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&dlg, &event);
    return entries;
}

const std::regex kStamp(R"(\(\d\d:\d\d:\d\d\) .*)");
} // namespace

using WindowExtrasTest = DialogFixture;

TEST_F(WindowExtrasTest, LogHistoryKeepsEveryLineAndItsWindowShowsCopiesAndSavesThem)
{
    CreateDialog();
    m_pDlg->show();
    m_pDlg->LogMessage("first");
    // A worker's line is queued: it is kept when the log line shows it.
    std::thread([this] { m_pDlg->LogMessage("second, from the worker"); }).join();
    EXPECT_EQ(m_pDlg->LogHistory().Count(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->LogHistory().Count() == 2; }));
    m_pDlg->LogMessage("第三");
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->LogHistory().Count() == 3; }));
    EXPECT_EQ(Log()->count(), 1) << "the one-line log keeps its one line";
    std::vector<std::string> lines = m_pDlg->LogHistory().Lines();
    const char* tails[] = {") first", ") second, from the worker", ") 第三"};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(std::regex_match(lines[i], kStamp)) << lines[i];
        EXPECT_NE(lines[i].find(tails[i]), std::string::npos) << lines[i];
    }
    EXPECT_EQ(LogText(), lines[2]);
    // Clear empties the log line, not the history.
    Button(IDC_CLEAR)->click();
    EXPECT_EQ(m_pDlg->LogHistory().Count(), 3u);

    QStringList entries = TriggerMenuEntry(*m_pDlg, QStringLiteral("Log…"));
    EXPECT_EQ(entries, (QStringList{"Log…", "Find camera…", "About KM_V210(&A)..."}));
    ASSERT_TRUE(PumpUntil(
        [&] { return m_pDlg->LogHistoryWindow() && m_pDlg->LogHistoryWindow()->isVisible(); }));
    CLogHistoryDlg* pWindow = m_pDlg->LogHistoryWindow();
    EXPECT_EQ(pWindow->Text().toStdString() + "\n", m_pDlg->LogHistory().Text());

    // A line shown while the window is open joins it at once.
    m_pDlg->LogMessage("fourth");
    ASSERT_TRUE(PumpUntil([&] { return pWindow->Text().endsWith(QStringLiteral(") fourth")); }));
    EXPECT_EQ(pWindow->Text().toStdString() + "\n", m_pDlg->LogHistory().Text());

    for (auto* pButton : pWindow->findChildren<QPushButton*>())
        if (pButton->text() == "Copy all")
            pButton->click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), m_pDlg->LogHistory().Text());

    std::string path = m_dir.path().toStdString() + "/log.txt";
    ASSERT_TRUE(pWindow->SaveTo(QString::fromStdString(path)));
    std::ifstream in(path, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, m_pDlg->LogHistory().Text());
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_FALSE(pWindow->SaveTo(m_dir.path() + "/missing/log.txt"));
    EXPECT_EQ(m_boxes.Count(), 1u) << "a failed save says why";
}

TEST_F(WindowExtrasTest, PortToolTipFollowsTheSelectedPortAtOnce)
{
    CreateDialog({{1, "/tmp/kmv210-a"}, {2, "/tmp/kmv210-b"}});
    QComboBox* pPort = Combo(IDC_PORT);
    EXPECT_EQ(pPort->toolTip(), "COM1 opens /tmp/kmv210-a");
    pPort->setCurrentIndex(1);
    EXPECT_EQ(pPort->toolTip(), "COM2 opens /tmp/kmv210-b");
    pPort->setCurrentIndex(3);
    EXPECT_EQ(pPort->toolTip(), "COM4 opens /nonexistent/kmv210-test-port");
}

TEST_F(WindowExtrasTest, SavePicturesSaysWhatItSaved)
{
    StartCamera();
    CreateDialog();
    Button(IDC_SAVE)->setEnabled(true);
    m_pDlg->OnSavePictures();
    EXPECT_TRUE(LogEndsWith(") No picture to save"));

    OpenPort();
    ASSERT_TRUE(LogEndsWith("success, Baud rate 38400"));
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return !m_pDlg->Capture().GetShownFile().empty(); }, 10000));
    ASSERT_TRUE(LogEndsWith("停止拍照成功!", 10000));
    m_pDlg->OnSavePictures();
    std::string line = LogText();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        line, m, std::regex(R"(\(\d\d:\d\d:\d\d\) Saved (.*/jpeg_\d{8}_\d{6}\.jpg))")))
        << line;
    EXPECT_EQ(m[1].str().rfind(m_dir.path().toStdString() + "/", 0), 0u) << line;
    std::ifstream in(m[1].str(), std::ios::binary);
    Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, m_pCamera->LastPicture());
}

TEST_F(WindowExtrasTest, BrowseStartsInTheCurrentPath)
{
    CreateDialog();
    QString folder = m_dir.path() + "/start-here";
    ASSERT_TRUE(QDir().mkpath(folder));
    Edit(IDC_PATH)->setText(folder);
    QString shown;
    QTimer::singleShot(100, m_pDlg.get(),
                       [&]
                       {
                           auto* pDialog =
                               qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                           if (!pDialog)
                               return;
                           shown = pDialog->directory().absolutePath();
                           pDialog->reject();
                       });
    m_pDlg->OnBrowse();
    EXPECT_EQ(shown, folder);
}

// The camera speaks 115200 on COM2; COM1 is a silent device, COM3 one that
// another program holds. The search runs off the UI thread and fills in the
// port, the rate and the serial number; nothing is opened.
TEST_F(WindowExtrasTest, FindCameraFillsInThePortTheRateAndTheSerialNumber)
{
    CCamSimConfig cfg;
    cfg.nBaud = 115200;
    StartCamera(cfg);
    CPtyPair silent, busy;
    ASSERT_TRUE(silent.Ok() && busy.Ok());
    int nError = 0;
    HCOMM hHeld = CommOpen(busy.SlavePath(), nError);
    ASSERT_NE(hHeld, nullptr);
    CreateDialog({{1, silent.SlavePath()}, {2, m_pCamera->SlavePath()}, {3, busy.SlavePath()}});
    m_pDlg->show();
    Select(IDC_BAUD, "9600");

    TriggerMenuEntry(*m_pDlg, QStringLiteral("Find camera…"));
    ASSERT_TRUE(PumpUntil([&] { return m_pDlg->FindingCamera(); }, 2000));
    EXPECT_TRUE(LogEndsWith(") Looking for the camera on COM1 to COM4..."));
    // The UI thread keeps running while the search waits on the devices.
    ASSERT_TRUE(PumpUntil([&] { return !m_pDlg->FindingCamera(); }, 15000));
    CommClose(hHeld);

    EXPECT_EQ(Combo(IDC_PORT)->currentText(), "COM2");
    EXPECT_EQ(Combo(IDC_BAUD)->currentText(), "115200");
    EXPECT_EQ(Edit(IDC_SN)->text(), "0");
    EXPECT_TRUE(LogEndsWith(") Found the camera on COM2 (" + m_pCamera->SlavePath() +
                            "): 115200 baud, serial number 0"));
    EXPECT_FALSE(m_pDlg->m_bPortOpen);
    EXPECT_FALSE(Button(IDC_OPEN)->isHidden());
    ASSERT_FALSE(m_pCamera->FrameLog().empty()) << "the camera was asked";
    for (const Bytes& frame : m_pCamera->FrameLog())
        EXPECT_EQ(frame, frames::Reset(0));
    EXPECT_EQ(m_pCamera->Baud(), 115200u);
}

TEST_F(WindowExtrasTest, FindCameraSaysSoWhenThereIsNone)
{
    CPtyPair silent;
    ASSERT_TRUE(silent.Ok());
    CreateDialog({{1, silent.SlavePath()}, {2, silent.SlavePath()}});
    m_pDlg->OnFindCamera();
    ASSERT_TRUE(PumpUntil([&] { return !m_pDlg->FindingCamera(); }, 15000));
    EXPECT_TRUE(LogEndsWith(
        ") No camera found on COM1 to COM4 (2 devices, each at 38400, 115200, 57600, 19200 and "
        "9600 baud)"));
    EXPECT_EQ(Combo(IDC_PORT)->currentText(), "COM1");
}

// Closing the window during a search neither hangs nor lets the search
// touch the dialog afterwards.
TEST_F(WindowExtrasTest, ClosingDuringASearchEndsIt)
{
    CPtyPair silent;
    ASSERT_TRUE(silent.Ok());
    CreateDialog({{1, silent.SlavePath()}});
    m_pDlg->OnFindCamera();
    ASSERT_TRUE(m_pDlg->FindingCamera());
    auto start = std::chrono::steady_clock::now();
    m_pDlg.reset();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    Pump(50);
}

// A failed Open holds its error line; choosing Find camera from the menu is
// the user's next action and lets what it found show.
TEST_F(WindowExtrasTest, FindCameraAfterAFailedOpenShowsWhatItFound)
{
    StartCamera();
    CreateDialog(
        {{1, m_dir.path().toStdString() + "/no-such-device"}, {2, m_pCamera->SlavePath()}});
    m_pDlg->show();
    OpenPort(0);
    ASSERT_TRUE(LogEndsWith("Error:Open COM1 failed, Baud Rate38400")) << LogText();
    TriggerMenuEntry(*m_pDlg, QStringLiteral("Find camera…"));
    // The search may end while the menu's own loop still runs: what counts
    // is its line, not catching it under way.
    ASSERT_TRUE(PumpUntil(
        [&]
        { return !m_pDlg->FindingCamera() && LogText().find("Found the camera") != std::string::npos; },
        15000))
        << LogText();
    EXPECT_TRUE(LogEndsWith(") Found the camera on COM2 (" + m_pCamera->SlavePath() +
                            "): 38400 baud, serial number 0"))
        << LogText();
}

// Open and the search would contend for the same devices: Open waits until
// the search has ended.
TEST_F(WindowExtrasTest, OpenIsUnavailableWhileFindCameraSearches)
{
    CPtyPair silent;
    ASSERT_TRUE(silent.Ok());
    CreateDialog({{1, silent.SlavePath()}});
    EXPECT_TRUE(Button(IDC_OPEN)->isEnabled());
    m_pDlg->OnFindCamera();
    ASSERT_TRUE(m_pDlg->FindingCamera());
    EXPECT_FALSE(Button(IDC_OPEN)->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !m_pDlg->FindingCamera(); }, 15000));
    EXPECT_TRUE(Button(IDC_OPEN)->isEnabled());
}

// A hang-up reported from the driver's thread closes the port from the
// event loop, never inside a handler that happens to log meanwhile.
TEST_F(WindowExtrasTest, AHangUpClosesThePortOnItsOwnNotInsideAHandler)
{
    StartCamera();
    CreateDialog();
    OpenPort();
    ASSERT_TRUE(m_pDlg->m_bPortOpen);
    std::thread([this] { m_pDlg->PortHungUp(); }).join();
    m_pDlg->LogMessage("a handler's own line"); // drains the window's update queue
    EXPECT_TRUE(m_pDlg->m_bPortOpen) << "the port was closed inside the handler";
    EXPECT_TRUE(PumpUntil([&] { return !m_pDlg->m_bPortOpen; }));
}

// A refused serial number takes nothing from the controls, so a radio button
// clicked with it falls back to the choice in force.
TEST_F(WindowExtrasTest, ARefusedSerialNumberLeavesTheChoicesAsTheyWere)
{
    StartCamera();
    CreateDialog();
    OpenPort();
    ASSERT_TRUE(Button(IDC_EXIT_POWER_SAVING)->isChecked());
    Edit(IDC_SN)->setText("abc");
    struct Case
    {
        int clicked;
        int inForce;
    } cases[] = {{IDC_POWER_SAVING, IDC_EXIT_POWER_SAVING}, {IDC_512_ONCE, IDC_ONE_SHOT}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.clicked);
        m_boxes.Clear();
        Button(c.clicked)->click();
        EXPECT_EQ(m_boxes.Count(), 1u);
        EXPECT_TRUE(Button(c.inForce)->isChecked());
        EXPECT_FALSE(Button(c.clicked)->isChecked());
    }
    Pump(100);
    for (const Bytes& frame : m_pCamera->FrameLog())
        EXPECT_NE(frame, frames::PowerSaving(0, true))
            << "a refused SN sent the power-saving frame";
}

// The silence lines are read on the one-line log: each fits it whole, with
// its time stamp, at the window's font, for the longest values it can carry.
TEST_F(WindowExtrasTest, EverySilenceLineFitsTheOneLineLog)
{
    CreateDialog();
    m_pDlg->show();
    QListWidget* pLog = Log();
    const QFontMetrics metrics(pLog->font());
    const int width = pLog->viewport()->width();
    ASSERT_GT(width, 0);
    CSilence s;
    s.nBaud = 115200;
    s.dwSilenceMs = 30500;
    s.strDevice =
        "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0";
    using V = ETransferVerdict;
    const std::tuple<int, DWORD, V> cases[] = {
        {CMD_RESET, 0, V::CutShort},
        {CMD_PHOTO, 0, V::CutShort},
        {CMD_STOP_PHOTO, 0, V::CutShort},
        {CMD_READ_LENGTH, 0, V::CutShort},
        {CMD_READ_TOTAL, 101234, V::NoClosingMark},
        {CMD_READ_BUF_512, 100999, V::CutShort},
        {CMD_READ_BUF_512, 100864, V::NoClosingMark},
        {CMD_COMPRESS_RATE, 0, V::CutShort}};
    for (const auto& [awaited, got, verdict] : cases)
    {
        s.nAwaited = awaited;
        s.dwGot = got;
        s.dwExpected = 101234;
        s.verdict = verdict;
        const std::string line = "(23:59:59) Error:" + SilenceLine(s, "COM4");
        SCOPED_TRACE(line);
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(line)), width);
        EXPECT_EQ(line.find(s.strDevice), std::string::npos);
    }
}

// ---------------------------------------------------------------- remembered settings

// What the window hands over to be remembered is what its controls show, and
// settings handed back show in the controls; a value the controls do not
// offer leaves them as they are.
TEST_F(WindowExtrasTest, SettingsComeBackInTheControls)
{
    CreateDialog();
    CWindowSettings settings;
    settings.strPort = "COM2";
    settings.nBaud = 57600;
    settings.nImageSize = 1;
    settings.nTransferMode = 1;
    settings.nPowerMode = 0;
    settings.strCompress = "1a";
    settings.strPath = m_dir.path().toStdString() + "/elsewhere/";
    settings.nSerialNo = 9;
    m_pDlg->ApplySettings(settings);
    EXPECT_EQ(Combo(IDC_PORT)->currentText(), "COM2");
    EXPECT_EQ(Combo(IDC_BAUD)->currentText(), "57600");
    EXPECT_TRUE(Button(IDC_640X480)->isChecked());
    EXPECT_TRUE(Button(IDC_512_ONCE)->isChecked());
    EXPECT_TRUE(Button(IDC_POWER_SAVING)->isChecked());
    EXPECT_EQ(Edit(IDC_COMPRESS)->text(), "1a");
    EXPECT_EQ(Edit(IDC_PATH)->text().toStdString(), settings.strPath);
    EXPECT_EQ(Edit(IDC_SN)->text(), "9");
    EXPECT_EQ(m_pDlg->Capture().GetPath(), settings.strPath);
    EXPECT_EQ(m_pDlg->CurrentSettings(), settings);

    // Changed by the user, then handed over: the box as it stands; a serial
    // number the box would refuse gives the one in force.
    Select(IDC_BAUD, "115200");
    Edit(IDC_SN)->setText("300");
    CWindowSettings changed = settings;
    changed.nBaud = 115200;
    EXPECT_EQ(m_pDlg->CurrentSettings(), changed);

    CWindowSettings odd = settings;
    odd.strPort = "COM9";
    odd.nBaud = 1234;
    m_pDlg->ApplySettings(odd);
    EXPECT_EQ(Combo(IDC_PORT)->currentText(), "COM2");
    EXPECT_EQ(Combo(IDC_BAUD)->currentText(), "115200");
    EXPECT_EQ(m_boxes.Count(), 0u) << "nothing is checked out loud";
}
