// Copying pixels into a device context.
//
// BitBlt copies a rectangle of a source context (a memory context's selected
// bitmap) unscaled; StretchBlt scales it, picking the nearest pixel in every
// stretch mode; StretchDIBits does the same from DIB rows in memory, its
// source rectangle measured from the DIB's first stored row as the system
// measures it (for a bottom-up DIB, ySrc counts from the bottom of the
// picture). The raster operation is SRCCOPY; any other fails. Parts of a
// source rectangle outside the source are not drawn.
//
// On a palettized context every colour drawn lands as the system colour the
// display would show (SystemPalette.h). Every call is recorded by contexts that record (CImageDC).
// Threads: as DeviceContext.h.
#pragma once

#include "platform/gdi/DeviceContext.h"

BOOL BitBlt(HDC hdcDest, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                int ySrc, int wSrc, int hSrc, DWORD rop);
// Returns the number of scan lines copied, 0 on failure.
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* pBits, const BITMAPINFO* pbmi,
                  UINT usage, DWORD rop);
// The framework's solid fill of a rectangle.
void FillSolidRect(HDC hdc, const RECT& rect, COLORREF color);
