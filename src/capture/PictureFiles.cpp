#include "capture/PictureFiles.h"

#include "platform/Files.h"
#include "platform/StrFormat.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string SuffixedName(const std::string& stem, const std::string& ext, int n)
{
    return n <= 1 ? stem + ext : stem + "_" + std::to_string(n) + ext;
}

void SplitExtension(const std::string& path, std::string& stem, std::string& ext)
{
    const size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // slash + 1 is 0 when there is no slash: a leading dot is part of the name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        dot = path.size();
    stem = path.substr(0, dot);
    ext = path.substr(dot);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string TimeStampStem(const std::string& folder, const std::tm& when)
{
    return StrFormat("%sjpeg_%04d%02d%02d_%02d%02d%02d", folder.c_str(), when.tm_year + 1900,
                     when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
}

CNewFile CreateFreeFile(const std::string& stem, const std::string& ext, const char* pszTwinExt)
{
    for (int n = 1; n <= kMaxNameSuffix; ++n)
    {
        // The twin is only looked at, never relied on: the create below is
        // what decides, whatever appears meanwhile.
        struct stat st;
        if (pszTwinExt && lstat(SuffixedName(stem, pszTwinExt, n).c_str(), &st) == 0)
            continue;
        CNewFile file;
        file.strPath = SuffixedName(stem, ext, n);
        file.fd =
            open(file.strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file.fd >= 0)
            return file;
        // EEXIST also for a link, dangling or not: O_EXCL never follows one.
        if (errno != EEXIST)
        {
            file.nErrno = errno;
            return file;
        }
    }
    return CNewFile{-1, SuffixedName(stem, ext, 1), EEXIST};
}

std::string MoveToFreeName(const std::string& from, const std::string& stem, const std::string& ext,
                           int& nErrno)
{
    for (int n = 1; n <= kMaxNameSuffix; ++n)
    {
        std::string to = SuffixedName(stem, ext, n);
        if (RenameNoReplace(from, to))
            return to;
        if (errno != EEXIST)
        {
            nErrno = errno;
            return std::string();
        }
    }
    nErrno = EEXIST;
    return std::string();
}

bool MakeFoldersFor(const std::string& path, std::string& failedFolder, int& nErrno)
{
    const std::string folder = FolderOf(path);
    // Each prefix that ends before a slash, then the folder itself; the root
    // (an empty prefix) is always there.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1))
    {
        const std::string part = folder.substr(0, end);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return (failedFolder = part, nErrno = errno), false;
        struct stat st;
        if (stat(part.c_str(), &st) != 0)
            return (failedFolder = part, nErrno = errno), false;
        if (!S_ISDIR(st.st_mode))
            return (failedFolder = part, nErrno = ENOTDIR), false;
        if (end == std::string::npos)
            return true;
    }
}
