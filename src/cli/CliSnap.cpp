// snap: pictures one after another through the window's capture workflow.
// Each is the window's Single Shot: take picture, length, data (whole or in
// blocks), stop. When its file is complete the workflow's Save Pictures
// gives it its ".jpg" name (never over an existing file); the picture is then
// delivered: renamed after --output's template, or copied to standard output
// with "-o -", and its path goes to standard output. The next picture starts
// after the stop reply, or at its time with --interval.
#include "cli/CliCommands.h"
#include "cli/CliSession.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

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
    bool bOk = std::fread(head, 1, 2, f) == 2 && std::fseek(f, -2, SEEK_END) == 0 &&
               std::fread(tail, 1, 2, f) == 2;
    std::fclose(f);
    return bOk && head[0] == 0xFF && head[1] == 0xD8 && tail[0] == 0xFF && tail[1] == 0xD9;
}

// Delivers one saved picture: false with the reason in the view.
using Deliver = std::function<bool(const std::string& savedPath)>;

EWait TakePicture(CCliSession& s, const Deliver& deliver)
{
    CCliView& view = s.View();
    CCaptureWorkflow& workflow = s.Workflow();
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
        view.Fail(
            "the picture from " + s.DevicePath() +
            " is not a JPEG (it must begin with FF D8 and end with FF D9); its bytes are kept in " +
            shown);
        return EWait::Failed;
    }
    std::string path = workflow.SavePictures();
    if (path.empty())
    {
        // The rename's own box has said why, if it failed.
        view.Fail("cannot save the picture " + shown);
        return EWait::Failed;
    }
    if (!deliver(path))
        return EWait::Failed;
    return s.WaitFor([&] { return view.ShotsFinished() > nFinished; });
}

// Ctrl-C: the picture under way is dropped with its file, and the camera is
// told to stop taking pictures (the session lets what it still owes go by
// first). A second Ctrl-C gives up waiting. The run ends with 130 either
// way: it was interrupted.
int StopCamera(CCliSession& s)
{
    bool bAgain = false;
    s.Session().StopCamera([&] { return bAgain = bAgain || s.Interrupted(); });
    if (!bAgain && s.View().Failed().IsSet())
        s.Finish(EWait::Failed);
    return 130;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

// Where each picture goes and what is printed of it.
class CPictureOutput
{
public:
    explicit CPictureOutput(CCliSession& s) : m_s(s), m_opts(s.Options()) {}
    ~CPictureOutput()
    {
        if (!m_strTempDir.empty())
            std::filesystem::remove_all(m_strTempDir);
    }

    // Before picture n (1, 2, ...): the folder its file is made in.
    bool Prepare(unsigned n)
    {
        if (m_opts.strOutput == "-")
        {
            // A private folder: the picture never lands where the user looks.
            if (m_strTempDir.empty())
            {
                const char* tmp = std::getenv("TMPDIR");
                std::string pattern =
                    std::string(tmp && *tmp ? tmp : "/tmp") + "/kmv210-cli-XXXXXX";
                if (!mkdtemp(pattern.data()))
                    return Fail("cannot make a temporary folder: " +
                                std::string(std::strerror(errno)));
                m_strTempDir = pattern;
            }
            m_s.Workflow().SetPath(m_strTempDir);
            return true;
        }
        if (m_opts.strOutput.empty())
        {
            m_s.Workflow().SetPath(m_opts.strOutDir);
            return true;
        }
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        m_strTarget = ExpandOutputTemplate(m_opts.strOutput, n, local);
        if (m_strTarget.empty())
            return Fail("--output '" + m_opts.strOutput + "' makes an empty name");
        if (m_strTarget[0] != '/')
            m_strTarget = m_opts.strOutDir + "/" + m_strTarget;
        // Made beside its final name, so that the rename stays on one file system.
        m_s.Workflow().SetPath(FolderOf(m_strTarget));
        return true;
    }

    bool Deliver(const std::string& saved)
    {
        if (m_opts.strOutput == "-")
            return ToStandardOutput(saved);
        std::string path = saved;
        if (!m_strTarget.empty())
        {
            path = RenameToFreeName(saved, m_strTarget);
            if (path.empty())
                return false;
        }
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        return true;
    }

private:
    bool Fail(const std::string& text)
    {
        m_s.View().Fail(text);
        return false;
    }

    std::string RenameToFreeName(const std::string& from, const std::string& target)
    {
        for (int n = 1; n < 10000; ++n)
        {
            std::string to = FreeNameCandidate(target, n);
            if (RenameNoReplace(from, to))
                return to;
            if (errno != EEXIST)
            {
                Fail("cannot save the picture as " + to + ": " + std::strerror(errno) +
                     " (kept as " + from + ")");
                return std::string();
            }
        }
        Fail("no free name for " + target + " (kept as " + from + ")");
        return std::string();
    }

    bool ToStandardOutput(const std::string& saved)
    {
        std::ifstream in(saved, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::remove(saved.c_str());
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
            std::fflush(stdout) != 0)
            return Fail("cannot write the picture to standard output: " +
                        std::string(std::strerror(errno)));
        return true;
    }

    CCliSession& m_s;
    const CCliOptions& m_opts;
    std::string m_strTempDir;
    std::string m_strTarget; // picture n's name from the template
};

int TakePictures(CCliSession& s)
{
    const CCliOptions& o = s.Options();
    CCaptureWorkflow& workflow = s.Workflow();
    workflow.SetTransferMode(o.nTransferMode);
    if (!s.Session().WorkerStarted())
    {
        s.View().Fail("cannot start the worker thread");
        return s.Finish(EWait::Failed);
    }
    CPictureOutput output(s);
    const auto interval = std::chrono::duration_cast<CliClock::duration>(
        std::chrono::duration<double>(o.dIntervalSec));
    auto due = CliClock::now();
    for (unsigned n = 1; o.bContinuous || n <= o.nCount; ++n)
    {
        // Between two pictures the camera is idle: nothing to stop.
        // An interrupted run never ends with 0.
        if (n > 1 && o.dIntervalSec > 0 ? !s.WaitUntil(due) : s.Interrupted())
            return 130;
        // Start to start; a picture that ran late is followed at once.
        due = std::max(due + interval, CliClock::now());
        if (!output.Prepare(n))
            return s.Finish(EWait::Failed);
        EWait r = TakePicture(s, [&](const std::string& saved) { return output.Deliver(saved); });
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
} // namespace

std::string ExpandOutputTemplate(const std::string& tmpl, unsigned n, const std::tm& when)
{
    // %n first (strftime would make it a newline); "%%" stays for strftime.
    std::string format;
    for (size_t i = 0; i < tmpl.size(); ++i)
    {
        if (tmpl[i] == '%' && i + 1 < tmpl.size() && tmpl[i + 1] == 'n')
            format += std::to_string(n), ++i;
        else if (tmpl[i] == '%' && i + 1 < tmpl.size() && tmpl[i + 1] == '%')
            format += "%%", ++i;
        else
            format += tmpl[i];
    }
    std::vector<char> buf(format.size() * 4 + 256);
    size_t len = std::strftime(buf.data(), buf.size(), format.c_str(), &when);
    return std::string(buf.data(), len);
}

std::string FreeNameCandidate(const std::string& target, int n)
{
    if (n <= 1)
        return target;
    size_t slash = target.rfind('/');
    size_t dot = target.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        dot = target.size();
    return target.substr(0, dot) + "_" + std::to_string(n) + target.substr(dot);
}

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
