#include "image/ImageStatic.h"

#include "image/Jpeg.h"
#include "image/dibapi.h"
#include "platform/PathSplit.h"
#include "platform/gdi/GdiBlit.h"

#include <QMetaObject>

#include <strings.h>

namespace
{
bool IsPictureExtension(const char* ext)
{
    for (const char* known : {".jpg", ".jpe", ".jpeg", ".tmp"})
        if (strcasecmp(ext, known) == 0)
            return true;
    return false;
}
} // namespace

CImageStatic::CImageStatic(QWidget* pParent) : QWidget(pParent), m_pDib(new CDib) {}

CImageStatic::~CImageStatic()
{
    delete m_pDib;
}

BOOL CImageStatic::ShowFile(const std::string& path)
{
    const BOOL bResult = LoadFile(path);
    // Safe from any thread: the repaint runs later on the UI thread.
    QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
    return bResult;
}

BOOL CImageStatic::LoadFile(const std::string& path)
{
    char drive[3], dir[256], fname[256], ext[256];
    SplitPath(path.c_str(), drive, dir, fname, ext);
    if (!IsPictureExtension(ext))
        return FALSE;
    JpegFile jpeg;
    if (!jpeg.Load(path))
        return FALSE;
    HGLOBAL hCopy = CloneGlobalBlock(jpeg.GetDib()->GetDibHandle());
    if (!hCopy)
        return FALSE;
    CLockGuard lock(m_csDib);
    m_pDib->AttachDib(hCopy);
    return TRUE;
}

HGLOBAL CImageStatic::DibHandle()
{
    CLockGuard lock(m_csDib);
    return m_pDib->GetDibHandle();
}

void CImageStatic::paintEvent(QPaintEvent*)
{
    CPaintDC dc(this);
    const QRect client = rect();
    const RECT rc{client.left(), client.top(), client.right() + 1, client.bottom() + 1};
    const QColor face = palette().color(QPalette::Button);
    FillSolidRect(&dc, rc, RGB(BYTE(face.red()), BYTE(face.green()), BYTE(face.blue())));

    CLockGuard lock(m_csDib);
    if (m_pDib->IsEmpty())
        return;
    const LONG w = DibPixelWidthFromHandle(m_pDib->GetDibHandle());
    const LONG h = DibPixelHeightFromHandle(m_pDib->GetDibHandle());
    if (w == 320 && h == 240)
        m_pDib->Display(&dc, 160, 120, SRCCOPY);
    else
        m_pDib->Display(&dc, 0, 0, SRCCOPY);
}
