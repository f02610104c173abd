/*
 * Turns a compiled-in BMP file into a device-dependent bitmap. The resource number selects a Qt
 * resource path, the file's bytes are read into a CDib through an in-memory file, and the bitmap
 * is created from that DIB's block. The CDib is local and frees its block at return, so the caller
 * is left with the bitmap handle alone.
 */
#include "image/BitmapResource.h"

#include "image/Dib.h"
#include "image/dibapi.h"
#include "platform/gdi/GdiBitmaps.h"

#include <QFile>

#include <atomic>

namespace
{
std::atomic<long> g_loads{0};

const char* ResourcePath(UINT nId)
{
    switch (nId)
    {
    case IDB_LOGO:
        return ":/res/logo133.bmp";
    default:
        return nullptr;
    }
}
} // namespace

HBITMAP LoadBitmapResource(UINT nId)
{
    const char* pPath = ResourcePath(nId);
    if (!pPath)
        return nullptr;
    QFile resource(QString::fromLatin1(pPath));
    if (!resource.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = resource.readAll();
    CMemFile file(bytes.constData(), size_t(bytes.size()));
    CDib dib;
    if (!dib.ReadBmp(file))
        return nullptr;
    // The block stays locked until CreateDIBitmap has read the header, colour table and pixels
    // through lpbi.
    const void* lpbi = GlobalLock(dib.GetDibHandle());
    HDC hdcScreen = GetDC(nullptr);
    HBITMAP hBitmap =
        CreateDIBitmap(hdcScreen, static_cast<const BITMAPINFOHEADER*>(lpbi), CBM_INIT,
                       DibPixels(lpbi), static_cast<const BITMAPINFO*>(lpbi), DIB_RGB_COLORS);
    ReleaseDC(nullptr, hdcScreen);
    GlobalUnlock(dib.GetDibHandle());
    if (hBitmap)
        ++g_loads;
    return hBitmap;
}

long BitmapResourceLoads()
{
    return g_loads.load();
}
