// kmv210-cli, the built program, against the virtual camera on a pty: the
// files it saves, what it prints, its exit status, and every frame the
// camera received.
#include "serial/SerialDevice.h"
#include "sim/TestPicture.h"
#include "sim/VirtualCamera.h"
#include "tests/cli/CliFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/cli/JsonLine.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/LanguageEnv.h"
#include "tests/support/Pty.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include <csignal>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace
{
// The frames the host sends for one picture of `length` bytes.
std::vector<Bytes> PictureFrames(uint8_t sn, size_t length, bool bBlocks)
{
    std::vector<Bytes> out = {frames::Photo(sn), frames::ReadLength(sn)};
    if (!bBlocks)
        out.push_back(frames::ReadData(sn, 0, uint32_t(length)));
    for (size_t at = 0; bBlocks && at < length; at += 512)
        out.push_back(
            frames::ReadData(sn, uint32_t(at), uint32_t(std::min<size_t>(512, length - at))));
    out.push_back(frames::StopPhoto(sn));
    return out;
}

class CliProgram : public CCliCameraTest
{
};
} // namespace

// ---------------------------------------------------------------- snap

TEST_F(CliProgram, SnapCountThreeSavesTheCamerasPicturesInBothModes)
{
    for (bool bBlocks : {false, true})
    {
        SCOPED_TRACE(bBlocks ? "block" : "whole");
        StartCamera();
        std::string out, err;
        int status = RunCli(
            Line({"snap", "--count", "3", "--mode", bBlocks ? "block" : "whole", "--out", dir}),
            &out, &err);
        ASSERT_EQ(status, 0) << err;
        EXPECT_EQ(err, "") << "standard error is no terminal: no progress bar";

        const std::vector<std::string> lines = Lines(out);
        ASSERT_EQ(lines.size(), 3u) << out;
        std::vector<Bytes> expectedFrames;
        for (unsigned shot = 1; shot <= 3; ++shot)
        {
            const std::string& path = lines[shot - 1];
            EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir));
            EXPECT_EQ(fs::path(path).extension(), ".jpg");
            Bytes picture = MakeTestPicture(320, 240, shot, kQuality);
            EXPECT_EQ(ReadFile(path), picture) << path;
            for (Bytes& f : PictureFrames(0, picture.size(), bBlocks))
                expectedFrames.push_back(f);
        }
        EXPECT_EQ(camera->LastPicture(), ReadFile(lines[2]));
        EXPECT_EQ(FilesIn(dir).size(), 3u);
        EXPECT_EQ(camera->FrameLog(), expectedFrames);
        for (const std::string& path : lines)
            fs::remove(path);
    }
}

// Pictures get the name of the second their data began, and a clash (with a
// picture of this run or a file already there) takes the next free "_N".
TEST_F(CliProgram, SnapNeverOverwritesAFileThatIsThere)
{
    StartCamera();
    std::vector<std::string> kept;
    std::time_t now = std::time(nullptr);
    for (int s = 0; s < 4; ++s)
    {
        std::time_t t = now + s;
        std::tm local{};
        localtime_r(&t, &local);
        char name[64];
        std::strftime(name, sizeof name, "jpeg_%Y%m%d_%H%M%S.jpg", &local);
        kept.push_back(dir + "/" + name);
        std::ofstream(kept.back()) << "keep";
    }
    std::string out, err;
    ASSERT_EQ(RunCli(Line({"snap", "--count", "3", "--out", dir}), &out, &err), 0) << err;
    EXPECT_EQ(CountLines(out), 3);
    for (const std::string& path : kept)
        EXPECT_EQ(ReadFile(path), Bytes({'k', 'e', 'e', 'p'})) << path;
    EXPECT_EQ(FilesIn(dir).size(), 7u);
}

TEST_F(CliProgram, SerialNumberGoesIntoEveryFrame)
{
    CCamSimConfig cfg;
    cfg.nSerialNumber = 0x76; // replies then begin 76 76
    StartCamera(cfg);
    std::string out, err;
    ASSERT_EQ(RunCli(Line({"snap", "--sn", "118", "--out", dir}), &out, &err), 0) << err;
    Bytes picture = MakeTestPicture(320, 240, 1, kQuality);
    EXPECT_EQ(camera->FrameLog(), PictureFrames(0x76, picture.size(), false));
    EXPECT_EQ(ReadFile(out.substr(0, out.size() - 1)), picture);
}

// ---------------------------------------------------------------- Ctrl-C

TEST_F(CliProgram, ContinuousStoppedBySigintBetweenPicturesExitsCleanly)
{
    StartCamera();
    CCliRun run(Line({"snap", "--continuous", "--out", dir}));
    ASSERT_TRUE(run.WaitForLines(2, 30000)) << run.Err();
    run.Signal(SIGINT);
    ASSERT_EQ(run.Wait(), 130) << "an interrupted run never exits 0: " << run.Err();
    EXPECT_FALSE(HasTmp(dir));
    std::vector<std::string> lines = run.OutLines();
    ASSERT_GE(lines.size(), 2u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(ReadFile(lines[i]), MakeTestPicture(320, 240, unsigned(i + 1), kQuality))
            << lines[i];
    EXPECT_EQ(FilesIn(dir).size(), lines.size());
    // The camera was told to stop last, and it was not left taking a picture.
    EXPECT_TRUE(ToldToStopLast(*camera));
}

// A paced line, so that the interrupt lands while a picture downloads.
TEST_F(CliProgram, ContinuousStoppedBySigintDuringADownloadDropsThePartialFile)
{
    CCamSimConfig cfg;
    cfg.bPaced = true;
    StartCamera(cfg);
    CCliRun run(Line({"snap", "--continuous", "--out", dir}));
    ASSERT_TRUE(run.WaitForLines(1, 30000)) << run.Err();
    ASSERT_TRUE(WaitUntil([&] { return HasTmp(dir); }, 30000))
        << "the second picture's file never appeared";
    run.Signal(SIGINT);
    ASSERT_EQ(run.Wait(), 130) << "an interrupted run never exits 0: " << run.Err();
    EXPECT_FALSE(HasTmp(dir));
    EXPECT_EQ(run.OutLines().size(), FilesIn(dir).size());
    EXPECT_TRUE(ToldToStopLast(*camera));
    // The stop frame was answered: the camera has nothing left to send.
    EXPECT_TRUE(WaitUntil([&] { return camera->Idle(); }, 5000));
}

// ---------------------------------------------------------------- failures

TEST_F(CliProgram, CameraFailuresExitOneWithOneLine)
{
    struct Case
    {
        const char* name;
        std::function<void(CCamSimFaults&)> fault;
        std::string expected; // in the line, after "kmv210-cli: "; DEV stands for the device
    } cases[] = {
        {"zero length", [](CCamSimFaults& f) { f.bZeroLength = true; },
         "the camera on DEV reported a picture length of 0"},
        {"hang-up", [](CCamSimFaults& f) { f.nHangupAfterBytes = 2000; }, "port error on DEV: "},
        {"no closing mark", [](CCamSimFaults& f) { f.bMissingClosingMark = true; },
         "timeout on DEV: no closing data mark after the picture data for 1 s (check the cable and "
         "the power)"},
        {"wrong serial number", [](CCamSimFaults& f) { f.bWrongSerial = true; },
         "timeout on DEV: no reply to the take-picture command for 1 s (check --baud, --sn and the "
         "power)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CCamSimConfig cfg;
        c.fault(cfg.faults);
        StartCamera(cfg);
        std::string out, err;
        EXPECT_EQ(RunCli(Line({"snap", "--timeout", "1", "--out", dir}), &out, &err), 1);
        std::string expected = c.expected;
        expected.replace(expected.find("DEV"), 3, camera->SlavePath());
        EXPECT_EQ(err.rfind("kmv210-cli: " + expected, 0), 0u) << err;
        EXPECT_EQ(CountLines(err), 1) << err;
        EXPECT_FALSE(HasTmp(dir));
        for (const std::string& name : FilesIn(dir))
            fs::remove(dir + "/" + name);
    }
}

// What a camera leaves on the line in front of a reply the host awaits
// never costs a picture: the run takes the capture rule that drops stray
// 0x76 frames (each fault in both modes is CaptureSessionTest's table), and
// says nothing of them.
TEST_F(CliProgram, StrayFramesBeforeRepliesCostNoPicture)
{
    CCamSimConfig cfg;
    cfg.faults.bStrayByte = cfg.faults.bDoubleTakeReply = cfg.faults.bLateDataMark = true;
    StartCamera(cfg);
    std::string out, err;
    EXPECT_EQ(RunCli(Line({"snap", "-n", "3", "--mode", "block", "--out", dir}), &out, &err), 0);
    EXPECT_EQ(err, "");
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 3u) << out;
    for (unsigned shot = 1; shot <= 3; ++shot)
        EXPECT_EQ(ReadFile(lines[shot - 1]), MakeTestPicture(320, 240, shot, kQuality))
            << "shot " << shot;
}

// A run killed in the middle of a picture leaves the camera sending it (a
// real line goes on at its pace while no one has the port open); the next
// run opens into that tail and still gets whole pictures.
TEST_F(CliProgram, ARunStartedWhileTheCameraStillSendsAKilledRunsPictureGetsItsPictures)
{
    CCamSimConfig cfg;
    cfg.bPaced = true; // about 2 s a picture at 38400
    cfg.faults.bKeepSending = true;
    StartCamera(cfg);
    {
        CCliRun killed(Line({"snap", "--out", dir}));
        ASSERT_TRUE(WaitUntil([&] { return HasTmp(dir); }, 30000)) << killed.Err();
        killed.Signal(SIGKILL);
        killed.Wait();
    }
    ASSERT_FALSE(camera->Idle()) << "the camera should still be sending the picture";
    for (const std::string& name : FilesIn(dir))
        fs::remove(dir + "/" + name);
    std::string out, err;
    EXPECT_EQ(RunCli(Line({"snap", "-n", "2", "--out", dir}), &out, &err), 0);
    EXPECT_EQ(err, "");
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    // The killed run took picture 1.
    EXPECT_EQ(ReadFile(lines[0]), MakeTestPicture(320, 240, 2, kQuality));
    EXPECT_EQ(ReadFile(lines[1]), MakeTestPicture(320, 240, 3, kQuality));
}

// The same camera fault gets the same verdict whole or in blocks, and the
// counts are the bytes that did arrive: a missing closing mark is reported
// as one (after the whole picture, or after the one block read in blocks),
// and a picture cut off in the middle of a 512-byte chunk counts the bytes
// of that chunk that came.
TEST_F(CliProgram, ASilenceInThePictureGetsTheSameVerdictWholeOrInBlocks)
{
    // Before the data: the take-picture reply (5 bytes) and the length reply (9).
    constexpr long kReplies = 5 + 9;
    constexpr long kMark = 5;
    constexpr unsigned kCameBeforeTheCut = 2 * 512 + 300;
    struct Case
    {
        const char* name;
        bool bBlocks;
        void (*fault)(CCamSimFaults&, bool bBlocks);
        std::string expected; // after "DEV: "; N stands for the picture's length
    } cases[] = {
        {"no closing mark, whole", false,
         [](CCamSimFaults& f, bool) { f.bMissingClosingMark = true; },
         "no closing data mark after the picture data for 1 s"},
        {"no closing mark, blocks", true,
         [](CCamSimFaults& f, bool) { f.bMissingClosingMark = true; },
         "no closing data mark after 512 of N picture bytes for 1 s"},
        {"cut short, whole", false,
         [](CCamSimFaults& f, bool) { f.nStallAfterBytes = kReplies + kMark + kCameBeforeTheCut; },
         "only 1324 of N picture bytes arrived, then nothing for 1 s"},
        {"cut short, blocks", true,
         [](CCamSimFaults& f, bool)
         { f.nStallAfterBytes = kReplies + 2 * (kMark + 512 + kMark) + kMark + 300; },
         "only 1324 of N picture bytes arrived, then nothing for 1 s"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CCamSimConfig cfg;
        c.fault(cfg.faults, c.bBlocks);
        StartCamera(cfg);
        std::string out, err;
        EXPECT_EQ(RunCli(Line({"snap", "--timeout", "1", "--mode", c.bBlocks ? "block" : "whole",
                               "--out", dir}),
                         &out, &err),
                  1);
        std::string expected = c.expected;
        if (size_t at = expected.find(" N "); at != std::string::npos)
            expected.replace(at + 1, 1, std::to_string(camera->LastPicture().size()));
        EXPECT_EQ(err.rfind("kmv210-cli: timeout on " + camera->SlavePath() + ": " + expected, 0),
                  0u)
            << err;
        for (const std::string& name : FilesIn(dir))
            fs::remove(dir + "/" + name);
    }
}

// A length no picture can have is refused before anything is read, and said
// in the tool's words (the window's log line for it is the engine's own,
// which -v shows as such).
TEST_F(CliProgram, AnOversizedLengthIsSaidInTheToolsWords)
{
    StartCamera();
    camera->SetFixedPicture(Bytes(17u * 1024 * 1024, 0x11));
    for (bool bVerbose : {false, true})
    {
        SCOPED_TRACE(bVerbose ? "-v" : "plain");
        std::vector<std::string> args = {"snap", "--out", dir};
        if (bVerbose)
            args.push_back("-v");
        std::string out, err;
        EXPECT_EQ(RunCli(Line(args), &out, &err), 1);
        const std::string line = "kmv210-cli: the camera on " + camera->SlavePath() +
                                 " reported a picture length of 17825792 bytes, more than the "
                                 "16777216 a picture can have\n";
        if (bVerbose)
            EXPECT_NE(err.find("\n" + line), std::string::npos) << "a line of its own: " << err;
        else
            EXPECT_EQ(err, line);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(FilesIn(dir).empty());
    }
}

// --timeout is a limit on silence, not on the whole picture: a slow line
// that keeps moving takes as long as it needs, and a camera that says
// nothing is given up on soon, with the options to check.
TEST_F(CliProgram, TimeoutIsSilenceNotATotal)
{
    CCamSimConfig slow;
    slow.nBaud = 9600;
    slow.bPaced = true; // about 4.5 s for the picture
    StartCamera(slow);
    std::string out, err;
    ASSERT_EQ(RunCli(Line({"snap", "--baud", "9600", "--timeout", "1", "--out", dir}), &out, &err),
              0)
        << err;
    ASSERT_EQ(CountLines(out), 1);
    EXPECT_EQ(ReadFile(out.substr(0, out.size() - 1)), camera->LastPicture());

    StartCamera(); // at 38400, asked at 115200: it hears garbage and answers nothing
    EXPECT_EQ(RunCli(Line({"snap", "--baud", "115200", "--out", dir}), &out, &err), 1);
    EXPECT_EQ(
        err,
        "kmv210-cli: timeout on " + camera->SlavePath() +
            ": no reply to the take-picture command for 5 s (check --baud, --sn and the power)\n");
}

TEST_F(CliProgram, SigintBeforeTheCountIsReachedExits130)
{
    CCamSimConfig cfg;
    cfg.bPaced = true;
    StartCamera(cfg);
    CCliRun run(Line({"snap", "--count", "5", "--out", dir}));
    ASSERT_TRUE(run.WaitForLines(1, 30000)) << run.Err();
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 130) << run.Err();
    EXPECT_FALSE(HasTmp(dir));
    EXPECT_LT(run.OutLines().size(), 5u);
}

// Whatever the camera sends that is not a whole JPEG is a failure, and its
// bytes are kept under the .tmp name the line gives.
TEST_F(CliProgram, APictureThatIsNoJpegFailsAndKeepsItsBytes)
{
    Bytes random(3000);
    uint32_t x = 12345;
    for (auto& b : random)
        b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    Bytes bmp(3000, 0x20);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Bytes cutShort = MakeTestPicture(320, 240, 1, kQuality);
    cutShort.resize(cutShort.size() / 2);
    struct Case
    {
        const char* name;
        Bytes picture;
        const char* why;
    } cases[] = {
        {"noise", random, "it does not begin with FF D8"},
        {"a bitmap", bmp, "it does not begin with FF D8"},
        {"cut short", cutShort, "it is cut short: no end mark FF D9"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartCamera();
        camera->SetFixedPicture(c.picture);
        std::string out, err;
        EXPECT_EQ(RunCli(Line({"snap", "--out", dir}), &out, &err), 1);
        EXPECT_EQ(out, "") << "no path is printed";
        std::vector<std::string> files = FilesIn(dir);
        ASSERT_EQ(files.size(), 1u);
        const std::string kept = dir + "/" + files[0];
        EXPECT_EQ(fs::path(kept).extension(), ".tmp");
        EXPECT_EQ(ReadFile(kept), c.picture) << "nothing the camera sent is lost";
        EXPECT_EQ(err, "kmv210-cli: the picture from " + camera->SlavePath() +
                           " is not a whole JPEG (" + c.why + "); its " +
                           std::to_string(c.picture.size()) + " bytes are kept in " + kept + "\n");
        fs::remove(kept);
    }
}

// A full disk (here: a file size limit the program inherits) in whole-image
// mode: the cut-short picture is a failure, deleted, never printed. SIGXFSZ
// keeps its default action: the program itself must not die of it.
TEST_F(CliProgram, AWriteThatFailsDeletesThePictureAndSaysWhy)
{
    StartCamera();
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1000; // the picture is about 4 KB
    setrlimit(RLIMIT_FSIZE, &small);
    CCliRun run(Line({"snap", "--out", dir}));
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(run.Wait(), 1) << "not killed by SIGXFSZ (153): " << run.Err();
    EXPECT_EQ(run.Out(), "");
    EXPECT_TRUE(FilesIn(dir).empty());
    EXPECT_EQ(run.Err().rfind("kmv210-cli: cannot write the picture's file " + dir + "/jpeg_", 0),
              0u)
        << run.Err();
    EXPECT_NE(run.Err().find(": File too large"), std::string::npos) << run.Err();
}

// The stop exchange fails after a complete picture: the picture stays saved
// and printed, and the run still says what failed.
TEST_F(CliProgram, ACompletePictureStaysSavedWhenTheStopExchangeFails)
{
    const Bytes picture = MakeTestPicture(320, 240, 7, kQuality);
    CCamSimConfig cfg;
    // Take-picture reply 5, length reply 9, marks 5 + 5: the camera falls
    // silent right after the closing mark.
    cfg.faults.nStallAfterBytes = long(picture.size() + 24);
    StartCamera(cfg);
    camera->SetFixedPicture(picture);
    std::string out, err;
    EXPECT_EQ(RunCli(Line({"snap", "--timeout", "1", "--out", dir}), &out, &err), 1);
    ASSERT_EQ(CountLines(out), 1) << err;
    const std::string path = out.substr(0, out.size() - 1);
    EXPECT_EQ(fs::path(path).extension(), ".jpg");
    EXPECT_EQ(ReadFile(path), picture);
    EXPECT_EQ(err, "kmv210-cli: timeout on " + camera->SlavePath() +
                       ": no reply to the stop command for 1 s (the picture came whole; check the "
                       "cable and the power)\n");
}

TEST_F(CliProgram, HangUpNamesTheDeviceGoingAway)
{
    CCamSimConfig cfg;
    cfg.faults.nHangupAfterBytes = 2000;
    StartCamera(cfg);
    std::string err;
    EXPECT_EQ(RunCli(Line({"snap", "--timeout", "5", "--out", dir}), nullptr, &err), 1);
    EXPECT_NE(err.find("hung up"), std::string::npos) << err;
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST_F(CliProgram, MissingDeviceAndSilentCameraExitOne)
{
    std::string err;
    EXPECT_EQ(RunCli({"reset", "--port", dir + "/no-such-device"}, nullptr, &err), 1);
    EXPECT_EQ(err, "kmv210-cli: cannot open " + dir +
                       "/no-such-device: no such device (check that it is plugged in, or give the "
                       "device with --port "
                       "PATH)\n");

    // A pty whose far end never answers.
    CPtyPair silent;
    ASSERT_TRUE(silent.Ok());
    struct Case
    {
        std::vector<std::string> args;
        std::string what;
    } cases[] = {
        {{"snap", "--out", dir}, "no reply to the take-picture command"},
        {{"reset"}, "no reset reply and start-up banner"},
        {{"compress", "20"}, "no reply to the compression-rate command"},
    };
    for (Case& c : cases)
    {
        c.args.insert(c.args.end(), {"--port", silent.SlavePath(), "--timeout", "0.5"});
        EXPECT_EQ(RunCli(c.args, nullptr, &err), 1);
        EXPECT_EQ(err, "kmv210-cli: timeout on " + silent.SlavePath() + ": " + c.what +
                           " for 0.5 s (check --baud, --sn and the power)\n");
    }
}

// ---------------------------------------------------------------- usage errors

TEST_F(CliProgram, UsageErrorsExitTwoAndSendNothing)
{
    StartCamera();
    std::ofstream(dir + "/file") << "";
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"snap", "--sn", "300"}, "--sn wants a serial number from 0 to 255, not '300'"},
        {{"compress", "xyz"}, "compress wants a hexadecimal rate from 00 to FF"},
        {{"compress", "3G"}, "compress wants a hexadecimal rate from 00 to FF"},
        {{"compress", "1FF"}, "compress wants a hexadecimal rate from 00 to FF"},
        {{"reset", "--baud", "1234"},
         "--baud wants one of 9600, 19200, 38400, 57600, 115200, 128000, 256000"},
        {{"baud", "128000"}, "baud wants one of the camera's rates"},
        {{"size", "800x600"}, "size wants 320x240 or 640x480"},
        {{"power-saving", "maybe"}, "power-saving wants on or off"},
        {{"snap", "--count", "0"}, "--count wants a number of pictures"},
        {{"snap", "--count", "2", "--continuous"}, "--count and --continuous do not go together"},
        {{"snap", "--mode", "stream"}, "--mode wants whole or block"},
        {{"snap", "--out", dir + "/file"}, "--out: '" + dir + "/file' is not a folder"},
        {{"snap", "--out", dir + "/file/new"},
         "--out: cannot make the folder '" + dir + "/file': Not a directory"},
        {{"reset", "--count", "2"}, "--count does not go with reset"},
        {{"size"}, "size needs 320x240|640x480"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"snap", "--timeout", "0"}, "--timeout wants a number of seconds"},
        {{}, "no command given"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        std::string out, err;
        EXPECT_EQ(RunCli(Line(c.args), &out, &err), 2);
        EXPECT_EQ(err.rfind("kmv210-cli: " + c.message, 0), 0u) << err;
        EXPECT_NE(err.find("Try 'kmv210-cli --help'."), std::string::npos);
        EXPECT_EQ(out, "");
    }
    EXPECT_EQ(RunCli({"--port", "COM9", "reset"}), 2);
    // Frames arrive in order: had any case sent something, it would come
    // before this reset's frame.
    ASSERT_EQ(RunCli(Line({"reset"})), 0);
    EXPECT_EQ(camera->FrameLog(), std::vector<Bytes>({frames::Reset(0)}));
}

// ---------------------------------------------------------------- settings

TEST_F(CliProgram, EverySettingSendsItsFrameAndWaitsForTheReply)
{
    const uint8_t sn = 5;
    struct Case
    {
        std::vector<std::string> args;
        std::vector<Bytes> frames;
        std::function<bool(const CVirtualCamera&)> state;
    } cases[] = {
        {{"reset"}, {frames::Reset(sn)}, [](auto&) { return true; }},
        {{"size", "640x480"},
         {frames::ImageSize(sn, 0x00), frames::Reset(sn)},
         [](auto& c) { return c.ImageWidth() == 640 && c.ImageHeight() == 480; }},
        {{"size", "320x240"},
         {frames::ImageSize(sn, 0x11), frames::Reset(sn)},
         [](auto& c) { return c.ImageWidth() == 320; }},
        {{"compress", "0x1a"},
         {frames::CompressRate(sn, 0x1A)},
         [](auto& c) { return c.CompressRate() == 0x1A; }},
        {{"compress", "36"},
         {frames::CompressRate(sn, 0x36)},
         [](auto& c) { return c.CompressRate() == 0x36; }},
        {{"power-saving", "on"},
         {frames::PowerSaving(sn, true)},
         [](auto& c) { return c.PowerSaving(); }},
        {{"power-saving", "off"},
         {frames::PowerSaving(sn, false)},
         [](auto& c) { return !c.PowerSaving(); }},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        CCamSimConfig cfg;
        cfg.nSerialNumber = sn;
        cfg.nImageWidth = 640; // so that "size 320x240" changes something
        cfg.nImageHeight = 480;
        cfg.faults.nSlowReplyMs = 300;
        StartCamera(cfg);
        if (c.args[0] == "power-saving" && c.args[1] == "off")
        {
            ASSERT_EQ(RunCli(Line({"power-saving", "on", "--sn", "5"})), 0);
            camera->ClearFrameLog();
        }
        std::string err;
        c.args.insert(c.args.end(), {"--sn", "5"});
        ASSERT_EQ(RunCli(Line(c.args), nullptr, &err), 0) << err;
        // Every reply had been sent by the time the program ended: it waited.
        EXPECT_TRUE(camera->Idle());
        EXPECT_EQ(camera->FrameLog(), c.frames);
        EXPECT_TRUE(c.state(*camera));
        EXPECT_EQ(err, "");
    }
}

TEST_F(CliProgram, BaudChangesTheCamerasSpeedAndTheNextRunUsesIt)
{
    StartCamera();
    std::string err;
    ASSERT_EQ(RunCli(Line({"baud", "57600"}), nullptr, &err), 0) << err;
    // The frame has left the port; the camera's thread may read it a moment later.
    ASSERT_TRUE(camera->WaitForFrames(1, 5000));
    EXPECT_EQ(camera->FrameLog(), std::vector<Bytes>({frames::LineSpeed(0, 0x1C, 0x4C)}));
    EXPECT_TRUE(WaitUntil([&] { return camera->Baud() == 57600u; }, 5000));
    EXPECT_EQ(err,
              "kmv210-cli: the camera now talks at 57600 baud: use --baud 57600 from now on\n");
    camera->ClearFrameLog();
    // A generous silence limit: the test is about the rate, not the time.
    ASSERT_EQ(
        RunCli(Line({"reset", "--baud", "57600", "--quiet", "--timeout", "30"}), nullptr, &err), 0)
        << err;
    EXPECT_EQ(camera->FrameLog(), std::vector<Bytes>({frames::Reset(0)}));
}

// ---------------------------------------------------------------- output

TEST_F(CliProgram, VerbosePrintsTheWindowsLogLinesTimeStamped)
{
    StartCamera();
    std::string out, err;
    ASSERT_EQ(RunCli(Line({"snap", "--verbose", "--mode", "block", "--out", dir}), &out, &err), 0)
        << err;
    for (const char* line : {"Open ", "PhotoOnce empty order quene", "拍照成功!",
                             "!!!!512Byte once SendReadBuf(0, 512);", "file has been closed!",
                             "停止拍照成功!", "Close com"})
        EXPECT_NE(err.find(") " + std::string(line)), std::string::npos) << line;
    size_t start = 0, end;
    while ((end = err.find('\n', start)) != std::string::npos)
    {
        std::string l = err.substr(start, end - start);
        EXPECT_TRUE(l.size() > 11 && l[0] == '(' && l[3] == ':' && l[6] == ':' && l[9] == ')' &&
                    l[10] == ' ')
            << l;
        start = end + 1;
    }
}

// The engine's lines under -v in the user's language: English wherever the
// language is not Chinese, the very bytes as written under Chinese, C or no
// locale at all.
TEST_F(CliProgram, VerboseLinesFollowTheLanguage)
{
    const std::vector<std::string> english = {"Picture taken", "Creating the picture file",
                                              "Tail of the whole transfer received",
                                              "Stopped taking pictures"};
    const std::vector<std::string> chinese = {"拍照成功!", "创建文件!", "收到全部帧传输结束帧尾",
                                              "停止拍照成功!"};
    const struct
    {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> env;
        bool bLangOption;
        bool bEnglish;
    } cases[] = {
        {"LANG=en_US.UTF-8", {{"LANG", "en_US.UTF-8"}}, false, true},
        {"KMV210_LANG=en under zh_CN",
         {{"KMV210_LANG", "en"}, {"LANG", "zh_CN.UTF-8"}},
         false,
         true},
        {"--lang en under C", {{"LANG", "C"}}, true, true},
        {"LANG=de_DE.UTF-8: no German catalogue", {{"LANG", "de_DE.UTF-8"}}, false, true},
        {"LANG=zh_CN.UTF-8", {{"LANG", "zh_CN.UTF-8"}}, false, false},
        {"LANG=C", {{"LANG", "C"}}, false, false},
        {"no locale", {}, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartCamera();
        CLanguageEnv env(c.env);
        std::vector<std::string> args = {"snap", "-v", "--mode", "block", "--out", dir};
        if (c.bLangOption)
            args.insert(args.end(), {"--lang", "en"});
        std::string out, err;
        ASSERT_EQ(RunCli(Line(args), &out, &err), 0) << err;
        for (const std::string& line : c.bEnglish ? english : chinese)
            EXPECT_NE(err.find(") " + line + "\n"), std::string::npos) << line << "\n" << err;
        // The lines that were English stay as they were.
        EXPECT_NE(err.find(") PhotoOnce empty order quene\n"), std::string::npos) << err;
        for (const std::string& line : chinese)
            EXPECT_TRUE(!c.bEnglish || err.find(line) == std::string::npos) << line;
        camera.reset();
    }
}

TEST_F(CliProgram, ProgressBarOnlyOnATerminal)
{
    StartCamera();
    CPtyPair terminal;
    ASSERT_TRUE(terminal.Ok());
    std::string slave = terminal.SlavePath();
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    {
        CCliRun run(Line({"snap", "--out", dir}), fd);
        EXPECT_EQ(run.Wait(), 0);
    }
    std::vector<unsigned char> screen = terminal.Read(1 << 16, 500);
    std::string text(screen.begin(), screen.end());
    // Drawn over itself with \r as the bytes come, erased when complete.
    const std::string total = std::to_string(MakeTestPicture(320, 240, 1, kQuality).size());
    EXPECT_NE(text.find("\r[#"), std::string::npos) << text;
    EXPECT_NE(text.find("/" + total + " bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\033[K"), std::string::npos) << text;
    {
        CCliRun run(Line({"snap", "--out", dir, "--quiet"}), fd);
        EXPECT_EQ(run.Wait(), 0);
    }
    screen = terminal.Read(1 << 16, 300);
    EXPECT_TRUE(screen.empty()) << "--quiet draws no bar";
    close(fd);
}

// ---------------------------------------------------------------- list, detect

TEST_F(CliProgram, DetectFindsTheCameraAtItsRateAndFailsFastOnSilence)
{
    CCamSimConfig cfg;
    cfg.nBaud = 115200;
    StartCamera(cfg);
    std::string out, err;
    ASSERT_EQ(RunCli({"detect", "--port", camera->SlavePath()}, &out, &err), 0) << err;
    EXPECT_EQ(out, camera->SlavePath() + ": camera at 115200 baud, serial number 0\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(camera->Baud(), 115200u);
    ASSERT_FALSE(camera->FrameLog().empty()) << "the camera was asked";
    for (const Bytes& frame : camera->FrameLog())
        EXPECT_EQ(frame, frames::Reset(0)) << "detect sends nothing but resets";

    CPtyPair silent;
    ASSERT_TRUE(silent.Ok());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunCli({"detect", "-p", silent.SlavePath()}, &out, &err), 1);
    // Five rates at the search's short wait each take about 2 s; waiting the
    // silence limit at each would take 25 s. The bound leaves a loaded
    // machine room and still tells the two apart.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 12.0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "kmv210-cli: no camera answered a reset with serial number 0 on " +
                       silent.SlavePath() + " at 38400, 115200, 57600, 19200 or 9600 baud\n");
}

TEST_F(CliProgram, DetectReportsABusyDeviceWithItsReason)
{
    CPtyPair busy;
    ASSERT_TRUE(busy.Ok());
    int nError = 0;
    HCOMM hHeld = CommOpen(busy.SlavePath(), nError);
    ASSERT_NE(hHeld, nullptr);
    std::string out, err;
    EXPECT_EQ(RunCli({"detect", "--port", busy.SlavePath()}, &out, &err), 1);
    CommClose(hHeld);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "kmv210-cli: skipped: cannot open " + busy.SlavePath() +
                       ": busy in another program (close the program that uses it and try again)\n"
                       "kmv210-cli: no camera found: no device could be opened\n");
}

TEST_F(CliProgram, PortErrorsInPlainTerms)
{
    std::string err;
    EXPECT_EQ(RunCli({"reset", "--port", "/dev/null"}, nullptr, &err), 1);
    EXPECT_EQ(err, "kmv210-cli: port error on /dev/null: not a serial device\n");
    EXPECT_EQ(RunCli({"reset", "--port", "ttyKMV210-none"}, nullptr, &err), 1);
    EXPECT_EQ(err, "kmv210-cli: cannot open /dev/ttyKMV210-none: no such device (check that it is "
                   "plugged in, or give "
                   "the device with --port PATH)\n");
}

TEST_F(CliProgram, VersionAndShortHelp)
{
    for (const char* flag : {"--version", "-V"})
    {
        std::string out;
        EXPECT_EQ(RunCli({flag}, &out), 0);
        EXPECT_EQ(out, "kmv210-cli " KMV210_VERSION "\n");
    }
    std::string out;
    EXPECT_EQ(RunCli({"-h"}, &out), 0);
    EXPECT_EQ(out.rfind("Usage: kmv210-cli", 0), 0u);
}

// ---------------------------------------------------------------- snap: names, time-lapse,
// settings

TEST_F(CliProgram, OutputTemplateNamesEachPictureAndNeverOverwrites)
{
    StartCamera();
    std::ofstream(dir + "/shot-1.jpg") << "keep";
    std::string out, err;
    ASSERT_EQ(RunCli(Line({"snap", "-n", "2", "-o", "shot-%n.jpg", "--out", dir}), &out, &err), 0)
        << err;
    EXPECT_EQ(out, dir + "/shot-1_2.jpg\n" + dir + "/shot-2.jpg\n");
    EXPECT_EQ(ReadFile(dir + "/shot-1.jpg"), Bytes({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(ReadFile(dir + "/shot-1_2.jpg"), MakeTestPicture(320, 240, 1, kQuality));
    EXPECT_EQ(ReadFile(dir + "/shot-2.jpg"), MakeTestPicture(320, 240, 2, kQuality));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"shot-1.jpg", "shot-1_2.jpg", "shot-2.jpg"}));

    // An absolute template with time fields.
    std::time_t now = std::time(nullptr);
    ASSERT_EQ(RunCli(Line({"snap", "--output", dir + "/%Y-lapse.jpg"}), &out, &err), 0) << err;
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(out, dir + "/" + std::to_string(local.tm_year + 1900) + "-lapse.jpg\n");
}

TEST_F(CliProgram, OutputDashWritesTheCamerasPictureToStandardOutput)
{
    StartCamera();
    std::string out, err;
    ASSERT_EQ(RunCli(Line({"snap", "-o", "-", "--out", dir}), &out, &err), 0) << err;
    EXPECT_EQ(Bytes(out.begin(), out.end()), camera->LastPicture());
    EXPECT_EQ(Bytes(out.begin(), out.end()), MakeTestPicture(320, 240, 1, kQuality));
    EXPECT_TRUE(FilesIn(dir).empty()) << "no file is left behind";
    EXPECT_EQ(err, "");
}

TEST_F(CliProgram, IntervalStartsPicturesStartToStart)
{
    // Paced at 115200 a picture takes about 0.8 s, most of the 1.2 s
    // interval: counted start to start, the next take-picture follows the
    // last stop reply well within an interval; counted end to start, a whole
    // interval after it. A loaded machine only makes the host later, which
    // the bounds below leave room for.
    CCamSimConfig cfg;
    cfg.nBaud = 115200;
    cfg.bPaced = true;
    StartCamera(cfg);
    std::string out, err;
    ASSERT_EQ(RunCli(Line({"snap", "-n", "3", "--interval", "1.2", "--baud", "115200", "--out",
                           dir}),
                     &out, &err),
              0)
        << err;
    EXPECT_EQ(CountLines(out), 3);
    std::vector<Bytes> log = camera->FrameLog();
    auto times = camera->FrameTimes();
    ASSERT_EQ(times.size(), log.size());
    std::vector<std::chrono::steady_clock::time_point> starts, stops;
    for (size_t i = 0; i < log.size(); ++i)
    {
        if (log[i] == frames::Photo(0))
            starts.push_back(times[i]);
        if (log[i] == frames::StopPhoto(0))
            stops.push_back(times[i]);
    }
    ASSERT_EQ(starts.size(), 3u);
    ASSERT_EQ(stops.size(), 3u);
    auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    for (size_t i = 1; i < starts.size(); ++i)
    {
        // The camera reads each frame a little after it was sent, so one gap
        // may look a little short of the schedule; it is never a picture short.
        EXPECT_GT(seconds(starts[i] - starts[i - 1]), 0.9) << i;
        EXPECT_LT(seconds(starts[i] - stops[i - 1]), 1.2) << i << ": waited a whole interval after the stop";
    }
}

// A paced picture at 38400 baud takes longer than the interval: the next one
// follows its stop reply at once.
TEST_F(CliProgram, APictureLongerThanTheIntervalIsFollowedAtOnce)
{
    CCamSimConfig cfg;
    cfg.bPaced = true;
    StartCamera(cfg);
    std::string out, err;
    ASSERT_EQ(RunCli(Line({"snap", "-n", "2", "--interval", "0.2", "--out", dir}), &out, &err), 0)
        << err;
    std::vector<Bytes> log = camera->FrameLog();
    auto times = camera->FrameTimes();
    std::vector<size_t> photos, stops;
    for (size_t i = 0; i < log.size(); ++i)
    {
        if (log[i] == frames::Photo(0))
            photos.push_back(i);
        if (log[i] == frames::StopPhoto(0))
            stops.push_back(i);
    }
    ASSERT_EQ(photos.size(), 2u);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_GT(std::chrono::duration<double>(times[stops[0]] - times[photos[0]]).count(), 0.2);
    // The stop reply, the parser's 100 ms pause, then the next picture.
    EXPECT_LT(std::chrono::duration<double>(times[photos[1]] - times[stops[0]]).count(), 0.45);
}

TEST_F(CliProgram, SizeAndCompressAreSetBeforeTheFirstPicture)
{
    StartCamera();
    std::string out, err;
    ASSERT_EQ(
        RunCli(Line({"snap", "--size", "640X480", "--compress", "20", "--out", dir}), &out, &err),
        0)
        << err;
    EXPECT_EQ(camera->ImageWidth(), 640);
    EXPECT_EQ(camera->CompressRate(), 0x20);
    Bytes picture = MakeTestPicture(640, 480, 1, JpegQualityForRate(0x20));
    std::vector<Bytes> expected = {frames::ImageSize(0, 0x00), frames::Reset(0),
                                   frames::CompressRate(0, 0x20)};
    for (Bytes& f : PictureFrames(0, picture.size(), false))
        expected.push_back(f);
    EXPECT_EQ(camera->FrameLog(), expected);
    EXPECT_EQ(ReadFile(out.substr(0, out.size() - 1)), picture);
}

TEST_F(CliProgram, NewSnapUsageErrors)
{
    std::ofstream(dir + "/plain") << "a file where a folder would go";
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"snap", "--interval", "2"}, "--interval needs --count N or --continuous"},
        {{"snap", "--interval", "0"}, "--interval wants a number of seconds above 0"},
        {{"snap", "-o", "-", "-n", "2"},
         "--output - writes one picture: not with --count or --continuous"},
        {{"snap", "--size", "800x600"}, "--size wants 320x240 or 640x480"},
        {{"snap", "--fast", "-b", "115200"},
         "--fast raises the camera from a slower rate to 115200 baud"},
        {{"snap", "-o", dir + "/plain/%n.jpg"},
         "--output: the folder of '" + dir + "/plain/%n.jpg'"},
        {{"reset", "--fast"}, "--fast does not go with reset"},
        {{"list", "--port", "COM1"}, "--port does not go with list"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        std::string out, err;
        EXPECT_EQ(RunCli(c.args, &out, &err), 2);
        EXPECT_EQ(err.rfind("kmv210-cli: " + c.message, 0), 0u) << err;
        EXPECT_EQ(out, "");
    }
}

// ---------------------------------------------------------------- snap --fast

namespace
{
const Bytes kTo115200 = frames::LineSpeed(0, 0x0D, 0xA6);
const Bytes kTo38400 = frames::LineSpeed(0, 0x2A, 0xF2);
} // namespace

TEST_F(CliProgram, FastRaisesTheSpeedForTheRunAndSetsItBack)
{
    StartCamera();
    std::string out, err;
    ASSERT_EQ(RunCli(Line({"snap", "--fast", "-n", "2", "--out", dir}), &out, &err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(camera->Baud(), 38400u);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(ReadFile(lines[1]), MakeTestPicture(320, 240, 2, kQuality));
    // Up, checked, the pictures, down, checked.
    std::vector<Bytes> expected = {kTo115200, frames::ReadLength(0)};
    for (unsigned shot = 1; shot <= 2; ++shot)
        for (Bytes& f : PictureFrames(0, MakeTestPicture(320, 240, shot, kQuality).size(), false))
            expected.push_back(f);
    expected.push_back(kTo38400);
    expected.push_back(frames::ReadLength(0));
    EXPECT_EQ(camera->FrameLog(), expected);
}

TEST_F(CliProgram, FastSetsTheSpeedBackAfterCtrlCAndAfterAFailedPicture)
{
    {
        SCOPED_TRACE("Ctrl-C");
        StartCamera();
        CCliRun run(Line({"snap", "--fast", "--continuous", "--out", dir}));
        ASSERT_TRUE(run.WaitForLines(1, 30000)) << run.Err();
        run.Signal(SIGINT);
        EXPECT_EQ(run.Wait(), 130) << "interrupted, and set back: " << run.Err();
        EXPECT_EQ(camera->Baud(), 38400u);
        std::vector<Bytes> log = camera->FrameLog();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], kTo38400);
    }
    {
        SCOPED_TRACE("failed picture");
        CCamSimConfig cfg;
        cfg.faults.bZeroLength = true;
        StartCamera(cfg);
        std::string err;
        EXPECT_EQ(RunCli(Line({"snap", "--fast", "--timeout", "1", "--out", dir}), nullptr, &err),
                  1);
        EXPECT_EQ(err, "kmv210-cli: the camera on " + camera->SlavePath() +
                           " reported a picture length of 0\n");
        EXPECT_EQ(camera->Baud(), 38400u);
    }
}

// A camera that goes silent during the run cannot be set back: the line says
// at which rate it was left.
TEST_F(CliProgram, FastSaysWhereTheCameraIsWhenItCannotBeSetBack)
{
    CCamSimConfig cfg;
    StartCamera(cfg);
    CCliRun run(Line({"snap", "--fast", "--continuous", "--timeout", "1", "--out", dir}));
    ASSERT_TRUE(run.WaitForLines(1, 30000)) << run.Err();
    CCamSimFaults silent;
    silent.nSlowReplyMs = 100000; // answers nothing more within the run
    camera->SetFaults(silent);
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_NE(run.Err().find("could not set the camera on " + camera->SlavePath() +
                             " back to 38400 baud: "),
              std::string::npos)
        << run.Err();
    EXPECT_NE(run.Err().find("it answers neither at 38400 nor at 115200 baud"), std::string::npos)
        << run.Err();
}

// ---------------------------------------------------------------- environment, --json, --exec

TEST_F(CliProgram, EnvironmentNamesThePortAndSerialNumberAndABadValueIsAUsageError)
{
    CCamSimConfig cfg;
    cfg.nSerialNumber = 5;
    StartCamera(cfg);
    std::string out, err;
    ASSERT_EQ(RunCli({"reset"}, &out, &err, {"KMV210_PORT=" + camera->SlavePath(), "KMV210_SN=5"}),
              0)
        << err;
    EXPECT_EQ(camera->FrameLog(), std::vector<Bytes>({frames::Reset(5)}));
    // The option wins over the variable.
    ASSERT_EQ(RunCli({"reset", "--sn", "5"}, &out, &err,
                     {"KMV210_PORT=" + camera->SlavePath(), "KMV210_SN=9"}),
              0)
        << err;
    EXPECT_EQ(
        RunCli({"reset"}, &out, &err, {"KMV210_PORT=" + camera->SlavePath(), "KMV210_BAUD=38401"}),
        2);
    EXPECT_EQ(err, "kmv210-cli: KMV210_BAUD wants one of 9600, 19200, 38400, 57600, 115200, "
                   "128000, 256000, not '38401'\nTry 'kmv210-cli --help'.\n");
    EXPECT_EQ(camera->FrameLog(), std::vector<Bytes>({frames::Reset(5), frames::Reset(5)}));
}

TEST_F(CliProgram, DetectJsonIsOneObjectPerCamera)
{
    CCamSimConfig cfg;
    cfg.nBaud = 57600;
    cfg.nSerialNumber = 3;
    StartCamera(cfg);
    std::string out, err;
    ASSERT_EQ(RunCli({"detect", "--json", "--sn", "3", "-p", camera->SlavePath()}, &out, &err), 0)
        << err;
    ASSERT_EQ(CountLines(out), 1) << out;
    std::optional<CJsonObject> found = ReadJsonLine(out.substr(0, out.size() - 1));
    ASSERT_TRUE(found.has_value()) << out;
    EXPECT_EQ(*found, (CJsonObject{{"path", JsonText(camera->SlavePath())},
                                   {"baud", JsonNumber(57600)},
                                   {"serial_number", JsonNumber(3)},
                                   {"window_port", CJsonValue{}}}));
}

namespace
{
// An executable shell script.
void WriteScript(const std::string& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms(0755));
}

} // namespace

// The hook gets the saved picture's path as its one argument, never read by
// a shell; it runs once the file is in place, and ends before the next
// picture is saved; the run ends after the last one. --out is made when
// missing.
TEST_F(CliProgram, ExecRunsTheHookWithEachPicturesPathAfterItIsSaved)
{
    StartCamera();
    const std::string out = dir + "/new/it's \"quoted\" $(touch " + dir + "/pwned); x";
    const std::string log = dir + "/hook.log";
    const std::string hook = dir + "/my hook";
    // Records its arguments and the picture's size, then, after a pause in
    // which the camera would have delivered the next picture were the hook
    // not waited for, how many pictures are in the folder. Its output goes
    // elsewhere, so that the test's wait for the program's output does not
    // wait for the hook too.
    WriteScript(hook,
                "exec >/dev/null 2>&1\n"
                "{ echo \"argc=$#\"; echo \"path=$1\"; echo \"size=$(wc -c < \"$1\")\"; } >> " +
                    log +
                    "\nsleep 0.5\n"
                    "echo \"pictures=$(ls \"$(dirname \"$1\")\" | grep -c '\\.jpg$')\" >> " +
                    log + "\n");
    std::string stdoutText, err;
    ASSERT_EQ(RunCli(Line({"snap", "-n3", "--out", out, "--exec", hook}), &stdoutText, &err), 0)
        << err;
    EXPECT_EQ(err, "");
    const std::vector<std::string> paths = Lines(stdoutText);
    ASSERT_EQ(paths.size(), 3u) << stdoutText;
    std::vector<std::string> expected;
    for (size_t n = 0; n < paths.size(); ++n)
    {
        EXPECT_EQ(fs::path(paths[n]).parent_path(), fs::path(out));
        expected.insert(expected.end(), {"argc=1", "path=" + paths[n],
                                         "size=" + std::to_string(ReadFile(paths[n]).size()),
                                         "pictures=" + std::to_string(n + 1)});
    }
    // The last hook had ended when the program did.
    std::ifstream in(log);
    EXPECT_EQ(Lines(std::string(std::istreambuf_iterator<char>(in), {})), expected);
    EXPECT_FALSE(fs::exists(dir + "/pwned")) << "a shell read the path";

    // Looked up in PATH when it names no folder.
    const std::string bin = dir + "/bin";
    fs::create_directories(bin);
    WriteScript(bin + "/kmv210-test-hook", "echo \"$1\" > " + dir + "/path-hook.log\n");
    ASSERT_EQ(RunCli(Line({"snap", "--out", dir, "--exec", "kmv210-test-hook"}), &stdoutText, &err,
                     {"PATH=" + bin + ":/usr/bin:/bin"}),
              0)
        << err;
    std::ifstream pathLog(dir + "/path-hook.log");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(pathLog), {}), stdoutText);
}

// A hook that fails, is killed, is missing or cannot be run is reported
// with the picture it was for; the pictures go on and the run ends with 0.
TEST_F(CliProgram, ExecFailuresAreReportedAndThePicturesGoOn)
{
    StartCamera();
    WriteScript(dir + "/fails", "exit 3\n");
    WriteScript(dir + "/killed", "kill -9 $$\n");
    std::ofstream(dir + "/not-executable") << "#!/bin/sh\n";
    struct Case
    {
        std::string hook;
        std::string reason; // after "--exec: "; PATH stands for the picture's path
    } cases[] = {
        {dir + "/fails", dir + "/fails PATH exited with status 3"},
        {dir + "/killed", dir + "/killed PATH was killed by signal 9 (Killed)"},
        {dir + "/missing", "cannot run " + dir + "/missing for PATH: No such file or directory"},
        {"kmv210-no-such-program", "cannot run kmv210-no-such-program for PATH: No such file or "
                                   "directory"},
        {dir + "/not-executable",
         "cannot run " + dir + "/not-executable for PATH: Permission denied"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hook);
        const std::string out = dir + "/out";
        fs::remove_all(out);
        std::string stdoutText, err;
        EXPECT_EQ(
            RunCli(Line({"snap", "-n", "2", "--out", out, "--exec", c.hook}), &stdoutText, &err),
            0);
        const std::vector<std::string> paths = Lines(stdoutText);
        ASSERT_EQ(paths.size(), 2u) << err;
        std::string expected;
        for (const std::string& path : paths)
        {
            EXPECT_TRUE(fs::exists(path));
            std::string reason = c.reason;
            reason.replace(reason.find("PATH"), 4, path);
            expected += "kmv210-cli: --exec: " + reason + "\n";
        }
        EXPECT_EQ(err, expected);
    }
}
