// The program's bitmap resources, compiled in as BMP files (Qt resources) and
// loaded as device-dependent bitmaps in the display's format.
//
// Threads: any thread; the load counter is for tests that show a control
// loads its bitmap once.
#pragma once

#include "platform/gdi/GdiObjects.h"

constexpr UINT IDB_LOGO = 133; // 600 x 286, 8 bits per pixel

// A new bitmap the caller deletes, or null when there is no such resource.
HBITMAP LoadBitmapResource(UINT nId);
// Successful loads so far.
long BitmapResourceLoads();
