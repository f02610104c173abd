// The path splitter behind the picture control's extension rule.
#include "platform/PathSplit.h"

#include <gtest/gtest.h>

#include <string>

// The expected parts show the rule: the drive ends at the colon, the directory runs through the
// last slash or backslash, and the extension starts at the last dot of what remains. So "a.b.JPEG"
// gives "a.b" and ".JPEG", while the dot in "dir.jpg/file" lies before the separator and yields no
// extension.
TEST(PathSplitTest, PartsOfAPath)
{
    struct Case
    {
        std::string path, drive, dir, fname, ext;
    } cases[] = {
        {"/home/u/Pictures/jpeg_20240101_120000.tmp", "", "/home/u/Pictures/",
         "jpeg_20240101_120000", ".tmp"},
        {"C:\\pics\\a.b.JPEG", "C:", "\\pics\\", "a.b", ".JPEG"},
        {"noext", "", "", "noext", ""},
        {"dir.jpg/file", "", "dir.jpg/", "file", ""},
        {".hidden", "", "", "", ".hidden"},
        {"/trailing/", "", "/trailing/", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        char drive[MAX_DRIVE], dir[MAX_DIR], fname[MAX_FNAME], ext[MAX_EXT];
        SplitPath(c.path.c_str(), drive, dir, fname, ext);
        EXPECT_EQ(drive, c.drive) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(fname, c.fname) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
}

TEST(PathSplitTest, LongPartsAreCutToTheirBuffers)
{
    // The folder is 402 characters long. An overlong part loses its tail, and one place in each
    // buffer goes to the terminator.
    const std::string folder = "/" + std::string(400, 'd') + "/";
    const std::string path = folder + std::string(300, 'f') + "." + std::string(300, 'e');
    char drive[MAX_DRIVE], dir[MAX_DIR], fname[MAX_FNAME], ext[MAX_EXT];
    SplitPath(path.c_str(), drive, dir, fname, ext);
    EXPECT_EQ(std::string(dir), folder.substr(0, MAX_DIR - 1));
    EXPECT_EQ(std::string(fname), std::string(MAX_FNAME - 1, 'f'));
    // The dot counts toward the extension's length, so only MAX_EXT - 2 letters fit after it.
    EXPECT_EQ(std::string(ext), "." + std::string(MAX_EXT - 2, 'e'));
    EXPECT_EQ(std::string(drive), "");
}
