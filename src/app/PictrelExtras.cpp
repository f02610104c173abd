// CPictrelDlg's extras: the log history window, "Find camera…" in the
// context menu, which searches COM1..COM4 off the UI thread and fills in the
// port, the rate and the serial number it finds (nothing is opened), and
// Modify's check of the rate the camera answers at.
#include "app/PictrelDlg.h"

#include "app/LogHistoryDlg.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"
#include "serial/SerialDevice.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

void CPictrelDlg::AddToLogHistory(const std::string& line)
{
    m_logHistory.Add(line);
    if (m_pLogDlg)
        m_pLogDlg->LinesAdded(); // nothing while it is hidden
}

void CPictrelDlg::OnLogHistory()
{
    if (!m_pLogDlg)
        m_pLogDlg = new CLogHistoryDlg(m_logHistory, this);
    m_pLogDlg->show();
    m_pLogDlg->raise();
    m_pLogDlg->activateWindow();
}

void CPictrelDlg::OnFindCamera()
{
    if (m_bFinding || m_bPortOpen)
        return;
    if (m_finder.joinable())
        m_finder.join(); // the last search has posted its result already
    if (!UpdateData(TRUE))
        return;
    std::vector<std::string> devices;
    for (unsigned n = 1; n <= 4; ++n)
    {
        std::string path = m_portMap.DevicePath(n);
        if (std::find(devices.begin(), devices.end(), path) == devices.end())
            devices.push_back(path);
    }
    m_bFinding = true;
    UpdateControls();
    LogMessage("Looking for the camera on COM1 to COM4...");
    const int nSerialNo = m_nSerialNo;
    m_finder = std::thread(
        [this, devices, nSerialNo]
        {
            CCameraSearch search = FindCameras(devices, kCameraSearchRates, nSerialNo,
                                               kCameraSearchWaitMs, &m_bCancelFind);
            RunOnUiThread([this, search, devices] { ApplyFoundCamera(search, devices); });
        });
}

void CPictrelDlg::ApplyFoundCamera(const CCameraSearch& search,
                                   const std::vector<std::string>& devices)
{
    m_bFinding = false;
    UpdateControls();
    for (const COpenFailure& failure : search.skipped)
    {
        const std::string reason = failure.bSettings
                                       ? failure.strDevice + ": not usable as a serial device"
                                       : CommOpenFailureText(failure.strDevice, failure.nError);
        TRACE("Find camera: %s\n", reason.c_str());
    }
    if (search.found.empty())
    {
        // The rates in the order the search tried them: "38400, 115200, ... and 9600".
        std::string rates;
        const std::vector<unsigned>& order = kCameraSearchRates;
        for (size_t i = 0; i < order.size(); ++i)
            rates += (i == 0 ? "" : i + 1 == order.size() ? " and " : ", ") + std::to_string(order[i]);
        LogMessage(StrFormat("No camera found on COM1 to COM4 (%zu devices, each at %s baud)",
                             devices.size(), rates.c_str()));
        return;
    }
    const CCameraFound& found = search.found.front();
    int nPort = 0;
    for (unsigned n = 1; n <= 4 && nPort == 0; ++n)
        if (m_portMap.DevicePath(n) == found.strDevice)
            nPort = static_cast<int>(n);
    if (nPort == 0)
        return; // the map changed under the search: nothing to point at
    // The boxes of an open port are never changed under it: the find is only told.
    if (!m_bPortOpen)
    {
        m_comboPort->setCurrentIndex(nPort - 1);
        m_comboBaud->setCurrentIndex(m_comboBaud->findText(QString::number(found.nBaud)));
        m_nSerialNo = found.nSerialNo;
        qobject_cast<QLineEdit*>(Control(IDC_SN))->setText(QString::number(found.nSerialNo));
    }
    LogMessage(StrFormat("Found the camera on COM%d (%s): %u baud, serial number %d", nPort,
                         found.strDevice.c_str(), found.nBaud, found.nSerialNo));
}

void CPictrelDlg::CheckCameraRate(const std::string& device, int nNewBaud, int nOldBaud,
                                  int nSerialNo)
{
    if (m_finder.joinable())
        m_finder.join();
    m_bFinding = true;
    UpdateControls();
    m_finder = std::thread(
        [this, device, nNewBaud, nOldBaud, nSerialNo]
        {
            int nAnswered = 0;
            if (CameraAnswersAt(device, static_cast<unsigned>(nNewBaud), nSerialNo))
                nAnswered = nNewBaud;
            else if (!m_bCancelFind && nOldBaud != nNewBaud &&
                     CameraAnswersAt(device, static_cast<unsigned>(nOldBaud), nSerialNo))
                nAnswered = nOldBaud;
            RunOnUiThread([this, nAnswered, nNewBaud, nOldBaud]
                          { ApplyCheckedRate(nAnswered, nNewBaud, nOldBaud); });
        });
}

void CPictrelDlg::ApplyCheckedRate(int nAnswered, int nNewBaud, int nOldBaud)
{
    m_bFinding = false;
    UpdateControls();
    if (nAnswered == 0)
    {
        LogError(StrFormat("The camera answers neither at %d nor at %d baud: try Find camera",
                           nNewBaud, nOldBaud));
        return;
    }
    if (nAnswered == nNewBaud)
        LogMessage(StrFormat("The camera now answers at %d", nAnswered));
    else
        LogMessage(StrFormat("The camera still answers at %d", nAnswered));
    // The port is closed (Modify closed it), so the box is free to follow.
    const int index = m_comboBaud->findText(QString::number(nAnswered));
    if (!m_bPortOpen && index >= 0)
        m_comboBaud->setCurrentIndex(index);
}
