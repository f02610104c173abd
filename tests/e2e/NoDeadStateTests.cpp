// What the window does off the happy path: a refused value never reaches the
// camera, a silent or vanished camera ends the shot with a line that says
// what to check, a stop at any moment keeps what is finished and drops what
// is not, and the next picture always works.
#include "tests/e2e/CaptureFixture.h"
#include "tests/support/FileSizeLimit.h"

#include "app/Pictrel.h"

#include <QFileInfo>
#include <QProgressBar>
#include <unistd.h>

namespace
{

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A picture whose data are full of 0x76, the first byte of every reply: a
// stray one left at the front of the buffer blocks the parser.
Bytes PictureFullOfReplyBytes(size_t length)
{
    Bytes bytes(length, 0x76);
    for (size_t i = 0; i < length; i += 3)
        bytes[i] = static_cast<uint8_t>(i * 7);
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
    bytes[length - 2] = 0xFF;
    bytes[length - 1] = 0xD9;
    return bytes;
}
} // namespace

class NoDeadStateTest : public CaptureFixture
{
protected:
    // The program's own silence limit: a camera that answers is never taken
    // for a silent one, however busy the machine. The cases about a silence
    // make it short, so that a silent camera costs the suite a second, not five.
    void Start(const CCamSimConfig& cfg, const char* baud = "38400",
               DWORD dwSilenceMs = CCaptureWorkflow::kDefaultSilenceLimitMs)
    {
        CaptureFixture::Start(cfg, baud);
        m_pDlg->Capture().SetSilenceLimitMs(dwSilenceMs);
    }
    static constexpr DWORD kShortSilenceMs = 1000;

    QProgressBar* Progress() const
    {
        return qobject_cast<QProgressBar*>(m_pDlg->Control(IDC_PROGRESS));
    }

    // A picture end to end, its file byte-equal to the camera's.
    void ExpectPictureWorks(int timeoutMs = 20000)
    {
        const size_t stops = Count(m_pCamera->FrameLog(), frames::StopPhoto(0));
        Button(IDC_SINGLE_SHOT)->click();
        ASSERT_TRUE(PumpUntil(
            [&] { return Count(m_pCamera->FrameLog(), frames::StopPhoto(0)) > stops && Idle(); },
            timeoutMs))
            << LogText();
        EXPECT_EQ(ReadFileBytes(m_pDlg->Capture().GetShownFile()), m_pCamera->LastPicture());
        EXPECT_EQ(m_pDlg->Camera()->PeekCommand(), 0);
    }

    bool ShownFileChanges(const std::string& before, int timeoutMs = 20000)
    {
        return PumpUntil([&] { return m_pDlg->Capture().GetShownFile() != before; }, timeoutMs);
    }
};

// ---------------------------------------------------------------- refused values

TEST_F(NoDeadStateTest, ARefusedSerialNumberSendsNothingAndChangesNothing)
{
    Start(CCamSimConfig{});
    m_pDlg->show();
    m_pDlg->activateWindow();
    struct Case
    {
        int button;
        const char* sn;
        const char* prompt;
    } cases[] = {
        {IDC_SINGLE_SHOT, "300", "Enter a whole number from 0 to 255."},
        {IDC_CONTINUES_SHOT, "300", "Enter a whole number from 0 to 255."},
        {IDC_320X240, "-1", "Enter a whole number from 0 to 255."},
        {IDC_POWER_SAVING, "12x", "Enter a whole number."},
        {IDC_EXIT_POWER_SAVING, "", "Enter a whole number."},
        {IDC_SETTING, "256", "Enter a whole number from 0 to 255."},
        {IDC_REST, "abc", "Enter a whole number."},
        {IDC_640X480, "300", "Enter a whole number from 0 to 255."},
        {IDC_MODIFY, "-5", "Enter a whole number from 0 to 255."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sn);
        m_boxes.Clear();
        m_pCamera->ClearFrameLog();
        Edit(IDC_SN)->setText(c.sn);
        Button(c.button)->click();
        ASSERT_EQ(m_boxes.Count(), 1u);
        EXPECT_EQ(m_boxes.Boxes()[0].text, c.prompt);
        Pump(200);
        EXPECT_TRUE(m_pCamera->FrameLog().empty()) << "nothing is sent";
        EXPECT_EQ(m_pDlg->Capture().GetShotMode(), 0) << "nothing is started";
        EXPECT_EQ(m_pDlg->m_nSerialNo, 0) << "no stored value changes";
        EXPECT_TRUE(Button(IDC_SINGLE_SHOT)->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), Edit(IDC_SN)) << "the focus is on the refused field";
    }
    // Once the box holds a number again, the frames carry it.
    m_pCamera->ClearFrameLog();
    Edit(IDC_SN)->setText("0");
    Button(IDC_REST)->click();
    ASSERT_TRUE(m_pCamera->WaitForFrames(1, 3000));
    EXPECT_EQ(m_pCamera->FrameLog()[0], (Bytes{0x56, 0x00, 0x26, 0x00}));
    Edit(IDC_SN)->setText("0");
    ExpectPictureWorks();
    EXPECT_EQ(m_pCamera->FrameLog()[1], frames::Photo(0));
}

// ---------------------------------------------------------------- Stop Shot

TEST_F(NoDeadStateTest, StopShotBetweenPicturesKeepsThePictureOnScreenAndItsFile)
{
    CCamSimConfig cfg;
    cfg.faults.nSlowReplyMs = 500; // a wide gap between a picture shown and the next one
    Start(cfg);
    Button(IDC_CONTINUES_SHOT)->click();
    ASSERT_TRUE(ShownFileChanges(std::string()));
    const std::string shown = m_pDlg->Capture().GetShownFile();
    const Bytes bytes = ReadFileBytes(shown);
    ASSERT_FALSE(bytes.empty());
    Button(IDC_STOP_SHOT)->click();
    EXPECT_TRUE(Idle());
    Pump(1200); // the stop reply comes and goes
    EXPECT_EQ(ReadFileBytes(shown), bytes) << "the finished picture stays";
    EXPECT_EQ(m_pDlg->Capture().GetShownFile(), shown);
    Button(IDC_SAVE)->click();
    const std::string saved = shown.substr(0, shown.size() - 4) + ".jpg";
    EXPECT_EQ(ReadFileBytes(saved), bytes) << "Save Pictures still keeps it";
    EXPECT_TRUE(FolderFiles("*.tmp").empty());
}

// ---------------------------------------------------------------- the watchdog

TEST_F(NoDeadStateTest, ASilentCameraEndsTheShotWithALineThatSaysWhatToCheck)
{
    struct Case
    {
        const char* name;
        std::function<void(CCamSimFaults&)> fault;
        const char* baud;        // the window's rate (the camera speaks 38400)
        std::string expectStart; // the error line after "Error:"
        std::string expectEnd;
    } cases[] = {
        {"wrong serial number", [](CCamSimFaults& f) { f.bWrongSerial = true; }, "38400",
         "No answer on COM1 for 1 s at 38400 baud: check the rate, the SN and the power", ""},
        {"wrong rate", [](CCamSimFaults&) {}, "115200",
         "No answer on COM1 for 1 s at 115200 baud: check the rate, the SN and the power", ""},
        {"data stop coming", [](CCamSimFaults& f) { f.nStallAfterBytes = 1500; }, "38400",
         "No picture data on COM1 for 1 s after ", " bytes: check the cable"},
        {"no closing mark", [](CCamSimFaults& f) { f.bMissingClosingMark = true; }, "38400",
         "No closing mark after the picture on COM1 for 1 s: check the cable", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartCamera();
        CreateDialog();
        ObserveLog();
        m_pDlg->Capture().SetSilenceLimitMs(1000);
        OpenPort(0, c.baud);
        CCamSimFaults faults;
        c.fault(faults);
        m_pCamera->SetFaults(faults);
        Button(IDC_SINGLE_SHOT)->click();
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 8000)) << "the shot never ended";
        ASSERT_TRUE(PumpUntil([&] { return CountLines(m_log, "Error:" + c.expectStart) > 0; }))
            << LogText();
        EXPECT_EQ(CountLines(m_log, "Error:" + c.expectStart), 1u) << LogText();
        EXPECT_NE(LogText().find(") Error:" + c.expectStart), std::string::npos) << LogText();
        EXPECT_TRUE(EndsWith(LogText(), c.expectEnd)) << LogText();
        // The device is named in the history, where there is room for it.
        const std::vector<std::string> history = m_pDlg->LogHistory().Lines();
        auto line = std::find_if(history.begin(), history.end(),
                                 [](const std::string& l)
                                 { return l.find(") Error:") != std::string::npos; });
        ASSERT_NE(line, history.end());
        EXPECT_TRUE(EndsWith(*line, " (COM1 is " + m_pCamera->SlavePath() + ")")) << *line;
        EXPECT_EQ(m_pDlg->Camera()->PeekCommand(), 0) << "the queue is cleared";
        // Without its closing mark the picture is still complete (all its
        // bytes came) and stays on screen; an unfinished one is dropped.
        EXPECT_EQ(FolderFiles("*.tmp").size(), std::string(c.name) == "no closing mark" ? 1u : 0u)
            << "a complete picture stays, an unfinished one goes";
        m_pDlg.reset();
        m_pCamera.reset();
    }
}

TEST_F(NoDeadStateTest, ASlowLineThatKeepsMovingNeverTimesOut)
{
    CCamSimConfig cfg;
    cfg.nBaud = 9600;
    cfg.bPaced = true; // about 4 s for the picture: four times the silence limit
    Start(cfg, "9600", kShortSilenceMs);
    ExpectPictureWorks(30000);
    EXPECT_EQ(CountLines(m_log, "Error:"), 0u);
}

TEST_F(NoDeadStateTest, AnUnansweredSettingIsGivenUpSoTheNextOneIsAnswered)
{
    CCamSimConfig cfg;
    cfg.faults.bWrongSerial = true;
    Start(cfg, "38400", kShortSilenceMs);
    Button(IDC_REST)->click();
    ASSERT_TRUE(
        PumpUntil([&] { return CountLines(m_log, "Error:No answer on COM1 for 1 s") == 1; }, 5000));
    EXPECT_EQ(m_pDlg->Camera()->PeekCommand(), 0);
    m_pCamera->SetFaults(CCamSimFaults{});
    Button(IDC_REST)->click();
    EXPECT_TRUE(LogEndsWith(") 复位成功!收到Init end!"));
}

TEST_F(NoDeadStateTest, AnUnplugEndsTheShotAndClosesThePortSoOpenWorksAgain)
{
    CCamSimConfig cfg;
    cfg.faults.nHangupAfterBytes = 2000; // inside the picture's data
    const std::string link = OpenThroughLink(cfg);
    ASSERT_FALSE(HasFailure());
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return !Button(IDC_OPEN)->isHidden(); }, 10000)) << LogText();
    EXPECT_EQ(m_boxes.Count(), 1u) << "a hang-up is reported once";
    EXPECT_EQ(m_pDlg->Capture().GetShotMode(), 0);
    EXPECT_FALSE(m_pDlg->Camera()->IsPortOpen());
    EXPECT_TRUE(Button(IDC_OPEN)->isEnabled());
    EXPECT_TRUE(FolderFiles("*.tmp").empty()) << "the picture under way is dropped";
    EXPECT_EQ(CountLines(m_log, "Error:Lost " + link + " (unplugged?)"), 1u);

    ReplugThroughLink(link);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPictureWorks();
}

// ---------------------------------------------------------------- the log line

TEST_F(NoDeadStateTest, AnErrorLineStaysUntilTheNextUserAction)
{
    Start(CCamSimConfig{});
    Edit(IDC_PATH)->setText(
        QString::fromStdString(m_dir.path().toStdString() + "/no/such/folder/"));
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return CountLines(m_log, "停止拍照成功!") == 1 && Idle(); }, 20000))
        << "a picture without a file still ends";
    ASSERT_TRUE(PumpUntil([&] { return CountLines(m_log, "Error:") > 0; })) << LogText();
    EXPECT_NE(LogText().find(") Error:Create file " + m_dir.path().toStdString() +
                             "/no/such/folder/jpeg_"),
              std::string::npos)
        << LogText();
    EXPECT_EQ(CountLines(m_log, "Error:"), 1u);
    Button(IDC_REST)->click();
    EXPECT_TRUE(LogEndsWith(") 复位成功!收到Init end!")) << "a user action releases the line";
}

TEST_F(NoDeadStateTest, UpdatesFromOtherThreadsNeverLandAfterTheUsersOwn)
{
    Start(PacedLargePicture());
    ChooseMode(true); // a log line for every block
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Progress()->value() > 1024; }, 20000));
    // Reports pile up unprocessed, as on a busy UI thread.
    usleep(400 * 1000);
    Button(IDC_STOP_SHOT)->click();
    Pump(200);
    EXPECT_EQ(Progress()->value(), 0) << "no late progress after Stop Shot";

    ExpectPictureWorks(30000);
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Progress()->value() > 1024; }, 20000));
    usleep(400 * 1000);
    Button(IDC_CLOSE)->click();
    Pump(200);
    EXPECT_TRUE(EndsWith(LogText(), ") Close com")) << LogText();
}

// ---------------------------------------------------------------- the protocol never jams

TEST_F(NoDeadStateTest, ASingleShotRightAfterAPictureWaitsForItsStopExchange)
{
    CCamSimConfig cfg;
    cfg.faults.nSlowReplyMs = 300; // the stop reply comes 300 ms after the picture is shown
    Start(cfg);
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(ShownFileChanges(std::string()));
    // The picture is on screen, its stop exchange not over: not idle yet.
    EXPECT_FALSE(Button(IDC_SINGLE_SHOT)->isEnabled());
    // A second picture asked for now (as a script would) waits for it.
    const std::string first = m_pDlg->Capture().GetShownFile();
    m_pDlg->Capture().SingleShot(0);
    ASSERT_TRUE(ShownFileChanges(first));
    ASSERT_TRUE(PumpUntil(
        [&] { return Idle() && Count(m_pCamera->FrameLog(), frames::StopPhoto(0)) == 2; }, 20000));
    EXPECT_EQ(ReadFileBytes(m_pDlg->Capture().GetShownFile()), m_pCamera->LastPicture());
    const std::vector<Bytes> log = m_pCamera->FrameLog();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[3], frames::StopPhoto(0)) << "the second take-picture comes after the first stop";
    EXPECT_EQ(log[4], frames::Photo(0));
    ExpectPictureWorks();
}

TEST_F(NoDeadStateTest, ASingleShotRightAfterStopShotMidTransferWorksAtOnce)
{
    struct Case
    {
        const char* name;
        bool bStrayReplyBytes;
    } cases[] = {{"photo", false}, {"data full of 0x76", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartCamera(PacedLargePicture());
        CreateDialog();
        ObserveLog();
        OpenPort();
        if (c.bStrayReplyBytes)
            m_pCamera->SetFixedPicture(PictureFullOfReplyBytes(10000)); // about 2.6 s
        const size_t tmpBefore = FolderFiles("*.tmp").size();
        Button(IDC_SINGLE_SHOT)->click();
        // Mid-transfer by the camera's count: the progress bar learns of each
        // block through the window's event queue, and on a busy machine a
        // short picture can be over before the queue is read.
        ASSERT_TRUE(PumpUntil([&] { return m_pCamera->BytesSent() > 1100; }, 20000))
            << LogText() << "\nframes the camera read: " << m_pCamera->FrameLog().size();
        Button(IDC_STOP_SHOT)->click();
        EXPECT_EQ(FolderFiles("*.tmp").size(), tmpBefore) << "the partial file is dropped";
        // At once, while the rest of the picture still comes down the line.
        ExpectPictureWorks(30000);
        EXPECT_TRUE(m_pCamera->Idle());
        m_pDlg.reset();
        m_pCamera.reset();
    }
}

// ---------------------------------------------------------------- damaged and huge pictures

TEST_F(NoDeadStateTest, AFailedWriteMakesThePictureFailedNotShown)
{
    Start(CCamSimConfig{});
    ExpectPictureWorks();
    const std::string earlier = m_pDlg->Capture().GetShownFile();
    {
        // A full disk. The window lives in this process, so the process is
        // first set up as the window program sets itself up (SIGXFSZ
        // ignored: the write fails with EFBIG); the test does not ignore the
        // signal itself. That the program does this at its start is shown by
        // running it (CliSignalTests: kmv210 --help under a file-size limit).
        CPictrelApp::PrepareProcess();
        CFileSizeLimit full(1000); // the picture is about 4 KB
        Button(IDC_SINGLE_SHOT)->click();
        ASSERT_TRUE(
            PumpUntil([&] { return Idle() && CountLines(m_log, "停止拍照成功!") == 2; }, 20000));
    }
    ASSERT_TRUE(PumpUntil([&] { return CountLines(m_log, "Error:Write file ") > 0; })) << LogText();
    EXPECT_EQ(CountLines(m_log, "Error:Write file " + m_dir.path().toStdString() + "/jpeg_"), 1u)
        << LogText();
    EXPECT_NE(LogText().find("File too large"), std::string::npos) << LogText();
    EXPECT_EQ(m_pDlg->Capture().GetShownFile(), earlier) << "the cut-short picture is not shown";
    EXPECT_EQ(FolderFiles("*.tmp"),
              std::vector<std::string>{
                  QFileInfo(QString::fromStdString(earlier)).fileName().toStdString()})
        << "its file is deleted; the earlier picture stays";
    ExpectPictureWorks();
}

TEST_F(NoDeadStateTest, ALengthNoCameraSendsIsRefusedWithItsValue)
{
    Start(CCamSimConfig{});
    m_pCamera->SetFixedPicture(Bytes(17u * 1024 * 1024, 0x11));
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 5000)) << "the shot ends at once";
    ASSERT_TRUE(PumpUntil([&] { return CountLines(m_log, "Error:") > 0; })) << LogText();
    EXPECT_TRUE(EndsWith(LogText(), ") Error:读取jpg长度为17825792,超过上限16777216!"))
        << LogText();
    EXPECT_TRUE(FolderFiles("*").empty());
    EXPECT_EQ(Count(m_pCamera->FrameLog(), frames::ReadData(0, 0, 17825792)), 0u) << "no read is sent";
    m_pCamera->SetFixedPicture({});
    ExpectPictureWorks();
}

// ---------------------------------------------------------------- nothing half-written left behind

TEST_F(NoDeadStateTest, CloseOrExitDuringATransferLeavesNoPartialFile)
{
    for (int exitInstead = 0; exitInstead < 2; ++exitInstead)
    {
        SCOPED_TRACE(exitInstead ? "Exit" : "Close");
        StartCamera(PacedLargePicture());
        // About ten seconds on the line: the window closes mid-transfer
        // however late a busy machine lets the test see the transfer begin.
        m_pCamera->SetFixedPicture(PictureFullOfReplyBytes(40000));
        CreateDialog();
        OpenPort();
        Button(IDC_SINGLE_SHOT)->click();
        // The camera's own count: the progress bar hears of each block
        // through the window's event queue, later on a busy machine.
        ASSERT_TRUE(PumpUntil(
            [&] { return m_pCamera->BytesSent() > 2000 && !FolderFiles("*.tmp").empty(); }, 20000));
        if (exitInstead)
        {
            m_pDlg.reset(); // the window closes with the transfer under way
        }
        else
        {
            Button(IDC_CLOSE)->click();
            EXPECT_TRUE(Button(IDC_SINGLE_SHOT)->isEnabled() == false);
            EXPECT_EQ(m_pDlg->Capture().GetShotMode(), 0);
            m_pDlg.reset();
        }
        EXPECT_TRUE(FolderFiles("*.tmp").empty())
            << FolderFiles("*.tmp").front() << " is left; the camera had sent "
            << m_pCamera->BytesSent() << " bytes for a picture of " << m_pCamera->LastPicture().size();
        m_pCamera.reset();
    }
}
