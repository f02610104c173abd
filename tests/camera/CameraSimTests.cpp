// The engine and the virtual camera over a pseudo-terminal: every reply
// lands byte for byte, whole pictures arrive equal to the camera's own, and
// after each of the camera's faults the engine is brought back by clearing
// its buffer and queue.
#include "sim/CameraModel.h"
#include "tests/camera/CameraOnPty.h"

#include <gtest/gtest.h>

namespace
{
// The parameter is the serial number shared by the camera and the engine, so one body checks the
// replies for either value.
class CameraReplies : public ::testing::TestWithParam<int>
{
};

// The order of the steps matters. The photo comes first because the length and the two reads are
// compared with the picture it took, and the settings follow once the stop has been answered.
// ReplyTo clears the buffer before it sends, so a comparison sees one reply alone.
TEST_P(CameraReplies, EveryCommandsReplyLandsInTheReceiveBuffer)
{
    int sn = GetParam();
    CCamSimConfig cfg;
    cfg.nSerialNumber = sn;
    CCameraOnPty rig;
    ASSERT_TRUE(rig.Start(cfg, 38400));
    CVirtualCamera& camera = *rig.camera;

    Bytes reply = B("76 SN 36 00 00", sn);
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendPhoto(); }, 5)), Hex(reply));
    // A copy taken after the photo's reply; the expected length and data below are cut from it.
    Bytes picture = camera.LastPicture();
    ASSERT_GT(picture.size(), 1000u);
    // Five bytes of head and four of length make the 9 awaited. The size goes high byte first:
    // 1300 would be 00 00 05 14.
    Bytes length = Concat({B("76 SN 34 00 04", sn), BigEndian(picture.size())});
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendReadLength(); }, 9)), Hex(length));
    // The data stands between two equal five-byte marks, so 16 bytes need 5 + 16 + 5 = 26, and the
    // 7 bytes from offset 100 below need 17.
    Bytes read = Concat({Mark(sn), Bytes(picture.begin(), picture.begin() + 16), Mark(sn)});
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendReadBuf(0, 16, 255); }, 26)), Hex(read));
    read = Concat({Mark(sn), Bytes(picture.begin() + 100, picture.begin() + 107), Mark(sn)});
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendReadBuf(100, 7, 255); }, 17)), Hex(read));
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendStopPhoto(); }, 5)), Hex(reply));

    // Compression and image size are answered with the same five bytes, so only the camera's own
    // state shows that the right setting changed.
    Bytes setting = B("76 SN 31 00 00", sn);
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendCompressRate(0x20); }, 5)), Hex(setting));
    EXPECT_EQ(camera.CompressRate(), 0x20);
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendImageSize(2); }, 5)), Hex(setting));
    EXPECT_EQ(camera.ImageWidth(), 640);
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendImageSize(1); }, 5)), Hex(setting));
    EXPECT_EQ(camera.ImageWidth(), 320);
    Bytes power = B("76 SN 3E 00 00", sn);
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendPowerSaving(1); }, 5)), Hex(power));
    EXPECT_TRUE(camera.PowerSaving());
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendPowerSaving(2); }, 5)), Hex(power));
    EXPECT_FALSE(camera.PowerSaving());
    // The text starts right after four head bytes, where the other replies have a fifth.
    Bytes reset = Concat({B("76 SN 26 00", sn), Text(kCamSimBanner)});
    EXPECT_EQ(Hex(rig.ReplyTo([](CSerialCamera& e) { e.SendReset(); }, reset.size())), Hex(reset));
    // One frame for each ReplyTo above: five for the picture, three settings, two for power saving
    // and the reset. A command sent twice or split would change the count.
    EXPECT_EQ(camera.FrameLog().size(), 11u);
}

// 0x76 is also the byte that begins a reply, so with it the head reads 76 76.
INSTANTIATE_TEST_SUITE_P(SerialNumbers, CameraReplies, ::testing::Values(0, 0x76));

// The Modify button's sequence: the new speed goes out unanswered, the port
// is closed and opened at the new speed, and the camera answers there.
TEST(CameraLineSpeed, CameraAnswersAtTheNewSpeedAfterReopening)
{
    CCameraOnPty rig;
    ASSERT_TRUE(rig.Start({}, 38400));
    CSerialCamera& engine = rig.device.engine;
    engine.PushCommand(CMD_BAUD_RATE);
    engine.SendBaudRate(115200);
    EXPECT_TRUE(engine.WaitForSendComplete(5000));
    // The port may close only after the camera has taken the new speed; otherwise the reopened
    // line could run at a speed the camera does not use yet.
    ASSERT_TRUE(WaitUntil([&] { return rig.camera->Baud() == 115200; }, kWaitMs));
    // No reply removes CMD_BAUD_RATE, so it would still be queued ahead of the reset.
    engine.ClearCommands();
    engine.ClosePort();
    ASSERT_TRUE(rig.device.Open(rig.camera->SlavePath(), 115200));
    engine.PushCommand(CMD_RESET);
    engine.SendReset();
    // This line needs the reset to reach the camera and its text to come back, so it proves the
    // new speed in both directions.
    EXPECT_TRUE(rig.device.owner.WaitForCall("Log:复位成功!收到Init end!", 1, kWaitMs));
}

struct PictureCase
{
    // Becomes the end of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    unsigned baud;
    bool bPaced;
    int nTransferMode;
    int sn;
};

class CameraPictures : public ::testing::TestWithParam<PictureCase>
{
};

// The worker has to run before the picture is asked for, and the file is compared only after
// NextShot has ended the exchange.
TEST_P(CameraPictures, PictureEqualsTheCamerasOwn)
{
    const PictureCase& c = GetParam();
    CCamSimConfig cfg;
    cfg.nBaud = c.baud;
    cfg.bPaced = c.bPaced;
    cfg.nSerialNumber = c.sn;
    CCameraOnPty rig;
    ASSERT_TRUE(rig.Start(cfg, c.baud));
    rig.device.owner.StartWorker(c.nTransferMode);
    ASSERT_TRUE(rig.TakePicture());
    Bytes picture = rig.camera->LastPicture();
    // Without this an empty picture would equal an empty file and the test would pass.
    ASSERT_GE(picture.size(), 4u);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not thousands of
    // bytes.
    EXPECT_TRUE(rig.device.owner.File() == picture) << "file of " << rig.device.owner.File().size()
                                                    << " bytes, picture of " << picture.size();
    EXPECT_EQ(rig.device.owner.CountOf("CreateImageFile"), 1u);
    // 0 means an empty queue: the exchange left no id behind.
    EXPECT_EQ(rig.device.engine.PeekCommand(), 0);
    EXPECT_EQ(rig.device.boxes.Count(), 0u);
}

std::string PictureName(const ::testing::TestParamInfo<PictureCase>& info)
{
    return info.param.name;
}

// Both transfer modes run paced at two speeds, and unpaced with the serial number that equals the
// reply's first byte.
INSTANTIATE_TEST_SUITE_P(Modes, CameraPictures,
                         ::testing::Values(PictureCase{"Paced38400Whole", 38400, true, kWhole, 0},
                                           PictureCase{"Paced38400Blocks", 38400, true, kBlocks, 0},
                                           PictureCase{"Paced115200Whole", 115200, true, kWhole, 0},
                                           PictureCase{"Paced115200Blocks", 115200, true, kBlocks, 0},
                                           PictureCase{"Fast38400WholeSn76", 38400, false, kWhole, 0x76},
                                           PictureCase{"Fast38400BlocksSn76", 38400, false, kBlocks, 0x76}),
                         PictureName);
} // namespace
