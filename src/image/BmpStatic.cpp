/*
 * Paints the bitmap stretched to the widget's current size, loading it at the first paint; a
 * failed load paints nothing and is tried again at the next paint.
 */
#include "image/BmpStatic.h"

#include "image/BitmapResource.h"
#include "platform/gdi/GdiBlit.h"

CBmpStatic::CBmpStatic(QWidget* pParent) : QWidget(pParent), m_hBitmap(nullptr) {}

CBmpStatic::~CBmpStatic() = default; // m_bitmap deletes the bitmap

void CBmpStatic::paintEvent(QPaintEvent*)
{
    CPaintDC dc(this);
    if (!m_hBitmap)
    {
        m_hBitmap = LoadBitmapResource(IDB_LOGO);
        if (!m_hBitmap)
            return;
        m_bitmap.Attach(m_hBitmap);
    }
    BITMAP bm;
    m_bitmap.GetBitmap(&bm);
    HDC hdcMem = CreateCompatibleDC(&dc);
    HBITMAP hOld = SelectObject(hdcMem, m_bitmap.m_hObject);
    const QRect client = rect();
    StretchBlt(&dc, client.left(), client.top(), client.width(), client.height(), hdcMem, 0, 0,
               bm.bmWidth, bm.bmHeight, SRCCOPY);
    // The old bitmap goes back first, so m_bitmap's is not selected in a context being deleted.
    SelectObject(hdcMem, hOld);
    DeleteDC(hdcMem);
}
