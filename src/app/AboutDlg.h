// CAboutDlg: the About box (template 100), shown from the window's context
// menu. UI thread only.
#pragma once

#include <QDialog>
#include <memory>

class CDialogBuilder;

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);
    ~CAboutDlg() override;

private:
    std::unique_ptr<CDialogBuilder> m_pBuilder;
};
