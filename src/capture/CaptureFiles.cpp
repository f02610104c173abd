// The picture files of CCaptureWorkflow: created at the first data mark,
// filled chunk by chunk, closed and shown when complete, replaced by the next
// picture unless saved, discarded by Stop Shot.
#include "capture/CaptureWorkflow.h"

#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace
{
std::string WithExtension(const std::string& name, const char* ext)
{
    size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ext;
}
} // namespace

// The name from the local time, with one-second resolution. Two pictures in
// the same second must not share a file, nor may a new picture take the name
// of a file that is already there (saved or not): such names get "_2", "_3"...
// before the extension. Called with m_csFile held.
std::string CCaptureWorkflow::MakeFileName() const
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string base = StrFormat("%sjpeg_%04d%02d%02d_%02d%02d%02d", m_strPath.c_str(), local.tm_year + 1900,
                                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string name = base + ".tmp";
    for (int n = 2; n < 10000; ++n)
    {
        if (!PathFileExists(name) && !PathFileExists(WithExtension(name, ".jpg")) && name != m_strShownFile)
            break;
        name = StrFormat("%s_%d.tmp", base.c_str(), n);
    }
    return name;
}

BOOL CCaptureWorkflow::CreateImageFile()
{
    std::string error;
    BOOL bFailed = FALSE;
    {
        CLockGuard lock(m_csFile);
        // Data that arrives for a shot the user has already stopped makes no file.
        if (m_nShotMode == 0)
            return TRUE;
        // A file still open here belongs to a picture whose transfer was
        // abandoned (a new picture started before it completed): it can never
        // be completed, so it goes.
        if (m_file)
        {
            std::fclose(m_file);
            m_file = nullptr;
            DeleteFile(m_strFileName);
        }
        m_strFileName = MakeFileName();
        m_dwReadLength = 0;
        m_bTransferEnd = FALSE;
        // "x": never truncate a file that is there already.
        m_file = std::fopen(m_strFileName.c_str(), "wbx");
        m_bFileOpen = m_file ? TRUE : FALSE;
        if (m_bFileOpen)
            m_bFileClosed = FALSE;
        else
        {
            bFailed = TRUE;
            m_bPictureFailed = TRUE;
            error = StrFormat("Create file %s failed: %s", m_strFileName.c_str(), std::strerror(errno));
        }
    }
    // Nothing is written while the file is not open: the picture's data is
    // dropped and what was saved before stays as it was. The exchange goes
    // on to its stop reply, which ends the shot; continuous shooting stops,
    // since the next file would fail the same way.
    if (bFailed)
    {
        m_bContinuous = FALSE;
        LogError(error);
    }
    return bFailed;
}

// A write that failed (a full disk, a file size limit) makes the picture
// failed: what was written is deleted, so that no cut-short picture is ever
// shown or saved. Called with m_csFile held; returns the error line.
std::string CCaptureWorkflow::FailPicture(int nError)
{
    std::string error = StrFormat("Write file %s failed: %s", m_strFileName.c_str(), std::strerror(nError));
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_bFileOpen = FALSE;
    m_bFileClosed = TRUE;
    m_bPictureFailed = TRUE;
    DeleteFile(m_strFileName);
    m_bContinuous = FALSE;
    return error;
}

void CCaptureWorkflow::WriteBufToFile(const BYTE* pData, DWORD count)
{
    BOOL bComplete = FALSE;
    BOOL bFailed;
    DWORD dwRead, dwTotal;
    std::string error;
    {
        CLockGuard lock(m_csFile);
        if (!m_bTransferEnd)
        {
            if (m_dwReadLength == 0 && count > 2 && pData[0] == 0xFF && pData[1] == 0xD8)
                LogMessage("find JPG frame head");
            if (!m_bPictureFailed && !m_bFileClosed && m_file)
            {
                if (std::fwrite(pData, 1, count, m_file) != count)
                    error = FailPicture(errno);
            }
            // Counted also when the picture has failed, so that block reads
            // go on to the end of the exchange.
            m_dwReadLength += count;
            if (m_dwReadLength == m_dwFileLength && m_dwFileLength != 0)
            {
                if (count > 2 && pData[count - 2] == 0xFF && pData[count - 1] == 0xD9)
                    LogMessage("Find JPG frame tail");
                bComplete = TRUE;
            }
        }
        dwRead = m_dwReadLength;
        dwTotal = m_dwFileLength;
        bFailed = m_bPictureFailed;
    }
    if (!error.empty())
    {
        LogError(error);
        m_pView->SetProgressPos(0);
    }
    if (bComplete)
    {
        m_pView->SetProgressPos(0);
        // The last bytes reach the disk only now: a full disk shows here.
        if (CloseImageFile() && !bFailed)
            ShowImage();
    }
    else if (!bFailed)
    {
        m_pView->SetProgressPos(dwRead);
    }
    TRACE("CPictrelDlg::WriteBufToFile %d, Currently has read  length=%d, total = %d\r\n", count, dwRead, dwTotal);
}

// FALSE when the file could not be written out whole; it is then deleted.
BOOL CCaptureWorkflow::CloseImageFile()
{
    std::string error;
    {
        CLockGuard lock(m_csFile);
        m_bTransferEnd = TRUE;
        if (m_bFileOpen)
        {
            m_bFileOpen = FALSE;
            if (m_file)
            {
                bool bOk = std::fflush(m_file) == 0;
                int nError = errno;
                bOk = std::fclose(m_file) == 0 && bOk;
                if (!bOk && nError == 0)
                    nError = errno;
                m_file = nullptr;
                if (!bOk)
                    error = FailPicture(nError);
            }
            m_bFileClosed = TRUE;
        }
    }
    LogMessage("file has been closed!");
    if (error.empty())
        return TRUE;
    LogError(error);
    return FALSE;
}

void CCaptureWorkflow::ShowImage()
{
    m_pView->SetProgressPos(0);
    std::string previous, current;
    BOOL bSaved;
    {
        CLockGuard lock(m_csFile);
        previous = m_strShownFile;
        current = m_strFileName;
        bSaved = m_bSaved;
        m_bSaved = FALSE;
        m_strShownFile = m_strFileName;
    }
    if (PathFileExists(previous) && !bSaved && previous != current)
    {
        if (!DeleteFile(previous))
            LogError(StrFormat("Delete %s failed!", previous.c_str()));
    }
    if (!m_pView->ShowFile(current))
        LogError(StrFormat("Display JPG file %s failed!", current.c_str()));
}

std::string CCaptureWorkflow::SavePictures()
{
    std::string shown;
    {
        CLockGuard lock(m_csFile);
        m_bSaved = TRUE;
        shown = m_strShownFile;
    }
    if (shown.empty() || !PathFileExists(shown))
        return std::string();
    std::string target = WithExtension(shown, ".jpg");
    if (RenameNoReplace(shown, target))
        return target;
    // The framework's box for a failed file command.
    if (errno == EEXIST)
        AfxMessageBox(StrFormat("%s could not be renamed: %s already exists.", shown.c_str(), target.c_str()));
    else
        AfxMessageBox(StrFormat("%s could not be renamed: %s.", shown.c_str(), std::strerror(errno)));
    return std::string();
}

// Only a picture whose transfer is under way is discarded: the picture on
// screen (a finished file) stays, and Save Pictures can still keep it.
void CCaptureWorkflow::DiscardCurrentFile()
{
    std::string name;
    {
        // Under the lock, so that the receive thread is never inside a write
        // to the file while it is closed here.
        CLockGuard lock(m_csFile);
        if (m_bFileClosed)
            return;
        m_bFileOpen = FALSE;
        m_bFileClosed = TRUE;
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
        m_bTransferEnd = TRUE;
        name = m_strFileName;
    }
    if (!name.empty() && PathFileExists(name))
        DeleteFile(name);
}
