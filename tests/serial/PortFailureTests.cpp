// Failures of the driver as values: the words made from them, what an owner
// that takes the values gets (and that no box is shown then), and the open
// failure kept by the driver.
#include "serial/SerialDevice.h"
#include "tests/serial/SerialTestSupport.h"

#include <cerrno>

namespace
{
// An owner that takes every failure as a value instead of the window's box,
// and notes the failures and hang-ups in the order they came.
class CValuePortOwner : public CRecordingPortOwner
{
public:
    void OnPortFailure(const CPortFailure& f) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures.push_back(f);
        m_events.push_back(std::string("failure ") + PortStepCall(f.step));
    }
    void OnPortHangUp() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back("hang-up");
    }
    std::vector<CPortFailure> Failures() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failures;
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<CPortFailure> m_failures;
    std::vector<std::string> m_events;
};

CPortFailure Failure(EPortStep step, int nError, UINT nPort)
{
    CPortFailure f;
    f.step = step;
    f.nError = nError;
    f.nPort = nPort;
    return f;
}

CPortFailure ShortWrite(DWORD dwWritten, DWORD dwLength, const std::string& frameText)
{
    CPortFailure f;
    f.step = EPortStep::ShortWrite;
    f.dwWritten = dwWritten;
    f.dwLength = dwLength;
    f.strFrameText = frameText;
    return f;
}
} // namespace

TEST(PortFailureText, EveryStepInTheWindowsWords)
{
    struct Case
    {
        CPortFailure failure;
        const char* pszCall;
        const char* pszText;
    };
    // clang-format off
    const Case cases[] = {
        {Failure(EPortStep::GetCommState, ENOTTY, 3), "GetCommState()",
         "WARNING:  GetCommState() Failed with the following error: \nInappropriate ioctl for device\nPort: 3\n"},
        {Failure(EPortStep::BuildCommDcb, EINVAL, 1), "BuildCommDCB()",
         "WARNING:  BuildCommDCB() Failed with the following error: \nInvalid argument\nPort: 1\n"},
        {Failure(EPortStep::SetCommState, EINVAL, 4), "SetCommState()",
         "WARNING:  SetCommState() Failed with the following error: \nInvalid argument\nPort: 4\n"},
        {Failure(EPortStep::SetCommTimeouts, EIO, 2), "SetCommTimeouts()",
         "WARNING:  SetCommTimeouts() Failed with the following error: \nInput/output error\nPort: 2\n"},
        {Failure(EPortStep::SetCommMask, EIO, 2), "SetCommMask()",
         "WARNING:  SetCommMask() Failed with the following error: \nInput/output error\nPort: 2\n"},
        {Failure(EPortStep::ClearCommError, EIO, 1), "ClearCommError()",
         "WARNING:  ClearCommError() Failed with the following error: \nInput/output error\nPort: 1\n"},
        {Failure(EPortStep::ReadFile, EIO, 1), "ReadFile()",
         "WARNING:  ReadFile() Failed with the following error: \nInput/output error\nPort: 1\n"},
        {Failure(EPortStep::WriteFile, EIO, 1), "WriteFile()",
         "WARNING:  WriteFile() Failed with the following error: \nInput/output error\nPort: 1\n"},
        {Failure(EPortStep::WriteFileWait, EIO, 1), "GetOverlappedResults() in WriteFile()",
         "WARNING:  GetOverlappedResults() in WriteFile() Failed with the following error: \n"
         "Input/output error\nPort: 1\n"},
        {Failure(EPortStep::WaitCommEvent, EIO, 2), "WaitCommEvent()",
         "WARNING:  WaitCommEvent() Failed with the following error: \nInput/output error\nPort: 2\n"},
        // The frame's text ends at its first zero byte: 56 00 ... is "V".
        {ShortWrite(0, 5, "V"), "WriteFile()",
         "WARNING: WriteFile() error.. Bytes Sent: 0; Message Length: 5 V\n"},
        {ShortWrite(3, 16, ""), "WriteFile()",
         "WARNING: WriteFile() error.. Bytes Sent: 3; Message Length: 16 \n"},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszCall);
        EXPECT_STREQ(PortStepCall(c.failure.step), c.pszCall);
        EXPECT_EQ(PortFailureText(c.failure), c.pszText);
    }
}

// An owner that does not take the values gets what the window shows: the
// box for a failed call, the error line for a short write.
TEST(PortFailureDefault, BoxForAFailedCallErrorLineForAShortWrite)
{
    CMessageBoxRecorder boxes;
    CRecordingPortOwner owner;
    ISerialPortOwner& asOwner = owner;

    asOwner.OnPortFailure(Failure(EPortStep::ReadFile, EIO, 2));
    ASSERT_EQ(boxes.Count(), 1u);
    const RecordedBox box = boxes.Boxes()[0];
    EXPECT_EQ(
        box.text,
        "WARNING:  ReadFile() Failed with the following error: \nInput/output error\nPort: 2\n");
    EXPECT_EQ(box.caption, "Application Error");
    EXPECT_EQ(box.icon, MbIcon::Error);
    EXPECT_TRUE(owner.Errors().empty());

    asOwner.OnPortFailure(ShortWrite(1, 7, "V"));
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(owner.Errors(),
              std::vector<std::string>{
                  "WARNING: WriteFile() error.. Bytes Sent: 1; Message Length: 7 V\n"});
}

// A configuration call that fails reaches an owner that takes values as one
// value, on the thread that called Init, and no box is shown.
TEST_F(SerialPortTest, ConfigurationFailureIsOneValueAndNoBox)
{
    struct Case
    {
        const char* name;
        bool bDevNull;
        char parity;
        EPortStep step;
        int nError;
    };
    const Case cases[] = {
        {"not a terminal", true, 'N', EPortStep::GetCommState, ENOTTY},
        {"unknown parity", false, 'X', EPortStep::BuildCommDcb, EINVAL},
        {"parity a pty refuses", false, 'E', EPortStep::SetCommState, EINVAL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = c.bDevNull ? "/dev/null" : m_pty.SlavePath();
        m_port.SetPortMap(MapAllPorts(path));
        CValuePortOwner owner;
        EXPECT_TRUE(m_port.Init(&owner, 3, 115200, c.parity));
        const std::vector<CPortFailure> failures = owner.Failures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].step, c.step);
        EXPECT_EQ(failures[0].nError, c.nError);
        EXPECT_EQ(failures[0].strDevice, path);
        EXPECT_EQ(failures[0].nPort, 3u);
        EXPECT_FALSE(failures[0].bHungUp);
        EXPECT_EQ(owner.Events(),
                  std::vector<std::string>{std::string("failure ") + PortStepCall(c.step)});
        EXPECT_EQ(m_boxes.Count(), 0u);
        m_port.StopMonitor(); // closes nothing: no thread ran; the next Init closes the device
    }
}

// The far end goes: the read failure comes as a value that says the device
// hung up, before the one hang-up call; writes after it are short writes
// with their counts and the frame's text.
TEST_F(SerialPortTest, HangUpComesAsAValueBeforeTheHangUpCall)
{
    CValuePortOwner owner;
    ASSERT_TRUE(Open(owner));
    CStopAtExit stop(m_port);
    ASSERT_TRUE(m_port.StartMonitor());
    const std::vector<BYTE> bytes = Pattern(4);
    ASSERT_TRUE(m_pty.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(WaitUntil([&] { return owner.Calls() == 4; }));
    m_pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return owner.Events().size() == 2; }));
    EXPECT_EQ(owner.Events(), (std::vector<std::string>{"failure ReadFile()", "hang-up"}));
    CPortFailure read = owner.Failures()[0];
    EXPECT_EQ(read.step, EPortStep::ReadFile);
    EXPECT_EQ(read.nError, EIO);
    EXPECT_EQ(read.strDevice, m_pty.SlavePath());
    EXPECT_EQ(read.nPort, 1u);
    EXPECT_TRUE(read.bHungUp);

    const BYTE frame[] = {0x56, 0x00, 0x26, 0x00, 0x01};
    m_port.Write(frame, sizeof frame);
    EXPECT_FALSE(m_port.WaitForSendComplete(5000));
    ASSERT_EQ(owner.Failures().size(), 2u);
    CPortFailure shortWrite = owner.Failures()[1];
    EXPECT_EQ(shortWrite.step, EPortStep::ShortWrite);
    EXPECT_EQ(shortWrite.nError, 0);
    EXPECT_EQ(shortWrite.dwWritten, 0u);
    EXPECT_EQ(shortWrite.dwLength, 5u);
    EXPECT_EQ(shortWrite.strFrameText, "V");
    EXPECT_TRUE(shortWrite.bHungUp);
    EXPECT_EQ(owner.Events(),
              (std::vector<std::string>{"failure ReadFile()", "hang-up", "failure WriteFile()"}));
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_TRUE(owner.Errors().empty()) << "the short write went to OnPortFailure only";
}

// Why the last Init could not open its device, as a value; the sentence the
// window shows is made from it.
TEST_F(SerialPortTest, OpenFailureIsKeptAsDeviceAndErrno)
{
    const std::string missing = "/dev/kmv210-no-such-tty";
    CPortMap map = MapAllPorts(m_pty.SlavePath());
    map.Set(2, missing);
    m_port.SetPortMap(map);

    ASSERT_FALSE(m_port.Init(&m_owner, 2, 115200));
    COpenFailure failure = m_port.GetLastOpenFailure();
    EXPECT_EQ(failure.strDevice, missing);
    EXPECT_EQ(failure.nError, ENOENT);
    EXPECT_EQ(m_port.GetLastOpenError(), CommOpenFailureText(missing, ENOENT));

    ASSERT_TRUE(m_port.Init(&m_owner, 1, 115200));
    failure = m_port.GetLastOpenFailure();
    EXPECT_EQ(failure.strDevice, m_pty.SlavePath());
    EXPECT_EQ(failure.nError, 0);
    EXPECT_EQ(m_port.GetLastOpenError(), "");

    CSerialPort other;
    other.SetPortMap(map);
    CRecordingPortOwner otherOwner;
    ASSERT_FALSE(other.Init(&otherOwner, 1, 115200));
    EXPECT_EQ(other.GetLastOpenFailure().strDevice, m_pty.SlavePath());
    EXPECT_EQ(other.GetLastOpenFailure().nError, EBUSY);
    EXPECT_EQ(m_boxes.Count(), 0u);
}
