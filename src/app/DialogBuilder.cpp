/*
 * Turns a dialog template into live Qt widgets. Build sets the font, derives the pixel scale from
 * it, then walks the controls in template order: Create picks a widget by kind, and Build places
 * it, records it and links it into the tab chain. Kinds that Create does not know go to the custom
 * factory and then to a plain label. The widgets made here are children of the dialog, which owns
 * them; the builder keeps bare pointers that are valid only while they live.
 */
#include "app/DialogBuilder.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>

CDialogUnits CDialogUnits::FromFont(const QFont& font)
{
    QFontMetrics fm(font);
    // The window system's average width: the extent of the 52 Latin letters,
    // halved and rounded.
    int extent = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // An extent of 364 gives 364 / 26 = 14, then (14 + 1) / 2 = 7 pixels, so 1.75 pixels per unit.
    // An extent of 312 gives 6 pixels and exactly the lower bound of 1.5.
    int baseX = (extent / 26 + 1) / 2;
    int baseY = fm.height();
    CDialogUnits units;
    units.dScaleX = std::max(1.5, baseX / 4.0);
    units.dScaleY = std::max(1.5, baseY / 8.0);
    return units;
}

QRect CDialogUnits::ToPixels(int x, int y, int cx, int cy) const
{
    // Rounds the edges, not the sizes, so that controls which touch in the template touch on
    // screen. At a scale of 1.5, x = 1 and cx = 1 give the edges 2 and 3, a width of 1; rounding
    // the width by itself would give 2 and overlap a neighbour at x = 2.
    int left = static_cast<int>(std::lround(x * dScaleX));
    int top = static_cast<int>(std::lround(y * dScaleY));
    int right = static_cast<int>(std::lround((x + cx) * dScaleX));
    int bottom = static_cast<int>(std::lround((y + cy) * dScaleY));
    return QRect(left, top, right - left, bottom - top);
}

QFont DialogFont(const CDialogTemplate& tmpl)
{
    QFont font;
    font.setFamilies({QString::fromStdString(tmpl.strFont), QStringLiteral("SimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSize(tmpl.nPointSize);
    return font;
}

// Keeps references, not copies: the template and the table must outlive the builder.
CDialogBuilder::CDialogBuilder(const CDialogTemplate& tmpl, const CResourceTable& resources)
    : m_tmpl(tmpl), m_resources(resources)
{
}

void CDialogBuilder::Build(QDialog* pDialog)
{
    QFont font = DialogFont(m_tmpl);
    pDialog->setFont(font);
    m_units = CDialogUnits::FromFont(font);
    pDialog->setWindowTitle(QString::fromStdString(m_tmpl.strCaption));
    QRect size = m_units.ToPixels(0, 0, m_tmpl.cx, m_tmpl.cy);
    pDialog->setFixedSize(size.size());

    QWidget* pPrevious = nullptr;
    for (const auto& ctl : m_tmpl.controls)
    {
        QWidget* pWidget = Create(ctl, pDialog);
        QRect rect = m_units.ToPixels(ctl.x, ctl.y, ctl.cx, ctl.cy);
        // A drop-down list's height in the template is that of its open list.
        if (auto* pCombo = qobject_cast<QComboBox*>(pWidget))
            rect.setHeight(std::min(rect.height(), pCombo->sizeHint().height()));
        pWidget->setGeometry(rect);
        if (ctl.Has("HIDDEN"))
            pWidget->hide();
        // A control with a negative id is reachable only through Widgets; of two controls with one
        // id, Control finds the later.
        if (ctl.nId >= 0)
            m_byId[ctl.nId] = pWidget;
        m_widgets.push_back(pWidget);
        if (pWidget->focusPolicy() != Qt::NoFocus)
        {
            if (pPrevious)
                QWidget::setTabOrder(pPrevious, pWidget);
            pPrevious = pWidget;
        }
    }
    // Group boxes are frames behind the controls they surround.
    for (QWidget* pWidget : m_widgets)
        if (qobject_cast<QGroupBox*>(pWidget))
            pWidget->lower();
}

QWidget* CDialogBuilder::Control(int nId) const
{
    auto it = m_byId.find(nId);
    return it == m_byId.end() ? nullptr : it->second;
}

// Only the id of a group's first radio button finds the group; any other id gives null.
QButtonGroup* CDialogBuilder::RadioGroup(int nFirstId) const
{
    auto it = m_groups.find(nFirstId);
    return it == m_groups.end() ? nullptr : it->second;
}

QWidget* CDialogBuilder::CreateRadio(const CControlTemplate& ctl, QWidget* pParent)
{
    auto* pRadio = new QRadioButton(QString::fromStdString(ctl.strCaption), pParent);
    // Without a current group, a radio button starts one even if it lacks the GROUP style. The
    // size below is read before the button is added, so three buttons in a group get 0, 1 and 2.
    if (ctl.Has("GROUP") || !m_pCurrentGroup)
    {
        m_pCurrentGroup = new QButtonGroup(pParent);
        m_nCurrentGroupId = ctl.nId;
        m_groups[ctl.nId] = m_pCurrentGroup;
    }
    // Index within the group is what data exchange stores.
    m_pCurrentGroup->addButton(pRadio, static_cast<int>(m_pCurrentGroup->buttons().size()));
    return pRadio;
}

QWidget* CDialogBuilder::Create(const CControlTemplate& ctl, QWidget* pParent)
{
    const QString caption = QString::fromStdString(ctl.strCaption);
    const std::string& kind = ctl.strKind;
    // Any control other than a radio button ends the current radio group.
    if (kind != "RADIOBUTTON")
        m_pCurrentGroup = nullptr;

    if (kind == "COMBOBOX")
    {
        auto* pCombo = new QComboBox(pParent);
        std::vector<std::string> items = ctl.Items();
        if (ctl.Has("SORT"))
            std::sort(items.begin(), items.end());
        for (const auto& item : items)
            pCombo->addItem(QString::fromStdString(item));
        // Qt selects the first item added to an empty combo box; -1 leaves the box with no
        // selection.
        pCombo->setCurrentIndex(-1);
        return pCombo;
    }
    if (kind == "PUSHBUTTON" || kind == "DEFPUSHBUTTON")
    {
        auto* pButton = new QPushButton(caption, pParent);
        // Buttons in a QDialog are auto-default unless told otherwise, and one with the focus
        // would take Enter from the DEFPUSHBUTTON.
        pButton->setAutoDefault(false);
        if (kind == "DEFPUSHBUTTON")
            pButton->setDefault(true);
        return pButton;
    }
    if (kind == "RADIOBUTTON")
        return CreateRadio(ctl, pParent);
    if (kind == "EDITTEXT")
    {
        auto* pEdit = new QLineEdit(caption, pParent);
        pEdit->setReadOnly(ctl.Has("READONLY"));
        return pEdit;
    }
    if (kind == "GROUPBOX")
        return new QGroupBox(caption, pParent);
    if (kind == "LTEXT")
    {
        auto* pLabel = new QLabel(caption, pParent);
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setWordWrap(true);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return pLabel;
    }
    if (kind == "LISTBOX")
    {
        auto* pList = new QListWidget(pParent);
        pList->setSortingEnabled(ctl.Has("SORT"));
        pList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return pList;
    }
    if (kind == "PROGRESS")
    {
        auto* pProgress = new QProgressBar(pParent);
        pProgress->setTextVisible(false);
        pProgress->setRange(0, 100);
        pProgress->setValue(0);
        return pProgress;
    }
    if (m_factory)
    {
        if (QWidget* pCustom = m_factory(ctl, pParent))
            return pCustom;
    }
    // Reached for kinds not handled above when no factory is set or the factory returned null.
    auto* pFrame = new QLabel(pParent);
    if (ctl.Has("SUNKEN"))
        pFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return pFrame;
}
