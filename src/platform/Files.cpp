#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

BOOL PathFileExists(const std::string& path)
{
    struct stat st;
    return (!path.empty() && stat(path.c_str(), &st) == 0) ? TRUE : FALSE;
}

BOOL DeleteFile(const std::string& path)
{
    return unlink(path.c_str()) == 0 ? TRUE : FALSE;
}

BOOL RenameNoReplace(const std::string& from, const std::string& to)
{
    long rc = syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc == 0)
        return TRUE;
    if (errno != EINVAL && errno != ENOSYS)
        return FALSE;
    // File systems without renameat2 flags: a hard link fails with EEXIST
    // when the target exists, which gives the same guarantee.
    if (link(from.c_str(), to.c_str()) != 0)
        return FALSE;
    unlink(from.c_str());
    return TRUE;
}
