// Starting and stopping the receive thread on a real port (a pty): quick
// open/close cycles, and a thread stuck in an owner call.
#include "tests/camera/CameraTestUtil.h"
#include "tests/camera/EngineOnDevice.h"
#include "tests/support/Pty.h"

#include <gtest/gtest.h>

namespace
{
// A stop that comes right after the start still ends the new thread.
TEST(RecvThread, OpenAndCloseAtOnceLeaveNoThreadAndPostNothing)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    CEngineOnDevice device;
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(device.Open(pty.SlavePath(), 38400));
        device.engine.ClosePort();
        ASSERT_TRUE(WaitUntil([] { return CSerialCamera::RecvThreadCount() == 0; }, 10000)) << "cycle " << i;
    }
    EXPECT_TRUE(device.window.Messages().empty());
}

// The receive thread blocks inside LogMessage. ClosePort gives up after its
// polls, posts lParam 2, and returns; the buffer lock is free again, the port
// opens again with a new thread, and when the old call finally returns the
// old thread ends without another owner call.
TEST(RecvThread, StuckThreadIsStoppedByForceAndTouchesNothingAfterwards)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    CEngineOnDevice device;
    ASSERT_TRUE(device.Open(pty.SlavePath(), 38400));
    device.owner.BlockIn("Log:拍照成功!");
    device.engine.PushCommand(CMD_PHOTO);
    ASSERT_TRUE(pty.Write("\x76\x00\x36\x00\x00", 5));
    ASSERT_TRUE(device.owner.WaitUntilBlocked(10000));

    device.engine.ClosePort();
    ASSERT_EQ(device.window.Messages().size(), 1u);
    EXPECT_EQ(device.window.Messages()[0].message, WM_PROCESS_THREAD);
    EXPECT_EQ(device.window.Messages()[0].wParam, 0u);
    EXPECT_EQ(device.window.Messages()[0].lParam, 2);
    EXPECT_FALSE(device.engine.IsPortOpen());
    std::shared_ptr<CThread> pOld = device.engine.LastAbandonedRecvThread();
    ASSERT_TRUE(pOld);
    EXPECT_TRUE(pOld->IsRunning());

    // m_csRecv was taken away from the stuck thread: bytes and a new thread get through.
    Feed(device.engine, B("01 02"));
    EXPECT_EQ(device.engine.SnapshotReceiveBuffer(), (Bytes{0x01, 0x02}));
    device.engine.ClearReceiveBuffer();
    ASSERT_TRUE(device.Open(pty.SlavePath(), 38400));
    device.engine.ClearCommands();
    device.engine.PushCommand(CMD_COMPRESS_RATE);
    ASSERT_TRUE(pty.Write("\x76\x00\x31\x00\x00", 5));
    ASSERT_TRUE(device.owner.WaitForCall("Log:设置压缩率成功!", 1, 10000));
    std::vector<std::string> callsBeforeRelease = device.owner.Calls();

    device.owner.Release();
    ASSERT_TRUE(pOld->Join(10000));
    EXPECT_EQ(pOld->GetExitCode(), 100u);
    EXPECT_EQ(device.owner.Calls(), callsBeforeRelease); // no ReadImageLength from the old thread
    EXPECT_EQ(device.engine.PeekCommand(), 0);

    device.engine.ClosePort();
    EXPECT_EQ(device.window.Messages().size(), 1u); // the new thread stopped in time
    EXPECT_TRUE(WaitUntil([] { return CSerialCamera::RecvThreadCount() == 0; }, 10000));
}

// An engine the test itself deletes, opened on a pty, whose receive thread
// is stuck inside a pass (in the owner's LogMessage, holding m_csRecv).
struct CEngineGoingAway
{
    CPtyPair pty;
    CMessageBoxRecorder boxes;
    CMessageRecorder window;
    std::unique_ptr<CSerialCamera> pEngine = std::make_unique<CSerialCamera>(&window, &owner);
    CRecordingCameraOwner owner{*pEngine};

    bool OpenWithAStuckPass()
    {
        CPortMap map;
        map.Set(1, pty.SlavePath());
        pEngine->Port().SetPortMap(map);
        if (!pty.Ok() || !pEngine->OpenPort(&owner, 1, 38400, 'N', 8, 1, 9, 512))
            return false;
        owner.BlockIn("Log:改变省电模式成功!");
        pEngine->PushCommand(CMD_POWER_SAVING_ON);
        return pty.Write("\x76\x00\x3E\x00\x00", 5) && owner.WaitUntilBlocked(10000);
    }
};

// An abandoned thread may outlive its engine: when its call returns it must
// not touch the engine that is gone.
TEST(RecvThread, AbandonedThreadOutlivesItsEngine)
{
    CEngineGoingAway rig;
    ASSERT_TRUE(rig.OpenWithAStuckPass());
    rig.pEngine->ClosePort();
    std::shared_ptr<CThread> pOld = rig.pEngine->LastAbandonedRecvThread();
    ASSERT_TRUE(pOld);
    rig.pEngine.reset();
    rig.owner.Release();
    ASSERT_TRUE(pOld->Join(10000));
    EXPECT_EQ(pOld->GetExitCode(), 100u);
}
// The port's monitoring thread delivers a byte while a stuck receive thread
// holds the buffer lock: it waits for the lock inside the engine. The forced
// stop lets it go; ClosePort must not return (and the engine must not go)
// before that delivery has ended, and no byte may land after ClosePort
// emptied the buffer.
TEST(RecvThread, AByteWaitingForTheBufferLockNeverOutlivesClosePort)
{
    CEngineGoingAway rig;
    ASSERT_TRUE(rig.OpenWithAStuckPass());
    // The monitoring thread now blocks on the buffer lock with this byte.
    ASSERT_TRUE(rig.pty.Write("\x42", 1));
    Sleep(200);

    rig.pEngine->ClosePort();
    EXPECT_TRUE(rig.pEngine->SnapshotReceiveBuffer().empty()) << "nothing lands after ClosePort";
    std::shared_ptr<CThread> pOld = rig.pEngine->LastAbandonedRecvThread();
    rig.pEngine.reset();
    // Anything that still touched the engine now would be a use after free.
    Sleep(200);
    rig.owner.Release();
    ASSERT_TRUE(pOld && pOld->Join(10000));
    EXPECT_TRUE(WaitUntil([] { return CSerialPort::MonitorThreadCount() == 0; }, 10000));
}

// A receive thread abandoned inside StopPhoto comes back after the port was
// opened again: its stop frame belongs to an exchange that no longer exists
// and must not reach the new port.
TEST(RecvThread, AnAbandonedThreadSendsNothingOnThePortOpenedAfterIt)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    CEngineOnDevice device;
    ASSERT_TRUE(device.Open(pty.SlavePath(), 38400));
    device.owner.BlockIn("StopPhoto");
    device.engine.SetReadPhaseForTest(TRUE, TRUE); // only the closing mark is awaited
    device.engine.PushCommand(CMD_READ_TOTAL);
    ASSERT_TRUE(pty.Write("\x76\x00\x32\x00\x00", 5)); // the closing data mark
    ASSERT_TRUE(device.owner.WaitUntilBlocked(10000));
    device.engine.ClosePort();
    std::shared_ptr<CThread> pOld = device.engine.LastAbandonedRecvThread();
    ASSERT_TRUE(pOld);

    ASSERT_TRUE(device.Open(pty.SlavePath(), 38400));
    device.owner.Release();
    ASSERT_TRUE(pOld->Join(10000));
    EXPECT_TRUE(pty.Read(5, 300).empty()) << "no stop frame on the new port";
    device.engine.ClosePort();
}
} // namespace
