#include "capture/HexString.h"

#include "platform/MessageBox.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// The text without a leading "0x"/"0X" (kept when nothing follows it).
std::string WithoutPrefix(const char* text)
{
    std::string s = text ? text : "";
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.erase(0, 2);
    return s;
}

bool HasLetterBeyondFIn(const std::string& s)
{
    for (char letter = 'G'; letter <= 'Z'; ++letter)
    {
        if (s.find(letter) != std::string::npos ||
            s.find(static_cast<char>(std::tolower(letter))) != std::string::npos)
            return true;
    }
    return false;
}
} // namespace

bool HasLetterBeyondF(const char* text)
{
    return HasLetterBeyondFIn(WithoutPrefix(text));
}

std::int32_t ParseHexString(const char* text)
{
    std::string s = WithoutPrefix(text);
    if (HasLetterBeyondFIn(s))
    {
        ShowMessageBox("Please input the correct hexadecimal string!", "input error", MbIcon::Warning);
        return -1;
    }

    // A working buffer of 20 bytes holds at most 19 characters; longer text
    // is cut there rather than overrunning it.
    char work[20] = {};
    std::strncpy(work, s.c_str(), sizeof work - 1);
    const int n = static_cast<int>(std::strlen(work));

    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i)
    {
        const char ch = work[i];
        std::uint32_t digit;
        if (ch >= '0' && ch <= '9')
            digit = static_cast<std::uint32_t>(ch - '0');
        else if (ch >= 'A' && ch <= 'F')
            digit = static_cast<std::uint32_t>(ch - 'A' + 10);
        else if (ch >= 'a' && ch <= 'f')
            digit = static_cast<std::uint32_t>(ch - 'a' + 10);
        else
            return 0;
        // The power in floating point, truncated, summed modulo 2^32. Beyond
        // 16^7 the low 32 bits of the power are 0 (it is a multiple of 2^32).
        const int power = n - 1 - i;
        std::uint32_t weight = power < 8 ? static_cast<std::uint32_t>(std::pow(16.0, power)) : 0u;
        value += digit * weight;
    }
    return static_cast<std::int32_t>(value);
}
