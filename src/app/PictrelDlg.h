// CPictrelDlg: the one window of the program.
//
// The dialog is built from template 102 (res/Dialogs.txt). It holds the
// user's settings, moves them in and out of the controls, keeps the
// controls' enable states, and its handlers call the capture session (which
// owns the camera engine and the capture workflow). It shows three outputs:
// the picture area, the download progress and the one-line log, and is the
// session's view and the engine's message target: what the session reports
// as values is worded here (WindowTexts.h).
//
// Threads: widgets are touched on the UI thread only. LogMessage, LogError,
// the progress and shot-mode reports and PostMessage may come from any thread
// (the workflow's worker, the engine's receive thread, the driver's
// monitoring thread); they are handed to the UI thread as queued calls and
// never wait for it. ShowFile runs the picture control's decoding on the
// calling thread; the finished picture reaches the control through the same
// queue.
//
// Shutdown: the worker is stopped and the port closed (ending the receive and
// monitoring threads) before the engine is deleted and before any widget
// goes, so no thread touches the dialog after it is gone.
#pragma once

#include "app/AboutDlg.h"
#include "app/AppOptions.h"
#include "app/DialogTemplate.h"
#include "app/LogHistory.h"
#include "app/UiQueue.h"
#include "app/WindowSettings.h"
#include "capture/CameraFinder.h"
#include "capture/CaptureSession.h"
#include "capture/CaptureView.h"
#include "capture/CaptureWorkflow.h"
#include "platform/MessageTarget.h"
#include "serial/PortMap.h"

#include <QDialog>
#include <QIcon>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class CBmpStatic;
class CDialogBuilder;
class CImageStatic;
class CLogHistoryDlg;
class CSerialCamera;
class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;

// Dialog control ids.
enum : int
{
    IDC_PICTURE = 1000,
    IDC_320X240 = 1006,
    IDC_640X480 = 1007,
    IDC_CLEAR = 1008,
    IDC_COMPRESS = 1009,
    IDC_SN = 1010,
    IDC_PATH = 1012,
    IDC_ONE_SHOT = 1014,
    IDC_512_ONCE = 1015,
    IDC_PORT = 1016,
    IDC_BAUD = 1017,
    IDC_CLOSE = 1018,
    IDC_OPEN = 1019,
    IDC_BROWSE = 1022,
    IDC_SINGLE_SHOT = 1021,
    IDC_CONTINUES_SHOT = 1023,
    IDC_STOP_SHOT = 1024,
    IDC_REST = 1025,
    IDC_EXIT = 1026,
    IDC_POWER_SAVING = 1028,
    IDC_EXIT_POWER_SAVING = 1029,
    IDC_SETTING = 1030,
    IDC_NEW_BAUD = 1031,
    IDC_MODIFY = 1032,
    IDC_SAVE = 1033,
    IDC_PROGRESS = 1034,
    IDC_LOGO = 1037,
    IDC_LOG = 1041,
};

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_PICTREL_DIALOG = 102;
constexpr int IDS_ABOUTBOX = 101;
constexpr unsigned IDM_ABOUTBOX = 0x0010;

// The window's resources (templates and strings), read once from the
// program's embedded res/Dialogs.txt.
const CResourceTable& AppResources();

class CPictrelDlg : public QDialog, public ICaptureView, public IMessageTarget
{
    Q_OBJECT
public:
    CPictrelDlg(const CAppOptions& options, const CPortMap& portMap, QWidget* pParent = nullptr);
    ~CPictrelDlg() override;

    // Data exchange: TRUE moves the controls into the members with
    // validation, FALSE the members into the controls. FALSE on a failed
    // validation (the prompt has been shown).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    void UpdateControls();
    void SetDefaults();
    // What the controls show, to be remembered (the serial number box as it
    // stands when it holds a valid number, otherwise the one in force).
    CWindowSettings CurrentSettings() const;
    // Shows remembered settings in the controls, with the port closed; a
    // value the controls do not offer keeps what they show. Nothing is sent.
    void ApplySettings(const CWindowSettings& settings);
    void OnSysCommand(unsigned nID);

    // ICaptureView (any thread)
    void LogMessage(std::string text) override;
    void LogError(std::string text) override;
    void SetProgressRange(DWORD dwMax) override;
    void SetProgressPos(DWORD dwPos) override;
    BOOL ShowFile(const std::string& path) override;
    void PictureOutcome(const CPictureOutcome& outcome) override;
    void ShotModeChanged(int nShotMode) override;
    void LineSilent(const CSilence& silence) override;
    void PortLost(const std::string& strDevice) override;
    void PortHungUp() override;

    // IMessageTarget (any thread)
    BOOL PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LPARAM OnProcessThread(WPARAM wParam, LPARAM lParam);

    // For tests and the About entry.
    QWidget* Control(int nId) const;
    CSerialCamera* Camera() { return &m_session.Camera(); }
    CCaptureWorkflow& Capture() { return m_session.Workflow(); }
    CImageStatic* Picture() const { return m_picture; }
    QRect PictureClientRect() const;
    // Called on the UI thread with every line the log shows (tests keep the
    // history that the one-line log does not).
    void SetLogObserver(std::function<void(const std::string&)> observer)
    {
        m_logObserver = std::move(observer);
    }
    // Every line the log has shown, and the "Log…" window (null until opened).
    const CLogHistory& LogHistory() const { return m_logHistory; }
    CLogHistoryDlg* LogHistoryWindow() const { return m_pLogDlg; }
    // True while "Find camera…" searches.
    bool FindingCamera() const { return m_bFinding.load(); }

    // Members moved by data exchange.
    std::string m_strPath;
    int m_nImageSize = -1;
    int m_nTransferMode = -1;
    int m_nPowerMode = -1;
    int m_nSerialNo = 0;
    BOOL m_bPortOpen = FALSE;

public slots:
    void OnOpen();
    void OnClose();
    void OnRest();
    void On320x240();
    void On640x480();
    void OnOneShot();
    void On512Once();
    void OnPowerSaving();
    void OnExitPowerSaving();
    void OnSetting();
    void OnModify();
    void OnClear();
    void OnBrowse();
    void OnSingleShot();
    void OnContinuesShot();
    void OnStopShot();
    void OnSavePictures();
    void OnExit();
    // The context menu's extras.
    void OnLogHistory();
    void OnFindCamera();

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void OnInitDialog();
    QWidget* CreateCustomControl(const CControlTemplate& ctl, QWidget* pParent);
    void ConnectHandlers();
    // strDetail goes into the log history only, after the line.
    void ShowLogLine(const std::string& line, bool bError,
                     const std::string& strDetail = std::string());
    void AddToLogHistory(const std::string& line); // the UI thread, as each line is shown
    void ApplyFoundCamera(const CCameraSearch& search, const std::vector<std::string>& devices);
    void RunOnUiThread(std::function<void()> fn) { m_uiQueue.Run(std::move(fn)); }
    void SetPortToolTips(const std::string& failure);
    void SetPortOpen(BOOL bOpen);
    BOOL ReadSerialNumber(int& nValue);
    void ShowRadioChoices();
    void RefuseCompressRate(QLineEdit* pEdit);
    // Before any frame goes out: the controls read (all or nothing) and the
    // serial number box put in force, so that every command carries the SN
    // the box shows. FALSE when a control was refused: nothing is sent.
    BOOL UseControls();
    // After Modify has closed the port: asks the camera off the UI thread
    // whether it answers at the new rate (or still at the old one), logs
    // which, and points the rate box at the rate that answered.
    void CheckCameraRate(const std::string& device, int nNewBaud, int nOldBaud, int nSerialNo);
    void ApplyCheckedRate(int nAnswered, int nNewBaud, int nOldBaud);

    CAppOptions m_options;
    CPortMap m_portMap;
    std::unique_ptr<CDialogBuilder> m_pBuilder;

    QListWidget* m_listLog = nullptr;
    QProgressBar* m_progress = nullptr;
    QComboBox* m_comboNewBaud = nullptr;
    CImageStatic* m_picture = nullptr;
    QComboBox* m_comboPort = nullptr;
    QComboBox* m_comboBaud = nullptr;
    CBmpStatic* m_logo = nullptr;
    QIcon m_hIcon;

    std::function<void(const std::string&)> m_logObserver;
    // Window updates from any thread, run in order on the UI thread.
    CUiQueue m_uiQueue{this};
    bool m_bErrorHeld = false;       // UI thread: an error line is on the log
    std::atomic<int> m_nOpenPort{1}; // the COMn of the last Open
    CLogHistory m_logHistory;
    CLogHistoryDlg* m_pLogDlg = nullptr; // a child: goes with the dialog
    // "Find camera…" and Modify's check of the new rate: the probe runs on
    // m_finder, which reads only what is handed to it and posts its result
    // to the UI thread; Open waits while it runs; the destructor cancels and
    // joins it.
    std::thread m_finder;
    std::atomic<bool> m_bFinding{false};
    std::atomic<bool> m_bCancelFind{false};
    // Last: its threads (the worker, the engine's, the driver's) call this
    // dialog, so it goes, and stops them, before anything else does.
    CCaptureSession m_session{this, this};
};
