// Continues Shot and Stop Shot: pictures one after another, the engine's
// pauses between them, no stray take-picture after a stop, partial files
// discarded.
#include "sim/TestPicture.h"
#include "tests/e2e/CaptureFixture.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace
{
double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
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
            return Count(m_pCamera->FrameLog(), frames::StopPhoto(0)) >= 3;
        },
        30000));
    // Between two pictures: the third stop frame has gone out, its reply not
    // yet in. The picture just finished is shown and the one before it gone.
    EXPECT_LE(mostTmp, 2u) << "the previous and the new file at most";
    EXPECT_EQ(FolderFiles("*.tmp"),
              std::vector<std::string>{
                  std::filesystem::path(m_pDlg->Capture().GetShownFile()).filename().string()});
    const size_t photos = Count(m_pCamera->FrameLog(), frames::Photo(0));
    Button(IDC_STOP_SHOT)->click();
    EXPECT_TRUE(Idle());
    Pump(800); // the stop reply arrives and NextShot runs
    EXPECT_EQ(Count(m_pCamera->FrameLog(), frames::Photo(0)), photos) << "no take-picture after Stop Shot";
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
    ASSERT_TRUE(PumpUntil([&] { return m_pCamera->PictureCount() >= 2 && Count(m_pCamera->FrameLog(), frames::StopPhoto(0)) >= 1; }, 30000));
    EXPECT_EQ(m_pDlg->Capture().GetShotMode(), 2);
    EXPECT_FALSE(Button(IDC_SINGLE_SHOT)->isEnabled());
    Button(IDC_STOP_SHOT)->click();
    EXPECT_TRUE(Idle());
}

TEST_F(ContinuousTest, StopDuringTransferDeletesThePartialFileAndTheNextShotWorks)
{
    Start(PacedLargePicture());
    Button(IDC_SINGLE_SHOT)->click();
    auto* pProgress = qobject_cast<QProgressBar*>(m_pDlg->Control(IDC_PROGRESS));
    ASSERT_TRUE(PumpUntil([&] { return pProgress->value() > 0 && !FolderFiles("*.tmp").empty(); }, 20000));
    Button(IDC_STOP_SHOT)->click();
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(FolderFiles("*.tmp").empty()) << "the partial file is deleted";

    // The rest of the abandoned picture still comes down the line; a stray
    // 0x76 in it would block the next reply until the buffer is cleared, so
    // the next shot waits until the line is quiet, as a user would.
    m_pCamera->SetPaced(false);
    ASSERT_TRUE(PumpUntil([&] { return m_pCamera->Idle(); }, 20000));
    Pump(100);
    // Every report queued before or after the click has run by now.
    EXPECT_EQ(pProgress->value(), 0) << "Stop Shot leaves the progress at 0";
    EXPECT_TRUE(FolderFiles("*.tmp").empty()) << "the rest of the picture makes no file";
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 30000));
    EXPECT_EQ(ReadFileBytes(m_pDlg->Capture().GetShownFile()), m_pCamera->LastPicture());
    EXPECT_EQ(FolderFiles("*.tmp").size(), 1u);
}

// The engine's pauses as the camera sees them: the stop frame comes 50 ms or
// more after the picture's last data mark, the next take-picture frame 100 ms
// or more after the stop reply. The camera sends the marks only after it has
// read the frame that asks for them, and answers the stop only after reading
// it, so the gaps between the frames as it read them bound the pauses from
// below; 1 ms is left for the rounding of the clocks.
TEST_F(ContinuousTest, TheStopFrameAndTheNextPictureWaitTheirPauses)
{
    constexpr double kRoundingMs = 1.0;
    for (bool bBlocks : {false, true})
    {
        SCOPED_TRACE(bBlocks ? "512-byte blocks" : "whole picture");
        Start(CCamSimConfig{});
        ChooseMode(bBlocks);
        m_pCamera->ClearFrameLog();
        Button(IDC_CONTINUES_SHOT)->click();
        ASSERT_TRUE(
            PumpUntil([&] { return Count(m_pCamera->FrameLog(), frames::StopPhoto(0)) >= 3; }, 30000));
        Button(IDC_STOP_SHOT)->click();
        EXPECT_TRUE(Idle());
        const std::vector<Bytes> log = m_pCamera->FrameLog();
        const auto times = m_pCamera->FrameTimes();
        ASSERT_EQ(times.size(), log.size());
        size_t stops = 0, nextShots = 0;
        for (size_t i = 1; i < log.size(); ++i)
        {
            if (log[i] != frames::StopPhoto(0))
                continue;
            ++stops;
            SCOPED_TRACE(testing::Message() << "stop frame " << stops);
            ASSERT_EQ(log[i - 1].size(), 16u);
            EXPECT_EQ(log[i - 1][2], 0x32) << "the last read comes right before the stop";
            EXPECT_GE(Ms(times[i] - times[i - 1]), 50.0 - kRoundingMs);
            if (i + 1 == log.size())
                continue;
            ++nextShots;
            EXPECT_EQ(log[i + 1], frames::Photo(0)) << "the next picture comes right after the stop";
            EXPECT_GE(Ms(times[i + 1] - times[i]), 100.0 - kRoundingMs);
        }
        EXPECT_GE(stops, 3u);
        EXPECT_GE(nextShots, 2u);
        EXPECT_EQ(m_boxes.Count(), 0u);
        TearDown();
        m_log.clear();
    }
}

// Continues Shot keeps going through 0x76 frames that answer nothing the
// window awaits (a lone 0x76 before every reply, the take-picture reply
// twice, a data mark after every stop), and every picture is the camera's.
TEST_F(ContinuousTest, StrayFramesOnTheLineNeverStopContinuousShooting)
{
    CCamSimConfig cfg;
    cfg.faults.bStrayByte = cfg.faults.bDoubleTakeReply = cfg.faults.bLateDataMark = true;
    Start(cfg);
    Button(IDC_CONTINUES_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return std::count(m_log.begin(), m_log.end(), "停止拍照成功!") >= 3; }, 30000));
    Button(IDC_STOP_SHOT)->click();
    EXPECT_TRUE(Idle());
    const auto closed = std::count(m_log.begin(), m_log.end(), "file has been closed!");
    ASSERT_GE(closed, 3);
    EXPECT_EQ(ReadFileBytes(m_pDlg->Capture().GetShownFile()),
              MakeTestPicture(320, 240, unsigned(closed), 80));
    for (const std::string& line : m_log)
        EXPECT_NE(line.rfind("Error:", 0), 0u) << line;
}

// The window opens the port while the camera still sends the picture of a
// program that had it open before (a real line goes on while nobody reads):
// Continues Shot waits for that tail, then its pictures come whole.
TEST_F(ContinuousTest, OpenedWhileAnEarlierProgramsPictureIsStillComingContinuesShotWorks)
{
    CCamSimConfig cfg;
    cfg.bPaced = true; // 20000 bytes take about 5 s at 38400
    cfg.faults.bKeepSending = true;
    StartCamera(cfg);
    {
        const int fd = ::open(m_pCamera->SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        const Bytes photo = frames::Photo(0), read = frames::ReadData(0, 0, 20000);
        ASSERT_EQ(::write(fd, photo.data(), photo.size()), ssize_t(photo.size()));
        ASSERT_TRUE(m_pCamera->WaitForFrames(1, 5000));
        ASSERT_EQ(::write(fd, read.data(), read.size()), ssize_t(read.size()));
        ASSERT_TRUE(m_pCamera->WaitForFrames(2, 5000));
        ::close(fd); // that program is gone with the picture half sent
    }
    CreateDialog();
    ObserveLog();
    OpenPort();
    ASSERT_FALSE(m_pCamera->Idle()) << "the camera should still be sending";
    Button(IDC_CONTINUES_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return std::count(m_log.begin(), m_log.end(), "停止拍照成功!") >= 2; }, 30000));
    Button(IDC_STOP_SHOT)->click();
    const auto closed = std::count(m_log.begin(), m_log.end(), "file has been closed!");
    ASSERT_GE(closed, 2);
    // The earlier program took picture 1.
    EXPECT_EQ(ReadFileBytes(m_pDlg->Capture().GetShownFile()),
              MakeTestPicture(320, 240, unsigned(closed) + 1, 80));
    for (const std::string& line : m_log)
        EXPECT_NE(line.rfind("Error:", 0), 0u) << line;
}
