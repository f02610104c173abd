// snap --fast: the camera's own line speed raised to 115200 baud for the run
// and set back to the rate it had, whatever ended the pictures (success, a
// failure, a silent camera, a signal). The user is always told the rate the
// camera speaks when it could not be set back.
//
// Raising goes through the session (the window's Modify: the speed frame, no
// reply awaited, the port closed); each check and the way back use the
// capture layer's speed switch on a bare line (CameraFinder.h), which the
// engine's failure state cannot block: a read-length request, which changes
// nothing, must be answered at the new speed.
#include "capture/CameraFinder.h"
#include "cli/CliCommands.h"
#include "cli/CliSession.h"
#include "platform/StrFormat.h"

#include <algorithm>

namespace
{
constexpr unsigned kFastBaud = 115200;
// A line that is quiet already shows it within the quiet time and this.
constexpr DWORD kQuietSlackMs = 200;
// The least time given to a line that is still sending at the end of a run
// (an interrupted picture gives its own, longer bound).
constexpr DWORD kQuietBoundMs = 3000;

bool Answers(const std::string& device, unsigned nBaud, int nSerialNo)
{
    return CameraAnswersAt(device, nBaud, nSerialNo);
}

// Where the camera is after a change that was not confirmed, in one line.
std::string WhereItIs(const std::string& device, unsigned nWanted, unsigned nOther, int nSerialNo)
{
    if (Answers(device, nOther, nSerialNo))
        return StrFormat("it now speaks %u baud (use --baud %u, or set it back with: kmv210-cli "
                         "baud %u --baud %u "
                         "--port %s)",
                         nOther, nOther, nWanted, nOther, device.c_str());
    return StrFormat(
        "it answers neither at %u nor at %u baud (find it with: kmv210-cli detect --port %s)",
        nWanted, nOther, device.c_str());
}
// The speed frame and every check go on a quiet line: a camera still sending
// what a picture cut short owed takes no frame in time and answers nothing.
// After an interrupt that wait may be long (a large picture on a slow line),
// so one line says what the run is waiting for, and another signal ends the
// wait at once.
EWait LetTheLineGoQuiet(CCliSession& s)
{
    const auto quickly = std::chrono::milliseconds(QuietLineMs(kFastBaud) + kQuietSlackMs);
    EWait r = s.WaitForQuietLine(CliClock::now() + quickly);
    if (r != EWait::TimedOut)
        return r;
    if (s.Interrupts() > 0)
        s.View().Note(StrFormat("interrupted: the camera on %s is still sending; it is set back to "
                                "%u baud once it has finished (interrupt again to quit now)",
                                s.DevicePath().c_str(), s.Options().nBaud));
    const DWORD dwBoundMs = std::max<DWORD>(s.StillSendingMs(), kQuietBoundMs);
    return s.WaitForQuietLine(CliClock::now() + std::chrono::milliseconds(dwBoundMs));
}
} // namespace

int RaiseLineSpeed(CCliSession& s)
{
    const CCliOptions& o = s.Options();
    // Whether it left in time or not, the answer at the new speed decides.
    s.Session().ChangeCameraRate(static_cast<int>(kFastBaud), 1000);
    s.View().Log("Close com");
    if (!Answers(s.DevicePath(), kFastBaud, o.nSerialNo))
    {
        // Whatever went wrong, the line says where the camera is now.
        if (Answers(s.DevicePath(), o.nBaud, o.nSerialNo))
            s.View().Fail(
                StrFormat("the camera on %s did not take %u baud: it still speaks %u baud",
                          s.DevicePath().c_str(), kFastBaud, o.nBaud));
        else
            s.View().Fail(StrFormat(
                "the camera on %s answers neither at %u nor at %u baud after the speed change "
                "(find it with: kmv210-cli detect --port %s)",
                s.DevicePath().c_str(), kFastBaud, o.nBaud, s.DevicePath().c_str()));
        return s.Finish(EWait::Failed);
    }
    if (!s.Open(kFastBaud))
    {
        int status = s.Finish(EWait::Failed);
        RestoreLineSpeed(s);
        return status;
    }
    if (o.bVerbose)
        s.View().Note(StrFormat("the camera speaks %u baud for this run", kFastBaud));
    return 0;
}

int RestoreLineSpeed(CCliSession& s)
{
    const CCliOptions& o = s.Options();
    const std::string device = s.DevicePath();
    const EWait quiet = LetTheLineGoQuiet(s);
    s.Close();
    if (quiet != EWait::Done)
    {
        // Nothing was sent: it still speaks the run's rate.
        s.View().Note(StrFormat("could not set the camera on %s back to %u baud: it was still "
                                "sending; it speaks %u baud (use --baud %u, or set it back with: "
                                "kmv210-cli baud %u --baud %u --port %s)",
                                device.c_str(), o.nBaud, kFastBaud, kFastBaud, o.nBaud, kFastBaud,
                                device.c_str()));
        return quiet == EWait::Interrupted ? s.InterruptStatus() : 1;
    }
    SendCameraRate(device, kFastBaud, o.nBaud, o.nSerialNo);
    if (Answers(device, o.nBaud, o.nSerialNo))
        return 0;
    // A camera that was still sending after all (a pause in its data looked
    // like a quiet line) took no frame: once more when it has finished.
    const int quietMs = static_cast<int>(QuietLineMs(kFastBaud));
    const int boundMs = static_cast<int>(std::max<DWORD>(s.StillSendingMs(), kQuietBoundMs));
    bool bInterrupted = false;
    if (CameraLineFallsQuiet(device, kFastBaud, quietMs, boundMs,
                             [&] { return bInterrupted = s.Interrupted(); }))
    {
        SendCameraRate(device, kFastBaud, o.nBaud, o.nSerialNo);
        if (Answers(device, o.nBaud, o.nSerialNo))
            return 0;
    }
    if (bInterrupted)
    {
        s.View().Note(StrFormat("could not set the camera on %s back to %u baud: interrupted; it "
                                "may still speak %u baud (set it back with: kmv210-cli baud %u "
                                "--baud %u --port %s)",
                                device.c_str(), o.nBaud, kFastBaud, o.nBaud, kFastBaud,
                                device.c_str()));
        return s.InterruptStatus();
    }
    s.View().Note(StrFormat("could not set the camera on %s back to %u baud: %s", device.c_str(),
                            o.nBaud, WhereItIs(device, o.nBaud, kFastBaud, o.nSerialNo).c_str()));
    return 1;
}
