/*
 * Shows message boxes through Qt and acts as the installed message-box service from construction
 * to destruction. Show compares the calling thread with the one this object lives in. On that
 * thread the box runs its own event loop until it is closed; from another thread the call becomes
 * a queued event.
 */
#include "app/QtMessageBoxService.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace
{
QMessageBox::Icon ToQt(MbIcon icon)
{
    switch (icon)
    {
    case MbIcon::Error:
        return QMessageBox::Critical;
    case MbIcon::Warning:
        return QMessageBox::Warning;
    case MbIcon::Information:
        return QMessageBox::Information;
    case MbIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

CQtMessageBoxService::CQtMessageBoxService(QObject* pParent)
    : QObject(pParent), m_pPrevious(SetMessageBoxService(this))
{
}

// Puts back the service found at construction, so nested services must be destroyed in reverse
// order of creation.
CQtMessageBoxService::~CQtMessageBoxService()
{
    SetMessageBoxService(m_pPrevious);
}

void CQtMessageBoxService::Show(const std::string& text, const std::string& caption, MbIcon icon)
{
    const QString qText = QString::fromStdString(text);
    const QString qCaption = QString::fromStdString(caption);
    const QMessageBox::Icon qIcon = ToQt(icon);
    if (QThread::currentThread() == thread())
    {
        QMessageBox box(qIcon, qCaption, qText, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
        return;
    }
    // Captured by value, because Show may have returned before the lambda runs.
    QMetaObject::invokeMethod(
        this,
        [qText, qCaption, qIcon]() {
            // On the heap because open() returns at once; WA_DeleteOnClose frees it.
            auto* pBox = new QMessageBox(qIcon, qCaption, qText, QMessageBox::Ok, QApplication::activeWindow());
            pBox->setAttribute(Qt::WA_DeleteOnClose);
            pBox->open();
        },
        Qt::QueuedConnection);
}
