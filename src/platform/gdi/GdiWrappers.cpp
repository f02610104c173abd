/*
 * Passes the held handle to the layer's palette and bitmap queries.
 */
#include "platform/gdi/GdiWrappers.h"

int CPalette::GetEntryCount() const
{
    return int(GetPaletteEntries(m_hObject, 0, 0, nullptr));
}

int CBitmap::GetBitmap(BITMAP* pBitmap) const
{
    return GetObject(m_hObject, sizeof(BITMAP), pBitmap);
}
