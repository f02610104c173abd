// snap: pictures one after another through the window's capture workflow.
// Each is the window's Single Shot: take picture, length, data (whole or in
// blocks), stop. When its file is complete the workflow's Save Pictures
// gives it its ".jpg" name (never over an existing file) and the path goes
// to standard output; the next picture starts after the stop reply.
#include "CliCommands.h"
#include "CliSession.h"

#include <cstdint>
#include <cstdio>

namespace
{
// A picture the camera sent is a JPEG only when its bytes begin with FF D8
// and end with FF D9; anything else (noise, another format, a picture cut
// short) must not be saved as a ".jpg".
bool LooksLikeJpeg(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char head[2] = {}, tail[2] = {};
    bool bOk = std::fread(head, 1, 2, f) == 2 && std::fseek(f, -2, SEEK_END) == 0 && std::fread(tail, 1, 2, f) == 2;
    std::fclose(f);
    return bOk && head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9;
}

EWait TakePicture(CCliSession& s)
{
    CCliView& view = s.View();
    CCliWorkflow& workflow = s.Workflow();
    const int nShown = view.PicturesShown();
    const int nFinished = view.ShotsFinished();
    workflow.SingleShot(s.Options().nSerialNo);
    EWait r = s.WaitFor([&] { return view.PicturesShown() > nShown; });
    if (r != EWait::Done)
        return r;
    const std::string shown = workflow.GetShownFile();
    if (!LooksLikeJpeg(shown))
    {
        // Nothing the camera sent is lost: the bytes stay under their ".tmp" name.
        view.Fail("the picture from " + s.DevicePath() +
                  " is not a JPEG (it must begin with FF D8 and end with FF D9); its bytes are kept in " + shown);
        return EWait::Failed;
    }
    std::string path = workflow.SavePictures();
    if (path.empty())
    {
        // The rename's own box has said why, if it failed.
        view.Fail("cannot save the picture " + shown);
        return EWait::Failed;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    return s.WaitFor([&] { return view.ShotsFinished() > nFinished; });
}

// Ctrl-C: the picture under way is dropped with its file, and the camera is
// told to stop taking pictures. A read already sent is answered in full
// first, so the stop waits until the line has been quiet for a moment
// (bounded by the line time of what the picture can still send); its reply
// is then the only thing coming. A second Ctrl-C gives up waiting. The run
// ends with 130 either way: it was interrupted.
int StopCamera(CCliSession& s)
{
    CSerialCamera& camera = s.Camera();
    const DWORD dwTotal = s.View().ProgressRange();
    const DWORD dwGot = s.Workflow().GetReadLength();
    const DWORD dwLeft = dwTotal > dwGot ? dwTotal - dwGot : 0;
    s.Workflow().StopShot();
    const unsigned baud = s.Options().nBaud ? s.Options().nBaud : 38400;
    auto deadline = s.Deadline() + std::chrono::milliseconds((std::uint64_t(dwLeft) + 64) * 10 * 1000 / baud);
    EWait r = s.WaitForQuietLine(std::chrono::milliseconds(200), deadline);
    if (r == EWait::Interrupted)
        return 130;
    camera.ClearReceiveBuffer();
    camera.ClearCommands();
    const int nFinished = s.View().ShotsFinished();
    s.Workflow().StopPhoto();
    r = s.WaitFor([&] { return s.View().ShotsFinished() > nFinished; });
    if (r != EWait::Done && r != EWait::Interrupted)
        s.Finish(r);
    return 130;
}
} // namespace

int RunSnap(CCliSession& s)
{
    const CCliOptions& o = s.Options();
    CCliWorkflow& workflow = s.Workflow();
    workflow.SetPath(o.strOutDir);
    workflow.SetTransferMode(o.nTransferMode);
    // The window's watchdog is a backstop here: the tool's own waits end on
    // the same silence first, with a line that names the options to check.
    workflow.SetSilenceLimitMs(s.SilenceLimitMs() + 1000);
    if (workflow.StartProcessThread())
    {
        s.View().Fail("cannot start the worker thread");
        return s.Finish(EWait::Failed);
    }
    for (unsigned n = 0; o.bContinuous || n < o.nCount; ++n)
    {
        // Between two pictures the camera is idle: nothing to stop.
        if (s.Interrupted())
            return 130;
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
