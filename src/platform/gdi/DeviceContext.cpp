/*
 * Implements the paint targets and the free functions that forward to them, most of which answer a
 * null handle with 0 or null. Every context counts its selected palette, and a memory context also
 * its bitmap, in the objects' nSelections under the shared object mutex; destructors give those
 * counts back. Drawing runs as BeginDraw, painter calls, EndDraw, where EndDraw may follow only a
 * BeginDraw that returned a painter.
 */
#include "platform/gdi/DeviceContext.h"

#include "platform/gdi/DibConvert.h"
#include "platform/gdi/GdiInternal.h"

#include <QWidget>

#include <atomic>

namespace
{
std::atomic<long> g_liveDCs{0};
std::mutex g_screenMutex;
GdiDeviceCaps g_screenCaps;

// Moves one selection count from pOld to pNew in a single locked step; null on either side skips
// that half, which is how constructors and destructors use it.
void ChangeSelection(GdiObject* pOld, GdiObject* pNew)
{
    std::lock_guard<std::mutex> lock(GdiObjectMutex());
    if (pOld)
        --pOld->nSelections;
    if (pNew)
        ++pNew->nSelections;
}

// The display: capabilities only; painting code never draws on it directly.
class CScreenDC : public CDC
{
public:
    CScreenDC() : CDC(GetScreenCaps()) {}
    QPainter* BeginDraw() override { return nullptr; }
    void EndDraw() override {}
};

// The source of blits: reads from the bitmap selected into it. The painting
// code never draws into a memory context, so it offers no painter.
class CMemoryDC : public CDC
{
public:
    explicit CMemoryDC(const GdiDeviceCaps& caps) : CDC(caps)
    {
        // Starting with the stock bitmap means there is already one to count down and hand back at
        // the first SelectBitmap.
        m_hBitmap = StockBitmap();
        ChangeSelection(nullptr, m_hBitmap);
    }
    ~CMemoryDC() override { ChangeSelection(m_hBitmap, nullptr); }

    QPainter* BeginDraw() override { return nullptr; }
    void EndDraw() override {}

    bool ReadRegion(const QRect& rect, QImage& out, QRect& got) const override
    {
        return m_hBitmap && ReadBitmapRegion(*m_hBitmap, rect, out, got);
    }

    HBITMAP SelectBitmap(HBITMAP hBitmap) override
    {
        if (!hBitmap)
            return nullptr;
        // The test and both count changes share one lock, so two contexts cannot claim the same
        // bitmap. ChangeSelection would lock this non-recursive mutex again, hence the counting by
        // hand.
        std::lock_guard<std::mutex> lock(GdiObjectMutex());
        // Selecting the bitmap already held passes and leaves its count unchanged. Stock bitmaps
        // are exempt because every new memory context holds one.
        if (hBitmap != m_hBitmap && hBitmap->nSelections > 0 && !hBitmap->bStock)
            return nullptr; // a bitmap lives in one memory context at a time
        HBITMAP hOld = m_hBitmap;
        --hOld->nSelections;
        ++hBitmap->nSelections;
        m_hBitmap = hBitmap;
        return hOld;
    }
};
} // namespace

GdiDeviceCaps GdiDeviceCaps::TrueColour(int bitsPixel)
{
    GdiDeviceCaps caps;
    caps.bitsPixel = bitsPixel;
    return caps;
}

GdiDeviceCaps GdiDeviceCaps::Palette8()
{
    GdiDeviceCaps caps;
    caps.bitsPixel = 8;
    caps.bPalette = true;
    caps.numColors = 20;
    caps.sizePalette = 256;
    return caps;
}

// Contexts copy their capabilities when constructed, so a change here reaches only those made
// afterwards.
void SetScreenCaps(const GdiDeviceCaps& caps)
{
    std::lock_guard<std::mutex> lock(g_screenMutex);
    g_screenCaps = caps;
}

GdiDeviceCaps GetScreenCaps()
{
    std::lock_guard<std::mutex> lock(g_screenMutex);
    return g_screenCaps;
}

CDC::CDC(const GdiDeviceCaps& caps)
    : m_caps(caps), m_hPalette(AsPalette(GetStockObject(DEFAULT_PALETTE)))
{
    ChangeSelection(nullptr, m_hPalette);
}

CDC::~CDC()
{
    ChangeSelection(m_hPalette, nullptr);
}

bool CDC::ReadRegion(const QRect&, QImage&, QRect&) const
{
    return false;
}

HBITMAP CDC::SelectBitmap(HBITMAP)
{
    return nullptr;
}

HPALETTE CDC::SelectPalette(HPALETTE hPal, BOOL bForceBackground)
{
    if (!hPal)
        return nullptr;
    HPALETTE hOld = m_hPalette;
    ChangeSelection(hOld, hPal);
    m_hPalette = hPal;
    m_bPaletteBackground = bForceBackground != FALSE;
    // The map belongs to the earlier realisation; it stays empty until RealizePalette runs again.
    m_realisedMap.clear();
    return hOld;
}

UINT CDC::RealizePalette()
{
    if (!m_caps.bPalette)
        return 0;
    // The call without a buffer supplies the entry count that sizes the vector; the next call
    // fills it.
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(m_hPalette, 0, 0, nullptr));
    GetPaletteEntries(m_hPalette, 0, UINT(entries.size()), entries.data());
    return RealizeInSystemPalette(entries, !m_bPaletteBackground, m_realisedMap);
}

int CDC::SetStretchBltMode(int mode)
{
    // An unsupported mode returns 0 and leaves the current one in place.
    if (mode != BLACKONWHITE && mode != COLORONCOLOR)
        return 0;
    const int old = m_nStretchMode;
    m_nStretchMode = mode;
    return old;
}

void CDC::Record(const char* op, const QRect& dest, const QRect& source, DWORD rop)
{
    if (m_bRecording)
        m_records.push_back({op, dest, source, rop});
}

CPainterDC::CPainterDC(QPainter* pPainter, const GdiDeviceCaps& caps)
    : CDC(caps), m_pPainter(pPainter)
{
}

QPainter* CPainterDC::BeginDraw()
{
    if (!m_pPainter || !m_pPainter->isActive())
        return nullptr;
    // Paired with restore in EndDraw, so pen, clip or transform changes made while drawing do not
    // leak into the owner's painter.
    m_pPainter->save();
    return m_pPainter;
}

void CPainterDC::EndDraw()
{
    m_pPainter->restore();
}

gdi_detail::WidgetPainter::WidgetPainter(QWidget* pWidget) : m_widgetPainter(pWidget) {}

// The WidgetPainter base comes first, so the painter exists before CPainterDC receives its address
// and outlives it at destruction, when it ends painting.
CPaintDC::CPaintDC(QWidget* pWidget)
    : gdi_detail::WidgetPainter(pWidget), CPainterDC(&m_widgetPainter)
{
}

CImageDC::CImageDC(int width, int height, QRgb fill, const GdiDeviceCaps& caps)
    : CDC(caps), m_image(width, height, QImage::Format_RGB32)
{
    m_image.fill(fill);
    SetRecording(true);
}

CImageDC::~CImageDC() = default;

QPainter* CImageDC::BeginDraw()
{
    if (m_image.isNull())
        return nullptr;
    // The painter lives only until EndDraw resets it, so painting on the image has ended before
    // its pixels are read.
    m_painter.emplace(&m_image);
    return &*m_painter;
}

void CImageDC::EndDraw()
{
    m_painter.reset();
}

QRgb CImageDC::Pixel(int x, int y) const
{
    return m_image.pixel(x, y) | 0xFF000000u;
}

HDC GetDC(std::nullptr_t)
{
    ++g_liveDCs;
    return new CScreenDC;
}

int ReleaseDC(std::nullptr_t, HDC hdc)
{
    if (!hdc)
        return 0;
    delete hdc;
    --g_liveDCs;
    return 1;
}

// The new context gets its own copy of the capabilities and keeps no link to hdc, which may be
// released first.
HDC CreateCompatibleDC(HDC hdc)
{
    ++g_liveDCs;
    return new CMemoryDC(hdc ? hdc->Caps() : GetScreenCaps());
}

BOOL DeleteDC(HDC hdc)
{
    if (!hdc)
        return FALSE;
    // The virtual destructor gives back the selection counts; the selected bitmap and palette
    // themselves are not deleted here.
    delete hdc;
    --g_liveDCs;
    return TRUE;
}

HBITMAP SelectObject(HDC hdc, HBITMAP hBitmap)
{
    return hdc ? hdc->SelectBitmap(hBitmap) : nullptr;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBackground)
{
    return hdc ? hdc->SelectPalette(hPal, bForceBackground) : nullptr;
}

UINT RealizePalette(HDC hdc)
{
    return hdc ? hdc->RealizePalette() : 0;
}

int SetStretchBltMode(HDC hdc, int mode)
{
    return hdc ? hdc->SetStretchBltMode(mode) : 0;
}

int GetStretchBltMode(HDC hdc)
{
    return hdc ? hdc->GetStretchBltMode() : 0;
}

int GetDeviceCaps(HDC hdc, int index)
{
    if (!hdc)
        return 0;
    const GdiDeviceCaps& caps = hdc->Caps();
    switch (index)
    {
    case BITSPIXEL:
        return caps.bitsPixel;
    case NUMCOLORS:
        return caps.numColors;
    case SIZEPALETTE:
        return caps.sizePalette;
    case RASTERCAPS:
        // Only the palette flag depends on the context; the blit abilities are reported alike for
        // all of them.
        return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
               (caps.bPalette ? RC_PALETTE : 0);
    default:
        return 0;
    }
}

BOOL GdiFlush()
{
    return TRUE;
}

long GdiLiveDCs()
{
    return g_liveDCs.load();
}
