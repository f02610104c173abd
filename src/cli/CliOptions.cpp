/*
 * Turns the words of a command line into a CCliOptions, or into a one-line reason why they are
 * refused, and writes the help from the same tables. ParseCliOptions hands the words to
 * ParseOptions, which uses the rows of kOptions for options and TakeArgument for the command and
 * its argument. ApplyEnvironment then fills in defaults the line left open, and CheckWhole judges
 * the combination last, so it also sees the values from the environment. CParseState carries the
 * chosen command and the options given between these steps. CliUsage walks kOptions and kCommands
 * again, so a new row there shows up in both parsing and help.
 */
#include "cli/CliOptions.h"

#include "camera/CameraRates.h"
#include "capture/HexString.h"
#include "platform/Options.h"
#include "serial/SerialDeviceList.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace
{
// The rates --baud accepts, in the order RateList prints them in the error. The help text of
// --baud and that error's list must agree, and the help spells its rates by hand.
constexpr unsigned kPortRates[] = {9600, 19200, 38400, 57600, 115200, 128000, 256000};
// The camera's own rates come from the camera layer's one table.
std::vector<unsigned> CameraRateList()
{
    std::vector<unsigned> rates;
    for (const CCameraRate& r : CameraRates())
        rates.push_back(r.nBaud);
    return rates;
}

// A command's enumerator is its bit position: Snap is 1 and gives 0x2, List is 7 and gives 0x80,
// Detect is 8 and gives 0x100. The enumerators must therefore stay below the number of bits in an
// unsigned.
unsigned Bit(ECliCommand c)
{
    return 1u << static_cast<unsigned>(c);
}
// Every bit is set, including those no command uses yet, so a command added later takes these
// options without a change here. OptionLines also compares against this exact value to find the
// group.
const unsigned kAll = ~0u;

bool ParseRate(const std::string& text, std::span<const unsigned> rates, unsigned& rate)
{
    long v;
    // The bounds are only a coarse sieve; the list below decides.
    if (!ParseNumber(text, 1, 10000000, v))
        return false;
    // Only an exact match counts: 9600 is taken, 9601 falls through to false. rate is written on a
    // match alone, so a refused text leaves the field at its earlier value.
    for (unsigned r : rates)
        if (static_cast<long>(r) == v)
            return (rate = r), true;
    return false;
}

// A number of seconds above 0, at most max.
bool ParseSeconds(const std::string& text, double max, double& seconds)
{
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // make a good number look bad.
    errno = 0;
    double d = std::strtod(text.c_str(), &end);
    // Each test catches something the others let through: "5s" stops at the s, "1e999" sets errno,
    // and "inf" and "nan" parse without an error. nan would also pass both comparisons, since each
    // is false for it. An empty text leaves end on the terminator, so *end alone does not show
    // that nothing was read.
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(d) || d <= 0 || d > max)
        return false;
    // Written only after all tests, so 0 in the target field can go on meaning "not given".
    seconds = d;
    return true;
}

std::string RateList(std::span<const unsigned> rates)
{
    std::string text;
    // The still empty text marks the first rate, which gets no comma before it: "9600, 19200,
    // 38400".
    for (unsigned r : rates)
        text += (text.empty() ? "" : ", ") + std::to_string(r);
    return text;
}

// The compression rate: an optional 0x and one to eight hexadecimal digits,
// read by the window's own parser, then 00..FF.
bool ParseRateByte(const std::string& text, int& value, std::string& error)
{
    // This copy serves the checks only; the parser below gets the text as typed, prefix included.
    std::string digits = text;
    // A bare "0x" is not longer than two characters, so it keeps its x and fails the digit test
    // instead of becoming an empty number.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    // Eight digits are what 32 bits can hold. The cast to unsigned char is needed because isxdigit
    // is undefined for negative char values.
    bool hex = !digits.empty() && digits.size() <= 8 &&
               std::all_of(digits.begin(), digits.end(),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    std::int32_t v = hex ? ParseHexString(text.c_str()) : -1;
    // Eight digits can fill the sign bit as well, hence the test for v < 0. "36" is 54 and passes;
    // "1FF" is 511 and is refused.
    if (!hex || v < 0 || v > 0xFF)
    {
        error = "compress wants a hexadecimal rate from 00 to FF (for example 36 or 0x36), not '" +
                text + "'";
        return false;
    }
    value = v;
    return true;
}

// COM1..COM4 (either case), a device path, or a bare device name under /dev
// ("ttyUSB0"); a name that looks like a COM port but is none of the four is
// refused rather than opened as a file.
bool ParsePort(const std::string& text, std::string& port, std::string& error)
{
    // The upper-case copy is for recognising COM names; a device path keeps its own letters, since
    // file names are case-sensitive.
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    // A slash anywhere makes the text a path, even when it starts with COM.
    bool bComName = upper.rfind("COM", 0) == 0 && text.find('/') == std::string::npos;
    // With no slash in the text, "com3" passes, while "COM", "COM5" and "COM10" are refused: the
    // name must have four characters and end in 1 to 4.
    if (text.empty() || (bComName && !(upper.size() == 4 && upper[3] >= '1' && upper[3] <= '4')))
    {
        error = "--port wants a device path or COM1 to COM4, not '" + text + "'";
        return false;
    }
    // COM names are stored in upper case because CCliSession's IsComName looks for exactly "COM"
    // and then reads the digit at index 3.
    port = bComName ? upper : SerialDevicePathFor(text);
    return true;
}

using Apply = bool (*)(CCliOptions& o, const std::string& value, std::string& error);

// A picture size as the camera names it, in either letter case (the window
// writes 640X480).
bool ParseSize(const std::string& text, int& size, const char* what, std::string& error)
{
    // Lowering the letters lets 640X480 match the one spelling tested below.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Gives 1 for 320x240 and 2 for 640x480, leaving 0 to mean that no size was asked for. The
    // parameter what starts the error text, so the --size option and the size command can share
    // this function.
    if (lower == "320x240" || lower == "640x480")
        return (size = lower == "320x240" ? 1 : 2), true;
    error = std::string(what) + " wants 320x240 or 640x480, not '" + text + "'";
    return false;
}

// These masks stand before kOptions because its rows copy them, and objects at namespace scope in
// one file are initialised in the order of their definitions.
const unsigned kSnap = Bit(ECliCommand::Snap);
// All bits but List's 0x80, so a new command counts as one that talks to the camera unless it is
// taken out here as well.
const unsigned kCamera = kAll & ~Bit(ECliCommand::List);

// One row per option: long name, short name or null, the placeholder of its value or null for a
// plain switch, help text, the function that stores the value, and the mask of commands that take
// it. A function returns false with a reason to refuse a value; the switches return the true they
// have just stored. The order of the rows is the order of the help lines.
const TOption<CCliOptions> kOptions[] = {
    {"--port", "-p", "DEVICE",
     "the camera's serial device: a path (also /dev/serial/by-id/...), a name in the current "
     "folder or else under /dev (ttyUSB0), or COM1..COM4 as the window maps them (default COM1)",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         // Also set when the value comes from KMV210_PORT, because ApplyEnvironment calls this
         // same function. For detect that variable is skipped, so there the flag means that the
         // line itself named a port.
         o.bPortGiven = true;
         return ParsePort(v, o.strPort, e);
     },
     kCamera},
    {"--baud", "-b", "RATE",
     "the port's line speed: 9600, 19200, 38400 (default), 57600, 115200, 128000 or 256000",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         // As with bPortGiven, KMV210_BAUD sets this too, except for detect.
         o.bBaudGiven = true;
         if (ParseRate(v, kPortRates, o.nBaud))
             return true;
         e = "--baud wants one of " + RateList(kPortRates) + ", not '" + v + "'";
         return false;
     },
     kCamera},
    {"--sn", nullptr, "N", "the camera's serial number, 0..255 (default 0)",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         if (ParseNumberInto(v, 0, 255, o.nSerialNo))
             return true;
         e = "--sn wants a serial number from 0 to 255, not '" + v + "'";
         return false;
     },
     kCamera},
    {"--timeout", nullptr, "SECONDS",
     "give up when the camera has sent nothing for this long (default 5)",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         // The limit is one day. CCliSession turns it into 86400000 milliseconds, which fits its
         // DWORD.
         if (ParseSeconds(v, 86400, o.dTimeoutSec))
             return true;
         e = "--timeout wants a number of seconds above 0 (at most 86400), not '" + v + "'";
         return false;
     },
     kCamera},
    {"--quiet", "-q", nullptr, "no progress bar, no notes: only the saved paths and errors",
     [](CCliOptions& o, const std::string&, std::string&) { return (o.bQuiet = true); }, kAll},
    {"--verbose", "-v", nullptr,
     "also print the window's log lines, time-stamped, on standard error",
     [](CCliOptions& o, const std::string&, std::string&) { return (o.bVerbose = true); }, kAll},
    {"--count", "-n", "N", "take N pictures (default 1)",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         // The flag tells a given --count 1 from the default of 1; CheckWhole needs that
         // difference for --interval, --continuous and -o -.
         if (ParseNumberInto(v, 1, 1000000, o.nCount))
             return (o.bCountGiven = true);
         e = "--count wants a number of pictures from 1 to 1000000, not '" + v + "'";
         return false;
     },
     kSnap},
    {"--continuous", nullptr, nullptr, "take pictures until interrupted (Ctrl-C)",
     [](CCliOptions& o, const std::string&, std::string&) { return (o.bContinuous = true); },
     kSnap},
    {"--interval", nullptr, "SECONDS",
     "time-lapse: start a picture every SECONDS, start to start (with --count or --continuous); "
     "a picture that takes longer is followed at once by the next",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         // The limit is 604800 seconds, a week. As 0 is refused, dIntervalSec > 0 later serves as
         // the sign that the option was given.
         if (ParseSeconds(v, 86400 * 7, o.dIntervalSec))
             return true;
         e = "--interval wants a number of seconds above 0, not '" + v + "'";
         return false;
     },
     kSnap},
    {"--mode", nullptr, "whole|block",
     "read each picture with one command (whole, default) or in 512-byte blocks",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         if (v == "whole" || v == "block")
             return (o.nTransferMode = v == "block" ? 1 : 0), true;
         e = "--mode wants whole or block, not '" + v + "'";
         return false;
     },
     kSnap},
    {"--out", nullptr, "DIR",
     "the folder for the pictures, made as mkdir -p makes it when missing (default: the current "
     "folder)",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         if (!v.empty())
             return (o.strOutDir = v), true;
         e = "--out wants a folder";
         return false;
     },
     kSnap},
    {"--output", "-o", "TEMPLATE",
     "name the pictures: strftime fields (%Y%m%d-%H%M%S) and %n, the picture's number in this run; "
     "relative to "
     "--out; never over an existing file. '-' writes the one picture's JPEG to standard output",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         // A template ending in a slash would name a folder and leave no file name. A lone "-"
         // passes here; what it may be combined with is settled in CheckWhole.
         if (!v.empty() && v.back() != '/')
             return (o.strOutput = v), true;
         e = "--output wants a file name template or -";
         return false;
     },
     kSnap},
    {"--size", nullptr, "320x240|640x480", "set the picture size before the first picture",
     [](CCliOptions& o, const std::string& v, std::string& e)
     { return ParseSize(v, o.nImageSize, "--size", e); },
     kSnap},
    {"--compress", nullptr, "HEX", "set the compression rate (00..FF) before the first picture",
     [](CCliOptions& o, const std::string& v, std::string& e)
     { return ParseRateByte(v, o.nCompressRate, e); },
     kSnap},
    {"--fast", nullptr, nullptr,
     "raise the camera's line speed to 115200 baud for the run and set it back after (--baud: its "
     "rate now)",
     [](CCliOptions& o, const std::string&, std::string&) { return (o.bFast = true); }, kSnap},
    {"--exec", nullptr, "CMD",
     "after each picture is saved, run the program CMD (looked up in PATH) with the picture's "
     "path as its one argument, without a shell; the next picture starts when it has ended; a CMD "
     "that fails is reported and the run goes on",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         // An empty strExec means that no program is to be run, so an empty value is refused
         // rather than quietly taken as no option.
         if (!v.empty())
             return (o.strExec = v), true;
         e = "--exec wants a program";
         return false;
     },
     kSnap},
    {"--json", nullptr, nullptr, "print one JSON object per line (see JSON below)",
     [](CCliOptions& o, const std::string&, std::string&) { return (o.bJson = true); },
     Bit(ECliCommand::List) | Bit(ECliCommand::Detect)},
    {"--lang", nullptr, "LANG",
     "the language of the camera's lines under -v: en, or C or zh_CN as written (default: "
     "KMV210_LANG, else the locale)",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         // Empty stands for "not given" in strLang, so it cannot be accepted as a language.
         if (!v.empty())
             return (o.strLang = v), true;
         e = "--lang wants a language such as en or zh_CN";
         return false;
     },
     kAll},
    {"--help", "-h", nullptr, "show this help and exit",
     [](CCliOptions& o, const std::string&, std::string&) { return (o.bHelp = true); }, kAll},
    {"--version", "-V", nullptr, "print the version and exit",
     [](CCliOptions& o, const std::string&, std::string&) { return (o.bVersion = true); }, kAll},
};

// One subcommand. pszArg and apply go together: TakeArgument calls apply only when pszArg is set,
// so a row with an argument must have a function and a row without one may leave it null.
struct CCommandRule
{
    ECliCommand command;
    const char* pszName;
    const char* pszArg; // null: takes no argument
    const char* pszSummary;
    Apply apply; // reads the argument
};

// The rows appear in the general help in this order. ECliCommand::None has no row, and CliUsage
// relies on that to tell the general help from a command's own.
const CCommandRule kCommands[] = {
    {ECliCommand::Snap, "snap", nullptr,
     "take pictures and save them as jpeg_YYYYMMDD_HHMMSS.jpg, printing each path", nullptr},
    {ECliCommand::Reset, "reset", nullptr, "reset the camera and wait for its start-up banner",
     nullptr},
    {ECliCommand::Size, "size", "320x240|640x480", "set the picture size (the camera then resets)",
     [](CCliOptions& o, const std::string& v, std::string& e)
     { return ParseSize(v, o.nImageSize, "size", e); }},
    {ECliCommand::Compress, "compress", "HEX",
     "set the compression rate, 00..FF in hexadecimal (the window's 36)",
     [](CCliOptions& o, const std::string& v, std::string& e)
     { return ParseRateByte(v, o.nCompressRate, e); }},
    {ECliCommand::PowerSaving, "power-saving", "on|off", "enter or leave power saving",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         // on is stored as 1 and off as 2, so that 0 is left for a line that never asked for
         // either.
         if (v == "on" || v == "off")
             return (o.nPowerSaving = v == "on" ? 1 : 2), true;
         e = "power-saving wants on or off, not '" + v + "'";
         return false;
     }},
    {ECliCommand::Baud, "baud", "RATE",
     "change the camera's own line speed: 9600, 19200, 38400, 57600 or 115200",
     [](CCliOptions& o, const std::string& v, std::string& e)
     {
         // The temporary vector lives until the whole call expression has ended, so the span
         // ParseRate gets stays valid while it searches. ParseRate must not keep it.
         if (ParseRate(v, CameraRateList(), o.nCameraBaud))
             return true;
         e = "baud wants one of the camera's rates " + RateList(CameraRateList()) + ", not '" + v +
             "'";
         return false;
     }},
    {ECliCommand::List, "list", nullptr,
     "list the machine's serial devices: path, COMn in the window, stable name, adapter", nullptr},
    {ECliCommand::Detect, "detect", nullptr,
     "find cameras: a reset at each of the camera's rates on every device (or --port), no setting "
     "changed",
     nullptr},
};

// Returns null for a value without a row, which includes None.
const CCommandRule* FindCommand(ECliCommand command)
{
    for (const CCommandRule& rule : kCommands)
        if (rule.command == command)
            return &rule;
    return nullptr;
}

// The name must match in full and in case: "Snap" and "sna" are both unknown.
const CCommandRule* FindCommand(const std::string& name)
{
    for (const CCommandRule& rule : kCommands)
        if (name == rule.pszName)
            return &rule;
    return nullptr;
}

// The command and its argument, as the words come.
struct CParseState
{
    // Points into kCommands, and given points to rows of kOptions. Both tables last as long as the
    // program, so nothing here is owned or freed.
    const CCommandRule* pCommand = nullptr;
    bool bArgGiven = false;
    std::vector<const TOption<CCliOptions>*> given;
};

bool TakeArgument(const std::string& arg, CCliOptions& opts, CParseState& st, std::string& error)
{
    // The first word that is not an option is the command; the next one is its argument. Options
    // may stand before, between or after them.
    if (!st.pCommand)
    {
        st.pCommand = FindCommand(arg);
        if (!st.pCommand)
            return (error = "unknown command '" + arg + "'"), false;
        opts.command = st.pCommand->command;
        return true;
    }
    // Refuses a word after a command that takes none ("snap now") as well as a second argument
    // ("size 320x240 640x480").
    if (!st.pCommand->pszArg || st.bArgGiven)
        return (error = std::string(st.pCommand->pszName) + ": unexpected argument '" + arg + "'"),
               false;
    st.bArgGiven = true;
    // The argument is checked at once, and apply's own message becomes the error.
    return st.pCommand->apply(opts, arg, error);
}

// What only the whole line can tell.
bool CheckWhole(const CCliOptions& opts, const CParseState& st, std::string& error)
{
    if (!st.pCommand)
        return (error = "no command given"), false;
    // This has to wait for the end of the line, since an option may come before the command. With
    // list, for example, --port is refused: its mask kCamera lacks List's bit. Defaults from the
    // environment are not in given; ApplyEnvironment tests their masks itself.
    for (const TOption<CCliOptions>* pRule : st.given)
        if (!(pRule->nCommands & Bit(opts.command)))
            return (error =
                        std::string(pRule->pszName) + " does not go with " + st.pCommand->pszName),
                   false;
    // "size" alone ends here with "size needs 320x240|640x480".
    if (st.pCommand->pszArg && !st.bArgGiven)
        return (error = std::string(st.pCommand->pszName) + " needs " + st.pCommand->pszArg), false;
    if (opts.bCountGiven && opts.bContinuous)
        return (error = "--count and --continuous do not go together"), false;
    if (opts.bQuiet && opts.bVerbose)
        return (error = "--quiet and --verbose do not go together"), false;
    if (opts.dIntervalSec > 0 && !opts.bCountGiven && !opts.bContinuous)
        return (error = "--interval needs --count N or --continuous"), false;
    // Even --count 1 is refused with -o -, because the flag is tested and not the number.
    if (opts.strOutput == "-" && (opts.bCountGiven || opts.bContinuous))
        return (error = "--output - writes one picture: not with --count or --continuous"), false;
    if (!opts.strExec.empty() && opts.strOutput == "-")
        return (error = "--exec runs a program on each picture's file: not with --output -"), false;
    // nBaud is the camera's rate at the start, from the line, from KMV210_BAUD or the default
    // 38400. At 115200 there is nothing to raise, and 128000 and 256000 are above the target.
    if (opts.bFast && opts.nBaud >= 115200)
        return (error = "--fast raises the camera from a slower rate to 115200 baud: give its rate "
                        "now with --baud"),
               false;
    return true;
}

// The help's lines end before this column.
constexpr size_t kHelpColumns = 80;

std::string OptionLine(const TOption<CCliOptions>& option)
{
    // The 24 is also passed for the commands in CliUsage and equals the indent written by hand in
    // kEnvironmentHelp, so change all three together. The last argument is 79, one less than the
    // column where lines must have ended.
    return OptionHelpLine(option, 24, true, kHelpColumns - 1);
}

// The general help's groups: the options every command takes, and those of
// every command that talks to a camera.
std::string OptionLines(unsigned mask)
{
    std::string text;
    // Masks are compared for equality, not tested bit by bit. Options of snap alone, and --json
    // with its two bits, match neither group and appear only in the help of their commands.
    for (const TOption<CCliOptions>& option : kOptions)
        if (option.nCommands == mask)
            text += OptionLine(option);
    return text;
}

// Every option one command takes: its own first, then the shared ones.
std::string CommandOptionLines(ECliCommand command)
{
    // Two texts are filled in one pass so that each keeps the order of the table. For snap,
    // --count goes to own and --port to shared; for list, own gets only --json.
    std::string own, shared;
    for (const TOption<CCliOptions>& option : kOptions)
        if (option.nCommands & Bit(command))
            (option.nCommands == kAll || option.nCommands == kCamera ? shared : own) +=
                OptionLine(option);
    return own + shared;
}

// The variables that give an option its default.
struct CEnvironmentDefault
{
    const char* pszVariable;
    const char* pszOption;
};
const CEnvironmentDefault kEnvironmentDefaults[] = {
    {"KMV210_PORT", "--port"}, {"KMV210_BAUD", "--baud"}, {"KMV210_SN", "--sn"}};

const TOption<CCliOptions>& OptionNamed(const char* pszName)
{
    // Compares the characters, as the two tables hold separate literals. The result refers to the
    // row itself and not to a copy, which the address search in ApplyEnvironment depends on.
    for (const TOption<CCliOptions>& option : kOptions)
        if (std::strcmp(option.pszName, pszName) == 0)
            return option;
    std::abort(); // the tables name only options that are there
}

// The environment's defaults, for the options the command takes and the
// line does not give. detect searches every device and rate unless the
// line narrows it: a default device or rate set for the other commands does
// not hide a camera elsewhere. An empty variable is taken as not set.
bool ApplyEnvironment(const CliEnvironment& env, const CParseState& st, CCliOptions& opts,
                      std::string& error)
{
    for (const CEnvironmentDefault& d : kEnvironmentDefaults)
    {
        const auto it = env.find(d.pszVariable);
        const TOption<CCliOptions>& option = OptionNamed(d.pszOption);
        // A variable for an option the command does not take is passed over without an error, so a
        // KMV210_PORT set for every run does not get in the way of list.
        if (it == env.end() || it->second.empty() || !(option.nCommands & Bit(opts.command)))
            continue;
        if (opts.command == ECliCommand::Detect && std::strcmp(d.pszOption, "--sn") != 0)
            continue;
        // An option on the line wins, and the variable's value is then not even checked: a bad
        // KMV210_BAUD does no harm next to --baud 9600.
        if (std::find(st.given.begin(), st.given.end(), &option) != st.given.end())
            continue;
        std::string reason;
        // The option's own function runs here, so a variable obeys the same limits as the option
        // and sets the same flags.
        if (option.apply(opts, it->second, reason))
            continue;
        // "--baud wants ..." becomes "KMV210_BAUD wants ...".
        const std::string name = d.pszOption;
        // The space after the name keeps a longer option name with the same beginning from
        // matching. A reason that does not start with the option's name gets the general wording
        // instead.
        error = reason.rfind(name + " ", 0) == 0
                    ? d.pszVariable + reason.substr(name.size())
                    : std::string(d.pszVariable) + ": bad value '" + it->second + "'";
        return false;
    }
    return true;
}

// A text broken between words into lines within the help's width.
std::string Paragraph(const std::string& text)
{
    std::string out;
    size_t column = 0;
    for (size_t pos = 0; pos < text.size();)
    {
        // After the last space find returns npos, which min cuts to the end of the text, so the
        // last word is taken like the others and pos then ends the loop.
        size_t end = std::min(text.find(' ', pos), text.size());
        const std::string word = text.substr(pos, end - pos);
        pos = end + 1;
        // The 1 is the space before the word. At column 70 a word of 8 letters ends at 79 and
        // stays, one of 9 would reach 80 and moves to the next line. A word wider than a line is
        // not cut.
        if (column > 0 && column + 1 + word.size() > kHelpColumns - 1)
            out += "\n", column = 0;
        else if (column > 0)
            out += ' ', ++column;
        out += word;
        column += word.size();
    }
    return out + "\n";
}

// Help paragraphs, each within the help's width.
const char kTimeoutHelp[] =
    "A wait ends when the camera has sent nothing for --timeout seconds (5 by\n"
    "default); a picture takes as long as the line needs.\n";
// Like the other texts here, this one is broken by hand and does not pass through Paragraph. Its
// variables repeat kEnvironmentDefaults and must follow changes there.
const char kEnvironmentHelp[] =
    "Environment:\n"
    "  KMV210_PORT, KMV210_BAUD, KMV210_SN\n"
    "                        the defaults of --port, --baud and --sn, checked as\n"
    "                        they are; an option given wins; detect reads only\n"
    "                        KMV210_SN (it searches every device and rate unless\n"
    "                        --port or --baud narrow it)\n";
const char kExitHelp[] =
    "Exit status: 0 done, 1 the camera, the port or standard output failed, 2 usage\n"
    "error, 128 + the signal's number when SIGINT, SIGTERM or SIGHUP ended the run\n"
    "(130, 143, 129).\n";
const char kListJsonHelp[] =
    "JSON: one object per device, in list's order, with the keys path, window_port\n"
    "(\"COM1\"..\"COM4\" or null), by_id, driver, usb_id, product (each a string or\n"
    "null) and access (\"ok\" or \"permission denied\").\n";
const char kDetectJsonHelp[] =
    "JSON: one object per camera found, with the keys path (string), baud and\n"
    "serial_number (numbers) and window_port (\"COM1\"..\"COM4\" or null).\n";
const char kJsonStringHelp[] =
    "Strings are UTF-8 with JSON's escapes; a byte of a path that is not UTF-8\n"
    "is written \\udcXX (XX its value), as Python's surrogateescape reads it.\n";
} // namespace

CliEnvironment CliEnvironmentNow()
{
    // The table that names the variables is the one ApplyEnvironment looks them up by. A variable
    // that is set but empty does enter the map and is dropped there.
    CliEnvironment env;
    for (const CEnvironmentDefault& d : kEnvironmentDefaults)
        if (const char* value = std::getenv(d.pszVariable))
            env[d.pszVariable] = value;
    return env;
}

bool ParseCliOptions(const std::vector<std::string>& args, CCliOptions& opts, std::string& strError,
                     const CliEnvironment& env)
{
    CParseState st;
    // Holds references to opts and st, which is fine because it is used only during the
    // ParseOptions call below.
    auto argument = [&](const std::string& arg, std::string& error)
    { return TakeArgument(arg, opts, st, error); };
    COptionSyntax syntax;
    syntax.bGetopt = true;
    // opts is filled while the words are read, so after a failure it may hold part of the line and
    // should not be used.
    if (!ParseOptions<CCliOptions>(args, kOptions, opts, syntax, argument, strError, &st.given))
        return false;
    // Leaving before the later steps lets --help work without a command and with a bad value in
    // the environment. An error in the words themselves has already returned false above.
    if (opts.bHelp || opts.bVersion)
        return true;
    // Without a command there is no mask to test the variables against; CheckWhole then reports
    // the missing command. The defaults must come first, so that snap --fast with
    // KMV210_BAUD=115200 is refused.
    if (st.pCommand && !ApplyEnvironment(env, st, opts, strError))
        return false;
    return CheckWhole(opts, st, strError);
}

std::string CliVersion()
{
    return std::string("kmv210-cli ") + KMV210_VERSION;
}

const char* CliCommandName(ECliCommand command)
{
    const CCommandRule* pRule = FindCommand(command);
    // None gives an empty text and not null, so the result can always be used as a string.
    return pRule ? pRule->pszName : "";
}

std::string CliUsage(ECliCommand command)
{
    const CCommandRule* pRule = FindCommand(command);
    if (!pRule)
    {
        std::string text = "Usage: kmv210-cli [OPTION]... COMMAND [ARGUMENT] [OPTION]...\n"
                           "Drives a KM-V210 serial JPEG camera without a window.\n\nCommands:\n";
        for (const CCommandRule& c : kCommands)
            text += OptionHelpLine(std::string("  ") + c.pszName +
                                       (c.pszArg ? std::string(" ") + c.pszArg : ""),
                                   c.pszSummary, 24, kHelpColumns - 1);
        // Only the two shared groups are listed here, which is why the text points to 'COMMAND
        // --help' for the rest.
        return text + "\nOptions of every command but list:\n" + OptionLines(kCamera) +
               "\nOptions of every command:\n" + OptionLines(kAll) +
               "\nShort options join as getopt's do (-qn3 is -q -n 3); -- ends the options.\n" +
               kTimeoutHelp + "'kmv210-cli COMMAND --help' shows every option of one command.\n\n" +
               kEnvironmentHelp + "\n" + kExitHelp;
    }
    std::string summary = pRule->pszSummary;
    // The table's summaries start in lower case for the command list; here the copy becomes a
    // sentence. The inner cast keeps toupper from getting a negative value.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::string text = std::string("Usage: kmv210-cli [OPTION]... ") + pRule->pszName +
                       (pRule->pszArg ? std::string(" ") + pRule->pszArg : "") + " [OPTION]...\n" +
                       Paragraph(summary + ".") + "\nOptions:\n" + CommandOptionLines(command);
    // list takes neither --timeout nor any option with an environment default, so its help leaves
    // both paragraphs out.
    if (command == ECliCommand::List)
        return text + "\n" + kListJsonHelp + kJsonStringHelp + "\n" + kExitHelp;
    text += "\n" + std::string(kTimeoutHelp);
    if (command == ECliCommand::Detect)
        text += "\n" + std::string(kDetectJsonHelp) + kJsonStringHelp;
    return text + "\n" + kEnvironmentHelp + "\n" + kExitHelp;
}
