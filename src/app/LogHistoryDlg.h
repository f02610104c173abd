// CLogHistoryDlg: the "Log…" window, a view of the window's log history
// ring: the lines it holds in a read-only list (select rows with the mouse
// or the keyboard, Ctrl+C copies them), a note above them when older lines
// have been dropped, and Copy all, Save… and Close.
//
// The list reads its lines from the ring itself; it keeps no copy. While the
// window is hidden it does nothing per line; when shown it catches up with
// the ring at once, and while shown it follows the ring in short batches,
// staying at the newest line when it was there.
//
// Threads: the UI thread only.
#pragma once

#include <QDialog>
#include <string>

class CLogHistory;
class CLogHistoryModel;
class QLabel;
class QTreeView;

class CLogHistoryDlg : public QDialog
{
    Q_OBJECT
public:
    CLogHistoryDlg(const CLogHistory& history, QWidget* pParent);
    ~CLogHistoryDlg() override;

    // The ring has taken new lines: nothing while hidden, a short-batched
    // catch-up while shown.
    void LinesAdded();
    // What the window shows: the note (when shown) and the lines, one a line.
    QString Text() const;
    // The Save… button after its file dialog; false with a message box.
    bool SaveTo(const QString& path);

protected:
    void showEvent(QShowEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void OnCopyAll();
    void OnCopySelected();
    void OnSave();
    void CatchUp();

private:
    // Makes the column as wide as the longest line from firstRow on (and
    // before it, unless bAnew).
    void WidenFor(int firstRow, bool bAnew);

    const CLogHistory& m_history;
    CLogHistoryModel* m_pModel = nullptr;
    QTreeView* m_pList = nullptr;
    QLabel* m_pNote = nullptr;
    bool m_bCatchUpDue = false;
};
