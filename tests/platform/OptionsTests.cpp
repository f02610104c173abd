// The option parser the three programs share: the word forms, the errors,
// the syntax choices, the number parser and the help lines, on a small
// table of its own.
#include "platform/Options.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
struct CProbe
{
    bool bFlag = false;
    std::string strValue;
    std::vector<std::string> items; // a repeatable option
    long nNumber = -1;
    std::vector<std::string> args; // the words that are not options
};

const TOption<CProbe> kProbe[] = {
    {"--flag", "-f", nullptr, "a flag",
     [](CProbe& p, const std::string&, std::string&) { return p.bFlag = true; }},
    {"--value", "-v", "TEXT", "a value; a later one wins",
     [](CProbe& p, const std::string& v, std::string&) { return (p.strValue = v), true; }},
    {"--item", nullptr, "ITEM", "repeatable",
     [](CProbe& p, const std::string& v, std::string&) { return p.items.push_back(v), true; }},
    {"--number", "-n", "N", "0..255",
     [](CProbe& p, const std::string& v, std::string& e)
     {
         if (ParseNumber(v, 0, 255, p.nNumber))
             return true;
         e = "--number wants 0 to 255, not '" + v + "'";
         return false;
     }},
    {"--picky", nullptr, "X", "refuses every value without a reason",
     [](CProbe&, const std::string&, std::string&) { return false; }},
};

// The probe's fields in one line, so that a case names its whole outcome.
std::string Dump(const CProbe& p)
{
    std::string text =
        std::string("flag=") + (p.bFlag ? "1" : "0") + " value=" + p.strValue + " items=";
    for (const std::string& item : p.items)
        text += item + ",";
    text += " number=" + std::to_string(p.nNumber) + " args=";
    for (const std::string& arg : p.args)
        text += arg + ",";
    return text;
}

struct CResult
{
    bool bOk;
    std::string strError;
    std::string strDump;
};

CResult Parse(const std::vector<std::string>& args, const COptionSyntax& syntax = {})
{
    CProbe probe;
    std::string error;
    auto argument = [&](const std::string& arg, std::string& e)
    {
        if (arg == "stop")
            return (e = "no stop here"), false;
        return probe.args.push_back(arg), true;
    };
    bool ok = ParseOptions<CProbe>(args, kProbe, probe, syntax, argument, error);
    return {ok, error, Dump(probe)};
}
} // namespace

TEST(Options, WordFormsReachTheirOption)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* dump;
    } cases[] = {
        {{}, "flag=0 value= items= number=-1 args="},
        {{"--value=x"}, "flag=0 value=x items= number=-1 args="},
        {{"--value", "x"}, "flag=0 value=x items= number=-1 args="},
        {{"-v", "x"}, "flag=0 value=x items= number=-1 args="},
        {{"--value="}, "flag=0 value= items= number=-1 args="},
        {{"--value=a=b"}, "flag=0 value=a=b items= number=-1 args="},
        // The next word is the value whatever it looks like.
        {{"--value", "-f"}, "flag=0 value=-f items= number=-1 args="},
        {{"-v", "--flag"}, "flag=0 value=--flag items= number=-1 args="},
        // Only "-x" is a short form; a short name never carries "=value".
        {{"-v=x", "-", ""}, "flag=0 value= items= number=-1 args=-v=x,-,,"},
        {{"--flag", "-f"}, "flag=1 value= items= number=-1 args="},
        {{"snap", "-f", "now"}, "flag=1 value= items= number=-1 args=snap,now,"},
        // Given twice: a repeatable option collects in order, another takes the later value.
        {{"--item", "b", "--item=a", "--value", "1", "-v", "2"},
         "flag=0 value=2 items=b,a, number=-1 args="},
        {{"-n", "0x1F"}, "flag=0 value= items= number=31 args="},
    };
    for (const Case& c : cases)
    {
        CResult r = Parse(c.args);
        EXPECT_TRUE(r.bOk) << c.dump << ": " << r.strError;
        EXPECT_EQ(r.strDump, c.dump);
    }
}

TEST(Options, FaultsAreRefusedWithOneWordingAndStopTheLine)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--nope"}, "unknown option --nope"},
        {{"--nope=1"}, "unknown option --nope"},
        {{"-x"}, "unknown option -x"},
        // No program gives "--" a meaning: it is an option nobody knows.
        {{"--", "--flag"}, "unknown option --"},
        {{"--value"}, "--value needs a value (TEXT)"},
        {{"-v"}, "--value needs a value (TEXT)"},
        {{"--flag", "--item"}, "--item needs a value (ITEM)"},
        {{"--flag=1"}, "--flag takes no value"},
        {{"--number", "256"}, "--number wants 0 to 255, not '256'"},
        {{"-n", "12x"}, "--number wants 0 to 255, not '12x'"},
        {{"--picky", "q"}, "bad value for --picky: q"},
        {{"--picky="}, "bad value for --picky: "},
        {{"stop"}, "no stop here"},
    };
    for (const Case& c : cases)
    {
        CResult r = Parse(c.args);
        EXPECT_FALSE(r.bOk) << c.error;
        EXPECT_EQ(r.strError, c.error);
    }
    // Nothing after the fault is applied.
    CResult r = Parse({"--value", "a", "--nope", "--value", "b", "--flag"});
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.strDump, "flag=0 value=a items= number=-1 args=");
}

TEST(Options, SyntaxChoicesOfThePrograms)
{
    // The window: a flag given a value keeps its meaning, and Qt's own
    // options (-platform xcb, -x) are words for someone else.
    const COptionSyntax window = {.bFlagRefusesValue = false, .bUnknownShortIsArgument = true};
    CResult r = Parse({"--flag=yes", "-platform", "xcb", "-x", "-v", "a"}, window);
    EXPECT_TRUE(r.bOk) << r.strError;
    EXPECT_EQ(r.strDump, "flag=1 value=a items= number=-1 args=-platform,xcb,-x,");
    r = Parse({"--nope"}, window);
    EXPECT_EQ(r.strError, "unknown option --nope") << "a long word is still checked";

    // The virtual camera: only "--name value"; "--name=value" is one unknown word.
    const COptionSyntax camsim = {.bInlineValue = false};
    r = Parse({"--value=x"}, camsim);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.strError, "unknown option --value=x");
    r = Parse({"--flag=1"}, camsim);
    EXPECT_EQ(r.strError, "unknown option --flag=1");
    r = Parse({"--value", "x=y", "-f"}, camsim);
    EXPECT_TRUE(r.bOk) << r.strError;
    EXPECT_EQ(r.strDump, "flag=1 value=x=y items= number=-1 args=");
}

// getopt's habits, for the program that takes them: joined short options
// and "--"; the other programs keep the plain forms (above).
TEST(Options, GetoptJoinsShortOptionsAndEndsOptionsAtDoubleDash)
{
    const COptionSyntax getopt = {.bGetopt = true};
    struct Case
    {
        std::vector<std::string> args;
        const char* dump;
    } cases[] = {
        {{"-n3"}, "flag=0 value= items= number=3 args="},
        {{"-fn3"}, "flag=1 value= items= number=3 args="},
        {{"-fv", "x"}, "flag=1 value=x items= number=-1 args="},
        {{"-vx"}, "flag=0 value=x items= number=-1 args="},
        // The rest of the word is the value, whatever it holds.
        {{"-v./cam"}, "flag=0 value=./cam items= number=-1 args="},
        {{"-vfn3"}, "flag=0 value=fn3 items= number=-1 args="},
        {{"-v-"}, "flag=0 value=- items= number=-1 args="},
        {{"-ff"}, "flag=1 value= items= number=-1 args="},
        // The plain forms still hold.
        {{"-v", "x", "-f", "--number=7", "cmd"}, "flag=1 value=x items= number=7 args=cmd,"},
        {{"-", "a"}, "flag=0 value= items= number=-1 args=-,a,"},
        // "--" ends the options: what follows is an argument however it looks.
        {{"-f", "--", "-v", "--flag", "--"}, "flag=1 value= items= number=-1 args=-v,--flag,--,"},
        {{"--"}, "flag=0 value= items= number=-1 args="},
        // A value is the next word even when that is "--".
        {{"-v", "--", "a"}, "flag=0 value=-- items= number=-1 args=a,"},
    };
    for (const Case& c : cases)
    {
        CResult r = Parse(c.args, getopt);
        EXPECT_TRUE(r.bOk) << c.dump << ": " << r.strError;
        EXPECT_EQ(r.strDump, c.dump);
    }

    struct Fault
    {
        std::vector<std::string> args;
        const char* error;
    } faults[] = {
        {{"-fx"}, "unknown option -x"},
        {{"-xf"}, "unknown option -x"},
        {{"-fv"}, "--value needs a value (TEXT)"},
        {{"-n3x"}, "--number wants 0 to 255, not '3x'"},
        {{"-n", "--", "3"}, "--number wants 0 to 255, not '--'"},
        {{"--", "stop"}, "no stop here"},
    };
    for (const Fault& f : faults)
    {
        CResult r = Parse(f.args, getopt);
        EXPECT_FALSE(r.bOk) << f.error;
        EXPECT_EQ(r.strError, f.error);
    }
    // A bundle stops at its fault: the flags before it are applied, nothing after.
    CResult r = Parse({"-fn300", "-v", "late"}, getopt);
    EXPECT_EQ(r.strDump, "flag=1 value= items= number=-1 args=");

    // The window keeps "-platform" for Qt: no bundles there.
    r = Parse({"-fv"}, {.bUnknownShortIsArgument = true});
    EXPECT_EQ(r.strDump, "flag=0 value= items= number=-1 args=-fv,");
}

TEST(Options, TheGivenOptionsAreListedInOrder)
{
    CProbe probe;
    std::string error;
    std::vector<const TOption<CProbe>*> given;
    ASSERT_TRUE(ParseOptions<CProbe>(
        {"--item", "a", "cmd", "-f", "--item=b"}, kProbe, probe, {},
        [](const std::string&, std::string&) { return true; }, error, &given))
        << error;
    ASSERT_EQ(given.size(), 3u);
    EXPECT_STREQ(given[0]->pszName, "--item");
    EXPECT_STREQ(given[1]->pszName, "--flag");
    EXPECT_STREQ(given[2]->pszName, "--item");
}

TEST(Options, NumbersAreWholeAndWithinTheirRange)
{
    struct Case
    {
        const char* text;
        long lo, hi;
        long expected; // -999: refused
    } cases[] = {
        {"0", 0, 255, 0},
        {"255", 0, 255, 255},
        {"256", 0, 255, -999},
        {"1", 2, 9, -999},
        {"010", 0, 255, 10}, // a leading 0 is still decimal
        {"0x76", 0, 255, 0x76},
        {"0X1a", 0, 255, 0x1A},
        {"0x7FFFFFFF", 0, 0x7FFFFFFF, 0x7FFFFFFF},
        {"0x80000000", 0, 0x7FFFFFFF, -999},
        {"99999999999999999999", 0, LONG_MAX, -999}, // beyond long
        {"", 0, 255, -999},
        {"0x", 0, 255, -999},
        {"5x", 0, 255, -999},
        {"a5", 0, 255, -999},
        {"1.5", 0, 255, -999},
        // No sign and no blanks, even where the range would take the number.
        {"-1", -5, 5, -999},
        {"-0", 0, 255, -999},
        {"+5", 0, 255, -999},
        {" 5", 0, 255, -999},
        {"5 ", 0, 255, -999},
        {"0x-0", 0, 255, -999},
        {"0x 5", 0, 255, -999},
    };
    for (const Case& c : cases)
    {
        long value = -999;
        const bool ok = ParseNumber(c.text, c.lo, c.hi, value);
        EXPECT_EQ(ok, c.expected != -999) << "'" << c.text << "'";
        EXPECT_EQ(value, c.expected)
            << "'" << c.text << "': a refused number leaves the value alone";
    }
}

TEST(Options, HelpLinesLineUpTheirTexts)
{
    EXPECT_EQ(OptionHelpLine(kProbe[1], 20, true),
              "  -v, --value TEXT  a value; a later one wins\n");
    EXPECT_EQ(OptionHelpLine(kProbe[2], 20, true), "      --item ITEM   repeatable\n");
    EXPECT_EQ(OptionHelpLine(kProbe[1], 20, false),
              "  --value TEXT      a value; a later one wins\n");
    EXPECT_EQ(OptionHelpLine(kProbe[0], 10, false), "  --flag  a flag\n");
    // Longer than the column: two spaces still part name and text.
    EXPECT_EQ(OptionHelpLine(kProbe[1], 10, true),
              "  -v, --value TEXT  a value; a later one wins\n");
    EXPECT_EQ(OptionHelpLine("  list", "what", 8), "  list  what\n");
    EXPECT_EQ(OptionHelpLine("  ab", "what", 8), "  ab    what\n");
}

TEST(Options, WrappedHelpLinesBreakBetweenWordsUnderTheColumn)
{
    // 20 columns at most; the text's lines start in column 10.
    EXPECT_EQ(OptionHelpLine("  --x", "one two three four five", 10, 20), "  --x     one two\n"
                                                                          "          three four\n"
                                                                          "          five\n");
    // Exactly 20 still fits; a word longer than the room stands alone.
    EXPECT_EQ(OptionHelpLine("  --x", "abcdefghij a", 10, 20),
              "  --x     abcdefghij\n          a\n");
    EXPECT_EQ(OptionHelpLine("  --x", "abcdefghijklmn b", 10, 20),
              "  --x     abcdefghijklmn\n          b\n");
    // A name past the column: two spaces, then the same wrapping.
    EXPECT_EQ(OptionHelpLine("  --longname", "aa bb cc", 6, 20), "  --longname  aa bb\n      cc\n");
    EXPECT_EQ(OptionHelpLine("  --x", "short", 10, 20), "  --x     short\n");
}
