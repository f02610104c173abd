// Device contexts: paint targets that know their pixel format.
//
// CDC is the base: it tells its capabilities (bits per pixel, palette or
// not: GetDeviceCaps), holds the selected palette and stretch mode, and gives
// the blit functions (GdiBlit.h) a QPainter to draw with or, for a memory
// context, a way to read its selected bitmap back as a blit's source.
//
//   CPainterDC  over a QPainter that somebody else began (any paint device)
//   CPaintDC    begins and ends painting a widget inside its paintEvent
//   CImageDC    a memory surface over a QImage; tests read its pixels back and
//               its record of every drawing call (what, where, from where)
//   memory DC   CreateCompatibleDC: the source of blits, read from the
//               selected bitmap; nothing draws into it
//   screen DC   GetDC(nullptr): the display, for making bitmaps compatible with
//               it and for its capabilities; nothing draws on it directly
//
// The display's format is a process-wide setting (SetScreenCaps, 32 bits per
// pixel by default). Paint and memory contexts take their capabilities from
// it unless given others, so a palette display of 8 bits per pixel can be
// set up for painting code that must take another branch there. A context
// whose capabilities have RC_PALETTE draws through the system palette
// (SystemPalette.h): RealizePalette maps its selected palette there, and
// every colour drawn on it lands as the system colour the display would show.
//
// Threads: a device context is used by one thread. Memory and image contexts
// may live on any thread; CPaintDC only on the UI thread inside paintEvent.
#pragma once

#include "platform/gdi/GdiObjects.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QWidget;

struct GdiDeviceCaps
{
    int bitsPixel = 32;
    bool bPalette = false; // RC_PALETTE: colours go through a system palette
    int numColors = -1;    // static colours of a palette device; -1 above 8 bits
    int sizePalette = 0;   // entries of the system palette; 0 without one

    static GdiDeviceCaps TrueColour(int bitsPixel = 32);
    // 8 bits per pixel, 256-entry system palette with 20 static colours.
    static GdiDeviceCaps Palette8();
};

void SetScreenCaps(const GdiDeviceCaps& caps);
GdiDeviceCaps GetScreenCaps();

// One drawing call as an image context saw it.
struct GdiRecord
{
    std::string op; // "BitBlt", "StretchBlt", "StretchDIBits", "FillSolidRect"
    QRect dest;
    QRect source; // empty for fills
    DWORD rop;
};

class CDC
{
public:
    explicit CDC(const GdiDeviceCaps& caps);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    const GdiDeviceCaps& Caps() const { return m_caps; }

    // The painter to draw with, or null when this context cannot be drawn
    // on. Every BeginDraw that returns a painter is followed by EndDraw.
    virtual QPainter* BeginDraw() = 0;
    virtual void EndDraw() = 0;
    // Copies the part of rect that lies inside this context's pixels into out
    // (top row first, Format_RGB32) and tells which part that was (got).
    // FALSE when the parts do not meet, and for every context but a memory
    // context: only those are blit sources.
    virtual bool ReadRegion(const QRect& rect, QImage& out, QRect& got) const;

    // Memory contexts only: selects a bitmap and returns the one it replaces;
    // null for other contexts and for a bitmap selected elsewhere.
    virtual HBITMAP SelectBitmap(HBITMAP hBitmap);
    HBITMAP SelectedBitmap() const { return m_hBitmap; }

    HPALETTE SelectPalette(HPALETTE hPal, BOOL bForceBackground);
    HPALETTE SelectedPalette() const { return m_hPalette; }
    // Maps the selected palette into the system palette (foreground unless
    // it was selected as a background palette); returns how many entries it
    // placed there. Without palette support there is nothing to map: 0.
    virtual UINT RealizePalette();
    // Whether colours drawn here go through the system palette.
    bool IsPalettized() const { return m_caps.bPalette; }
    // For each entry of the selected palette, the system index the last
    // RealizePalette here mapped it to; empty while it is not realised here.
    const std::vector<BYTE>& RealisedMap() const { return m_realisedMap; }

    int SetStretchBltMode(int mode);
    int GetStretchBltMode() const { return m_nStretchMode; }

    void SetRecording(bool bRecording) { m_bRecording = bRecording; }
    void Record(const char* op, const QRect& dest, const QRect& source, DWORD rop);
    const std::vector<GdiRecord>& Records() const { return m_records; }

protected:
    HBITMAP m_hBitmap = nullptr;

private:
    GdiDeviceCaps m_caps;
    HPALETTE m_hPalette;
    bool m_bPaletteBackground = false;
    std::vector<BYTE> m_realisedMap;
    int m_nStretchMode = BLACKONWHITE;
    bool m_bRecording = false;
    std::vector<GdiRecord> m_records;
};
using HDC = CDC*;

class CPainterDC : public CDC
{
public:
    explicit CPainterDC(QPainter* pPainter, const GdiDeviceCaps& caps = GetScreenCaps());
    QPainter* BeginDraw() override;
    void EndDraw() override;

private:
    QPainter* m_pPainter;
};

namespace gdi_detail
{
struct WidgetPainter
{
    explicit WidgetPainter(QWidget* pWidget);
    QPainter m_widgetPainter;
};
} // namespace gdi_detail

// Paints a widget: construct it at the top of paintEvent.
class CPaintDC : private gdi_detail::WidgetPainter, public CPainterDC
{
public:
    explicit CPaintDC(QWidget* pWidget);
};

class CImageDC : public CDC
{
public:
    CImageDC(int width, int height, QRgb fill = qRgb(0, 0, 0),
             const GdiDeviceCaps& caps = GetScreenCaps());
    ~CImageDC() override;
    QPainter* BeginDraw() override;
    void EndDraw() override;

    const QImage& Image() const { return m_image; }
    // The colour at (x, y) as 0xffRRGGBB.
    QRgb Pixel(int x, int y) const;

private:
    QImage m_image;
    std::optional<QPainter> m_painter;
};

// The screen's context; release it with ReleaseDC(nullptr, hdc).
HDC GetDC(std::nullptr_t);
int ReleaseDC(std::nullptr_t, HDC hdc);
// A memory context with the capabilities of hdc (of the screen for null),
// holding a 1 x 1 stock bitmap until another is selected.
HDC CreateCompatibleDC(HDC hdc);
// Deletes a memory context; the objects selected into it become free again.
BOOL DeleteDC(HDC hdc);

HBITMAP SelectObject(HDC hdc, HBITMAP hBitmap);
HPALETTE SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBackground);
UINT RealizePalette(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);
// Drawing here completes at once; kept for the places that must flush.
BOOL GdiFlush();

// Contexts made by GetDC and CreateCompatibleDC and not yet released.
long GdiLiveDCs();
