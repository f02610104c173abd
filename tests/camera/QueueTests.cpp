// The command queue, and what the engine does without a device: closing,
// invalid ids, the serial number in the frames.
#include "tests/camera/CameraTestUtil.h"
#include "tests/camera/EngineOnDevice.h"
#include "tests/camera/RecordingCameraOwner.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// An empty queue answers 0 from PeekCommand, so callers can read 0 as "no command waiting".
// Popping or clearing while empty leaves that state unchanged.
TEST(CommandQueue, EmptyQueuePeeksZeroAndPopsNothing)
{
    CSerialCamera engine(nullptr, nullptr);
    EXPECT_EQ(engine.PeekCommand(), 0);
    engine.PopCommand();
    engine.ClearCommands();
    EXPECT_EQ(engine.PeekCommand(), 0);
}

TEST(CommandQueue, IdsLeaveInPushOrder)
{
    CSerialCamera engine(nullptr, nullptr);
    engine.PushCommand(1);
    engine.PushCommand(2);
    engine.PushCommand(3);
    EXPECT_EQ(engine.PeekCommand(), 1);
    EXPECT_EQ(engine.PeekCommand(), 1); // peeking leaves it
    engine.PopCommand();
    EXPECT_EQ(engine.PeekCommand(), 2);
    engine.PushCommand(CMD_BAUD_RATE);
    EXPECT_EQ(QueueOf(engine), (std::vector<int>{2, 3, CMD_BAUD_RATE}));
    engine.ClearCommands();
    EXPECT_EQ(engine.PeekCommand(), 0);
}

// A queued 0 would look the same as an empty queue to PeekCommand, so the push is asserted and
// dropped, and the id queued before it stays.
TEST(CommandQueue, ZeroIsAssertedAndRefused)
{
    CAssertRecorder asserts;
    CSerialCamera engine(nullptr, nullptr);
    engine.PushCommand(CMD_PHOTO);
    engine.PushCommand(0);
    EXPECT_EQ(asserts.Conditions(), ExpectedAsserts({"id != 0"}));
    EXPECT_EQ(QueueOf(engine), std::vector<int>{CMD_PHOTO});
}

// Three threads push at once, as the UI, the worker and the receive thread do.
TEST(CommandQueue, ConcurrentPushesAreAllKeptInEachThreadsOrder)
{
    CSerialCamera engine(nullptr, nullptr);
    std::vector<std::thread> threads;
    // Thread t pushes t * 1000 + 1 up to t * 1000 + 1000, so thread 1 pushes 1001 to 2000. The
    // ranges don't overlap, and the + 1 keeps the refused id 0 out.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&engine, t] {
            for (int i = 0; i < 1000; ++i)
                engine.PushCommand(t * 1000 + i + 1);
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<int> ids = QueueOf(engine);
    ASSERT_EQ(ids.size(), 3000u);
    // Zero lies below the first id of each thread, so the first comparison passes for all three.
    int last[3] = {0, 0, 0};
    for (int id : ids)
    {
        // Recovers the pushing thread from the id: 1000 gives 999 / 1000 = 0, 1001 gives 1000 /
        // 1000 = 1.
        int t = (id - 1) / 1000;
        // Strictly greater also rules out duplicates. How the three threads interleave is left
        // open; only the order within one thread counts.
        EXPECT_GT(id, last[t]);
        last[t] = id;
    }
}

// Closing treats the two stores differently: received bytes are dropped, queued ids survive. The
// three bytes fed here are never parsed, so only ClosePort can have emptied the buffer.
TEST(EngineWithoutDevice, ClosePortKeepsQueuedIdsEmptiesTheBufferAndPostsNothing)
{
    CEngineOnDevice device; // not opened
    CMessageRecorder& window = device.window;
    CSerialCamera& engine = device.engine;
    CRecordingCameraOwner& owner = device.owner;
    engine.PushCommand(CMD_PHOTO);
    engine.PushCommand(CMD_READ_LENGTH);
    Feed(engine, B("76 00 36"));
    engine.ClosePort();
    EXPECT_EQ(QueueOf(engine), (std::vector<int>{CMD_PHOTO, CMD_READ_LENGTH}));
    EXPECT_TRUE(engine.SnapshotReceiveBuffer().empty());
    EXPECT_FALSE(engine.IsPortOpen());
    EXPECT_TRUE(window.Messages().empty()); // no receive thread: nothing to stop
    EXPECT_TRUE(owner.Calls().empty());
}

TEST(EngineWithoutDevice, OpenPortOnAMissingDeviceFailsAndStartsNothing)
{
    CEngineOnDevice device; // opened by hand below
    CMessageRecorder& window = device.window;
    CSerialCamera& engine = device.engine;
    CRecordingCameraOwner& owner = device.owner;
    CPortMap map;
    // Port number 1 is mapped to a path that doesn't exist, so the open fails at the device.
    map.Set(1, "/dev/kmv210-no-such-device");
    engine.Port().SetPortMap(map);
    EXPECT_FALSE(engine.OpenPort(&owner, 1, 38400, 'N', 8, 1, 9, 512));
    EXPECT_FALSE(engine.IsPortOpen());
    // Closing after a failed open must be harmless: no message may be posted for a receive thread
    // that never started.
    engine.ClosePort();
    EXPECT_TRUE(window.Messages().empty());
}

TEST(EngineWithoutDevice, ClearReceiveBufferZeroesTheCounters)
{
    CEngineOnDevice device; // not opened
    CSerialCamera& engine = device.engine;
    CRecordingCameraOwner& owner = device.owner;
    engine.PushCommand(CMD_READ_LENGTH);
    Feed(engine, B("76 00 34 00 04 00 00 03 00"));
    engine.ParseRecvBuf();
    engine.PushCommand(CMD_READ_BUF_512);
    // This block head and its one data byte are left unparsed, so the clear has to discard them
    // together with the counters.
    Feed(engine, B("76 00 32 00 00 AA"));
    engine.ClearReceiveBuffer();
    // With both counters at 0 the next block head creates a new file.
    Feed(engine, B("76 00 32 00 00"));
    // Forgets the calls made while the length answer was parsed, so the expectation below covers
    // the last parse alone.
    owner.TakeCalls();
    engine.ParseRecvBuf();
    EXPECT_EQ(owner.TakeCalls(), (std::vector<std::string>{"CreateImageFile", "Log:创建文件!"}));
}

// The assertion only reports the wrong count: both bytes still reach the buffer, in order.
TEST(EngineWithoutDevice, OnReceiveByteAssertsACountOtherThanOneAndKeepsTheBytes)
{
    CAssertRecorder asserts;
    CSerialCamera engine(nullptr, nullptr);
    const BYTE bytes[] = {0x76, 0x00};
    engine.OnReceiveByte(bytes, 2);
    EXPECT_EQ(asserts.Conditions(), ExpectedAsserts({"count == 1"}));
    EXPECT_EQ(engine.SnapshotReceiveBuffer(), (Bytes{0x76, 0x00}));
}
} // namespace
