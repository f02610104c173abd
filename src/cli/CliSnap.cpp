// snap: pictures one after another through the window's capture workflow.
// Each is the window's Single Shot: take picture, length, data (whole or in
// blocks), stop. The view hears what became of each picture: a whole one is
// then delivered, moved to its ".jpg" name (the ".tmp" name's, or picture
// n's after --output's template) by the first free name, never over a file,
// or copied to standard output with "-o -"; its path goes to standard
// output. Anything else ends the run with the view's reason, which names the
// file that keeps the bytes. The next picture starts after the stop reply,
// or at its time with --interval. Standard output is written so that a
// signal always ends the run (CliOutput.h); once nobody reads it, no further
// picture is taken.
#include "cli/CliCommands.h"
#include "cli/CliHook.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"

#include "capture/PictureFiles.h"
#include "capture/PictureTemplate.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace
{
// Delivers the picture just shown: Done, Interrupted, or Failed with the
// reason in the view.
using Deliver = std::function<EWait()>;

// How long an interrupted run waits for the camera's answer to the stop
// frame. A camera still sending a picture answers only after it, and the run
// must end within a second.
constexpr DWORD kStopReplyWaitMs = 300;

EWait TakePicture(CCliSession& s, const Deliver& deliver)
{
    CCliView& view = s.View();
    CCaptureWorkflow& workflow = s.Workflow();
    const int nShown = view.PicturesShown();
    const int nFinished = view.ShotsFinished();
    workflow.SingleShot(s.Options().nSerialNo);
    // Only a whole picture counts as shown; any other outcome fails the wait
    // with its reason.
    EWait r = s.WaitFor([&] { return view.PicturesShown() > nShown; });
    if (r != EWait::Done)
        return r;
    if ((r = deliver()) != EWait::Done)
        return r;
    return s.WaitFor([&] { return view.ShotsFinished() > nFinished; });
}

// A signal in the middle of a picture: the picture goes with its file and
// the camera is told to stop taking pictures, at once (another signal ends
// even the short wait for its answer). The run ends with the signal's
// status; what the camera still owes may keep coming for a while, and the
// session keeps that bound for --fast's way back.
int StopCamera(CCliSession& s)
{
    s.SetStillSendingMs(
        s.Session().StopCamera(kStopReplyWaitMs, [&] { return s.Interrupted(); }));
    return s.InterruptStatus();
}

// Where each picture goes and what is printed of it. Every file is made in
// a folder the user chose (--out, or the template's): with "-o -" too, so
// that a picture refused there keeps its bytes where the user can find them.
class CPictureOutput
{
public:
    CPictureOutput(CCliSession& s, CPictureHook& hook) : m_s(s), m_opts(s.Options()), m_hook(hook)
    {
        // The program has refused a template that does not parse.
        CTemplateProblem problem;
        m_bTemplate = !m_opts.strOutput.empty() && m_opts.strOutput != "-" &&
                      m_template.Parse(m_opts.strOutput, problem);
    }

    // Before picture n (1, 2, ...): the folder its file is made in, made
    // now when the template's fields name a new one (a new day's folder).
    bool Prepare(unsigned n)
    {
        m_strTarget.clear();
        if (!m_bTemplate)
        {
            m_s.Workflow().SetPath(m_opts.strOutDir);
            return true;
        }
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const CPicturePlace place = m_template.Place(n, local, m_opts.strOutDir);
        if (place.failure == EPlaceFailure::NamesFolder)
            return Failed("--output '" + m_opts.strOutput + "' makes no file name for picture " +
                        std::to_string(n));
        if (place.failure == EPlaceFailure::Folder)
            return Failed("cannot make the folder " + place.strFolder + ": " +
                        std::strerror(place.nErrno));
        m_strTarget = place.strPath;
        // Made beside its final name, so that the move stays on one file system.
        m_s.Workflow().SetPath(FolderOf(m_strTarget));
        return true;
    }

    EWait Deliver()
    {
        const std::string shown = m_s.Workflow().GetShownFile();
        if (m_opts.strOutput == "-")
            return ToStandardOutput(shown);
        // Nobody would learn its name: the picture is not kept.
        if (OutputClosed(STDOUT_FILENO))
        {
            std::remove(shown.c_str());
            return Fail(std::string("cannot write to standard output: ") + std::strerror(EPIPE) +
                        " (the picture is not kept)");
        }
        std::string target = m_strTarget;
        if (target.empty())
        {
            std::string ext;
            SplitExtension(shown, target, ext);
            target += ".jpg";
        }
        int nErrno = 0;
        const std::string path = m_s.Workflow().SavePictureAs(target, nErrno);
        if (path.empty())
            return Fail("cannot save the picture as " + target + ": " + std::strerror(nErrno) +
                        (PathFileExists(shown) ? " (kept as " + shown + ")" : std::string()));
        // When its path cannot be written, the picture itself is whole and
        // saved: the line says where.
        const std::string line = path + "\n";
        const EWait written = m_s.WriteOut(line.data(), line.size(), "the picture's path",
                                           " (the picture is saved as " + path + ")");
        if (written == EWait::Done)
            m_hook.Start(path);
        return written;
    }

private:
    bool Failed(const std::string& text)
    {
        Fail(text);
        return false;
    }

    EWait Fail(const std::string& text)
    {
        m_s.View().Fail(text);
        return EWait::Failed;
    }

    // The bytes leave the folder before they go out: a closed standard
    // output leaves nothing behind.
    EWait ToStandardOutput(const std::string& shown)
    {
        std::ifstream in(shown, std::ios::binary);
        if (!in)
            return Fail("cannot read the picture back from " + shown + ": " + std::strerror(errno));
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::remove(shown.c_str());
        return m_s.WriteOut(bytes.data(), bytes.size(), "the picture");
    }

    CCliSession& m_s;
    const CCliOptions& m_opts;
    CPictureTemplate m_template;
    bool m_bTemplate = false;
    std::string m_strTarget; // picture n's name from the template
    CPictureHook& m_hook;
};

int TakePictures(CCliSession& s, CPictureHook& hook)
{
    const CCliOptions& o = s.Options();
    CCaptureWorkflow& workflow = s.Workflow();
    workflow.SetTransferMode(o.nTransferMode);
    if (!s.Session().WorkerStarted())
    {
        s.View().Fail("cannot start the worker thread");
        return s.Finish(EWait::Failed);
    }
    CPictureOutput output(s, hook);
    const auto interval = std::chrono::duration_cast<CliClock::duration>(
        std::chrono::duration<double>(o.dIntervalSec));
    auto due = CliClock::now();
    for (unsigned n = 1; o.bContinuous || n <= o.nCount; ++n)
    {
        // Between two pictures the camera is idle: nothing to stop.
        // An interrupted run never ends with 0.
        if (n > 1 && o.dIntervalSec > 0 ? !s.WaitUntil(due) : s.Interrupted())
            return s.InterruptStatus();
        if (OutputClosed(STDOUT_FILENO))
        {
            s.View().Fail(std::string("cannot write to standard output: ") + std::strerror(EPIPE));
            return s.Finish(EWait::Failed);
        }
        // The camera is idle: the last picture's --exec ends before the next.
        if (!hook.Wait())
            return s.InterruptStatus();
        // Start to start; a picture that ran late is followed at once.
        due = std::max(due + interval, CliClock::now());
        if (!output.Prepare(n))
            return s.Finish(EWait::Failed);
        EWait r = TakePicture(s, [&] { return output.Deliver(); });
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

// The run ends after the last picture's --exec.
int TakePictures(CCliSession& s)
{
    CPictureHook hook(s, s.Options().strExec);
    const int status = TakePictures(s, hook);
    return status == 130 || hook.Wait() ? status : 130;
}
} // namespace

int RunSnap(CCliSession& s)
{
    if (int status = ApplySnapSettings(s))
        return status;
    if (!s.Options().bFast)
        return TakePictures(s);
    if (int status = RaiseLineSpeed(s))
        return status;
    int status = TakePictures(s);
    int restored = RestoreLineSpeed(s);
    return status != 0 ? status : restored;
}
