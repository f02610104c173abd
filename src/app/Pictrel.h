// CPictrelApp: the application object. It reads the command line, installs
// the window's message-box service, builds the port map (starting the
// built-in virtual camera for --demo), and runs the one dialog.
//
// Threads: UI thread only.
#pragma once

#include "app/AppOptions.h"

#include <memory>

class CVirtualCamera;

class CPictrelApp
{
public:
    CPictrelApp();
    ~CPictrelApp();
    // Runs the program; returns the process exit code.
    int Run(int argc, char** argv);
    // What Run sets up for the whole process first: SIGPIPE and SIGXFSZ
    // ignored, so that a full pipe or a file-size limit (ulimit -f) makes a
    // write fail (EFBIG) and the picture fail as a full disk does, instead
    // of ending the program with its ".tmp" half written.
    static void PrepareProcess();

private:
    // Start-up: shows the dialog modally; returns FALSE so that the program
    // ends when the dialog closes.
    bool InitInstance(const CAppOptions& options);
    std::string DefaultPictureDir(bool bDemo) const;

    std::unique_ptr<CVirtualCamera> m_pDemoCamera;
};
