// kmv210-camsim: its option table, and the program itself run as a user
// would run it.
#include "sim/CamSimOptions.h"
#include "tests/sim/SimTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
bool Parse(std::vector<const char*> args, CCamSimOptions& opts, std::string& error)
{
    // The parser gets the list as main would, with the program name at index 0 and the options
    // from index 1.
    args.insert(args.begin(), "kmv210-camsim");
    return ParseCamSimOptions(int(args.size()), args.data(), opts, error);
}

// The program with its stdout on a pipe.
struct CProgram
{
    // Above zero only while a started child has not been waited for. It is -1 after a failed pipe
    // or spawn and again after Wait, so tests check it before they read from out.
    pid_t pid = -1;
    FILE* out = nullptr;

    explicit CProgram(std::vector<std::string> args)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 of the child becomes the pipe's write end, and the read end is closed
        // there. Its stderr is not redirected.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), KMV210_CAMSIM_PATH);
        std::vector<char*> argv;
        // argv points into the strings of args, so args must not grow or change between here and
        // the spawn.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number and leaves pid unspecified on failure, so pid is put
        // back to -1 to keep the destructor from signalling a stray process.
        if (posix_spawn(&pid, KMV210_CAMSIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its own write end, or ReadAll would never see end of file after
        // the child exits.
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    ~CProgram()
    {
        if (pid > 0)
        {
            // Reached when a test ends without Wait, for example after a failed assertion; the
            // waitpid that follows keeps the killed child from staying a zombie.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out)
            fclose(out);
    }
    std::string ReadAll()
    {
        std::string text;
        char buf[512];
        while (fgets(buf, sizeof buf, out))
            text += buf;
        return text;
    }
    int Wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        // The number may be reused by another process once it is reaped, so the destructor must
        // not kill it.
        pid = -1;
        // Death by a signal becomes 128 plus its number, as in a shell: an uncaught SIGTERM (15)
        // gives 143 and cannot pass for exit code 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};
} // namespace

TEST(CamSimOptions, EachOptionSetsItsField)
{
    // Each row pairs a command line with a test of the field it should set. The serial number
    // "010" must give 10, so a leading zero does not mean octal, while "0x76" is read as
    // hexadecimal. The verbose row also needs frame logging on, and the log-frames row needs
    // verbose to stay off.
    struct Case
    {
        std::vector<const char*> args;
        std::function<bool(const CCamSimOptions&)> check;
    } cases[] = {
        {{"--baud", "115200"}, [](auto& o) { return o.cfg.nBaud == 115200; }},
        {{"--paced"}, [](auto& o) { return o.cfg.bPaced; }},
        {{"--sn", "0x76"}, [](auto& o) { return o.cfg.nSerialNumber == 0x76; }},
        {{"--sn", "255"}, [](auto& o) { return o.cfg.nSerialNumber == 255; }},
        {{"--sn", "010"}, [](auto& o) { return o.cfg.nSerialNumber == 10; }},
        {{"--size", "640x480"}, [](auto& o) { return o.cfg.nImageWidth == 640 && o.cfg.nImageHeight == 480; }},
        {{"--link", "/tmp/cam"}, [](auto& o) { return o.strLink == "/tmp/cam"; }},
        {{"--banner"}, [](auto& o) { return o.cfg.bBannerAtPowerOn; }},
        {{"--verbose"}, [](auto& o) { return o.cfg.bLogFrames && o.bVerbose; }},
        {{"--log-frames"}, [](auto& o) { return o.cfg.bLogFrames && !o.bVerbose; }},
        {{"--noise"}, [](auto& o) { return o.cfg.faults.bNoise; }},
        {{"--split"}, [](auto& o) { return o.cfg.faults.bSplitReplies; }},
        {{"--wrong-sn"}, [](auto& o) { return o.cfg.faults.bWrongSerial; }},
        {{"--zero-length"}, [](auto& o) { return o.cfg.faults.bZeroLength; }},
        {{"--no-closing-mark"}, [](auto& o) { return o.cfg.faults.bMissingClosingMark; }},
        {{"--hangup-after", "1000"}, [](auto& o) { return o.cfg.faults.nHangupAfterBytes == 1000; }},
        {{"--slow", "250"}, [](auto& o) { return o.cfg.faults.nSlowReplyMs == 250; }},
        {{"--keep-rate"}, [](auto& o) { return o.cfg.faults.bKeepsItsRate; }},
        {{"--stray-byte"}, [](auto& o) { return o.cfg.faults.bStrayByte; }},
        {{"--double-reply"}, [](auto& o) { return o.cfg.faults.bDoubleTakeReply; }},
        {{"--late-mark"}, [](auto& o) { return o.cfg.faults.bLateDataMark; }},
        {{"--keep-sending"}, [](auto& o) { return o.cfg.faults.bKeepSending; }},
        {{"--help"}, [](auto& o) { return o.bHelp; }},
        {{"--version"}, [](auto& o) { return o.bVersion; }},
        {{"--pictures", "pattern"},
         [](auto& o) { return o.cfg.ePictures == EPictureSource::TestPattern; }},
        {{"--pictures", "photo"}, [](auto& o) { return o.cfg.ePictures == EPictureSource::Photo; }},
    };
    for (const Case& c : cases)
    {
        // Fresh options for each row, so a field set by an earlier row cannot make a later check
        // pass.
        CCamSimOptions opts;
        std::string error;
        SCOPED_TRACE(c.args[0]);
        ASSERT_TRUE(Parse(c.args, opts, error)) << error;
        EXPECT_TRUE(c.check(opts));
        // Every option is in the help text.
        EXPECT_NE(CamSimUsage().find(std::string("  ") + c.args[0]), std::string::npos);
    }
    CCamSimOptions defaults;
    std::string error;
    ASSERT_TRUE(Parse({}, defaults, error));
    EXPECT_EQ(defaults.cfg.nBaud, 38400u);
    EXPECT_EQ(defaults.cfg.faults.nHangupAfterBytes, -1);
    EXPECT_EQ(defaults.cfg.ePictures, EPictureSource::Photo)
        << "the program serves photo-like pictures";
    EXPECT_TRUE(defaults.cfg.pictureFiles.empty());
}

// --picture reads each file once, in the order given; a file that is not a
// JPEG, or not there, is refused with the option named.
TEST(CamSimOptions, PictureFilesAreReadInTheOrderGiven)
{
    char dir[] = "/tmp/camsim-pictures-XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why dir is a writable array
    // and not a pointer to a literal.
    ASSERT_NE(mkdtemp(dir), nullptr);
    auto write = [&](const char* name, const Bytes& bytes)
    {
        std::string path = std::string(dir) + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    };
    // Both samples have the JPEG start FF D8 FF and the end marker FF D9 but no decodable image
    // between them, so the option must accept them without decoding.
    const Bytes first = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 0xFF, 0xD9};
    const Bytes second = {0xFF, 0xD8, 0xFF, 0xDB, 9, 0xFF, 0xD9};
    const std::string a = write("a.jpg", first), b = write("b.jpg", second);
    const std::string text = write("c.txt", Bytes{'h', 'e', 'l', 'l', 'o'});

    CCamSimOptions opts;
    std::string error;
    // b is named before a, so a list sorted by name would fail the comparison below.
    ASSERT_TRUE(Parse({"--picture", b.c_str(), "--picture", a.c_str()}, opts, error)) << error;
    EXPECT_EQ(opts.cfg.pictureFiles, (std::vector<Bytes>{second, first}));
    // Two different refusals: a file that exists but holds plain text, and a path that was never
    // created.
    for (const std::string& bad : {text, std::string(dir) + "/missing.jpg"})
    {
        CCamSimOptions refused;
        EXPECT_FALSE(Parse({"--picture", bad.c_str()}, refused, error)) << bad;
        EXPECT_NE(error.find("--picture"), std::string::npos) << error;
    }
    for (const char* name : {"a.jpg", "b.jpg", "c.txt"})
        unlink((std::string(dir) + "/" + name).c_str());
    // rmdir removes only an empty directory, so the files have to be unlinked first.
    rmdir(dir);
}

TEST(CamSimOptions, BadOptionsAreRefusedWithAReason)
{
    // Mostly values just outside what is accepted: 256 is one above the highest serial number,
    // "12x" has a trailing letter, "0x" has no digits, and a few options lack their value
    // altogether.
    const std::vector<std::vector<const char*>> bad = {
        {"--baud", "128000"},  {"--baud"},         {"--sn", "256"},
        {"--sn", "-1"},        {"--sn", "12x"},    {"--sn", "0x"},
        {"--size", "800x600"}, {"--slow", "fast"}, {"--hangup-after", "-5"},
        {"--link", ""},        {"--frobnicate"},   {"--pictures", "jpeg"},
        {"--picture"},
    };
    for (const auto& args : bad)
    {
        CCamSimOptions opts;
        std::string error;
        EXPECT_FALSE(Parse(args, opts, error)) << args[0];
        // The message must name the option at fault, not merely report a failure.
        EXPECT_NE(error.find(args[0]), std::string::npos) << error;
    }
}

TEST(CamSimProgram, PrintsTheSlavePathAnswersAndExitsCleanlyOnSigterm)
{
    // The process id in the name keeps test runs going on at the same time from sharing a link.
    const std::string link = testing::TempDir() + "camsim-link-" + std::to_string(getpid());
    CProgram program({"--sn", "7", "--link", link});
    ASSERT_GT(program.pid, 0);
    char line[256] = {};
    // Blocks until the program has printed its line, which also tells the test that it is ready:
    // the link is read right after this without further waiting.
    ASSERT_NE(fgets(line, sizeof line, program.out), nullptr);
    std::string slave(line);
    ASSERT_FALSE(slave.empty());
    ASSERT_EQ(slave.back(), '\n');
    slave.pop_back();

    char target[256] = {};
    // readlink adds no terminating zero; the zeroed buffer and the size less one supply it.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(slave, target);

    // Opened through the link rather than the printed path, so the link is shown to lead to a
    // camera that answers with serial number 7.
    CHostPort host(link);
    ASSERT_TRUE(host.Ok());
    ASSERT_TRUE(host.Write(frames::Photo(7)));
    EXPECT_EQ(host.Read(5), (Bytes{0x76, 7, 0x36, 0, 0}));
    host.Close();

    kill(program.pid, SIGTERM);
    // Exit code 0 requires the program to handle SIGTERM and return by itself; the default action
    // would give 143 here.
    EXPECT_EQ(program.Wait(), 0);
    struct stat st;
    // lstat looks at the link itself. stat would follow it and also fail for a leftover link whose
    // terminal is gone, hiding what is being checked.
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the program";
}

TEST(CamSimProgram, HelpListsTheOptionsAndBadOptionsFail)
{
    CProgram help({"--help"});
    ASSERT_GT(help.pid, 0);
    // Read to the end before Wait: a child blocked on a full pipe would never exit.
    std::string text = help.ReadAll();
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_EQ(text, CamSimUsage());

    for (const char* flag : {"--version", "-V"})
    {
        CProgram version({flag});
        ASSERT_GT(version.pid, 0);
        EXPECT_EQ(version.ReadAll(), "kmv210-camsim " KMV210_VERSION "\n");
        EXPECT_EQ(version.Wait(), 0);
    }
    CProgram shortHelp({"-h"});
    ASSERT_GT(shortHelp.pid, 0);
    EXPECT_EQ(shortHelp.ReadAll(), CamSimUsage());
    EXPECT_EQ(shortHelp.Wait(), 0);

    CProgram bad({"--size", "1x1"});
    ASSERT_GT(bad.pid, 0);
    // Only stdout is captured, so this says that a refused command line prints nothing there; the
    // refusal shows in exit code 2.
    EXPECT_EQ(bad.ReadAll(), "");
    EXPECT_EQ(bad.Wait(), 2);
}
