// kmv210-cli ended by what happens around it: signals sent for real in the
// middle of a picture, a standard output that nobody reads, that was closed,
// that is full or limited in size. The program must end promptly with a
// status that says what ended it, tell the camera to stop, and leave no
// unfinished file; none of these tests shields it from a signal it must
// survive (SIGPIPE and SIGXFSZ keep their default action here).
#include "sim/TestPicture.h"
#include "sim/VirtualCamera.h"
#include "tests/cli/CliFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Pty.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// A picture the command line takes as whole (FF D8 ... FF D9; it does not
// decode), larger than a small pipe holds.
Bytes BlobPicture(size_t size)
{
    Bytes bytes(size, 0x11);
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
    bytes[size - 2] = 0xFF;
    bytes[size - 1] = 0xD9;
    return bytes;
}

// A pipe whose ends the test holds (close-on-exec, so that the program gets
// only the end it is given).
struct CPipe
{
    int fds[2] = {-1, -1};
    CPipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~CPipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (fds[0] >= 0)
            close(fds[0]);
        fds[0] = -1;
    }
    void CloseWrite()
    {
        if (fds[1] >= 0)
            close(fds[1]);
        fds[1] = -1;
    }
    int Unread() const
    {
        int n = 0;
        return ioctl(fds[0], FIONREAD, &n) == 0 ? n : -1;
    }
};

class CliSignals : public CCliCameraTest
{
protected:
    // A large photo-like picture (about 66 KB) sent at the line's pace: at
    // 38400 baud it needs about 17 s on the line, at 115200 about 6 s.
    static CCamSimConfig PacedLargePhoto()
    {
        CCamSimConfig cfg;
        cfg.bPaced = true;
        cfg.ePictures = EPictureSource::Photo;
        cfg.nImageWidth = 640;
        cfg.nImageHeight = 480;
        return cfg;
    }

    // The camera's port and this test's folder for the pictures.
    std::vector<std::string> Line(std::vector<std::string> args) const
    {
        args = CCliCameraTest::Line(std::move(args));
        args.insert(args.end(), {"--out", dir});
        return args;
    }

    void EmptyDir()
    {
        for (const std::string& name : FilesIn(dir))
            fs::remove(dir + "/" + name);
    }
};
} // namespace

// ---------------------------------------------------------------- signals

// SIGINT, SIGTERM and SIGHUP in the middle of a large picture on a slow line:
// the program ends while the camera is still sending it (it does not wait the
// picture out), having told the camera to stop and dropped the unfinished
// file, with 128 + the signal's number.
TEST_F(CliSignals, ASignalMidPictureEndsTheRunBeforeThePictureCouldHaveArrived)
{
    const struct
    {
        int sig;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(strsignal(c.sig));
        StartCamera(PacedLargePhoto());
        CCliRun run(Line({"snap"}));
        ASSERT_TRUE(WaitUntil([&] { return HasTmp(dir) && camera->BytesSent() > 2000; }, 30000))
            << "the picture's data never began: " << run.Err();
        run.Signal(c.sig);
        ASSERT_EQ(run.Wait(30000), c.status) << run.Err();
        const size_t picture = camera->LastPicture().size();
        ASSERT_GT(picture, 40000u) << "a picture that takes many seconds on the line";
        EXPECT_LT(camera->BytesSent(), picture)
            << "the program ended only after the camera had sent the whole picture";
        EXPECT_TRUE(FilesIn(dir).empty()) << "the unfinished .tmp is dropped";
        EXPECT_EQ(run.Out(), "");
        EXPECT_EQ(run.Err(), "") << "nothing failed: the run was ended";
        // The program waited for the stop to leave; the camera reads it in
        // its own time.
        EXPECT_TRUE(ToldToStopLast(*camera)) << "the camera is told to stop";
        camera.reset();
    }
}

// "-o -" into a pipe that nobody empties: the write waits, and a signal still
// ends the run (the port is let go with it).
TEST_F(CliSignals, ASignalEndsAWriterThatAFullPipeHoldsBack)
{
    for (const auto& c : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}})
    {
        SCOPED_TRACE(strsignal(c.first));
        StartCamera();
        camera->SetFixedPicture(BlobPicture(20000));
        CPipe pipe;
        ASSERT_GE(fcntl(pipe.fds[1], F_SETPIPE_SZ, 4096), 4096);
        CCliRun run(Line({"snap", "-o", "-"}), -1, pipe.fds[1]);
        pipe.CloseWrite();
        ASSERT_TRUE(WaitUntil([&] { return pipe.Unread() >= 4096; }, 30000))
            << "the pipe never filled: " << run.Err();
        run.Signal(c.first);
        ASSERT_EQ(run.Wait(20000), c.second) << "a blocked write holds the signal off";
        EXPECT_TRUE(FilesIn(dir).empty());
        // The port is free again: the next run takes a picture.
        camera->SetFixedPicture({});
        std::string out, err;
        EXPECT_EQ(RunCli(Line({"snap"}), &out, &err), 0) << err;
        EmptyDir();
        camera.reset();
    }
}

// --fast, one signal during a transfer at 115200: the stop goes at once,
// one line says the run waits for the camera to finish sending, and then
// the camera is set back and checked at the rate it had.
TEST_F(CliSignals, FastInterruptedOnceSetsTheRateBackWhenTheCameraHasFinished)
{
    StartCamera(PacedLargePhoto());
    CCliRun run(Line({"snap", "--fast"}));
    ASSERT_TRUE(WaitUntil([&] { return HasTmp(dir) && camera->BytesSent() > 2000; }, 30000))
        << run.Err();
    run.Signal(SIGINT);
    ASSERT_EQ(run.Wait(60000), 130) << run.Err();
    EXPECT_EQ(run.Err(), "kmv210-cli: interrupted: the camera on " + camera->SlavePath() +
                             " is still sending; it is set back to 38400 baud once it has "
                             "finished (interrupt again to quit now)\n");
    EXPECT_EQ(camera->Baud(), 38400u);
    const std::vector<Bytes> log = camera->FrameLog();
    const Bytes to38400 = frames::LineSpeed(0, 0x2A, 0xF2);
    const auto stop = std::find(log.begin(), log.end(), frames::StopPhoto(0));
    const auto back = std::find(log.begin(), log.end(), to38400);
    ASSERT_NE(stop, log.end());
    ASSERT_NE(back, log.end());
    EXPECT_LT(stop, back) << "told to stop, then set back";
    EXPECT_EQ(log.back(), frames::ReadLength(0)) << "and checked at 38400";
    EXPECT_TRUE(FilesIn(dir).empty());
}

// --fast, two signals during a transfer: the second ends the run at once.
// The camera was never asked to change, so the line says it still speaks
// 115200 baud, and how to set it back; never that it answers at neither
// rate (it was only still sending).
TEST_F(CliSignals, FastInterruptedTwiceSaysTheRateTheCameraIsLeftAt)
{
    StartCamera(PacedLargePhoto());
    CCliRun run(Line({"snap", "--fast"}));
    ASSERT_TRUE(WaitUntil([&] { return HasTmp(dir) && camera->BytesSent() > 2000; }, 30000))
        << run.Err();
    run.Signal(SIGINT);
    ASSERT_TRUE(WaitUntil([&] { return run.Err().find("still sending") != std::string::npos; },
                          20000))
        << "the first signal says what the run waits for: " << run.Err();
    run.Signal(SIGINT);
    ASSERT_EQ(run.Wait(20000), 130) << run.Err();
    const size_t picture = camera->LastPicture().size();
    EXPECT_LT(camera->BytesSent(), picture) << "the second signal did not wait for the camera";
    const std::string device = camera->SlavePath();
    EXPECT_EQ(run.Err(),
              "kmv210-cli: interrupted: the camera on " + device +
                  " is still sending; it is set back to 38400 baud once it has finished "
                  "(interrupt again to quit now)\n"
                  "kmv210-cli: could not set the camera on " +
                  device +
                  " back to 38400 baud: it was still sending; it speaks 115200 baud (use --baud "
                  "115200, or set it back with: kmv210-cli baud 38400 --baud 115200 --port " +
                  device + ")\n");
    EXPECT_TRUE(FilesIn(dir).empty());
    // What the line says is true: no speed frame went out after the first.
    EXPECT_EQ(camera->Baud(), 115200u);
    const std::vector<Bytes> log = camera->FrameLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), frames::LineSpeed(0, 0x2A, 0xF2)), 0);
}

// detect tries each rate on a line that never answers; a signal meanwhile
// ends it as interrupted, not as "no camera found".
TEST_F(CliSignals, AnInterruptedDetectSaysItWasInterrupted)
{
    CPtyPair silent;
    ASSERT_TRUE(silent.Ok());
    CCliRun run({"detect", "--port", silent.SlavePath()});
    // The first rate's probe has gone out: detect is under way.
    std::vector<unsigned char> sent = silent.Read(4, 10000);
    ASSERT_FALSE(sent.empty()) << run.Err();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(30000), 143) << run.Err();
    // The search ends at its next step: the reset of the rate under way, and
    // at most the next one, not all five.
    const std::vector<unsigned char> rest = silent.Read(64, 300);
    sent.insert(sent.end(), rest.begin(), rest.end());
    EXPECT_LE(sent.size(), 2 * 4u) << "resets sent: " << sent.size() / 4;
}

// ---------------------------------------------------------------- standard output

// The reader goes away: after 100 bytes of "-o -" (| head -c 100), after the
// first path (| head -n 1), before anything. Exit 1, one line, no .tmp, and
// nothing but what the output named or the line names.
TEST_F(CliSignals, AClosedOutputEndsTheRunWithOneLineAndLeavesNoUnfinishedFile)
{
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        size_t nReadBytes; // then the reader closes; 0: closed before the run
        bool bUntilNewline;
        const char* line; // the line's start, after "kmv210-cli: "
    } cases[] = {
        {"-o - | head -c 100", {"snap", "-o", "-"}, 100, false,
         "cannot write the picture to standard output: Broken pipe"},
        {"-n 3 | head -n 1", {"snap", "-n", "3"}, 4096, true, "cannot write"},
        {"-n 3 | true", {"snap", "-n", "3"}, 0, false,
         "cannot write to standard output: Broken pipe"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartCamera();
        camera->SetFixedPicture(BlobPicture(20000));
        CPipe pipe;
        // Smaller than the picture, as a large picture is for the usual
        // pipe: the writer is still writing when the reader goes.
        ASSERT_GE(fcntl(pipe.fds[1], F_SETPIPE_SZ, 4096), 4096);
        if (c.nReadBytes == 0)
            pipe.CloseRead();
        CCliRun run(Line(c.args), -1, pipe.fds[1]);
        pipe.CloseWrite();
        std::string got;
        while (pipe.fds[0] >= 0 && got.size() < c.nReadBytes &&
               !(c.bUntilNewline && got.find('\n') != std::string::npos))
        {
            char buf[64];
            const ssize_t n = read(pipe.fds[0], buf, c.bUntilNewline ? 1 : sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
        }
        pipe.CloseRead();
        ASSERT_EQ(run.Wait(30000), 1) << "not killed by SIGPIPE (141): " << run.Err();
        EXPECT_EQ(run.Err().rfind(std::string("kmv210-cli: ") + c.line, 0), 0u) << run.Err();
        EXPECT_EQ(CountLines(run.Err()), 1) << run.Err();
        EXPECT_FALSE(HasTmp(dir));
        for (const std::string& name : FilesIn(dir))
        {
            const std::string path = dir + "/" + name;
            EXPECT_TRUE(got.find(path + "\n") != std::string::npos ||
                        run.Err().find("saved as " + path) != std::string::npos)
                << path << " is left behind unnamed";
        }
        EmptyDir();
        camera.reset();
    }
}

// A full device behind standard output: every write to it counts, the last
// flush of a short text included.
TEST_F(CliSignals, AFullStandardOutputIsExitOne)
{
    StartCamera();
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const struct
    {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--help"}, "kmv210-cli: cannot write to standard output: No space left on device\n"},
        {{"--version"}, "kmv210-cli: cannot write to standard output: No space left on device\n"},
        {Line({"snap"}), "kmv210-cli: cannot write the picture's path to standard output: No "
                         "space left on device (the picture is saved as "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args[0]);
        CCliRun run(c.args, -1, full);
        ASSERT_EQ(run.Wait(30000), 1) << run.Err();
        EXPECT_EQ(run.Err().rfind(c.line, 0), 0u) << run.Err();
        EXPECT_EQ(CountLines(run.Err()), 1) << run.Err();
    }
    close(full);
    // The picture is whole and kept where the line says.
    const std::vector<std::string> files = FilesIn(dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).extension(), ".jpg");
}

// A file-size limit (ulimit -f) on standard output: both programs live to
// say so (SIGXFSZ would end them silently), and exit 1.
TEST_F(CliSignals, AFileSizeLimitOnStandardOutputIsAWriteErrorInBothPrograms)
{
    const struct
    {
        const char* program;
        const char* prefix;
    } cases[] = {
        {KMV210_CLI_PATH, "kmv210-cli"},
#ifdef KMV210_APP_PATH
        {KMV210_APP_PATH, "kmv210"},
#endif
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.prefix);
        const std::string path = dir + "/" + c.prefix + "-help.txt";
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        std::unique_ptr<CCliRun> run;
        {
            // Inherited by the program; this test's own SIGXFSZ action stays
            // the default.
            CFileSizeLimit limit(100); // the help is longer
            run = std::make_unique<CCliRun>(std::vector<std::string>{"--help"}, -1, file, c.program);
        }
        close(file);
        ASSERT_EQ(run->Wait(30000), 1) << "not killed by SIGXFSZ (153): " << run->Err();
        EXPECT_EQ(run->Err(), std::string(c.prefix) +
                                  ": cannot write to standard output: File too large\n");
    }
}
