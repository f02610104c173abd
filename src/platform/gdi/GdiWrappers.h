// The framework's owning wrappers of drawing objects: a CPalette or CBitmap
// holds one handle, Attach takes ownership of it, and destroying the wrapper
// (or DeleteObject) deletes the object.
//
// Threads: as GdiObjects.h.
#pragma once

#include "platform/gdi/GdiObjects.h"

template <typename THandle> class CGdiObjectT
{
public:
    CGdiObjectT() = default;
    ~CGdiObjectT() { DeleteObject(); }
    CGdiObjectT(const CGdiObjectT&) = delete;
    CGdiObjectT& operator=(const CGdiObjectT&) = delete;

    // Takes ownership; FALSE (and nothing taken) when one is already held.
    BOOL Attach(THandle hObject)
    {
        if (m_hObject || !hObject)
            return FALSE;
        m_hObject = hObject;
        return TRUE;
    }
    BOOL DeleteObject()
    {
        if (!m_hObject)
            return FALSE;
        const BOOL bDeleted = ::DeleteObject(m_hObject);
        m_hObject = nullptr;
        return bDeleted;
    }
    operator THandle() const { return m_hObject; }

    THandle m_hObject = nullptr;
};

class CPalette : public CGdiObjectT<HPALETTE>
{
public:
    int GetEntryCount() const;
};

class CBitmap : public CGdiObjectT<HBITMAP>
{
public:
    int GetBitmap(BITMAP* pBitmap) const;
};
