// Every frame the senders write, captured on the far side of a
// pseudo-terminal that the engine opened as its port at 38400 baud.
#include "tests/camera/CameraTestUtil.h"
#include "tests/camera/EngineOnDevice.h"
#include "tests/support/Pty.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// One row per frame. The expected text is turned into bytes for the serial number in use, so a row
// serves for more than one number. The fields of a read go out high byte first: the read at 512
// for 276 bytes carries 00 00 02 00 and then 00 00 01 14.
struct FrameCase
{
    const char* name;
    std::function<void(CSerialCamera&)> send;
    const char* expected; // B syntax, SN = the applied serial number
};

// clang-format off
const FrameCase kFrames[] = {
    {"reset", [](CSerialCamera& e) { e.SendReset(); }, "56 SN 26 00"},
    {"take picture", [](CSerialCamera& e) { e.SendPhoto(); }, "56 SN 36 01 00"},
    {"stop taking pictures", [](CSerialCamera& e) { e.SendStopPhoto(); }, "56 SN 36 01 03"},
    {"read length", [](CSerialCamera& e) { e.SendReadLength(); }, "56 SN 34 01 00"},
    {"read 512, 276", [](CSerialCamera& e) { e.SendReadBuf(512, 276, 0x00FF); },
     "56 SN 32 0C 00 0A 00 00 02 00 00 00 01 14 00 FF"},
    {"1300 bytes, block 1", [](CSerialCamera& e) { e.SendReadBuf(0, 512, 255); },
     "56 SN 32 0C 00 0A 00 00 00 00 00 00 02 00 00 FF"},
    {"1300 bytes, block 2", [](CSerialCamera& e) { e.SendReadBuf(512, 512, 255); },
     "56 SN 32 0C 00 0A 00 00 02 00 00 00 02 00 00 FF"},
    {"1300 bytes, block 3", [](CSerialCamera& e) { e.SendReadBuf(1024, 276, 255); },
     "56 SN 32 0C 00 0A 00 00 04 00 00 00 01 14 00 FF"},
    {"1300 bytes, whole", [](CSerialCamera& e) { e.SendReadBuf(0, 1300, 255); },
     "56 SN 32 0C 00 0A 00 00 00 00 00 00 05 14 00 FF"},
    {"read, every field byte distinct", [](CSerialCamera& e) { e.SendReadBuf(0x01020304, 0xA0B0C0D0, 0x1234); },
     "56 SN 32 0C 00 0A 01 02 03 04 A0 B0 C0 D0 12 34"},
    {"compression 0x36", [](CSerialCamera& e) { e.SendCompressRate(0x36); }, "56 SN 31 05 01 01 12 04 36"},
    {"compression 0xFF", [](CSerialCamera& e) { e.SendCompressRate(0xFF); }, "56 SN 31 05 01 01 12 04 FF"},
    {"image size 320x240", [](CSerialCamera& e) { e.SendImageSize(1); }, "56 SN 31 05 04 01 00 19 11"},
    {"image size 640x480", [](CSerialCamera& e) { e.SendImageSize(2); }, "56 SN 31 05 04 01 00 19 00"},
    {"power saving on", [](CSerialCamera& e) { e.SendPowerSaving(1); }, "56 SN 3E 03 00 01 01"},
    {"power saving off", [](CSerialCamera& e) { e.SendPowerSaving(2); }, "56 SN 3E 03 00 01 00"},
    {"line speed 9600", [](CSerialCamera& e) { e.SendBaudRate(9600); }, "56 SN 24 03 01 AE C8"},
    {"line speed 19200", [](CSerialCamera& e) { e.SendBaudRate(19200); }, "56 SN 24 03 01 56 E4"},
    {"line speed 38400", [](CSerialCamera& e) { e.SendBaudRate(38400); }, "56 SN 24 03 01 2A F2"},
    {"line speed 57600", [](CSerialCamera& e) { e.SendBaudRate(57600); }, "56 SN 24 03 01 1C 4C"},
    {"line speed 115200", [](CSerialCamera& e) { e.SendBaudRate(115200); }, "56 SN 24 03 01 0D A6"},
};
// clang-format on

class FrameCapture : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so no test writes to a port that did
    // not open. The engine gets the slave end; the test reads and writes the other one.
    void SetUp() override
    {
        ASSERT_TRUE(m_pty.Ok());
        ASSERT_TRUE(m_device.Open(m_pty.SlavePath(), 38400));
    }
    void TearDown() override
    {
        m_device.engine.ClosePort();
        // The serial number is global and outlives the fixture. Tests that never set it expect 00
        // in their frames, so it has to go back to 0 here.
        UseSerialNumber(m_device.engine, 0);
        EXPECT_TRUE(m_device.window.Messages().empty());
        EXPECT_EQ(m_device.boxes.Count(), 0u);
    }

    // Sends one frame, waits until it has left, and reads what arrived.
    Bytes Capture(const std::function<void(CSerialCamera&)>& send, size_t expectedSize)
    {
        send(m_device.engine);
        // An EXPECT rather than an ASSERT, because gtest's ASSERT macros need a function that
        // returns void.
        EXPECT_TRUE(m_device.engine.WaitForSendComplete(5000));
        return m_pty.Read(expectedSize, 5000);
    }

    // Declared before the device and so destroyed after it: the pseudo-terminal outlasts the
    // engine that uses it.
    CPtyPair m_pty;
    CEngineOnDevice m_device;
};

TEST_F(FrameCapture, EveryFrameForSerialNumbers0And0x76)
{
    // With 0 alone, a sender that wrote a constant 00 would pass; the second value shows that the
    // number reaches every frame.
    for (int sn : {0, 0x76})
    {
        UseSerialNumber(m_device.engine, sn);
        for (const FrameCase& frame : kFrames)
        {
            SCOPED_TRACE(std::string(frame.name) + ", SN " + std::to_string(sn));
            // The size of the parsed text is also the number of bytes Capture asks for: "56 SN 26
            // 00" becomes 56 76 26 00 in the second round, so four.
            Bytes expected = B(frame.expected, sn);
            EXPECT_EQ(Hex(Capture(frame.send, expected.size())), Hex(expected));
        }
    }
}

// Each exchange verb sends the frame of its command and leaves the id queued
// (no reply comes here).
TEST_F(FrameCapture, EachRequestQueuesItsIdAndSendsItsFrame)
{
    // nValue matters to the rows for compression, line speed and image size; the others pass 0.
    // Power saving on and off are two ids here, where the sender itself takes 1 or 2.
    struct RequestCase
    {
        int id;
        int nValue;
        const char* expected;
    };
    // clang-format off
    const RequestCase kRequests[] = {
        {CMD_RESET, 0, "56 SN 26 00"},
        {CMD_PHOTO, 0, "56 SN 36 01 00"},
        {CMD_STOP_PHOTO, 0, "56 SN 36 01 03"},
        {CMD_READ_LENGTH, 0, "56 SN 34 01 00"},
        {CMD_COMPRESS_RATE, 0x36, "56 SN 31 05 01 01 12 04 36"},
        {CMD_POWER_SAVING_ON, 0, "56 SN 3E 03 00 01 01"},
        {CMD_POWER_SAVING_OFF, 0, "56 SN 3E 03 00 01 00"},
        {CMD_BAUD_RATE, 57600, "56 SN 24 03 01 1C 4C"},
        {CMD_IMAGE_SIZE, 1, "56 SN 31 05 04 01 00 19 11"},
        {CMD_IMAGE_SIZE, 2, "56 SN 31 05 04 01 00 19 00"},
    };
    // clang-format on
    UseSerialNumber(m_device.engine, 0x21);
    for (const RequestCase& r : kRequests)
    {
        SCOPED_TRACE("id " + std::to_string(r.id) + ", value " + std::to_string(r.nValue));
        // No reply takes the previous id off, so without this the queue would hold two ids in the
        // second row and the queue check would fail.
        m_device.engine.ClearCommands();
        Bytes expected = B(r.expected, 0x21);
        EXPECT_EQ(
            Hex(Capture([&](CSerialCamera& e) { e.Request(r.id, r.nValue); }, expected.size())),
            Hex(expected));
        EXPECT_EQ(QueueOf(m_device.engine), std::vector<int>{r.id});
    }
    // Both read ids lead to the same kind of frame. The whole read of 1300 bytes starts at 0 and
    // carries the length 00 00 05 14, as 1300 is 0x0514.
    struct ReadCase
    {
        int id;
        DWORD dwStart, dwLength;
        const char* expected;
    };
    const ReadCase kReads[] = {
        {CMD_READ_BUF_512, 1024, 276, "56 SN 32 0C 00 0A 00 00 04 00 00 00 01 14 00 FF"},
        {CMD_READ_TOTAL, 0, 1300, "56 SN 32 0C 00 0A 00 00 00 00 00 00 05 14 00 FF"}};
    for (const ReadCase& r : kReads)
    {
        SCOPED_TRACE("read id " + std::to_string(r.id));
        m_device.engine.ClearCommands();
        Bytes expected = B(r.expected, 0x21);
        EXPECT_EQ(Hex(Capture([&](CSerialCamera& e) { e.RequestData(r.id, r.dwStart, r.dwLength); },
                              expected.size())),
                  Hex(expected));
        EXPECT_EQ(QueueOf(m_device.engine), std::vector<int>{r.id});
    }
    m_device.engine.ClearCommands();
}

TEST_F(FrameCapture, InvalidArgumentsAreAssertedAndSendNothing)
{
    CAssertRecorder asserts;
    // Neither speed has a row in the frame table. The 0 and 3 given to the other two senders lie
    // just outside the 1 and 2 that they accept.
    m_device.engine.SendBaudRate(128000);
    m_device.engine.SendBaudRate(256000);
    m_device.engine.SendImageSize(0);
    m_device.engine.SendImageSize(3);
    m_device.engine.SendPowerSaving(0);
    m_device.engine.SendPowerSaving(3);
    EXPECT_EQ(asserts.Count(), kAssertsReport ? 6u : 0u);
    // The reset frame is the first thing on the wire: nothing went before it.
    Bytes wire = Capture([](CSerialCamera& e) { e.SendReset(); }, 4);
    EXPECT_EQ(Hex(wire), "56 00 26 00");
}

TEST_F(FrameCapture, NewSerialNumberTakesEffectOnlyWhenApplied)
{
    // Set directly, without applying it: the first frame must still carry 00, and 05 appears after
    // ApplySerialNumber. The compression frame shows that a second sender uses the applied number
    // too.
    g_nSerialNumber = 5;
    EXPECT_EQ(Hex(Capture([](CSerialCamera& e) { e.SendReset(); }, 4)), "56 00 26 00");
    m_device.engine.ApplySerialNumber();
    EXPECT_EQ(Hex(Capture([](CSerialCamera& e) { e.SendReset(); }, 4)), "56 05 26 00");
    EXPECT_EQ(Hex(Capture([](CSerialCamera& e) { e.SendCompressRate(0x10); }, 9)), "56 05 31 05 01 01 12 04 10");
}

// Bytes that arrive on the device go through the driver into the buffer and
// are parsed by the receive thread.
TEST_F(FrameCapture, ReceivedRepliesReachTheParser)
{
    m_device.engine.PushCommand(CMD_COMPRESS_RATE);
    // The leading 01 belongs to no reply and must not keep the parser from the five bytes behind
    // it. The length is passed explicitly because the text holds zero bytes, which would end a C
    // string.
    ASSERT_TRUE(m_pty.Write("\x01\x76\x00\x31\x00\x00", 6));
    EXPECT_TRUE(m_device.owner.WaitForCall("Log:设置压缩率成功!", 1, 10000));
    EXPECT_EQ(m_device.engine.PeekCommand(), 0);
}
} // namespace
