// The window's settings across starts of the program. The program is run
// the way main() runs it (CPictrelApp::Run, which makes the QApplication,
// reads the settings, shows the window and writes the settings when the
// window has gone), three times in a row in one test, with a home, a
// settings folder and a picture folder of the test's own. In the first run
// the user changes every remembered control through the window and leaves;
// the second run must show them all; a run with --reset-settings shows the
// defaults again.
//
// The window is driven from inside its own event loop, as a user drives it:
// a choice in a list, a click on a radio button (with the port open to a
// virtual camera, as those are enabled only then), typing into a box, and the
// folder chooser behind Browse.
#include "app/Pictrel.h"
#include "app/PictrelDlg.h"
#include "camera/SerialCamera.h"
#include "sim/VirtualCamera.h"
#include "tests/app/DialogFixture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolderTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <deque>
#include <optional>

namespace
{
// What the next run does with its window once it is shown; called on the UI
// thread inside the window's event loop. The window's exec() returns when
// it closes the window.
std::function<void(CPictrelDlg&)> g_whileShown;

// Calls then with the widget that find gives once that widget is shown,
// looking again every 10 ms: a window that runs modally is shown only when
// its exec() has started, after the call that starts it.
void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> then,
               int nTriesLeft = 6000)
{
    QTimer::singleShot(10, qApp,
                       [find, then, nTriesLeft]
                       {
                           if (QWidget* pWidget = find(); pWidget && pWidget->isVisible())
                               return then(pWidget);
                           if (nTriesLeft == 0)
                           {
                               ADD_FAILURE() << "the window looked for was never shown";
                               return;
                           }
                           WhenShown(find, then, nTriesLeft - 1);
                       });
}

CPictrelDlg* MainWindow()
{
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pDlg = qobject_cast<CPictrelDlg*>(pWidget))
            return pDlg;
    return nullptr;
}

// Called from every QApplication's constructor, before Run goes on to the
// window. A message box is not part of any run here: one that comes up is
// the test's failure, and is closed so that the run can end.
void OnApplicationMade()
{
    if (!g_whileShown)
        return;
    auto* pBoxGuard = new QTimer(qApp);
    QObject::connect(pBoxGuard, &QTimer::timeout, qApp,
                     []
                     {
                         if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                         {
                             ADD_FAILURE() << "message box: " << pBox->text().toStdString();
                             pBox->reject();
                         }
                     });
    pBoxGuard->start(50);
    WhenShown([] { return MainWindow(); },
              [](QWidget* pWidget)
              {
                  auto whileShown = std::move(g_whileShown);
                  g_whileShown = nullptr;
                  whileShown(*static_cast<CPictrelDlg*>(pWidget));
              });
}
Q_COREAPP_STARTUP_FUNCTION(OnApplicationMade)

enum class EControl
{
    List,   // a drop-down list: its current text
    Choice, // two radio buttons: the caption of the checked one
    Text,   // a box the user types into
    Folder, // the read-only path box, set through Browse
};

// One remembered control: the value a user sets in the first run, and what
// a run without remembered settings shows.
struct CRemembered
{
    const char* pszName;
    EControl eKind;
    int nId;
    int nOtherId; // the second radio button of a Choice
    std::string strChanged;
    std::string strDefault;
};

enum class EClose
{
    ExitButton,
    CloseBox,
};

const char* CloseName(EClose eHow)
{
    return eHow == EClose::ExitButton ? "ExitButton" : "CloseBox";
}

void PrintTo(EClose eHow, std::ostream* pOut)
{
    *pOut << CloseName(eHow);
}

QWidget* Control(CPictrelDlg& dlg, int nId)
{
    QWidget* pControl = dlg.Control(nId);
    EXPECT_NE(pControl, nullptr) << nId;
    return pControl;
}

std::string Shown(CPictrelDlg& dlg, const CRemembered& row)
{
    switch (row.eKind)
    {
    case EControl::List:
        return qobject_cast<QComboBox*>(Control(dlg, row.nId))->currentText().toStdString();
    case EControl::Choice:
        for (int id : {row.nId, row.nOtherId})
            if (auto* pButton = qobject_cast<QAbstractButton*>(Control(dlg, id)); pButton->isChecked())
                return pButton->text().toStdString();
        return "(neither)";
    case EControl::Text:
    case EControl::Folder:
        return qobject_cast<QLineEdit*>(Control(dlg, row.nId))->text().toStdString();
    }
    return std::string();
}

std::map<std::string, std::string> ShownValues(CPictrelDlg& dlg, const std::vector<CRemembered>& rows)
{
    std::map<std::string, std::string> shown;
    for (const CRemembered& row : rows)
        shown[row.pszName] = Shown(dlg, row);
    return shown;
}

// Opens the port that the port list shows, as the controls of the camera's
// settings are enabled only with a port open.
void OpenPort(CPictrelDlg& dlg)
{
    qobject_cast<QAbstractButton*>(Control(dlg, IDC_OPEN))->click();
    EXPECT_TRUE(Control(dlg, IDC_CLOSE)->isVisible()) << "the port did not open";
}

// Sets row's control to its changed value as a user does.
void Change(CPictrelDlg& dlg, const CRemembered& row)
{
    QWidget* pControl = Control(dlg, row.nId);
    if (!pControl->isEnabled() && !Control(dlg, IDC_CLOSE)->isVisible())
        OpenPort(dlg);
    ASSERT_TRUE(pControl->isEnabled()) << row.pszName;
    switch (row.eKind)
    {
    case EControl::List:
    {
        auto* pList = qobject_cast<QComboBox*>(pControl);
        const int index = pList->findText(QString::fromStdString(row.strChanged));
        ASSERT_GE(index, 0) << row.strChanged;
        pList->setCurrentIndex(index);
        emit pList->activated(index);
        break;
    }
    case EControl::Choice:
        for (int id : {row.nId, row.nOtherId})
            if (auto* pButton = qobject_cast<QAbstractButton*>(Control(dlg, id));
                pButton->text().toStdString() == row.strChanged)
                pButton->click();
        // A size or power choice is a command to the camera: it has its
        // answer before the next one goes.
        EXPECT_TRUE(PumpUntil([&] { return dlg.Camera()->PeekCommand() == 0; }, 20000));
        break;
    case EControl::Text:
    {
        auto* pBox = qobject_cast<QLineEdit*>(pControl);
        pBox->selectAll();
        QTest::keyClicks(pBox, QString::fromStdString(row.strChanged));
        break;
    }
    case EControl::Folder:
        WhenShown([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
                  [folder = row.strChanged](QWidget* pWidget)
                  {
                      auto* pChooser = static_cast<QFileDialog*>(pWidget);
                      pChooser->setDirectory(QString::fromStdString(folder));
                      // What its Choose button does (QFileDialog's own
                      // accept, reached through QDialog's public one).
                      static_cast<QDialog*>(pChooser)->accept();
                  });
        qobject_cast<QAbstractButton*>(Control(dlg, IDC_BROWSE))->click();
        break;
    }
    EXPECT_EQ(Shown(dlg, row), row.strChanged) << row.pszName;
}

void CloseWindow(CPictrelDlg& dlg, EClose eHow)
{
    if (eHow == EClose::ExitButton)
        qobject_cast<QAbstractButton*>(Control(dlg, IDC_EXIT))->click();
    else
        dlg.close(); // the close box: a close event
    if (dlg.isVisible())
    {
        ADD_FAILURE() << "the window did not close";
        dlg.done(QDialog::Rejected); // so that the run ends all the same
    }
}

// A variable set for the test's life and put back as it was.
} // namespace

class SettingsAcrossStarts : public CTempFolderTest, public ::testing::WithParamInterface<EClose>
{
protected:
    void SetUp() override
    {
        CTempFolderTest::SetUp();
        ASSERT_EQ(QCoreApplication::instance(), nullptr) << "every run makes its own application";
        for (const char* pszName : {"home", "config", "cache", "data", "elsewhere"})
            std::filesystem::create_directories(Path(pszName));
        // The program's default picture folder is under the home, where the
        // run makes it.
        for (const auto& [pszName, folder] : {std::pair{"HOME", "home"},
                                              {"XDG_CONFIG_HOME", "config"},
                                              {"XDG_CACHE_HOME", "cache"},
                                              {"XDG_DATA_HOME", "data"}})
            m_env.emplace_back(pszName, Path(folder).c_str());
        // Qt's own settings (the folder chooser keeps its last folder there)
        // take the settings folder once per process: each case names its own.
        for (QSettings::Format eFormat : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(eFormat, QSettings::UserScope, QString::fromStdString(Path("config")));
        CCamSimConfig camera;
        camera.nBaud = 115200; // the rate the first run opens at
        m_pCamera = std::make_unique<CVirtualCamera>(camera);
        ASSERT_TRUE(m_pCamera->Start());
    }

    void TearDown() override
    {
        m_pCamera.reset();
        m_env.clear();
        CTempFolderTest::TearDown();
    }

    std::vector<CRemembered> Rows() const
    {
        return {
            {"port", EControl::List, IDC_PORT, 0, "COM3", "COM1"},
            {"rate", EControl::List, IDC_BAUD, 0, "115200", "38400"},
            {"picture size", EControl::Choice, IDC_320X240, IDC_640X480, "640X480", "320X240"},
            {"transfer mode", EControl::Choice, IDC_ONE_SHOT, IDC_512_ONCE, "512Byte once",
             "One Shot"},
            {"power mode", EControl::Choice, IDC_POWER_SAVING, IDC_EXIT_POWER_SAVING,
             "Power Saving", "Exit Power Saving"},
            {"compression", EControl::Text, IDC_COMPRESS, 0, "5A", "36"},
            {"picture folder", EControl::Folder, IDC_PATH, 0, Path("elsewhere"),
             Path("home") + "/Pictures/"},
            // Last: the camera answers only frames with its own number.
            {"serial number", EControl::Text, IDC_SN, 0, "7", "0"},
        };
    }

    // One run of the program with the given options; whileShown gets its
    // window. The ports other than COM3 (the virtual camera) lead nowhere.
    int Run(std::vector<std::string> options, std::function<void(CPictrelDlg&)> whileShown)
    {
        std::vector<std::string> args = {"kmv210", "-platform", "offscreen"};
        for (unsigned n = 1; n <= 4; ++n)
        {
            args.push_back("--port-map");
            args.push_back("COM" + std::to_string(n) + "=" +
                           (n == 3 ? m_pCamera->SlavePath() : Path("no-such-port")));
        }
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        bool bShown = false;
        g_whileShown = [&](CPictrelDlg& dlg)
        {
            bShown = true;
            whileShown(dlg);
        };
        CPictrelApp app;
        const int nExit = app.Run(static_cast<int>(args.size()), argv.data());
        g_whileShown = nullptr;
        EXPECT_TRUE(bShown) << "the window was not shown";
        return nExit;
    }

    std::deque<CScopedEnv> m_env;
    std::unique_ptr<CVirtualCamera> m_pCamera;
};

TEST_P(SettingsAcrossStarts, TheNextRunShowsWhatTheUserLeftAndResetShowsTheDefaults)
{
    const std::vector<CRemembered> rows = Rows();
    std::map<std::string, std::string> first, second, reset;
    ASSERT_EQ(Run({},
                  [&](CPictrelDlg& dlg)
                  {
                      first = ShownValues(dlg, rows);
                      for (const CRemembered& row : rows)
                          Change(dlg, row);
                      CloseWindow(dlg, GetParam());
                  }),
              0);
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("config/kmv210/kmv210.ini")))
        << "the settings belong in the user's settings folder";
    ASSERT_EQ(Run({},
                  [&](CPictrelDlg& dlg)
                  {
                      second = ShownValues(dlg, rows);
                      CloseWindow(dlg, GetParam());
                  }),
              0);
    ASSERT_EQ(Run({"--reset-settings"},
                  [&](CPictrelDlg& dlg)
                  {
                      reset = ShownValues(dlg, rows);
                      CloseWindow(dlg, GetParam());
                  }),
              0);
    for (const CRemembered& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        ASSERT_NE(row.strChanged, row.strDefault) << "a change must be seen as one";
        EXPECT_EQ(first[row.pszName], row.strDefault) << "nothing remembered yet";
        EXPECT_EQ(second[row.pszName], row.strChanged) << "remembered from the first run";
        EXPECT_EQ(reset[row.pszName], row.strDefault) << "--reset-settings";
    }
}

INSTANTIATE_TEST_SUITE_P(, SettingsAcrossStarts,
                         ::testing::Values(EClose::ExitButton, EClose::CloseBox),
                         [](const ::testing::TestParamInfo<EClose>& info)
                         { return std::string(CloseName(info.param)); });
