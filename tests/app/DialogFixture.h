// A window under test: the dialog with its port list pointed at a virtual
// camera, message boxes recorded, and helpers that let queued UI work run.
#pragma once

#include "app/PictrelDlg.h"
#include "camera/SerialCamera.h"
#include "sim/VirtualCamera.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Runs the UI event loop until pred holds or timeoutMs passes.
inline bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    // The steady clock keeps the timeout right when the system time is changed during a test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so it is looked at once even with a timeout of
    // 0, and again after the last round of events.
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the full time whatever happens, which suits checks that something does not occur.
inline void Pump(int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

class DialogFixture : public ::testing::Test
{
protected:
    // Call this before CreateDialog, which reads the camera's device path when it fills the port
    // map.
    void StartCamera(const CCamSimConfig& cfg = {})
    {
        m_pCamera = std::make_unique<CVirtualCamera>(cfg);
        ASSERT_TRUE(m_pCamera->Start());
    }

    // Builds the window; COM1 goes to the virtual camera when one runs.
    void CreateDialog(std::map<unsigned, std::string> ports = {})
    {
        ASSERT_TRUE(m_dir.isValid());
        CAppOptions options;
        options.strPictureDir = m_dir.path().toStdString() + "/";
        CPortMap map;
        // A path the test gives for port 1 wins over the camera.
        if (m_pCamera && !ports.count(1))
            ports[1] = m_pCamera->SlavePath();
        // With a camera and no argument, port 1 leads to the camera and ports 2 to 4 to the path
        // that does not exist.
        for (const auto& [n, path] : ports)
            map.Set(n, path);
        // Unmapped ports must never reach a real device of this machine.
        for (unsigned n = 1; n <= 4; ++n)
            if (!map.IsMapped(n))
                map.Set(n, "/nonexistent/kmv210-test-port");
        m_pDlg = std::make_unique<CPictrelDlg>(options, map);
    }

    void TearDown() override
    {
        // The window goes first, so that it lets go of its port while the camera at the other end
        // still exists.
        m_pDlg.reset();
        m_pCamera.reset();
    }

    // The cast gives null when the control is of another kind.
    QAbstractButton* Button(int id) const { return qobject_cast<QAbstractButton*>(m_pDlg->Control(id)); }
    QComboBox* Combo(int id) const { return qobject_cast<QComboBox*>(m_pDlg->Control(id)); }
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(m_pDlg->Control(id)); }
    QListWidget* Log() const { return qobject_cast<QListWidget*>(m_pDlg->Control(IDC_LOG)); }
    std::string LogText() const
    {
        QListWidget* pLog = Log();
        return pLog->count() ? pLog->item(pLog->count() - 1)->text().toStdString() : std::string();
    }
    bool LogEndsWith(const std::string& tail, int timeoutMs = 5000)
    {
        return PumpUntil(
            [&] {
                // Read anew each round, as queued work may add lines. Only the last line is
                // compared, so a later one hides a match.
                std::string line = LogText();
                // The length test comes first: the subtraction would wrap for a line shorter than
                // the tail.
                return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
            },
            timeoutMs);
    }
    void Select(int comboId, const char* text)
    {
        QComboBox* pCombo = Combo(comboId);
        // An unknown text gives index -1, which clears the selection.
        pCombo->setCurrentIndex(pCombo->findText(QString::fromUtf8(text)));
    }
    void OpenPort(int portIndex = 0, const char* baud = "38400")
    {
        // The index counts from 0, so the default takes the first port in the list.
        Combo(IDC_PORT)->setCurrentIndex(portIndex);
        Select(IDC_BAUD, baud);
        Button(IDC_OPEN)->click();
    }

    CMessageBoxRecorder m_boxes;
    QTemporaryDir m_dir;
    std::unique_ptr<CVirtualCamera> m_pCamera;
    std::unique_ptr<CPictrelDlg> m_pDlg;
};
