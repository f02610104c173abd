// One command-line option parser for the programs of the package: each
// program keeps a table of its options and its help text; the parser takes
// care of the "--name=value", "--name value" and "-n value" forms, the
// errors for an unknown option, a missing value and a value given to a
// flag, the help lines, and the one parser of whole numbers (seconds, hex
// rates and fixed word lists are each program's own). A program may also
// take getopt's habits: joined short options ("-n3", "-qv", "-p./cam") and
// "--" as the end of the options.
//
// Threads: plain functions, safe on any thread.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

// One option of a program's table. T: the struct the program's options go
// into.
template <class T> struct TOption
{
    const char* pszName;  // "--port"
    const char* pszShort; // "-p", or null
    const char* pszValue; // the value's name in the help ("DEVICE"); null: a flag
    const char* pszHelp;
    // Takes the value ("" for a flag). false to refuse it, with a one-line
    // reason in error; without one the reason is "bad value for NAME: VALUE".
    // An option given twice comes here twice: a repeatable option collects,
    // any other takes the later value.
    bool (*apply)(T& options, const std::string& value, std::string& error);
    unsigned nCommands = ~0u; // a program with commands: the commands (bits) that take it
};

// How a program's words are read where the programs differ.
struct COptionSyntax
{
    bool bInlineValue = true;      // "--name=value" gives the value
    bool bFlagRefusesValue = true; // "--flag=value": refused; false: the value is dropped
    // An unknown "-x" is an argument (another library's option) instead of an
    // unknown option.
    bool bUnknownShortIsArgument = false;
    // getopt's forms: "-abc" is "-a -b -c" while they are flags, and the first
    // one that takes a value takes the rest of the word ("-n3", "-qn3") or,
    // when nothing is left, the next word; "--" ends the options, every word
    // after it is an argument.
    bool bGetopt = false;
};

// What a word of the command line is, before the table is asked.
struct COptionWord
{
    enum EKind
    {
        Argument, // not option-shaped
        Long,     // "--name" or "--name=value"
        Short     // "-n"
    } eKind = Argument;
    std::string strName; // the option's name as typed, without "=value"
    std::string strValue;
    bool bInline = false; // the value came with "="
};
COptionWord ReadOptionWord(const std::string& word, const COptionSyntax& syntax);

// The value of an option that takes one: the inline one or the next word
// (whatever it looks like). false with the reason when there is none, or
// when a flag was given one that the syntax refuses.
bool TakeOptionValue(const std::vector<std::string>& args, size_t& i, const COptionWord& word,
                     const char* pszName, const char* pszValue, const COptionSyntax& syntax,
                     std::string& value, std::string& error);

// A word that is not an option: the program's command or its argument.
// false with a one-line reason to refuse it.
using OptionArgumentFn = std::function<bool(const std::string& arg, std::string& error)>;

// Parses args (without the program name) against table into options; stops
// at the first error, with its reason in error. Every option given, in
// order, goes into *pGiven when that is not null.
// Applies one option found in the line with its value; false with the
// reason.
template <class T>
bool ApplyOption(const TOption<T>& option, T& options, const std::string& value, std::string& error,
                 std::vector<const TOption<T>*>* pGiven)
{
    if (pGiven)
        pGiven->push_back(&option);
    error.clear();
    if (option.apply(options, value, error))
        return true;
    if (error.empty())
        error = std::string("bad value for ") + option.pszName + ": " + value;
    return false;
}

template <class T>
const TOption<T>* FindOption(std::span<const TOption<T>> table, const std::string& name)
{
    for (const TOption<T>& option : table)
        if (name == option.pszName || (option.pszShort && name == option.pszShort))
            return &option;
    return nullptr;
}

// Parses args (without the program name) against table into options; stops
// at the first error, with its reason in error. Every option given, in
// order, goes into *pGiven when that is not null.
template <class T>
bool ParseOptions(const std::vector<std::string>& args, std::span<const TOption<T>> table,
                  T& options, const COptionSyntax& syntax, const OptionArgumentFn& onArgument,
                  std::string& error, std::vector<const TOption<T>*>* pGiven = nullptr)
{
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        if (syntax.bGetopt && arg == "--")
        {
            for (++i; i < args.size(); ++i)
                if (!onArgument(args[i], error))
                    return false;
            return true;
        }
        // "-abc": flags, up to the first option that takes a value.
        if (syntax.bGetopt && arg.size() > 2 && arg[0] == '-' && arg[1] != '-')
        {
            for (size_t k = 1; k < arg.size(); ++k)
            {
                const std::string name = std::string("-") + arg[k];
                const TOption<T>* pOption = FindOption(table, name);
                if (!pOption)
                    return (error = "unknown option " + name), false;
                std::string value;
                if (pOption->pszValue && k + 1 < arg.size())
                {
                    value = arg.substr(k + 1);
                    k = arg.size();
                }
                else if (pOption->pszValue)
                {
                    COptionWord word;
                    word.eKind = COptionWord::Short;
                    word.strName = name;
                    if (!TakeOptionValue(args, i, word, pOption->pszName, pOption->pszValue, syntax,
                                         value, error))
                        return false;
                }
                if (!ApplyOption(*pOption, options, value, error, pGiven))
                    return false;
            }
            continue;
        }
        const COptionWord word = ReadOptionWord(arg, syntax);
        const TOption<T>* pOption =
            word.eKind == COptionWord::Argument ? nullptr : FindOption(table, word.strName);
        if (!pOption)
        {
            if (word.eKind == COptionWord::Argument ||
                (word.eKind == COptionWord::Short && syntax.bUnknownShortIsArgument))
            {
                if (!onArgument(arg, error))
                    return false;
                continue;
            }
            error = "unknown option " + word.strName;
            return false;
        }
        std::string value;
        if (!TakeOptionValue(args, i, word, pOption->pszName, pOption->pszValue, syntax, value,
                             error))
            return false;
        if (!ApplyOption(*pOption, options, value, error, pGiven))
            return false;
    }
    return true;
}

// One line of a help text: left, padded to width (or followed by two
// spaces when it is longer), then help. With nWrap, help is broken between
// words so that no line is longer than nWrap columns (a word longer than
// that stands alone), the lines after the first indented to width.
std::string OptionHelpLine(std::string left, const char* pszHelp, size_t width, size_t nWrap = 0);

// The help line of one option: "  --name VALUE", with a column for the
// short names when bShortColumn ("  -p, --port DEVICE", "      --sn N").
template <class T>
std::string OptionHelpLine(const TOption<T>& option, size_t width, bool bShortColumn,
                           size_t nWrap = 0)
{
    std::string left = "  ";
    if (bShortColumn)
        left += option.pszShort ? std::string(option.pszShort) + ", " : "    ";
    left += option.pszName;
    if (option.pszValue)
        left += std::string(" ") + option.pszValue;
    return OptionHelpLine(left, option.pszHelp, width, nWrap);
}

// A whole decimal number, or hexadecimal after 0x, within [lo, hi]; a
// leading 0 is still decimal. No sign, no blanks.
bool ParseNumber(const std::string& text, long lo, long hi, long& value);

// ParseNumber into a field of any integer type; the field keeps its value
// when the text is refused.
template <class N> bool ParseNumberInto(const std::string& text, long lo, long hi, N& field)
{
    long value;
    if (!ParseNumber(text, lo, hi, value))
        return false;
    field = static_cast<N>(value);
    return true;
}

// A whole number as a dialog box's integer field reads it: optional blanks,
// an optional sign, decimal digits, optional blanks, and nothing else, within
// the range of a 32-bit int.
bool ParseDialogInt(const std::string& text, int& value);
