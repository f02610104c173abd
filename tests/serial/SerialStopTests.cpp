// Stopping the monitoring thread: the silent stop, a restart by Init, a device
// that hangs up, and the forced stop of a thread that is stuck.
#include "tests/serial/SerialTestSupport.h"

#include <poll.h>

namespace
{
// Whether the master sees every slave descriptor closed.
bool SlaveClosed(const CPtyPair& pty)
{
    pollfd pfd{pty.Master(), POLLIN, 0};
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLHUP) != 0;
}

void Send(CPtyPair& pty, const std::vector<BYTE>& bytes)
{
    ASSERT_TRUE(pty.Write(bytes.data(), bytes.size()));
}
} // namespace

TEST_F(SerialPortTest, StopMonitorWithoutAThreadIsSilent)
{
    EXPECT_TRUE(m_port.StopMonitor()); // never opened
    ASSERT_TRUE(Open());
    EXPECT_TRUE(m_port.StopMonitor()); // open, never monitored: stays open
    EXPECT_EQ(m_boxes.Count(), 0u);
    const BYTE frame[] = {0x56, 0x00, 0x26, 0x00};
    m_port.Write(frame, sizeof frame); // no assertion: the port is open
    ASSERT_TRUE(m_port.StartMonitor());
    ASSERT_TRUE(m_port.WaitForSendComplete(5000));
    EXPECT_EQ(m_pty.Read(4, 5000), std::vector<BYTE>(frame, frame + 4));
}

TEST_F(SerialPortTest, StopRightAfterStartEndsTheThreadAndClosesThePort)
{
    const int nBefore = CSerialPort::MonitorThreadCount();
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE(Open());
        ASSERT_TRUE(m_port.StartMonitor());
        m_port.StopMonitor();
        ASSERT_TRUE(WaitUntil([&] { return CSerialPort::MonitorThreadCount() == nBefore; })) << "round " << round;
        ASSERT_TRUE(SlaveClosed(m_pty)) << "round " << round;
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(SerialPortTest, InitWhileMonitoringRestartsCleanly)
{
    const int nBefore = CSerialPort::MonitorThreadCount();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_port.StartMonitor());
    Send(m_pty, Pattern(5));
    ASSERT_TRUE(WaitUntil([&] { return m_owner.Calls() == 5; }));

    CRecordingPortOwner second;
    CStopAtExit stop(m_port);
    ASSERT_TRUE(Open(second));
    ASSERT_TRUE(m_port.StartMonitor());
    EXPECT_TRUE(WaitUntil([&] { return CSerialPort::MonitorThreadCount() == nBefore + 1; }));
    const std::vector<BYTE> bytes = Pattern(50, 9);
    Send(m_pty, bytes);
    ASSERT_TRUE(WaitUntil([&] { return second.Calls() == bytes.size(); }));
    EXPECT_EQ(second.Bytes(), bytes);
    EXPECT_EQ(m_owner.Calls(), 5u);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(SerialPortTest, HangUpIsReportedOnceAndNeverSpins)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_port.StartMonitor());
    Send(m_pty, Pattern(20));
    ASSERT_TRUE(WaitUntil([&] { return m_owner.Calls() == 20; }));
    m_pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return m_boxes.Count() == 1; }));
    const RecordedBox box = m_boxes.Boxes()[0];
    EXPECT_EQ(box.text, "WARNING:  ReadFile() Failed with the following error: \nInput/output error\nPort: 1\n");
    EXPECT_EQ(box.caption, "Application Error");

    // Sends fail with the short-write warning and no further box; the frame's
    // text ends at its first zero byte.
    const BYTE frame[] = {0x56, 0x00, 0x26, 0x00, 0x01};
    for (int i = 0; i < 3; ++i)
    {
        m_port.Write(frame, sizeof frame);
        EXPECT_FALSE(m_port.WaitForSendComplete(5000));
    }
    const std::vector<std::string> errors = m_owner.Errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "WARNING: WriteFile() error.. Bytes Sent: 0; Message Length: 5 V\n");

    // Idle after the hang-up: nothing may wake the thread any more. A
    // thread polling a dead descriptor wakes thousands of times here.
    const DWORD nWakes = m_port.GetWakeCount();
    EXPECT_FALSE(WaitUntil([&] { return m_port.GetWakeCount() != nWakes; }, 300));
    EXPECT_EQ(m_boxes.Count(), 1u);

    // A normal stop (no forced-stop box), and the driver opens again.
    m_port.StopMonitor();
    EXPECT_EQ(m_boxes.Count(), 1u);
    CPtyPair fresh;
    m_port.SetPortMap(MapAllPorts(fresh.SlavePath()));
    CRecordingPortOwner second;
    CStopAtExit stop(m_port);
    ASSERT_TRUE(Open(second));
    ASSERT_TRUE(m_port.StartMonitor());
    Send(fresh, Pattern(8));
    ASSERT_TRUE(WaitUntil([&] { return second.Calls() == 8; }));
    EXPECT_EQ(second.Bytes(), Pattern(8));
    EXPECT_EQ(m_boxes.Count(), 1u);
}

// The thread is stuck in the hang-up box when the owner stops it: after about
// a second it is stopped by force. Once released it must not touch any port:
// the next session got the same descriptor number (its device was opened
// right after the old one was closed) and keeps working.
TEST_F(SerialPortTest, ThreadStuckInABoxIsForceStoppedAndStaysHarmless)
{
    CBlockingMessageBox boxes;
    SetApplicationTitle("KM_V210");
    const int nBefore = CSerialPort::MonitorThreadCount();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_port.StartMonitor());
    m_pty.CloseMaster();
    ASSERT_TRUE(boxes.Gate().WaitEntered());

    EXPECT_TRUE(m_port.StopMonitor());
    std::vector<RecordedBox> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].text.find("ReadFile()"), std::string::npos);
    EXPECT_EQ(shown[1].text, "线程强制退出!");
    EXPECT_EQ(shown[1].caption, "KM_V210");

    CPtyPair next;
    m_port.SetPortMap(MapAllPorts(next.SlavePath()));
    CRecordingPortOwner second;
    CStopAtExit stop(m_port);
    ASSERT_TRUE(Open(second));
    ASSERT_TRUE(m_port.StartMonitor());
    boxes.Gate().Release();
    ASSERT_TRUE(WaitUntil([&] { return CSerialPort::MonitorThreadCount() == nBefore + 1; }));

    const std::vector<BYTE> bytes = Pattern(40);
    Send(next, bytes);
    ASSERT_TRUE(WaitUntil([&] { return second.Calls() == bytes.size(); }));
    EXPECT_EQ(second.Bytes(), bytes);
    const BYTE frame[] = {0x56, 0x00, 0x36, 0x01, 0x00};
    m_port.Write(frame, sizeof frame);
    ASSERT_TRUE(m_port.WaitForSendComplete(5000));
    EXPECT_EQ(next.Read(5, 5000), std::vector<BYTE>(frame, frame + 5));
    EXPECT_EQ(m_owner.Calls(), 0u);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(m_owner.Errors().size(), 0u);
}

// The thread is stuck in the receiver with bytes still queued. Released after
// the forced stop, it must not read another byte nor close the device, which
// stays open until the next Init; that Init opens the same device again.
TEST_F(SerialPortTest, ThreadStuckInTheReceiverReadsNothingAfterTheForcedStop)
{
    const int nBefore = CSerialPort::MonitorThreadCount();
    m_owner.Gate().Arm();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_port.StartMonitor());
    Send(m_pty, Pattern(10));
    ASSERT_TRUE(m_owner.Gate().WaitEntered());

    EXPECT_TRUE(m_port.StopMonitor());
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, "线程强制退出!");
    m_owner.Gate().Release();
    ASSERT_TRUE(WaitUntil([&] { return CSerialPort::MonitorThreadCount() == nBefore; }));
    EXPECT_EQ(m_owner.Calls(), 1u);
    EXPECT_FALSE(SlaveClosed(m_pty)) << "the abandoned thread closed the device";

    CRecordingPortOwner second;
    CStopAtExit stop(m_port);
    ASSERT_TRUE(Open(second)) << m_port.GetLastOpenError();
    ASSERT_TRUE(m_port.StartMonitor());
    const std::vector<BYTE> bytes = Pattern(200, 3);
    Send(m_pty, bytes);
    ASSERT_TRUE(WaitUntil([&] { return second.Calls() == bytes.size(); }));
    EXPECT_EQ(second.Bytes(), bytes);
    EXPECT_EQ(m_owner.Calls(), 1u);
    EXPECT_EQ(m_boxes.Count(), 1u);
}
