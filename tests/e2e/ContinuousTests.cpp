// Continues Shot and Stop Shot: pictures one after another, no stray
// take-picture after a stop, partial files discarded.
#include "tests/e2e/CaptureFixture.h"

namespace
{
size_t Count(const std::vector<Bytes>& log, const Bytes& frame)
{
    return static_cast<size_t>(std::count(log.begin(), log.end(), frame));
}
} // namespace

using ContinuousTest = CaptureFixture;

TEST_F(ContinuousTest, PicturesFollowAndStopBetweenThemSendsNoMore)
{
    CCamSimConfig cfg;
    cfg.faults.nSlowReplyMs = 150; // the stop reply comes well after Stop Shot
    Start(cfg);
    Button(IDC_CONTINUES_SHOT)->click();
    EXPECT_TRUE(Button(IDC_STOP_SHOT)->isEnabled());
    size_t mostTmp = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            mostTmp = std::max(mostTmp, FolderFiles("*.tmp").size());
            return Count(m_pCamera->FrameLog(), frames::Stop()) >= 3;
        },
        30000));
    // Between two pictures: the third stop frame has gone out, its reply not yet in.
    EXPECT_LE(mostTmp, 2u) << "the previous and the new file at most";
    const size_t photos = Count(m_pCamera->FrameLog(), frames::Photo());
    Button(IDC_STOP_SHOT)->click();
    EXPECT_TRUE(Idle());
    Pump(800); // the stop reply arrives and NextShot runs
    EXPECT_EQ(Count(m_pCamera->FrameLog(), frames::Photo()), photos) << "no take-picture after Stop Shot";
    EXPECT_GE(m_pCamera->PictureCount(), 3u);
    ASSERT_EQ(FolderFiles("*.tmp").size(), 1u) << "Stop Shot keeps the picture on screen";
    EXPECT_EQ(m_dir.path().toStdString() + "/" + FolderFiles("*.tmp")[0], m_pDlg->Capture().GetShownFile());
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(ContinuousTest, ShotModeStaysContinuousAcrossPictures)
{
    Start(CCamSimConfig{});
    ChooseMode(true);
    Button(IDC_CONTINUES_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return m_pCamera->PictureCount() >= 2 && Count(m_pCamera->FrameLog(), frames::Stop()) >= 1; }, 30000));
    EXPECT_EQ(m_pDlg->Capture().GetShotMode(), 2);
    EXPECT_FALSE(Button(IDC_SINGLE_SHOT)->isEnabled());
    Button(IDC_STOP_SHOT)->click();
    EXPECT_TRUE(Idle());
}

TEST_F(ContinuousTest, StopDuringTransferDeletesThePartialFileAndTheNextShotWorks)
{
    CCamSimConfig cfg;
    cfg.bPaced = true; // 38400: the 640x480 picture takes seconds on the line
    cfg.nImageWidth = 640;
    cfg.nImageHeight = 480;
    Start(cfg);
    Button(IDC_SINGLE_SHOT)->click();
    auto* pProgress = qobject_cast<QProgressBar*>(m_pDlg->Control(IDC_PROGRESS));
    ASSERT_TRUE(PumpUntil([&] { return pProgress->value() > 0 && !FolderFiles("*.tmp").empty(); }, 20000));
    Button(IDC_STOP_SHOT)->click();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(pProgress->value(), 0);
    EXPECT_TRUE(FolderFiles("*.tmp").empty()) << "the partial file is deleted";

    // The rest of the abandoned picture still comes down the line; a stray
    // 0x76 in it would block the next reply until the buffer is cleared, so
    // the next shot waits until the line is quiet, as a user would.
    m_pCamera->SetPaced(false);
    ASSERT_TRUE(PumpUntil([&] { return m_pCamera->Idle(); }, 20000));
    Pump(100);
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 30000));
    EXPECT_EQ(ReadFileBytes(m_pDlg->Capture().GetShownFile()), m_pCamera->LastPicture());
    EXPECT_EQ(FolderFiles("*.tmp").size(), 1u);
}
