// The engine's exchange verbs without a device: the id is queued before the
// sender runs, a data read sets the read state, and the pauses of a picture
// go through the sleep function the engine was given, in the exchange's
// order.
#include "tests/camera/CameraTestUtil.h"
#include "tests/camera/RecordingCameraOwner.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The queue as a sender sees it: a sender's only call out is an assertion
// on a bad argument, so the handler looks at the queue from inside it.
CSerialCamera* g_pObserved = nullptr;
std::vector<std::vector<int>> g_queuesSeenBySender;

void RecordQueueInSender(const char*, const char*, int)
{
    g_queuesSeenBySender.push_back(QueueOf(*g_pObserved));
}

TEST(ExchangeVerbs, TheIdIsQueuedBeforeTheSenderRuns)
{
    if (!kAssertsReport)
        GTEST_SKIP() << "the sender's assertion is the only view from inside it";
    struct Case
    {
        int id;
        int nValue;
    };
    const Case cases[] = {{CMD_IMAGE_SIZE, 3}, {CMD_BAUD_RATE, 128000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("id " + std::to_string(c.id));
        CSerialCamera engine(nullptr, nullptr);
        engine.PushCommand(CMD_PHOTO); // an exchange already waiting
        g_pObserved = &engine;
        g_queuesSeenBySender.clear();
        AssertHandler previous = SetAssertHandler(RecordQueueInSender);
        engine.Request(c.id, c.nValue);
        SetAssertHandler(previous);
        g_pObserved = nullptr;
        EXPECT_EQ(g_queuesSeenBySender, (std::vector<std::vector<int>>{{CMD_PHOTO, c.id}}));
    }
}

TEST(ExchangeVerbs, ReadsAndPicturesSetTheReadState)
{
    struct Case
    {
        const char* name;
        BOOL bHeadBefore, bEndBefore; // the phase the last read left
        int id;
        DWORD dwLength;
        BOOL bHeadAfter, bEndAfter;
        DWORD dwReadLengthAfter;
    };
    // clang-format off
    const Case cases[] = {
        // The next block looks for its own opening mark.
        {"block after a block", TRUE, TRUE, CMD_READ_BUF_512, 276, FALSE, FALSE, 276},
        // A whole read comes first in its picture: the take-picture request
        // has already set the state.
        {"whole read", TRUE, FALSE, CMD_READ_TOTAL, 1300, TRUE, FALSE, 1300},
        {"take picture", TRUE, TRUE, CMD_PHOTO, 0, FALSE, FALSE, 0},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSerialCamera engine(nullptr, nullptr);
        engine.SetReadPhaseForTest(c.bHeadBefore, c.bEndBefore);
        if (c.id == CMD_PHOTO)
            engine.Request(c.id);
        else
            engine.RequestData(c.id, 512, c.dwLength);
        EXPECT_EQ(engine.RecvFrameHead(), c.bHeadAfter);
        EXPECT_EQ(engine.FindFrameEnd(), c.bEndAfter);
        EXPECT_EQ(engine.ReadLength(), c.dwReadLengthAfter);
        EXPECT_EQ(QueueOf(engine), std::vector<int>{c.id});
    }
}

TEST(ExchangeVerbs, TheWrongVerbForAnIdIsAssertedAndQueuesNothing)
{
    CAssertRecorder asserts;
    CSerialCamera engine(nullptr, nullptr);
    engine.Request(CMD_READ_TOTAL);
    engine.Request(CMD_READ_BUF_512);
    engine.Request(12);
    engine.RequestData(CMD_READ_LENGTH, 0, 9);
    EXPECT_EQ(asserts.Count(), kAssertsReport ? 4u : 0u);
    EXPECT_TRUE(QueueOf(engine).empty());
}

// One picture's exchange, the engine's pauses recorded with the owner call
// that came right before and right after each of them.
class PausesOfAPicture
{
public:
    struct Pause
    {
        DWORD ms;
        std::string before;
        std::string after;
    };

    explicit PausesOfAPicture(int nTransferMode) : m_nTransferMode(nTransferMode) {}

    std::vector<Pause> Run(DWORD dwLength)
    {
        Bytes image(dwLength);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = BYTE(i * 7);
        const Bytes mark = B("76 00 32 00 00");
        m_engine.Request(CMD_PHOTO);
        Step(B("76 00 36 00 00"));
        Step(Concat({B("76 00 34 00 04 00 00"), Bytes{BYTE(dwLength >> 8), BYTE(dwLength)}}));
        for (DWORD done = 0; done < dwLength;)
        {
            const DWORD n = m_nTransferMode == 0 ? dwLength : std::min<DWORD>(512, dwLength - done);
            m_engine.RequestData(m_nTransferMode == 0 ? CMD_READ_TOTAL : CMD_READ_BUF_512, done, n);
            Step(Concat({mark, Bytes(image.begin() + done, image.begin() + done + n)}));
            Step(mark);
            done += n;
        }
        Step(B("76 00 36 00 00")); // the stop reply
        std::vector<Pause> pauses;
        const std::vector<std::string> calls = m_owner.Calls();
        for (const auto& [ms, at] : m_sleeps)
            pauses.push_back({ms, at > 0 ? calls[at - 1] : "", at < calls.size() ? calls[at] : ""});
        return pauses;
    }

private:
    void Step(const Bytes& bytes)
    {
        Feed(m_engine, bytes);
        m_engine.ParseRecvBuf();
    }
    void RecordSleep(DWORD ms) { m_sleeps.emplace_back(ms, m_owner.Calls().size()); }

    int m_nTransferMode;
    std::vector<std::pair<DWORD, size_t>> m_sleeps; // milliseconds, owner calls before it
    CSerialCamera m_engine{nullptr, &m_owner, [this](DWORD ms) { RecordSleep(ms); }};
    CRecordingCameraOwner m_owner{m_engine};
};

TEST(ExchangeVerbs, PausesGoThroughTheGivenSleepInTheExchangesOrder)
{
    using Pause = PausesOfAPicture::Pause;
    struct Case
    {
        const char* name;
        int nTransferMode;
        DWORD dwLength;
        std::vector<Pause> expected;
    };
    const Pause stop = {100, "Log:停止拍照成功!", "NextShot"};
    const Case cases[] = {
        {"whole image", 0, 1300, {{50, "Log:收到文件传输结束标志", "StopPhoto"}, stop}},
        {"blocks of 512", 1, 1300, {{50, "Log:收到全部帧传输结束帧尾", "StopPhoto"}, stop}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Pause> pauses = PausesOfAPicture(c.nTransferMode).Run(c.dwLength);
        ASSERT_EQ(pauses.size(), c.expected.size());
        for (size_t i = 0; i < pauses.size(); ++i)
        {
            EXPECT_EQ(pauses[i].ms, c.expected[i].ms);
            EXPECT_EQ(pauses[i].before, c.expected[i].before);
            EXPECT_EQ(pauses[i].after, c.expected[i].after);
        }
    }
}
} // namespace
