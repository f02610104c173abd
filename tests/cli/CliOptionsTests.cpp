// kmv210-cli's parts that need no camera: the option and command tables,
// the help texts, the message-box text as one line and in plain terms.
#include "camera/CameraCommands.h"
#include "cli/CliOptions.h"
#include "cli/CliTexts.h"
#include "cli/CliView.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Parses without handing over an environment; the tests of the KMV210_ variables call
// ParseCliOptions themselves with one as the fourth argument.
bool Parse(std::vector<std::string> args, CCliOptions& opts, std::string& error)
{
    return ParseCliOptions(args, opts, error);
}
} // namespace

// Runs whole command lines through the parser and asks a small check of its own for each whether
// the right fields came out. Some values are changed on the way: com2 becomes COM2, ttyUSB0
// becomes /dev/ttyUSB0, and power-saving on and off become 1 and 2.
TEST(CliOptions, EachOptionAndArgumentSetsItsField)
{
    struct Case
    {
        // The words after the program's name. Options may stand before or after the command, so
        // the first word is not always the command.
        std::vector<std::string> args;
        // Looks at the fields the case is about and leaves the others alone. The lambdas take
        // auto&, which becomes const CCliOptions& when they are called through this type, so a
        // check cannot change the options.
        std::function<bool(const CCliOptions&)> check;
    } cases[] = {
        {{"snap"},
         [](auto& o)
         {
             // The defaults, with nothing but the command given. A change to one of them has to be
             // made here as well, and in the environment test below, where empty variables must
             // fall back to COM1 and 38400.
             return o.command == ECliCommand::Snap && o.nCount == 1 && o.strPort == "COM1" &&
                    o.nBaud == 38400 && o.nTransferMode == 0 && o.strOutDir == ".";
         }},
        {{"--port", "/dev/ttyUSB3", "reset"}, [](auto& o) { return o.strPort == "/dev/ttyUSB3"; }},
        {{"reset", "--port=com2"}, [](auto& o) { return o.strPort == "COM2"; }},
        {{"reset", "--baud", "256000"}, [](auto& o) { return o.nBaud == 256000; }},
        {{"reset", "--sn", "255"}, [](auto& o) { return o.nSerialNo == 255; }},
        {{"reset", "--sn", "0x76"}, [](auto& o) { return o.nSerialNo == 0x76; }},
        {{"reset", "--timeout", "2.5"}, [](auto& o) { return o.dTimeoutSec == 2.5; }},
        {{"reset", "--quiet"}, [](auto& o) { return o.bQuiet; }},
        {{"reset", "--verbose"}, [](auto& o) { return o.bVerbose; }},
        {{"snap", "--count", "7"}, [](auto& o) { return o.nCount == 7 && !o.bContinuous; }},
        {{"snap", "--continuous"}, [](auto& o) { return o.bContinuous; }},
        {{"snap", "--mode", "block"}, [](auto& o) { return o.nTransferMode == 1; }},
        {{"snap", "--out", "/tmp"}, [](auto& o) { return o.strOutDir == "/tmp"; }},
        {{"size", "320x240"},
         [](auto& o) { return o.command == ECliCommand::Size && o.nImageSize == 1; }},
        {{"size", "640x480"}, [](auto& o) { return o.nImageSize == 2; }},
        {{"compress", "36"}, [](auto& o) { return o.nCompressRate == 0x36; }},
        {{"compress", "0X1a"}, [](auto& o) { return o.nCompressRate == 0x1A; }},
        {{"compress", "0"}, [](auto& o) { return o.nCompressRate == 0; }},
        {{"compress", "000000FF"}, [](auto& o) { return o.nCompressRate == 0xFF; }},
        {{"power-saving", "on"}, [](auto& o) { return o.nPowerSaving == 1; }},
        {{"power-saving", "off"}, [](auto& o) { return o.nPowerSaving == 2; }},
        {{"baud", "115200"},
         [](auto& o) { return o.command == ECliCommand::Baud && o.nCameraBaud == 115200; }},
        {{"snap", "--help"}, [](auto& o) { return o.bHelp && o.command == ECliCommand::Snap; }},
        {{"-h"}, [](auto& o) { return o.bHelp && o.command == ECliCommand::None; }},
        {{"-V"}, [](auto& o) { return o.bVersion; }},
        {{"reset", "--version"}, [](auto& o) { return o.bVersion; }},
        {{"snap", "-p", "ttyUSB0", "-b", "115200", "-n", "3", "-q"},
         [](auto& o)
         { return o.strPort == "/dev/ttyUSB0" && o.nBaud == 115200 && o.nCount == 3 && o.bQuiet; }},
        {{"reset", "-v", "--port", "/dev/serial/by-id/usb-FTDI-if00-port0"},
         [](auto& o)
         { return o.bVerbose && o.strPort == "/dev/serial/by-id/usb-FTDI-if00-port0"; }},
        {{"snap", "-o", "lapse-%n.jpg", "--interval", "2.5", "--continuous"},
         [](auto& o)
         { return o.strOutput == "lapse-%n.jpg" && o.dIntervalSec == 2.5 && o.bContinuous; }},
        {{"snap", "--output=-"}, [](auto& o) { return o.strOutput == "-"; }},
        {{"snap", "--size", "640X480", "--compress", "0x20", "--fast"},
         [](auto& o) { return o.nImageSize == 2 && o.nCompressRate == 0x20 && o.bFast; }},
        {{"size", "320X240"}, [](auto& o) { return o.nImageSize == 1; }},
        {{"list"}, [](auto& o) { return o.command == ECliCommand::List; }},
        {{"detect"},
         [](auto& o)
         { return o.command == ECliCommand::Detect && !o.bPortGiven && !o.bBaudGiven; }},
        {{"detect", "-p", "COM2", "-b", "9600"},
         [](auto& o)
         { return o.strPort == "COM2" && o.bPortGiven && o.nBaud == 9600 && o.bBaudGiven; }},
        // getopt's forms: joined values, bundled flags, "--".
        {{"snap", "-n3"}, [](auto& o) { return o.nCount == 3 && o.bCountGiven; }},
        {{"snap", "-qn3"}, [](auto& o) { return o.bQuiet && o.nCount == 3; }},
        {{"-p./cam", "reset"}, [](auto& o) { return o.strPort == "./cam"; }},
        {{"-pcom3", "-b115200", "reset"},
         [](auto& o) { return o.strPort == "COM3" && o.nBaud == 115200; }},
        {{"snap", "-o-"}, [](auto& o) { return o.strOutput == "-"; }},
        {{"snap", "-vo", "-%n.jpg"},
         [](auto& o) { return o.bVerbose && o.strOutput == "-%n.jpg"; }},
        {{"-q", "--", "compress", "36"},
         [](auto& o)
         { return o.bQuiet && o.command == ECliCommand::Compress && o.nCompressRate == 0x36; }},
        {{"snap", "-o", "--"}, [](auto& o) { return o.strOutput == "--"; }},
        {{"list", "--json"}, [](auto& o) { return o.bJson; }},
        {{"detect", "--json"}, [](auto& o) { return o.bJson; }},
        {{"snap", "--exec", "my hook"}, [](auto& o) { return o.strExec == "my hook"; }},
    };
    // Number bases differ by option: --sn reads decimal unless 0x stands in front (0x76 is 118),
    // while compress reads hexadecimal with or without it, so 36 is 0x36, which is 54. Leading
    // zeros do not count against compress: 000000FF is 255 and passes. An option that wants a
    // value takes the next word whatever it looks like, so "-o" followed by "--" sets the output
    // to "--", and "-vo" hands "-%n.jpg" to -o.
    for (const Case& c : cases)
    {
        // A failed check prints just that it was false, so the trace names the line by its first
        // two words. The second is looked up after the size test because a line such as -h has one
        // word.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        // New for each line, so that a field set by an earlier case cannot make a later one pass.
        CCliOptions opts;
        std::string error;
        ASSERT_TRUE(Parse(c.args, opts, error)) << error;
        EXPECT_TRUE(c.check(opts));
    }
}

// Compares the whole message, so a change of wording in the parser needs the same change here. A
// short option is reported under its long name: "snap -n" says that --count needs a value. A short
// one that is unknown keeps its own letter, as in "unknown option -x", even from inside the bundle
// -qx.
TEST(CliOptions, BadLinesAreRefusedWithTheirReason)
{
    struct Case
    {
        // Many values lie just past a limit: serial number 256 after 255, compress 100, which is
        // hexadecimal for 256, after FF, and count 0 before 1. Others hold a valid start with
        // something behind it, such as 5x and 38400x, and must not be cut down to the part that
        // reads well. After "--" a word is no option any more, so -h becomes an unknown command.
        std::vector<std::string> args;
        // The two rate lists differ on purpose of the option: --baud names seven rates, up to
        // 256000, while the baud command names the camera's five and ends at 115200.
        const char* error;
    } cases[] = {
        {{"reset", "--sn", "256"}, "--sn wants a serial number from 0 to 255, not '256'"},
        {{"reset", "--sn", "-1"}, "--sn wants a serial number from 0 to 255, not '-1'"},
        {{"reset", "--sn", "5x"}, "--sn wants a serial number from 0 to 255, not '5x'"},
        {{"reset", "--sn"}, "--sn needs a value (N)"},
        {{"reset", "--quiet=yes"}, "--quiet takes no value"},
        {{"reset", "--port", "COM5"}, "--port wants a device path or COM1 to COM4, not 'COM5'"},
        {{"reset", "--port", ""}, "--port wants a device path or COM1 to COM4, not ''"},
        {{"reset", "--baud", "38400x"},
         "--baud wants one of 9600, 19200, 38400, 57600, 115200, 128000, 256000, not '38400x'"},
        {{"reset", "--timeout", "-3"},
         "--timeout wants a number of seconds above 0 (at most 86400), not '-3'"},
        {{"reset", "--timeout", "nan"},
         "--timeout wants a number of seconds above 0 (at most 86400), not 'nan'"},
        {{"compress", ""},
         "compress wants a hexadecimal rate from 00 to FF (for example 36 or 0x36), not ''"},
        {{"compress", "0x"},
         "compress wants a hexadecimal rate from 00 to FF (for example 36 or 0x36), not '0x'"},
        {{"compress", "3 6"},
         "compress wants a hexadecimal rate from 00 to FF (for example 36 or 0x36), not '3 6'"},
        {{"compress", "100"},
         "compress wants a hexadecimal rate from 00 to FF (for example 36 or 0x36), not '100'"},
        {{"compress", "FFFFFFFF"},
         "compress wants a hexadecimal rate from 00 to FF (for example 36 or 0x36), not "
         "'FFFFFFFF'"},
        {{"compress"}, "compress needs HEX"},
        {{"reset", "now"}, "reset: unexpected argument 'now'"},
        {{"size", "320x240", "640x480"}, "size: unexpected argument '640x480'"},
        {{"baud", "9601"},
         "baud wants one of the camera's rates 9600, 19200, 38400, 57600, 115200, not '9601'"},
        {{"snap", "--quiet", "--verbose"}, "--quiet and --verbose do not go together"},
        {{"compress", "20", "--mode", "block"}, "--mode does not go with compress"},
        {{"--count", "2", "reset"}, "--count does not go with reset"},
        {{"snap", "--frame"}, "unknown option --frame"},
        {{"--port", "/dev/x"}, "no command given"},
        {{"snap", "-n"}, "--count needs a value (N)"},
        {{"snap", "-x"}, "unknown option -x"},
        {{"snap", "-o", "pictures/"}, "--output wants a file name template or -"},
        {{"snap", "--continuous", "-o", "-"},
         "--output - writes one picture: not with --count or --continuous"},
        // getopt's forms.
        {{"snap", "-qv"}, "--quiet and --verbose do not go together"},
        {{"snap", "-qx"}, "unknown option -x"},
        {{"snap", "-n0"}, "--count wants a number of pictures from 1 to 1000000, not '0'"},
        {{"reset", "--", "--sn", "3"}, "reset: unexpected argument '--sn'"},
        {{"--", "-h"}, "unknown command '-h'"},
        {{"snap", "--json"}, "--json does not go with snap"},
        {{"reset", "--exec", "true"}, "--exec does not go with reset"},
        {{"snap", "--exec", ""}, "--exec wants a program"},
        {{"snap", "--exec", "true", "-o-"},
         "--exec runs a program on each picture's file: not with --output -"},
        {{"list", "-p", "/dev/ttyUSB0"}, "--port does not go with list"},
    };
    for (const Case& c : cases)
    {
        CCliOptions opts;
        std::string error;
        // The expected message also names the case when a line is wrongly accepted, since the
        // error text would then be of no help.
        EXPECT_FALSE(Parse(c.args, opts, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(CliOptions, HelpListsWhatEachCommandTakesAndTheDefaultTimeout)
{
    // The help is searched for pieces, so the text around them may change freely. The blanks
    // around "  snap " belong to the piece and keep a mere mention of the word from matching. "(5
    // by\ndefault)" holds a line break: wrapping that sentence elsewhere makes this test fail.
    std::string general = CliUsage(ECliCommand::None);
    for (const char* text :
         {"  snap ", "  reset ", "  size 320x240|640x480 ", "  compress HEX ",
          "  power-saving on|off ", "  baud RATE ", "  list ", "  detect ", "-p, --port DEVICE ",
          "  --timeout SECONDS ", "sent nothing for --timeout seconds (5 by\ndefault)",
          "(130, 143, 129)", "KMV210_PORT, KMV210_BAUD, KMV210_SN"})
        EXPECT_NE(general.find(text), std::string::npos) << text;
    EXPECT_EQ(general.find("--count"), std::string::npos) << "snap's own options are in its help";
    std::string snap = CliUsage(ECliCommand::Snap);
    // --sn is no option of snap alone, yet snap's help must show it too, so that a reader of that
    // help sees the shared options as well.
    for (const char* text : {"--count N", "--continuous", "--mode whole|block", "--out DIR",
                             "--sn N", "a picture takes as long as the line needs"})
        EXPECT_NE(snap.find(text), std::string::npos) << text;
    EXPECT_EQ(CliUsage(ECliCommand::Reset).find("--count"), std::string::npos);
}

// Every line of every help fits 80 columns, and a command's help offers
// exactly the options it takes.
TEST(CliOptions, EachHelpFitsEightyColumnsAndListsOnlyWhatItsCommandTakes)
{
    // Runs side by side with arguments below: the same index gives a command and the argument it
    // needs. A command added here needs its entry there, at the same place and even if empty,
    // because the loop reads both with one index.
    const ECliCommand commands[] = {
        ECliCommand::None, ECliCommand::Snap,     ECliCommand::Reset,
        ECliCommand::Size, ECliCommand::Compress, ECliCommand::PowerSaving,
        ECliCommand::Baud, ECliCommand::List,     ECliCommand::Detect};
    // Index 3 is 320x240 for size, 4 is 36 for compress, 5 is on for power-saving and 6 is 9600
    // for baud. An empty string means that the command takes no argument.
    const char* arguments[] = {"", "", "", "320x240", "36", "on", "9600", "", ""};
    // The long options in the general help and every command's: all of them.
    std::vector<std::string> every;
    // A first pass over all the helps gathers the option names, so that the second pass can try
    // each command with the options of all the others. An option that is in no help is not found
    // this way and is not tried.
    for (ECliCommand command : commands)
    {
        const std::string help = CliUsage(command);
        for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2))
        {
            // The name runs on through small letters and hyphens: from "--port DEVICE" it takes
            // "--port" and stops at the blank. If the help ended with the name, end would be npos
            // and substr would take the rest.
            size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
            std::string name = help.substr(at, end - at);
            // Keeps a name once, if a blank stands before it and something follows the two
            // hyphens; a bare "--" has size 2 and is dropped.
            if (name.size() > 2 && help[at - 1] == ' ' &&
                std::find(every.begin(), every.end(), name) == every.end())
                every.push_back(name);
        }
    }
    // If the scan above found few names or none, the loops below would compare little and still
    // pass. ASSERT ends the test in that case.
    ASSERT_GE(every.size(), 18u);
    for (size_t i = 0; i < std::size(commands); ++i)
    {
        // The general help belongs to no command, so it has no name to look up and is traced as an
        // empty one.
        const std::string name =
            commands[i] == ECliCommand::None ? "" : CliCommandName(commands[i]);
        SCOPED_TRACE(name);
        const std::string help = CliUsage(commands[i]);
        size_t start = 0;
        // Measures from the start of a line to its line break, which is not counted, so a line of
        // exactly 80 passes. The measure is in bytes, and text after the last line break is not
        // looked at.
        for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
        EXPECT_NE(help.find("(130, 143, 129)"), std::string::npos);
        // The general help has had its width checked by now; without a command there is no line to
        // try the options on.
        if (commands[i] == ECliCommand::None)
            continue;
        // An option is in the help exactly when the command takes it.
        for (const std::string& option : every)
        {
            // Left out of the comparison: -h and -V parse above with no command at all.
            if (option == "--help" || option == "--version")
                continue;
            // Builds a line that is complete but for the question asked, for example "size 320x240
            // --count 2". The argument goes in so that its absence is not what gets reported.
            std::vector<std::string> args = {name};
            if (*arguments[i])
                args.push_back(arguments[i]);
            args.push_back(option);
            // A value the option takes, so that only the command can refuse it.
            static const std::map<std::string, std::string> kValues = {
                {"--port", "COM1"},    {"--baud", "9600"},   {"--sn", "1"},
                {"--timeout", "1"},    {"--count", "2"},     {"--interval", "1"},
                {"--mode", "block"},   {"--out", "/tmp"},    {"--output", "x.jpg"},
                {"--size", "320x240"}, {"--compress", "36"}, {"--exec", "true"}};
            // An option without an entry goes in as a plain flag. A new option that takes a value
            // needs an entry: without one the complaint could be about the missing value, and the
            // command would be counted as taking the option.
            if (auto it = kValues.find(option); it != kValues.end())
                args.push_back(it->second);
            CCliOptions opts;
            std::string error;
            // The result is not looked at, as the line may be refused for another reason; what
            // counts is whether the message is the one about this option and this command.
            Parse(args, opts, error);
            // "--count does not go with reset" makes this false for reset. An empty message or any
            // other one makes it true.
            const bool bTakes = error.find(option + " does not go with") == std::string::npos;
            // Three places where a help can list an option: after two blanks, after its short form
            // as in "-p, --port ", or at the end of a line. The blank or line break behind the
            // name is needed: without it a help that lists --output would seem to list --out too.
            const bool bListed = help.find("  " + option + " ") != std::string::npos ||
                                 help.find(", " + option + " ") != std::string::npos ||
                                 help.find(" " + option + "\n") != std::string::npos;
            // Equality checks both directions: an option that is taken but not listed fails, and
            // so does one that is listed but refused.
            EXPECT_EQ(bListed, bTakes) << option << ": " << error;
        }
    }
    // This agrees with the refusals above, where "list -p" is turned down because --port does not
    // go with list.
    const std::string list = CliUsage(ECliCommand::List);
    EXPECT_EQ(list.find("--port"), std::string::npos);
    EXPECT_EQ(list.find("KMV210_PORT"), std::string::npos) << "list reads no variable";
    EXPECT_NE(list.find("access (\"ok\" or \"permission denied\")"), std::string::npos);
    EXPECT_NE(CliUsage(ECliCommand::Detect).find("serial_number"), std::string::npos);
}

// KMV210_PORT, KMV210_BAUD and KMV210_SN: the defaults of --port, --baud and
// --sn, checked as the options are; the option wins.
TEST(CliOptions, EnvironmentGivesDefaultsThatOptionsOverride)
{
    struct Case
    {
        // The variables are handed in as names and values, so the test neither reads nor changes
        // the environment it runs in.
        CliEnvironment env;
        // With detect the port and rate variables leave bPortGiven and bBaudGiven false, so they
        // do not narrow the search. With list even three values that would be refused elsewhere do
        // no harm.
        std::vector<std::string> args;
        std::function<bool(const CCliOptions&)> check;
    } cases[] = {
        {{{"KMV210_PORT", "/dev/ttyUSB7"}, {"KMV210_BAUD", "115200"}, {"KMV210_SN", "9"}},
         {"snap"},
         [](auto& o)
         { return o.strPort == "/dev/ttyUSB7" && o.nBaud == 115200 && o.nSerialNo == 9; }},
        {{{"KMV210_PORT", "com2"}}, {"reset"}, [](auto& o) { return o.strPort == "COM2"; }},
        {{{"KMV210_SN", "0x10"}}, {"reset"}, [](auto& o) { return o.nSerialNo == 16; }},
        // The option given wins, even over a variable that is no value at all.
        {{{"KMV210_PORT", "/dev/ttyUSB7"}, {"KMV210_BAUD", "115200"}, {"KMV210_SN", "9"}},
         {"snap", "-p", "/dev/ttyACM0", "-b9600", "--sn=3"},
         [](auto& o)
         { return o.strPort == "/dev/ttyACM0" && o.nBaud == 9600 && o.nSerialNo == 3; }},
        {{{"KMV210_BAUD", "fast"}, {"KMV210_SN", "-1"}, {"KMV210_PORT", "COM9"}},
         {"reset", "--baud", "57600", "--sn", "1", "-p", "COM4"},
         [](auto& o) { return o.nBaud == 57600 && o.nSerialNo == 1 && o.strPort == "COM4"; }},
        // An empty variable is as if it were not set.
        {{{"KMV210_PORT", ""}, {"KMV210_BAUD", ""}},
         {"reset"},
         [](auto& o) { return o.strPort == "COM1" && o.nBaud == 38400; }},
        // list reads none of them; detect searches everywhere and reads only
        // the serial number.
        {{{"KMV210_PORT", "COM9"}, {"KMV210_BAUD", "x"}, {"KMV210_SN", "x"}},
         {"list"},
         [](auto& o) { return o.command == ECliCommand::List; }},
        {{{"KMV210_PORT", "/dev/ttyUSB7"}, {"KMV210_BAUD", "9600"}, {"KMV210_SN", "4"}},
         {"detect"},
         [](auto& o) { return !o.bPortGiven && !o.bBaudGiven && o.nSerialNo == 4; }},
        // --help needs no valid environment.
        {{{"KMV210_BAUD", "x"}}, {"snap", "--help"}, [](auto& o) { return o.bHelp; }},
    };
    for (const Case& c : cases)
    {
        // The number of variables tells apart cases with the same command, as in "snap 3" and
        // "reset 1".
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.env.size()));
        CCliOptions opts;
        std::string error;
        ASSERT_TRUE(ParseCliOptions(c.args, opts, error, c.env)) << error;
        EXPECT_TRUE(c.check(opts));
    }

    // The refused ones. The wording is that of the option with the variable's name in its place:
    // KMV210_SN=256 gives "KMV210_SN wants a serial number from 0 to 255", so the user learns
    // where the bad value comes from.
    struct Fault
    {
        CliEnvironment env;
        std::vector<std::string> args;
        // The last case has two faults, the rate "fast" and the count 0, and must report the
        // count. The case before it has a valid rate, 115200, which is refused together with
        // --fast just as if --baud had given it.
        const char* error;
    } faults[] = {
        {{{"KMV210_BAUD", "fast"}},
         {"snap"},
         "KMV210_BAUD wants one of 9600, 19200, 38400, 57600, 115200, 128000, 256000, not 'fast'"},
        {{{"KMV210_SN", "256"}},
         {"reset"},
         "KMV210_SN wants a serial number from 0 to 255, not '256'"},
        {{{"KMV210_SN", "256"}},
         {"detect"},
         "KMV210_SN wants a serial number from 0 to 255, not '256'"},
        {{{"KMV210_PORT", "COM9"}},
         {"size", "320x240"},
         "KMV210_PORT wants a device path or COM1 to COM4, not 'COM9'"},
        // A variable's value meets the same checks of the whole line.
        {{{"KMV210_BAUD", "115200"}},
         {"snap", "--fast"},
         "--fast raises the camera from a slower rate to 115200 baud: give its rate now with "
         "--baud"},
        // The line's own faults come first.
        {{{"KMV210_BAUD", "fast"}},
         {"snap", "--count", "0"},
         "--count wants a number of pictures from 1 to 1000000, not '0'"},
    };
    for (const Fault& f : faults)
    {
        CCliOptions opts;
        std::string error;
        EXPECT_FALSE(ParseCliOptions(f.args, opts, error, f.env)) << f.error;
        EXPECT_EQ(error, f.error);
    }
}

// -p NAME: a file of that name in the current folder first, else /dev/NAME.
TEST(CliOptions, ABarePortNameThatExistsHereIsUsedAsGiven)
{
    // An array and not a pointer to a literal, because mkdtemp writes the name it made over the
    // X's.
    char pattern[] = "/tmp/kmv210-port-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The current folder belongs to the whole process, so it is kept here and put back before the
    // test ends; other tests in the same program would otherwise run in a folder that is gone.
    const fs::path here = fs::current_path();
    std::ofstream(std::string(pattern) + "/cam") << "";
    // Named like a real device, so that the answer shows which of the two was chosen: ttyUSB0 must
    // stay as it is and not become /dev/ttyUSB0.
    fs::create_symlink("/dev/null", std::string(pattern) + "/ttyUSB0");
    fs::current_path(pattern);
    // The results are gathered here and compared after the way back to the old folder.
    std::vector<std::pair<std::string, std::string>> seen;
    for (const char* name : {"cam", "ttyUSB0", "ttyUSB9", "./cam"})
    {
        CCliOptions opts;
        std::string error;
        // EXPECT and not ASSERT: a failed ASSERT would return from the test and leave the process
        // in the temporary folder.
        EXPECT_TRUE(Parse({"reset", "-p", name}, opts, error)) << error;
        seen.emplace_back(name, opts.strPort);
    }
    fs::current_path(here);
    // remove_all does not follow symbolic links, so the link goes and /dev/null stays.
    fs::remove_all(pattern);
    // ttyUSB9 is the one name with no file in the folder, so it alone gets /dev/ in front.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"cam", "cam"},
                                                                      {"ttyUSB0", "ttyUSB0"},
                                                                      {"ttyUSB9", "/dev/ttyUSB9"},
                                                                      {"./cam", "./cam"}}));
}

// --lang goes with every command, before or after it, and is shown in the
// help; an empty language is refused.
TEST(CliOptions, LangIsTakenByEveryCommandAndShownInTheHelp)
{
    const struct
    {
        std::vector<std::string> args;
        // Empty in the last case, where no --lang is given, so a caller can tell that no language
        // was asked for.
        const char* lang;
    } cases[] = {
        {{"--lang", "en", "snap"}, "en"},
        {{"list", "--lang=zh_CN.UTF-8"}, "zh_CN.UTF-8"},
        {{"detect", "--lang", "C"}, "C"},
        {{"reset", "--lang", "de"}, "de"},
        {{"reset"}, ""},
    };
    for (const auto& c : cases)
    {
        CCliOptions opts;
        std::string error;
        ASSERT_TRUE(Parse(c.args, opts, error)) << c.args[0] << ": " << error;
        EXPECT_EQ(opts.strLang, c.lang) << c.args[0];
    }
    CCliOptions opts;
    std::string error;
    EXPECT_FALSE(Parse({"snap", "--lang", ""}, opts, error));
    // Checks that the message names the option and leaves the rest of its wording open, unlike the
    // table of refusals above.
    EXPECT_NE(error.find("--lang"), std::string::npos) << error;
    EXPECT_NE(CliUsage(ECliCommand::None).find("--lang LANG"), std::string::npos);
}

// The driver's failures, the open failures and the failed exchanges are
// values: the command line words each in plain terms, naming the device.
namespace
{
// Makes a failure on the fixed device /dev/x, the name the expected texts contain. The last three
// arguments default to no hang-up and no bytes; the hang-up case and the short write set them.
CPortFailure PortFailure(EPortStep step, int nError, bool bHungUp = false, DWORD dwWritten = 0,
                         DWORD dwLength = 0)
{
    // Starts with all fields cleared, so a field this helper does not set cannot hold a leftover
    // value.
    CPortFailure f{};
    f.step = step;
    f.nError = nError;
    f.strDevice = "/dev/x";
    f.bHungUp = bHungUp;
    f.dwWritten = dwWritten;
    f.dwLength = dwLength;
    return f;
}
} // namespace

TEST(CliTexts, FailuresInPlainTerms)
{
    struct Case
    {
        // Made while the table is built, so the calls under test run before the loop. A hang-up
        // outranks its error number: ReadFile with EIO and the flag set reads "unplugged" and
        // shows no system text. Where no special wording applies, the system's own text follows
        // the colon, as "Broken pipe" does for EPIPE.
        std::string text;
        // The length 0x7FFFFFFF is 2147483647 in decimal, well over the limit of 16777216, and
        // both numbers must appear in the message. A short write likewise gives both of its
        // numbers, 3 of 9.
        std::string expected;
    } cases[] = {
        {CliPortFailureText(PortFailure(EPortStep::GetCommState, ENOTTY)),
         "port error on /dev/x: not a serial device"},
        {CliPortFailureText(PortFailure(EPortStep::ReadFile, EIO, true)),
         "port error on /dev/x: the device was unplugged (it hung up)"},
        {CliPortFailureText(PortFailure(EPortStep::SetCommState, EINVAL)),
         "port error on /dev/x: cannot apply the line settings: Invalid argument"},
        {CliPortFailureText(PortFailure(EPortStep::WriteFile, EPIPE)),
         "port error on /dev/x: cannot write to the device: Broken pipe"},
        {CliPortFailureText(PortFailure(EPortStep::ShortWrite, 0, false, 3, 9)),
         "port error on /dev/x: only 3 of the 9 bytes of a frame could be written"},
        {CliOpenFailureText({"/dev/x", ENOENT}),
         "cannot open /dev/x: no such device (check that it is plugged in, or give the device with "
         "--port PATH)"},
        {CliOpenFailureText({"/dev/x", EBUSY}), "cannot open /dev/x: busy in another program "
                                                "(close the program that uses it and try again)"},
        {CliOpenFailureText({"/dev/x", ENOTTY, true}), "/dev/x is not a serial device"},
        {CliExchangeFailureText({EExchangeFailure::LengthZero, CMD_READ_LENGTH}, "/dev/x"),
         "the camera on /dev/x reported a picture length of 0"},
        {CliExchangeFailureText({EExchangeFailure::LengthOverLimit, CMD_READ_LENGTH, 0x7FFFFFFF},
                                "/dev/x"),
         "the camera on /dev/x reported a picture length of 2147483647 bytes, more than the "
         "16777216 a picture "
         "can have"},
        {CliExchangeFailureText({EExchangeFailure::ResetUnknownText, CMD_RESET}, "/dev/x"),
         "the camera on /dev/x answered the reset with unrecognised text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
    // rfind with position 0 can match at the very start or not at all, so this compares the
    // beginning of the text; the advice inside the parenthesis is left open.
    EXPECT_EQ(
        CliOpenFailureText({"/dev/x", EACCES}).rfind("cannot open /dev/x: permission denied (", 0),
        0u);
}

TEST(CliTexts, MessageBoxTextBecomesOneLine)
{
    // Text without a line break must come back byte for byte, and UTF-8 characters must not be
    // cut.
    EXPECT_EQ(OneLine("线程强制退出!"), "线程强制退出!");
    // The line break and the two blanks after it shrink to one blank, and the break at the end
    // leaves nothing behind.
    EXPECT_EQ(OneLine("a.tmp could not be renamed:\n  a.jpg already exists.\n"),
              "a.tmp could not be renamed: a.jpg already exists.");
}
