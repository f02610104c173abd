/*
 * Keeps one current cursor and one hook for the whole process, guarded by the same mutex; handles
 * point to static constants, so nobody frees them.
 */
#include "platform/gdi/Cursor.h"

#include <mutex>

struct CursorObject
{
    int id;
};

namespace
{
const CursorObject g_arrow{IDC_ARROW};
const CursorObject g_wait{IDC_WAIT};

std::mutex g_cursorMutex;
HCURSOR g_hCurrent = &g_arrow;
CursorHook g_hook;
} // namespace

HCURSOR LoadCursor(std::nullptr_t, int id)
{
    return id == IDC_WAIT ? &g_wait : nullptr;
}

int CursorId(HCURSOR hCursor)
{
    return hCursor ? hCursor->id : 0;
}

HCURSOR SetCursor(HCURSOR hCursor)
{
    CursorHook hook;
    HCURSOR hPrevious;
    {
        std::lock_guard<std::mutex> lock(g_cursorMutex);
        hPrevious = g_hCurrent;
        g_hCurrent = hCursor;
        hook = g_hook;
    }
    // Called on a copy after the lock is released, so a hook may itself call SetCursor or
    // SetCursorHook without deadlock.
    if (hook)
        hook(hCursor);
    return hPrevious;
}

void SetCursorHook(CursorHook hook)
{
    std::lock_guard<std::mutex> lock(g_cursorMutex);
    g_hook = std::move(hook);
}
