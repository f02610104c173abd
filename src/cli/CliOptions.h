// The command line of kmv210-cli: one table of options and one table of
// subcommands, which also write the --help texts.
//
//   kmv210-cli [OPTION]... COMMAND [ARGUMENT] [OPTION]...
//
// Short options follow getopt's habits ("-n3", "-qv", "--" ends the
// options). KMV210_PORT, KMV210_BAUD and KMV210_SN give the defaults of
// --port, --baud and --sn; an option given wins.
//
// Every value is checked here, before anything is opened or sent: a bad
// value, from an option or from the environment, is a usage error (exit
// status 2).
//
// Threads: plain functions, safe on any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

enum class ECliCommand
{
    None,
    Snap,
    Reset,
    Size,
    Compress,
    PowerSaving,
    Baud,
    List,
    Detect
};

struct CCliOptions
{
    ECliCommand command = ECliCommand::None;

    // Common to every command.
    std::string strPort = "COM1"; // COM1..COM4 or a device path
    bool bPortGiven = false;
    unsigned nBaud = 38400; // the port's line speed
    bool bBaudGiven = false;
    int nSerialNo = 0;      // 0..255
    double dTimeoutSec = 0; // silence limit; 0: kDefaultTimeoutSeconds
    bool bQuiet = false;
    bool bVerbose = false;
    bool bHelp = false;
    bool bVersion = false;
    std::string strLang; // --lang: the language of the engine's lines (empty: the environment's)

    // list and detect: one JSON object per line instead of text.
    bool bJson = false;

    // snap
    unsigned nCount = 1;
    bool bCountGiven = false;
    bool bContinuous = false;
    int nTransferMode = 0; // 0 whole image, 1 blocks of 512 bytes
    std::string strOutDir = ".";
    std::string strOutput;   // -o TEMPLATE: strftime fields and %n; "-" standard output
    double dIntervalSec = 0; // --interval: start to start; 0 one after another
    bool bFast = false;      // raise the camera to 115200 baud for the run
    std::string strExec;     // --exec: a program run with each saved picture's path

    // The argument of a setting command.
    // snap's --size and --compress use the same fields.
    int nImageSize = 0;       // size: 1 = 320x240, 2 = 640x480
    int nCompressRate = -1;   // compress: 0x00..0xFF
    int nPowerSaving = 0;     // power-saving: 1 = on, 2 = off
    unsigned nCameraBaud = 0; // baud: the camera's new line speed
};

// The environment variables the options read, by name; a variable that is
// not set is not in the map.
using CliEnvironment = std::map<std::string, std::string>;

// KMV210_PORT, KMV210_BAUD and KMV210_SN as this process has them.
CliEnvironment CliEnvironmentNow();

// Parses argv without the program name, with env's defaults. false and a
// one-line reason on a usage error. --help or --version anywhere sets bHelp
// or bVersion and skips the later checks.
bool ParseCliOptions(const std::vector<std::string>& args, CCliOptions& opts, std::string& strError,
                     const CliEnvironment& env = {});

// The general help (command None) or the help of one command.
std::string CliUsage(ECliCommand command);

// "kmv210-cli 1.0"
std::string CliVersion();

// The name of a command as typed ("snap", "power-saving", ...).
const char* CliCommandName(ECliCommand command);

// The default --timeout: a wait ends when nothing has moved on the line for
// this long (the window's watchdog uses the same limit); a picture takes as
// long as the line needs.
constexpr double kDefaultTimeoutSeconds = 5.0;
