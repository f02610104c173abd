#include "app/LogHistoryDlg.h"

#include "app/LogHistory.h"
#include "platform/MessageBox.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QHeaderView>
#include <QTreeView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace
{
// Lines that come while the window is shown are taken in batches this far
// apart: a whole-image picture logs a hundred lines a second.
constexpr int kCatchUpMs = 50;
// Room beside a row's text for the view's margins and focus frame.
constexpr int kRowSideMargins = 16;
} // namespace

// The rows are the serials [m_first, m_end) of the ring, read from the ring
// when painted. Catching up removes the rows the ring has dropped and adds
// the ones it has taken; a row whose line the ring dropped before the model
// caught up reads as empty until then.
class CLogHistoryModel : public QAbstractListModel
{
public:
    explicit CLogHistoryModel(const CLogHistory& history, QObject* pParent)
        : QAbstractListModel(pParent), m_history(history)
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_end - m_first);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
            return QVariant();
        std::string line;
        m_history.Line(m_first + static_cast<uint64_t>(index.row()), line);
        return QString::fromStdString(line);
    }

    struct CChange
    {
        int removed = 0;  // rows gone from the top
        int firstNew = 0; // the first row added (rowCount() when none)
    };

    CChange CatchUp()
    {
        const CLogHistory::CSpan span = m_history.Span();
        CChange change;
        if (span.first >= m_end || span.first < m_first)
        {
            // Nothing shown is still held (a long time hidden): start anew.
            change.removed = rowCount();
            beginResetModel();
            m_first = span.first;
            m_end = span.end;
            endResetModel();
            return change;
        }
        change.removed = static_cast<int>(span.first - m_first);
        if (change.removed > 0)
        {
            beginRemoveRows(QModelIndex(), 0, change.removed - 1);
            m_first = span.first;
            endRemoveRows();
        }
        change.firstNew = rowCount();
        if (span.end > m_end)
        {
            beginInsertRows(QModelIndex(), rowCount(), static_cast<int>(span.end - m_first) - 1);
            m_end = span.end;
            endInsertRows();
        }
        return change;
    }

    uint64_t Dropped() const { return m_first; }

private:
    const CLogHistory& m_history;
    uint64_t m_first = 0;
    uint64_t m_end = 0;
};

CLogHistoryDlg::CLogHistoryDlg(const CLogHistory& history, QWidget* pParent)
    : QDialog(pParent), m_history(history)
{
    setWindowTitle(QStringLiteral("Log"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_pNote = new QLabel(this);
    m_pNote->hide();
    m_pModel = new CLogHistoryModel(m_history, this);
    // A one-column tree of uniform rows: no per-row layout to keep, and a
    // column as wide as the longest line, so that long lines scroll rather
    // than being cut.
    m_pList = new QTreeView(this);
    m_pList->setModel(m_pModel);
    m_pList->setUniformRowHeights(true);
    m_pList->setRootIsDecorated(false);
    m_pList->setItemsExpandable(false);
    m_pList->setHeaderHidden(true);
    m_pList->header()->setStretchLastSection(false);
    m_pList->setTextElideMode(Qt::ElideNone);
    m_pList->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The list's own Ctrl+C copies only the current row.
    m_pList->installEventFilter(this);

    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pCopy =
        pButtons->addButton(QStringLiteral("Copy all"), QDialogButtonBox::ActionRole);
    QPushButton* pSave = pButtons->addButton(QStringLiteral("Save…"), QDialogButtonBox::ActionRole);
    pButtons->addButton(QDialogButtonBox::Close);
    connect(pCopy, &QPushButton::clicked, this, &CLogHistoryDlg::OnCopyAll);
    connect(pSave, &QPushButton::clicked, this, &CLogHistoryDlg::OnSave);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pNote);
    pLayout->addWidget(m_pList);
    pLayout->addWidget(pButtons);
    resize(560, 360);
}

CLogHistoryDlg::~CLogHistoryDlg() = default;

void CLogHistoryDlg::LinesAdded()
{
    if (!isVisible() || m_bCatchUpDue)
        return;
    m_bCatchUpDue = true;
    QTimer::singleShot(kCatchUpMs, this, &CLogHistoryDlg::CatchUp);
}

void CLogHistoryDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    CatchUp();
    m_pList->scrollToBottom();
}

void CLogHistoryDlg::CatchUp()
{
    m_bCatchUpDue = false;
    QScrollBar* pBar = m_pList->verticalScrollBar();
    const bool bAtNewest = pBar->value() == pBar->maximum();
    const int value = pBar->value();
    const CLogHistoryModel::CChange change = m_pModel->CatchUp();
    WidenFor(change.firstNew, change.firstNew == 0);
    // The rows in view stay in view as older rows go, unless the newest
    // was in view: then the newest stays.
    if (bAtNewest)
        m_pList->scrollToBottom();
    else
        pBar->setValue(std::max(0, value - change.removed));
    const std::string note = CLogHistory::DroppedNote(m_pModel->Dropped());
    m_pNote->setText(QString::fromStdString(note));
    m_pNote->setVisible(!note.empty());
}

void CLogHistoryDlg::WidenFor(int firstRow, bool bAnew)
{
    const QFontMetrics metrics(m_pList->font());
    int width = bAnew ? 0 : m_pList->columnWidth(0);
    for (int row = firstRow; row < m_pModel->rowCount(); ++row)
        width = std::max(width, metrics.horizontalAdvance(m_pModel->index(row).data().toString()) +
                                    kRowSideMargins);
    if (width != m_pList->columnWidth(0))
        m_pList->setColumnWidth(0, width);
}

bool CLogHistoryDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pList && pEvent->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(pEvent)->matches(QKeySequence::Copy))
    {
        OnCopySelected();
        return true;
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

QString CLogHistoryDlg::Text() const
{
    QStringList lines;
    if (!m_pNote->isHidden())
        lines << m_pNote->text();
    for (int row = 0; row < m_pModel->rowCount(); ++row)
        lines << m_pModel->index(row).data().toString();
    return lines.join(QLatin1Char('\n'));
}

void CLogHistoryDlg::OnCopyAll()
{
    QApplication::clipboard()->setText(QString::fromStdString(m_history.Text()));
}

void CLogHistoryDlg::OnCopySelected()
{
    QModelIndexList rows = m_pList->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& row : rows)
        text += row.data().toString() + QLatin1Char('\n');
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool CLogHistoryDlg::SaveTo(const QString& path)
{
    std::string error;
    if (m_history.SaveTo(path.toStdString(), error))
        return true;
    AfxMessageBox("Cannot save the log to " + path.toStdString() + ": " + error);
    return false;
}

void CLogHistoryDlg::OnSave()
{
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save the log"), QStringLiteral("kmv210-log.txt"),
        QStringLiteral("Text files (*.txt);;All files (*)"));
    if (!path.isEmpty())
        SaveTo(path);
}
