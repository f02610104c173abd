#include "app/PictrelDlg.h"

#include "app/DialogBuilder.h"
#include "app/WindowTexts.h"
#include "camera/SerialCamera.h"
#include "image/BmpStatic.h"
#include "image/ImageStatic.h"
#include "platform/MessageBox.h"
#include "platform/Options.h"
#include "platform/StrFormat.h"
#include "platform/Thread.h"
#include "platform/Trace.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <cstring>
#include <ctime>

// ---------------------------------------------------------------- construction

CPictrelDlg::CPictrelDlg(const CAppOptions& options, const CPortMap& portMap, QWidget* pParent)
    : QDialog(pParent), m_options(options), m_portMap(portMap)
{
    m_hIcon = QIcon(QStringLiteral(":/res/icon128.png"));
    m_hIcon.addFile(QStringLiteral(":/res/icon128-256.png"));

    const CDialogTemplate* pTmpl = AppResources().Dialog(IDD_PICTREL_DIALOG);
    m_pBuilder = std::make_unique<CDialogBuilder>(*pTmpl, AppResources());
    m_pBuilder->SetCustomFactory([this](const CControlTemplate& ctl, QWidget* pParent)
                                 { return CreateCustomControl(ctl, pParent); });
    m_pBuilder->Build(this);
    if (auto* pFrame = qobject_cast<QFrame*>(Control(IDC_PICTURE)))
        m_picture->setGeometry(pFrame->contentsRect());

    m_listLog = qobject_cast<QListWidget*>(Control(IDC_LOG));
    m_progress = qobject_cast<QProgressBar*>(Control(IDC_PROGRESS));
    m_comboNewBaud = qobject_cast<QComboBox*>(Control(IDC_NEW_BAUD));
    m_comboPort = qobject_cast<QComboBox*>(Control(IDC_PORT));
    m_comboBaud = qobject_cast<QComboBox*>(Control(IDC_BAUD));
    ConnectHandlers();
    OnInitDialog();
}

QWidget* CPictrelDlg::CreateCustomControl(const CControlTemplate& ctl, QWidget* pParent)
{
    if (ctl.nId == IDC_PICTURE)
    {
        // The sunken border is the frame's; the picture paints inside it, so
        // the control's client area is the frame's contents.
        auto* pFrame = new QFrame(pParent);
        pFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pFrame->setLineWidth(2);
        m_picture = new CImageStatic(pFrame);
        m_picture->setObjectName(QStringLiteral("picture"));
        // A new picture lands in order with the log lines around it.
        m_picture->SetUiQueue([this](std::function<void()> fn) { RunOnUiThread(std::move(fn)); });
        return pFrame;
    }
    if (ctl.nId == IDC_LOGO)
    {
        m_logo = new CBmpStatic(pParent);
        return m_logo;
    }
    if (ctl.strKind == "BITMAP")
    {
        auto* pLabel = new QLabel(pParent);
        pLabel->setPixmap(QPixmap(QStringLiteral(":/res/logo137.png")));
        pLabel->setScaledContents(true);
        return pLabel;
    }
    return nullptr;
}

QWidget* CPictrelDlg::Control(int nId) const
{
    return m_pBuilder->Control(nId);
}

QRect CPictrelDlg::PictureClientRect() const
{
    return m_picture ? m_picture->rect() : QRect();
}

void CPictrelDlg::ConnectHandlers()
{
    const std::pair<int, void (CPictrelDlg::*)()> handlers[] = {
        {IDC_SETTING, &CPictrelDlg::OnSetting},
        {IDC_BROWSE, &CPictrelDlg::OnBrowse},
        {IDC_SINGLE_SHOT, &CPictrelDlg::OnSingleShot},
        {IDC_CONTINUES_SHOT, &CPictrelDlg::OnContinuesShot},
        {IDC_STOP_SHOT, &CPictrelDlg::OnStopShot},
        {IDC_REST, &CPictrelDlg::OnRest},
        {IDC_EXIT, &CPictrelDlg::OnExit},
        {IDC_CLOSE, &CPictrelDlg::OnClose},
        {IDC_OPEN, &CPictrelDlg::OnOpen},
        {IDC_320X240, &CPictrelDlg::On320x240},
        {IDC_640X480, &CPictrelDlg::On640x480},
        {IDC_ONE_SHOT, &CPictrelDlg::OnOneShot},
        {IDC_512_ONCE, &CPictrelDlg::On512Once},
        {IDC_POWER_SAVING, &CPictrelDlg::OnPowerSaving},
        {IDC_EXIT_POWER_SAVING, &CPictrelDlg::OnExitPowerSaving},
        {IDC_MODIFY, &CPictrelDlg::OnModify},
        {IDC_SAVE, &CPictrelDlg::OnSavePictures},
        {IDC_CLEAR, &CPictrelDlg::OnClear},
    };
    for (const auto& [id, handler] : handlers)
    {
        if (auto* pButton = qobject_cast<QAbstractButton*>(Control(id)))
        {
            // A user action ends the hold on an error line (connected first,
            // so that the handler's own lines show).
            connect(pButton, &QAbstractButton::clicked, this, [this]() { m_bErrorHeld = false; });
            connect(pButton, &QAbstractButton::clicked, this, handler);
        }
    }
    // The baud list's selection change does nothing: the rate is read at Open.
    // The port list's tooltip names the device of the COMn just chosen.
    connect(m_comboPort, &QComboBox::currentIndexChanged, this,
            [this] { SetPortToolTips(std::string()); });
    // Choosing from a list is a user action too.
    for (QComboBox* pCombo : {m_comboPort, m_comboBaud, m_comboNewBaud})
        connect(pCombo, &QComboBox::activated, this, [this]() { m_bErrorHeld = false; });
}

void CPictrelDlg::OnInitDialog()
{
    setWindowIcon(m_hIcon);
    m_session.Camera().Port().SetPortMap(m_portMap);
    SetDefaults();
    UpdateData(FALSE);
    SetPortToolTips(std::string());
}

CPictrelDlg::~CPictrelDlg()
{
    m_bCancelFind = true;
    if (m_finder.joinable())
        m_finder.join();
    // The session (the last member) stops its threads and closes the port
    // when it goes, before any other member or widget.
}

void CPictrelDlg::SetDefaults()
{
    m_nImageSize = 0;
    m_nTransferMode = 0;
    m_nPowerMode = 1;
    m_comboPort->setCurrentIndex(m_comboPort->findText(QStringLiteral("COM1")));
    m_comboBaud->setCurrentIndex(m_comboBaud->findText(QStringLiteral("38400")));
    m_comboNewBaud->setCurrentIndex(m_comboNewBaud->findText(QStringLiteral("38400")));
    qobject_cast<QLineEdit*>(Control(IDC_COMPRESS))->setText(QStringLiteral("36"));
    m_strPath = m_options.strPictureDir;
    Capture().SetPath(m_strPath);
    Capture().SetTransferMode(m_nTransferMode);
    m_nSerialNo = g_nSerialNumber;
    UpdateControls();
}

void CPictrelDlg::UpdateControls()
{
    const int nShotMode = Capture().GetShotMode();
    const bool bClosed = !m_bPortOpen;
    const bool bShot = m_bPortOpen && nShotMode != 0;
    const bool bIdle = m_bPortOpen && nShotMode == 0;
    for (int id : {IDC_PORT, IDC_BAUD})
        Control(id)->setEnabled(bClosed);
    // Find camera probes the devices Open would open: the two never overlap.
    Control(IDC_OPEN)->setEnabled(!m_bFinding);
    for (int id : {IDC_320X240, IDC_640X480, IDC_ONE_SHOT, IDC_512_ONCE, IDC_POWER_SAVING,
                   IDC_EXIT_POWER_SAVING, IDC_SETTING, IDC_SINGLE_SHOT, IDC_CONTINUES_SHOT,
                   IDC_REST, IDC_SAVE, IDC_MODIFY, IDC_NEW_BAUD, IDC_BROWSE, IDC_SN, IDC_COMPRESS})
        Control(id)->setEnabled(bIdle);
    Control(IDC_STOP_SHOT)->setEnabled(bShot);
    if (!bClosed)
        Control(IDC_EXIT)->setEnabled(true);
}

// ---------------------------------------------------------------- data exchange

// The serial number box: TRUE with the value when it holds a whole number
// from 0 to 255; otherwise the framework's prompt, the focus on the box, and
// FALSE.
BOOL CPictrelDlg::ReadSerialNumber(int& nValue)
{
    auto* pEdit = qobject_cast<QLineEdit*>(Control(IDC_SN));
    int value = 0;
    const char* pszPrompt = nullptr;
    if (!ParseDialogInt(pEdit->text().toStdString(), value))
        pszPrompt = "Enter a whole number.";
    else if (value < 0 || value > 255)
        pszPrompt = "Enter a whole number from 0 to 255.";
    if (pszPrompt)
    {
        AfxMessageBox(pszPrompt);
        pEdit->setFocus();
        pEdit->selectAll();
        return FALSE;
    }
    nValue = value;
    return TRUE;
}

// Moving the controls into the members is all or nothing: when a field is
// refused, no member changes, so a refused value can never reach the camera.
BOOL CPictrelDlg::UpdateData(BOOL bSaveAndValidate)
{
    auto* pPath = qobject_cast<QLineEdit*>(Control(IDC_PATH));
    int* radios[] = {&m_nImageSize, &m_nTransferMode, &m_nPowerMode};
    const int firstIds[] = {IDC_320X240, IDC_ONE_SHOT, IDC_POWER_SAVING};
    if (bSaveAndValidate)
    {
        int nSerialNo = 0;
        if (!ReadSerialNumber(nSerialNo))
        {
            // Nothing was taken, so the choices show what is in force.
            ShowRadioChoices();
            return FALSE;
        }
        m_strPath = pPath->text().toStdString();
        for (int i = 0; i < 3; ++i)
            *radios[i] = m_pBuilder->RadioGroup(firstIds[i])->checkedId();
        m_nSerialNo = nSerialNo;
        Capture().SetPath(m_strPath);
        Capture().SetTransferMode(m_nTransferMode);
        return TRUE;
    }
    pPath->setText(QString::fromStdString(m_strPath));
    ShowRadioChoices();
    qobject_cast<QLineEdit*>(Control(IDC_SN))->setText(QString::number(m_nSerialNo));
    return TRUE;
}

void CPictrelDlg::ShowRadioChoices()
{
    const std::pair<int, int> groups[] = {{IDC_320X240, m_nImageSize},
                                          {IDC_ONE_SHOT, m_nTransferMode},
                                          {IDC_POWER_SAVING, m_nPowerMode}};
    for (const auto& [firstId, nChoice] : groups)
        if (QAbstractButton* pButton = m_pBuilder->RadioGroup(firstId)->button(nChoice))
            pButton->setChecked(true);
}

// ---------------------------------------------------------------- remembered settings

CWindowSettings CPictrelDlg::CurrentSettings() const
{
    CWindowSettings settings;
    settings.strPort = m_comboPort->currentText().toStdString();
    settings.nBaud = m_comboBaud->currentText().toInt();
    const int choices[] = {m_pBuilder->RadioGroup(IDC_320X240)->checkedId(),
                           m_pBuilder->RadioGroup(IDC_ONE_SHOT)->checkedId(),
                           m_pBuilder->RadioGroup(IDC_POWER_SAVING)->checkedId()};
    settings.nImageSize = choices[0] >= 0 ? choices[0] : m_nImageSize;
    settings.nTransferMode = choices[1] >= 0 ? choices[1] : m_nTransferMode;
    settings.nPowerMode = choices[2] >= 0 ? choices[2] : m_nPowerMode;
    settings.strCompress =
        qobject_cast<QLineEdit*>(Control(IDC_COMPRESS))->text().toStdString();
    settings.strPath = qobject_cast<QLineEdit*>(Control(IDC_PATH))->text().toStdString();
    int nSerialNo = 0;
    const bool bValid =
        ParseDialogInt(qobject_cast<QLineEdit*>(Control(IDC_SN))->text().toStdString(),
                       nSerialNo) &&
        nSerialNo >= 0 && nSerialNo <= 255;
    settings.nSerialNo = bValid ? nSerialNo : m_nSerialNo;
    return settings;
}

void CPictrelDlg::ApplySettings(const CWindowSettings& settings)
{
    if (m_bPortOpen)
        return; // the boxes of an open port are never changed under it
    if (int index = m_comboPort->findText(QString::fromStdString(settings.strPort)); index >= 0)
        m_comboPort->setCurrentIndex(index);
    if (int index = m_comboBaud->findText(QString::number(settings.nBaud)); index >= 0)
        m_comboBaud->setCurrentIndex(index);
    m_nImageSize = settings.nImageSize;
    m_nTransferMode = settings.nTransferMode;
    m_nPowerMode = settings.nPowerMode;
    qobject_cast<QLineEdit*>(Control(IDC_COMPRESS))
        ->setText(QString::fromStdString(settings.strCompress));
    if (!settings.strPath.empty())
    {
        m_strPath = settings.strPath;
        Capture().SetPath(m_strPath);
    }
    Capture().SetTransferMode(m_nTransferMode);
    m_nSerialNo = settings.nSerialNo;
    UpdateData(FALSE);
}

// ---------------------------------------------------------------- log line

// An error line stays on the one-line log until the user's next action:
// progress lines that follow it are not shown over it.
void CPictrelDlg::ShowLogLine(const std::string& line, bool bError, const std::string& strDetail)
{
    QString text = QString::fromStdString(line);
    RunOnUiThread(
        [this, text, line, bError, strDetail]()
        {
            // The history keeps every line, also one not shown over a held
            // error, with the detail that the one-line log has no room for.
            AddToLogHistory(strDetail.empty() ? line : line + " (" + strDetail + ")");
            if (m_logObserver)
                m_logObserver(line);
            if (!bError && m_bErrorHeld)
                return;
            m_listLog->clear();
            m_listLog->addItem(text);
            m_bErrorHeld = bError;
        });
}

namespace
{
std::string TimePrefix(const char* fmt, const std::string& text)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return StrFormat(fmt, local.tm_hour, local.tm_min, local.tm_sec, text.c_str());
}
} // namespace

void CPictrelDlg::LogMessage(std::string text)
{
    ShowLogLine(TimePrefix("(%02d:%02d:%02d) %s", text), false);
}

void CPictrelDlg::LogError(std::string text)
{
    ShowLogLine(TimePrefix("(%02d:%02d:%02d) Error:%s", text), true);
}

void CPictrelDlg::OnClear()
{
    m_listLog->clear();
}

// ---------------------------------------------------------------- view reports

void CPictrelDlg::SetProgressRange(DWORD dwMax)
{
    // QProgressBar takes int; a camera picture is far below 2^31 bytes.
    int nMax = static_cast<int>(std::min<DWORD>(dwMax, INT32_MAX));
    RunOnUiThread([this, nMax]() { m_progress->setRange(0, nMax); });
}

void CPictrelDlg::SetProgressPos(DWORD dwPos)
{
    int nPos = static_cast<int>(std::min<DWORD>(dwPos, INT32_MAX));
    RunOnUiThread([this, nPos]() { m_progress->setValue(nPos); });
}

BOOL CPictrelDlg::ShowFile(const std::string& path)
{
    return m_picture->ShowFile(path);
}

// A picture file's outcome in the window's words: the log lines it has
// always shown, and Save Pictures' refusal of a picture that is not whole.
void CPictrelDlg::PictureOutcome(const CPictureOutcome& outcome)
{
    const char* pszPath = outcome.strPath.c_str();
    switch (outcome.result)
    {
    case EPictureResult::Shown:
        break;
    case EPictureResult::ShowFailed:
    case EPictureResult::Vanished:
        LogError(StrFormat("Display JPG file %s failed!", pszPath));
        break;
    case EPictureResult::CreateFailed:
        LogError(StrFormat("Create file %s failed: %s", pszPath, std::strerror(outcome.nErrno)));
        break;
    case EPictureResult::WriteFailed:
        LogError(StrFormat("Write file %s failed: %s", pszPath, std::strerror(outcome.nErrno)));
        break;
    case EPictureResult::DeleteFailed:
        LogError(StrFormat("Delete %s failed!", pszPath));
        break;
    case EPictureResult::SaveRefused:
    {
        const char* pszWhy = "no start mark FF D8";
        if (outcome.verdict == EPictureVerdict::NoEndMark)
            pszWhy = "no end mark FF D9";
        else if (outcome.verdict == EPictureVerdict::TrailingBytes)
            pszWhy = "other bytes after its end mark FF D9";
        else if (outcome.verdict == EPictureVerdict::Empty)
            pszWhy = "no bytes";
        LogError(StrFormat("Picture %s is incomplete (%s): kept as .tmp, not saved as .jpg",
                           pszPath, pszWhy));
        break;
    }
    }
}

void CPictrelDlg::ShotModeChanged(int)
{
    RunOnUiThread([this]() { UpdateControls(); });
}

void CPictrelDlg::LineSilent(const CSilence& silence)
{
    // Any thread: the port number is the one this window opened.
    const std::string port = StrFormat("COM%d", m_nOpenPort.load());
    ShowLogLine(TimePrefix("(%02d:%02d:%02d) Error:%s", SilenceLine(silence, port)), true,
                port + " is " + silence.strDevice);
}

void CPictrelDlg::PortLost(const std::string& strDevice)
{
    LogError(PortLostLine(strDevice));
}

void CPictrelDlg::PortHungUp()
{
    // The shot has been ended; closing the port here lets Open work again.
    // Posted to the event loop rather than queued with the window updates:
    // a handler's own log call drains that queue, and the close must never
    // run inside a handler that is using the port.
    QMetaObject::invokeMethod(
        this,
        [this]()
        {
            if (m_bPortOpen)
                OnClose();
        },
        Qt::QueuedConnection);
}

BOOL CPictrelDlg::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PROCESS_THREAD)
        return FALSE;
    RunOnUiThread([this, wParam, lParam]() { OnProcessThread(wParam, lParam); });
    return TRUE;
}

LPARAM CPictrelDlg::OnProcessThread(WPARAM, LPARAM lParam)
{
    if (lParam == 1 || lParam == 2)
        LogError("Serial receiving thread kicked out of!");
    else
        LogError("OnProcessThread unknown lParam !");
    return 0;
}

// ---------------------------------------------------------------- window

void CPictrelDlg::OnSysCommand(unsigned nID)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
    {
        CAboutDlg about(this);
        about.exec();
    }
}

void CPictrelDlg::contextMenuEvent(QContextMenuEvent* pEvent)
{
    // Linux window managers have no system menu an application can extend;
    // the About entry lives in the window's context menu instead.
    const std::string entry = AppResources().String(IDS_ABOUTBOX);
    if (entry.empty())
        return;
    QMenu menu(this);
    // An entry chosen is a user action: it lets go of a held error line, so
    // that what the entry reports shows.
    connect(&menu, &QMenu::triggered, this, [this]() { m_bErrorHeld = false; });
    connect(menu.addAction(QStringLiteral("Log…")), &QAction::triggered, this,
            &CPictrelDlg::OnLogHistory, Qt::QueuedConnection);
    QAction* pFind = menu.addAction(QStringLiteral("Find camera…"));
    // The window's own open port would only show up as busy.
    pFind->setEnabled(!m_bFinding && !m_bPortOpen);
    connect(pFind, &QAction::triggered, this, &CPictrelDlg::OnFindCamera, Qt::QueuedConnection);
    menu.addSeparator();
    QAction* pAbout = menu.addAction(QString::fromStdString(entry));
    // Queued, so that the menu has closed before the About box runs.
    connect(
        pAbout, &QAction::triggered, this, [this]() { OnSysCommand(IDM_ABOUTBOX); },
        Qt::QueuedConnection);
    menu.exec(pEvent->globalPos());
}

void CPictrelDlg::closeEvent(QCloseEvent* pEvent)
{
    // The close box ends the dialog like Escape: no validation.
    pEvent->accept();
    reject();
}

void CPictrelDlg::OnExit()
{
    if (UpdateData(TRUE))
        accept();
}
