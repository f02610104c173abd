/*
 * Sends trace lines to standard error and failed assertions to a replaceable handler, both through
 * process-wide state. TraceEnabled fills the switch from the environment when it is first asked,
 * unless SetTraceEnabled has already stored a choice. TraceLine writes without testing the switch,
 * so its callers must.
 */
#include "platform/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
std::atomic<int> g_traceState{-1}; // -1: not read yet
std::atomic<AssertHandler> g_assertHandler{nullptr};
std::mutex g_traceMutex;

void DefaultAssert(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", condition, file, line);
    std::abort();
}
} // namespace

bool TraceEnabled()
{
    int state = g_traceState.load(std::memory_order_relaxed);
    if (state < 0)
    {
        const char* value = std::getenv("KMV210_TRACE");
        // Exactly "1" turns tracing on; unset, empty or "yes" all give 0.
        state = (value && std::strcmp(value, "1") == 0) ? 1 : 0;
        g_traceState.store(state);
    }
    return state == 1;
}

void SetTraceEnabled(bool enabled)
{
    g_traceState.store(enabled ? 1 : 0);
}

void TraceLine(const char* fmt, ...)
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fflush(stderr);
}

void TraceHex(const char* label, const void* data, size_t length)
{
    if (!TraceEnabled())
        return;
    std::string line = label;
    const BYTE* p = static_cast<const BYTE*>(data);
    // Room for a space, two digits and the NUL: 0x0A becomes " 0A".
    char hex[4];
    for (size_t i = 0; i < length; ++i)
    {
        std::snprintf(hex, sizeof hex, " %02X", p[i]);
        line += hex;
    }
    TraceLine("%s\n", line.c_str());
}

AssertHandler SetAssertHandler(AssertHandler handler)
{
    return g_assertHandler.exchange(handler);
}

void AssertFailed(const char* condition, const char* file, int line)
{
    // Loaded once, so the null test and the call use the same handler even if another thread swaps
    // it.
    AssertHandler handler = g_assertHandler.load();
    (handler ? handler : DefaultAssert)(condition, file, line);
}
