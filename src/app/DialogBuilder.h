// Builds a dialog's widgets from its template.
//
// Dialog units become pixels from the dialog font's metrics, as the window
// system does it: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height. The scale never
// drops below 1.5 pixels per unit (a 9-point font at 96 dpi), so that the
// picture area always holds a whole 640x480 picture.
//
// Threads: UI thread only.
#pragma once

#include "app/DialogTemplate.h"

#include <QFont>
#include <QRect>
#include <functional>
#include <map>

class QButtonGroup;
class QDialog;
class QWidget;

struct CDialogUnits
{
    double dScaleX = 1.5; // pixels per horizontal dialog unit
    double dScaleY = 1.5; // pixels per vertical dialog unit

    static CDialogUnits FromFont(const QFont& font);
    QRect ToPixels(int x, int y, int cx, int cy) const;
};

// The dialog font: the template's face when the machine has it, else the
// fonts with Chinese glyphs that Debian ships, at the template's size.
QFont DialogFont(const CDialogTemplate& tmpl);

class CDialogBuilder
{
public:
    // Makes the widget of a PICTURE or BITMAP control; null for the default.
    using CustomFactory = std::function<QWidget*(const CControlTemplate&, QWidget* pParent)>;

    CDialogBuilder(const CDialogTemplate& tmpl, const CResourceTable& resources);
    void SetCustomFactory(CustomFactory factory) { m_factory = std::move(factory); }

    // Sizes the dialog and creates every control on it, in tab order.
    void Build(QDialog* pDialog);

    QWidget* Control(int nId) const;
    // Controls in creation (tab) order, including unnamed ones.
    const std::vector<QWidget*>& Widgets() const { return m_widgets; }
    const CDialogUnits& Units() const { return m_units; }
    // The radio group that the control with this id belongs to.
    QButtonGroup* RadioGroup(int nFirstId) const;

private:
    QWidget* Create(const CControlTemplate& ctl, QWidget* pParent);
    QWidget* CreateRadio(const CControlTemplate& ctl, QWidget* pParent);

    const CDialogTemplate& m_tmpl;
    const CResourceTable& m_resources;
    CDialogUnits m_units;
    CustomFactory m_factory;
    std::map<int, QWidget*> m_byId;
    std::vector<QWidget*> m_widgets;
    std::map<int, QButtonGroup*> m_groups; // first id of the group -> group
    QButtonGroup* m_pCurrentGroup = nullptr;
    int m_nCurrentGroupId = 0;
};
