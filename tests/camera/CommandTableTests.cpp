// The command table and the rate table, row by row against bytes and lines
// written out here: every row's frame with a serial number, its frame read
// back by the camera's side, its reply taken by the parser with its success
// line logged once, the virtual camera answering it; an id without a row;
// the rates and their codes; the values of the exchanges that end without
// success.
#include "camera/CameraRates.h"
#include "sim/CameraModel.h"
#include "tests/camera/CameraTestUtil.h"
#include "tests/camera/EngineOnDevice.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{
// Copies the used part of the frame only; what lies behind length in its buffer is not compared.
Bytes ToBytes(const CFrameBytes& frame)
{
    return Bytes(frame.data(), frame.data() + frame.length);
}

// A missing row is reported but does not end the test, so callers get an empty row by reference
// and never a null pointer.
const CCameraCommand& Row(int id)
{
    const CCameraCommand* pCmd = FindCameraCommand(id);
    EXPECT_NE(pCmd, nullptr) << "no row for id " << id;
    static const CCameraCommand kNone{};
    return pCmd ? *pCmd : kNone;
}

// One command with its arguments and the frame they must give. An id may occur several times, once
// for each value worth checking.
struct FrameCase
{
    int id;
    CFrameArgs args;
    const char* expected; // B syntax
};

// clang-format off
const FrameCase kFrameCases[] = {
    {CMD_RESET, {}, "56 SN 26 00"},
    {CMD_PHOTO, {}, "56 SN 36 01 00"},
    {CMD_STOP_PHOTO, {}, "56 SN 36 01 03"},
    {CMD_READ_LENGTH, {}, "56 SN 34 01 00"},
    {CMD_READ_BUF_512, {1024, 276, 0x00FF}, "56 SN 32 0C 00 0A 00 00 04 00 00 00 01 14 00 FF"},
    {CMD_READ_TOTAL, {0, 1300, 0x00FF}, "56 SN 32 0C 00 0A 00 00 00 00 00 00 05 14 00 FF"},
    {CMD_READ_TOTAL, {0x01020304, 0xA0B0C0D0, 0x1234}, "56 SN 32 0C 00 0A 01 02 03 04 A0 B0 C0 D0 12 34"},
    {CMD_COMPRESS_RATE, {0x00}, "56 SN 31 05 01 01 12 04 00"},
    {CMD_COMPRESS_RATE, {0xFF}, "56 SN 31 05 01 01 12 04 FF"},
    {CMD_POWER_SAVING_ON, {}, "56 SN 3E 03 00 01 01"},
    {CMD_POWER_SAVING_OFF, {}, "56 SN 3E 03 00 01 00"},
    {CMD_BAUD_RATE, {9600}, "56 SN 24 03 01 AE C8"},
    {CMD_BAUD_RATE, {19200}, "56 SN 24 03 01 56 E4"},
    {CMD_BAUD_RATE, {38400}, "56 SN 24 03 01 2A F2"},
    {CMD_BAUD_RATE, {57600}, "56 SN 24 03 01 1C 4C"},
    {CMD_BAUD_RATE, {115200}, "56 SN 24 03 01 0D A6"},
    {CMD_IMAGE_SIZE, {1}, "56 SN 31 05 04 01 00 19 11"},
    {CMD_IMAGE_SIZE, {2}, "56 SN 31 05 04 01 00 19 00"},
};
// clang-format on

TEST(CommandTable, EveryRowBuildsItsFrameWithTheSerialNumber)
{
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(CameraCommands().empty());
    for (const CCameraCommand& cmd : CameraCommands())
    {
        SCOPED_TRACE(cmd.pszName);
        // Comparing addresses also catches a repeated id: the search returns a single row, so the
        // other one would not find itself.
        EXPECT_EQ(FindCameraCommand(cmd.nId), &cmd);
        // Works from the table towards the cases, so a new command fails here until its frame is
        // added above.
        EXPECT_TRUE(std::any_of(std::begin(kFrameCases), std::end(kFrameCases),
                                [&](const FrameCase& c) { return c.id == cmd.nId; }))
            << "a row without its frame written out here";
    }
    // Both ends of the byte range, a value in between, and 0x76, which is also the first byte of a
    // reply.
    for (int sn : {0x00, 0x21, 0x76, 0xFF})
    {
        for (const FrameCase& c : kFrameCases)
        {
            SCOPED_TRACE(Row(c.id).pszName + std::string(", SN ") + std::to_string(sn));
            CFrameBytes frame;
            ASSERT_TRUE(BuildCommandFrame(Row(c.id), BYTE(sn), c.args, frame));
            // Numbers go out high byte first. For the block read 1024 is 00 00 04 00, 276 is 00 00
            // 01 14 and the interval 0x00FF is 00 FF.
            EXPECT_EQ(Hex(ToBytes(frame)), Hex(B(c.expected, sn)));
        }
    }
}

TEST(CommandTable, ValuesWithoutACodeBuildNoFrame)
{
    struct Case
    {
        int id;
        DWORD dwValue;
    };
    // Values just outside the two sizes, a rate one off a real one, and two common line speeds the
    // camera has no code for.
    const Case cases[] = {{CMD_IMAGE_SIZE, 0},     {CMD_IMAGE_SIZE, 3},     {CMD_BAUD_RATE, 0},
                          {CMD_BAUD_RATE, 128000}, {CMD_BAUD_RATE, 256000}, {CMD_BAUD_RATE, 38401}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(Row(c.id).pszName) + " " + std::to_string(c.dwValue));
        // Starts with one marker byte, so a refused build that wrote or cleared anything would
        // show. The frame has to come back as EE.
        CFrameBytes frame{0xEE};
        EXPECT_FALSE(BuildCommandFrame(Row(c.id), 0, CFrameArgs{c.dwValue}, frame));
        EXPECT_EQ(Hex(ToBytes(frame)), "EE") << "nothing built";
    }
    // 0 must have no row, since PeekCommand returns it for an empty queue.
    EXPECT_EQ(FindCameraCommand(0), nullptr);
    EXPECT_EQ(FindCameraCommand(12), nullptr);
    EXPECT_EQ(FindCameraCommand(-1), nullptr);
}

// The camera's side reads each frame back to its row and value; a frame
// whose fixed bytes differ is no command.
TEST(CommandTable, TheCameraReadsEachFrameBackToItsRowAndValue)
{
    for (const FrameCase& c : kFrameCases)
    {
        const Bytes frame = B(c.expected, 0x42);
        SCOPED_TRACE(Hex(frame));
        // The head check looks only at the command code and the byte after it, here for example 36
        // and 01, and has to accept what the full match accepts.
        ASSERT_TRUE(IsCommandHead(frame[2], frame[3]));
        const CCameraCommand* pCmd = MatchCommandFrame(frame.data(), frame.size());
        // Ends the test on a null row, because the row is dereferenced next.
        ASSERT_NE(pCmd, nullptr);
        // The two reads share one frame: it reads back as the block read.
        EXPECT_EQ(pCmd->nId, c.id == CMD_READ_TOTAL ? CMD_READ_BUF_512 : c.id);
        // The reverse of building: 2A F2 comes back as 38400 and size code 00 as 2. Commands
        // without arguments have to give back the same values as an empty CFrameArgs.
        const CFrameArgs args = CommandFrameArgs(*pCmd, frame.data());
        EXPECT_EQ(args.dwValue, c.args.dwValue);
        EXPECT_EQ(args.dwLength, c.args.dwLength);
        EXPECT_EQ(args.wInterval, c.args.wInterval);
    }
    const char* notCommands[] = {
        "56 00 36 01 02",                                  // take picture with another argument
        "56 00 31 05 01 01 13 04 00",                      // compression with a changed fixed byte
        "56 00 3E 03 00 01 02",                            // power saving neither on nor off
        "56 00 32 0C 00 0B 00 00 00 00 00 00 00 10 00 FF", // read with a changed fixed byte
        "56 00 26 00 00",                                  // reset one byte too long
        "57 00 26 00",
    };
    for (const char* text : notCommands)
    {
        const Bytes frame = B(text);
        EXPECT_EQ(MatchCommandFrame(frame.data(), frame.size()), nullptr) << text;
    }
    // The first has a known code with a wrong second byte, the second a code that no command uses.
    EXPECT_FALSE(IsCommandHead(0x36, 0x02));
    EXPECT_FALSE(IsCommandHead(0x99, 0x00));
    // Codes the camera has no meaning for read as value 0.
    const Bytes unknownSize = B("56 00 31 05 04 01 00 19 22");
    // 0 cannot be mistaken for a real setting, as neither a size nor a rate has that value.
    EXPECT_EQ(CommandFrameArgs(Row(CMD_IMAGE_SIZE), unknownSize.data()).dwValue, 0u);
    const Bytes unknownRate = B("56 00 24 03 01 12 34");
    EXPECT_EQ(CommandFrameArgs(Row(CMD_BAUD_RATE), unknownRate.data()).dwValue, 0u);
}

// Each command, queued, and its reply as the camera sends it: the parser
// takes it, the success line is logged once and the owner is asked for the
// next step; the line speed awaits nothing and keeps its id.
struct CommandReplyCase
{
    const char* reply;              // B syntax; fed after the command is queued
    // Compared whole and in order, so an extra call or a repeated line fails as well.
    std::vector<std::string> calls; // owner calls of the pass
    // Oldest first. Empty means the reply ended the exchange; after a photo the length command has
    // taken its place.
    std::vector<int> queueAfter;
};

// Keyed by id so that the test can walk the command table and notice a row without an entry. The
// two reads keep their id after three bytes of data, and the line speed is given a reply of
// another kind, which it must ignore.
const std::map<int, CommandReplyCase>& ReplyCases()
{
    // clang-format off
    static const std::map<int, CommandReplyCase> cases = {
        {CMD_RESET, {"76 SN 26 00 'Init end\r\n'", {"Log:复位成功!收到Init end!"}, {}}},
        {CMD_PHOTO, {"76 SN 36 00 00", {"Log:拍照成功!", "ReadImageLength"}, {CMD_READ_LENGTH}}},
        {CMD_STOP_PHOTO, {"76 SN 36 00 00", {"Log:删除停止拍照命令!", "Log:停止拍照成功!", "NextShot"}, {}}},
        {CMD_READ_LENGTH, {"76 SN 34 00 04 00 00 00 03",
                           {"SetFileLength:3", "Log:读取成功,长度3!", "SignalDataReady"}, {}}},
        {CMD_READ_BUF_512, {"76 SN 32 00 00 AA BB CC", {"CreateImageFile", "Log:创建文件!", "Write:3"},
                            {CMD_READ_BUF_512}}},
        {CMD_READ_TOTAL, {"76 SN 32 00 00 AA BB CC", {"CreateImageFile", "Log:创建文件!",
                          "Log:m_bRecvFrameHead = TRUE", "Log:m_bFindFrameEnd = FALSE", "Log:最后一块", "Write:3",
                          "Log:设置m_bFindFrameEnd = TRUE"}, {CMD_READ_TOTAL}}},
        {CMD_COMPRESS_RATE, {"76 SN 31 00 00", {"Log:设置压缩率成功!"}, {}}},
        {CMD_POWER_SAVING_ON, {"76 SN 3E 00 00", {"Log:改变省电模式成功!"}, {}}},
        {CMD_POWER_SAVING_OFF, {"76 SN 3E 00 00", {"Log:改变省电模式成功!"}, {}}},
        {CMD_BAUD_RATE, {"76 SN 31 00 00", {}, {CMD_BAUD_RATE}}},
        {CMD_IMAGE_SIZE, {"76 SN 31 00 00", {"Log:设置图像大小成功!"}, {}}},
    };
    // clang-format on
    return cases;
}

TEST(CommandTable, EveryRowsReplyIsTakenAndItsSuccessLineLoggedOnce)
{
    // Runs again with 0x76 so that a serial number equal to the reply's first byte cannot mislead
    // the search for the head.
    for (int sn : {0x00, 0x76})
    {
        for (const CCameraCommand& cmd : CameraCommands())
        {
            SCOPED_TRACE(cmd.pszName + std::string(", SN ") + std::to_string(sn));
            auto it = ReplyCases().find(cmd.nId);
            ASSERT_NE(it, ReplyCases().end()) << "a row without its reply written out here";
            const CommandReplyCase& c = it->second;
            // A new engine for each row, so no queue, buffer or file length carries over from the
            // one before.
            CEngineOnDevice rig; // not opened
            CSerialCamera& wired = rig.engine;
            CRecordingCameraOwner& owner = rig.owner;
            UseSerialNumber(wired, sn);
            // Data has a meaning only once the length is known. The exchange is therefore run
            // through the parser first, which leaves the queue empty again for the read itself.
            if (cmd.eReply == EReplyKind::DataBlock || cmd.eReply == EReplyKind::DataWhole)
            {
                // A read follows a length reply of 3 bytes.
                wired.PushCommand(CMD_READ_LENGTH);
                Feed(wired, B("76 SN 34 00 04 00 00 00 03", sn));
                wired.ParseRecvBuf();
                // Drops the calls made by the length reply; they would otherwise stand in front of
                // the expected ones.
                owner.TakeCalls();
            }
            wired.PushCommand(cmd.nId);
            Feed(wired, B(c.reply, sn));
            // The port is closed and no thread runs, so nothing is parsed until this call. One
            // pass has to produce all the calls.
            wired.ParseRecvBuf();
            EXPECT_EQ(owner.TakeCalls(), c.calls);
            EXPECT_EQ(QueueOf(wired), c.queueAfter);
            // The serial number is a global that outlives the rig, and other tests rely on finding
            // 0.
            UseSerialNumber(wired, 0);
        }
    }
}

// The engine's frame for each row goes to the virtual camera, and what the
// camera answers goes back to the engine: the row's success line comes once.
TEST(CommandTable, TheVirtualCameraAnswersEveryRowAndTheEngineTakesTheAnswer)
{
    // clang-format off
    const std::map<int, const char*> kSuccess = {
        {CMD_RESET, "Log:复位成功!收到Init end!"},  {CMD_PHOTO, "Log:拍照成功!"},
        {CMD_STOP_PHOTO, "Log:停止拍照成功!"},      {CMD_READ_LENGTH, "Log:读取成功,长度4!"},
        {CMD_READ_BUF_512, "Log:创建文件!"},        {CMD_READ_TOTAL, "Log:创建文件!"},
        {CMD_COMPRESS_RATE, "Log:设置压缩率成功!"}, {CMD_POWER_SAVING_ON, "Log:改变省电模式成功!"},
        {CMD_POWER_SAVING_OFF, "Log:改变省电模式成功!"}, {CMD_BAUD_RATE, nullptr},
        {CMD_IMAGE_SIZE, "Log:设置图像大小成功!"},
    };
    // clang-format on
    const Bytes picture = {0xFF, 0xD8, 0xFF, 0xD9};
    for (int sn : {0x00, 0x76})
    {
        for (const CCameraCommand& cmd : CameraCommands())
        {
            SCOPED_TRACE(cmd.pszName + std::string(", SN ") + std::to_string(sn));
            auto success = kSuccess.find(cmd.nId);
            // Baud rate has an entry with a null line, so a row left out by mistake differs from
            // one that expects silence.
            ASSERT_NE(success, kSuccess.end()) << "a row without its success line written out here";
            CCamSimConfig cfg;
            cfg.nSerialNumber = sn;
            CCameraModel camera(cfg);
            camera.SetFixedPicture(picture);
            const Bytes photo = B("56 SN 36 01 00", sn);
            // The camera takes a picture beforehand, so that the length and read commands have one
            // to answer from. The answer to this photo is dropped.
            camera.Receive(photo.data(), photo.size());

            CEngineOnDevice rig; // not opened
            UseSerialNumber(rig.engine, sn);
            if (cmd.eReply == EReplyKind::DataBlock || cmd.eReply == EReplyKind::DataWhole)
            {
                rig.engine.PushCommand(CMD_READ_LENGTH);
                // Announces 4 bytes, the size of the fixed picture, so the engine's length agrees
                // with what the camera will send.
                Feed(rig.engine, B("76 SN 34 00 04 00 00 00 04", sn));
                rig.engine.ParseRecvBuf();
                rig.owner.TakeCalls();
            }
            // Starts with a value that suits size (2) or compression (0x40) and a window of 4
            // bytes; the two cases below replace the value for a rate and for a read. Commands
            // without a value ignore it.
            CFrameArgs args{cmd.eValue == EFrameValue::SizeCode ? 2u : 0x40u, 4, 0x00FF};
            if (cmd.eValue == EFrameValue::RateCode)
                args.dwValue = 38400;
            // Offset 0 with length 4 covers the fixed picture exactly.
            if (cmd.eValue == EFrameValue::ReadWindow)
                args.dwValue = 0;
            CFrameBytes frame;
            ASSERT_TRUE(BuildCommandFrame(cmd, BYTE(sn), args, frame));
            Bytes answer; // the picture is read whole: no zero padding
            // A reply may come in several chunks; only their bytes matter here, so they are joined
            // and fed as one.
            for (const CSimChunk& chunk : camera.Receive(frame.data(), frame.length))
                answer.insert(answer.end(), chunk.bytes.begin(), chunk.bytes.end());
            // The table's reply size and the camera must agree on which commands stay unanswered:
            // size 0 if and only if no bytes came.
            EXPECT_EQ(answer.empty(), cmd.nReplySize == 0) << Hex(answer);

            rig.engine.PushCommand(cmd.nId);
            Feed(rig.engine, answer);
            rig.engine.ParseRecvBuf();
            const std::vector<std::string> calls = rig.owner.TakeCalls();
            // Counts the line among the calls and ignores the others, whose exact order the
            // previous test checks. A null line means that the engine must make no call at all.
            if (success->second)
                EXPECT_EQ(std::count(calls.begin(), calls.end(), success->second), 1)
                    << ::testing::PrintToString(calls);
            else
                EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
            UseSerialNumber(rig.engine, 0);
        }
    }
}

// An id that no row has: a pass looks for nothing, logs nothing and
// consumes nothing; the exchange verbs refuse it; behind a known command it
// does not hold that command's reply back.
TEST(CommandTable, AnUnknownIdNeitherLogsNorConsumes)
{
    // Records the asserts raised by the refused calls below, so that they can be counted.
    CAssertRecorder asserts;
    CEngineOnDevice rig; // not opened
    rig.engine.PushCommand(42);
    // Holds a stray byte, a complete photo reply and the reset text, so that a parser that
    // searched without a matching id would find something to take.
    Feed(rig.engine, B("01 76 00 36 00 00 'Init end\r\n'"));
    // Repeated because a first pass could leave state behind that makes a later one log or
    // consume.
    for (int pass = 0; pass < 3; ++pass)
        rig.engine.ParseRecvBuf();
    EXPECT_TRUE(rig.owner.TakeCalls().empty());
    EXPECT_EQ(Hex(rig.engine.SnapshotReceiveBuffer()), Hex(B("01 76 00 36 00 00 'Init end\r\n'")));
    EXPECT_EQ(QueueOf(rig.engine), std::vector<int>{42});

    rig.engine.ClearCommands();
    // Each of the three verbs asserts once and queues nothing, hence 3 in builds where asserts
    // report and 0 in the others.
    rig.engine.Request(42, 1);
    rig.engine.RequestData(42, 0, 16);
    rig.engine.SendCommand(42);
    EXPECT_EQ(asserts.Count(), kAssertsReport ? 3u : 0u);
    EXPECT_TRUE(QueueOf(rig.engine).empty());

    // The bytes fed above are still there, since nothing consumed them, and would come before the
    // new reply.
    rig.engine.ClearReceiveBuffer();
    rig.engine.PushCommand(CMD_PHOTO);
    rig.engine.PushCommand(42);
    Feed(rig.engine, B("76 00 36 00 00"));
    rig.engine.ParseRecvBuf();
    EXPECT_EQ(rig.owner.TakeCalls(),
              (std::vector<std::string>{"Log:拍照成功!", "ReadImageLength"}));
    // The photo's id is gone and the length command has joined at the end, behind 42, which keeps
    // its place.
    EXPECT_EQ(QueueOf(rig.engine), (std::vector<int>{42, CMD_READ_LENGTH}));
}

TEST(CameraRates, FiveRatesTheirCodesAndTheSearchOrder)
{
    struct Case
    {
        unsigned nBaud;
        BYTE b1, b0;
    };
    const Case cases[] = {
        {9600, 0xAE, 0xC8},  {19200, 0x56, 0xE4},  {38400, 0x2A, 0xF2},
        {57600, 0x1C, 0x4C}, {115200, 0x0D, 0xA6},
    };
    // Together with the loop this fixes the table in both directions: a sixth rate would fail
    // here, a missing one below.
    ASSERT_EQ(CameraRates().size(), std::size(cases));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nBaud);
        const CCameraRate* pRate = FindCameraRate(c.nBaud);
        ASSERT_NE(pRate, nullptr);
        EXPECT_EQ(pRate->b1, c.b1);
        EXPECT_EQ(pRate->b0, c.b0);
        // The same address is expected, so searching by speed and by code must end at one shared
        // row.
        EXPECT_EQ(FindCameraRateByCode(c.b1, c.b0), pRate);
        EXPECT_EQ(FindCameraRateByCode(c.b0, c.b1), nullptr) << "the bytes are ordered";
    }
    // Includes 0, near misses and common speeds outside the five; the search must not round to the
    // nearest rate.
    for (unsigned nBaud : {0u, 4800u, 38401u, 128000u, 230400u, 256000u})
        EXPECT_EQ(FindCameraRate(nBaud), nullptr) << nBaud;
    // 38400 is tried first, then the remaining rates from the fastest down.
    EXPECT_EQ(CameraSearchOrder(), (std::vector<unsigned>{38400, 115200, 57600, 19200, 9600}));
}

TEST(CameraImageSizes, SizesAndTheirCodes)
{
    struct Case
    {
        int nSize;
        BYTE code;
        int nWidth, nHeight;
    };
    const Case cases[] = {{1, 0x11, 320, 240}, {2, 0x00, 640, 480}};
    // A size added to the table without a case here fails on the count.
    ASSERT_EQ(CameraImageSizes().size(), std::size(cases));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nSize);
        const CImageSize* pSize = FindImageSize(c.nSize);
        ASSERT_NE(pSize, nullptr);
        EXPECT_EQ(pSize->code, c.code);
        EXPECT_EQ(pSize->nWidth, c.nWidth);
        EXPECT_EQ(pSize->nHeight, c.nHeight);
        // Size 2 has code 0x00, so a zero code is a valid one and must find its row.
        EXPECT_EQ(FindImageSizeByCode(c.code), pSize);
    }
    // The first number past the known sizes, and a code that belongs to neither of them.
    EXPECT_EQ(FindImageSize(3), nullptr);
    EXPECT_EQ(FindImageSizeByCode(0x22), nullptr);
}

TEST(ExchangeFailure, TheEnginesOwnLineForEachKind)
{
    struct Case
    {
        CExchangeFailure failure;
        const char* pszText;
        bool bError;
    };
    // The limit itself is 16777216, so 16777217 is the smallest refused length. 0xFFFFFFFF has to
    // print as 4294967295, which a signed conversion would turn into -1.
    const Case cases[] = {
        {{EExchangeFailure::LengthZero, CMD_READ_LENGTH, 0}, "读取jpg长度为0!", true},
        {{EExchangeFailure::LengthOverLimit, CMD_READ_LENGTH, 16777217},
         "读取jpg长度为16777217,超过上限16777216!",
         true},
        {{EExchangeFailure::LengthOverLimit, CMD_READ_LENGTH, 0xFFFFFFFF},
         "读取jpg长度为4294967295,超过上限16777216!",
         true},
        {{EExchangeFailure::ResetUnknownText, CMD_RESET, 0},
         "复位收到未知字符,清空接收缓冲区!",
         false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ExchangeFailureText(c.failure), c.pszText);
        // Decides between the two ways of reporting: a bad length is an error, unknown text after
        // a reset is an ordinary log line.
        EXPECT_EQ(ExchangeFailureIsError(c.failure), c.bError) << c.pszText;
    }
}

// The parser hands the owner a value where it used to log; the length stays
// queued after a refused length, the reset's id is gone after unknown text.
TEST(ExchangeFailure, TheParserHandsTheValueInPlaceOfItsLine)
{
    // What is queued and fed, followed by the failure expected from it and the ids left in the
    // queue.
    struct Case
    {
        const char* name;
        int id;
        const char* feed;
        EExchangeFailure kind;
        DWORD dwValue;
        std::vector<int> queueAfter;
    };
    // The length bytes are read high byte first: 01 00 00 01 is 16777216 + 1, one more than the
    // limit. Unknown reset text has no number to report, so its value is 0.
    const Case cases[] = {
        {"length 0",
         CMD_READ_LENGTH,
         "76 SN 34 00 04 00 00 00 00",
         EExchangeFailure::LengthZero,
         0,
         {CMD_READ_LENGTH}},
        {"length over the limit",
         CMD_READ_LENGTH,
         "76 SN 34 00 04 01 00 00 01",
         EExchangeFailure::LengthOverLimit,
         16777217,
         {CMD_READ_LENGTH}},
        {"reset with unknown text",
         CMD_RESET,
         "76 SN 26 00 'Init failed'",
         EExchangeFailure::ResetUnknownText,
         0,
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEngineOnDevice rig; // not opened
        // The serial number has to match the 9 given to B below, or the parser would not recognise
        // the reply as the camera's.
        UseSerialNumber(rig.engine, 9);
        rig.engine.PushCommand(c.id);
        Feed(rig.engine, B(c.feed, 9));
        rig.engine.ParseRecvBuf();
        const std::vector<CExchangeFailure> failures = rig.owner.Failures();
        // Checked before indexing, and exactly one: a single pass may not report the same reply
        // twice.
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].kind, c.kind);
        EXPECT_EQ(failures[0].nCommand, c.id);
        EXPECT_EQ(failures[0].dwValue, c.dwValue);
        EXPECT_EQ(QueueOf(rig.engine), c.queueAfter);
        // The refused bytes are gone even where the id stays queued, so another pass cannot report
        // them again and a later reply starts in an empty buffer.
        EXPECT_TRUE(rig.engine.SnapshotReceiveBuffer().empty());
        UseSerialNumber(rig.engine, 0);
    }
}

// An owner that leaves ExchangeFailed alone still shows the engine's line.
class CLineOwner : public ICameraOwner
{
public:
    // No receiver is needed, because the test hands its bytes straight to the engine and opens no
    // port.
    ISerialReceiver* GetSerialReceiver() override { return nullptr; }
    // The prefix keeps the two routes apart in one list, so a line that came through the wrong one
    // fails the comparison.
    void LogMessage(std::string text) override { lines.push_back("Log:" + text); }
    void LogError(std::string text) override { lines.push_back("Error:" + text); }
    void ReadImageLength() override {}
    void SetFileLength(DWORD) override {}
    void SignalDataReady() override {}
    // No picture data is fed to this owner, so refusing the file has no effect on the test.
    BOOL CreateImageFile() override { return FALSE; }
    void WriteBufToFile(const BYTE*, DWORD) override {}
    void StopPhoto() override {}
    void NextShot() override {}

    // In the order of the calls, log and error lines mixed.
    std::vector<std::string> lines;
};

TEST(ExchangeFailure, AnOwnerThatDoesNotTakeTheValueLogsTheEnginesLine)
{
    // Declared before the engine, which holds its address, and therefore destroyed after it.
    CLineOwner owner;
    CSerialCamera engine(nullptr, &owner);
    engine.PushCommand(CMD_RESET);
    // Uses serial number 0, the value the other tests put back when they end.
    Feed(engine, B("76 00 26 00 'Init failed'"));
    engine.ParseRecvBuf();
    // The reset has already left the queue, so the length command is now the oldest id and its
    // reply is the one looked for.
    engine.PushCommand(CMD_READ_LENGTH);
    Feed(engine, B("76 00 34 00 04 00 00 00 00"));
    engine.ParseRecvBuf();
    // One failure of each kind: the unknown text must arrive through LogMessage and the zero
    // length through LogError.
    EXPECT_EQ(owner.lines, (std::vector<std::string>{"Log:复位收到未知字符,清空接收缓冲区!",
                                                     "Error:读取jpg长度为0!"}));
}
} // namespace
