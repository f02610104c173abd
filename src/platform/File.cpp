/*
 * Implements one virtual file interface twice: over a POSIX descriptor and over a growing byte
 * vector. The descriptor calls repeat partial transfers until done and turn errno into a
 * CFileException through CauseOf and Throw, while Open reports failure by returning FALSE. An m_fd
 * of -1 means closed; Close restores it, so the destructor does not close the same descriptor
 * twice.
 */
#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
CFileException::Cause CauseOf(int error)
{
    switch (error)
    {
    case ENOENT:
        return CFileException::fileNotFound;
    case EACCES:
    case EPERM:
        return CFileException::accessDenied;
    case ENOSPC:
        return CFileException::diskFull;
    default:
        return CFileException::genericException;
    }
}
} // namespace

CFile::CFile(const std::string& path, UINT openFlags)
{
    // Open replaces this placeholder before returning FALSE, so the thrown object carries the real
    // cause. Within a constructor the virtual call resolves to CFile::Open, even for a derived
    // object.
    CFileException error(CFileException::none, 0, path);
    if (!Open(path, openFlags, &error))
        throw error;
}

CFile::~CFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

BOOL CFile::Open(const std::string& path, UINT openFlags, CFileException* pError)
{
    // The previous file is given up first, so a failed Open leaves the object closed with an empty
    // path.
    Close();
    int flags = O_CLOEXEC;
    if (openFlags & modeReadWrite)
        flags |= O_RDWR;
    else if (openFlags & modeWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (openFlags & modeCreate)
        flags |= O_CREAT | O_TRUNC;
    m_fd = ::open(path.c_str(), flags, 0644);
    if (m_fd < 0)
    {
        if (pError)
            *pError = CFileException(CauseOf(errno), errno, path);
        return FALSE;
    }
    m_strPath = path;
    return TRUE;
}

void CFile::Throw(CFileException::Cause cause, int osError) const
{
    throw CFileException(cause, osError, m_strPath);
}

UINT CFile::Read(void* pBuf, UINT count)
{
    UINT total = 0;
    while (total < count)
    {
        // One call may deliver less than asked: for count 100, a read of 60 is followed by a
        // request for 40 at offset 60.
        const ssize_t n = ::read(m_fd, static_cast<BYTE*>(pBuf) + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Throw(CauseOf(errno) == CFileException::genericException ? CFileException::hardIO
                                                                     : CauseOf(errno),
                  errno);
        if (n == 0)
            break;
        total += UINT(n);
    }
    return total;
}

void CFile::Write(const void* pBuf, UINT count)
{
    UINT total = 0;
    while (total < count)
    {
        const ssize_t n = ::write(m_fd, static_cast<const BYTE*>(pBuf) + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so ENOSPC is supplied here; retrying instead could loop
        // forever.
        if (n <= 0)
            Throw(n < 0 && errno != ENOSPC ? CFileException::hardIO : CFileException::diskFull,
                  n < 0 ? errno : ENOSPC);
        total += UINT(n);
    }
}

unsigned long long CFile::Seek(long long offset, UINT from)
{
    const int whence = from == end ? SEEK_END : from == current ? SEEK_CUR : SEEK_SET;
    const off_t pos = ::lseek(m_fd, off_t(offset), whence);
    if (pos < 0)
        Throw(CFileException::badSeek, errno);
    return static_cast<unsigned long long>(pos);
}

unsigned long long CFile::GetPosition() const
{
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        Throw(CFileException::badSeek, errno);
    return static_cast<unsigned long long>(pos);
}

unsigned long long CFile::GetLength() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        Throw(CFileException::hardIO, errno);
    return static_cast<unsigned long long>(st.st_size);
}

void CFile::Flush()
{
    // fsync gives EINVAL for descriptors that cannot be synchronised, such as pipes, and that is
    // not treated as a failure.
    if (m_fd >= 0 && ::fsync(m_fd) != 0 && errno != EINVAL)
        Throw(CFileException::hardIO, errno);
}

void CFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_strPath.clear();
}

CMemFile::CMemFile(const void* pData, size_t size)
    : m_data(static_cast<const BYTE*>(pData), static_cast<const BYTE*>(pData) + size)
{
}

BOOL CMemFile::Open(const std::string&, UINT, CFileException* pError)
{
    if (pError)
        *pError = CFileException(CFileException::genericException, 0, "");
    return FALSE;
}

UINT CMemFile::Read(void* pBuf, UINT count)
{
    // The comparison comes first because Seek may leave the position past the end, where the
    // unsigned subtraction would wrap. With 10 bytes, position 8 and count 5 give 2; position 12
    // gives 0.
    const size_t n =
        m_nPosition < m_data.size() ? std::min<size_t>(count, m_data.size() - m_nPosition) : 0;
    if (n)
        std::memcpy(pBuf, m_data.data() + m_nPosition, n);
    m_nPosition += n;
    return UINT(n);
}

void CMemFile::Write(const void* pBuf, UINT count)
{
    // Writing beyond the end fills the gap with zeros: 4 bytes, position 6 and count 2 resize to
    // 8, with bytes 4 and 5 zero.
    if (m_nPosition + count > m_data.size())
        m_data.resize(m_nPosition + count);
    if (count)
        std::memcpy(m_data.data() + m_nPosition, pBuf, count);
    m_nPosition += count;
}

unsigned long long CMemFile::Seek(long long offset, UINT from)
{
    const long long base = from == end       ? (long long)m_data.size()
                           : from == current ? (long long)m_nPosition
                                             : 0;
    // Only positions before the start are refused. With 10 bytes, offset -4 from end gives 6, and
    // offset 3 gives 13 without growing the buffer.
    if (base + offset < 0)
        Throw(CFileException::badSeek, EINVAL);
    m_nPosition = size_t(base + offset);
    return m_nPosition;
}
