// The framework's binary files: CFile over a file of the file system and
// CMemFile over a byte buffer, with the same Read / Write / Seek / GetLength
// operations.
//
// Failures of the underlying file (cannot open, read or write error, a write
// that does not complete) throw CFileException. Only framework-level code
// lets them escape: the bitmap code catches them and reports FALSE, as the
// rest of the system reports failures. Reading past the end is no error:
// Read returns the bytes that were there.
//
// Threads: one file object is used by one thread.
#pragma once

#include "platform/Types.h"

#include <string>
#include <vector>

class CFileException
{
public:
    enum Cause
    {
        none,
        genericException,
        fileNotFound,
        accessDenied,
        badSeek,
        hardIO,
        diskFull,
        endOfFile
    };
    CFileException(Cause cause, int osError, std::string fileName)
        : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName))
    {
    }
    Cause m_cause;
    int m_lOsError;
    std::string m_strFileName;
};

class CFile
{
public:
    enum OpenFlags : UINT
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        typeBinary = 0x8000
    };
    enum SeekPosition
    {
        begin = 0,
        current = 1,
        end = 2
    };

    CFile() = default;
    // Opens or throws CFileException.
    CFile(const std::string& path, UINT openFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE on failure, with the reason in *pError when given.
    virtual BOOL Open(const std::string& path, UINT openFlags, CFileException* pError = nullptr);
    // Reads up to count bytes; fewer only at the end of the file.
    virtual UINT Read(void* pBuf, UINT count);
    // Writes all count bytes or throws.
    virtual void Write(const void* pBuf, UINT count);
    virtual unsigned long long Seek(long long offset, UINT from);
    virtual unsigned long long GetPosition() const;
    virtual unsigned long long GetLength() const;
    virtual void Flush();
    virtual void Close();
    const std::string& GetFilePath() const { return m_strPath; }

protected:
    [[noreturn]] void Throw(CFileException::Cause cause, int osError) const;
    std::string m_strPath;

private:
    int m_fd = -1;
};

// A file in memory: reads the bytes it was given, grows as it is written.
class CMemFile : public CFile
{
public:
    CMemFile() = default;
    CMemFile(const void* pData, size_t size);
    BOOL Open(const std::string&, UINT, CFileException* pError = nullptr) override;
    UINT Read(void* pBuf, UINT count) override;
    void Write(const void* pBuf, UINT count) override;
    unsigned long long Seek(long long offset, UINT from) override;
    unsigned long long GetPosition() const override { return m_nPosition; }
    unsigned long long GetLength() const override { return m_data.size(); }
    void Flush() override {}
    void Close() override {}
    const std::vector<BYTE>& Data() const { return m_data; }

private:
    std::vector<BYTE> m_data;
    size_t m_nPosition = 0;
};
