/*
 * Formats in two passes: the first only measures the text, the second writes it into a buffer with
 * room for the terminating null.
 */
#include "platform/StrFormat.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string StrFormat(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // second.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0)
    {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, args);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}
