// The names of picture files and their creation without loss: one policy
// for the window's ".tmp" files and the command line's names.
//
// - A name is a stem and an extension ("dir/jpeg_20100315_142501" ".tmp").
//   When it is taken, the next free suffix goes before the extension:
//   stem_2.ext, stem_3.ext, ...
// - A file is created with O_CREAT|O_EXCL|O_NOFOLLOW, never by a check and
//   then a create: whatever takes a name in between (another program
//   shooting into the same folder, a planted link, dangling or not) only
//   moves the picture on to the next suffix. Nothing that exists is written,
//   no link is followed.
// - A move never replaces (rename without replace) and also takes the next
//   free suffix.
//
// Threads: plain functions, safe on any thread; the file system is the only
// shared state, and the exclusive create is what keeps it safe.
#pragma once

#include <ctime>
#include <string>

// Suffixes tried before a create or a move gives up (a folder that full is
// a fault of its own).
constexpr int kMaxNameSuffix = 10000;

// "stem.ext" for n <= 1, "stem_n.ext" otherwise.
std::string SuffixedName(const std::string& stem, const std::string& ext, int n);
// "dir/a.jpg" is "dir/a" and ".jpg"; a name with no dot in its last part, or
// only a leading one ("dir/.hidden"), has no extension.
void SplitExtension(const std::string& path, std::string& stem, std::string& ext);
// The folder of a path: "." when it has none, "/" for a file at the root.
std::string FolderOf(const std::string& path);

// The window's name for a picture whose data began at `when`:
// folder + "jpeg_YYYYMMDD_HHMMSS"; folder ends in its separator.
std::string TimeStampStem(const std::string& folder, const std::tm& when);

struct CNewFile
{
    int fd = -1;         // open for writing, close-on-exec; -1 when it failed
    std::string strPath; // the file made; on failure, the name that failed
    int nErrno = 0;      // why it failed
};

// Creates the first free name among stem.ext, stem_2.ext, ...; a name whose
// twin with the extension pszTwinExt exists is passed over too (a ".tmp"
// whose ".jpg" was saved keeps that name's place), so long as pszTwinExt is
// given.
CNewFile CreateFreeFile(const std::string& stem, const std::string& ext,
                        const char* pszTwinExt = nullptr);

// Moves from to the first free name among stem.ext, stem_2.ext, ...; the new
// path, or empty with nErrno set (from stays where it was).
std::string MoveToFreeName(const std::string& from, const std::string& stem, const std::string& ext,
                           int& nErrno);

// Makes every missing folder of a file's path, as mkdir -p would (0777 less
// the umask). false with the folder that could not be made and why.
bool MakeFoldersFor(const std::string& path, std::string& failedFolder, int& nErrno);
