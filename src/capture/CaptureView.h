// What the capture workflow reports, and to whom: the window shows it, the
// command-line tool prints it, tests record it.
//
// Every call may come from any thread (the UI thread, the workflow's worker,
// the engine's receive thread while it holds its receive lock), so an
// implementation must never wait for another thread here; ShowFile is the one
// exception that does real work on the calling thread (decoding the picture).
#pragma once

#include "camera/ExchangeFailure.h"
#include "capture/PictureOutcome.h"
#include "platform/Types.h"
#include "serial/PortFailure.h"

#include <string>

// The line went silent while the camera owed a reply or picture data: the
// exchange was given up. What was awaited, for how long, where, and for
// picture data how far it got.
struct CSilence
{
    int nAwaited = 0; // the command whose reply or data was awaited
    DWORD dwSilenceMs =
        0; // the silence limit in force (picture data are allowed a block's line time on top)
    DWORD dwGot = 0;      // picture bytes that arrived (picture data only)
    DWORD dwExpected = 0; // the picture's length (picture data only)
    ETransferVerdict verdict = ETransferVerdict::CutShort; // (picture data only)
    UINT nBaud = 0;
    std::string strDevice;
    bool PictureData() const;
};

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
    // The line went silent: the shot (or setting) is given up. Called
    // before the engine's queue is cleared and before ShotModeChanged.
    virtual void LineSilent(const CSilence& silence) = 0;
    // The port's device has gone: the shot is ended. Called before the
    // engine's queue is cleared and before ShotModeChanged; PortHungUp
    // follows.
    virtual void PortLost(const std::string& strDevice) = 0;
    // The port's device has gone (unplugged): the shot has been ended; the
    // view closes the port on its own thread so that Open works again.
    virtual void PortHungUp() {}
    // An exchange ended without success (a refused picture length, a reset
    // answered with unknown text); called on the engine's receive thread.
    // The default is the engine's own line, as the window shows it.
    virtual void ExchangeFailed(const CExchangeFailure& f);
    // A step of the serial driver failed (a configuration call at open, a
    // read or write on the monitoring thread); called on the thread that
    // failed, before a hang-up is reported. The default is the driver's own
    // box, or its error line for a short write, as the window shows them.
    virtual void PortFailed(const CPortFailure& f);
};
