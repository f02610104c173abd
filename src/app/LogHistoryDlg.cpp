#include "app/LogHistoryDlg.h"

#include "app/LogHistory.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CLogHistoryDlg::CLogHistoryDlg(const CLogHistory& history, QWidget* pParent)
    : QDialog(pParent), m_history(history)
{
    setWindowTitle(QStringLiteral("Log"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pCopy =
        pButtons->addButton(QStringLiteral("Copy all"), QDialogButtonBox::ActionRole);
    QPushButton* pSave = pButtons->addButton(QStringLiteral("Save…"), QDialogButtonBox::ActionRole);
    pButtons->addButton(QDialogButtonBox::Close);
    connect(pCopy, &QPushButton::clicked, this, &CLogHistoryDlg::OnCopyAll);
    connect(pSave, &QPushButton::clicked, this, &CLogHistoryDlg::OnSave);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_text);
    pLayout->addWidget(pButtons);
    resize(560, 360);
    for (const std::string& line : m_history.Lines())
        Append(line);
}

void CLogHistoryDlg::Append(const std::string& line)
{
    m_text->appendPlainText(QString::fromStdString(line));
}

QString CLogHistoryDlg::Text() const
{
    return m_text->toPlainText();
}

void CLogHistoryDlg::OnCopyAll()
{
    QApplication::clipboard()->setText(QString::fromStdString(m_history.Text()));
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
