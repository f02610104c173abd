// Command-line options of kmv210-camsim, parsed from one table (which also
// writes the --help text).
//
// Threads: plain functions, safe on any thread.
#pragma once

#include "sim/CameraModel.h"

#include <string>

struct CCamSimOptions
{
    // The program shows what a real camera sends: photo-like pictures.
    CCamSimOptions() { cfg.ePictures = EPictureSource::Photo; }

    CCamSimConfig cfg;
    std::string strLink; // symlink to the slave path, removed on exit ("" = none)
    bool bVerbose = false;
    bool bHelp = false;
    bool bVersion = false;
};

// Fills opts from argv[1..]; false with a one-line reason on a bad option.
bool ParseCamSimOptions(int argc, const char* const* argv, CCamSimOptions& opts,
                        std::string& strError);
// The --help text.
std::string CamSimUsage();
