// Two hundred continuous pictures, unpaced: nothing piles up.
#include "tests/e2e/CaptureFixture.h"

using SoakTest = CaptureFixture;

TEST_F(SoakTest, TwoHundredContinuousPictures)
{
    Start(CCamSimConfig{});
    const long blocksBefore = GlobalLiveBlocks();
    Button(IDC_CONTINUES_SHOT)->click();
    size_t mostTmp = 0;
    auto stops = [&] {
        size_t n = 0;
        for (const auto& f : m_pCamera->FrameLog())
            n += f == frames::StopPhoto(0);
        return n;
    };
    // Stop at a quiet moment: the 200th picture's stop has gone out.
    ASSERT_TRUE(PumpUntil(
        [&] {
            mostTmp = std::max(mostTmp, FolderFiles("*.tmp").size());
            return m_pCamera->PictureCount() >= 200 && stops() == m_pCamera->PictureCount();
        },
        600000));
    EXPECT_LE(mostTmp, 2u);
    const std::string shown = m_pDlg->Capture().GetShownFile();
    EXPECT_EQ(ReadFileBytes(shown), m_pCamera->LastPicture()) << "the last picture is the one shown";
    EXPECT_TRUE(PumpUntil([&] { return GrabPicture().pixel(160, 120) == DecodedTopLeft(shown); }));
    Button(IDC_STOP_SHOT)->click();
    EXPECT_TRUE(Idle());
    // No stale temporary files: only the picture on screen, kept by Stop Shot.
    ASSERT_EQ(FolderFiles("*.tmp").size(), 1u);
    EXPECT_EQ(m_dir.path().toStdString() + "/" + FolderFiles("*.tmp")[0], shown);
    // The picture control holds one block; nothing else made along the way stays.
    EXPECT_LE(GlobalLiveBlocks(), blocksBefore + 1);
    EXPECT_EQ(m_boxes.Count(), 0u);
}
