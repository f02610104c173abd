// The translation of the engine's texts: every Chinese text in the sources
// is marked and has its English translation, the .mo loader, which language
// a setting picks, and what Tr gives then.
#include "platform/Translate.h"
#include "tests/support/LanguageEnv.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Chinese characters and the full-width punctuation that goes with them.
bool HasCjk(const std::string& text)
{
    // Looks for three-byte UTF-8 sequences one byte at a time; a continuation byte cannot pass for
    // a lead byte, so no character is read from its middle. The bound adds 2 to i because size - 2
    // would wrap round for very short strings.
    for (size_t i = 0; i + 2 < text.size(); ++i)
    {
        const unsigned char b0 = text[i], b1 = text[i + 1], b2 = text[i + 2];
        if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
            continue;
        // Joins 4 + 6 + 6 payload bits: E6 8B 8D gives 0x6000 | 0x2C0 | 0x0D = 0x62CD, an
        // ideograph. The ranges are the unified ideographs, the CJK punctuation and the full-width
        // forms.
        const unsigned cp = (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
        if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3000 && cp <= 0x303F) ||
            (cp >= 0xFF00 && cp <= 0xFFEF))
            return true;
    }
    return false;
}

// Resolves \n, \t and \r; after any other backslash the next character stands for itself, which
// covers \" and \\. A backslash at the very end has nothing to escape and is kept. Serves both C++
// literals and .po lines, so the two can be compared as keys.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] != '\\' || i + 1 == s.size())
        {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

struct CLiteral
{
    std::string text;   // adjacent pieces joined, escapes resolved
    std::string before; // the code just before its opening quote
    int line;
};

// The string literals of a C++ source, comments and character literals
// skipped; "a" "b" is one literal, as the compiler sees it.
std::vector<CLiteral> StringLiterals(const std::string& src)
{
    std::vector<CLiteral> out;
    int line = 1;
    bool bJoin = false; // only blanks since the last literal ended
    // One pass, with i at the start of the next token. A branch that jumps over text which can
    // hold newlines counts them itself, as the check at the top sees just the character at i. A
    // line comment leaves i on its newline, which the next round counts.
    for (size_t i = 0; i < src.size();)
    {
        const char c = src[i];
        if (c == '\n')
            ++line;
        if (src.compare(i, 2, "//") == 0)
        {
            i = src.find('\n', i);
            bJoin = false;
            continue;
        }
        if (src.compare(i, 2, "/*") == 0)
        {
            const size_t end = src.find("*/", i + 2);
            for (size_t k = i; k < end; ++k)
                line += src[k] == '\n';
            i = end + 2;
            bJoin = false;
            continue;
        }
        // A character literal may hold a double quote, which would otherwise open a string. The
        // step of two passes over an escaped character, so an escaped apostrophe does not end the
        // literal early.
        if (c == '\'')
        {
            size_t k = i + 1;
            while (k < src.size() && src[k] != '\'')
                k += src[k] == '\\' ? 2 : 1;
            i = k + 1;
            bJoin = false;
            continue;
        }
        if (c == '"')
        {
            size_t k = i + 1;
            std::string raw;
            // A raw string ends at its own delimiter and keeps its backslashes: for R"x(...)x" the
            // closing text is )x" and quotes inside are plain text. k ends on the closing quote,
            // as in the other branch.
            if (i > 0 && src[i - 1] == 'R')
            {
                const size_t paren = src.find('(', k);
                const std::string close = ")" + src.substr(k, paren - k) + "\"";
                const size_t end = src.find(close, paren);
                raw = src.substr(paren + 1, end - paren - 1);
                k = end + close.size() - 1;
            }
            else
            {
                while (k < src.size() && src[k] != '"')
                    k += src[k] == '\\' ? 2 : 1;
                raw = Unescape(src.substr(i + 1, k - i - 1));
            }
            // A joined piece adds its text to the literal before it, whose line and leading code
            // stay those of the first piece. Eight characters of leading code are enough for
            // TrMark(, which has seven; near the start of the source there are fewer.
            if (bJoin && !out.empty())
                out.back().text += raw;
            else
                out.push_back({raw, src.substr(i >= 8 ? i - 8 : 0, std::min<size_t>(i, 8)), line});
            // Counted after the literal is stored, so its line is the one where it opens even if
            // it spans several.
            for (size_t n = i; n < k; ++n)
                line += src[n] == '\n';
            i = k + 1;
            bJoin = true;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)))
            bJoin = false;
        ++i;
    }
    return out;
}

// msgid -> msgstr of a .po file (the header entry left out).
std::map<std::string, std::string> ReadPo(const std::string& path)
{
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    // One field is open at a time: pField points at the msgid or msgstr that a following quoted
    // line extends, as long texts are split over several lines.
    std::string line, msgid, msgstr, *pField = nullptr;
    // Stores the entry read so far. The header has an empty msgid and is dropped here; a long text
    // that starts with an empty msgid line is not, since its further lines are in by the time this
    // runs.
    auto flush = [&]
    {
        if (!msgid.empty())
            out[msgid] = msgstr;
        msgid.clear();
        msgstr.clear();
        pField = nullptr;
    };
    // From the first quote to the last, so escaped quotes inside the text stay in until Unescape
    // resolves them.
    auto quoted = [](const std::string& l)
    { return Unescape(l.substr(l.find('"') + 1, l.rfind('"') - l.find('"') - 1)); };
    while (std::getline(in, line))
    {
        if (line.rfind("msgid ", 0) == 0)
        {
            flush();
            msgid = quoted(line);
            pField = &msgid;
        }
        else if (line.rfind("msgstr ", 0) == 0)
        {
            msgstr = quoted(line);
            pField = &msgstr;
        }
        else if (!line.empty() && line[0] == '"' && pField)
        {
            *pField += quoted(line);
        }
    }
    // The last entry has no msgid after it to close it.
    flush();
    return out;
}

const std::string kPo = std::string(KMV210_SOURCE_DIR) + "/po/en.po";
const std::string kEnglishMo = std::string(KMV210_TEST_LOCALEDIR) + "/en/LC_MESSAGES/kmv210.mo";

std::vector<std::string> SourceFiles()
{
    std::vector<std::string> files;
    for (const auto& entry :
         fs::recursive_directory_iterator(std::string(KMV210_SOURCE_DIR) + "/src"))
    {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
            files.push_back(entry.path().string());
    }
    return files;
}
} // namespace

// The scanner itself: it must see what the compiler sees as one literal and
// nothing inside comments.
TEST(TranslationCheck, ScannerFindsLiteralsNotComments)
{
    // Three literals should come out: the joined Tr text, the escaped one and the raw one. The
    // comments hold quoted Chinese, and the character literal holds a quote that would throw off
    // the rest of the scan if taken for an opening one.
    const std::string src = "// \"注释\"\n"
                            "/* \"也是注释\" */ char c = '\"';\n"
                            "Log(Tr(\"拍照\" \"成功!\")); f(\"plain \\\"quoted\\\"\");\n"
                            "auto r = R\"x(原始\"文字)x\";\n";
    const std::vector<CLiteral> found = StringLiterals(src);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].text, "拍照成功!");
    EXPECT_EQ(found[0].line, 3);
    EXPECT_NE(found[0].before.find("Tr("), std::string::npos);
    EXPECT_EQ(found[1].text, "plain \"quoted\"");
    EXPECT_EQ(found[2].text, "原始\"文字");
    EXPECT_TRUE(HasCjk(found[2].text));
    EXPECT_FALSE(HasCjk(found[1].text));
}

// Fails when a Chinese text in src/ would reach the user untranslated: not
// passed through Tr (or marked with TrMark for a later Tr), or without an
// English translation in po/en.po.
TEST(TranslationCheck, EveryChineseTextInTheSourcesHasItsEnglishTranslation)
{
    const std::map<std::string, std::string> po = ReadPo(kPo);
    ASSERT_FALSE(po.empty()) << kPo;
    std::set<std::string> texts;
    for (const std::string& file : SourceFiles())
        for (const CLiteral& literal : StringLiterals(ReadText(file)))
        {
            if (!HasCjk(literal.text))
                continue;
            const std::string where =
                file + ":" + std::to_string(literal.line) + ": " + literal.text;
            texts.insert(literal.text);
            // The call must stand right before the opening quote; for a text in several pieces
            // that is the quote of the first.
            const bool bMarked =
                literal.before.ends_with("Tr(") || literal.before.ends_with("TrMark(");
            EXPECT_TRUE(bMarked) << where << " is not passed through Tr or TrMark";
            auto it = po.find(literal.text);
            EXPECT_TRUE(it != po.end() && !it->second.empty())
                << where << " has no translation in po/en.po";
            EXPECT_FALSE(it != po.end() && HasCjk(it->second))
                << where << ": its translation is not English";
        }
    // The engine's success lines, the download's lines and the driver's box.
    EXPECT_GE(texts.size(), 27u) << "the scan missed texts it used to find";
    // The known texts and the lower bound above guard the scan itself: one that found nothing
    // would pass the loop without a single check.
    for (const char* known :
         {"复位成功!收到Init end!", "一次写512字节给上层,及时释放缓冲区", "线程强制退出!"})
        EXPECT_TRUE(texts.count(known)) << known;
}

TEST(TranslationCheck, EnglishTranslationsKeepTheFormatsOfTheirSources)
{
    const std::map<std::string, std::string> po = ReadPo(kPo);
    // Lists the printf conversions of a text in order, each followed by a blank. k runs over
    // flags, width, precision and length modifiers to the conversion letter, so %lu is taken
    // whole. In 100%% the second percent sign ends the conversion and i moves onto it, so it does
    // not start another.
    auto conversions = [](const std::string& s)
    {
        std::string out;
        for (size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '%')
            {
                size_t k = i + 1;
                while (k < s.size() &&
                       std::string("0123456789.-+ #lhz").find(s[k]) != std::string::npos)
                    ++k;
                out += s.substr(i, k - i + 1) + " ";
                i = k;
            }
        return out;
    };
    for (const auto& [msgid, msgstr] : po)
        EXPECT_EQ(conversions(msgstr), conversions(msgid)) << msgid;
    // Shows that the helper does find conversions; otherwise the loop could be comparing nothing
    // but empty strings.
    EXPECT_EQ(conversions(po.at("读取jpg长度为%lu,超过上限%lu!")), "%lu %lu ");
}

// ---------------------------------------------------------------- the catalogue file

TEST(Catalogue, TheBuiltEnglishCatalogueHoldsEveryTranslationOfTheSource)
{
    std::map<std::string, std::string> mo;
    std::string error;
    ASSERT_TRUE(LoadCatalogue(kEnglishMo, mo, &error)) << error;
    // Equality also proves that the loader left nothing out: it drops empty translations and those
    // whose formats do not match, while ReadPo keeps both.
    EXPECT_EQ(mo, ReadPo(kPo));
}

namespace
{
// A .mo file of the given entries in the given byte order.
std::string MakeMo(const std::vector<std::pair<std::string, std::string>>& entries, bool bBigEndian)
{
    // Layout: a header of seven words, the table of originals, the table of translations, then the
    // strings. Both tables hold a length and an offset for each entry. With one entry the tables
    // sit at 28 and 36 and the strings start at 44.
    std::string out;
    auto word = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out += char(bBigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
    };
    const uint32_t n = uint32_t(entries.size());
    const uint32_t originals = 28, translations = originals + 8 * n;
    uint32_t at = translations + 8 * n;
    std::string strings;
    std::vector<uint32_t> table;
    // The first pass lays down the msgids and the second the msgstrs, so the table comes out in
    // file order. The length leaves out the closing NUL; the offset is taken before the string is
    // appended.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& e : entries)
        {
            const std::string& s = pass == 0 ? e.first : e.second;
            table.push_back(uint32_t(s.size()));
            table.push_back(at + uint32_t(strings.size()));
            strings += s + '\0';
        }
    for (uint32_t v : {0x950412deu, 0u, n, originals, translations, 0u, 0u})
        word(v);
    for (uint32_t v : table)
        word(v);
    return out + strings;
}

class CatalogueFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kmv210-mo-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    bool Load(const std::string& bytes, std::map<std::string, std::string>& out,
              std::string* pError)
    {
        const std::string path = m_dir + "/kmv210.mo";
        // The unnamed stream closes at the end of the statement, so the bytes are written out
        // before the load opens the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return LoadCatalogue(path, out, pError);
    }

    std::string m_dir;
};
} // namespace

TEST_F(CatalogueFile, ReadsBothByteOrdersAndLeavesOutWhatIsNotATranslation)
{
    // The plural pair is given with explicit lengths, as a plain literal would end at its first
    // NUL. The \x04 in the next key is gettext's separator between context and msgid.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"", "Content-Type: text/plain; charset=UTF-8\n"},
        {"拍照成功!", "Picture taken"},
        {std::string("一\0many", 7), std::string("One\0Many", 8)},
        {"ctx\x04word", "contextual"},
        {"未译", ""},
        // Formats: kept when the translation reads the same arguments.
        {"长度为%lu", "length %lu"},
        {"100%%完成", "100%% done"},
        {"上限%lu!", "limit %s!"},
        {"两个%lu,%lu", "two %lu"},
        {"无格式", "now %n"},
    };
    for (bool bBig : {false, true})
    {
        SCOPED_TRACE(bBig ? "big-endian" : "little-endian");
        std::map<std::string, std::string> mo;
        std::string error;
        ASSERT_TRUE(Load(MakeMo(entries, bBig), mo, &error)) << error;
        // Four of the ten remain. The header, the entry with a context and the empty translation
        // go; the plural entry is cut to its singular; %s for %lu, one %lu for two and %n for no
        // conversion do not fit the arguments of the source text.
        EXPECT_EQ(mo, (std::map<std::string, std::string>{{"拍照成功!", "Picture taken"},
                                                          {"一", "One"},
                                                          {"长度为%lu", "length %lu"},
                                                          {"100%%完成", "100%% done"}}));
    }
}

TEST_F(CatalogueFile, RefusesFilesThatAreNoCatalogue)
{
    // 48 bytes: 28 of header, 16 of tables, then the two strings with their NULs.
    const std::string good = MakeMo({{"a", "b"}}, false);
    std::string badMagic = good;
    badMagic[0] = 0;
    std::string badRevision = good;
    // The revision is the little-endian word at bytes 4 to 7 with the major number in its upper
    // half, so byte 6 is the low byte of the major number.
    badRevision[6] = 2; // major revision 2
    std::string outside = good;
    // Byte 32 is the low byte of that offset; the change turns 44 into 240 in a file of 48 bytes.
    outside[28 + 4] = char(0xF0); // the msgid's offset far past the end
    std::string noNul = good;
    // The last byte is the NUL that closes the msgstr. Its length still fits in the file, so the
    // NUL has to be checked as well as the range.
    noNul[noNul.size() - 1] = 'x';
    const struct
    {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty", "", "too short"},
        {"bad magic", badMagic, "not a gettext catalogue"},
        {"newer revision", badRevision, "revision"},
        {"truncated table", good.substr(0, 30), "outside the file"},
        {"offset outside", outside, "outside the file"},
        {"string without its NUL", noNul, "outside the file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> mo = {{"kept", "as it was"}};
        std::string error;
        EXPECT_FALSE(Load(c.bytes, mo, &error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(mo.size(), 1u) << "a failed load leaves the map alone";
    }
    std::map<std::string, std::string> mo;
    std::string error;
    EXPECT_FALSE(LoadCatalogue(m_dir + "/missing.mo", mo, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

// ---------------------------------------------------------------- choosing the language

TEST(Language, CandidatesFollowTheOptionThenKmv210LangThenTheLocale)
{
    using Env = std::map<std::string, std::string>;
    using List = std::vector<std::string>;
    const struct
    {
        const char* name;
        const char* lang; // --lang
        Env env;
        // Catalogues to try, in order. An empty name stands for the source texts themselves, which
        // are Chinese; an empty list means the setting asks for no language. The German
        // de_DE.UTF-8@euro loses its codeset and modifier and gives de_DE, de and, as a last
        // resort, en.
        List want;
    } cases[] = {
        {"nothing set", "", {}, {}},
        {"C locale", "", {{"LANG", "C"}}, {}},
        {"C.UTF-8 locale", "", {{"LANG", "C.UTF-8"}}, {}},
        {"POSIX locale", "", {{"LC_ALL", "POSIX"}}, {}},
        {"Chinese locale", "", {{"LANG", "zh_CN.UTF-8"}}, {""}},
        {"Taiwanese locale", "", {{"LANG", "zh_TW.UTF-8"}}, {""}},
        {"English locale", "", {{"LANG", "en_US.UTF-8"}}, {"en_US", "en"}},
        {"German locale: its own, else English",
         "",
         {{"LANG", "de_DE.UTF-8@euro"}},
         {"de_DE", "de", "en"}},
        {"LC_ALL wins over LANG", "", {{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {""}},
        {"LC_MESSAGES wins over LANG",
         "",
         {{"LC_MESSAGES", "fr_FR"}, {"LANG", "zh_CN"}},
         {"fr_FR", "fr", "en"}},
        {"LANGUAGE over a non-C locale",
         "",
         {{"LANGUAGE", "de:zh_CN"}, {"LANG", "en_GB.UTF-8"}},
         {"de", ""}},
        {"LANGUAGE under a Chinese locale",
         "",
         {{"LANGUAGE", "en"}, {"LANG", "zh_CN.UTF-8"}},
         {"en"}},
        {"LANGUAGE ignored under C", "", {{"LANGUAGE", "en"}, {"LANG", "C"}}, {}},
        {"KMV210_LANG over the locale",
         "",
         {{"KMV210_LANG", "en"}, {"LANG", "zh_CN.UTF-8"}},
         {"en"}},
        {"KMV210_LANG=C over an English locale",
         "",
         {{"KMV210_LANG", "C"}, {"LANG", "en_US.UTF-8"}},
         {""}},
        {"--lang over KMV210_LANG", "zh_CN", {{"KMV210_LANG", "en"}}, {""}},
        {"--lang en under C", "en", {{"LANG", "C"}}, {"en"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Takes the place of the process environment, so the cases need not change it. Null marks
        // an unset variable.
        auto getenv = [&](const char* name) -> const char*
        {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(LanguageCandidates(c.lang, getenv), c.want);
    }
}

// What the engine's lines become, from the environment as a program sees it.
TEST(Language, TrGivesEnglishUnderOtherLanguagesAndTheSourceBytesUnderChineseAndC)
{
    const char* kPicture = "拍照成功!";
    const char* kFormat = "读取jpg长度为%lu,超过上限%lu!";
    const char* kEnglish = "Picture taken";
    const char* kEnglishFormat = "The picture length read is %lu, above the limit of %lu";
    const struct
    {
        const char* name;
        const char* option;
        std::initializer_list<std::pair<const char*, const char*>> env;
        const char* language; // what ChooseLanguage says it chose
        const char* picture;
        const char* format;
    } cases[] = {
        {"LANG=en_US.UTF-8", "", {{"LANG", "en_US.UTF-8"}}, "en", kEnglish, kEnglishFormat},
        {"KMV210_LANG=en",
         "",
         {{"KMV210_LANG", "en"}, {"LANG", "C"}},
         "en",
         kEnglish,
         kEnglishFormat},
        {"--lang en", "en", {{"LANG", "zh_CN.UTF-8"}}, "en", kEnglish, kEnglishFormat},
        {"German: English", "", {{"LANG", "de_DE.UTF-8"}}, "en", kEnglish, kEnglishFormat},
        {"LANG=zh_CN.UTF-8", "", {{"LANG", "zh_CN.UTF-8"}}, "", kPicture, kFormat},
        {"LANG=C", "", {{"LANG", "C"}}, "", kPicture, kFormat},
        {"nothing set", "", {}, "", kPicture, kFormat},
        {"--lang C under English", "C", {{"LANG", "en_US.UTF-8"}}, "", kPicture, kFormat},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLanguageEnv env(c.env);
        EXPECT_EQ(ChooseLanguage(c.option), c.language);
        EXPECT_STREQ(Tr(kPicture), c.picture);
        EXPECT_STREQ(Tr(kFormat), c.format);
        EXPECT_EQ(Tr(std::string("not in the catalogue")), "not in the catalogue");
        EXPECT_TRUE(*c.language != 0 || Tr(kPicture) == kPicture)
            << "the source texts are the very bytes given, not a copy";
    }
    // The choice outlives the loop, since Tr takes no language of its own; this puts the source
    // texts back for later tests.
    CLanguageEnv env({});
    EXPECT_EQ(ChooseLanguage(""), "");
}

// KMV210_LOCALEDIR comes first: a catalogue there wins over the built one.
TEST_F(CatalogueFile, Kmv210LocaledirIsSearchedFirst)
{
    fs::create_directories(m_dir + "/en/LC_MESSAGES");
    std::ofstream(m_dir + "/en/LC_MESSAGES/kmv210.mo", std::ios::binary)
        << MakeMo({{"拍照成功!", "Snapped"}}, false);
    CLanguageEnv env({{"KMV210_LANG", "en"}});
    {
        CScopedEnv localedir("KMV210_LOCALEDIR", m_dir.c_str());
        EXPECT_EQ(CatalogueFolders().front(), m_dir);
        EXPECT_EQ(ChooseLanguage(""), "en");
        EXPECT_STREQ(Tr("拍照成功!"), "Snapped");
    }
    // KMV210_LANG still says en, but the option goes before it. This also leaves the temporary
    // catalogue before its folder is removed.
    EXPECT_EQ(ChooseLanguage("C"), "");
    EXPECT_STREQ(Tr("拍照成功!"), "拍照成功!");
}

// Programs run from a build folder find its catalogues however deep they sit
// (up to three folders down), the nearest build folder winning; an installed
// program, or one deeper down, finds none.
TEST_F(CatalogueFile, BuildFolderCataloguesAreFoundFromTheProgramsFolder)
{
    for (const char* folder : {"build/src/app", "build/a/b/c/d", "build/sub/inner/x", "usr/bin"})
        fs::create_directories(m_dir + "/" + folder);
    // CMakeCache.txt is what marks a build folder. The second one makes a build folder inside
    // another.
    std::ofstream(m_dir + "/build/CMakeCache.txt") << "\n";
    std::ofstream(m_dir + "/build/sub/inner/CMakeCache.txt") << "\n";
    // Just the name of the catalogue folder. No such folder is created below m_dir, yet its path
    // is expected, so the answer does not depend on the folder being there.
    const std::string locale = fs::path(KMV210_TEST_LOCALEDIR).filename().string();
    const struct
    {
        const char* program;
        const char* found; // under m_dir; empty: none
    } cases[] = {
        {"build", "build"},
        {"build/src", "build"},
        {"build/src/app", "build"},
        {"build/a/b/c", "build"},
        {"build/a/b/c/d", ""},
        {"build/sub/inner/x", "build/sub/inner"},
        {"usr/bin", ""},
    };
    // build/a/b/c is three folders down and finds build; its subfolder d is four down, so the
    // search stops at a.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.program);
        const std::string want = *c.found ? m_dir + "/" + c.found + "/" + locale : "";
        EXPECT_EQ(BuildFolderCatalogues(m_dir + "/" + c.program), want);
    }
    EXPECT_EQ(BuildFolderCatalogues(""), "");
}

// This test program runs from the build folder: its catalogues are searched.
TEST(CatalogueFolders, IncludeTheBuildFolderOfTheRunningProgram)
{
    const std::vector<std::string> folders = CatalogueFolders();
    // equivalent compares the folders themselves, so another spelling of the path or a symbolic
    // link still counts. exists comes first because equivalent can throw for a missing path.
    const bool found = std::any_of(folders.begin(), folders.end(), [](const std::string& f)
                                   { return fs::exists(f) && fs::equivalent(f, KMV210_TEST_LOCALEDIR); });
    EXPECT_TRUE(found) << "no folder is " << KMV210_TEST_LOCALEDIR;
}
