// CBmpStatic: paints bitmap resource 133 stretched over its client area. The
// bitmap is loaded at the first paint and kept until the control goes.
//
// Threads: UI thread only.
#pragma once

#include "platform/gdi/GdiWrappers.h"

#include <QWidget>

class CBmpStatic : public QWidget
{
public:
    explicit CBmpStatic(QWidget* pParent = nullptr);
    ~CBmpStatic() override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    HBITMAP m_hBitmap; // resource 133 once loaded; owned through m_bitmap
    CBitmap m_bitmap;
};
