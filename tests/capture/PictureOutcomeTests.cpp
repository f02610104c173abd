// The workflow's picture files, driven as the engine drives them (length,
// data head, data in pieces, stop reply) with no camera: what its view hears
// of each picture as a value, what the file holds, what Save Pictures and
// the command line's save make of it, and names taken before the create.
#include "capture/CaptureWorkflow.h"
#include "capture/PictureFiles.h"
#include "tests/support/TempFolderTest.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{


Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture of about 1.5 KB: the marks, and bytes between them that hold no
// FF D9.
Bytes Picture()
{
    Bytes bytes = {0xFF, 0xD8};
    for (int i = 0; i < 1500; ++i)
        bytes.push_back(BYTE(i * 7 % 251));
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}

// Records what the workflow reports; shows nothing.
class CRecordingView : public ICaptureView
{
public:
    void LogMessage(std::string) override {}
    void LineSilent(const CSilence&) override {}
    void PortLost(const std::string&) override {}
    void LogError(std::string text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(text);
    }
    void SetProgressRange(DWORD) override {}
    void SetProgressPos(DWORD) override {}
    BOOL ShowFile(const std::string&) override { return m_bShows ? TRUE : FALSE; }
    void ShotModeChanged(int) override {}
    void PictureOutcome(const CPictureOutcome& outcome) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outcomes.push_back(outcome);
    }

    std::vector<CPictureOutcome> Outcomes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outcomes;
    }

    bool m_bShows = true;
    std::mutex m_mutex;
    std::vector<CPictureOutcome> m_outcomes;
    std::vector<std::string> m_errors;
};

const char* ResultName(EPictureResult v)
{
    static const char* const kNames[] = {"Shown",        "ShowFailed",  "Vanished",
                                         "CreateFailed", "WriteFailed", "DeleteFailed",
                                         "SaveRefused"};
    return kNames[int(v)];
}
} // namespace

class PictureOutcomeTest : public CTempFolderTest
{
protected:
    void SetUp() override
    {
        CTempFolderTest::SetUp();
        m_workflow.SetPath(m_dir);
    }

    // One single shot, as the engine delivers it: the length, the data head,
    // the data in pieces of 512 bytes, then the stop reply. betweenPieces
    // runs after the first piece is written.
    void Deliver(const Bytes& bytes, const std::function<void()>& betweenPieces = nullptr)
    {
        m_workflow.SingleShot(0); // with no camera: only the shot state
        m_workflow.SetFileLength(DWORD(bytes.size()));
        m_workflow.CreateImageFile();
        for (size_t at = 0; at < bytes.size(); at += 512)
        {
            m_workflow.WriteBufToFile(bytes.data() + at,
                                      DWORD(std::min<size_t>(512, bytes.size() - at)));
            if (at == 0 && betweenPieces)
                betweenPieces();
        }
        m_workflow.NextShot();
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    CMessageBoxRecorder m_boxes;
    CRecordingView m_view;
    CCaptureWorkflow m_workflow{&m_view};
};

// Every picture is kept whole and shown, and its outcome carries the
// judgement; Save Pictures makes a ".jpg" only of a complete one, and keeps
// any other as its ".tmp", which the next picture then leaves alone.
TEST_F(PictureOutcomeTest, EveryByteIsKeptAndOnlyACompletePictureIsSaved)
{
    const Bytes picture = Picture();
    struct Case
    {
        const char* name;
        Bytes bytes;
        EPictureVerdict verdict;
    } cases[] = {
        {"complete", picture, EPictureVerdict::Complete},
        {"padded with 32 zero bytes", Concat({picture, Bytes(32, 0x00)}), EPictureVerdict::Complete},
        {"padded with 0xFF", Concat({picture, Bytes(600, 0xFF)}), EPictureVerdict::Complete},
        {"cut short", Bytes(picture.begin(), picture.begin() + 1000), EPictureVerdict::NoEndMark},
        {"followed by other bytes", Concat({picture, {0x00, 0x41}}), EPictureVerdict::TrailingBytes},
        {"not a JPEG", Concat({{'B', 'M'}, picture}), EPictureVerdict::NoStartMark},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        m_view.m_outcomes.clear();

        Deliver(c.bytes);
        std::vector<CPictureOutcome> outcomes = m_view.Outcomes();
        ASSERT_EQ(outcomes.size(), 1u);
        const CPictureOutcome shown = outcomes[0];
        EXPECT_STREQ(ResultName(shown.result), "Shown");
        EXPECT_EQ(shown.verdict, c.verdict);
        EXPECT_EQ(shown.Whole(), c.verdict == EPictureVerdict::Complete);
        EXPECT_EQ(shown.strPath, m_workflow.GetShownFile());
        EXPECT_EQ(shown.dwBytes, c.bytes.size());
        EXPECT_EQ(ReadBytes(shown.strPath), c.bytes) << "the file keeps every byte the camera sent";

        const std::string saved = m_workflow.SavePictures();
        if (c.verdict == EPictureVerdict::Complete)
        {
            EXPECT_EQ(saved, shown.strPath.substr(0, shown.strPath.size() - 4) + ".jpg");
            EXPECT_EQ(ReadBytes(saved), c.bytes);
            EXPECT_EQ(m_view.Outcomes().size(), 1u);
            continue;
        }
        EXPECT_EQ(saved, "");
        outcomes = m_view.Outcomes();
        ASSERT_EQ(outcomes.size(), 2u);
        EXPECT_STREQ(ResultName(outcomes[1].result), "SaveRefused");
        EXPECT_EQ(outcomes[1].strPath, shown.strPath);
        EXPECT_EQ(outcomes[1].verdict, c.verdict);
        EXPECT_EQ(Files(), std::vector<std::string>{fs::path(shown.strPath).filename().string()})
            << "no .jpg";

        Deliver(picture);
        EXPECT_EQ(ReadBytes(shown.strPath), c.bytes)
            << "the refused picture is kept past the next one";
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(PictureOutcomeTest, AFileThatCannotBeMadeOrShownIsAValue)
{
    m_workflow.SetPath(m_dir + "/missing");
    Deliver(Picture());
    std::vector<CPictureOutcome> outcomes = m_view.Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_STREQ(ResultName(outcomes[0].result), "CreateFailed");
    EXPECT_EQ(outcomes[0].nErrno, ENOENT);
    EXPECT_EQ(outcomes[0].strPath.rfind(m_dir + "/missing/jpeg_", 0), 0u) << outcomes[0].strPath;
    EXPECT_FALSE(fs::exists(m_dir + "/missing"));
    EXPECT_TRUE(m_view.m_errors.empty()) << "the view words it, not the workflow";

    m_workflow.SetPath(m_dir);
    m_view.m_bShows = false;
    Deliver(Picture());
    outcomes = m_view.Outcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_STREQ(ResultName(outcomes[1].result), "ShowFailed");
    EXPECT_TRUE(outcomes[1].Whole()) << "a picture the view cannot show is still whole";
    EXPECT_EQ(ReadBytes(outcomes[1].strPath), Picture());
}

// A link planted at the name of each coming second, pointing nowhere (as
// one could be between a check and a create): the picture takes the next
// free name, and no link is followed.
TEST_F(PictureOutcomeTest, ALinkPlantedAtTheNameOnlyMovesThePictureOn)
{
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t < now + 60; ++t)
    {
        std::tm local{};
        localtime_r(&t, &local);
        const std::string name = TimeStampStem(m_dir + "/", local) + ".tmp";
        ASSERT_EQ(symlink((m_dir + "/target-" + std::to_string(t)).c_str(), name.c_str()), 0);
    }
    Deliver(Picture());
    std::vector<CPictureOutcome> outcomes = m_view.Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_STREQ(ResultName(outcomes[0].result), "Shown");
    const std::string path = outcomes[0].strPath;
    ASSERT_GT(path.size(), 6u);
    EXPECT_EQ(path.substr(path.size() - 6), "_2.tmp") << path;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(ReadBytes(path), Picture());
    for (const auto& e : fs::directory_iterator(m_dir))
        EXPECT_EQ(e.path().filename().string().rfind("target-", 0), std::string::npos)
            << "a link was followed";
}

// The file or its folder goes while the picture is written: nobody is told
// that its bytes are kept, and a file put in its place is not touched.
TEST_F(PictureOutcomeTest, AFileRemovedWhileWrittenIsReportedGone)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string& path)> remove;
    } cases[] = {
        {"the file removed", [](const std::string& path) { fs::remove(path); }},
        {"the folder removed", [](const std::string& path) { fs::remove_all(FolderOf(path)); }},
        {"the file replaced",
         [](const std::string& path)
         {
             fs::remove(path);
             std::ofstream(path) << "someone else's";
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::create_directories(m_dir);
        m_view.m_outcomes.clear();
        std::string path;
        Deliver(Picture(),
                [&]
                {
                    path = m_workflow.GetCurrentFile();
                    c.remove(path);
                });
        std::vector<CPictureOutcome> outcomes = m_view.Outcomes();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_STREQ(ResultName(outcomes[0].result), "Vanished");
        EXPECT_EQ(outcomes[0].strPath, path);
        EXPECT_FALSE(outcomes[0].Whole());
        if (fs::exists(path))
        {
            EXPECT_EQ(ReadBytes(path), Bytes({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l', 's',
                                              'e', '\'', 's'}));
        }
    }
}

// The command line's save: the first free name after its target, never
// over what is there, and the next picture never deletes the saved one.
TEST_F(PictureOutcomeTest, SaveAsTakesTheNextFreeNameAndNeverReplaces)
{
    std::ofstream(m_dir + "/shot.jpg") << "keep";
    ASSERT_EQ(symlink((m_dir + "/target").c_str(), (m_dir + "/shot_2.jpg").c_str()), 0);
    Deliver(Picture());
    int nErrno = 0;
    const std::string saved = m_workflow.SavePictureAs(m_dir + "/shot.jpg", nErrno);
    EXPECT_EQ(saved, m_dir + "/shot_3.jpg") << std::strerror(nErrno);
    EXPECT_EQ(ReadBytes(saved), Picture());
    EXPECT_EQ(ReadBytes(m_dir + "/shot.jpg"), Bytes({'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(m_dir + "/target"));

    Deliver(Concat({Picture(), {0x00}}));
    EXPECT_EQ(ReadBytes(saved), Picture()) << "the next picture leaves the saved one alone";
    const std::string second = m_workflow.SavePictureAs(m_dir + "/shot.jpg", nErrno);
    EXPECT_EQ(second, m_dir + "/shot_4.jpg");
    EXPECT_EQ(ReadBytes(second), Concat({Picture(), {0x00}}));
}
