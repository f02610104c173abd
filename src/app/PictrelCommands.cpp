// The handlers of CPictrelDlg's buttons: port, camera settings, shots and files.
#include "app/PictrelDlg.h"

#include "camera/SerialCamera.h"
#include "capture/HexString.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

// ---------------------------------------------------------------- port

void CPictrelDlg::SetPortToolTips(const std::string& failure)
{
    for (int i = 0; i < m_comboPort->count(); ++i)
    {
        unsigned portnr = static_cast<unsigned>(i + 1);
        m_comboPort->setItemData(i, QString::fromStdString(m_portMap.DevicePath(portnr)),
                                 Qt::ToolTipRole);
    }
    unsigned current = static_cast<unsigned>(m_comboPort->currentIndex() + 1);
    QString tip =
        QStringLiteral("%1 opens %2")
            .arg(m_comboPort->currentText(), QString::fromStdString(m_portMap.DevicePath(current)));
    if (!failure.empty())
        tip += QStringLiteral("\n") + QString::fromStdString(failure);
    m_comboPort->setToolTip(tip);
}

void CPictrelDlg::SetPortOpen(BOOL bOpen)
{
    Control(IDC_OPEN)->setVisible(!bOpen);
    Control(IDC_CLOSE)->setVisible(bOpen);
    m_bPortOpen = bOpen;
    UpdateControls();
}

void CPictrelDlg::OnOpen()
{
    const int nPort = m_comboPort->currentIndex() + 1;
    const int nBaud = m_comboBaud->currentText().toInt();
    m_nOpenPort = nPort;
    BOOL bOpen = m_session.Open(m_portMap, static_cast<UINT>(nPort), static_cast<UINT>(nBaud));
    if (bOpen)
    {
        LogMessage(StrFormat("Open COM%d success, Baud rate %d", nPort, nBaud));
        SetPortToolTips(std::string());
    }
    else
    {
        LogError(StrFormat("Open COM%d failed, Baud Rate%d", nPort, nBaud));
        std::string reason = m_session.LastOpenError();
        TRACE("Open COM%d (%s) failed: %s\n", nPort, m_session.DevicePath().c_str(),
              reason.c_str());
        SetPortToolTips(reason);
    }
    SetPortOpen(bOpen);
}

void CPictrelDlg::OnClose()
{
    m_session.Close();
    LogMessage("Close com");
    SetPortOpen(FALSE);
}

// ---------------------------------------------------------------- camera settings

void CPictrelDlg::OnRest()
{
    if (!UseControls())
        return;
    m_session.Reset();
}

void CPictrelDlg::On320x240()
{
    if (!UseControls())
        return;
    m_session.SetImageSize(1);
}

void CPictrelDlg::On640x480()
{
    if (!UseControls())
        return;
    m_session.SetImageSize(2);
}

void CPictrelDlg::OnOneShot()
{
    UpdateData(TRUE);
}

void CPictrelDlg::On512Once()
{
    UpdateData(TRUE);
}

void CPictrelDlg::OnPowerSaving()
{
    if (!UseControls())
        return;
    m_session.SetPowerSaving(true);
}

void CPictrelDlg::OnExitPowerSaving()
{
    if (!UseControls())
        return;
    m_session.SetPowerSaving(false);
}

void CPictrelDlg::OnSetting()
{
    if (!UseControls())
        return;
    auto* pEdit = qobject_cast<QLineEdit*>(Control(IDC_COMPRESS));
    std::string text = pEdit->text().toStdString();
    // An empty box and a number above FF are refused: the camera takes one
    // byte, and sending 00 or the low byte would set a rate nobody typed.
    if (text.find_first_not_of(" \t") == std::string::npos)
        return RefuseCompressRate(pEdit);
    int result = ParseHexString(text.c_str());
    if (result == -1)
    {
        // Letters beyond F have had their warning; a number too large for 32
        // bits has not.
        if (!HasLetterBeyondF(text))
            RefuseCompressRate(pEdit);
        return;
    }
    if (result < 0 || result > 0xFF)
        return RefuseCompressRate(pEdit);
    m_session.SetCompressRate(static_cast<BYTE>(result));
}

void CPictrelDlg::RefuseCompressRate(QLineEdit* pEdit)
{
    AfxMessageBox("Enter the compression rate in hexadecimal, from 00 to FF.");
    pEdit->setFocus();
    pEdit->selectAll();
}

void CPictrelDlg::OnModify()
{
    if (!UseControls())
        return;
    const int nRate = m_comboNewBaud->currentText().toInt();
    const int nOldRate = static_cast<int>(m_session.Baud());
    const std::string device = m_session.DevicePath();
    LogMessage("Note: modify serial rate does not need to return!");
    // The frame must have left the port before the driver stops.
    m_session.ChangeCameraRate(nRate, 1000);
    LogMessage("Close com");
    SetPortOpen(FALSE);
    // The camera never answers a speed change: only asking it at the new
    // rate tells whether it took it.
    CheckCameraRate(device, nRate, nOldRate, m_nSerialNo);
}

BOOL CPictrelDlg::UseControls()
{
    if (!UpdateData(TRUE))
        return FALSE;
    m_session.UseSerialNumber(m_nSerialNo);
    return TRUE;
}

// ---------------------------------------------------------------- shots and files

void CPictrelDlg::OnSingleShot()
{
    if (!UpdateData(TRUE))
        return;
    Capture().SingleShot(m_nSerialNo);
    m_strPath = Capture().GetPath();
    UpdateControls();
}

void CPictrelDlg::OnContinuesShot()
{
    if (!UpdateData(TRUE))
        return;
    Capture().ContinuesShot(m_nSerialNo);
    UpdateControls();
}

void CPictrelDlg::OnStopShot()
{
    Capture().StopShot();
    UpdateControls();
}

void CPictrelDlg::OnSavePictures()
{
    const std::string shown = Capture().GetShownFile();
    std::string saved = Capture().SavePictures();
    if (!saved.empty())
        LogMessage("Saved " + saved);
    else if (shown.empty() || !PathFileExists(shown))
        LogMessage("No picture to save");
    // Otherwise the rename failed and its box has said why.
}

void CPictrelDlg::OnBrowse()
{
    // Starts in the folder the Path box names now.
    QString current = qobject_cast<QLineEdit*>(Control(IDC_PATH))->text();
    QString dir = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select a folder"),
                                                    current, QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return;
    m_strPath = dir.toStdString();
    Capture().SetPath(m_strPath);
    UpdateData(FALSE);
}
