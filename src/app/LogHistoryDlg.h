// CLogHistoryDlg: the "Log…" window, every log line of this run in a
// read-only text box (select and copy with the mouse or Ctrl+C), with Copy
// all, Save… and Close. It stays open beside the main window and takes each
// new line as the log line shows it.
//
// Threads: the UI thread only.
#pragma once

#include <QDialog>
#include <string>

class CLogHistory;
class QPlainTextEdit;

class CLogHistoryDlg : public QDialog
{
    Q_OBJECT
public:
    CLogHistoryDlg(const CLogHistory& history, QWidget* pParent);

    void Append(const std::string& line);
    QString Text() const;
    // The Save… button after its file dialog; false with a message box.
    bool SaveTo(const QString& path);

private slots:
    void OnCopyAll();
    void OnSave();

private:
    const CLogHistory& m_history;
    QPlainTextEdit* m_text = nullptr;
};
