/*
 * Decodes a picture file on the calling thread and shows it on the UI thread. ShowFile gets a
 * finished picture from LoadFile and passes it through m_uiQueue to ShowPicture, which replaces
 * m_pDib and requests a repaint. paintEvent then fills the background and lets PaintPicture place
 * the picture by its size. The shared pointer is the one thing that crosses between the threads.
 */
#include "image/ImageStatic.h"

#include "image/Jpeg.h"
#include "image/dibapi.h"
#include "platform/PathSplit.h"
#include "platform/gdi/GdiBlit.h"

#include <QMetaObject>
#include <QThread>

#include <strings.h>

namespace
{
// The extension includes its dot and case is ignored: ".JPG" passes, ".bmp" does not. A ".tmp"
// file is decoded as a JPEG too.
bool IsPictureExtension(const char* ext)
{
    for (const char* known : {".jpg", ".jpe", ".jpeg", ".tmp"})
        if (strcasecmp(ext, known) == 0)
            return true;
    return false;
}
} // namespace

// An empty CDib stands in until the first picture, so paintEvent and DibHandle can use m_pDib
// without a null check.
CImageStatic::CImageStatic(QWidget* pParent)
    : QWidget(pParent), m_pDib(std::make_shared<const CDib>()),
      m_uiQueue(
          [this](std::function<void()> fn)
          {
              if (QThread::currentThread() == thread())
                  fn();
              else
                  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
          })
{
}

CImageStatic::~CImageStatic() = default;

void CImageStatic::SetUiQueue(UiQueue queue)
{
    m_uiQueue = std::move(queue);
}

BOOL CImageStatic::ShowFile(const std::string& path)
{
    std::shared_ptr<const CDib> pPicture = LoadFile(path);
    // Taken before the move below, which leaves pPicture empty.
    const BOOL bResult = pPicture ? TRUE : FALSE;
    m_uiQueue([this, pPicture = std::move(pPicture)]() mutable
              { ShowPicture(std::move(pPicture)); });
    return bResult;
}

std::shared_ptr<const CDib> CImageStatic::LoadFile(const std::string& path)
{
    char drive[3], dir[256], fname[256], ext[256];
    SplitPath(path.c_str(), drive, dir, fname, ext);
    if (!IsPictureExtension(ext))
        return nullptr;
    JpegFile jpeg;
    if (!jpeg.Load(path))
        return nullptr;
    // The JpegFile deletes its DIB when this function returns, so the picture needs a block of its
    // own.
    HGLOBAL hCopy = CloneGlobalBlock(jpeg.GetDib()->GetDibHandle());
    if (!hCopy)
        return nullptr;
    auto pPicture = std::make_shared<CDib>();
    pPicture->AttachDib(hCopy);
    return pPicture;
}

void CImageStatic::ShowPicture(std::shared_ptr<const CDib> pPicture)
{
    // The previous picture goes here, on the UI thread, unless a paint still
    // holds it.
    if (pPicture)
        m_pDib = std::move(pPicture);
    update();
}

HGLOBAL CImageStatic::DibHandle() const
{
    return m_pDib->GetDibHandle();
}

void CImageStatic::paintEvent(QPaintEvent*)
{
    CPaintDC dc(this);
    const QRect client = rect();
    // QRect's right and bottom are the last pixels inside, while a RECT ends one past them: a
    // width of 640 gives right() 639 and an edge of 640.
    const RECT rc{client.left(), client.top(), client.right() + 1, client.bottom() + 1};
    const QColor face = palette().color(QPalette::Button);
    FillSolidRect(&dc, rc, RGB(BYTE(face.red()), BYTE(face.green()), BYTE(face.blue())));

    const std::shared_ptr<const CDib> pPicture = m_pDib;
    if (!pPicture->IsEmpty())
        PaintPicture(&dc, *pPicture);
}

void CImageStatic::PaintPicture(CDC* pDC, const CDib& picture)
{
    const LONG w = DibPixelWidthFromHandle(picture.GetDibHandle());
    const LONG h = DibPixelHeightFromHandle(picture.GetDibHandle());
    if (w == 320 && h == 240)
        picture.Display(pDC, 160, 120, SRCCOPY);
    else
        picture.Display(pDC, 0, 0, SRCCOPY);
}
