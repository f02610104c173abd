// The command line of kmv210.
#pragma once

#include <map>
#include <string>
#include <vector>

struct CAppOptions
{
    bool bDemo = false;
    bool bHelp = false;
    std::map<unsigned, std::string> portMap; // --port-map COMn=PATH
    std::string strPictureDir;               // --picture-dir DIR
    int nDisplayDepth = 0;                   // --display-depth N (0: the screen's)
};

// Parses argv (without the program name). FALSE and *pError on a usage error.
bool ParseAppOptions(const std::vector<std::string>& args, CAppOptions& options, std::string* pError);
std::string AppUsage();
