// --output's templates: what each field makes, what is refused (control
// characters, unknown fields, names that are folders), and folders that
// follow the date of each picture, with the time handed in.
#include "capture/PictureFiles.h"
#include "capture/PictureTemplate.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// tm counts years from 1900 and months from 0, so Time(2026, 12, ...) stores 126 and 11 while the
// cases read as calendar dates.
std::tm Time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    // mktime may rewrite the fields it is given, so it works on a copy and two results are taken
    // back; the hour asked for stays as written.
    std::tm filled = t;
    mktime(&filled); // the weekday and the day of the year, for the fields that show them
    t.tm_wday = filled.tm_wday;
    t.tm_yday = filled.tm_yday;
    return t;
}

// Indexed by the enumerator's value, so the strings must stand in the enum's order and a new
// enumerator needs its string here too.
const char* ProblemName(ETemplateProblem v)
{
    static const char* const kNames[] = {"None", "ControlCharacter", "ControlField", "UnknownField",
                                         "NamesFolder"};
    return kNames[int(v)];
}

bool HasControl(const std::string& name)
{
    // Read as unsigned char: as signed char, the bytes of UTF-8 text from 0x80 up would be
    // negative and pass for less than 0x20.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}
} // namespace

TEST(PictureTemplate, FieldsMakeTheNumberTheTimeAndAPercent)
{
    // Day 350 of the year (334 days to the end of November, then 16), which %j must show; tm_yday
    // holds 349, as it counts from 0. The one-digit hour, minute and second show the padding.
    const std::tm t = Time(2026, 12, 16, 7, 5, 9);
    struct Case
    {
        // Read from left to right: in "%%n%n" the pair %% gives a percent sign, the n after it is
        // plain text and the last %n is the number, so 4 gives "%n4". The width in %03n is a
        // minimum: 1 gives 001, 1000 stays 1000. A field may bring slashes of its own: %D gives
        // 12/16/26.
        const char* tmpl;
        unsigned n;
        const char* expected;
    } cases[] = {
        {"lapse-%n.jpg", 12, "lapse-12.jpg"},
        {"%Y%m%d-%H%M%S.jpg", 1, "20261216-070509.jpg"},
        {"cam/%Y/%m/%d/%n_%H%M.jpg", 3, "cam/2026/12/16/3_0705.jpg"},
        {"100%%-%n.jpg", 2, "100%-2.jpg"},
        {"%%n%n", 4, "%n4"},
        {"plain.jpg", 5, "plain.jpg"},
        {"p-%03n.jpg", 1, "p-001.jpg"},
        {"p-%03n.jpg", 999, "p-999.jpg"},
        {"p-%03n.jpg", 1000, "p-1000.jpg"},
        {"%01n", 7, "7"},
        {"%012n", 5, "000000000005"},
        {"%-d.%-m.%_H", 1, "16.12. 7"},
        {"%Ey-%Od", 1, "26-16"},
        {"%D/%n.jpg", 1, "12/16/26/1.jpg"},
        {"%j-%a-%b", 1, "350-Wed-Dec"},
        {"..x.jpg", 1, "..x.jpg"},
        {"cam/../%n.jpg", 2, "cam/../2.jpg"},
        {".hidden-%n", 1, ".hidden-1"},
    };
    for (const Case& c : cases)
    {
        CPictureTemplate tmpl;
        CTemplateProblem problem;
        ASSERT_TRUE(tmpl.Parse(c.tmpl, problem)) << c.tmpl << ": " << ProblemName(problem.problem);
        EXPECT_EQ(tmpl.Expand(c.n, t), c.expected) << c.tmpl;
    }
}

TEST(PictureTemplate, RefusesWhatCannotMakeAFileName)
{
    struct Case
    {
        const char* tmpl;
        ETemplateProblem problem;
        // The field as written, from its percent sign on, and empty when the fault is not a
        // field's. "100%-" ends inside a field, so "%-" is all there is of it. A width for %n is a
        // 0 and then one or two digits: %012n passes above, while %5n, %0n and %0123n do not.
        const char* field;
    } cases[] = {
        {"a%tb.jpg", ETemplateProblem::ControlField, "%t"},
        {"a%-tb.jpg", ETemplateProblem::ControlField, "%-t"},
        {"a\nb.jpg", ETemplateProblem::ControlCharacter, ""},
        {"a\tb.jpg", ETemplateProblem::ControlCharacter, ""},
        {"a\x7f.jpg", ETemplateProblem::ControlCharacter, ""},
        {"%5n.jpg", ETemplateProblem::UnknownField, "%5n"},
        {"%0n.jpg", ETemplateProblem::UnknownField, "%0n"},
        {"%-n.jpg", ETemplateProblem::UnknownField, "%-n"},
        {"%0123n.jpg", ETemplateProblem::UnknownField, "%0123n"},
        {"%q.jpg", ETemplateProblem::UnknownField, "%q"},
        {"%OY.jpg", ETemplateProblem::UnknownField, "%OY"},
        {"%123d.jpg", ETemplateProblem::UnknownField, "%123d"},
        {"%+.jpg", ETemplateProblem::UnknownField, "%+"},
        {"100%", ETemplateProblem::UnknownField, "%"},
        {"100%-", ETemplateProblem::UnknownField, "%-"},
        {"", ETemplateProblem::NamesFolder, ""},
        {".", ETemplateProblem::NamesFolder, ""},
        {"..", ETemplateProblem::NamesFolder, ""},
        {"cam/", ETemplateProblem::NamesFolder, ""},
        {"cam/%Y/", ETemplateProblem::NamesFolder, ""},
        {"cam/.", ETemplateProblem::NamesFolder, ""},
        {"%n/..", ETemplateProblem::NamesFolder, ""},
    };
    for (const Case& c : cases)
    {
        CPictureTemplate tmpl;
        CTemplateProblem problem;
        EXPECT_FALSE(tmpl.Parse(c.tmpl, problem)) << c.tmpl;
        EXPECT_STREQ(ProblemName(problem.problem), ProblemName(c.problem)) << c.tmpl;
        EXPECT_EQ(problem.strField, c.field) << c.tmpl;
    }
}

// Every field a template can hold, with every flag: refused, or a name
// without a control character (strftime's %n, a newline, never reached).
TEST(PictureTemplate, NoNameHoldsAControlCharacter)
{
    const std::tm t = Time(2026, 1, 2, 3, 4, 5);
    int accepted = 0;
    // 9 prefixes with 94 characters make 846 templates. The x and the .jpg around the field mean
    // that a field with empty output still leaves a file name.
    for (const char* prefix : {"%", "%0", "%03", "%-", "%_", "%E", "%O", "%#", "%^"})
        for (int c = 0x21; c < 0x7F; ++c)
        {
            const std::string text = std::string("x") + prefix + char(c) + ".jpg";
            CPictureTemplate tmpl;
            CTemplateProblem problem;
            if (!tmpl.Parse(text, problem))
                continue;
            ++accepted;
            const std::string name = tmpl.Expand(42, t);
            EXPECT_FALSE(HasControl(name)) << text << " made a control character";
            EXPECT_FALSE(NamesAFolder(name)) << text;
        }
    // Refused templates are skipped, so a Parse that refused everything would pass the loop; this
    // count rules that out.
    EXPECT_GT(accepted, 50) << "the strftime fields are accepted";
}

TEST(PictureTemplate, FixedFolderIsWhatComesBeforeTheFirstField)
{
    struct Case
    {
        const char* tmpl;
        // %% is no field and has already become its percent sign here: "a%%b/c/%n" gives "a%b/c".
        // Without any field the last part is still the file's name, so "a/b.jpg" gives "a".
        const char* folder;
    } cases[] = {
        {"cam/day/%Y/%n.jpg", "cam/day"}, {"%Y/x.jpg", ""}, {"plain.jpg", ""},
        {"/abs/%n.jpg", "/abs"},          {"a/b.jpg", "a"}, {"/%n.jpg", ""},
        {"a%%b/c/%n", "a%b/c"},
    };
    for (const Case& c : cases)
    {
        CPictureTemplate tmpl;
        CTemplateProblem problem;
        ASSERT_TRUE(tmpl.Parse(c.tmpl, problem)) << c.tmpl;
        EXPECT_EQ(tmpl.FixedFolder(), c.folder) << c.tmpl;
    }
}

using PictureTemplatePlaceTest = CTempFolderTest;

// A time-lapse into daily folders that runs over midnight: each picture's
// folder is the one of its own date, made when that picture needs it.
TEST_F(PictureTemplatePlaceTest, DailyFoldersFollowTheDateOverMidnight)
{
    CPictureTemplate tmpl;
    CTemplateProblem problem;
    ASSERT_TRUE(tmpl.Parse("cam/%Y%m%d/%03n.jpg", problem));
    struct Shot
    {
        // The number is handed in and does not start again with the day: the first picture in
        // 20270101 is 002.
        unsigned n;
        std::tm when;
        const char* path;
    } shots[] = {
        {1, Time(2026, 12, 31, 23, 59, 58), "cam/20261231/001.jpg"},
        {2, Time(2027, 1, 1, 0, 0, 1), "cam/20270101/002.jpg"},
        {3, Time(2027, 1, 1, 0, 0, 2), "cam/20270101/003.jpg"},
    };
    for (const Shot& s : shots)
    {
        const CPicturePlace place = tmpl.Place(s.n, s.when, m_dir);
        ASSERT_EQ(place.failure, EPlaceFailure::None) << s.path << ": " << place.strFolder;
        EXPECT_EQ(place.strPath, m_dir + "/" + s.path);
        ASSERT_TRUE(fs::is_directory(FolderOf(place.strPath))) << s.path;
        std::string stem, ext;
        SplitExtension(place.strPath, stem, ext);
        // Creating the file makes the third shot meet a folder that exists and already holds
        // 002.jpg. The name is free, so the path must come back unchanged.
        CNewFile file = CreateFreeFile(stem, ext);
        ASSERT_GE(file.fd, 0) << s.path << ": " << file.nErrno;
        EXPECT_EQ(file.strPath, place.strPath);
        close(file.fd);
    }
    // An absolute name is not put under the base.
    ASSERT_TRUE(tmpl.Parse(m_dir + "/abs/%Y/%n.jpg", problem));
    EXPECT_EQ(tmpl.Place(4, Time(2027, 1, 1, 0, 0, 3), "/nowhere").strPath,
              m_dir + "/abs/2027/4.jpg");
}

TEST_F(PictureTemplatePlaceTest, AFolderThatCannotBeMadeIsNamed)
{
    // The temporary stream closes at the end of the statement, so the file is there before Place
    // runs.
    std::ofstream(m_dir + "/cam") << "a file where a folder would go";
    CPictureTemplate tmpl;
    CTemplateProblem problem;
    ASSERT_TRUE(tmpl.Parse("cam/%Y/%n.jpg", problem));
    const CPicturePlace place = tmpl.Place(1, Time(2026, 5, 1, 12, 0, 0), m_dir);
    EXPECT_EQ(place.failure, EPlaceFailure::Folder);
    EXPECT_EQ(place.strPath, "");
    // The part that failed is named, not the whole folder cam/2026 that was wanted.
    EXPECT_EQ(place.strFolder, m_dir + "/cam");
    EXPECT_EQ(place.nErrno, ENOTDIR);
}
