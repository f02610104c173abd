// Palettes and bitmaps: the process-wide drawing objects, addressed by handle.
//
// A logical palette is a list of colours (CreatePalette and the entry calls).
// A bitmap is either a device-dependent bitmap in the display's format
// (CreateDIBitmap) or a DIB section, whose pixels are
// the rows of a DIB in memory (CreateDIBSection, see GdiBitmaps.h). Both are
// made with Create* and freed with DeleteObject; the layer counts the live
// ones (GdiLivePalettes, GdiLiveBitmaps) so that tests can show that nothing
// leaks. Stock objects are never freed and never counted.
//
// An object selected into a device context cannot be deleted: DeleteObject
// then fails, as the system does, and the object stays alive.
//
// Threads: objects may be made on one thread and used or deleted on another;
// one object is used by one thread at a time (the callers' locks see to it).
// The selection bookkeeping and the counters are guarded inside the layer.
#pragma once

#include "platform/gdi/GdiTypes.h"

struct GdiObject;
struct GdiPalette;
struct GdiBitmap;
using HGDIOBJ = GdiObject*;
using HPALETTE = GdiPalette*;
using HBITMAP = GdiBitmap*;

// Palettes. CreatePalette needs at least one entry.
HPALETTE CreatePalette(const LOGPALETTE* pLogPalette);
// With a null pEntries: the number of entries. Otherwise copies up to count
// entries from start and returns how many it copied.
UINT GetPaletteEntries(HPALETTE hPal, UINT start, UINT count, PALETTEENTRY* pEntries);
UINT SetPaletteEntries(HPALETTE hPal, UINT start, UINT count, const PALETTEENTRY* pEntries);
// New entries are black with no flags. At least one entry.
BOOL ResizePalette(HPALETTE hPal, UINT entries);
// Index of the entry closest to the colour (squared RGB distance, lowest
// index on a tie); CLR_INVALID for a null palette.
UINT GetNearestPaletteIndex(HPALETTE hPal, COLORREF color);

// Frees a palette or bitmap. FALSE for null, for an object still selected
// into a device context, and (without effect) for stock objects.
BOOL DeleteObject(HGDIOBJ hObject);
BOOL DeleteObject(HPALETTE hPal);
BOOL DeleteObject(HBITMAP hBitmap);

// DEFAULT_PALETTE: the 20 static colours of a display. Null for other ids.
HGDIOBJ GetStockObject(int id);
// Checked view of a generic handle: null when the object is not a palette.
HPALETTE AsPalette(HGDIOBJ hObject);
HGDIOBJ AsObject(HPALETTE hPal);
HGDIOBJ AsObject(HBITMAP hBitmap);

// Fills a BITMAP description; returns the bytes written (0 on failure).
int GetObject(HBITMAP hBitmap, int bytes, BITMAP* pBitmap);

// Live objects, for leak checks in tests.
long GdiLivePalettes();
long GdiLiveBitmaps();
