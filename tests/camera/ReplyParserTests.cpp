// The reply parser, pass by pass: bytes handed to OnReceiveByte, one
// ParseRecvBuf per step, and after each pass the owner calls, the bytes left
// in the receive buffer and the queue compared with the expected ones.
#include "tests/camera/CameraTestUtil.h"
#include "tests/camera/EngineOnDevice.h"
#include "tests/camera/RecordingCameraOwner.h"

#include <gtest/gtest.h>

#include <cctype>

namespace
{
// Table rows fill these fields by position, so a new field belongs at the end with a default, as
// push and bClearFirst have; placed in the middle it would shift the values of existing rows. A
// step starts from the buffer and queue the step before it left.
struct Step
{
    // An empty string hands over nothing, so the pass works on what is already there. The first
    // block read case uses this: one pass leaves 00 76 SN 32 00 00, and the next step, fed
    // nothing, shows that another pass alone gets beyond the mark and creates the file.
    std::string feed;                // bytes handed over before the pass (B syntax)
    // The whole list is compared, so an empty one demands a pass without any recorded call.
    // Numbers in the tags are decimal: the length bytes 00 00 01 2C, highest first, are 1 * 256 +
    // 44, hence SetFileLength:300.
    std::vector<std::string> calls;  // owner calls made by the pass, in order
    // Leftovers count towards the next step. In the incomplete banner case 17 bytes arrive, the
    // ten of text are dropped and 7 stay; five more make 12, still under 14, so the pass waits;
    // three more make 15, of which 14 are taken and 01 remains.
    std::string buffer;              // receive buffer after the pass
    // Head first, and including ids the engine adds during the pass. A photo reply removes the
    // head and appends CMD_READ_LENGTH at the end, so PHOTO, READ_LENGTH, STOP_PHOTO, PHOTO
    // becomes READ_LENGTH, STOP_PHOTO, PHOTO, READ_LENGTH.
    std::vector<int> queue;          // command queue after the pass
    std::vector<int> push = {};      // ids pushed before the bytes are handed over
    bool bClearFirst = false;        // ClearReceiveBuffer and ClearCommands first
};

struct ReplyCase
{
    // Serves twice: CaseName turns it into the test's name, and its wording tells a reader which
    // rule the steps pin down.
    const char* name;
    // Goes both to the engine and into the SN places of feed and buffer. With 7, "76 SN 31 00 00"
    // is handed over as 76 07 31 00 00. Rows about a foreign serial number spell out the other
    // byte, such as 06 where 5 is in use.
    int sn;
    // The first id is the command whose reply is awaited. An empty queue puts the parser in its
    // banner watch instead, where ten bytes without "In" are thrown away.
    std::vector<int> queue;
    std::vector<Step> steps;
};

// These strings stand above the table because its rows copy them while it is being initialised,
// and objects in one source file are initialised in the order of their definitions. Below the
// table they would be copied before they exist.
const std::string kPowerOnOk = "Log:上电成功!收到Init end!";
// The same 'Init end\r\n' leads to this line when CMD_RESET heads the queue and to kPowerOnOk when
// the queue is empty.
const std::string kResetOk = "Log:复位成功!收到Init end!";
// Expected once 14 bytes are there and the text at "In" is not the banner: 'Init failed' behind
// the four reply bytes makes 15. With 'Init' alone there are 8, and the parser waits without a log
// line.
const std::string kResetBad = "Log:复位收到未知字符,清空接收缓冲区!";

// clang-format off
const ReplyCase kReplyCases[] = {
    {"banner watch: nine bytes stay, a tenth without \"In\" empties the buffer", 0, {}, {
        {"01 02 03 04 05 06 07 08 09", {}, "01 02 03 04 05 06 07 08 09", {}},
        {"0A", {}, "", {}},
    }},
    {"banner watch: text in front of the banner is dropped", 0, {}, {
        {"41 42 43 'Init end\r\n'", {kPowerOnOk}, "", {}},
    }},
    {"banner watch: bytes after the banner stay", 0, {}, {
        {"'Init end\r\n' 'xy'", {kPowerOnOk}, "'xy'", {}},
    }},
    {"banner watch: an \"In\" that begins no banner empties the buffer", 0, {}, {
        {"'Info: ready\r\n'", {}, "", {}},
    }},
    {"banner watch: a banner cut short waits at its \"In\"", 0, {}, {
        {"'0123456789In'", {}, "'In'", {}},
        {"'it end\r\n'", {kPowerOnOk}, "", {}},
    }},
    {"banner watch: a last 'I' stays, it may begin the \"In\" still on the line", 0, {}, {
        {"'0123456789I'", {}, "'I'", {}},
        {"'nit end\r\n'", {kPowerOnOk}, "", {}},
    }},
    {"reset: junk and start-up text dropped, banner recognised", 0, {CMD_RESET}, {
        {"00 76 SN 26 00 48 65 6C 6C 6F 0D 0A 'Init end\r\n'", {kResetOk}, "", {}},
    }},
    {"reset: incomplete banner keeps the id until 14 bytes are there", 0x21, {CMD_RESET}, {
        {"76 SN 26 00 'abcdefghij' 'Ini'", {}, "76 SN 26 00 'Ini'", {CMD_RESET}},
        {"'t end'", {}, "76 SN 26 00 'Init end'", {CMD_RESET}},
        {"'\r\n' 01", {kResetOk}, "01", {}},
    }},
    {"reset: text without \"In\" is dropped, the reply stays", 0, {CMD_RESET}, {
        {"76 SN 26 00 'abcdefghij'", {}, "76 SN 26 00", {CMD_RESET}},
        {"'Init end\r\n'", {kResetOk}, "", {}},
    }},
    {"reset: a banner whose \"In\" is split keeps its 'I'", 0, {CMD_RESET}, {
        {"76 SN 26 00 'Sensor: test pattern\r\nI'", {}, "76 SN 26 00 'I'", {CMD_RESET}},
        {"'nit end\r\n'", {kResetOk}, "", {}},
    }},
    {"reset: fewer than 14 bytes wait even with the whole reply", 0, {CMD_RESET}, {
        {"76 SN 26 00 'Init'", {}, "76 SN 26 00 'Init'", {CMD_RESET}},
    }},
    {"reset: a wrong banner removes the id and empties the buffer", 0, {CMD_RESET, CMD_PHOTO}, {
        {"76 SN 26 00 'Init failed'", {kResetBad}, "", {CMD_PHOTO}},
    }},
    {"photo: reply split across two passes", 0, {CMD_PHOTO}, {
        {"76 SN 36 00", {}, "76 SN 36 00", {CMD_PHOTO}},
        {"00", {"Log:拍照成功!", "ReadImageLength"}, "", {CMD_READ_LENGTH}},
    }},
    {"photo: bytes in front of the reply dropped, bytes after it kept", 0, {CMD_PHOTO}, {
        {"01 02 76 SN 36 00 00 AA", {"Log:拍照成功!", "ReadImageLength"}, "AA", {CMD_READ_LENGTH}},
    }},
    {"a waiting command empties a buffer without 0x76", 0, {CMD_PHOTO}, {
        {"01 02 03", {}, "", {CMD_PHOTO}},
    }},
    {"stop: logs, pops, waits and calls NextShot", 0, {CMD_STOP_PHOTO}, {
        {"76 SN 36 00 00", {"Log:删除停止拍照命令!", "Log:停止拍照成功!", "NextShot"}, "", {}},
    }},
    {"length: split reply, then the length recorded", 0, {CMD_READ_LENGTH}, {
        {"76 SN 34 00 04 00 00", {}, "76 SN 34 00 04 00 00", {CMD_READ_LENGTH}},
        {"01 2C", {"SetFileLength:300", "Log:读取成功,长度300!", "SignalDataReady"}, "", {}},
    }},
    {"length 0: error logged, 9 bytes removed, id kept", 0, {CMD_READ_LENGTH}, {
        {"76 SN 34 00 04 00 00 00 00 55", {"Error:读取jpg长度为0!", "LengthRefused:0"}, "55", {CMD_READ_LENGTH}},
    }},
    {"length 16 MiB: the largest accepted", 0, {CMD_READ_LENGTH}, {
        {"76 SN 34 00 04 01 00 00 00", {"SetFileLength:16777216", "Log:读取成功,长度16777216!", "SignalDataReady"}, "", {}},
    }},
    {"lengths above 16 MiB: refused like 0, with the value", 0, {CMD_READ_LENGTH}, {
        {"76 SN 34 00 04 01 00 00 01", {"Error:读取jpg长度为16777217,超过上限16777216!", "LengthRefused:16777217"}, "",
         {CMD_READ_LENGTH}},
        {"76 SN 34 00 04 FF FF FF FF", {"Error:读取jpg长度为4294967295,超过上限16777216!", "LengthRefused:4294967295"},
         "", {CMD_READ_LENGTH}},
    }},
    {"length: a header that does not match is dropped, the reply behind it taken", 0, {CMD_READ_LENGTH}, {
        {"76 SN 34 00 05 00 00 01 2C", {}, "", {CMD_READ_LENGTH}},
        {"76 SN 34 00 05 00 76 SN 34 00 04 00 00 01 2C",
         {"SetFileLength:300", "Log:读取成功,长度300!", "SignalDataReady"}, "", {}},
    }},
    {"setting replies: compression, image size, power saving on and off", 7,
     {CMD_COMPRESS_RATE, CMD_IMAGE_SIZE, CMD_POWER_SAVING_ON, CMD_POWER_SAVING_OFF}, {
        {"76 SN 31 00 00", {"Log:设置压缩率成功!"}, "", {CMD_IMAGE_SIZE, CMD_POWER_SAVING_ON, CMD_POWER_SAVING_OFF}},
        {"76 SN 31 00 00", {"Log:设置图像大小成功!"}, "", {CMD_POWER_SAVING_ON, CMD_POWER_SAVING_OFF}},
        {"76 SN 3E 00 00", {"Log:改变省电模式成功!"}, "", {CMD_POWER_SAVING_OFF}},
        {"76 SN 3E 00 00", {"Log:改变省电模式成功!"}, "", {}},
    }},
    {"a reply for another command is dropped, the awaited one behind it taken", 0, {CMD_COMPRESS_RATE}, {
        {"76 SN 3E 00 00", {}, "", {CMD_COMPRESS_RATE}},
        {"76 SN 3E 00 00 76 SN 31 00 00 AA", {"Log:设置压缩率成功!"}, "AA", {}},
    }},
    {"stray frames in front of the awaited reply are dropped without a line", 0,
     {CMD_PHOTO, CMD_READ_LENGTH, CMD_STOP_PHOTO, CMD_PHOTO}, {
        // a lone 0x76, then the reply
        {"76 76 SN 36 00 00", {"Log:拍照成功!", "ReadImageLength"}, "", {CMD_READ_LENGTH, CMD_STOP_PHOTO, CMD_PHOTO, CMD_READ_LENGTH}},
        // the take-picture reply twice, a data mark, then the length reply
        {"76 SN 36 00 00 76 SN 32 00 00 76 SN 34 00 04 00 00 01 2C",
         {"SetFileLength:300", "Log:读取成功,长度300!", "SignalDataReady"}, "", {CMD_STOP_PHOTO, CMD_PHOTO, CMD_READ_LENGTH}},
        // a length reply whose length holds 0x76, then the stop reply
        {"76 SN 34 00 04 00 76 SN 36 76 SN 36 00 00",
         {"Log:删除停止拍照命令!", "Log:停止拍照成功!", "NextShot"}, "", {CMD_PHOTO, CMD_READ_LENGTH}},
    }},
    {"a stray frame still arriving is waited for, then dropped", 0, {CMD_PHOTO}, {
        {"76 SN 32", {}, "76 SN 32", {CMD_PHOTO}},
        {"00", {}, "76 SN 32 00", {CMD_PHOTO}},
        {"00 76 SN 36 00 00", {"Log:拍照成功!", "ReadImageLength"}, "", {CMD_READ_LENGTH}},
    }},
    {"serial number 0x76: a lone 0x76 in front of a reply that begins 76 76", 0x76, {CMD_PHOTO}, {
        {"76 76 76 36 00 00", {"Log:拍照成功!", "ReadImageLength"}, "", {CMD_READ_LENGTH}},
    }},
    {"CMD_BAUD_RATE at the head blocks a reset reply until the queue is cleared", 0, {CMD_BAUD_RATE, CMD_RESET}, {
        {"01 76 SN 26 00 'Init end\r\n'", {}, "76 SN 26 00 'Init end\r\n'", {CMD_BAUD_RATE, CMD_RESET}},
        {"", {}, "76 SN 26 00 'Init end\r\n'", {CMD_BAUD_RATE, CMD_RESET}},
        {"76 SN 26 00 'Init end\r\n'", {kResetOk}, "", {}, {CMD_RESET}, true},
    }},
    {"a reply with another serial number is not recognised: it is dropped", 5, {CMD_PHOTO}, {
        {"76 06 36 00 00", {}, "", {CMD_PHOTO}},
        {"76 06 36 00 00 76 SN 36 00 00", {"Log:拍照成功!", "ReadImageLength"}, "", {CMD_READ_LENGTH}},
    }},
    {"serial number 0x76: replies begin 76 76 and are recognised", 0x76, {CMD_PHOTO, CMD_READ_LENGTH}, {
        {"01 76 76 36 00 00", {"Log:拍照成功!", "ReadImageLength"}, "", {CMD_READ_LENGTH, CMD_READ_LENGTH}},
        {"76 76 34 00 04 00 00 05 14", {"SetFileLength:1300", "Log:读取成功,长度1300!", "SignalDataReady"}, "",
         {CMD_READ_LENGTH}},
    }},
    {"an unknown id consumes nothing", 0, {42}, {
        {"01 02 76 SN 36 00 00", {}, "01 02 76 SN 36 00 00", {42}},
    }},
    {"block read: 76 00 76 SN 32 00 00 in front of the data", 5, {CMD_READ_LENGTH}, {
        {"76 SN 34 00 04 00 00 00 03", {"SetFileLength:3", "Log:读取成功,长度3!", "SignalDataReady"}, "", {}},
        {"76 00 76 SN 32 00 00", {}, "00 76 SN 32 00 00", {CMD_READ_BUF_512}, {CMD_READ_BUF_512}},
        {"", {"CreateImageFile", "Log:创建文件!"}, "", {CMD_READ_BUF_512}},
        {"AA BB CC", {"Write:3"}, "", {CMD_READ_BUF_512}},
        {"76 SN 32", {}, "76 SN 32", {CMD_READ_BUF_512}},
        {"00 00", {"Log:队列中删除CMD_READ_BUF_512", "Log:收到全部帧传输结束帧尾", "StopPhoto"}, "",
         {CMD_STOP_PHOTO}},
    }},
    {"block read: a data mark with another serial number is skipped byte by byte", 5, {CMD_READ_LENGTH}, {
        {"76 SN 34 00 04 00 00 00 01", {"SetFileLength:1", "Log:读取成功,长度1!", "SignalDataReady"}, "", {}},
        {"76 06 32 00 00 76 SN 32 00 00 EE", {}, "06 32 00 00 76 SN 32 00 00 EE", {CMD_READ_BUF_512},
         {CMD_READ_BUF_512}},
        {"", {"CreateImageFile", "Log:创建文件!", "Write:1"}, "", {CMD_READ_BUF_512}},
    }},
    {"whole read: the tail search drops junk and a 0x76 that begins no mark", 0, {CMD_READ_LENGTH}, {
        {"76 SN 34 00 04 00 00 00 02", {"SetFileLength:2", "Log:读取成功,长度2!", "SignalDataReady"}, "", {}},
        {"76 SN 32 00 00 11 22", {"CreateImageFile", "Log:创建文件!", "Log:m_bRecvFrameHead = TRUE",
          "Log:m_bFindFrameEnd = FALSE", "Log:最后一块", "Write:2", "Log:设置m_bFindFrameEnd = TRUE"},
         "", {CMD_READ_TOTAL}, {CMD_READ_TOTAL}},
        {"01 76 SN 36 00 00", {"Log:m_bRecvFrameHead = TRUE", "Log:m_bFindFrameEnd = TRUE",
          "Log:m_bFindFrameEnd = TRUE,查找帧尾标志0x76", "Log:等待帧尾76 00 32 00 00"},
         "SN 36 00 00", {CMD_READ_TOTAL}},
        {"76 SN 32 00", {"Log:m_bRecvFrameHead = TRUE", "Log:m_bFindFrameEnd = TRUE",
          "Log:m_bFindFrameEnd = TRUE,查找帧尾标志0x76"},
         "76 SN 32 00", {CMD_READ_TOTAL}},
        {"00", {"Log:m_bRecvFrameHead = TRUE", "Log:m_bFindFrameEnd = TRUE",
          "Log:m_bFindFrameEnd = TRUE,查找帧尾标志0x76", "Log:等待帧尾76 00 32 00 00",
          "Log:成功:等待帧尾76 00 32 00 00", "Log:队列中删除CMD_READ_TOTAL", "Log:收到文件传输结束标志",
          "StopPhoto", "Log:重置m_bRecvFrameHead和m_bFindFrameEnd为FALSE"},
         "", {CMD_STOP_PHOTO}},
    }},
    {"whole read: no 0x76 while the tail is awaited empties the buffer", 0, {CMD_READ_LENGTH}, {
        {"76 SN 34 00 04 00 00 00 01", {"SetFileLength:1", "Log:读取成功,长度1!", "SignalDataReady"}, "", {}},
        {"76 SN 32 00 00 11 22 33", {"CreateImageFile", "Log:创建文件!", "Log:m_bRecvFrameHead = TRUE",
          "Log:m_bFindFrameEnd = FALSE", "Log:最后一块", "Write:1", "Log:设置m_bFindFrameEnd = TRUE",
          "Log:最后一块"},
         "22 33", {CMD_READ_TOTAL}, {CMD_READ_TOTAL}},
        {"", {"Log:m_bRecvFrameHead = TRUE", "Log:m_bFindFrameEnd = TRUE",
          "Log:m_bFindFrameEnd = TRUE,查找帧尾标志0x76"},
         "", {CMD_READ_TOTAL}},
    }},
};
// clang-format on

class ReplyParserTest : public ::testing::TestWithParam<ReplyCase>
{
protected:
    // Puts the serial number back to 0 for the tests that follow, since g_nSerialNumber outlives
    // the fixture. The destructor body runs before the members are destroyed, so m_engine can
    // still be used here.
    ~ReplyParserTest() override { UseSerialNumber(m_engine, 0); }

    // Engine and owner refer to each other. Members are built in the order declared, so the engine
    // is given the address of an owner not yet constructed, and the owner then gets a finished
    // engine.
    CSerialCamera m_engine{nullptr, &m_owner};
    CRecordingCameraOwner m_owner{m_engine};
};

// Plays one table row on a fresh fixture. The checks are EXPECTs, so a mismatch does not end the
// row; as state carries over, look at the first failing step, because later ones may fail only as
// a result.
TEST_P(ReplyParserTest, EachPassConsumesCallsAndKeepsAsExpected)
{
    const ReplyCase& c = GetParam();
    // Has to come before the first pass, so that the replies built with c.sn below are the ones
    // the engine recognises.
    UseSerialNumber(m_engine, c.sn);
    for (int id : c.queue)
        m_engine.PushCommand(id);
    for (size_t i = 0; i < c.steps.size(); ++i)
    {
        const Step& step = c.steps[i];
        // Counts steps from 1 and stays in force until the end of the loop body, so it labels the
        // failures of this step alone.
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.feed);
        // Clearing comes before the push and the feed, or it would wipe what they bring. In the
        // CMD_BAUD_RATE case it removes the blocking id and the 14 bytes left over, so the new
        // CMD_RESET meets exactly one reply.
        if (step.bClearFirst)
        {
            m_engine.ClearReceiveBuffer();
            m_engine.ClearCommands();
        }
        // The ids must be queued before the pass. With an empty queue the banner watch would run,
        // and the 11 bytes of the foreign data mark step, which hold no "In", would be emptied
        // instead of searched.
        for (int id : step.push)
            m_engine.PushCommand(id);
        Feed(m_engine, B(step.feed, c.sn));
        m_engine.ParseRecvBuf();
        // Nothing collects the calls between the start of the step and here, so a call caused by
        // the clearing, pushing or feeding would show up in this comparison too.
        EXPECT_EQ(m_owner.TakeCalls(), step.calls);
        // Both sides go through Hex, so a mismatch prints as readable bytes rather than raw
        // control characters.
        EXPECT_EQ(Hex(m_engine.SnapshotReceiveBuffer()), Hex(B(step.buffer, c.sn)));
        EXPECT_EQ(QueueOf(m_engine), step.queue);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, so each run of other
// characters becomes one underscore. Case 12, "photo: reply split across two passes", becomes
// 12_photo_reply_split_across_two_passes. The check for an empty name drops leading punctuation
// and keeps back() off an empty string.
std::string CaseName(const ::testing::TestParamInfo<ReplyCase>& info)
{
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
    {
        // isalnum is undefined for negative values, which a plain char can hold; the cast keeps
        // the argument in range.
        bool bWord = std::isalnum(static_cast<unsigned char>(*p));
        if (bWord)
            name += *p;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    // The index keeps names unique even if two descriptions reduce to the same text. A row
    // inserted in the middle renumbers those after it, which matters to filters that name a test
    // in full.
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyParserTest, ::testing::ValuesIn(kReplyCases), CaseName);

// Only the serial number written by ApplySerialNumber counts for replies:
// a new value in g_nSerialNumber alone changes nothing until it is applied.
TEST(ReplyParserSerialNumber, RepliesFollowTheAppliedSerialNumberOnly)
{
    CEngineOnDevice device; // not opened
    CSerialCamera& engine = device.engine;
    CRecordingCameraOwner& owner = device.owner;
    UseSerialNumber(engine, 9);
    // Set after 9 has been applied, so the two values differ when the reply is parsed. An engine
    // that looked at the global then would expect 76 03, drop this reply and leave the call list
    // empty.
    g_nSerialNumber = 3;
    engine.PushCommand(CMD_COMPRESS_RATE);
    // The 09 is written out rather than given as SN, which ties the reply to the applied number
    // whatever the global holds.
    Feed(engine, B("76 09 31 00 00"));
    engine.ParseRecvBuf();
    EXPECT_EQ(owner.TakeCalls(), std::vector<std::string>{"Log:设置压缩率成功!"});
    // Leaves both the global and the applied number at 0 for later tests; the EXPECT above does
    // not return on failure, so this line is still reached.
    UseSerialNumber(engine, 0);
}
} // namespace
