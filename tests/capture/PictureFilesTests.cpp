// The picture-file policy: names and suffixes, the exclusive create that a
// taken name (a file, a link, another program) only moves on, moves that
// never replace, folders made as needed, and many creators at once.
#include "capture/PictureFiles.h"
#include "tests/support/TempFolderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A file that is missing or cannot be opened reads as an empty string, so a comparison with the
// expected text still fails.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next step looks at it.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Asks about the name itself: symlink_status does not follow a link, so a dangling one is still
// seen.
bool IsLink(const std::string& path)
{
    return fs::is_symlink(fs::symlink_status(path));
}

// A short write counts as a failure, as does the -1 of a failed one.
bool WriteAll(int fd, const std::string& text)
{
    return write(fd, text.data(), text.size()) == ssize_t(text.size());
}
} // namespace

using PictureFilesTest = CTempFolderTest;

TEST(PictureNames, SuffixesExtensionsFoldersAndTheTimeStamp)
{
    // Number 1 leaves the name bare and suffixes start at _2. A dot in a folder's name or at the
    // start of the file's name begins no extension, so "d.x/noext" and "dir/.hidden" take the
    // suffix at their end; "a.b.jpg" splits at its last dot.
    struct SuffixCase
    {
        const char* path;
        int n;
        const char* expected;
    } suffixes[] = {
        {"dir/a.jpg", 1, "dir/a.jpg"},   {"dir/a.jpg", 2, "dir/a_2.jpg"},
        {"d.x/noext", 3, "d.x/noext_3"}, {"dir/.hidden", 2, "dir/.hidden_2"},
        {"a.b.jpg", 10, "a.b_10.jpg"},   {".jpg", 2, ".jpg_2"},
    };
    for (const SuffixCase& c : suffixes)
    {
        std::string stem, ext;
        SplitExtension(c.path, stem, ext);
        // The split may lose nothing: the two parts joined give the path back.
        EXPECT_EQ(stem + ext, c.path);
        EXPECT_EQ(SuffixedName(stem, ext, c.n), c.expected) << c.path << " " << c.n;
    }

    struct FolderCase
    {
        const char* path;
        const char* folder;
    } folders[] = {{"a.jpg", "."}, {"/a.jpg", "/"}, {"x/y/a.jpg", "x/y"}, {"/x/a.jpg", "/x"}};
    for (const FolderCase& c : folders)
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;

    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March and is stamped as 03.
    std::tm t{};
    t.tm_year = 2010 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 14;
    t.tm_min = 25;
    t.tm_sec = 1;
    EXPECT_EQ(TimeStampStem("d/", t), "d/jpeg_20100315_142501");
}

// Whatever is at a name already, the create takes the next free one and
// leaves it as it was: no byte written into it, no link followed.
TEST_F(PictureFilesTest, CreateTakesTheNextNameAndLeavesWhatIsThereAlone)
{
    struct Case
    {
        const char* name;
        std::function<void(PictureFilesTest&)> occupy;
        // A second extension that also makes a name taken: with ".jpg", an existing p.jpg moves
        // the create on to p_2.tmp. Null leaves that check out, and p.tmp is used beside p.jpg.
        const char* twinExt;
        const char* expected;
    } cases[] = {
        {"nothing there", [](PictureFilesTest&) {}, ".jpg", "p.tmp"},
        {"a file", [](PictureFilesTest& t) { WriteText(t.Path("p.tmp"), "keep"); }, ".jpg",
         "p_2.tmp"},
        {"a dangling link",
         [](PictureFilesTest& t) { fs::create_symlink(t.Path("target"), t.Path("p.tmp")); },
         ".jpg", "p_2.tmp"},
        {"a link to a file",
         [](PictureFilesTest& t)
         {
             WriteText(t.Path("target"), "keep");
             fs::create_symlink(t.Path("target"), t.Path("p.tmp"));
         },
         ".jpg", "p_2.tmp"},
        {"a folder", [](PictureFilesTest& t) { fs::create_directory(t.Path("p.tmp")); }, ".jpg",
         "p_2.tmp"},
        {"a saved twin", [](PictureFilesTest& t) { WriteText(t.Path("p.jpg"), "keep"); }, ".jpg",
         "p_2.tmp"},
        {"a twin not asked about", [](PictureFilesTest& t) { WriteText(t.Path("p.jpg"), "keep"); },
         nullptr, "p.tmp"},
        {"a file, then a dangling link",
         [](PictureFilesTest& t)
         {
             WriteText(t.Path("p.tmp"), "keep");
             fs::create_symlink(t.Path("target"), t.Path("p_2.tmp"));
         },
         ".jpg", "p_3.tmp"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases reuse the same names, so each one needs an empty folder; a leftover p.tmp
        // would shift the expected suffix.
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        c.occupy(*this);
        // Tells the two link cases apart: a dangling link's target must still be absent after the
        // create, while an existing target must keep its text.
        const bool bTargetBefore = fs::exists(Path("target"));

        CNewFile file = CreateFreeFile(Path("p"), ".tmp", c.twinExt);
        ASSERT_GE(file.fd, 0) << std::strerror(file.nErrno);
        EXPECT_EQ(file.strPath, Path(c.expected));
        EXPECT_TRUE(WriteAll(file.fd, "new"));
        close(file.fd);
        EXPECT_EQ(ReadText(file.strPath), "new");
        EXPECT_FALSE(IsLink(file.strPath));

        EXPECT_EQ(fs::exists(Path("target")), bTargetBefore) << "a link's target is never made";
        if (bTargetBefore)
        {
            EXPECT_EQ(ReadText(Path("target")), "keep");
        }
        for (const char* name : {"p.tmp", "p.jpg"})
        {
            // Checks the plain files that were there before the create. Links and folders are
            // passed over, and so is the new file, which holds "new" and may itself be p.tmp.
            if (fs::is_regular_file(fs::symlink_status(Path(name))) && Path(name) != file.strPath)
            {
                EXPECT_EQ(ReadText(Path(name)), "keep") << name;
            }
        }
    }
}

TEST_F(PictureFilesTest, CreateSaysWhichNameFailedAndWhy)
{
    // A missing folder is no taken name, so no suffix is tried: the result carries the first name,
    // fd -1 and the error.
    CNewFile file = CreateFreeFile(Path("missing/p"), ".tmp", ".jpg");
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.strPath, Path("missing/p.tmp"));
    EXPECT_EQ(file.nErrno, ENOENT);
}

// Many creators of the same name at the same moment (two programs shooting
// into one folder in the same second, many times over): every one gets a
// file of its own, and every file holds what its creator wrote.
TEST_F(PictureFilesTest, CreatorsAtOnceEachGetTheirOwnFile)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::atomic<int> ready{0};
    // Sized before the threads start, and each thread appends to its own element, so no lock is
    // needed; the lists are read after the joins.
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Each thread waits here until all eight are running, so that their creates
                // collide instead of following one another.
                ++ready;
                while (ready < kThreads)
                    std::this_thread::yield();
                for (int i = 0; i < kEach; ++i)
                {
                    CNewFile file = CreateFreeFile(Path("jpeg_20261216_022058"), ".tmp", ".jpg");
                    // A failed create is skipped here and shows later as a list shorter than 40,
                    // checked on the main thread.
                    if (file.fd < 0)
                        continue;
                    WriteAll(file.fd, std::to_string(t) + "/" + std::to_string(i));
                    close(file.fd);
                    made[t].push_back(file.strPath);
                }
            });
    for (std::thread& th : threads)
        th.join();

    std::set<std::string> all;
    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_EQ(made[t].size(), size_t(kEach)) << "creator " << t << " lost a picture";
        for (int i = 0; i < kEach; ++i)
        {
            // The text names the creator and its turn, such as "3/17", so a file handed to two
            // creators would hold the wrong text for at least one of them.
            EXPECT_EQ(ReadText(made[t][i]), std::to_string(t) + "/" + std::to_string(i))
                << made[t][i];
            all.insert(made[t][i]);
        }
    }
    // 8 creators with 40 files each must give 320 different paths.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST_F(PictureFilesTest, MovesNeverReplaceAndTakeTheNextName)
{
    struct Case
    {
        const char* name;
        std::function<void(PictureFilesTest&)> occupy;
        const char* expected;
    } cases[] = {
        {"a free name", [](PictureFilesTest&) {}, "shot.jpg"},
        {"a file", [](PictureFilesTest& t) { WriteText(t.Path("shot.jpg"), "keep"); },
         "shot_2.jpg"},
        {"a dangling link",
         [](PictureFilesTest& t) { fs::create_symlink(t.Path("target"), t.Path("shot.jpg")); },
         "shot_2.jpg"},
        {"a file and its first suffix",
         [](PictureFilesTest& t)
         {
             WriteText(t.Path("shot.jpg"), "keep");
             WriteText(t.Path("shot_2.jpg"), "keep");
         },
         "shot_3.jpg"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        c.occupy(*this);
        WriteText(Path("p.tmp"), "picture");
        // Set by the move when it fails; the cases in this loop check the returned path instead.
        int nErrno = 0;
        EXPECT_EQ(MoveToFreeName(Path("p.tmp"), Path("shot"), ".jpg", nErrno), Path(c.expected));
        EXPECT_EQ(ReadText(Path(c.expected)), "picture");
        EXPECT_FALSE(fs::exists(Path("p.tmp")));
        // The link at shot.jpg points at this name, so a move that wrote through the link would
        // have made it.
        EXPECT_FALSE(fs::exists(Path("target")));
        for (const char* name : {"shot.jpg", "shot_2.jpg"})
        {
            // Leaves out the name the picture has just taken, and any link; what remains was there
            // before the move and must be unchanged.
            if (Path(name) != Path(c.expected) &&
                fs::is_regular_file(fs::symlink_status(Path(name))))
            {
                EXPECT_EQ(ReadText(Path(name)), "keep") << name;
            }
        }
    }

    // A move that cannot be made leaves the picture where it was.
    WriteText(Path("p.tmp"), "picture");
    // Failure is told by an empty path together with the error number. The last case moved p.tmp
    // away, which is why it is written again first.
    int nErrno = 0;
    EXPECT_EQ(MoveToFreeName(Path("p.tmp"), Path("missing/shot"), ".jpg", nErrno), "");
    EXPECT_EQ(nErrno, ENOENT);
    EXPECT_EQ(ReadText(Path("p.tmp")), "picture");
}

TEST_F(PictureFilesTest, FoldersAreMadeAsNeeded)
{
    // Receives the folder that could not be made, for the failure checks at the end.
    std::string failed;
    int nErrno = 0;
    ASSERT_TRUE(MakeFoldersFor(Path("cam/2026/12/1.jpg"), failed, nErrno))
        << failed << ": " << nErrno;
    EXPECT_TRUE(fs::is_directory(Path("cam/2026/12")));
    EXPECT_FALSE(fs::exists(Path("cam/2026/12/1.jpg"))) << "only folders are made";
    EXPECT_TRUE(MakeFoldersFor(Path("cam/2026/12/2.jpg"), failed, nErrno))
        << "folders that are there are fine";
    EXPECT_TRUE(MakeFoldersFor("relative-name.jpg", failed, nErrno)) << "the current folder";

    // A plain file stands where a folder is needed. The failure names that file, cam/plain, and
    // not the deeper cam/plain/x, and the file is neither replaced nor emptied.
    WriteText(Path("cam/plain"), "keep");
    EXPECT_FALSE(MakeFoldersFor(Path("cam/plain/x/1.jpg"), failed, nErrno));
    EXPECT_EQ(failed, Path("cam/plain"));
    EXPECT_EQ(nErrno, ENOTDIR);
    EXPECT_EQ(ReadText(Path("cam/plain")), "keep");
}
