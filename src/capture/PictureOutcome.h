// What became of one picture's file, as the capture workflow reports it to
// its view: a plain value that each front end words in its own way (the
// window its log lines, the command line its messages) and decides on; no
// one reads meaning back out of a text.
#pragma once

#include "capture/PictureCheck.h"

#include <string>

enum class EPictureResult
{
    Shown,        // closed with every byte in strPath and shown; verdict says whether it is complete
    ShowFailed,   // closed with every byte in strPath, but the view could not show it
    Vanished,     // closed, but strPath no longer names its file (removed or replaced meanwhile): the bytes are gone
    CreateFailed, // strPath could not be created (nErrno); the picture's data are dropped
    WriteFailed,  // writing strPath failed (nErrno); what was written is deleted
    DeleteFailed, // the picture shown before, strPath, could not be deleted (nErrno)
    SaveRefused   // Save Pictures: the picture shown is not complete (verdict); it stays as strPath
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
