// CDib: a picture held as a packed DIB block, with the logical palette and
// the DIB section made from it, that paints itself unscaled into a device
// context and reads and writes itself as a BMP file image.
//
// The object owns its block (m_hDib), its palette (m_pPalette, only for DIBs
// with a colour table) and its section (m_pSection, whose handle is also kept
// in m_hSection). Every new block rebuilds the palette and then the section;
// a failed palette or section leaves that object null while the block is
// held. The object never shares its block: callers hand it a copy.
//
// Threads: no locks inside. One thread at a time uses a CDib; the picture
// control paints only a finished one that no one changes any more.
#pragma once

#include "platform/Archive.h"
#include "platform/GlobalMem.h"
#include "platform/Object.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiWrappers.h"

class CDib : public CObject
{
    KM_DECLARE_SERIAL(CDib)

public:
    CDib();
    ~CDib() override;
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Takes ownership of hDib (null: FALSE, nothing changes) and rebuilds the
    // palette and section; returns whether the section could be made.
    BOOL AttachDib(HGLOBAL hDib);
    // Holds a copy of the DIB at lpbi (DibBlockSize bytes, which may fill in
    // its biSizeImage).
    BOOL CreateFromPackedDib(void* lpbi);
    void FreeDib();
    BOOL RebuildGdiObjects();
    BOOL BuildPalette();
    BOOL BuildSection();

    BOOL IsEmpty() const;
    WORD GetBitCount() const;
    LONG GetWidth() const;
    LONG GetHeight() const;
    HGLOBAL GetDibHandle() const { return m_hDib; }
    CPalette* GetPalette() const { return m_pPalette; }
    HBITMAP GetSectionHandle() const { return m_hSection; }

    // Paints the whole picture with its top-left corner at (x, y); returns
    // the result of the copy (0 when nothing was painted). A picture of more
    // than 8 bits per pixel on a device of 8 or fewer is dithered
    // (StretchPaint) instead of copied from the DIB section.
    int Display(CDC* pDC, int x, int y, DWORD rop) const;
    // Whether this picture needs the dithered paint on pDC.
    BOOL NeedsDitheredPaint(CDC* pDC) const;
    // Paints the part src of the picture onto dest through StretchPaintDib;
    // returns the scan lines copied, 0 on failure. The copy is always SRCCOPY.
    int StretchPaint(CDC* pDC, const RECT& dest, const RECT& src, DWORD rop) const;

    void Serialize(CArchive& ar) override;
    BOOL ReadBmp(CFile& file);
    BOOL WriteBmp(CFile& file);

protected:
    HGLOBAL m_hDib;
    HBITMAP m_hSection;
    CPalette* m_pPalette;
    CBitmap* m_pSection;
};
