// Single Shot in both transfer modes and at both line rates, block sizes and
// Save Pictures.
#include "tests/e2e/CaptureFixture.h"

#include "platform/StrFormat.h"

namespace
{
// One run of PictureArrivesWholeEqualAndShown: the transfer mode, the line rate and the size of
// the camera's picture. The rate is text because Start takes it that way; the camera's number is
// made from the same text, so both ends agree.
struct ShotCase
{
    const char* name;
    bool bBlocks;
    const char* baud;
    bool bPaced;
    int width, height;
};

// The frames the host must send for one picture of this length, in order: take photo, ask for the
// length, read, stop. Whole mode reads once. Block mode steps by 512 and cuts the last read to
// what is left: 1200 bytes give reads of 512 at 0, 512 at 512 and 176 at 1024.
std::vector<Bytes> ExpectedFrames(bool bBlocks, uint32_t length)
{
    std::vector<Bytes> out = {frames::Photo(0), frames::ReadLength(0)};
    if (!bBlocks)
        out.push_back(frames::ReadData(0, 0, length));
    else
        for (uint32_t a = 0; a < length; a += 512)
            out.push_back(frames::ReadData(0, a, std::min<uint32_t>(512, length - a)));
    out.push_back(frames::StopPhoto(0));
    return out;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}
} // namespace

using SingleShotTest = CaptureFixture;

// Runs every case inside one test, each with its own Start and TearDown, and follows the picture
// from the camera through the file, the frames and the log to the painted pixels.
TEST_F(SingleShotTest, PictureArrivesWholeEqualAndShown)
{
    const ShotCase cases[] = {
        {"whole 38400 paced", false, "38400", true, 320, 240},
        {"blocks 38400 paced", true, "38400", true, 320, 240},
        {"whole 115200 paced", false, "115200", true, 320, 240},
        {"blocks 115200 paced", true, "115200", true, 320, 240},
        {"whole 640x480", false, "115200", false, 640, 480},
        {"blocks 640x480", true, "115200", false, 640, 480},
    };
    for (const ShotCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CCamSimConfig cfg;
        cfg.nBaud = static_cast<unsigned>(std::stoi(c.baud));
        cfg.bPaced = c.bPaced;
        cfg.nImageWidth = c.width;
        cfg.nImageHeight = c.height;
        Start(cfg, c.baud);
        ChooseMode(c.bBlocks);
        ASSERT_TRUE(PicturePaints().Exposed());
        // The paint count and the shown block are noted before the click, so that the checks
        // further down can tell the new picture from what was there before.
        const int painted = PicturePaints().Count();
        const quintptr blockBefore = ShownBlock();
        Button(IDC_SINGLE_SHOT)->click();
        // No events have run since the click, so the buttons must change within the click's own
        // handler.
        EXPECT_FALSE(Button(IDC_SINGLE_SHOT)->isEnabled());
        EXPECT_TRUE(Button(IDC_STOP_SHOT)->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 60000)) << "controls back to idle";

        const Bytes picture = m_pCamera->LastPicture();
        const std::string file = m_pDlg->Capture().GetShownFile();
        EXPECT_EQ(ReadFileBytes(file), picture);
        EXPECT_EQ(file.substr(file.size() - 4), ".tmp");
        ASSERT_TRUE(ExchangeDone());
        EXPECT_EQ(m_pCamera->FrameLog(), ExpectedFrames(c.bBlocks, uint32_t(picture.size())));

        const std::string len = std::to_string(picture.size());
        // The log lines in the order they must appear. Whole mode leaves out the block line; block
        // mode expects the one for the first read, which is a full 512 bytes.
        std::vector<std::string> sequence = {"PhotoOnce empty order quene", "拍照成功!", "m_dwFileLength = " + len,
                                             "读取成功,长度" + len + "!"};
        if (c.bBlocks)
            sequence.push_back("!!!!512Byte once SendReadBuf(0, 512);\r\n");
        for (const char* line : {"创建文件!", "find JPG frame head", "Find JPG frame tail", "file has been closed!"})
            sequence.push_back(line);
        // The end of the transfer is logged differently in the two modes; the successful stop
        // comes after it in both.
        sequence.push_back(c.bBlocks ? "收到全部帧传输结束帧尾" : "收到文件传输结束标志");
        sequence.push_back("停止拍照成功!");
        EXPECT_TRUE(LogHasInOrder(sequence)) << JoinLines(m_log);
        EXPECT_EQ(qobject_cast<QProgressBar*>(m_pDlg->Control(IDC_PROGRESS))->value(), 0);

        // Repainted, with the new picture, when events run (grab() below paints on its own).
        EXPECT_NE(ShownBlock(), blockBefore);
        EXPECT_TRUE(PicturePaints().PumpUntilShown(ShownBlock(), painted))
            << "no repaint asked for";
        // Painted unscaled: 320x240 in the middle of the 640x480 frame.
        ASSERT_TRUE(PumpUntil([&] { return GrabPicture().pixel(c.width == 320 ? 160 : 0, c.width == 320 ? 120 : 0) ==
                                           DecodedTopLeft(file); }))
            << "top-left pixel not where it belongs";
        if (c.width == 320)
        {
            // The margins are (640 - 320) / 2 = 160 and (480 - 240) / 2 = 120, so (160, 120) is
            // the picture's first pixel and (159, 119) is still background.
            QImage shot = GrabPicture();
            EXPECT_EQ(shot.pixel(159, 119), m_pDlg->Picture()->palette().color(QPalette::Button).rgb());
        }
        EXPECT_EQ(m_boxes.Count(), 0u);
        // Called by hand to end this case before the next Start. The framework calls it again
        // after the last case, so it must bear a second call.
        TearDown();
        // Lines left from this case could satisfy the next case's log check.
        m_log.clear();
    }
}

// The lengths sit around the block size: 1200 ends in a short third read, 512 is exactly one read
// with no empty one after it, and 513 needs a second read of one byte.
TEST_F(SingleShotTest, BlockReadsFollowTheLength)
{
    Start(CCamSimConfig{});
    ChooseMode(true);
    for (uint32_t length : {1200u, 512u, 513u})
    {
        SCOPED_TRACE(length);
        Bytes picture(length, 0x76); // reply bytes everywhere: counted, never parsed
        // A JPEG's start and end markers around the filler. At 513 bytes the end marker is split:
        // FF is the last byte of the first block and D9 is the whole second block.
        picture[0] = 0xFF;
        picture[1] = 0xD8;
        picture[length - 2] = 0xFF;
        picture[length - 1] = 0xD9;
        m_pCamera->SetFixedPicture(picture);
        // The frames and the log lines are compared per picture, so both logs start empty each
        // time while the port stays open.
        m_pCamera->ClearFrameLog();
        m_log.clear();
        Button(IDC_SINGLE_SHOT)->click();
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
        ASSERT_TRUE(ExchangeDone());
        EXPECT_EQ(m_pCamera->FrameLog(), ExpectedFrames(true, length));
        for (uint32_t a = 0; a < length; a += 512)
            EXPECT_TRUE(LogHasInOrder({StrFormat("!!!!512Byte once SendReadBuf(%u, %u);\r\n", a,
                                                 std::min<uint32_t>(512, length - a))}));
        EXPECT_EQ(ReadFileBytes(m_pDlg->Capture().GetShownFile()), picture);
        // Not a picture the decoder can show: its line, and the decoder's box.
        EXPECT_TRUE(LogHasInOrder({"Error:Display JPG file " + m_pDlg->Capture().GetShownFile() + " failed!"}));
    }
}

// Takes three pictures in one session and presses Save in different states: with a fresh picture,
// again after it was renamed, and with the target name already taken.
TEST_F(SingleShotTest, SavePicturesRenamesOnceNeverOverwritesAndSurvives)
{
    Start(CCamSimConfig{});
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    ASSERT_TRUE(ExchangeDone());
    const std::string tmp = m_pDlg->Capture().GetShownFile();
    // Saving keeps the name and changes only the last four characters, ".tmp" to ".jpg".
    const std::string jpg = tmp.substr(0, tmp.size() - 4) + ".jpg";
    const Bytes first = m_pCamera->LastPicture();

    Button(IDC_SAVE)->click();
    EXPECT_EQ(ReadFileBytes(jpg), first);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tmp)));
    Button(IDC_SAVE)->click(); // finds no ".tmp": nothing happens
    EXPECT_EQ(ReadFileBytes(jpg), first);
    EXPECT_EQ(m_boxes.Count(), 0u);

    // The next picture does not delete the saved one.
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    // The argument counts the pictures taken since Start, as the frame log is not cleared between
    // them here.
    ASSERT_TRUE(ExchangeDone(2));
    EXPECT_EQ(ReadFileBytes(jpg), first);
    const std::string second = m_pDlg->Capture().GetShownFile();
    EXPECT_NE(second, tmp);

    // A ".jpg" of the new picture's name already there stays intact.
    const std::string clash = second.substr(0, second.size() - 4) + ".jpg";
    {
        // The stream is a temporary: it is closed at the end of this statement, so the text is on
        // disk before Save is pressed.
        std::ofstream(clash) << "keep me";
    }
    Button(IDC_SAVE)->click();
    EXPECT_EQ(ReadFileBytes(clash), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // The count was 0 after the first two presses, so this one box belongs to the refused rename.
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_NE(m_boxes.Boxes()[0].text.find("already exists"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(second), m_pCamera->LastPicture()) << "the picture is not lost";

    // Save was pressed (and failed): the next picture keeps that ".tmp" too.
    Button(IDC_SINGLE_SHOT)->click();
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    ASSERT_TRUE(ExchangeDone(3));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(second)));
}

// Without Save, each new picture must remove the temporary file of the one before, so the count
// stays at one instead of growing to three.
TEST_F(SingleShotTest, OnlyOneTemporaryFileRemainsBetweenPictures)
{
    Start(CCamSimConfig{});
    for (int i = 1; i <= 3; ++i)
    {
        Button(IDC_SINGLE_SHOT)->click();
        ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
        ASSERT_TRUE(ExchangeDone(size_t(i)));
        EXPECT_EQ(FolderFiles("*.tmp").size(), 1u) << "after picture " << i;
    }
    // Three pictures well within a few seconds: names never collided.
    EXPECT_EQ(ReadFileBytes(m_pDlg->Capture().GetShownFile()), m_pCamera->LastPicture());
}
