/*
 * Loads the dialog table from the embedded Dialogs.txt once, on the first AppResources call, and
 * builds the About box from it; a text that does not parse ends the program through qFatal.
 */
#include "app/AboutDlg.h"

#include "app/DialogBuilder.h"
#include "app/PictrelDlg.h"

#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

const CResourceTable& AppResources()
{
    static const CResourceTable table = []
    {
        QFile file(QStringLiteral(":/res/Dialogs.txt"));
        std::string text;
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll().toStdString();
        std::string error;
        auto parsed = ParseResourceText(text, &error);
        if (!parsed)
            qFatal("res/Dialogs.txt: %s", error.c_str());
        return *parsed;
    }();
    return table;
}

// ---------------------------------------------------------------- About box

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    const CDialogTemplate* pTmpl = AppResources().Dialog(IDD_ABOUTBOX);
    m_pBuilder = std::make_unique<CDialogBuilder>(*pTmpl, AppResources());
    // Must be set before Build, which calls it while creating the controls; null hands the control
    // back to the builder's default.
    m_pBuilder->SetCustomFactory(
        [](const CControlTemplate& ctl, QWidget* pParent) -> QWidget*
        {
            if (ctl.strKind != "ICON")
                return nullptr;
            auto* pLabel = new QLabel(pParent);
            pLabel->setPixmap(QIcon(QStringLiteral(":/res/icon128.png")).pixmap(32, 32));
            return pLabel;
        });
    m_pBuilder->Build(this);
    if (auto* pOk = qobject_cast<QPushButton*>(m_pBuilder->Control(1)))
        connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where CDialogBuilder is a complete type, as unique_ptr needs that to delete it.
CAboutDlg::~CAboutDlg() = default;
