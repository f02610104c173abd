// The image data receiver through whole pictures: a scripted camera in the
// test answers every command the engine's owner sends (take picture, length,
// reads, stop) by handing the reply bytes to OnReceiveByte, a given number
// of bytes before each pass, and the owner plays the window's worker.
#include "tests/camera/CameraTestUtil.h"
#include "tests/camera/RecordingCameraOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
// Image bytes that contain what a parser might mistake for frames: data
// marks (one across the first block boundary), replies and the banner.
Bytes MakeImage(size_t length, int sn)
{
    // The seed depends on length and sn alone, so a failing case gets the same image on every run.
    std::mt19937 random(static_cast<unsigned>(length * 31 + sn));
    Bytes image(length);
    for (BYTE& b : image)
        b = static_cast<BYTE>(random() & 0xFF);
    const Bytes traps[] = {B("76 SN 32 00 00", sn), B("76 SN 36 00 00", sn), B("76 SN 34 00 04 00 00 00 09", sn),
                           Text("Init end\r\n"), B("76 76 76", sn)};
    // Offset 509 puts the ten bytes of the banner at 509 to 518, across the end of the first block
    // of 512.
    const size_t offsets[] = {0, 100, 300, 509, 700};
    for (size_t i = 0; i < std::size(traps); ++i)
    {
        // A trap goes in only when it fits whole: an image of 513 bytes gets the first three, and
        // one of 1 byte gets none.
        if (offsets[i] + traps[i].size() <= length)
            std::copy(traps[i].begin(), traps[i].end(), image.begin() + static_cast<long>(offsets[i]));
    }
    // The image then ends in the same five bytes as the closing mark sent after it, so a receiver
    // that searched for the mark instead of counting data bytes would stop too early.
    if (length >= 5)
        std::copy_n(B("76 SN 32 00 00", sn).begin(), 5, image.end() - 5); // a mark as the last data bytes
    return image;
}

enum ETransfer
{
    kWhole = 0,
    kBlocks = 1
};

// Runs a picture on the test's own thread, with no port open. Run hands over pending bytes, lets
// the engine parse them and gives the recorded calls to React, which adds the camera's answers to
// the pending bytes. After the photo reply, the picture moves on only through calls the engine
// made.
class CScriptedPicture
{
public:
    CScriptedPicture(int sn, ETransfer mode, Bytes image) : m_sn(sn), m_mode(mode), m_image(std::move(image))
    {
        UseSerialNumber(m_engine, sn);
    }
    ~CScriptedPicture() { UseSerialNumber(m_engine, 0); }

    // Runs one picture; false when it did not reach NextShot within maxPasses.
    bool Run(size_t bytesPerPass, size_t maxPasses = 100000)
    {
        m_engine.PushCommand(CMD_PHOTO);
        Send(B("76 SN 36 00 00", m_sn));
        for (size_t pass = 0; pass < maxPasses; ++pass)
        {
            // With SIZE_MAX everything pending goes in at once. With nothing pending the pass
            // still runs, and a picture can need that: when a whole image arrives at once, its
            // closing mark is taken by a pass that brings no new bytes.
            size_t n = std::min(bytesPerPass, m_pending.size());
            Feed(m_engine, Bytes(m_pending.begin(), m_pending.begin() + static_cast<long>(n)));
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(n));
            m_engine.ParseRecvBuf();
            // The calls are taken out after each pass, so an entry holds that pass's calls alone.
            // Replies to them arrive in the next pass at the earliest.
            m_passes.push_back(m_owner.TakeCalls());
            if (React(m_passes.back()))
                return true;
        }
        return false;
    }

    const std::vector<std::vector<std::string>>& Passes() const { return m_passes; }
    const std::vector<std::pair<DWORD, DWORD>>& Reads() const { return m_reads; }
    size_t CountOf(const std::string& call) const
    {
        size_t n = 0;
        for (const auto& pass : m_passes)
            n += static_cast<size_t>(std::count(pass.begin(), pass.end(), call));
        return n;
    }
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const auto& pass : m_passes)
            std::copy_if(pass.begin(), pass.end(), std::back_inserter(writes),
                         [](const std::string& call) { return call.rfind("Write:", 0) == 0; });
        return writes;
    }
    CSerialCamera& Engine() { return m_engine; }
    CRecordingCameraOwner& Owner() { return m_owner; }

private:
    void Send(const Bytes& bytes) { m_pending.insert(m_pending.end(), bytes.begin(), bytes.end()); }

    // The camera's and the worker's answers to what the pass did.
    bool React(const std::vector<std::string>& calls)
    {
        for (const std::string& call : calls)
        {
            if (call == "ReadImageLength")
            {
                DWORD length = static_cast<DWORD>(m_image.size());
                // The length goes high byte first: 1300 is 0x0514, so the last four bytes are 00
                // 00 05 14.
                Send(Concat({B("76 SN 34 00 04", m_sn), Bytes{BYTE(length >> 24), BYTE(length >> 16),
                                                              BYTE(length >> 8), BYTE(length)}}));
            }
            else if (call == "SignalDataReady")
                NextRead();
            else if (call == "StopPhoto")
                Send(B("76 SN 36 00 00", m_sn));
            else if (call == "NextShot")
                return true;
        }
        return false;
    }

    void NextRead()
    {
        DWORD total = static_cast<DWORD>(m_image.size());
        // The file written so far decides where the next block starts, so a lost or doubled write
        // would change the reads as well. For 1300 bytes the blocks start at 0, 512 and 1024, with
        // lengths 512, 512 and 276.
        DWORD done = static_cast<DWORD>(m_owner.File().size());
        DWORD length = total;
        if (m_mode == kBlocks)
        {
            if (done >= total)
                return;
            length = std::min<DWORD>(512, total - done);
            m_engine.RequestData(CMD_READ_BUF_512, done, length);
        }
        else
        {
            done = 0;
            m_engine.RequestData(CMD_READ_TOTAL, done, length);
        }
        m_reads.emplace_back(done, length);
        Bytes mark = B("76 SN 32 00 00", m_sn);
        Send(mark);
        Send(Bytes(m_image.begin() + done, m_image.begin() + done + length));
        Send(mark);
    }

    int m_sn;
    ETransfer m_mode;
    Bytes m_image;
    Bytes m_pending; // sent by the camera, not yet handed to the engine
    std::vector<std::vector<std::string>> m_passes;
    std::vector<std::pair<DWORD, DWORD>> m_reads;
    // The engine gets the owner's address before the owner is constructed, and the owner is built
    // on a finished engine. Nothing may be called through the pointer until both members exist.
    CSerialCamera m_engine{nullptr, &m_owner};
    CRecordingCameraOwner m_owner{m_engine};
};

using Calls = std::vector<std::string>;
const Calls kPhotoPass = {"Log:拍照成功!", "ReadImageLength"};
const Calls kStopPass = {"Log:删除停止拍照命令!", "Log:停止拍照成功!", "NextShot"};
const std::string kHeadTrue = "Log:m_bRecvFrameHead = TRUE";
const std::string kEndFalse = "Log:m_bFindFrameEnd = FALSE";
const std::string kWrite512 = "Log:一次写512字节给上层,及时释放缓冲区";
const std::string kLastBlock = "Log:最后一块";

class ImageReceiverExactLog : public ::testing::TestWithParam<int>
{
};

// The third pass has all 1310 bytes, marks included: it writes 512, 512 and 276 and leaves the
// closing mark to the fourth. Comparing the list of passes checks the order of the calls and also
// the pass in which each one comes.
TEST_P(ImageReceiverExactLog, WholeImageOf1300BytesArrivingAtOnce)
{
    int sn = GetParam();
    Bytes image = MakeImage(1300, sn);
    CScriptedPicture picture(sn, kWhole, image);
    ASSERT_TRUE(picture.Run(SIZE_MAX));
    std::vector<Calls> expected = {
        kPhotoPass,
        {"SetFileLength:1300", "Log:读取成功,长度1300!", "SignalDataReady"},
        {"CreateImageFile", "Log:创建文件!", kHeadTrue, kEndFalse, kWrite512, "Write:512", kWrite512, "Write:512",
         kLastBlock, "Write:276", "Log:设置m_bFindFrameEnd = TRUE", kLastBlock},
        {kHeadTrue, "Log:m_bFindFrameEnd = TRUE", "Log:m_bFindFrameEnd = TRUE,查找帧尾标志0x76",
         "Log:等待帧尾76 00 32 00 00", "Log:成功:等待帧尾76 00 32 00 00", "Log:队列中删除CMD_READ_TOTAL",
         "Log:收到文件传输结束标志", "StopPhoto", "Log:重置m_bRecvFrameHead和m_bFindFrameEnd为FALSE"},
        kStopPass,
    };
    EXPECT_EQ(picture.Passes(), expected);
    EXPECT_EQ(picture.Owner().File(), image);
    EXPECT_EQ(picture.Reads(), (std::vector<std::pair<DWORD, DWORD>>{{0, 1300}}));
    EXPECT_TRUE(QueueOf(picture.Engine()).empty());
    EXPECT_FALSE(picture.Engine().RecvFrameHead());
    EXPECT_FALSE(picture.Engine().FindFrameEnd());
}

// Each block takes two passes, one for the opening mark and the data and one for the closing mark.
// The next read is requested only after the closing mark, so three blocks make six passes, nine
// with the photo, length and stop replies.
TEST_P(ImageReceiverExactLog, BlocksOf1300BytesArrivingAtOnce)
{
    int sn = GetParam();
    Bytes image = MakeImage(1300, sn);
    CScriptedPicture picture(sn, kBlocks, image);
    ASSERT_TRUE(picture.Run(SIZE_MAX));
    std::vector<Calls> expected = {
        kPhotoPass,
        {"SetFileLength:1300", "Log:读取成功,长度1300!", "SignalDataReady"},
        {"CreateImageFile", "Log:创建文件!", "Write:512"},
        {"Log:收到512帧尾", "SignalDataReady"},
        {"Log:发现512帧头!", "Write:512"},
        {"Log:收到512帧尾", "SignalDataReady"},
        {"Log:发现512帧头!", "Write:276"},
        {"Log:队列中删除CMD_READ_BUF_512", "Log:收到全部帧传输结束帧尾", "StopPhoto"},
        kStopPass,
    };
    EXPECT_EQ(picture.Passes(), expected);
    EXPECT_EQ(picture.Owner().File(), image);
    EXPECT_EQ(picture.Reads(), (std::vector<std::pair<DWORD, DWORD>>{{0, 512}, {512, 512}, {1024, 276}}));
    EXPECT_TRUE(QueueOf(picture.Engine()).empty());
}

// The only block is also the last, so its closing mark leads straight to StopPhoto and no read of
// zero bytes follows.
TEST_P(ImageReceiverExactLog, BlocksOfExactly512Bytes)
{
    int sn = GetParam();
    Bytes image = MakeImage(512, sn);
    CScriptedPicture picture(sn, kBlocks, image);
    ASSERT_TRUE(picture.Run(SIZE_MAX));
    std::vector<Calls> expected = {
        kPhotoPass,
        {"SetFileLength:512", "Log:读取成功,长度512!", "SignalDataReady"},
        {"CreateImageFile", "Log:创建文件!", "Write:512"},
        {"Log:队列中删除CMD_READ_BUF_512", "Log:收到全部帧传输结束帧尾", "StopPhoto"},
        kStopPass,
    };
    EXPECT_EQ(picture.Passes(), expected);
    EXPECT_EQ(picture.Owner().File(), image);
    EXPECT_EQ(picture.Reads(), (std::vector<std::pair<DWORD, DWORD>>{{0, 512}}));
}

// 0x76 and 0x32 repeat the first and third bytes of the data mark, which then reads 76 76 32 00 00
// or 76 32 32 00 00. A parser that told these bytes apart by value rather than by position would
// go wrong.
INSTANTIATE_TEST_SUITE_P(SerialNumbers, ImageReceiverExactLog, ::testing::Values(0, 0x76, 0x32));

TEST(ImageReceiverSlow, WholeImageWaitsForFullChunksAndOnlyLogsMeanwhile)
{
    Bytes image = MakeImage(1300, 0);
    CScriptedPicture picture(0, kWhole, image);
    ASSERT_TRUE(picture.Run(100));
    // Passes 1 and 2: replies of 5 and 9 bytes. Pass 3: the mark and 95 data
    // bytes. Pass 4: 195 bytes, fewer than a chunk.
    ASSERT_GT(picture.Passes().size(), 4u);
    EXPECT_EQ(picture.Passes()[2], (Calls{"CreateImageFile", "Log:创建文件!", kHeadTrue, kEndFalse}));
    EXPECT_EQ(picture.Passes()[3], (Calls{kHeadTrue, kEndFalse}));
    // Data builds up by 100 a pass from 95, so 495 bytes are there in the seventh pass and 595 in
    // the eighth, the first to hold a full chunk. Slow arrival must not lead to short writes.
    EXPECT_EQ(picture.Writes(), (Calls{"Write:512", "Write:512", "Write:276"}));
    EXPECT_EQ(picture.Owner().File(), image);
}

struct FlowCase
{
    ETransfer mode;
    int sn;
    size_t length;
    size_t bytesPerPass;
};

class ImageReceiverFlow : public ::testing::TestWithParam<FlowCase>
{
};

// Whatever the pace of arrival, the file is the image byte for byte, written
// in chunks of 512 and a remainder, and the picture ends with the stop reply.
TEST_P(ImageReceiverFlow, FileEqualsImage)
{
    const FlowCase& c = GetParam();
    Bytes image = MakeImage(c.length, c.sn);
    CScriptedPicture picture(c.sn, c.mode, image);
    ASSERT_TRUE(picture.Run(c.bytesPerPass));
    EXPECT_EQ(picture.Owner().File(), image);
    // 5000 bytes give nine full writes and one of 392; 1 byte gives a single write of 1.
    Calls writes(c.length / 512, "Write:512");
    if (c.length % 512)
        writes.push_back("Write:" + std::to_string(c.length % 512));
    EXPECT_EQ(picture.Writes(), writes);
    EXPECT_EQ(picture.CountOf("CreateImageFile"), 1u);
    EXPECT_EQ(picture.CountOf("StopPhoto"), 1u);
    EXPECT_TRUE(QueueOf(picture.Engine()).empty());
    EXPECT_TRUE(picture.Engine().SnapshotReceiveBuffer().empty());
}

// One byte per pass cuts every mark and reply apart, while 700 covers a whole answer of 523 bytes
// in one pass. A length of 513 leaves a last block of one byte, and a length of 1 never fills a
// chunk.
INSTANTIATE_TEST_SUITE_P(Paces, ImageReceiverFlow,
                         ::testing::Values(FlowCase{kWhole, 0, 1300, 1}, FlowCase{kBlocks, 0, 1300, 1},
                                           FlowCase{kWhole, 0x76, 1300, 37}, FlowCase{kBlocks, 0x76, 1300, 37},
                                           FlowCase{kWhole, 0, 513, 700}, FlowCase{kBlocks, 0, 513, 700},
                                           FlowCase{kWhole, 5, 5000, 345}, FlowCase{kBlocks, 5, 5000, 345},
                                           FlowCase{kWhole, 0, 1, 3}, FlowCase{kBlocks, 0, 1, 3}));
} // namespace
