// When the receive thread runs its passes: at once when the bytes a pass
// waits for have arrived, not once per byte, promptly stopped, and with the
// same outcome (writes, log lines, frames) as a pass every 30 ms.
//
// Most of these tests lengthen the longest wait between passes to a minute,
// so a pass that ran within the test's limit can only have been woken by its
// bytes; they count passes, they do not time them.
#include "tests/camera/CameraOnPty.h"
#include "tests/support/Pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
constexpr DWORD kNoTimeoutMs = 60000; // longer than any test waits
constexpr int kCallWaitMs = 10000;

// An engine on a bare pty (nothing answers) whose passes only run when woken.
class CWokenEngine
{
public:
    bool Open()
    {
        device.engine.SetLongestPassWait(kNoTimeoutMs);
        if (!pty.Ok() || !device.Open(pty.SlavePath(), 115200))
            return false;
        // The thread looks once as soon as it starts (no pass: nothing is there).
        return WaitUntil([&] { return WakeUps() >= 1; }, kCallWaitMs) && Passes() == 0;
    }
    // Queues id onto the empty queue and waits until the thread has looked.
    bool Push(int id)
    {
        const unsigned long long before = WakeUps();
        device.engine.PushCommand(id);
        return WaitUntil([&] { return WakeUps() > before; }, kCallWaitMs);
    }
    unsigned long long Passes() const { return device.engine.RecvPassCount(); }
    unsigned long long WakeUps() const { return device.engine.RecvWakeUpCount(); }
    // Waits until the pass count has reached n; then a little longer to see
    // that it stays there (no pass can come from the minute-long wait).
    bool PassesSettleAt(unsigned long long n)
    {
        if (!WaitUntil([&] { return Passes() >= n; }, kCallWaitMs))
            return false;
        WaitUntil([&] { return Passes() > n; }, 200);
        return Passes() == n;
    }

    CPtyPair pty;
    CEngineOnDevice device;
};

struct TrickleCase
{
    const char* name;
    int id;            // queued before the bytes (0: none)
    const char* bytes; // fed one at a time
    const char* call;  // the call the completing byte leads to
    // A reply whose shortest form is shorter than these bytes (a reset
    // answered with text before the banner) wakes a pass at that length; on
    // a loaded machine it can run before the rest arrives, and a second pass
    // takes the reply.
    unsigned long long maxPasses = 1;
};

class PassCadence : public ::testing::TestWithParam<TrickleCase>
{
};

// Every byte but the last leaves the thread asleep; the last one wakes it at
// once for the one pass that takes the reply.
TEST_P(PassCadence, TrickledReplyWakesOnePassWhenComplete)
{
    const TrickleCase& c = GetParam();
    CWokenEngine rig;
    ASSERT_TRUE(rig.Open());
    if (c.id != 0)
    {
        ASSERT_TRUE(rig.Push(c.id));
    }
    EXPECT_EQ(rig.Passes(), 0u) << "an empty buffer needs no pass";
    Bytes bytes = B(c.bytes);
    Feed(rig.device.engine, Bytes(bytes.begin(), bytes.end() - 1));
    Feed(rig.device.engine, Bytes(bytes.end() - 1, bytes.end()));
    ASSERT_TRUE(rig.device.owner.WaitForCall(c.call, 1, kCallWaitMs)) << "no pass was woken";
    const unsigned long long passes = rig.Passes();
    EXPECT_TRUE(rig.PassesSettleAt(passes)) << rig.Passes() << " passes";
    EXPECT_LE(passes, c.maxPasses);
    EXPECT_TRUE(rig.device.engine.SnapshotReceiveBuffer().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PassCadence,
    ::testing::Values(
        TrickleCase{"Banner", 0, "'Init end\r\n'", "Log:上电成功!收到Init end!"},
        TrickleCase{"CompressRate", CMD_COMPRESS_RATE, "76 00 31 00 00", "Log:设置压缩率成功!"},
        TrickleCase{"Length", CMD_READ_LENGTH, "76 00 34 00 04 00 01 00 00", "SignalDataReady"},
        TrickleCase{"ResetWithText", CMD_RESET, "76 00 26 00 'Ctrl\r\nInit end\r\n'",
                    "Log:复位成功!收到Init end!", 2},
        // The photo reply's pass queues the length request; the new head
        // needs no pass of its own until its reply is there.
        TrickleCase{"Photo", CMD_PHOTO, "76 00 36 00 00", "ReadImageLength"}),
    [](const ::testing::TestParamInfo<TrickleCase>& info) { return std::string(info.param.name); });

// A reply for another command is dropped by the pass it wakes; the awaited
// reply behind it wakes one pass more, which takes it.
TEST(PassCadenceStray, AReplyForAnotherCommandIsDroppedAndTheAwaitedOneTaken)
{
    CWokenEngine rig;
    ASSERT_TRUE(rig.Open());
    ASSERT_TRUE(rig.Push(CMD_COMPRESS_RATE));
    Feed(rig.device.engine, B("76 00 3E 00 00")); // the power-saving reply
    ASSERT_TRUE(rig.PassesSettleAt(1));
    EXPECT_TRUE(rig.device.engine.SnapshotReceiveBuffer().empty());
    Feed(rig.device.engine, B("76 00 31 00 00"));
    EXPECT_TRUE(rig.PassesSettleAt(2));
    EXPECT_EQ(rig.device.owner.CountOf("Log:设置压缩率成功!"), 1u);
}

// The stop event ends a thread that waits for bytes that never come: the
// close finds it ended within its polls and posts nothing.
TEST(PassCadenceStop, StopEndsAThreadWaitingForBytes)
{
    for (int id : {0, CMD_PHOTO, CMD_READ_TOTAL})
    {
        CWokenEngine rig;
        ASSERT_TRUE(rig.Open());
        if (id != 0)
            rig.device.engine.PushCommand(id);
        Feed(rig.device.engine, B("76 00"));
        rig.device.engine.ClosePort();
        EXPECT_EQ(CSerialCamera::RecvThreadCount(), 0) << id;
        EXPECT_TRUE(rig.device.window.Messages().empty()) << id;
    }
}

// Block mode, one block of exactly 512 bytes whose data hold a data mark,
// preceded by a 0x76 that begins no mark: the lone 0x76 is dropped alone,
// the mark after it found by the next pass, the data written as they came.
TEST(PassCadenceImage, LoneMarkByteBeforeABlockOf512)
{
    CWokenEngine rig;
    ASSERT_TRUE(rig.Open());
    CSerialCamera& engine = rig.device.engine;
    ASSERT_TRUE(rig.Push(CMD_READ_LENGTH));
    Feed(engine, B("76 00 34 00 04 00 00 02 00"));
    ASSERT_TRUE(rig.device.owner.WaitForCall("SignalDataReady", 1, kCallWaitMs));
    rig.device.owner.TakeCalls();

    Bytes data(512);
    std::mt19937 random(512);
    std::generate(data.begin(), data.end(), [&] { return BYTE(random() & 0xFF); });
    std::copy_n(Mark(0).begin(), 5, data.begin() + 200);
    engine.PushCommand(CMD_READ_BUF_512);
    Feed(engine, Concat({B("76 00"), Mark(0), data, Mark(0)}));
    ASSERT_TRUE(rig.device.owner.WaitForCall("StopPhoto", 1, kCallWaitMs));
    EXPECT_EQ(rig.device.owner.TakeCalls(),
              (std::vector<std::string>{"CreateImageFile", "Log:创建文件!", "Write:512",
                                        "Log:队列中删除CMD_READ_BUF_512",
                                        "Log:收到全部帧传输结束帧尾", "StopPhoto"}));
    EXPECT_EQ(rig.device.owner.File(), data);
    // StopPhoto is recorded before it queues the stop.
    EXPECT_TRUE(WaitUntil([&] { return QueueOf(engine) == std::vector<int>{CMD_STOP_PHOTO}; },
                          kCallWaitMs));
}

// Image bytes with what a parser might take for frames: data marks (one
// across the first block's end when it fits), a reply and the banner, and a
// mark as the last data bytes.
Bytes TrappedImage(size_t length)
{
    std::mt19937 random(static_cast<unsigned>(length));
    Bytes image(length);
    std::generate(image.begin(), image.end(), [&] { return BYTE(random() & 0xFF); });
    const Bytes traps[] = {Mark(0), B("76 00 36 00 00"), Text("Init end\r\n"), Mark(0), Mark(0)};
    const size_t offsets[] = {0, 300, 500, 510, length - 5}; // 510: across the first block's end
    for (size_t i = 0; i < std::size(traps); ++i)
    {
        if (offsets[i] + traps[i].size() <= length)
            std::copy(traps[i].begin(), traps[i].end(), image.begin() + static_cast<long>(offsets[i]));
    }
    return image;
}

// Lines that a whole-image pass writes each time it looks, so their count
// follows how the bytes fall into passes, whatever the cadence.
bool IsPerPassLine(const std::string& call)
{
    static const char* const kLines[] = {"Log:m_bRecvFrameHead = TRUE",
                                         "Log:m_bFindFrameEnd = FALSE",
                                         "Log:最后一块",
                                         "Log:m_bFindFrameEnd = TRUE",
                                         "Log:m_bFindFrameEnd = TRUE,查找帧尾标志0x76",
                                         "Log:等待帧尾76 00 32 00 00"};
    return std::find(std::begin(kLines), std::end(kLines), call) != std::end(kLines);
}

struct CPictureRun
{
    std::vector<std::string> calls; // per-pass lines left out
    size_t nPerPassLines = 0;
    Bytes file;
    std::vector<std::vector<uint8_t>> frames;
    unsigned long long passes = 0;
};

CPictureRun TakeOnePicture(const Bytes& picture, int nMode, bool bFixedCadence)
{
    CCamSimConfig cfg;
    cfg.nBaud = 115200;
    cfg.bPaced = true;
    CCameraOnPty rig;
    rig.device.engine.UseFixedPassCadence(bFixedCadence);
    CPictureRun run;
    if (!rig.Start(cfg, 115200))
        return run;
    rig.camera->SetFixedPicture(picture);
    rig.device.owner.StartWorker(nMode);
    const unsigned long long before = rig.device.engine.RecvPassCount();
    if (!rig.TakePicture())
        return run;
    run.passes = rig.device.engine.RecvPassCount() - before;
    for (const std::string& call : rig.device.owner.Calls())
    {
        if (IsPerPassLine(call))
            ++run.nPerPassLines;
        else
            run.calls.push_back(call);
    }
    run.file = rig.device.owner.File();
    run.frames = rig.camera->FrameLog();
    return run;
}

struct ImageCase
{
    const char* name;
    size_t length;
    int nMode;
};

class PassCadenceImages : public ::testing::TestWithParam<ImageCase>
{
};

// The same picture from a paced camera, once with a pass every 30 ms and
// once with passes woken by their bytes: the same calls in the same order,
// the same file and the same frames on the wire.
TEST_P(PassCadenceImages, SameCallsFileAndFramesAsThe30msCadence)
{
    const ImageCase& c = GetParam();
    const Bytes picture = TrappedImage(c.length);
    CPictureRun fixed = TakeOnePicture(picture, c.nMode, true);
    CPictureRun woken = TakeOnePicture(picture, c.nMode, false);
    ASSERT_EQ(fixed.file, picture);
    EXPECT_EQ(woken.file, picture);
    EXPECT_EQ(woken.calls, fixed.calls);
    EXPECT_EQ(woken.frames, fixed.frames);
    size_t nWrites = std::count_if(woken.calls.begin(), woken.calls.end(),
                                   [](const std::string& s) { return s.rfind("Write:", 0) == 0; });
    EXPECT_EQ(nWrites, (c.length + 511) / 512);
    if (c.nMode == kBlocks)
    {
        EXPECT_EQ(woken.nPerPassLines, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PassCadenceImages,
    ::testing::Values(ImageCase{"Whole1300", 1300, kWhole}, ImageCase{"Blocks1300", 1300, kBlocks},
                      ImageCase{"Whole512", 512, kWhole}, ImageCase{"Blocks512", 512, kBlocks}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });
} // namespace
