// snap: pictures one after another through the window's capture workflow.
// Each is the window's Single Shot: take picture, length, data (whole or in
// blocks), stop. When its file is complete the workflow's Save Pictures
// gives it its ".jpg" name (never over an existing file) and the path goes
// to standard output; the next picture starts after the stop reply.
#include "CliCommands.h"
#include "CliSession.h"

#include <cstdio>

namespace
{
EWait TakePicture(CCliSession& s)
{
    CCliView& view = s.View();
    CCliWorkflow& workflow = s.Workflow();
    const int nShown = view.PicturesShown();
    const int nFinished = view.ShotsFinished();
    auto deadline = s.Deadline();
    workflow.SingleShot(s.Options().nSerialNo);
    EWait r = s.WaitFor([&] { return view.PicturesShown() > nShown; }, deadline);
    if (r != EWait::Done)
        return r;
    std::string path = workflow.SavePictures();
    if (path.empty())
    {
        // The rename's own box has said why, if it failed.
        view.Fail("cannot save the picture " + workflow.GetShownFile());
        return EWait::Failed;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    return s.WaitFor([&] { return view.ShotsFinished() > nFinished; }, deadline);
}

// Ctrl-C: the picture under way is dropped with its file, and the camera is
// told to stop taking pictures. A read already sent is answered in full
// first, so the stop waits until the line has been quiet for a moment; its
// reply is then the only thing coming. A second Ctrl-C gives up waiting.
int StopCamera(CCliSession& s)
{
    CSerialCamera& camera = s.Camera();
    s.Workflow().StopShot();
    auto deadline = s.Deadline();
    EWait r = s.WaitForQuietLine(std::chrono::milliseconds(200), deadline);
    if (r == EWait::Interrupted)
        return 130;
    camera.ClearReceiveBuffer();
    camera.ClearCommands();
    const int nFinished = s.View().ShotsFinished();
    s.Workflow().StopPhoto();
    return s.Finish(s.WaitFor([&] { return s.View().ShotsFinished() > nFinished; }, deadline));
}
} // namespace

int RunSnap(CCliSession& s)
{
    const CCliOptions& o = s.Options();
    CCliWorkflow& workflow = s.Workflow();
    workflow.SetPath(o.strOutDir);
    workflow.SetTransferMode(o.nTransferMode);
    if (workflow.StartProcessThread())
    {
        s.View().Fail("cannot start the worker thread");
        return s.Finish(EWait::Failed);
    }
    for (unsigned n = 0; o.bContinuous || n < o.nCount; ++n)
    {
        // Between two pictures the camera is idle: nothing to stop.
        if (s.Interrupted())
            return 0;
        EWait r = TakePicture(s);
        if (r == EWait::Interrupted)
            return StopCamera(s);
        if (r != EWait::Done)
        {
            // The reason first (it names the command still waiting), then the
            // partial file goes.
            int status = s.Finish(r);
            workflow.StopShot();
            return status;
        }
    }
    return 0;
}
