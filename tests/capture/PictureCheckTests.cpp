// The one judgement of a complete picture: start mark, final end mark,
// padding after it, and the same verdict however the bytes arrive in pieces.
#include "capture/PictureCheck.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{


// The marks and a little of what lies between them in a camera's picture.
const Bytes kPicture = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00,
                        0xFF, 0xDA, 0x12, 0xFF, 0x00, 0x34, 0xD9, 0x56, 0xFF, 0xD9};

struct VerdictCase
{
    const char* name;
    Bytes bytes;
    EPictureVerdict verdict;
};

const char* Name(EPictureVerdict v)
{
    static const char* const kNames[] = {"Complete", "Empty", "NoStartMark", "NoEndMark",
                                         "TrailingBytes"};
    return kNames[int(v)];
}

std::vector<VerdictCase> Cases()
{
    const Bytes cut(kPicture.begin(), kPicture.end() - 2);
    return {
        {"a picture", kPicture, EPictureVerdict::Complete},
        {"the two marks alone", {0xFF, 0xD8, 0xFF, 0xD9}, EPictureVerdict::Complete},
        {"32 zero bytes of padding", Concat({kPicture, Bytes(32, 0x00)}), EPictureVerdict::Complete},
        {"0xFF padding", Concat({kPicture, Bytes(7, 0xFF)}), EPictureVerdict::Complete},
        {"padding of both", Concat({kPicture, {0x00, 0xFF, 0xFF, 0x00, 0x00}}),
         EPictureVerdict::Complete},
        {"junk, then a later end mark", Concat({kPicture, {0x12, 0x34, 0xFF, 0xD9, 0x00}}),
         EPictureVerdict::Complete},
        {"no bytes", {}, EPictureVerdict::Empty},
        {"one byte", {0xFF}, EPictureVerdict::NoStartMark},
        {"a bitmap", {'B', 'M', 0x20, 0x20, 0xFF, 0xD9}, EPictureVerdict::NoStartMark},
        {"a start mark one byte late", Concat({{0x00}, kPicture}), EPictureVerdict::NoStartMark},
        {"the start mark alone", {0xFF, 0xD8}, EPictureVerdict::NoEndMark},
        {"cut short before its end mark", cut, EPictureVerdict::NoEndMark},
        {"cut short inside its end mark", Bytes(kPicture.begin(), kPicture.end() - 1),
         EPictureVerdict::NoEndMark},
        {"cut short and padded", Concat({cut, Bytes(40, 0x00)}), EPictureVerdict::NoEndMark},
        {"the start mark's D8 then D9", {0xFF, 0xD8, 0xD9}, EPictureVerdict::NoEndMark},
        {"FF 00 D9 is no end mark", {0xFF, 0xD8, 0xFF, 0x00, 0xD9}, EPictureVerdict::NoEndMark},
        {"bytes after the end mark", Concat({kPicture, {0x00, 0x00, 0x01}}),
         EPictureVerdict::TrailingBytes},
        {"another picture's start after it", Concat({kPicture, {0xFF, 0xD8}}),
         EPictureVerdict::TrailingBytes},
    };
}
} // namespace

TEST(PictureJudgement, TableOfPictures)
{
    for (const VerdictCase& c : Cases())
        EXPECT_STREQ(Name(JudgePicture(c.bytes)), Name(c.verdict)) << c.name;
}

// The workflow judges each piece as it is written: a mark split between two
// pieces, or bytes one at a time, must come out the same as the whole.
TEST(PictureJudgement, PiecesGiveTheVerdictOfTheWhole)
{
    for (const VerdictCase& c : Cases())
    {
        for (size_t split = 0; split <= c.bytes.size(); ++split)
        {
            CPictureJudge judge;
            judge.Add(c.bytes.data(), split);
            judge.Add(c.bytes.data() + split, c.bytes.size() - split);
            EXPECT_STREQ(Name(judge.Verdict()), Name(c.verdict))
                << c.name << ", split at " << split;
            EXPECT_EQ(judge.Bytes(), c.bytes.size());
        }
        CPictureJudge single;
        for (BYTE b : c.bytes)
            single.Add(&b, 1);
        EXPECT_STREQ(Name(single.Verdict()), Name(c.verdict)) << c.name << ", byte by byte";
        single.Reset();
        EXPECT_STREQ(Name(single.Verdict()), "Empty") << "a judge starts afresh for each picture";
    }
}
