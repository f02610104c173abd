#include "cli/CliCommands.h"

#include "cli/CliSession.h"
#include "platform/StrFormat.h"

#include <unistd.h>

namespace
{
// Each setting is one call of the session; the command then waits until the
// parser has matched every reply it sent for (nothing is awaited any more).
int AwaitReplies(CCliSession& s)
{
    return s.Finish(s.WaitFor([&] { return s.Session().Idle(); }));
}

int RunReset(CCliSession& s)
{
    s.Session().Reset();
    return AwaitReplies(s);
}

// As the window's 320X240 and 640X480: the size, then a reset.
int RunSize(CCliSession& s)
{
    s.Session().SetImageSize(s.Options().nImageSize);
    return AwaitReplies(s);
}

int RunCompress(CCliSession& s)
{
    s.Session().SetCompressRate(static_cast<BYTE>(s.Options().nCompressRate));
    return AwaitReplies(s);
}

int RunPowerSaving(CCliSession& s)
{
    s.Session().SetPowerSaving(s.Options().nPowerSaving == 1);
    return AwaitReplies(s);
}

// The camera answers nothing: the frame has to leave the port, then the port
// closes, as the window's Modify does.
int RunBaud(CCliSession& s)
{
    const CCliOptions& o = s.Options();
    s.View().Log("Note: modify serial rate does not need to return!");
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(s.Deadline() - CliClock::now());
    const bool bLeft = s.Session().ChangeCameraRate(static_cast<int>(o.nCameraBaud),
                                                    static_cast<DWORD>(left.count()));
    if (s.View().Failed().IsSet())
        return s.Finish(EWait::Failed);
    if (!bLeft)
    {
        s.View().Fail(StrFormat("the line-speed frame did not leave %s", s.DevicePath().c_str()));
        return s.Finish(EWait::Failed);
    }
    s.View().Log("Close com");
    if (!o.bQuiet)
        s.View().Note(StrFormat("the camera now talks at %u baud: use --baud %u from now on",
                                o.nCameraBaud, o.nCameraBaud));
    return 0;
}

struct CCommandRun
{
    ECliCommand command;
    int (*run)(CCliSession& session);
};

const CCommandRun kRuns[] = {
    {ECliCommand::Snap, RunSnap},
    {ECliCommand::Reset, RunReset},
    {ECliCommand::Size, RunSize},
    {ECliCommand::Compress, RunCompress},
    {ECliCommand::PowerSaving, RunPowerSaving},
    {ECliCommand::Baud, RunBaud},
};
} // namespace

int ApplySnapSettings(CCliSession& s)
{
    int status = 0;
    if (s.Options().nImageSize != 0)
        status = RunSize(s);
    if (status == 0 && s.Options().nCompressRate >= 0)
        status = RunCompress(s);
    return status;
}

int RunCliCommand(const CCliOptions& opts, int nSignalFd)
{
    if (opts.command == ECliCommand::List)
        return RunList(opts, CSerialDeviceRoots());
    if (opts.command == ECliCommand::Detect)
        return RunDetect(opts, CSerialDeviceRoots(), nSignalFd);
    const bool bProgress = !opts.bQuiet && isatty(STDERR_FILENO);
    CCliView view(opts.bVerbose, bProgress);
    CCliSession session(opts, view, nSignalFd);
    if (!session.Open())
        return session.Finish(EWait::Failed);
    // A camera may still be sending what an earlier run asked for (a run
    // that was killed): its tail goes by before the first command, so that
    // a picture's schedule starts with the picture. Bounded; a line still
    // busy after it is left to the parser, which drops what is not awaited.
    if (session.WaitForQuietLine(session.Deadline() + std::chrono::seconds(1)) ==
        EWait::Interrupted)
        return session.InterruptStatus();
    for (const CCommandRun& r : kRuns)
        if (r.command == opts.command)
            return r.run(session);
    return 2;
}
