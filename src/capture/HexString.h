// The compression-rate text typed in hexadecimal.
#pragma once

#include <cstdint>
#include <string>

// Reads text as a hexadecimal number, modulo 2^32, as a signed 32-bit value.
// A leading "0x"/"0X" is dropped when something follows it. A letter from G
// to Z (either case) shows the "input error" box and gives -1; any other
// character that is not a hex digit gives 0 without a message. Only the
// first 19 characters after the prefix are read.
std::int32_t ParseHexString(const char* text);

// TRUE when text holds a letter from G to Z (either case): the texts that
// ParseHexString refuses with its warning.
bool HasLetterBeyondF(const char* text);
inline bool HasLetterBeyondF(const std::string& text)
{
    return HasLetterBeyondF(text.c_str());
}
