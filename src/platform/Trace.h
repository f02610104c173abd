// Trace lines for the developer and diagnostic assertions.
//
// TRACE writes a printf-formatted line to standard error when the
// environment has KMV210_TRACE=1 (read once); otherwise it costs one branch.
// TraceHex writes a labelled hex dump of a frame on one line.
//
// KM_ASSERT(cond) is active in builds without NDEBUG. A failed assertion
// cites the condition text ("portnr > 0 && portnr < 5") and goes to the
// assertion handler: the default one prints and aborts; tests install one
// that records the text and returns, so the code after an assertion must
// still refuse the bad call on its own.
//
// Threads: every function may be called from any thread.
#pragma once

#include "platform/Types.h"

#include <string>

bool TraceEnabled();
void SetTraceEnabled(bool enabled);
void TraceLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void TraceHex(const char* label, const void* data, size_t length);

#define TRACE(...)                                                                                 \
    do                                                                                             \
    {                                                                                              \
        if (TraceEnabled())                                                                        \
            TraceLine(__VA_ARGS__);                                                                \
    } while (0)

using AssertHandler = void (*)(const char* condition, const char* file, int line);
// Returns the handler it replaced; null restores the default.
AssertHandler SetAssertHandler(AssertHandler handler);
void AssertFailed(const char* condition, const char* file, int line);

#ifdef NDEBUG
#define KM_ASSERT(cond) ((void)0)
#else
#define KM_ASSERT(cond) ((cond) ? (void)0 : AssertFailed(#cond, __FILE__, __LINE__))
#endif
