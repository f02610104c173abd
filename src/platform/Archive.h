// The framework's archive: a file opened for storing or for loading objects.
// Objects write themselves into GetFile() or read themselves from it in
// Serialize; the archive adds no framing of its own.
//
// Threads: one archive is used by one thread.
#pragma once

#include "platform/File.h"

class CArchive
{
public:
    enum Mode : UINT
    {
        store = 0,
        load = 1
    };

    CArchive(CFile* pFile, UINT mode) : m_pFile(pFile), m_nMode(mode) {}
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    CFile* GetFile() const { return m_pFile; }
    // Writes out what the file buffers (a stored archive only).
    void Flush()
    {
        if (IsStoring())
            m_pFile->Flush();
    }

private:
    CFile* m_pFile;
    UINT m_nMode;
};
