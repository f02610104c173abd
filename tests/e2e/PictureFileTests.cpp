// The window's picture files: a name taken before the create costs no
// picture, and Save Pictures makes a ".jpg" of a complete picture (padding
// and all) but keeps any other as its ".tmp" and says so.
#include "tests/e2e/CaptureFixture.h"

#include "sim/TestPicture.h"

#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

using PictureFileTest = CaptureFixture;

// Links planted at the names of the coming seconds, pointing nowhere (as one
// could be between a check and a create): the picture takes the next free
// name, no link is followed, no error line.
TEST_F(PictureFileTest, ALinkAtTheNextNameCostsNoPicture)
{
    Start(CCamSimConfig{});
    const std::string folder = m_dir.path().toStdString() + "/";
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t < now + 60; ++t)
    {
        std::tm local{};
        localtime_r(&t, &local);
        char name[64];
        std::strftime(name, sizeof name, "jpeg_%Y%m%d_%H%M%S.tmp", &local);
        ASSERT_EQ(
            symlink((folder + "target-" + std::to_string(t)).c_str(), (folder + name).c_str()), 0);
    }
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    ASSERT_TRUE(ExchangeDone());
    const std::string shown = m_pDlg->Capture().GetShownFile();
    ASSERT_GT(shown.size(), 6u) << LogText();
    EXPECT_EQ(shown.substr(shown.size() - 6), "_2.tmp") << shown;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(shown)));
    EXPECT_EQ(ReadFileBytes(shown), m_pCamera->LastPicture());
    EXPECT_EQ(LogText().find("Error:"), std::string::npos) << LogText();
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string().rfind("target-", 0), 0u) << "a link was followed";
}

// The picture is shown whatever it holds; Save Pictures then judges it.
TEST_F(PictureFileTest, SavePicturesKeepsOnlyACompletePictureAsJpg)
{
    Start(CCamSimConfig{});
    const Bytes picture = MakeTestPicture(320, 240, 5, 80);
    auto withTail = [&](Bytes tail)
    {
        Bytes bytes = picture;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* why; // null: saved as .jpg
    } cases[] = {
        {"padded with zero bytes", withTail(Bytes(32, 0x00)), nullptr},
        {"padded with 0xFF", withTail(Bytes(16, 0xFF)), nullptr},
        {"cut short", Bytes(picture.begin(), picture.begin() + picture.size() / 2),
         "no end mark FF D9"},
        {"other bytes after the end mark", withTail({0x00, 0x41, 0x42}),
         "other bytes after its end mark FF D9"},
    };
    std::vector<std::string> refused;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_pCamera->SetFixedPicture(c.bytes);
        m_pCamera->ClearFrameLog();
        m_log.clear();
        Button(IDC_SINGLE_SHOT)->click();
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
        ASSERT_TRUE(ExchangeDone());
        const std::string shown = m_pDlg->Capture().GetShownFile();
        const std::string jpg = shown.substr(0, shown.size() - 4) + ".jpg";
        EXPECT_EQ(ReadFileBytes(shown), c.bytes) << "every byte the camera sent";

        m_log.clear();
        Button(IDC_SAVE)->click();
        if (!c.why)
        {
            EXPECT_TRUE(LogEndsWith(") Saved " + jpg));
            EXPECT_EQ(ReadFileBytes(jpg), c.bytes);
            EXPECT_FALSE(fs::exists(shown));
            continue;
        }
        const std::string line = "Error:Picture " + shown + " is incomplete (" + c.why +
                                 "): kept as .tmp, not saved as .jpg";
        EXPECT_TRUE(PumpUntil([&] { return LogHasInOrder({line}); })) << LogText();
        EXPECT_FALSE(fs::exists(jpg));
        EXPECT_EQ(ReadFileBytes(shown), c.bytes);
        refused.push_back(shown);
    }
    ASSERT_EQ(refused.size(), 2u);
    // The decoder's box for the cut-short picture comes; the rename's never.
    for (const auto& box : m_boxes.Boxes())
        EXPECT_EQ(box.text.find("could not be renamed"), std::string::npos) << box.text;

    // Save was pressed for them: the next picture deletes neither.
    m_pCamera->SetFixedPicture({});
    m_pCamera->ClearFrameLog();
    m_log.clear();
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    ASSERT_TRUE(ExchangeDone());
    for (const std::string& path : refused)
        EXPECT_TRUE(fs::exists(path)) << path;
}
