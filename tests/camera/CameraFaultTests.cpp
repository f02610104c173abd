// Each fault of the virtual camera during a picture: the engine ends up in
// the state the fault must leave (a picture still arrives, or the queue
// waits where the reply went wrong), and clearing the buffer and queue, as
// the next picture does, brings it back for a normal picture.
#include "tests/camera/CameraOnPty.h"

#include <gtest/gtest.h>

namespace
{
enum class EOutcome
{
    Succeeds,      // the picture arrives anyway
    BlockedAtPhoto, // the take-picture reply is never recognised
    ZeroLength,    // the length reply says 0
    NoClosingMark, // all data written, the closing mark never comes
    HungUp         // the line goes dead
};

struct FaultCase
{
    const char* name;
    CCamSimFaults faults;
    int nTransferMode;
    EOutcome outcome;
};

CCamSimFaults Faults(const std::function<void(CCamSimFaults&)>& set)
{
    CCamSimFaults faults;
    set(faults);
    return faults;
}

class CameraFaults : public ::testing::TestWithParam<FaultCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_rig.Start({}, 38400));
        m_rig.device.owner.StartWorker(GetParam().nTransferMode);
    }

    // The state the faulty picture must end in.
    void ExpectFaultOutcome(EOutcome outcome)
    {
        CSerialCamera& engine = m_rig.device.engine;
        CRecordingCameraOwner& owner = m_rig.device.owner;
        switch (outcome)
        {
        case EOutcome::Succeeds:
            ASSERT_TRUE(owner.WaitForCall("NextShot", 1, kWaitMs));
            EXPECT_TRUE(owner.File() == m_rig.camera->LastPicture());
            break;
        case EOutcome::BlockedAtPhoto:
            // Dropped as a frame that is not the awaited reply.
            EXPECT_TRUE(WaitUntil([&] { return m_rig.camera->BytesSent() >= 5; }, kWaitMs));
            EXPECT_TRUE(WaitUntil([&] { return engine.SnapshotReceiveBuffer().empty(); }, kWaitMs));
            EXPECT_EQ(QueueOf(engine), std::vector<int>{CMD_PHOTO});
            EXPECT_EQ(owner.CountOf("Log:拍照成功!"), 0u);
            break;
        case EOutcome::ZeroLength:
            ASSERT_TRUE(owner.WaitForCall("Error:读取jpg长度为0!", 1, kWaitMs));
            EXPECT_EQ(QueueOf(engine), std::vector<int>{CMD_READ_LENGTH});
            EXPECT_EQ(owner.CountOf("SignalDataReady"), 0u);
            break;
        case EOutcome::NoClosingMark:
            if (GetParam().nTransferMode == kWhole)
                EXPECT_TRUE(WaitUntil([&] {
                    Bytes file = owner.File();
                    return !file.empty() && file == m_rig.camera->LastPicture();
                }, kWaitMs));
            else
                EXPECT_TRUE(owner.WaitForCall("Write:512", 1, kWaitMs));
            EXPECT_EQ(owner.CountOf("StopPhoto"), 0u);
            EXPECT_EQ(owner.CountOf("Log:收到512帧尾"), 0u);
            EXPECT_EQ(engine.PeekCommand(), GetParam().nTransferMode == kWhole ? CMD_READ_TOTAL : CMD_READ_BUF_512);
            break;
        case EOutcome::HungUp:
            EXPECT_TRUE(WaitUntil([&] { return m_rig.camera->HungUp(); }, kWaitMs));
            EXPECT_TRUE(WaitUntil([&] { return m_rig.device.boxes.Count() >= 1; }, kWaitMs));
            EXPECT_EQ(owner.CountOf("NextShot"), 0u);
            break;
        }
    }

    CCameraOnPty m_rig;
};

TEST_P(CameraFaults, EngineRecoversForTheNextPicture)
{
    const FaultCase& c = GetParam();
    m_rig.camera->SetFaults(c.faults);
    m_rig.device.owner.TakePicture();
    ExpectFaultOutcome(c.outcome);

    if (c.outcome == EOutcome::HungUp)
    {
        // A dead line needs a new device: close, and open the new camera.
        m_rig.device.engine.ClosePort();
        ASSERT_TRUE(m_rig.Start({}, 38400));
    }
    else
    {
        m_rig.camera->SetFaults({});
    }
    // What Stop Shot does, then the next picture (which clears again).
    m_rig.device.engine.ClearReceiveBuffer();
    m_rig.device.engine.ClearCommands();
    size_t nShots = m_rig.device.owner.CountOf("NextShot");
    m_rig.device.owner.TakePicture();
    ASSERT_TRUE(m_rig.device.owner.WaitForCall("NextShot", nShots + 1, kWaitMs));
    EXPECT_TRUE(m_rig.device.owner.File() == m_rig.camera->LastPicture());
    EXPECT_EQ(m_rig.device.engine.PeekCommand(), 0);
}

std::string FaultName(const ::testing::TestParamInfo<FaultCase>& info)
{
    return info.param.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, CameraFaults, ::testing::Values(
    FaultCase{"NoiseWhole", Faults([](CCamSimFaults& f) { f.bNoise = true; }), kWhole, EOutcome::Succeeds},
    FaultCase{"NoiseBlocks", Faults([](CCamSimFaults& f) { f.bNoise = true; }), kBlocks, EOutcome::Succeeds},
    FaultCase{"SplitRepliesWhole", Faults([](CCamSimFaults& f) { f.bSplitReplies = true; }), kWhole, EOutcome::Succeeds},
    FaultCase{"SplitRepliesBlocks", Faults([](CCamSimFaults& f) { f.bSplitReplies = true; }), kBlocks, EOutcome::Succeeds},
    FaultCase{"SlowReplies", Faults([](CCamSimFaults& f) { f.nSlowReplyMs = 80; }), kWhole, EOutcome::Succeeds},
    FaultCase{"WrongSerial", Faults([](CCamSimFaults& f) { f.bWrongSerial = true; }), kWhole, EOutcome::BlockedAtPhoto},
    FaultCase{"ZeroLength", Faults([](CCamSimFaults& f) { f.bZeroLength = true; }), kWhole, EOutcome::ZeroLength},
    FaultCase{"MissingClosingMarkWhole", Faults([](CCamSimFaults& f) { f.bMissingClosingMark = true; }), kWhole,
              EOutcome::NoClosingMark},
    FaultCase{"MissingClosingMarkBlocks", Faults([](CCamSimFaults& f) { f.bMissingClosingMark = true; }), kBlocks,
              EOutcome::NoClosingMark},
    FaultCase{"HangUpDuringData", Faults([](CCamSimFaults& f) { f.nHangupAfterBytes = 600; }), kWhole,
              EOutcome::HungUp}),
    FaultName);
// clang-format on
} // namespace
