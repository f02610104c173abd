// The command line of kmv210.
#pragma once

#include <map>
#include <string>
#include <vector>

struct CAppOptions
{
    bool bDemo = false;
    bool bHelp = false;
    bool bVersion = false;
    std::map<unsigned, std::string> portMap; // --port-map COMn=PATH
    std::string strPictureDir;               // --picture-dir DIR
    int nDisplayDepth = 0;                   // --display-depth N (0: the screen's)
    bool bResetSettings = false;             // --reset-settings: start from the defaults
    std::string strLang;                     // --lang LANG (empty: KMV210_LANG, the locale)
};

// Parses argv (without the program name). FALSE and *pError on a usage error.
bool ParseAppOptions(const std::vector<std::string>& args, CAppOptions& options, std::string* pError);
std::string AppUsage();

// "kmv210 1.0"
std::string AppVersion();

// Why the window cannot be shown here (one line), or empty when it can:
// Qt's X11 and Wayland platforms need a display, and Qt would abort without
// one. args: the command line (a -platform there wins); qpa, display and
// wayland: the values of QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY (null
// when not set).
std::string NoDisplayReason(const std::vector<std::string>& args, const char* qpa,
                            const char* display, const char* wayland);
