// What became of one picture's file, as the capture workflow reports it to
// its view: a plain value that each front end words in its own way (the
// window its log lines, the command line its messages) and decides on; no
// one reads meaning back out of a text.
#pragma once

#include "capture/PictureCheck.h"

#include <string>

// strPath is the picture's file, except for DeleteFailed (the picture shown
// before) and CreateFailed (the name that could not be made).
enum class EPictureResult
{
    Shown,        // closed with every byte and shown; verdict says whether it is complete
    ShowFailed,   // closed with every byte, but the view could not show it
    Vanished,     // closed, but strPath no longer leads to it (removed meanwhile): bytes lost
    CreateFailed, // could not be created (nErrno); the picture's data are dropped
    WriteFailed,  // writing failed (nErrno); what was written is deleted
    DeleteFailed, // the picture shown before could not be deleted (nErrno)
    SaveRefused   // Save Pictures: not complete (verdict); it stays as the .tmp it is
};

struct CPictureOutcome
{
    EPictureResult result = EPictureResult::Shown;
    std::string strPath;
    int nErrno = 0;
    EPictureVerdict verdict = EPictureVerdict::Complete;
    DWORD dwBytes = 0; // the file's bytes (written so far, for WriteFailed)

    // A file that is there and holds a complete picture.
    bool Whole() const
    {
        return (result == EPictureResult::Shown || result == EPictureResult::ShowFailed) &&
               verdict == EPictureVerdict::Complete;
    }
};
