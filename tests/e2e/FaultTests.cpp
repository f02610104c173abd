// What the user sees when the camera or the folder misbehaves, and that
// Stop Shot (or Close and Open) always brings the window back.
#include "tests/e2e/CaptureFixture.h"

#include <filesystem>

#include <unistd.h>

using FaultTest = CaptureFixture;

// Both faults run in one session on the same open port, each followed by a shot without faults, so
// the second case also starts from a window that has already recovered once.
TEST_F(FaultTest, CameraFaultsEndTheShotAndRecover)
{
    struct Case
    {
        const char* name;
        CCamSimFaults faults;
        const char* errorLine; // expected error line, or null for silence
    };
    CCamSimFaults zero, wrongSn;
    zero.bZeroLength = true;
    wrongSn.bWrongSerial = true;
    const Case cases[] = {{"zero length", zero, "Error:读取jpg长度为0!"}, {"no reply", wrongSn, nullptr}};
    Start(CCamSimConfig{});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The log and the frame log are emptied together, because ExchangeDone counts stops in
        // both and would otherwise count those of the round before.
        m_log.clear();
        m_pCamera->ClearFrameLog();
        m_pCamera->SetFaults(c.faults);
        // A count and not zero, since the first round's recovery picture can still be in the
        // folder during the second.
        const size_t filesBefore = FolderFiles("*.tmp").size();
        Button(IDC_SINGLE_SHOT)->click();
        if (c.errorLine)
        {
            // A refused length ends the picture at once; its line stays.
            EXPECT_TRUE(PumpUntil([&] { return CountLines(m_log, c.errorLine) == 1 && Idle(); }));
            EXPECT_NE(LogText().find(c.errorLine), std::string::npos) << LogText();
        }
        else
        {
            // With no reply there is no event to wait for, so the test shows that the shot is
            // still pending after 300 ms and ends it by hand.
            Pump(300);
            EXPECT_EQ(m_pDlg->Capture().GetShotMode(), 1) << "a silent camera is given some seconds";
            Button(IDC_STOP_SHOT)->click();
        }
        EXPECT_TRUE(Idle());
        EXPECT_EQ(FolderFiles("*.tmp").size(), filesBefore) << "no file without data";

        m_pCamera->SetFaults(CCamSimFaults{});
        Button(IDC_SINGLE_SHOT)->click();
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
        EXPECT_EQ(ReadFileBytes(m_pDlg->Capture().GetShownFile()), m_pCamera->LastPicture());
        // Without this wait a late stop reply could land in the next round's freshly cleared log.
        ASSERT_TRUE(ExchangeDone(1)); // the recovery picture's stop exchange
    }
}

// A good picture is taken first, so that the failed shot has an earlier file it could damage.
TEST_F(FaultTest, UnwritableFolderWritesNothingAndSaysSoOnce)
{
    Start(CCamSimConfig{});
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    const std::string earlier = m_pDlg->Capture().GetShownFile();
    const Bytes earlierBytes = m_pCamera->LastPicture();
    ASSERT_EQ(ReadFileBytes(earlier), earlierBytes);
    ASSERT_TRUE(ExchangeDone());

    Edit(IDC_PATH)->setText(QString::fromStdString(m_dir.path().toStdString() + "/no/such/folder/"));
    Button(IDC_SINGLE_SHOT)->click();
    // Nothing was cleared since the first shot, so its stop counts too and the second exchange
    // brings the total to 2.
    ASSERT_TRUE(ExchangeDone(2));
    // The prefix ends at jpeg_ to leave the rest of the file name open. One such line and one
    // error line in total mean that no other error was logged.
    EXPECT_EQ(CountLines(m_log, "Error:Create file " + m_dir.path().toStdString() + "/no/such/folder/jpeg_"), 1u);
    EXPECT_EQ(CountLines(m_log, "Error:"), 1u);
    // Looks at the topmost missing folder, so creating even part of the path would show.
    EXPECT_FALSE(QDir(m_dir.path() + "/no").exists());
    // What was there before stays, by its name and with its bytes.
    EXPECT_EQ(FolderFiles("*"),
              std::vector<std::string>{std::filesystem::path(earlier).filename().string()});
    EXPECT_EQ(ReadFileBytes(earlier), earlierBytes);
    Button(IDC_STOP_SHOT)->click();
    EXPECT_TRUE(Idle());
}

TEST_F(FaultTest, UnpluggedMidTransferIsReportedOnceAndCloseOpenWorks)
{
    CCamSimConfig cfg;
    cfg.faults.nHangupAfterBytes = 2000; // inside the picture's data
    const std::string link = OpenThroughLink(cfg);
    // OpenThroughLink returns a value and so can only use EXPECT; a failed open has to stop the
    // test here.
    ASSERT_FALSE(HasFailure());
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return m_boxes.Count() >= 1; }, 10000));
    // Leaves time for a second box to appear before the count is taken.
    Pump(500);
    ASSERT_EQ(m_boxes.Count(), 1u) << "a hang-up is reported once";
    EXPECT_EQ(m_boxes.Boxes()[0].caption, "Application Error");

    Button(IDC_STOP_SHOT)->click();
    Button(IDC_CLOSE)->click();
    EXPECT_TRUE(LogEndsWith(") Close com"));

    ReplugThroughLink(link);
    // An ASSERT inside ReplugThroughLink leaves only that helper, so the test has to check for it.
    // The replacement camera is a new object that was not given cfg, so the hang-up does not come
    // again.
    ASSERT_FALSE(HasFatalFailure());
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    EXPECT_EQ(ReadFileBytes(m_pDlg->Capture().GetShownFile()), m_pCamera->LastPicture());
}

TEST_F(FaultTest, CorruptPictureKeepsThePreviousOneOnScreen)
{
    Start(CCamSimConfig{});
    // The counter is created by this first call and sees only later paints, so it has to exist
    // before the shot.
    ASSERT_TRUE(PicturePaints().Exposed());
    // Taken before the click, so that only paints after it can satisfy PumpUntilShown.
    int painted = PicturePaints().Count();
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    const std::string good = m_pDlg->Capture().GetShownFile();
    const QRgb topLeft = DecodedTopLeft(good);
    const quintptr goodBlock = ShownBlock();
    EXPECT_TRUE(PicturePaints().PumpUntilShown(goodBlock, painted)) << "no repaint asked for";
    ASSERT_TRUE(PumpUntil([&] { return GrabPicture().pixel(160, 120) == topLeft; }));
    ASSERT_TRUE(ExchangeDone());
    painted = PicturePaints().Count();

    // Starts with FF D8, the JPEG start marker, but only filler follows, so the transfer succeeds
    // and the decoding fails.
    Bytes corrupt(3000, 0x5A);
    corrupt[0] = 0xFF;
    corrupt[1] = 0xD8;
    m_pCamera->SetFixedPicture(corrupt);
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    // The engine names the new file as shown although it could not be decoded, while the control
    // keeps the old block; the error line must carry this new name.
    const std::string bad = m_pDlg->Capture().GetShownFile();
    EXPECT_TRUE(PumpUntil([&] { return CountLines(m_log, "Error:Display JPG file " + bad + " failed!") == 1; }));
    bool fatalBox = false;
    for (const auto& box : m_boxes.Boxes())
        fatalBox |= box.caption == "JPEG Fatal Error";
    EXPECT_TRUE(fatalBox) << "the decoder's box";
    // Requires a paint after the second click that still shows the old block. Comparing pixels
    // alone would also pass if the control had never been repainted.
    EXPECT_TRUE(PicturePaints().PumpUntilShown(goodBlock, painted))
        << "the failed picture asks for a repaint of the previous one";
    EXPECT_EQ(ShownBlock(), goodBlock);
    EXPECT_EQ(GrabPicture().pixel(160, 120), topLeft) << "the previous picture stays";
}
