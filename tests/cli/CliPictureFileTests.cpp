// kmv210-cli's picture files against the virtual camera: two programs in one
// folder, names taken before the create, templates that make folders and
// padded numbers or are refused, padded pictures accepted, and every message
// that says where bytes are kept naming a file that is there afterwards.
#include "sim/TestPicture.h"
#include "sim/VirtualCamera.h"
#include "tests/cli/CliFixture.h"
#include "tests/cli/CliRun.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/TempFolderTest.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// The path a message gives after "kept in ", up to the end of its line.
std::string KeptIn(const std::string& err)
{
    const std::string mark = "kept in ";
    const size_t at = err.find(mark);
    if (at == std::string::npos)
        return std::string();
    const size_t end = err.find('\n', at);
    return err.substr(at + mark.size(), end - at - mark.size());
}

std::string LocalStamp(std::time_t t, const char* format)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

class CliPictureFiles : public CTempFolderTest
{
protected:
    void TearDown() override
    {
        m_cameras.clear();
        CTempFolderTest::TearDown();
    }

    CVirtualCamera& StartCamera(CCamSimConfig cfg = {})
    {
        m_cameras.push_back(std::make_unique<CVirtualCamera>(cfg));
        EXPECT_TRUE(m_cameras.back()->Start());
        return *m_cameras.back();
    }

    static std::vector<std::string> Line(const CVirtualCamera& camera,
                                         std::vector<std::string> args)
    {
        args.insert(args.end(), {"--port", camera.SlavePath()});
        return args;
    }

    std::vector<std::unique_ptr<CVirtualCamera>> m_cameras;
};
} // namespace

// Programs shooting into one folder at once, each picture named after its
// second: each gets every picture, under a name of its own.
TEST_F(CliPictureFiles, ProgramsIntoOneFolderLoseNothing)
{
    constexpr unsigned kCount = 20;
    constexpr int kPrograms = 3;
    std::vector<std::unique_ptr<CCliRun>> runs;
    for (int i = 0; i < kPrograms; ++i)
        runs.push_back(std::make_unique<CCliRun>(
            Line(StartCamera(), {"snap", "-n", std::to_string(kCount), "--out", m_dir})));

    std::set<std::string> all;
    for (auto& run : runs)
    {
        ASSERT_EQ(run->Wait(), 0) << run->Err();
        const std::vector<std::string> paths = run->OutLines();
        ASSERT_EQ(paths.size(), size_t(kCount)) << run->Err();
        for (unsigned shot = 1; shot <= kCount; ++shot)
        {
            EXPECT_EQ(ReadFile(paths[shot - 1]), MakeTestPicture(320, 240, shot, kQuality))
                << paths[shot - 1];
            all.insert(paths[shot - 1]);
        }
    }
    EXPECT_EQ(all.size(), size_t(kPrograms * kCount)) << "two pictures under one name";
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator())),
              size_t(kPrograms * kCount));
}

// Links planted at the names of the coming seconds, pointing nowhere, as one
// could be between a check and a create: the pictures take the next names,
// and no link is followed.
TEST_F(CliPictureFiles, ALinkAtTheNextNameCostsNoPicture)
{
    CVirtualCamera& camera = StartCamera();
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t < now + 60; ++t)
    {
        const std::string name = m_dir + "/" + LocalStamp(t, "jpeg_%Y%m%d_%H%M%S.tmp");
        ASSERT_EQ(symlink((m_dir + "/target-" + std::to_string(t)).c_str(), name.c_str()), 0);
    }
    std::string out, err;
    ASSERT_EQ(RunCli(Line(camera, {"snap", "-n", "2", "--out", m_dir}), &out, &err), 0) << err;
    const std::vector<std::string> paths = Lines(out);
    ASSERT_EQ(paths.size(), 2u);
    for (unsigned shot = 1; shot <= 2; ++shot)
    {
        EXPECT_EQ(ReadFile(paths[shot - 1]), MakeTestPicture(320, 240, shot, kQuality));
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(paths[shot - 1])));
    }
    for (const auto& e : fs::directory_iterator(m_dir))
        EXPECT_NE(e.path().filename().string().rfind("target-", 0), 0u) << "a link was followed";
}

TEST_F(CliPictureFiles, TemplatesMakeTheirFoldersAndPaddedNumbers)
{
    CVirtualCamera& camera = StartCamera();
    std::string out, err;
    ASSERT_EQ(
        RunCli(Line(camera, {"snap", "-n", "2", "-o", "p-%03n.jpg", "--out", m_dir}), &out, &err),
        0)
        << err;
    EXPECT_EQ(out, m_dir + "/p-001.jpg\n" + m_dir + "/p-002.jpg\n");
    EXPECT_EQ(ReadFile(m_dir + "/p-002.jpg"), MakeTestPicture(320, 240, 2, kQuality));

    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(RunCli(Line(camera, {"snap", "-n", "2", "-o", "cam/%Y/%m/%n.jpg", "--out", m_dir}),
                     &out, &err),
              0)
        << err;
    const std::time_t after = std::time(nullptr);
    const std::vector<std::string> paths = Lines(out);
    ASSERT_EQ(paths.size(), 2u) << out;
    for (unsigned shot = 1; shot <= 2; ++shot)
    {
        // Built in steps: GCC 12 at -O3 warns of an impossible overflow in
        // "/" + std::to_string(shot).
        std::string name = "/";
        name += std::to_string(shot);
        name += ".jpg";
        EXPECT_TRUE(paths[shot - 1] == m_dir + LocalStamp(before, "/cam/%Y/%m") + name ||
                    paths[shot - 1] == m_dir + LocalStamp(after, "/cam/%Y/%m") + name)
            << paths[shot - 1];
        EXPECT_EQ(ReadFile(paths[shot - 1]), MakeTestPicture(320, 240, shot + 2, kQuality));
    }
}

// A template that could make a control character or a folder's name is a
// usage error: exit 2, nothing sent, nothing made.
TEST_F(CliPictureFiles, TemplatesThatCannotMakeANameAreUsageErrors)
{
    CVirtualCamera& camera = StartCamera();
    struct Case
    {
        std::string tmpl;
        std::string message;
    } cases[] = {
        {"a%tb.jpg", "--output: '%t' makes a control character"},
        {"p-%3n.jpg", "--output: '%3n' is not a field"},
        {"line\nbreak.jpg", "--output: the template holds a control character"},
        {"100%", "--output: '%' is not a field"},
        {".", "--output: '.' names a folder"},
        {"..", "--output: '..' names a folder"},
        {"cam/%Y/", "--output wants a file name template or -"},
        {"cam/.", "--output: 'cam/.' names a folder"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tmpl);
        std::string out, err;
        EXPECT_EQ(RunCli(Line(camera, {"snap", "-o", c.tmpl, "--out", m_dir}), &out, &err), 2);
        EXPECT_EQ(err.rfind("kmv210-cli: " + c.message, 0), 0u) << err;
        EXPECT_EQ(out, "");
    }
    EXPECT_TRUE(camera.FrameLog().empty());
    EXPECT_TRUE(fs::is_empty(m_dir));
}

// Cameras pad their buffers: a complete picture followed by zero or 0xFF
// bytes is a picture, saved with every byte the camera sent.
TEST_F(CliPictureFiles, APaddedPictureIsSavedWithEveryByte)
{
    const Bytes picture = MakeTestPicture(320, 240, 9, kQuality);
    for (BYTE fill : {BYTE(0x00), BYTE(0xFF)})
    {
        SCOPED_TRACE(int(fill));
        CVirtualCamera& camera = StartCamera();
        Bytes padded = picture;
        padded.insert(padded.end(), 32, fill);
        camera.SetFixedPicture(padded);
        std::string out, err;
        ASSERT_EQ(RunCli(Line(camera, {"snap", "--out", m_dir}), &out, &err), 0) << err;
        const std::vector<std::string> paths = Lines(out);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(fs::path(paths[0]).extension(), ".jpg");
        EXPECT_EQ(ReadFile(paths[0]), padded);
    }
}

// "-o -": a refused picture's bytes stay in the folder the user chose, under
// the name the message gives, after the program has ended.
TEST_F(CliPictureFiles, ARefusedPictureForStandardOutputIsKeptWhereTheMessageSays)
{
    CVirtualCamera& camera = StartCamera();
    Bytes cut = MakeTestPicture(320, 240, 1, kQuality);
    cut.resize(cut.size() / 2);
    camera.SetFixedPicture(cut);
    std::string out, err;
    EXPECT_EQ(RunCli(Line(camera, {"snap", "-o", "-", "--out", m_dir}), &out, &err), 1);
    EXPECT_EQ(out, "") << "nothing refused goes to standard output";
    const std::string kept = KeptIn(err);
    ASSERT_NE(kept, "") << err;
    EXPECT_EQ(fs::path(kept).parent_path().string(), m_dir) << err;
    EXPECT_EQ(ReadFile(kept), cut) << "the named file holds the bytes: " << err;
}

// The folder is removed while the picture downloads: the line never names a
// file that is not there.
TEST_F(CliPictureFiles, AFolderRemovedDuringTheTransferIsNotNamedAsKeepingBytes)
{
    CCamSimConfig cfg;
    cfg.bPaced = true; // the picture takes seconds, so the folder goes mid-transfer
    cfg.nImageWidth = 640;
    cfg.nImageHeight = 480;
    CVirtualCamera& camera = StartCamera(cfg);
    const std::string out2 = m_dir + "/out2";
    fs::create_directory(out2);
    CCliRun run(Line(camera, {"snap", "--out", out2}));
    ASSERT_TRUE(WaitUntil([&] { return !fs::is_empty(out2); }, 30000)) << run.Err();
    fs::remove_all(out2);
    camera.SetPaced(false); // the rest at once
    EXPECT_EQ(run.Wait(), 1) << run.Err();
    EXPECT_EQ(run.Out(), "");
    const std::string kept = KeptIn(run.Err());
    EXPECT_TRUE(kept.empty() || fs::exists(kept)) << run.Err();
    EXPECT_NE(run.Err().find("removed meanwhile"), std::string::npos) << run.Err();
}
