// The picture files of CCaptureWorkflow: created at the first data mark,
// filled chunk by chunk, closed and shown when complete, replaced by the next
// picture unless saved, discarded by Stop Shot. What becomes of each file
// reaches the view as a CPictureOutcome; the view puts it in words.
#include "capture/CaptureWorkflow.h"

#include "capture/PictureFiles.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string WithExtension(const std::string& name, const char* ext)
{
    std::string stem, old;
    SplitExtension(name, stem, old);
    return stem + ext;
}

// Whether path still leads to the file open as fd.
bool StillNamed(int fd, const std::string& path)
{
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
} // namespace

BOOL CCaptureWorkflow::CreateImageFile()
{
    CPictureOutcome failure;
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
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // The name of this second, or the next free "_N": a name taken by a
        // picture of this second, a saved ".jpg", another program or a link
        // only moves this one on; nothing there is ever truncated.
        CNewFile created = CreateFreeFile(TimeStampStem(m_strPath, local), ".tmp", ".jpg");
        m_file = created.fd >= 0 ? fdopen(created.fd, "wb") : nullptr;
        if (created.fd >= 0 && !m_file)
        {
            created.nErrno = errno;
            close(created.fd);
            DeleteFile(created.strPath);
        }
        m_strFileName = created.strPath;
        m_dwReadLength = 0;
        m_bTransferEnd = FALSE;
        m_judge.Reset();
        m_bFileOpen = m_file ? TRUE : FALSE;
        if (m_bFileOpen)
            return (m_bFileClosed = FALSE), FALSE;
        m_bPictureFailed = TRUE;
        failure.result = EPictureResult::CreateFailed;
        failure.strPath = created.strPath;
        failure.nErrno = created.nErrno;
    }
    // Nothing is written while the file is not open: the picture's data is
    // dropped and what was saved before stays as it was. The exchange goes
    // on to its stop reply, which ends the shot; continuous shooting stops,
    // since the next file would fail the same way.
    m_bContinuous = FALSE;
    m_pView->PictureOutcome(failure);
    return TRUE;
}

// A write that failed (a full disk, a file size limit) makes the picture
// failed: what was written is deleted, so that no cut-short picture is ever
// shown or saved. Called with m_csFile held; returns what the view hears.
CPictureOutcome CCaptureWorkflow::FailPicture(int nError)
{
    CPictureOutcome failure;
    failure.result = EPictureResult::WriteFailed;
    failure.strPath = m_strFileName;
    failure.nErrno = nError;
    failure.verdict = m_judge.Verdict();
    failure.dwBytes = m_dwReadLength;
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_bFileOpen = FALSE;
    m_bFileClosed = TRUE;
    m_bPictureFailed = TRUE;
    DeleteFile(m_strFileName);
    m_bContinuous = FALSE;
    return failure;
}

void CCaptureWorkflow::WriteBufToFile(const BYTE* pData, DWORD count)
{
    BOOL bComplete = FALSE;
    BOOL bFailed;
    DWORD dwRead, dwTotal;
    std::optional<CPictureOutcome> failure;
    {
        CLockGuard lock(m_csFile);
        if (!m_bTransferEnd)
        {
            if (m_dwReadLength == 0 && count > 2 && pData[0] == 0xFF && pData[1] == 0xD8)
                LogMessage("find JPG frame head");
            if (!m_bPictureFailed && !m_bFileClosed && m_file)
            {
                if (std::fwrite(pData, 1, count, m_file) != count)
                    failure = FailPicture(errno);
                else
                    m_judge.Add(pData, count);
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
    if (failure)
    {
        m_pView->PictureOutcome(*failure);
        m_pView->SetProgressPos(0);
    }
    if (bComplete)
    {
        m_pView->SetProgressPos(0);
        // The last bytes reach the disk only now: a full disk shows here.
        CPictureOutcome closed = CloseImageFile();
        if (closed.result == EPictureResult::WriteFailed)
            m_pView->PictureOutcome(closed);
        else if (!bFailed)
            ShowImage(closed);
    }
    else if (!bFailed)
    {
        m_pView->SetProgressPos(dwRead);
    }
    TRACE("CPictrelDlg::WriteBufToFile %d, Currently has read  length=%d, total = %d\r\n", count, dwRead, dwTotal);
}

// The picture as it was closed, with the judgement of its bytes: to be shown;
// WriteFailed when the file could not be written out whole (it is then
// deleted); Vanished when its name no longer leads to it (the file or its
// folder was removed meanwhile), so that nobody is told its bytes are there.
CPictureOutcome CCaptureWorkflow::CloseImageFile()
{
    CPictureOutcome closed;
    {
        CLockGuard lock(m_csFile);
        m_bTransferEnd = TRUE;
        closed.strPath = m_strFileName;
        closed.verdict = m_judge.Verdict();
        closed.dwBytes = m_dwReadLength;
        if (m_bFileOpen)
        {
            m_bFileOpen = FALSE;
            if (m_file)
            {
                const bool bNamed = StillNamed(fileno(m_file), m_strFileName);
                bool bOk = std::fflush(m_file) == 0;
                int nError = errno;
                bOk = std::fclose(m_file) == 0 && bOk;
                if (!bOk && nError == 0)
                    nError = errno;
                m_file = nullptr;
                // A name that leads elsewhere is never deleted: it is no longer ours.
                if (!bNamed)
                    closed.result = EPictureResult::Vanished;
                else if (!bOk)
                    closed = FailPicture(nError);
            }
            m_bFileClosed = TRUE;
        }
    }
    LogMessage("file has been closed!");
    return closed;
}

void CCaptureWorkflow::ShowImage(CPictureOutcome picture)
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
        m_shownVerdict = picture.verdict;
    }
    if (PathFileExists(previous) && !bSaved && previous != current && !DeleteFile(previous))
    {
        CPictureOutcome notDeleted;
        notDeleted.result = EPictureResult::DeleteFailed;
        notDeleted.strPath = previous;
        notDeleted.nErrno = errno;
        m_pView->PictureOutcome(notDeleted);
    }
    // Shown whether complete or not: the view shows what it can decode.
    if (picture.result != EPictureResult::Vanished)
        picture.result =
            m_pView->ShowFile(current) ? EPictureResult::Shown : EPictureResult::ShowFailed;
    m_pView->PictureOutcome(picture);
}

std::string CCaptureWorkflow::SavePictures()
{
    std::string shown;
    EPictureVerdict verdict;
    {
        CLockGuard lock(m_csFile);
        m_bSaved = TRUE;
        shown = m_strShownFile;
        verdict = m_shownVerdict;
    }
    if (shown.empty() || !PathFileExists(shown))
        return std::string();
    if (verdict != EPictureVerdict::Complete)
    {
        // Never a ".jpg" that is no whole picture; m_bSaved keeps the next
        // picture from deleting these bytes.
        CPictureOutcome refused;
        refused.result = EPictureResult::SaveRefused;
        refused.strPath = shown;
        refused.verdict = verdict;
        m_pView->PictureOutcome(refused);
        return std::string();
    }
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

std::string CCaptureWorkflow::SavePictureAs(const std::string& target, int& nErrno)
{
    std::string shown;
    {
        CLockGuard lock(m_csFile);
        // Marked first: whatever the move does, the next picture leaves these bytes alone.
        m_bSaved = TRUE;
        shown = m_strShownFile;
    }
    if (shown.empty())
        return (nErrno = ENOENT), std::string();
    std::string stem, ext;
    SplitExtension(target, stem, ext);
    return MoveToFreeName(shown, stem, ext, nErrno);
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
