// The port and setting buttons against the virtual camera over a pty: the
// frames that reach the camera and the reply lines that reach the log.
#include "tests/app/DialogFixture.h"

#include <QPushButton>

namespace
{
using Bytes = std::vector<uint8_t>;

// Clicks the port and setting buttons of the main dialog while a simulated camera answers over a
// serial line, then compares the bytes that arrived, the log line and the command still waiting. A
// test with a camera starts it first, then makes the dialog and opens the port. After a click,
// WaitForFrames tells that the frames arrived, and PeekCommand going back to 0 tells that the
// replies were taken in. A row of this type pairs one button with what must go out and what must
// be logged; rows share one dialog and camera, so both logs are emptied before each click.
struct SettingCase
{
    const char* name;
    int button;
    const char* compressText; // for Setting
    // In the order of sending; the whole list is compared, so an extra frame fails the row too.
    std::vector<Bytes> frames;
    const char* lastLogLine;
};
} // namespace

using PortCommandTest = DialogFixture;

TEST_F(PortCommandTest, OpenLogsPortAndRateAndSwapsTheButtons)
{
    CCamSimConfig cfg;
    cfg.nBaud = 115200;
    StartCamera(cfg);
    // COM3 leads to the camera and COM1 to a path that does not exist, so opening works only if
    // the device of the chosen port is used.
    CreateDialog({{3, m_pCamera->SlavePath()}, {1, "/nonexistent/kmv210-test-port"}});
    // The first argument is a position in the port list counted from 0, so 2 picks COM3.
    OpenPort(2, "115200");
    EXPECT_TRUE(LogEndsWith(") Open COM3 success, Baud rate 115200"));
    EXPECT_TRUE(Button(IDC_OPEN)->isHidden());
    EXPECT_FALSE(Button(IDC_CLOSE)->isHidden());
    EXPECT_TRUE(m_pDlg->m_bPortOpen);
    EXPECT_FALSE(Combo(IDC_PORT)->isEnabled());

    Button(IDC_CLOSE)->click();
    EXPECT_TRUE(LogEndsWith(") Close com"));
    EXPECT_FALSE(Button(IDC_OPEN)->isHidden());
    EXPECT_TRUE(Button(IDC_CLOSE)->isHidden());
    EXPECT_FALSE(m_pDlg->Camera()->IsPortOpen());
}

TEST_F(PortCommandTest, OpenOnAMissingDeviceFailsAndKeepsOpen)
{
    CreateDialog({{2, "/nonexistent/kmv210-missing"}});
    OpenPort(1);
    EXPECT_TRUE(LogEndsWith(") Error:Open COM2 failed, Baud Rate38400"));
    EXPECT_FALSE(Button(IDC_OPEN)->isHidden());
    EXPECT_TRUE(Button(IDC_CLOSE)->isHidden());
    // A failed open has to leave the dialog in its closed state, with the port list enabled, so
    // that another port can be chosen.
    EXPECT_FALSE(m_pDlg->m_bPortOpen);
    EXPECT_TRUE(Combo(IDC_PORT)->isEnabled());
    EXPECT_EQ(m_boxes.Count(), 0u) << "a device that cannot be opened shows no box";
    EXPECT_TRUE(Combo(IDC_PORT)->toolTip().contains("/nonexistent/kmv210-missing"));
}

TEST_F(PortCommandTest, EverySettingGoesOutByteExactAndItsReplyIsLogged)
{
    StartCamera();
    CreateDialog();
    OpenPort();
    ASSERT_TRUE(LogEndsWith("Open COM1 success, Baud rate 38400"));
    // The size buttons send two frames, the second equal to that of Rest, so their last log line
    // is that of the reset. The Setting rows read the text as hexadecimal, in capitals or not and
    // with or without 0X: "36" ends the frame with 0x36 and "0X1a" with 0x1A. Row order matters
    // for the checks after the loop: 640X480 is the last size and ff the last rate.
    const SettingCase cases[] = {
        {"Rest", IDC_REST, nullptr, {{0x56, 0x00, 0x26, 0x00}}, "复位成功!收到Init end!"},
        {"320X240", IDC_320X240, nullptr,
         {{0x56, 0x00, 0x31, 0x05, 0x04, 0x01, 0x00, 0x19, 0x11}, {0x56, 0x00, 0x26, 0x00}},
         "复位成功!收到Init end!"},
        {"640X480", IDC_640X480, nullptr,
         {{0x56, 0x00, 0x31, 0x05, 0x04, 0x01, 0x00, 0x19, 0x00}, {0x56, 0x00, 0x26, 0x00}},
         "复位成功!收到Init end!"},
        {"Power Saving", IDC_POWER_SAVING, nullptr, {{0x56, 0x00, 0x3E, 0x03, 0x00, 0x01, 0x01}}, "改变省电模式成功!"},
        {"Exit Power Saving", IDC_EXIT_POWER_SAVING, nullptr, {{0x56, 0x00, 0x3E, 0x03, 0x00, 0x01, 0x00}},
         "改变省电模式成功!"},
        {"Setting 36", IDC_SETTING, "36", {{0x56, 0x00, 0x31, 0x05, 0x01, 0x01, 0x12, 0x04, 0x36}}, "设置压缩率成功!"},
        {"Setting 0X1a", IDC_SETTING, "0X1a", {{0x56, 0x00, 0x31, 0x05, 0x01, 0x01, 0x12, 0x04, 0x1A}},
         "设置压缩率成功!"},
        {"Setting ff", IDC_SETTING, "ff", {{0x56, 0x00, 0x31, 0x05, 0x01, 0x01, 0x12, 0x04, 0xFF}},
         "设置压缩率成功!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Several rows expect the same last line, and frames left from the row before could end
        // the wait too early, so both logs must start empty.
        m_pCamera->ClearFrameLog();
        m_pDlg->OnClear();
        if (c.compressText)
            Edit(IDC_COMPRESS)->setText(c.compressText);
        Button(c.button)->click();
        ASSERT_TRUE(m_pCamera->WaitForFrames(c.frames.size(), 3000));
        EXPECT_EQ(m_pCamera->FrameLog(), c.frames);
        EXPECT_TRUE(LogEndsWith(std::string(") ") + c.lastLogLine)) << LogText();
        // The next row must not start with a reply still due, or that reply could be logged under
        // the wrong row.
        EXPECT_TRUE(PumpUntil([&] { return m_pDlg->Camera()->PeekCommand() == 0; })) << "every reply consumed";
    }
    EXPECT_EQ(m_pCamera->ImageWidth(), 640);
    EXPECT_EQ(m_pCamera->CompressRate(), 0xFF);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// Every button that sends puts the serial number the box shows into its
// frames, not the one the last shot used; a refused number sends nothing.
TEST_F(PortCommandTest, EveryCommandCarriesTheSerialNumberTheBoxShows)
{
    CCamSimConfig cfg;
    cfg.nSerialNumber = 5; // frames with another number go unanswered
    StartCamera(cfg);
    CreateDialog();
    OpenPort();
    ASSERT_TRUE(LogEndsWith("Open COM1 success, Baud rate 38400"));
    // Typed after the port was opened and with no shot taken, so a 5 in the frames can have come
    // only from the box.
    Edit(IDC_SN)->setText("5");
    const struct
    {
        const char* name;
        int button;
        size_t frames;
        const char* lastLogLine;
    } cases[] = {
        {"Rest", IDC_REST, 1, "复位成功!收到Init end!"},
        {"320X240", IDC_320X240, 2, "复位成功!收到Init end!"},
        {"640X480", IDC_640X480, 2, "复位成功!收到Init end!"},
        {"Power Saving", IDC_POWER_SAVING, 1, "改变省电模式成功!"},
        {"Exit Power Saving", IDC_EXIT_POWER_SAVING, 1, "改变省电模式成功!"},
        {"Setting", IDC_SETTING, 1, "设置压缩率成功!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_pCamera->ClearFrameLog();
        m_pDlg->OnClear();
        Button(c.button)->click();
        ASSERT_TRUE(m_pCamera->WaitForFrames(c.frames, 3000));
        EXPECT_TRUE(PumpUntil([&] { return LogEndsWith(std::string(") ") + c.lastLogLine); }))
            << LogText();
        const std::vector<Bytes> frames = m_pCamera->FrameLog();
        ASSERT_EQ(frames.size(), c.frames);
        // The second byte of a frame carries the serial number. For the size buttons this includes
        // the reset that follows; at() throws on a frame too short to hold it.
        for (const Bytes& frame : frames)
            EXPECT_EQ(frame.at(1), 5) << "the box's serial number";
    }
    EXPECT_EQ(m_boxes.Count(), 0u);

    // A number the box refuses: the prompt, and nothing goes out.
    m_pCamera->ClearFrameLog();
    Edit(IDC_SN)->setText("300");
    Button(IDC_REST)->click();
    EXPECT_EQ(m_boxes.Count(), 1u);
    // A frame sent by mistake gets time to arrive; an empty log read right after the click would
    // prove little.
    Pump(200);
    EXPECT_TRUE(m_pCamera->FrameLog().empty());
    // The refused 300 leaves the last accepted number in place.
    EXPECT_EQ(m_pDlg->m_nSerialNo, 5);
}

TEST_F(PortCommandTest, SettingWithABadTextWarnsAndSendsNothing)
{
    StartCamera();
    CreateDialog();
    OpenPort();
    ASSERT_TRUE(LogEndsWith("Open COM1 success, Baud rate 38400"));
    const char* const kRange = "Enter the compression rate in hexadecimal, from 00 to FF.";
    const char* const kLetters = "Please input the correct hexadecimal string!";
    // A character that is no hexadecimal digit, or a prefix with no digits after it, gets the
    // prompt about letters; empty or blank text and values above FF get the one about the range.
    // 100 is 256, the first value that does not fit a byte, and FFFFFFFF would be -1 as a signed
    // 32-bit number, so it must not pass as a small one.
    struct Case
    {
        const char* text;
        const char* box;
    } cases[] = {
        {"3G", kLetters}, {"0x", kLetters}, {"", kRange}, {"  ", kRange},
        {"1FF", kRange},  {"100", kRange},  {"FFFFFFFF", kRange},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // Emptied for each row, so that box 0 below is the one this click brought up.
        m_boxes.Clear();
        Edit(IDC_COMPRESS)->setText(c.text);
        Button(IDC_SETTING)->click();
        ASSERT_EQ(m_boxes.Count(), 1u);
        EXPECT_EQ(m_boxes.Boxes()[0].text, c.box);
    }
    Pump(100);
    EXPECT_TRUE(m_pCamera->FrameLog().empty());
    EXPECT_EQ(m_pDlg->Camera()->PeekCommand(), 0);
    EXPECT_EQ(m_pCamera->CompressRate(), 0x36) << "the camera's rate is untouched";
}

TEST_F(PortCommandTest, ImageSizeQueuesItsCommandBeforeTheReset)
{
    CCamSimConfig cfg;
    cfg.faults.nSlowReplyMs = 400; // keep both ids queued while we look
    StartCamera(cfg);
    CreateDialog();
    OpenPort();
    ASSERT_TRUE(LogEndsWith("Open COM1 success, Baud rate 38400"));
    Button(IDC_320X240)->click();
    // PeekCommand shows the oldest command still without a reply. The size command must therefore
    // be in front, and the reset moves up once the size reply has been taken in.
    EXPECT_EQ(m_pDlg->Camera()->PeekCommand(), CMD_IMAGE_SIZE);
    EXPECT_TRUE(PumpUntil([&] { return m_pDlg->Camera()->PeekCommand() == CMD_RESET; }));
    EXPECT_TRUE(LogEndsWith(") 复位成功!收到Init end!"));
}

TEST_F(PortCommandTest, ModifyChangesTheCameraRateAndClosesThePort)
{
    StartCamera();
    CreateDialog();
    OpenPort();
    ASSERT_TRUE(LogEndsWith("Open COM1 success, Baud rate 38400"));
    Select(IDC_NEW_BAUD, "115200");
    Button(IDC_MODIFY)->click();
    // The user did not click Close here: Modify closes the port itself after sending.
    EXPECT_TRUE(LogEndsWith(") Close com"));
    EXPECT_FALSE(Button(IDC_OPEN)->isHidden());
    ASSERT_TRUE(m_pCamera->WaitForFrames(1, 2000)) << "the frame left before the port closed";
    // Only the first frame is compared, because the window goes on to ask the camera at the new
    // rate and more frames can follow.
    EXPECT_EQ(m_pCamera->FrameLog()[0], (Bytes{0x56, 0x00, 0x24, 0x03, 0x01, 0x0D, 0xA6}));
    // The camera changes its rate on its own side, some time after the frame has left, so this is
    // waited for.
    EXPECT_TRUE(PumpUntil([&] { return m_pCamera->Baud() == 115200u; }));
    EXPECT_EQ(m_pDlg->Camera()->PeekCommand(), 0) << "Close clears the never-answered rate command";
    // Then the window asks the camera at the new rate, says so, and points
    // the rate box there; the port stays closed.
    ASSERT_TRUE(PumpUntil([&] { return LogEndsWith(") The camera now answers at 115200"); }, 5000))
        << LogText();
    EXPECT_EQ(Combo(IDC_BAUD)->currentText(), "115200");
    EXPECT_FALSE(m_pDlg->Camera()->IsPortOpen());
    EXPECT_TRUE(Button(IDC_OPEN)->isEnabled());

    // The camera now speaks 115200: reopening there works.
    OpenPort(0, "115200");
    // The camera no longer answers at the old rate, so the reply to Rest below shows that the port
    // really was opened at 115200.
    ASSERT_TRUE(LogEndsWith("Open COM1 success, Baud rate 115200"));
    Button(IDC_REST)->click();
    EXPECT_TRUE(LogEndsWith(") 复位成功!收到Init end!"));
}

// A camera that does not take the new rate, or answers at neither rate: the
// log says which, and the rate box follows only a rate that answered.
TEST_F(PortCommandTest, ModifySaysWhereTheCameraAnswersAfterwards)
{
    struct Case
    {
        const char* name;
        // Turns on the one fault of this row in the settings the camera is then started with, so
        // it has to run before StartCamera.
        std::function<void(CCamSimFaults&)> fault;
        std::string line;
        const char* box;
    } cases[] = {
        {"keeps its rate", [](CCamSimFaults& f) { f.bKeepsItsRate = true; },
         ") The camera still answers at 38400", "38400"},
        {"answers no one", [](CCamSimFaults& f) { f.bWrongSerial = true; },
         ") Error:The camera answers neither at 57600 nor at 38400 baud: try Find camera",
         "38400"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CCamSimConfig cfg;
        c.fault(cfg.faults);
        StartCamera(cfg);
        CreateDialog();
        OpenPort();
        // This sets the list of new rates, not the rate box. The box stays at 38400 in both rows:
        // in the first the camera still answers there, in the second no rate answered.
        Select(IDC_NEW_BAUD, "57600");
        Button(IDC_MODIFY)->click();
        // Read straight after the click, before the search for the camera can have ended; once its
        // result is logged, Open must be enabled again.
        EXPECT_FALSE(Button(IDC_OPEN)->isEnabled()) << "no Open while the camera is asked";
        ASSERT_TRUE(PumpUntil([&] { return LogEndsWith(c.line); }, 5000)) << LogText();
        EXPECT_EQ(Combo(IDC_BAUD)->currentText(), c.box);
        EXPECT_FALSE(m_pDlg->Camera()->IsPortOpen());
        EXPECT_TRUE(Button(IDC_OPEN)->isEnabled());
        // The dialog uses the camera's device, so it goes first and the camera after it; the next
        // row makes both anew.
        m_pDlg.reset();
        m_pCamera.reset();
    }
}
