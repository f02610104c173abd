/*
 * Holds the parts of the option parser that need no option table: classifying a word, fetching an
 * option's value, laying out help lines and reading whole numbers. ParseOptions drives the first
 * two, passing its own loop index to TakeOptionValue so that a value in the next word is consumed.
 * Failures are reported by a false return, and the number parsers leave the output untouched then.
 */
#include "platform/Options.h"

#include <cstdint>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

COptionWord ReadOptionWord(const std::string& word, const COptionSyntax& syntax)
{
    COptionWord result;
    result.strName = word;
    if (word.rfind("--", 0) == 0)
    {
        result.eKind = COptionWord::Long;
        // The first '=' splits the word: "--name=a=b" gives the name "--name" and the value "a=b".
        // Without bInlineValue the whole word stays the name.
        if (size_t eq = word.find('='); syntax.bInlineValue && eq != std::string::npos)
        {
            result.strValue = word.substr(eq + 1);
            result.strName.resize(eq);
            result.bInline = true;
        }
    }
    else if (word.size() == 2 && word[0] == '-' && word[1] != '-')
        result.eKind = COptionWord::Short;
    return result;
}

bool TakeOptionValue(const std::vector<std::string>& args, size_t& i, const COptionWord& word,
                     const char* pszName, const char* pszValue, const COptionSyntax& syntax,
                     std::string& value, std::string& error)
{
    // A flag leaves i alone, since the next word is not its value. An inline value that the syntax
    // does not refuse is dropped here.
    if (!pszValue)
    {
        if (word.bInline && syntax.bFlagRefusesValue)
            return (error = word.strName + " takes no value"), false;
        value.clear();
        return true;
    }
    if (word.bInline)
        return (value = word.strValue), true;
    if (i + 1 >= args.size())
        return (error = std::string(pszName) + " needs a value (" + pszValue + ")"), false;
    // Moves the caller's index onto the value, so its loop goes on with the word after it.
    value = args[++i];
    return true;
}

std::string OptionHelpLine(std::string left, const char* pszHelp, size_t width, size_t nWrap)
{
    // At least two spaces follow left: with width 20, 5 characters are padded to 20, but 19
    // characters grow to 21.
    left.resize(std::max(left.size() + 2, width), ' ');
    if (nWrap == 0)
        return left + pszHelp + "\n";
    // Texts are ASCII: a byte is a column.
    std::string text = left;
    size_t lineStart = 0;
    bool bFirstWord = true;
    const std::string help = pszHelp;
    for (size_t pos = 0; pos < help.size();)
    {
        size_t end = help.find(' ', pos);
        if (end == std::string::npos)
            end = help.size();
        const std::string word = help.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty())
            continue;
        const size_t column = text.size() - lineStart;
        // The 1 is the space before the word: at nWrap 80 and column 74, a 5-letter word ends
        // exactly at 80 and stays, a 6-letter one moves down. The first word is never moved, as it
        // would leave the left part alone on its line.
        if (!bFirstWord && column + 1 + word.size() > nWrap)
        {
            text += "\n";
            lineStart = text.size();
            text.append(width, ' ');
        }
        else if (!bFirstWord)
            text += ' ';
        text += word;
        bFirstWord = false;
    }
    return text + "\n";
}

bool ParseNumber(const std::string& text, long lo, long hi, long& value)
{
    const char* p = text.c_str();
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex)
        p += 2;
    // strtol would take a sign or leading blanks.
    if (*p == '\0' || !std::isxdigit(static_cast<unsigned char>(*p)))
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(p, &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

bool ParseDialogInt(const std::string& text, int& value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == digits)
        return false;
    std::string number = text.substr(start, i - start);
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // At most 12 characters, sign included, always fit a long long, so stoll cannot throw; the
    // 32-bit range is checked afterwards.
    if (i != text.size() || number.size() > 12)
        return false;
    long long parsed = std::stoll(number);
    if (parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}
