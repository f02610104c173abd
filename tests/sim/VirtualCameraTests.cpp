// The camera on a real pseudo-terminal, seen from a host that opens the
// slave device raw at 38400 as the serial driver does.
#include "sim/LineSpeed.h"
#include "sim/VirtualCamera.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>

namespace
{
const Bytes kPhotoReply = {0x76, 0x00, 0x36, 0x00, 0x00};

Bytes Garbled(Bytes bytes)
{
    for (uint8_t& b : bytes)
        b = GarbleByte(b);
    return bytes;
}

struct VirtualCameraTest : ::testing::Test
{
    CCamSimConfig cfg;
    std::unique_ptr<CVirtualCamera> camera;
    std::unique_ptr<CHostPort> host;

    void Begin()
    {
        camera = std::make_unique<CVirtualCamera>(cfg);
        ASSERT_TRUE(camera->Start());
        host = std::make_unique<CHostPort>(camera->SlavePath());
        ASSERT_TRUE(host->Ok()) << camera->SlavePath();
    }
    Bytes Exchange(const Bytes& frame, size_t replyLength)
    {
        EXPECT_TRUE(host->Write(frame));
        return host->Read(replyLength);
    }
    uint32_t TakePicture()
    {
        EXPECT_EQ(Exchange(frames::Photo(0), 5), kPhotoReply);
        Bytes r = Exchange(frames::ReadLength(0), 9);
        EXPECT_EQ(r.size(), 9u);
        return r.size() == 9 ? (uint32_t(r[5]) << 24) | (r[6] << 16) | (r[7] << 8) | r[8] : 0;
    }
};
} // namespace

TEST_F(VirtualCameraTest, AnswersAHostOverThePty)
{
    Begin();
    EXPECT_EQ(Exchange(frames::Reset(0), 4 + BannerBytes().size()),
              Concat({{0x76, 0, 0x26, 0}, BannerBytes()}));
    uint32_t length = TakePicture();
    ASSERT_EQ(length, camera->LastPicture().size());
    Bytes whole = Exchange(frames::ReadData(0, 0, length), length + 10);
    EXPECT_EQ(whole, Concat({frames::Mark(0), camera->LastPicture(), frames::Mark(0)}));

    ASSERT_TRUE(camera->WaitForFrames(4, 5000));
    auto log = camera->FrameLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], frames::Reset(0));
    EXPECT_EQ(log[3], frames::ReadData(0, 0, length));
    EXPECT_EQ(camera->PictureCount(), 1u);
    // The count follows the write that the host has already read from.
    const uint64_t sent = 4 + BannerBytes().size() + 5 + 9 + length + 10;
    EXPECT_TRUE(WaitUntil([&] { return camera->BytesSent() == sent; })) << camera->BytesSent();
    camera->ClearFrameLog();
    EXPECT_TRUE(camera->FrameLog().empty());
    EXPECT_FALSE(camera->WaitForFrames(1, 0));
}

TEST_F(VirtualCameraTest, SettingsFromTheHostReachTheCamera)
{
    Begin();
    EXPECT_EQ(Exchange(frames::ImageSize(0, 0x00), 5), (Bytes{0x76, 0, 0x31, 0, 0}));
    EXPECT_EQ(Exchange(frames::CompressRate(0, 0x80), 5), (Bytes{0x76, 0, 0x31, 0, 0}));
    EXPECT_EQ(Exchange(frames::PowerSaving(0, true), 5), (Bytes{0x76, 0, 0x3E, 0, 0}));
    EXPECT_EQ(camera->ImageWidth(), 640);
    EXPECT_EQ(camera->ImageHeight(), 480);
    EXPECT_EQ(camera->CompressRate(), 0x80);
    EXPECT_TRUE(camera->PowerSaving());
    TakePicture();
    CDecoded d = DecodeJpeg(camera->LastPicture());
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.width, 640);
}

TEST_F(VirtualCameraTest, HostClosingAndReopeningDoesNotHangUp)
{
    Begin();
    EXPECT_EQ(Exchange(frames::Photo(0), 5), kPhotoReply);
    host->Close();
    host = std::make_unique<CHostPort>(camera->SlavePath());
    ASSERT_TRUE(host->Ok());
    EXPECT_EQ(Exchange(frames::StopPhoto(0), 5), kPhotoReply);
    EXPECT_FALSE(camera->HungUp());
}

// A host changes its speed right after the speed frame has left, and the
// camera may read that frame only after the change (a busy machine keeps it
// off the processor): the frame still went at the earlier speed, and what
// follows at the new one.
TEST_F(VirtualCameraTest, ASpeedFrameReadLateWasSentAtTheEarlierSpeed)
{
    Begin();
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const bool bUp = i % 2 == 0;
        ASSERT_TRUE(host->Write(bUp ? frames::LineSpeed(0, 0x0D, 0xA6) : frames::LineSpeed(0, 0x2A, 0xF2)));
        ASSERT_TRUE(host->SetSpeed(bUp ? 115200 : 38400));
        EXPECT_EQ(Exchange(frames::Photo(0), 5), kPhotoReply);
        EXPECT_EQ(camera->Baud(), bUp ? 115200u : 38400u);
        EXPECT_EQ(Exchange(frames::StopPhoto(0), 5), kPhotoReply);
    }
}

TEST(LineSpeedFrames, BytesThroughTheLastSpeedFrame)
{
    const Bytes speed = frames::LineSpeed(0, 0x0D, 0xA6);
    const Bytes photo = frames::Photo(0);
    struct Case
    {
        const char* name;
        Bytes bytes;
        size_t expected;
    } cases[] = {
        {"none", Concat({photo, photo}), 0},
        {"alone", speed, speed.size()},
        {"then a frame", Concat({speed, photo}), speed.size()},
        {"after a frame", Concat({photo, speed, photo}), photo.size() + speed.size()},
        {"the last of two", Concat({speed, photo, speed, photo}), 2 * speed.size() + photo.size()},
        {"noise before it", Concat({Bytes{0x56, 0x00, 0x01}, speed}), 3 + speed.size()},
        {"cut short", Bytes(speed.begin(), speed.end() - 1), 0},
        {"another SN", frames::LineSpeed(7, 0x0D, 0xA6), speed.size()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BytesThroughLastSpeedFrame(c.bytes.data(), c.bytes.size()), c.expected);
    }
}

TEST_F(VirtualCameraTest, BannerAtPowerOnAndOnRequest)
{
    cfg.bBannerAtPowerOn = true;
    Begin();
    EXPECT_EQ(host->Read(BannerBytes().size()), BannerBytes());
    camera->PowerOn();
    EXPECT_EQ(host->Read(BannerBytes().size()), BannerBytes());
}

TEST_F(VirtualCameraTest, LineSpeedMismatchGarblesBothWays)
{
    Begin();
    // The camera moves to 9600; the host is still at 38400.
    ASSERT_TRUE(host->Write(frames::LineSpeed(0, 0xAE, 0xC8)));
    ASSERT_TRUE(camera->WaitForFrames(1, 5000));
    EXPECT_EQ(camera->Baud(), 9600u);

    // Camera to host: the host sees every byte changed.
    camera->PowerOn();
    EXPECT_EQ(host->Read(BannerBytes().size()), Garbled(BannerBytes()));

    // Host to camera: the frame arrives garbled and is no frame at all.
    ASSERT_TRUE(host->Write(frames::Photo(0)));
    ASSERT_TRUE(WaitUntil([&] { return camera->BytesReceived() == 7 + 5; }));
    EXPECT_EQ(camera->FrameLog().size(), 1u);
    EXPECT_EQ(camera->PictureCount(), 0u);

    // At the camera's new speed the host is understood again.
    ASSERT_TRUE(host->SetSpeed(9600));
    EXPECT_EQ(Exchange(frames::Photo(0), 5), kPhotoReply);
    EXPECT_EQ(camera->PictureCount(), 1u);
}

TEST_F(VirtualCameraTest, HangupAfterNBytesIsSeenByTheHost)
{
    Begin();
    CCamSimFaults faults;
    faults.nHangupAfterBytes = 20;
    camera->SetFaults(faults);
    ASSERT_TRUE(host->Write(frames::Reset(0)));
    Bytes got = host->Read(100);
    const Bytes reply = Concat({{0x76, 0, 0x26, 0}, BannerBytes()});
    EXPECT_EQ(got, Bytes(reply.begin(), reply.begin() + 20));
    EXPECT_TRUE(host->SawHangup() || host->LastError() == EIO || host->LastError() == 0)
        << "last error " << host->LastError();
    pollfd pfd{host->Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    EXPECT_TRUE(pfd.revents & POLLHUP);
    EXPECT_TRUE(WaitUntil([&] { return camera->HungUp(); }));
    EXPECT_EQ(camera->BytesSent(), 20u);
}

TEST_F(VirtualCameraTest, SplitRepliesArriveAsTheSameBytes)
{
    cfg.faults.bSplitReplies = true;
    Begin();
    EXPECT_EQ(Exchange(frames::Reset(0), 4 + BannerBytes().size()),
              Concat({{0x76, 0, 0x26, 0}, BannerBytes()}));
    uint32_t length = TakePicture();
    ASSERT_GT(length, 1024u);
    const Bytes pic = camera->LastPicture();
    EXPECT_EQ(Exchange(frames::ReadData(0, 512, 512), 522),
              Concat({frames::Mark(0), Bytes(pic.begin() + 512, pic.begin() + 1024), frames::Mark(0)}));
}

TEST_F(VirtualCameraTest, FaultsSetWhileRunningApplyToTheNextFrame)
{
    Begin();
    uint32_t length = TakePicture();
    ASSERT_GT(length, 0u);
    CCamSimFaults faults;
    faults.bWrongSerial = true;
    faults.bZeroLength = true;
    faults.bMissingClosingMark = true;
    camera->SetFaults(faults);
    EXPECT_EQ(Exchange(frames::ReadLength(0), 9), (Bytes{0x76, 1, 0x34, 0, 4, 0, 0, 0, 0}));
    const Bytes pic = camera->LastPicture();
    EXPECT_EQ(Exchange(frames::ReadData(0, 0, 4), 9), Concat({frames::Mark(1), Bytes(pic.begin(), pic.begin() + 4)}));
    // Nothing follows the data: no closing mark.
    ASSERT_TRUE(WaitUntil([&] { return camera->Idle(); }));
    EXPECT_TRUE(host->Read(1, 100).empty());
    EXPECT_EQ(camera->BytesSent(), 5 + 9 + 9 + 9u);
}

TEST_F(VirtualCameraTest, SlowReplyIsHeldBackAndStopDoesNotWaitForIt)
{
    cfg.faults.nSlowReplyMs = 60000;
    Begin();
    ASSERT_TRUE(host->Write(frames::Photo(0)));
    ASSERT_TRUE(camera->WaitForFrames(1, 5000));
    // The reply waits in the camera, a minute away.
    EXPECT_FALSE(camera->Idle());
    pollfd pfd{host->Fd(), POLLIN, 0};
    EXPECT_EQ(poll(&pfd, 1, 0), 0);
    EXPECT_EQ(camera->BytesSent(), 0u);
    camera->Stop();
}

TEST_F(VirtualCameraTest, PacedOutputCarriesTheSameBytes)
{
    cfg.bPaced = true;
    Begin();
    uint32_t length = TakePicture();
    ASSERT_GT(length, 400u);
    Bytes pic = camera->LastPicture();
    EXPECT_EQ(Exchange(frames::ReadData(0, 16, 384), 394),
              Concat({frames::Mark(0), Bytes(pic.begin() + 16, pic.begin() + 400), frames::Mark(0)}));
    camera->SetPaced(false);
    EXPECT_EQ(Exchange(frames::ReadData(0, 0, length), length + 10),
              Concat({frames::Mark(0), pic, frames::Mark(0)}));
}

TEST(VirtualCamera, StartsStopsAndRestarts)
{
    CVirtualCamera camera;
    ASSERT_TRUE(camera.Start());
    EXPECT_FALSE(camera.Start());
    const std::string first = camera.SlavePath();
    EXPECT_EQ(first.rfind("/dev/pts/", 0), 0u);
    camera.Stop();
    camera.Stop();
    ASSERT_TRUE(camera.Start());
    CHostPort host(camera.SlavePath());
    ASSERT_TRUE(host.Ok());
    ASSERT_TRUE(host.Write(frames::StopPhoto(0)));
    EXPECT_EQ(host.Read(5), kPhotoReply);
}

// A host that closes the port in the middle of a long transfer: with
// --keep-sending the camera goes on at its line pace and finishes, losing
// what nobody read; without it the full pty holds the camera back until a
// host reads again.
TEST_F(VirtualCameraTest, KeepSendingGoesOnAtLinePaceWhileNoHostReads)
{
    constexpr uint32_t kCount = 40000; // about 3.5 s at 115200, more than a pty holds
    for (bool bKeep : {true, false})
    {
        SCOPED_TRACE(bKeep ? "keep sending" : "held back");
        cfg = CCamSimConfig{};
        cfg.nBaud = 115200;
        cfg.bPaced = true;
        cfg.faults.bKeepSending = bKeep;
        Begin();
        ASSERT_TRUE(host->SetSpeed(115200));
        TakePicture();
        ASSERT_TRUE(host->Write(frames::ReadData(0, 0, kCount)));
        ASSERT_TRUE(camera->WaitForFrames(3, 5000));
        host->Close();
        if (bKeep)
        {
            EXPECT_TRUE(WaitUntil([&] { return camera->Idle(); }, 30000));
            EXPECT_EQ(camera->BytesSent(), 5u + 9u + kCount + 10u);
        }
        else
        {
            // Once the pty is full nothing more leaves, however long.
            EXPECT_FALSE(WaitUntil([&] { return camera->Idle(); }, 6000));
            EXPECT_LT(camera->BytesSent(), 5u + 9u + kCount + 10u);
        }
        camera->Stop();
    }
}
