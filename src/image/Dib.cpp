/*
 * Holds a packed DIB block, derives a palette and a section from it, and paints from them.
 * AttachDib and CreateFromPackedDib both replace the block and end in RebuildGdiObjects; Display
 * then copies from the section or hands over to the dithered paint. FreeDib releases the block
 * alone, so palette and section stay until the next rebuild or the destructor.
 */
#include "image/Dib.h"

#include "image/dibapi.h"
#include "platform/gdi/GdiBlit.h"

#include <cstring>

KM_IMPLEMENT_SERIAL(CDib, CObject, 0)

CDib::CDib() : m_hDib(nullptr), m_hSection(nullptr), m_pPalette(nullptr), m_pSection(nullptr) {}

CDib::~CDib()
{
    FreeDib();
    delete m_pSection;
    m_pSection = nullptr;
    m_hSection = nullptr;
    delete m_pPalette;
    m_pPalette = nullptr;
}

BOOL CDib::AttachDib(HGLOBAL hDib)
{
    if (!hDib)
        return FALSE;
    FreeDib();
    m_hDib = hDib;
    return RebuildGdiObjects();
}

BOOL CDib::CreateFromPackedDib(void* lpbi)
{
    if (!lpbi)
        return FALSE;
    const DWORD size = DibBlockSize(lpbi);
    HGLOBAL hDib = GlobalAlloc(GHND, size);
    void* pDib = GlobalLock(hDib);
    if (!pDib)
    {
        GlobalFree(hDib);
        return FALSE;
    }
    std::memcpy(pDib, lpbi, size);
    GlobalUnlock(hDib);
    // The old block goes only once the copy is complete: a failed allocation or lock leaves the
    // current picture as it was.
    FreeDib();
    m_hDib = hDib;
    return RebuildGdiObjects();
}

void CDib::FreeDib()
{
    if (m_hDib)
        GlobalFree(m_hDib);
    m_hDib = nullptr;
}

BOOL CDib::RebuildGdiObjects()
{
    // The result is ignored because a DIB without a colour table has no palette; the section alone
    // decides success.
    BuildPalette();
    return BuildSection();
}

BOOL CDib::BuildPalette()
{
    delete m_pPalette;
    m_pPalette = nullptr;
    HPALETTE hPal = MakeDibPaletteFromHandle(m_hDib);
    if (!hPal)
        return FALSE;
    m_pPalette = new CPalette;
    m_pPalette->Attach(hPal);
    return TRUE;
}

BOOL CDib::BuildSection()
{
    if (m_pSection)
    {
        delete m_pSection;
        m_pSection = nullptr;
        // Names the bitmap just deleted with its wrapper, so it is cleared too.
        m_hSection = nullptr;
    }
    m_hSection = MakeDibSectionFromHandle(m_hDib);
    if (!m_hSection)
        return FALSE;
    m_pSection = new CBitmap;
    m_pSection->Attach(m_hSection);
    return TRUE;
}

BOOL CDib::IsEmpty() const
{
    if (!m_hDib || !GlobalLock(m_hDib))
        return TRUE;
    GlobalUnlock(m_hDib);
    return FALSE;
}

WORD CDib::GetBitCount() const
{
    // The field lies at byte 14; a block too short to hold it has no count.
    if (GlobalSize(m_hDib) < 16)
        return 0;
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(m_hDib));
    if (!p)
        return 0;
    WORD bits;
    std::memcpy(&bits, p + 14, sizeof(bits));
    GlobalUnlock(m_hDib);
    return bits;
}

LONG CDib::GetWidth() const
{
    return DibPixelWidthFromHandle(m_hDib);
}

LONG CDib::GetHeight() const
{
    return DibPixelHeightFromHandle(m_hDib);
}

int CDib::Display(CDC* pDC, int x, int y, DWORD rop) const
{
    const LONG w = GetWidth();
    const LONG h = GetHeight();
    // Source and destination have equal size: 640 x 480 at (10, 20) fills 10, 20, 650, 500.
    if (NeedsDitheredPaint(pDC))
        return StretchPaint(pDC, RECT{x, y, x + w, y + h}, RECT{0, 0, w, h}, rop);
    if (!m_pSection || !pDC)
        return 0;
    HDC hdcMem = CreateCompatibleDC(pDC);
    HBITMAP hOldBitmap = SelectObject(hdcMem, m_pSection->m_hObject);
    // Null means the section was not selected, so there is nothing to put back.
    if (!hOldBitmap)
    {
        DeleteDC(hdcMem);
        return 0;
    }
    HPALETTE hOldPalette = nullptr;
    if (m_pPalette)
    {
        hOldPalette = SelectPalette(pDC, m_pPalette->m_hObject, TRUE);
        RealizePalette(pDC);
    }
    const int result = BitBlt(pDC, x, y, w, h, hdcMem, 0, 0, rop);
    SelectObject(hdcMem, hOldBitmap);
    if (hOldPalette)
        SelectPalette(pDC, hOldPalette, TRUE);
    DeleteDC(hdcMem);
    return result;
}

BOOL CDib::NeedsDitheredPaint(CDC* pDC) const
{
    // A 24-bit picture gives TRUE on an 8-bit device and FALSE on a 32-bit one; an 8-bit picture
    // gives FALSE on both.
    return (pDC && GetBitCount() > 8 && GetDeviceCaps(pDC, BITSPIXEL) <= 8) ? TRUE : FALSE;
}

int CDib::StretchPaint(CDC* pDC, const RECT& dest, const RECT& src, DWORD /*rop*/) const
{
    return StretchPaintDib(pDC, dest, m_hDib, src);
}
