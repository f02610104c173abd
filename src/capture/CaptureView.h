// What the capture workflow reports, and to whom: the window shows it, the
// command-line tool prints it, tests record it.
//
// Every call may come from any thread (the UI thread, the workflow's worker,
// the engine's receive thread while it holds its receive lock), so an
// implementation must never wait for another thread here; ShowFile is the one
// exception that does real work on the calling thread (decoding the picture).
#pragma once

#include "capture/PictureOutcome.h"
#include "platform/Types.h"

#include <string>

class ICaptureView
{
public:
    virtual ~ICaptureView() = default;
    // One log line; the view adds the time of day.
    virtual void LogMessage(std::string text) = 0;
    virtual void LogError(std::string text) = 0;
    virtual void SetProgressRange(DWORD dwMax) = 0;
    virtual void SetProgressPos(DWORD dwPos) = 0;
    // A complete picture file: decode and show it. FALSE when it cannot be shown.
    virtual BOOL ShowFile(const std::string& path) = 0;
    // What became of a picture's file: kept and shown (complete or not),
    // not created, not written, the previous one not deleted, not saved.
    // A value, not words: each view words it its own way and decides on it.
    virtual void PictureOutcome(const CPictureOutcome& outcome) { (void)outcome; }
    // The shot state changed outside the view's own handlers (a single shot
    // ended with its stop reply, or a shot was ended by the watchdog).
    virtual void ShotModeChanged(int nShotMode) = 0;
    // The picture exchange has ended: the stop reply arrived (called with
    // NextShot, continuous or not). A view that takes pictures one after
    // another waits for it before asking for the next one.
    virtual void ShotFinished() {}
    // The port's device has gone (unplugged): the shot has been ended; the
    // view closes the port on its own thread so that Open works again.
    virtual void PortHungUp() {}
};
