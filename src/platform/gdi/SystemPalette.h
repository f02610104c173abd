// The system palette of a palettized display: the 256 colours that the
// display can show at one time, shared by every window on it.
//
// Static colours sit at both ends: the first ten and the last ten entries
// hold the 20 colours of the default palette (SYSPAL_STATIC). With
// SYSPAL_NOSTATIC only black (entry 0) and white (entry 255) stay static.
// Every other entry is free until a logical palette is realised into it
// (RealizePalette on a context whose device has RC_PALETTE):
//   - a foreground realisation first frees every non-static entry; a
//     background one keeps what is there and only fills free entries;
//   - then each logical entry in order: an entry without PC_NOCOLLAPSE whose
//     colour is already in use takes that entry; otherwise it takes the
//     lowest free entry, or with none left the nearest colour in use.
// RealizePalette returns how many entries it placed in free slots. Changing
// the palette use resets the system palette: static colours in place,
// every other entry free (it keeps its old colour until something is
// realised into it).
//
// Drawing on a palettized context shows what such a display would: every
// colour becomes the nearest entry of the context's logical palette, shown
// as the system colour that entry was mapped to when the palette was last
// realised in that context (a palette not realised there maps each entry to
// the nearest system colour). Stretching on such a context always picks the
// nearest pixel, so nothing but system colours lands in the target.
//
// Threads: any thread; the system palette is guarded inside the layer.
#pragma once

#include "platform/gdi/DeviceContext.h"

constexpr UINT SYSPAL_ERROR = 0;
constexpr UINT SYSPAL_STATIC = 1;
constexpr UINT SYSPAL_NOSTATIC = 2;

// Sets the use and resets the system palette; returns the previous use, or
// SYSPAL_ERROR for a context without palette support or an unknown use.
UINT SetSystemPaletteUse(HDC hdc, UINT use);
UINT GetSystemPaletteUse(HDC hdc);
// Copies up to count entries from start; with a null pEntries returns the
// palette's size (256). 0 for a context without palette support.
UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* pEntries);
