/*
 * Turns the command line into a CAppOptions and produces the texts that go with it: usage, version
 * and the reason no window can open. One table, kOptions, drives both ParseAppOptions and
 * AppUsage, so an option added there is parsed and listed in the help together. An entry's
 * function stores its value and returns true, or fills the error text and returns false.
 * NoDisplayReason works apart from the table, on the raw arguments and the environment values
 * passed to it.
 */
#include "app/AppOptions.h"

#include "platform/Options.h"

namespace
{
bool ApplyPortMap(CAppOptions& o, const std::string& value, std::string& error)
{
    // COMn=PATH with n from 1 to 4
    size_t eq = value.find('=');
    // The length test comes first, so value[3] is read only when it exists; six characters is the
    // shortest form, as in COM1=x. The equals sign must be at index 4, which limits n to one
    // digit: COM12=x has it at 5 and is refused.
    if (value.size() < 6 || value.compare(0, 3, "COM") != 0 || eq != 4 || value[3] < '1' ||
        value[3] > '4' || eq + 1 >= value.size())
    {
        error = "--port-map wants COMn=PATH with n from 1 to 4, not '" + value + "'";
        return false;
    }
    // COM2=/dev/ttyUSB0 stores /dev/ttyUSB0 under key 2; when a port is given twice, the later
    // PATH replaces the earlier.
    o.portMap[static_cast<unsigned>(value[3] - '0')] = value.substr(eq + 1);
    return true;
}

const TOption<CAppOptions> kOptions[] = {
    {"--demo", nullptr, nullptr,
     "map COM1 to a built-in virtual camera and save pictures in a demo folder",
     [](CAppOptions& o, const std::string&, std::string&) { return o.bDemo = true; }},
    {"--port-map", nullptr, "COMn=PATH",
     "open PATH for COMn (repeatable); wins over the machine's port list", ApplyPortMap},
    {"--picture-dir", nullptr, "DIR", "the folder for pictures (default: your Pictures folder)",
     [](CAppOptions& o, const std::string& v, std::string&)
     {
         o.strPictureDir = v;
         return true;
     }},
    {"--display-depth", nullptr, "BITS",
     "paint pictures as a display of BITS bits per pixel would (8: palettized)",
     [](CAppOptions& o, const std::string& v, std::string& error)
     {
         // One of four words, not a number: 0x10 or 016 are refused.
         if (v != "8" && v != "16" && v != "24" && v != "32")
         {
             error = "--display-depth wants 8, 16, 24 or 32";
             return false;
         }
         // std::stoi cannot throw here, since the test above leaves only four digit strings.
         o.nDisplayDepth = std::stoi(v);
         return true;
     }},
    {"--reset-settings", nullptr, nullptr,
     "start from the default settings, not the ones remembered from the last run",
     [](CAppOptions& o, const std::string&, std::string&) { return o.bResetSettings = true; }},
    {"--lang", nullptr, "LANG",
     "the language of the camera's log lines: en, or C or zh_CN as written (default: "
     "KMV210_LANG, else the locale)",
     [](CAppOptions& o, const std::string& v, std::string& error)
     {
         if (v.empty())
             return (error = "--lang wants a language such as en or zh_CN"), false;
         o.strLang = v;
         return true;
     }},
    {"--help", "-h", nullptr, "show this help and exit (also -h)",
     [](CAppOptions& o, const std::string&, std::string&) { return o.bHelp = true; }},
    {"--version", "-V", nullptr, "print the version and exit (also -V)",
     [](CAppOptions& o, const std::string&, std::string&) { return o.bVersion = true; }},
};

// Qt's own options (-platform, -style, ...) and their values pass through,
// and a flag given a value keeps its meaning.
const COptionSyntax kSyntax = {
    .bInlineValue = true, .bFlagRefusesValue = false, .bUnknownShortIsArgument = true};
} // namespace

bool ParseAppOptions(const std::vector<std::string>& args, CAppOptions& options,
                     std::string* pError)
{
    std::string error;
    // The callback accepts whatever it is given, so the arguments it receives raise no error.
    if (ParseOptions<CAppOptions>(
            args, kOptions, options, kSyntax, [](const std::string&, std::string&) { return true; },
            error))
        return true;
    if (pError)
        *pError = error;
    return false;
}

std::string AppUsage()
{
    std::string text =
        "Usage: kmv210 [options]\n\nHost tool for the KM-V210 serial JPEG camera.\n\nOptions:\n";
    for (const auto& option : kOptions)
        text += OptionHelpLine(option, 28, false);
    text +=
        "\nCOM1..COM4 open, in this order of preference: the --port-map device; the n-th serial\n"
        "device of the machine (USB and ACM adapters first, by name); /dev/ttyS<n-1>.\n";
    return text;
}

std::string AppVersion()
{
    return std::string("kmv210 ") + KMV210_VERSION;
}

std::string NoDisplayReason(const std::vector<std::string>& args, const char* qpa,
                            const char* display, const char* wayland)
{
    std::string platform = qpa ? qpa : "";
    // A later -platform replaces an earlier one and the environment's value. The bound i + 1
    // leaves out a -platform in last place, which has no value to read.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-platform" || args[i] == "--platform")
            platform = args[i + 1];
    platform = platform.substr(0, platform.find(':')); // "xcb:..." carries plugin arguments
    // A variable that is set but empty counts as not set.
    const bool bX11 = display && *display;
    const bool bWayland = wayland && *wayland;
    std::string missing;
    // The text in missing is completed by "set" in the return below. The wayland test matches by
    // prefix, so wayland-egl counts too; with no platform named, one of the two displays is
    // enough.
    if (platform == "xcb")
        missing = bX11 ? "" : "DISPLAY is";
    else if (platform.rfind("wayland", 0) == 0)
        missing = bWayland ? "" : "WAYLAND_DISPLAY is";
    else if (platform.empty())
        missing = bX11 || bWayland ? "" : "neither DISPLAY nor WAYLAND_DISPLAY is";
    // Any other platform (offscreen, vnc, eglfs, ...) brings its own output.
    if (missing.empty())
        return std::string();
    return "no display to show the window on (" + missing +
           " set): run it in a desktop session, or use kmv210-cli";
}
