// The compression-rate box's hexadecimal parser: what it reads and when it
// warns.
#include "capture/HexString.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
struct HexCase
{
    const char* text;
    std::int32_t expected;
    bool warns;
};
} // namespace

TEST(ParseHexStringTest, TableOfTexts)
{
    const HexCase cases[] = {
        {"36", 0x36, false},
        {"0x36", 0x36, false},
        {"0X1a", 0x1A, false},
        {"1FF", 0x1FF, false}, // the sender keeps the low byte, 0xFF
        {"3G", -1, true},
        {"0x", -1, true},      // a lone prefix stays, and its x is a letter beyond F
        {"3 6", 0, false},
        {"", 0, false},
        {"FFFFFFFF", -1, false}, // all ones read as signed: rejected without a box
        {"100000000", 0, false}, // modulo 2^32
        {"ff", 0xFF, false},
        {"-1", 0, false},
    };
    for (const auto& c : cases)
    {
        CMessageBoxRecorder boxes;
        EXPECT_EQ(ParseHexString(c.text), c.expected) << "text '" << c.text << "'";
        ASSERT_EQ(boxes.Count(), c.warns ? 1u : 0u) << "text '" << c.text << "'";
        if (c.warns)
        {
            EXPECT_EQ(boxes.Boxes()[0].text, "Please input the correct hexadecimal string!");
            EXPECT_EQ(boxes.Boxes()[0].caption, "input error");
            EXPECT_EQ(boxes.Boxes()[0].icon, MbIcon::Warning);
        }
    }
}

TEST(ParseHexStringTest, LongTextIsCutAtNineteenCharacters)
{
    CMessageBoxRecorder boxes;
    // 23 digits: only "1234567890123456789" is read; modulo 2^32 the value is
    // that of its last eight digits, 0x23456789.
    EXPECT_EQ(ParseHexString("12345678901234567890123"), 0x23456789);
    EXPECT_EQ(ParseHexString("0x00000000000000000ABCDEF"), 0xAB); // 17 zeros, then "AB" of "ABCDEF"
    EXPECT_EQ(boxes.Count(), 0u);
}
