// The window's log lines in the user's language, chosen as the window
// chooses it at start-up from the environment: a picture in blocks and the
// setting buttons, under English, German (no catalogue: English), Chinese,
// C and no locale at all.
#include "platform/Translate.h"
#include "tests/e2e/CaptureFixture.h"
#include "tests/support/LanguageEnv.h"

namespace
{
// One row pairs an environment with the language it must lead to; bEnglish picks both the expected
// result of ChooseLanguage and the set of log lines to wait for.
struct LanguageCase
{
    const char* name;
    std::initializer_list<std::pair<const char*, const char*>> env;
    bool bEnglish;
};

const LanguageCase kLanguages[] = {
    {"LANG=en_US.UTF-8", {{"LANG", "en_US.UTF-8"}}, true},
    {"KMV210_LANG=en under zh_CN", {{"KMV210_LANG", "en"}, {"LANG", "zh_CN.UTF-8"}}, true},
    {"LANG=de_DE.UTF-8", {{"LANG", "de_DE.UTF-8"}}, true},
    {"LANG=zh_CN.UTF-8", {{"LANG", "zh_CN.UTF-8"}}, false},
    {"LANG=C", {{"LANG", "C"}}, false},
    {"no locale", {}, false},
};

// The loop variable is unsigned because a signed char would make bytes above 7F negative and never
// match. 停 is E5 81 9C, so its first byte already returns true; ASCII and continuation bytes (80
// to BF) lie below the range.
bool HasChinese(const std::string& line)
{
    // Every Chinese character is three bytes in UTF-8, the first from E3 to E9.
    for (unsigned char c : line)
        if (c >= 0xE3 && c <= 0xE9)
            return true;
    return false;
}
} // namespace

class LanguageTest : public CaptureFixture
{
protected:
    // The language outlives the window, so it is chosen again under an empty environment, or the
    // last case's choice would leak into later tests. The test calls this after each case and the
    // framework once more at the end, so it must bear repeating.
    void TearDown() override
    {
        CaptureFixture::TearDown();
        CLanguageEnv none({});
        ChooseLanguage("");
    }
};

TEST_F(LanguageTest, LogLinesOfAPictureAndTheSettingsFollowTheLanguage)
{
    for (const LanguageCase& c : kLanguages)
    {
        SCOPED_TRACE(c.name);
        {
            // The scope of env ends before the window starts, so the log lines below depend on the
            // choice already made here.
            CLanguageEnv env(c.env);
            EXPECT_EQ(ChooseLanguage(""), c.bEnglish ? "en" : "");
        }
        Start(CCamSimConfig{});
        ChooseMode(true);
        Button(IDC_SINGLE_SHOT)->click();
        const char* stopLine = c.bEnglish ? "Stopped taking pictures" : "停止拍照成功!";
        // A wrong language shows up here as a timeout, and the ASSERT then skips the remaining
        // cases.
        ASSERT_TRUE(PumpUntil([&] { return Idle() && LogHasInOrder({stopLine}); }, 60000))
            << LogText();
        const std::string len = std::to_string(m_pCamera->LastPicture().size());
        const std::vector<std::string> english = {"Picture taken",
                                                  "Picture length read: " + len + " bytes",
                                                  "Creating the picture file",
                                                  "Tail of a 512-byte block received",
                                                  "Tail of the whole transfer received",
                                                  "Stopped taking pictures"};
        const std::vector<std::string> chinese = {
            "拍照成功!",   "读取成功,长度" + len + "!", "创建文件!",
            "收到512帧尾", "收到全部帧传输结束帧尾",    "停止拍照成功!"};
        EXPECT_TRUE(LogHasInOrder(c.bEnglish ? english : chinese)) << LogText();
        EXPECT_TRUE(LogHasInOrder({"PhotoOnce empty order quene", "file has been closed!"}))
            << "the English lines stay as they were";

        const struct
        {
            int button;
            const char* english;
            const char* chinese;
        } settings[] = {
            {IDC_REST, "Reset done: the camera sent Init end", "复位成功!收到Init end!"},
            {IDC_POWER_SAVING, "Power-saving mode changed", "改变省电模式成功!"},
            {IDC_SETTING, "Compression rate set", "设置压缩率成功!"},
        };
        for (const auto& s : settings)
        {
            Button(s.button)->click();
            // The leading ") " ties the match to the start of the message, so a longer message
            // with the same ending does not pass.
            const std::string want = std::string(") ") + (c.bEnglish ? s.english : s.chinese);
            EXPECT_TRUE(PumpUntil([&] { return LogEndsWith(want); })) << LogText();
        }
        for (const std::string& line : m_log)
            EXPECT_FALSE(c.bEnglish && HasChinese(line)) << line;
        TearDown();
        // Left in place, these lines would satisfy the next case's waits at once, as the first two
        // cases are both English.
        m_log.clear();
    }
}
