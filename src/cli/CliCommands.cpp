#include "cli/CliCommands.h"

#include "cli/CliSession.h"
#include "platform/StrFormat.h"

#include <unistd.h>

namespace
{
// One command frame: the id the parser will match the reply against, and
// the value its frame carries (see CSerialCamera::Request).
struct CFrameStep
{
    int id;
    int nValue = 0;
};

// Requests the frames in order, then waits until the parser has matched
// every reply (the queue is empty again).
int SendAndAwait(CCliSession& s, std::initializer_list<CFrameStep> steps)
{
    CSerialCamera& camera = s.Camera();
    bool bFirst = true;
    for (const CFrameStep& step : steps)
    {
        if (!bFirst)
            camera.PauseBetweenFrames();
        bFirst = false;
        camera.Request(step.id, step.nValue);
    }
    return s.Finish(s.WaitFor([&] { return camera.PeekCommand() == 0; }));
}

int RunReset(CCliSession& s)
{
    return SendAndAwait(s, {{CMD_RESET}});
}

// As the window's 320X240 and 640X480: the size, then a reset.
int RunSize(CCliSession& s)
{
    return SendAndAwait(s, {{CMD_IMAGE_SIZE, s.Options().nImageSize}, {CMD_RESET}});
}

int RunCompress(CCliSession& s)
{
    return SendAndAwait(s, {{CMD_COMPRESS_RATE, static_cast<BYTE>(s.Options().nCompressRate)}});
}

int RunPowerSaving(CCliSession& s)
{
    return SendAndAwait(
        s, {{s.Options().nPowerSaving == 1 ? CMD_POWER_SAVING_ON : CMD_POWER_SAVING_OFF}});
}

// The camera answers nothing: the frame has to leave the port, then the port
// closes, as the window's Modify does.
int RunBaud(CCliSession& s)
{
    CSerialCamera& camera = s.Camera();
    const CCliOptions& o = s.Options();
    camera.Request(CMD_BAUD_RATE, static_cast<int>(o.nCameraBaud));
    s.View().Log("Note: modify serial rate does not need to return!");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s.Deadline() - CliClock::now());
    if (!camera.WaitForSendComplete(static_cast<DWORD>(left.count())))
    {
        if (s.View().FailureText().empty())
            s.View().Fail(StrFormat("the line-speed frame did not leave %s", s.DevicePath().c_str()));
        return s.Finish(EWait::Failed);
    }
    if (s.View().Failed().IsSet())
        return s.Finish(EWait::Failed);
    s.Close();
    if (!o.bQuiet)
        s.View().Note(StrFormat("the camera now talks at %u baud: use --baud %u from now on", o.nCameraBaud,
                                o.nCameraBaud));
    return 0;
}

struct CCommandRun
{
    ECliCommand command;
    int (*run)(CCliSession& session);
};

const CCommandRun kRuns[] = {
    {ECliCommand::Snap, RunSnap},           {ECliCommand::Reset, RunReset},
    {ECliCommand::Size, RunSize},           {ECliCommand::Compress, RunCompress},
    {ECliCommand::PowerSaving, RunPowerSaving}, {ECliCommand::Baud, RunBaud},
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
        return RunDetect(opts, CSerialDeviceRoots());
    const bool bProgress = !opts.bQuiet && isatty(STDERR_FILENO);
    CCliView view(opts.bVerbose, bProgress);
    CCliSession session(opts, view, nSignalFd);
    if (!session.Open())
        return session.Finish(EWait::Failed);
    for (const CCommandRun& r : kRuns)
        if (r.command == opts.command)
            return r.run(session);
    return 2;
}
