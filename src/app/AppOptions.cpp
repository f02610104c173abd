#include "app/AppOptions.h"

#include <functional>

namespace
{
struct COptionRule
{
    const char* pszName;
    const char* pszArg; // null: a flag
    const char* pszHelp;
    std::function<bool(CAppOptions&, const std::string&, std::string*)> apply;
};

bool ApplyPortMap(CAppOptions& o, const std::string& value, std::string* pError)
{
    // COMn=PATH with n from 1 to 4
    size_t eq = value.find('=');
    if (value.size() < 6 || value.compare(0, 3, "COM") != 0 || eq != 4 || value[3] < '1' || value[3] > '4' ||
        eq + 1 >= value.size())
    {
        *pError = "--port-map wants COMn=PATH with n from 1 to 4, not '" + value + "'";
        return false;
    }
    o.portMap[static_cast<unsigned>(value[3] - '0')] = value.substr(eq + 1);
    return true;
}

const std::vector<COptionRule>& Rules()
{
    static const std::vector<COptionRule> rules = {
        {"--demo", nullptr, "map COM1 to a built-in virtual camera and save pictures in a demo folder",
         [](CAppOptions& o, const std::string&, std::string*) { return o.bDemo = true; }},
        {"--port-map", "COMn=PATH", "open PATH for COMn (repeatable); wins over the machine's port list",
         ApplyPortMap},
        {"--picture-dir", "DIR", "the folder for pictures (default: your Pictures folder)",
         [](CAppOptions& o, const std::string& v, std::string*) {
             o.strPictureDir = v;
             return true;
         }},
        {"--display-depth", "BITS", "paint pictures as a display of BITS bits per pixel would (8: palettized)",
         [](CAppOptions& o, const std::string& v, std::string* pError) {
             if (v != "8" && v != "16" && v != "24" && v != "32")
             {
                 *pError = "--display-depth wants 8, 16, 24 or 32";
                 return false;
             }
             o.nDisplayDepth = std::stoi(v);
             return true;
         }},
        {"--help", nullptr, "show this help and exit (also -h)",
         [](CAppOptions& o, const std::string&, std::string*) { return o.bHelp = true; }},
        {"--version", nullptr, "print the version and exit (also -V)",
         [](CAppOptions& o, const std::string&, std::string*) { return o.bVersion = true; }},
    };
    return rules;
}
} // namespace

bool ParseAppOptions(const std::vector<std::string>& args, CAppOptions& options, std::string* pError)
{
    std::string error;
    for (size_t i = 0; i < args.size(); ++i)
    {
        std::string name = args[i] == "-h" ? "--help" : args[i] == "-V" ? "--version" : args[i];
        std::string value;
        bool hasInlineValue = false;
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos)
        {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasInlineValue = true;
        }
        const COptionRule* pRule = nullptr;
        for (const auto& rule : Rules())
            if (name == rule.pszName)
                pRule = &rule;
        if (!pRule)
        {
            // Qt's own options (-platform, -style, ...) pass through.
            if (name.rfind("--", 0) != 0)
                continue;
            error = "unknown option " + name;
            break;
        }
        if (pRule->pszArg && !hasInlineValue)
        {
            if (i + 1 >= args.size())
            {
                error = name + " needs " + pRule->pszArg;
                break;
            }
            value = args[++i];
        }
        if (!pRule->apply(options, value, &error))
            break;
    }
    if (!error.empty())
    {
        if (pError)
            *pError = error;
        return false;
    }
    return true;
}

std::string AppUsage()
{
    std::string text = "Usage: kmv210 [options]\n\nHost tool for the KM-V210 serial JPEG camera.\n\nOptions:\n";
    for (const auto& rule : Rules())
    {
        std::string left = std::string("  ") + rule.pszName + (rule.pszArg ? std::string(" ") + rule.pszArg : "");
        if (left.size() < 28)
            left.resize(28, ' ');
        else
            left += "  ";
        text += left + rule.pszHelp + "\n";
    }
    text += "\nCOM1..COM4 open, in this order of preference: the --port-map device; the n-th serial\n"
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
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-platform" || args[i] == "--platform")
            platform = args[i + 1];
    platform = platform.substr(0, platform.find(':')); // "xcb:..." carries plugin arguments
    const bool bX11 = display && *display;
    const bool bWayland = wayland && *wayland;
    std::string missing;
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
