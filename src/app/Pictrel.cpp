/*
 * Turns the command line into one run of the modal dialog. Run handles bad options, help, version
 * and a missing display before any Qt application object exists, then creates that object, the
 * message boxes and the cursor hook. InitInstance fills in the picture folder and port map, shows
 * the dialog and blocks until it closes, loading settings before and saving them after. The demo
 * camera belongs to the application object, so it outlives the dialog that talks to it.
 */
#include "app/Pictrel.h"

#include "app/PictrelDlg.h"
#include "app/QtMessageBoxService.h"
#include "app/WindowSettings.h"
#include "platform/MessageBox.h"
#include "platform/ProcessOutput.h"
#include "platform/Translate.h"
#include "platform/gdi/Cursor.h"
#include "platform/gdi/DeviceContext.h"
#include "serial/PortMapRules.h"
#include "serial/SerialDeviceList.h"
#include "sim/VirtualCamera.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The bitmap code's wait cursor becomes the application's override cursor,
// set and taken back on the UI thread.
void ShowCursorOnUiThread(HCURSOR hCursor)
{
    const bool bWait = CursorId(hCursor) == IDC_WAIT;
    // Runs at once when called on the UI thread and is queued to it otherwise, so the wait state
    // is worked out beforehand and captured by value.
    QMetaObject::invokeMethod(qApp,
                              [bWait]
                              {
                                  // Qt stacks override cursors. Two waits in a row would push two
                                  // and one restore would leave the wait cursor up, so only a
                                  // change of state pushes or pops. Only the UI thread touches
                                  // this flag.
                                  static bool s_bShown = false;
                                  if (bWait == s_bShown)
                                      return;
                                  s_bShown = bWait;
                                  if (bWait)
                                      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
                                  else
                                      QGuiApplication::restoreOverrideCursor();
                              });
}
} // namespace

CPictrelApp::CPictrelApp() = default;
CPictrelApp::~CPictrelApp() = default;

std::string CPictrelApp::DefaultPictureDir(bool bDemo) const
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Without a usable pictures folder the home folder serves.
    if (base.isEmpty() || !QDir().mkpath(base))
        base = QDir::homePath();
    if (bDemo)
    {
        QString demo = base + QStringLiteral("/kmv210-demo");
        if (!QDir().mkpath(demo))
            demo = QDir::tempPath() + QStringLiteral("/kmv210-demo");
        QDir().mkpath(demo);
        base = demo;
    }
    // cleanPath strips a trailing slash, so "/home/u/Pictures" comes back as "/home/u/Pictures/",
    // ready for a file name to be appended.
    return QDir::cleanPath(base).toStdString() + "/";
}

bool CPictrelApp::InitInstance(const CAppOptions& given)
{
    CAppOptions options = given;
    std::map<unsigned, std::string> overrides = options.portMap;
    if (options.bDemo)
    {
        CCamSimConfig demo;
        demo.ePictures = EPictureSource::Photo; // what a real camera sends
        m_pDemoCamera = std::make_unique<CVirtualCamera>(demo);
        if (!m_pDemoCamera->Start())
        {
            std::fprintf(stderr, "kmv210: the demo camera could not start (no pseudo-terminals?)\n");
            return false;
        }
        // Replaces a mapping of port 1 given on the command line; those for other ports stay.
        overrides[1] = m_pDemoCamera->SlavePath();
    }
    const bool bPictureDirGiven = !options.strPictureDir.empty();
    if (!bPictureDirGiven)
        options.strPictureDir = DefaultPictureDir(options.bDemo);
    CPortMap portMap = BuildPortMap(overrides, ListSerialDevices());
    // Set before the dialog is built; a depth of 0 leaves the screen capabilities alone.
    if (options.nDisplayDepth == 8)
        SetScreenCaps(GdiDeviceCaps::Palette8()); // pictures paint as on a palettized display
    else if (options.nDisplayDepth != 0)
        SetScreenCaps(GdiDeviceCaps::TrueColour(options.nDisplayDepth));

    CPictrelDlg dlg(options, portMap);
    // The demo's COM1 is its own camera: it neither takes nor leaves the
    // settings of a real one.
    const bool bRemember = !options.bDemo;
    const std::string settingsFile = WindowSettingsFile();
    // A reset skips only the loading: the settings are still saved on exit and replace the old
    // ones.
    if (bRemember && !options.bResetSettings)
    {
        if (std::optional<CWindowSettings> settings = LoadWindowSettings(settingsFile))
        {
            // A folder given on the command line wins; one that has gone
            // since the last run gives way to the default.
            if (bPictureDirGiven || !QFileInfo(QString::fromStdString(settings->strPath)).isDir())
                settings->strPath = options.strPictureDir;
            dlg.ApplySettings(*settings);
        }
    }
    dlg.exec();
    // The dialog is closed but not yet destroyed, so its final settings can still be read.
    std::string error;
    if (bRemember && !SaveWindowSettings(settingsFile, dlg.CurrentSettings(), error))
        std::fprintf(stderr, "kmv210: settings not saved: %s\n", error.c_str());
    return false;
}

void CPictrelApp::PrepareProcess()
{
    IgnoreWriteSignals();
}

int CPictrelApp::Run(int argc, char** argv)
{
    PrepareProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
    CAppOptions options;
    std::string error;
    if (!ParseAppOptions(args, options, &error))
    {
        std::fprintf(stderr, "kmv210: %s\n\n%s", error.c_str(), AppUsage().c_str());
        return 2;
    }
    ChooseLanguage(options.strLang);
    if (options.bHelp || options.bVersion)
    {
        if (options.bHelp)
            std::fputs(AppUsage().c_str(), stdout);
        else
            std::printf("%s\n", AppVersion().c_str());
        // Printed text may still sit in the stdio buffer, so success is reported only after the
        // output has been finished without error.
        int nErrno = 0;
        if (FinishStandardOutput(nErrno))
            return 0;
        std::fprintf(stderr, "kmv210: cannot write to standard output: %s\n",
                     std::strerror(nErrno));
        return 1;
    }
    // Checked before QApplication is constructed, because Qt ends the process itself when it
    // cannot reach a display.
    const std::string noDisplay =
        NoDisplayReason(args, std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                        std::getenv("WAYLAND_DISPLAY"));
    if (!noDisplay.empty())
    {
        std::fprintf(stderr, "kmv210: %s\n", noDisplay.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kmv210"));
    SetApplicationTitle("kmv210");
    // Declared after the application object, so it is destroyed first.
    CQtMessageBoxService boxes;
    SetCursorHook(ShowCursorOnUiThread);
    InitInstance(options);
    // The hook posts to qApp, so it is removed while the application object still exists.
    SetCursorHook(nullptr);
    // The dialog went out of scope when InitInstance returned, so nothing in it still uses the
    // camera's terminal. Without a demo this does nothing.
    m_pDemoCamera.reset();
    return 0;
}
