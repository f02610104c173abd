// The driver over real pseudo-terminals: the receive and send paths, opening,
// configuration failures, line speeds and settings, preconditions.
#include "tests/serial/SerialTestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// A descriptor of the test's own on the slave, opened before the driver takes
// the device, to look at (and prepare) the settings the driver leaves there.
class CSlaveProbe
{
public:
    explicit CSlaveProbe(const std::string& path) : m_fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~CSlaveProbe()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Fd() const { return m_fd; }
    // Cooked line at 9600 baud: what a terminal looks like before the driver.
    bool MakeCooked9600()
    {
        termios tio;
        if (tcgetattr(m_fd, &tio) != 0)
            return false;
        tio.c_lflag |= ICANON | ECHO | ISIG;
        tio.c_iflag |= ICRNL;
        tio.c_oflag |= OPOST;
        cfsetspeed(&tio, B9600);
        return tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }
    CLineState Line() const
    {
        CLineState state{};
        EXPECT_TRUE(ProbeLine(m_fd, state));
        return state;
    }

private:
    int m_fd;
};

std::string ErrorText(int nError)
{
    return std::strerror(nError);
}
} // namespace

TEST_F(SerialPortTest, BurstArrivesAsOneCallPerByteInOrder)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_port.StartMonitor());
    const std::vector<BYTE> burst = Pattern(3000);
    ASSERT_TRUE(m_pty.Write(burst.data(), burst.size()));

    ASSERT_TRUE(WaitUntil([&] { return m_owner.Calls() >= burst.size(); }));
    EXPECT_EQ(m_owner.Calls(), burst.size());
    EXPECT_TRUE(m_owner.EveryCountWasOne());
    EXPECT_EQ(m_owner.Bytes(), burst);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// A line is not quiet while bytes wait for the receiver: not only at the
// device, but also read by the monitoring thread and held back because the
// receiver is busy (on a loaded host, its receive pass holds its own lock).
TEST_F(SerialPortTest, BytesReadButNotYetHandedOverAreStillWaiting)
{
    CSlaveProbe probe(m_pty.SlavePath());
    ASSERT_GE(probe.Fd(), 0);
    ASSERT_TRUE(Open());
    EXPECT_FALSE(m_port.InputWaiting()) << "nothing has arrived";
    const std::vector<BYTE> burst = Pattern(100);
    ASSERT_TRUE(m_pty.Write(burst.data(), burst.size()));
    ASSERT_TRUE(WaitUntil([&] { return QueuedBytes(probe.Fd()) == int(burst.size()); }));
    EXPECT_TRUE(m_port.InputWaiting()) << "queued at the device";

    m_owner.Gate().Arm(); // the receiver holds the first byte
    ASSERT_TRUE(m_port.StartMonitor());
    ASSERT_TRUE(m_owner.Gate().WaitEntered(10000));
    ASSERT_EQ(QueuedBytes(probe.Fd()), 0) << "the monitoring thread read them all at once";
    EXPECT_TRUE(m_port.InputWaiting()) << "99 bytes read, none of them handed over yet";

    m_owner.Gate().Release();
    ASSERT_TRUE(WaitUntil([&] { return m_owner.Calls() >= burst.size(); }));
    EXPECT_EQ(m_owner.Bytes(), burst);
    EXPECT_FALSE(m_port.InputWaiting()) << "every byte handed over";
}

TEST_F(SerialPortTest, WriteReplacesAFrameTheThreadHasNotTaken)
{
    const std::vector<BYTE> first{0x56, 0x00, 0x26, 0x00, 0x01};
    const std::vector<BYTE> second{0x56, 0x00, 0x36, 0x01};
    const std::vector<BYTE> third{0x56, 0x00, 0x34, 0x01, 0x00};
    ASSERT_TRUE(Open());
    // No thread yet: the send request stays unserviced while both arrive.
    m_port.Write(first.data(), static_cast<DWORD>(first.size()));
    m_port.Write(second.data(), static_cast<DWORD>(second.size()));
    EXPECT_FALSE(m_port.WaitForSendComplete(0));
    ASSERT_TRUE(m_port.StartMonitor());
    ASSERT_TRUE(m_port.WaitForSendComplete(5000));
    m_port.Write(third.data(), static_cast<DWORD>(third.size()));
    ASSERT_TRUE(m_port.WaitForSendComplete(5000));

    // Both frames have left the device: whatever else was sent is queued too.
    std::vector<BYTE> expected = second;
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_EQ(m_pty.Read(expected.size(), 5000), expected);
    EXPECT_EQ(QueuedBytes(m_pty.Master()), 0);
}

TEST_F(SerialPortTest, WaitForSendCompleteReturnsOnceTheFrameWasWritten)
{
    ASSERT_TRUE(Open());
    EXPECT_TRUE(m_port.WaitForSendComplete(0)); // nothing handed over yet
    const std::vector<BYTE> frame = Pattern(16);
    m_port.Write(frame.data(), static_cast<DWORD>(frame.size()));
    EXPECT_FALSE(m_port.WaitForSendComplete(20)); // no thread to write it
    ASSERT_TRUE(m_port.StartMonitor());
    ASSERT_TRUE(m_port.WaitForSendComplete(5000));
    EXPECT_EQ(m_pty.Read(16, 5000), frame);
    for (int round = 1; round < 20; ++round)
    {
        const std::vector<BYTE> next = Pattern(16, static_cast<BYTE>(round));
        m_port.Write(next.data(), static_cast<DWORD>(next.size()));
        ASSERT_TRUE(m_port.WaitForSendComplete(5000));
        ASSERT_EQ(m_pty.Read(16, 5000), next) << "round " << round;
    }
}

TEST_F(SerialPortTest, MissingDeviceFailsSilentlyThenARealOneOpens)
{
    CPortMap map = MapAllPorts(m_pty.SlavePath());
    map.Set(2, "/dev/kmv210-no-such-tty");
    m_port.SetPortMap(map);

    EXPECT_FALSE(m_port.Init(&m_owner, 2, 115200));
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(m_port.GetDevicePath(), "/dev/kmv210-no-such-tty");
    EXPECT_NE(m_port.GetLastOpenError().find("no such device"), std::string::npos) << m_port.GetLastOpenError();
    EXPECT_NE(m_port.GetLastOpenError().find("/dev/kmv210-no-such-tty"), std::string::npos);

    ASSERT_TRUE(m_port.Init(&m_owner, 1, 115200));
    EXPECT_EQ(m_port.GetLastOpenError(), "");
    EXPECT_EQ(m_port.GetDevicePath(), m_pty.SlavePath());
    ASSERT_TRUE(m_port.StartMonitor());
    const std::vector<BYTE> bytes = Pattern(10);
    ASSERT_TRUE(m_pty.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(WaitUntil([&] { return m_owner.Calls() == bytes.size(); }));
    EXPECT_EQ(m_owner.Bytes(), bytes);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(SerialPortTest, SecondOpenerOfADeviceIsToldItIsBusy)
{
    ASSERT_TRUE(Open());
    CSerialPort other;
    other.SetPortMap(MapAllPorts(m_pty.SlavePath()));
    CRecordingPortOwner otherOwner;
    EXPECT_FALSE(other.Init(&otherOwner, 1, 115200));
    EXPECT_NE(other.GetLastOpenError().find("busy in another program"), std::string::npos)
        << other.GetLastOpenError();
    EXPECT_EQ(m_boxes.Count(), 0u);

    // The stop closes the device; then it is free again.
    ASSERT_TRUE(m_port.StartMonitor());
    m_port.StopMonitor();
    EXPECT_TRUE(other.Init(&otherOwner, 1, 115200)) << other.GetLastOpenError();
}

// A configuration call that fails shows one box naming it, skips the calls
// after it, still purges, and Init returns TRUE.
struct ConfigFailureCase
{
    const char* pszLabel;
    bool bDevNull;
    UINT baud;
    char parity;
    UINT databits;
    UINT stopbits;
    const char* pszCall;
    int nError;
    bool bSettingsUntouched; // the call that applies the settings was skipped
};

class SerialConfigFailureTest : public SerialPortTest, public ::testing::WithParamInterface<ConfigFailureCase>
{
};

TEST_P(SerialConfigFailureTest, ReportsTheCallSkipsTheRestAndPurges)
{
    const ConfigFailureCase& c = GetParam();
    const std::string path = c.bDevNull ? "/dev/null" : m_pty.SlavePath();
    m_port.SetPortMap(MapAllPorts(path));
    CSlaveProbe probe(m_pty.SlavePath());
    ASSERT_GE(probe.Fd(), 0);
    ASSERT_TRUE(probe.MakeCooked9600());
    const CLineState before = probe.Line();
    ASSERT_TRUE(m_pty.Write("abc\n", 4));
    ASSERT_TRUE(WaitUntil([&] { return QueuedBytes(probe.Fd()) == 4; }));

    EXPECT_TRUE(m_port.Init(&m_owner, 3, c.baud, c.parity, c.databits, c.stopbits));

    ASSERT_EQ(m_boxes.Count(), 1u);
    const RecordedBox box = m_boxes.Boxes()[0];
    EXPECT_EQ(box.text, std::string("WARNING:  ") + c.pszCall + " Failed with the following error: \n" +
                            ErrorText(c.nError) + "\nPort: 3\n");
    EXPECT_EQ(box.caption, "Application Error");
    EXPECT_EQ(box.icon, MbIcon::Error);
    if (!c.bDevNull)
    {
        EXPECT_EQ(QueuedBytes(probe.Fd()), 0) << "input not purged";
    }
    if (c.bSettingsUntouched)
    {
        EXPECT_EQ(probe.Line(), before);
    }
    EXPECT_EQ(m_port.GetLastOpenError(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SerialConfigFailureTest,
    ::testing::Values(ConfigFailureCase{"NotATerminal", true, 115200, 'N', 8, 1, "GetCommState()", ENOTTY, true},
                      ConfigFailureCase{"UnknownParity", false, 115200, 'X', 8, 1, "BuildCommDCB()", EINVAL, true},
                      ConfigFailureCase{"NineDataBits", false, 115200, 'N', 9, 1, "BuildCommDCB()", EINVAL, true},
                      ConfigFailureCase{"ThreeStopBits", false, 115200, 'N', 8, 3, "BuildCommDCB()", EINVAL, true},
                      ConfigFailureCase{"ZeroBaud", false, 0, 'N', 8, 1, "BuildCommDCB()", EINVAL, true},
                      // A pseudo-terminal keeps 8 bits without parity.
                      ConfigFailureCase{"ParityRefused", false, 115200, 'E', 8, 1, "SetCommState()", EINVAL, false},
                      ConfigFailureCase{"SevenBitsRefused", false, 115200, 'N', 7, 1, "SetCommState()", EINVAL,
                                        false}),
    [](const ::testing::TestParamInfo<ConfigFailureCase>& info) { return std::string(info.param.pszLabel); });

// Every rate of the port list and some between, read back by the kernel.
class SerialBaudTest : public SerialPortTest, public ::testing::WithParamInterface<UINT>
{
};

TEST_P(SerialBaudTest, RateReachesTheDevice)
{
    CSlaveProbe probe(m_pty.SlavePath());
    ASSERT_GE(probe.Fd(), 0);
    ASSERT_TRUE(Open(m_owner, GetParam()));
    EXPECT_EQ(m_boxes.Count(), 0u);
    const CLineState line = probe.Line();
    EXPECT_EQ(line.ospeed, GetParam());
    EXPECT_EQ(line.ispeed, GetParam());
    EXPECT_EQ(line.cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<unsigned>(CS8));
    EXPECT_EQ(line.lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.iflag & (IXON | IXOFF | ICRNL), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, SerialBaudTest,
                         ::testing::Values(9600u, 14400u, 19200u, 38400u, 57600u, 115200u, 128000u, 230400u,
                                           256000u));

TEST_F(SerialPortTest, ClosingRestoresThePreviousSettings)
{
    CSlaveProbe probe(m_pty.SlavePath());
    ASSERT_GE(probe.Fd(), 0);
    ASSERT_TRUE(probe.MakeCooked9600());
    const CLineState before = probe.Line();

    // Closed by the monitoring thread at the stop request...
    ASSERT_TRUE(Open(m_owner, 256000));
    EXPECT_EQ(probe.Line().ospeed, 256000u);
    EXPECT_NE(probe.Line(), before);
    ASSERT_TRUE(m_port.StartMonitor());
    m_port.StopMonitor();
    EXPECT_EQ(probe.Line(), before);

    // ... and by the driver going away while the port is open.
    {
        CSerialPort port;
        port.SetPortMap(MapAllPorts(m_pty.SlavePath()));
        ASSERT_TRUE(port.Init(&m_owner, 1, 128000));
        EXPECT_EQ(probe.Line().ospeed, 128000u);
    }
    EXPECT_EQ(probe.Line(), before);
}

TEST_F(SerialPortTest, EventMaskWithoutReceivedCharactersReadsNothing)
{
    ASSERT_TRUE(m_port.Init(&m_owner, 1, 115200, 'N', 8, 1, CSerialPort::EV_CTS));
    ASSERT_TRUE(m_port.StartMonitor());
    ASSERT_TRUE(m_pty.Write("xyz", 3));
    // The thread still serves sends; by the time one is done it has seen the
    // input become readable, had it been watching.
    const BYTE frame[] = {0x56, 0x00, 0x11, 0x00};
    for (int i = 0; i < 5; ++i)
    {
        m_port.Write(frame, sizeof frame);
        ASSERT_TRUE(m_port.WaitForSendComplete(5000));
    }
    EXPECT_EQ(m_owner.Calls(), 0u);
}

struct BadInitCase
{
    const char* pszLabel;
    bool bOwner;
    UINT portnr;
    const char* pszCondition;
};

class SerialBadInitTest : public SerialPortTest, public ::testing::WithParamInterface<BadInitCase>
{
};

TEST_P(SerialBadInitTest, AssertsAndRefuses)
{
    const BadInitCase& c = GetParam();
    m_expectedAsserts = {c.pszCondition};
    EXPECT_FALSE(m_port.Init(c.bOwner ? &m_owner : nullptr, c.portnr, 115200));
    EXPECT_EQ(m_port.GetDevicePath(), ""); // nothing was opened
    // The device is still free.
    CSerialPort other;
    other.SetPortMap(MapAllPorts(m_pty.SlavePath()));
    EXPECT_TRUE(other.Init(&m_owner, 1, 115200));
}

INSTANTIATE_TEST_SUITE_P(
    Preconditions, SerialBadInitTest,
    ::testing::Values(BadInitCase{"PortZero", true, 0, "portnr > 0 && portnr < 5"},
                      BadInitCase{"PortFive", true, 5, "portnr > 0 && portnr < 5"},
                      BadInitCase{"NoOwner", false, 1, "pPortOwner != NULL"}),
    [](const ::testing::TestParamInfo<BadInitCase>& info) { return std::string(info.param.pszLabel); });

TEST_F(SerialPortTest, WriteOnAClosedPortAssertsAndTakesNoFrame)
{
    const BYTE frame[] = {0x56, 0x00, 0x26, 0x00};
    m_port.Write(frame, sizeof frame); // never opened
    EXPECT_TRUE(m_port.WaitForSendComplete(0)) << "a frame was taken";
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_port.StartMonitor());
    m_port.StopMonitor();
    m_port.Write(frame, sizeof frame); // closed by the stop
    EXPECT_TRUE(m_port.WaitForSendComplete(0)) << "a frame was taken";
    m_expectedAsserts = {"m_hComm != 0", "m_hComm != 0"};
}

TEST_F(SerialPortTest, FrameLongerThanTheSendBufferIsRefused)
{
    ASSERT_TRUE(m_port.Init(&m_owner, 1, 115200, 'N', 8, 1, CSerialPort::EV_RXCHAR, 8));
    ASSERT_TRUE(m_port.StartMonitor());
    const std::vector<BYTE> fits = Pattern(8);
    const std::vector<BYTE> tooLong = Pattern(9, 100);
    m_port.Write(tooLong.data(), static_cast<DWORD>(tooLong.size()));
    m_port.Write(fits.data(), static_cast<DWORD>(fits.size()));
    ASSERT_TRUE(m_port.WaitForSendComplete(5000));
    m_expectedAsserts = {"length <= m_nSendBufSize"};
    EXPECT_EQ(m_pty.Read(8, 5000), fits);
    EXPECT_EQ(QueuedBytes(m_pty.Master()), 0);
}
