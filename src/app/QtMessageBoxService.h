// The window's message-box service.
//
// On the UI thread a box is modal and the caller waits for OK, as the
// framework's boxes do. From any other thread the box is handed to the UI
// thread and shown without blocking the caller: those threads may hold the
// engine's receive lock or the file lock, which the UI thread itself takes,
// so waiting for the UI there could deadlock.
#pragma once

#include "platform/MessageBox.h"

#include <QObject>

class CQtMessageBoxService : public QObject, public IMessageBoxService
{
    Q_OBJECT
public:
    explicit CQtMessageBoxService(QObject* pParent = nullptr);
    ~CQtMessageBoxService() override;
    void Show(const std::string& text, const std::string& caption, MbIcon icon) override;

private:
    IMessageBoxService* m_pPrevious;
};
