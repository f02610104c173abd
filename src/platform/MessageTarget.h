// A window that can be posted a message: the stand-in for a window handle
// and PostMessage. The message is queued for the target's own thread and
// PostMessage returns at once.
#pragma once

#include "platform/Types.h"

#include <cstdint>

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

constexpr UINT WM_USER = 0x0400;

class IMessageTarget
{
public:
    virtual ~IMessageTarget() = default;
    // Queues the message for the target's thread. Callable from any thread.
    virtual BOOL PostMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};
