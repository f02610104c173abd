#include "platform/gdi/GdiBlit.h"

#include "platform/gdi/DibConvert.h"
#include "platform/gdi/PaletteDevice.h"

namespace
{
// SRCCOPY is the only raster operation the painting code passes.
bool ApplyRop(QPainter& painter, DWORD rop)
{
    if (rop != SRCCOPY)
        return false;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    return true;
}

// Holds a context's painter for one drawing call.
class CDrawScope
{
public:
    explicit CDrawScope(HDC hdc) : m_hdc(hdc), m_pPainter(hdc ? hdc->BeginDraw() : nullptr) {}
    ~CDrawScope()
    {
        if (m_pPainter)
            m_hdc->EndDraw();
    }
    QPainter* Painter() const { return m_pPainter; }

private:
    HDC m_hdc;
    QPainter* m_pPainter;
};

// Draws the part got of a source rectangle src onto the destination
// rectangle dest, scaled as src maps onto dest by picking the nearest pixel.
// On a palettized context the pixels are first turned into the colours it
// shows, unless the caller has done so (bDeviceColours).
BOOL DrawScaled(HDC hdc, const QRect& dest, const QRect& src, const QImage& source,
                const QRect& got, DWORD rop, bool bDeviceColours = false)
{
    CDrawScope draw(hdc);
    QPainter* pPainter = draw.Painter();
    if (!pPainter || !ApplyRop(*pPainter, rop))
        return FALSE;
    QImage mapped;
    if (hdc->IsPalettized() && !bDeviceColours)
    {
        mapped = source.convertToFormat(QImage::Format_RGB32);
        CDeviceColours(*hdc).MapImage(mapped);
    }
    const QImage& image = mapped.isNull() ? source : mapped;
    const double sx = double(dest.width()) / src.width();
    const double sy = double(dest.height()) / src.height();
    const QRectF target(dest.left() + (got.left() - src.left()) * sx,
                        dest.top() + (got.top() - src.top()) * sy, got.width() * sx,
                        got.height() * sy);
    pPainter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (target.size() == QSizeF(image.size()))
        pPainter->drawImage(target.topLeft(), image);
    else
        pPainter->drawImage(target, image, QRectF(image.rect()));
    return TRUE;
}

BOOL CopyFromContext(const char* op, HDC hdcDest, const QRect& dest, HDC hdcSrc, const QRect& src,
                     DWORD rop)
{
    if (!hdcDest || !hdcSrc || dest.isEmpty() || src.isEmpty())
        return FALSE;
    hdcDest->Record(op, dest, src, rop);
    QImage image;
    QRect got;
    if (!hdcSrc->ReadRegion(src, image, got))
        return FALSE;
    return DrawScaled(hdcDest, dest, src, image, got, rop);
}
} // namespace

BOOL BitBlt(HDC hdcDest, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    return CopyFromContext("BitBlt", hdcDest, QRect(x, y, cx, cy), hdcSrc, QRect(x1, y1, cx, cy),
                           rop);
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                int ySrc, int wSrc, int hSrc, DWORD rop)
{
    return CopyFromContext("StretchBlt", hdcDest, QRect(xDest, yDest, wDest, hDest), hdcSrc,
                           QRect(xSrc, ySrc, wSrc, hSrc), rop);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* pBits, const BITMAPINFO* pbmi,
                  UINT usage, DWORD rop)
{
    DibFormat f;
    if (!hdc || !pBits || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 ||
        !ReadDibFormat(pbmi, usage, f))
        return 0;
    const QRect dest(xDest, yDest, destWidth, destHeight);
    // The source origin is the first stored row: for a bottom-up DIB that is
    // the bottom of the picture, so turn it into a top-left rectangle.
    const int top = f.bTopDown ? ySrc : f.height - ySrc - srcHeight;
    const QRect src(xSrc, top, srcWidth, srcHeight);
    hdc->Record("StretchDIBits", dest, src, rop);
    const QRect got = src.intersected(QRect(0, 0, f.width, f.height));
    if (got.isEmpty())
        return 0;
    // An indexed DIB needs only its colour table turned into device colours.
    const bool bMapTable = hdc->IsPalettized() && f.bits <= 8;
    if (bMapTable)
        CDeviceColours(*hdc).MapTable(f.colours);
    const QImage image = DibRegionToImage(f, static_cast<const BYTE*>(pBits), got);
    if (image.isNull() || !DrawScaled(hdc, dest, src, image, got, rop, bMapTable))
        return 0;
    return got.height();
}

void FillSolidRect(HDC hdc, const RECT& rect, COLORREF color)
{
    const QRect r(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
    if (!hdc)
        return;
    hdc->Record("FillSolidRect", r, QRect(), SRCCOPY);
    QRgb shown = qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
    if (hdc->IsPalettized())
        shown = CDeviceColours(*hdc).Map(shown);
    CDrawScope draw(hdc);
    if (QPainter* pPainter = draw.Painter())
    {
        pPainter->setCompositionMode(QPainter::CompositionMode_Source);
        pPainter->fillRect(r, QColor::fromRgb(shown));
    }
}
