#include "cli/CliCommands.h"

#include "cli/CliSession.h"
#include "platform/StrFormat.h"
#include "platform/Thread.h"

#include <unistd.h>

namespace
{
// One command frame: the id the parser will match the reply against, and
// the sender.
struct CFrameStep
{
    int id;
    void (*send)(CSerialCamera& camera, const CCliOptions& opts);
};

// Pushes and sends the frames in order, then waits until the parser has
// matched every reply (the queue is empty again). The driver holds one frame
// at a time, so each frame must have left before the next replaces it.
int SendAndAwait(CCliSession& s, std::initializer_list<CFrameStep> steps)
{
    CSerialCamera& camera = s.Camera();
    bool bFirst = true;
    for (const CFrameStep& step : steps)
    {
        if (!bFirst)
        {
            camera.WaitForSendComplete(200);
            Sleep(5);
        }
        bFirst = false;
        camera.PushCommand(step.id);
        step.send(camera, s.Options());
    }
    return s.Finish(s.WaitFor([&] { return camera.PeekCommand() == 0; }));
}

int RunReset(CCliSession& s)
{
    return SendAndAwait(s, {{CMD_RESET, [](CSerialCamera& c, const CCliOptions&) { c.SendReset(); }}});
}

// As the window's 320X240 and 640X480: the size, then a reset.
int RunSize(CCliSession& s)
{
    return SendAndAwait(s, {{CMD_IMAGE_SIZE, [](CSerialCamera& c, const CCliOptions& o) { c.SendImageSize(o.nImageSize); }},
                            {CMD_RESET, [](CSerialCamera& c, const CCliOptions&) { c.SendReset(); }}});
}

int RunCompress(CCliSession& s)
{
    return SendAndAwait(s, {{CMD_COMPRESS_RATE, [](CSerialCamera& c, const CCliOptions& o) {
                                 c.SendCompressRate(static_cast<BYTE>(o.nCompressRate));
                             }}});
}

int RunPowerSaving(CCliSession& s)
{
    if (s.Options().nPowerSaving == 1)
        return SendAndAwait(s, {{CMD_POWER_SAVING_ON, [](CSerialCamera& c, const CCliOptions&) { c.SendPowerSaving(1); }}});
    return SendAndAwait(s, {{CMD_POWER_SAVING_OFF, [](CSerialCamera& c, const CCliOptions&) { c.SendPowerSaving(2); }}});
}

// The camera answers nothing: the frame has to leave the port, then the port
// closes, as the window's Modify does.
int RunBaud(CCliSession& s)
{
    CSerialCamera& camera = s.Camera();
    const CCliOptions& o = s.Options();
    camera.PushCommand(CMD_BAUD_RATE);
    camera.SendBaudRate(static_cast<int>(o.nCameraBaud));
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
