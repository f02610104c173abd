// Every fault of CCamSimFaults, seen in the model's output chunks.
#include "sim/CameraModel.h"
#include "tests/sim/SimTestUtil.h"

#include <gtest/gtest.h>

namespace
{
// A model with a picture, answering with the given faults from then on.
struct FaultModel
{
    CCameraModel model;
    explicit FaultModel(const CCamSimFaults& faults)
    {
        // Taken before the faults are set, so every FaultModel starts with one cleanly taken
        // picture. Two models then hold the same picture and their answers can be compared byte
        // for byte.
        Ask(model, frames::Photo(0));
        model.SetFaults(faults);
    }
    std::vector<CSimChunk> Send(const Bytes& frame) { return model.Receive(frame.data(), frame.size()); }
    // One of each answer: reset, picture, length, a read.
    std::vector<std::vector<CSimChunk>> AllAnswers()
    {
        // Braced initialisers run from left to right, so the frames reach the model in this order.
        // The read must stay at index 3, where the noise test expects the answer with two marks.
        return {Send(frames::Reset(0)), Send(frames::Photo(0)), Send(frames::ReadLength(0)),
                Send(frames::ReadData(0, 0, 600)), Send(frames::StopPhoto(0)),
                Send(frames::CompressRate(0, 0x36)), Send(frames::PowerSaving(0, false))};
    }
};

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
CCamSimFaults Faults(void (*set)(CCamSimFaults&))
{
    CCamSimFaults f;
    set(f);
    return f;
}
} // namespace

TEST(CameraFaults, NoiseComesBeforeEveryReplyAndMarkAndIsNeverAReplyStart)
{
    FaultModel clean({});
    FaultModel noisy(Faults([](CCamSimFaults& f) { f.bNoise = true; }));
    auto cleanAnswers = clean.AllAnswers();
    auto noisyAnswers = noisy.AllAnswers();
    for (size_t i = 0; i < cleanAnswers.size(); ++i)
    {
        SCOPED_TRACE("answer " + std::to_string(i));
        Bytes withoutNoise;
        size_t noiseChunks = 0;
        for (const CSimChunk& c : noisyAnswers[i])
        {
            // Tells replies and data from noise by shape: noise is a non-empty chunk of at most
            // six bytes that does not start with 0x76 and carries no zero run. Longer noise would
            // be counted as reply bytes and break the comparison below.
            if (c.bytes.empty() || c.bytes[0] == 0x76 || c.nZeros > 0 || c.bytes.size() > 6)
            {
                withoutNoise.insert(withoutNoise.end(), c.bytes.begin(), c.bytes.end());
                // nZeros stands for zero bytes that follow the chunk's own bytes, so they are
                // written out here to compare with the flattened clean answer.
                withoutNoise.insert(withoutNoise.end(), size_t(c.nZeros), uint8_t(0));
                continue;
            }
            ++noiseChunks;
            // Noise with a 0x76 could be taken for the start of a reply, and noise with an 'I' for
            // the start of the banner's "Init".
            EXPECT_EQ(std::count(c.bytes.begin(), c.bytes.end(), 0x76), 0);
            EXPECT_EQ(std::count(c.bytes.begin(), c.bytes.end(), 'I'), 0);
        }
        EXPECT_EQ(Hex(withoutNoise), Hex(Flatten(cleanAnswers[i])));
        // The read has two marks, every other answer one reply.
        EXPECT_EQ(noiseChunks, i == 3 ? 2u : 1u);
    }
}

TEST(CameraFaults, NoiseOverManyRepliesHoldsNoReplyByteNorIn)
{
    FaultModel noisy(Faults([](CCamSimFaults& f) { f.bNoise = true; }));
    Bytes all;
    for (int i = 0; i < 500; ++i)
        for (const CSimChunk& c : noisy.Send(frames::StopPhoto(0)))
            all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    // Every 0x76 is the start of a reply: remove the replies and none is left.
    Bytes rest;
    // Takes whole stop replies out of the stream and keeps the remainder. A 0x76 inside the noise
    // would be taken for a reply start and fail the five-byte comparison.
    for (size_t i = 0; i < all.size();)
    {
        if (all[i] == 0x76)
        {
            ASSERT_EQ(Bytes(all.begin() + i, all.begin() + i + 5), (Bytes{0x76, 0, 0x36, 0, 0}));
            i += 5;
            continue;
        }
        rest.push_back(all[i++]);
    }
    // At least one byte of noise for each of the 500 replies.
    EXPECT_GE(rest.size(), 500u);
    EXPECT_EQ(std::string(rest.begin(), rest.end()).find("In"), std::string::npos);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), 'I'), 0);
}

TEST(CameraFaults, SplitRepliesAreTheSameBytesInPiecesWithPauses)
{
    FaultModel clean({});
    FaultModel split(Faults([](CCamSimFaults& f) { f.bSplitReplies = true; }));
    auto cleanAnswers = clean.AllAnswers();
    auto splitAnswers = split.AllAnswers();
    for (size_t i = 0; i < cleanAnswers.size(); ++i)
    {
        SCOPED_TRACE("answer " + std::to_string(i));
        EXPECT_EQ(Flatten(splitAnswers[i]), Flatten(cleanAnswers[i]));
        // Equal bytes alone would also pass if nothing were split; the answer must have more
        // chunks than the clean one.
        EXPECT_GT(splitAnswers[i].size(), cleanAnswers[i].size());
        int pauses = 0;
        for (const CSimChunk& c : splitAnswers[i])
            pauses += c.nDelayMs == kSplitPauseMs;
        EXPECT_GE(pauses, 2);
    }
    // The banner breaks inside "Init": the first part ends with "Ini".
    auto reset = split.Send(frames::Reset(0));
    // The chunk before the last is indexed next, so there must be two.
    ASSERT_GE(reset.size(), 2u);
    const Bytes& beforeLast = reset[reset.size() - 2].bytes;
    EXPECT_EQ(std::string(beforeLast.end() - 3, beforeLast.end()), "Ini");
    // The pause falls between "Ini" and the rest, so a host that looks for "Init" in a single read
    // would miss it.
    EXPECT_EQ(reset.back().nDelayMs, kSplitPauseMs);
}

TEST(CameraFaults, WrongSerialNumberInRepliesAndMarks)
{
    for (int sn : {0, 0x76, 0xFF})
    {
        CCamSimConfig cfg;
        cfg.nSerialNumber = sn;
        cfg.faults.bWrongSerial = true;
        CCameraModel model(cfg);
        // The wrong number is one higher and wraps in a byte: 0x76 becomes 0x77 and 0xFF becomes
        // 0.
        const uint8_t s = uint8_t(sn), w = uint8_t(sn + 1);
        EXPECT_EQ(Ask(model, frames::Photo(s)), (Bytes{0x76, w, 0x36, 0, 0}));
        EXPECT_EQ(Ask(model, frames::Reset(s)), Concat({{0x76, w, 0x26, 0}, BannerBytes()}));
        // The request carries the right number s, as a frame with another one gets no answer. The
        // reply is 12 bytes: a mark of five, two of data and a mark of five.
        Bytes read = Ask(model, frames::ReadData(s, 0, 2));
        EXPECT_EQ(Bytes(read.begin(), read.begin() + 5), frames::Mark(w));
        EXPECT_EQ(Bytes(read.end() - 5, read.end()), frames::Mark(w));
    }
}

TEST(CameraFaults, ZeroLengthReply)
{
    FaultModel model(Faults([](CCamSimFaults& f) { f.bZeroLength = true; }));
    EXPECT_EQ(Flatten(model.Send(frames::ReadLength(0))), (Bytes{0x76, 0, 0x34, 0, 4, 0, 0, 0, 0}));
    // The picture itself is still there to be read.
    EXPECT_GT(model.model.Picture().size(), 0u);
}

TEST(CameraFaults, MissingClosingMark)
{
    FaultModel model(Faults([](CCamSimFaults& f) { f.bMissingClosingMark = true; }));
    // The reference stays good because a read takes no new picture.
    const Bytes& pic = model.model.Picture();
    // 13 bytes instead of 18: the opening mark and the eight data bytes, with nothing after them.
    EXPECT_EQ(Flatten(model.Send(frames::ReadData(0, 0, 8))),
              Concat({frames::Mark(0), Bytes(pic.begin(), pic.begin() + 8)}));
}

TEST(CameraFaults, SlowRepliesPauseBeforeEveryAnswerOnly)
{
    FaultModel slow(Faults([](CCamSimFaults& f) { f.nSlowReplyMs = 250; }));
    for (const auto& answer : slow.AllAnswers())
    {
        ASSERT_FALSE(answer.empty());
        // The delay sits on the first chunk alone, so one answer costs 250 ms however many chunks
        // it has.
        EXPECT_EQ(answer.front().nDelayMs, 250);
        for (size_t i = 1; i < answer.size(); ++i)
            EXPECT_EQ(answer[i].nDelayMs, 0) << "chunk " << i;
    }
}

TEST(CameraFaults, FaultsApplyFromTheNextFrameAndCanBeCleared)
{
    FaultModel model(Faults([](CCamSimFaults& f) { f.bWrongSerial = true; }));
    EXPECT_EQ(Flatten(model.Send(frames::StopPhoto(0))), (Bytes{0x76, 1, 0x36, 0, 0}));
    // Clearing the faults leaves the model as it is; the next reply has serial number 0 again
    // instead of 1.
    model.model.SetFaults({});
    EXPECT_EQ(Flatten(model.Send(frames::StopPhoto(0))), (Bytes{0x76, 0, 0x36, 0, 0}));
}

// Stray 0x76 frames: a lone 0x76 in front of every answer (the closing mark
// is no answer), the take-picture reply twice, a data mark well after every
// stop reply.
TEST(CameraFaults, StrayFramesComeWhereAHostAwaitsAReply)
{
    FaultModel stray(Faults([](CCamSimFaults& f) { f.bStrayByte = true; }));
    const Bytes& pic = stray.model.Picture();
    EXPECT_EQ(Flatten(stray.Send(frames::StopPhoto(0))), (Bytes{0x76, 0x76, 0, 0x36, 0, 0}));
    // One stray byte for the whole answer, although a read sends two marks.
    EXPECT_EQ(Flatten(stray.Send(frames::ReadData(0, 0, 8))),
              Concat({{0x76}, frames::Mark(0), Bytes(pic.begin(), pic.begin() + 8), frames::Mark(0)}));

    FaultModel twice(Faults([](CCamSimFaults& f) { f.bDoubleTakeReply = true; }));
    EXPECT_EQ(Flatten(twice.Send(frames::Photo(0))), Concat({{0x76, 0, 0x36, 0, 0}, {0x76, 0, 0x36, 0, 0}}));
    // The constructor of FaultModel took the first picture, so the doubled reply must account for
    // only one more.
    EXPECT_EQ(twice.model.PictureCount(), 2u) << "one picture taken, answered twice";
    EXPECT_EQ(Flatten(twice.Send(frames::StopPhoto(0))), (Bytes{0x76, 0, 0x36, 0, 0}));

    FaultModel late(Faults([](CCamSimFaults& f) { f.bLateDataMark = true; }));
    const std::vector<CSimChunk> chunks = late.Send(frames::StopPhoto(0));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].bytes, (Bytes{0x76, 0, 0x36, 0, 0}));
    EXPECT_EQ(chunks[1].nDelayMs, kLateMarkMs);
    EXPECT_EQ(chunks[1].bytes, frames::Mark(0));
    // The replies to stop and to take picture are the same five bytes, so the late mark has to
    // depend on the command received, not on the reply sent.
    EXPECT_EQ(Flatten(late.Send(frames::Photo(0))), (Bytes{0x76, 0, 0x36, 0, 0}))
        << "only the stop reply is followed by a mark";
}
