// The mouse cursor as the bitmap code sees it: SetCursor with a system
// cursor, returning the one it replaces, so that long operations can show the
// wait cursor and put the previous one back.
//
// Nothing here touches a window. The window installs a hook that turns the
// cursor into its own (for example a Qt override cursor, posted to the UI
// thread); without a hook SetCursor only remembers the current cursor.
//
// Threads: any thread; the hook is called on the thread that sets the cursor.
#pragma once

#include "platform/Types.h"

#include <functional>

struct CursorObject;
using HCURSOR = const CursorObject*;

constexpr int IDC_ARROW = 32512;
constexpr int IDC_WAIT = 32514;

// The wait cursor for IDC_WAIT, the only one the painting code loads; null
// otherwise. The arrow is the cursor at start, which a scope puts back.
HCURSOR LoadCursor(std::nullptr_t, int id);
// The id a system cursor was loaded with (0 for null).
int CursorId(HCURSOR hCursor);
// Makes hCursor current and returns the previous one (IDC_ARROW at start).
HCURSOR SetCursor(HCURSOR hCursor);

using CursorHook = std::function<void(HCURSOR)>;
// Installs the hook (an empty one restores the default no-op).
void SetCursorHook(CursorHook hook);

// Shows a cursor for a scope and puts the previous one back on every way out.
class CCursorScope
{
public:
    explicit CCursorScope(int id) : m_hPrevious(SetCursor(LoadCursor(nullptr, id))) {}
    ~CCursorScope() { SetCursor(m_hPrevious); }
    CCursorScope(const CCursorScope&) = delete;
    CCursorScope& operator=(const CCursorScope&) = delete;

private:
    HCURSOR m_hPrevious;
};
