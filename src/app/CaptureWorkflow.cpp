/*
 * Drives the taking of pictures: it queues and sends camera commands, and a worker thread waits on
 * three events to do the next step. PhotoOnce asks for a picture, ReadImageLength for its size,
 * SetFileLength stores that size, and SignalDataReady wakes the worker, whose OnDataReady requests
 * the image bytes. NextShot ends a shot and, in continuous mode, signals the worker to start
 * another. The path, the file names and the two lengths are guarded by m_csFile. Continuous shots
 * and data reads need StartProcessThread to have run first.
 */
#include "CaptureWorkflow.h"

#include "Files.h"
#include "MessageBox.h"
#include "StrFormat.h"
#include "Trace.h"

#include <cerrno>
#include <cstring>
#include <ctime>

CCaptureWorkflow::CCaptureWorkflow(ICaptureView* pView) : m_pView(pView) {}

CCaptureWorkflow::~CCaptureWorkflow()
{
    // Join the worker before taking m_csFile: OnDataReady and PhotoOnce lock it too, so waiting
    // for the thread with the lock held could block it.
    StopProcessThread();
    CLockGuard lock(m_csFile);
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void CCaptureWorkflow::SetPath(const std::string& path)
{
    CLockGuard lock(m_csFile);
    m_strPath = path;
}

std::string CCaptureWorkflow::GetPath() const
{
    CLockGuard lock(m_csFile);
    return m_strPath;
}

std::string CCaptureWorkflow::GetShownFile() const
{
    CLockGuard lock(m_csFile);
    return m_strShownFile;
}

std::string CCaptureWorkflow::GetCurrentFile() const
{
    CLockGuard lock(m_csFile);
    return m_strFileName;
}

DWORD CCaptureWorkflow::GetReadLength() const
{
    CLockGuard lock(m_csFile);
    return m_dwReadLength;
}

void CCaptureWorkflow::LogMessage(std::string text)
{
    m_pView->LogMessage(std::move(text));
}

void CCaptureWorkflow::LogError(std::string text)
{
    m_pView->LogError(std::move(text));
}

// ---------------------------------------------------------------- worker

BOOL CCaptureWorkflow::StartProcessThread()
{
    // Clears signals left from an earlier run; an exit event still set would end the new worker on
    // its first wait.
    m_hExitEvent.Reset();
    m_hShotEvent.Reset();
    m_hDataEvent.Reset();
    m_pProcessThread = CThread::Begin(&CCaptureWorkflow::ProcessBufProc, this, "ProcessBufProc");
    // FALSE means the thread was started, TRUE that it was not.
    return m_pProcessThread ? FALSE : TRUE;
}

void CCaptureWorkflow::StopProcessThread()
{
    if (!m_pProcessThread)
        return;
    m_hExitEvent.Set();
    // The worker only ever waits on its events or sends one frame, so it ends
    // promptly; the bound keeps a broken port from hanging the shutdown.
    m_pProcessThread->Join(5000);
    m_pProcessThread.reset();
}

DWORD CCaptureWorkflow::ProcessBufProc(void* pParam)
{
    auto* pThis = static_cast<CCaptureWorkflow*>(pParam);
    pThis->m_bProcessAlive = TRUE;
    TRACE("CPictrelDlg::ProcessBufProc is started\n");
    // The position in this array is the result tested below, so the order of the events and the
    // branches must change together.
    CEvent* events[] = {&pThis->m_hExitEvent, &pThis->m_hDataEvent, &pThis->m_hShotEvent};
    DWORD dwExitCode = 0;
    for (;;)
    {
        int result = WaitForAnyEvent(events, 3);
        TRACE("!!!WaitForMultipleObjects = %d\r\n", result);
        if (result == 0)
        {
            dwExitCode = 2;
            break;
        }
        if (result == 1)
        {
            // Reset before the read goes out: the camera's answer can come
            // back and be signalled before OnDataReady returns.
            pThis->m_hDataEvent.Reset();
            pThis->OnDataReady();
        }
        else if (result == 2)
        {
            pThis->OnShotEvent();
            pThis->m_hShotEvent.Reset();
        }
        else if (result == WAIT_FAILED_RESULT)
        {
            dwExitCode = static_cast<DWORD>(errno);
            break;
        }
        else
        {
            dwExitCode = 4;
            break;
        }
    }
    pThis->m_bProcessAlive = FALSE;
    TRACE("CPictrelDlg::ProcessBufProc is ended with code %d\n", dwExitCode);
    return dwExitCode;
}

void CCaptureWorkflow::OnDataReady()
{
    DWORD total, done;
    {
        CLockGuard lock(m_csFile);
        total = m_dwFileLength;
        done = m_dwReadLength;
    }
    TRACE("Serial port data ready %d, file length=%d\r\n", done, total);
    CSerialCamera* pCamera = m_pCamera;
    if (!pCamera)
        return;
    if (m_nTransferMode == 0)
    {
        pCamera->m_nReadLength = total;
        pCamera->PushCommand(CMD_READ_TOTAL);
        pCamera->SendReadBuf(0, total, 255);
        TRACE("!!!!once SendReadBuf(0, %d);\r\n", total);
    }
    else if (m_nTransferMode == 1 && done < total)
    {
        // With 1300 bytes in total, the successive reads ask for 512, 512 and 276 bytes, at
        // offsets 0, 512 and 1024. Once done reaches total, the test above stops further requests.
        DWORD remaining = total - done;
        pCamera->m_nReadLength = remaining <= 512 ? remaining : 512;
        pCamera->m_bRecvFrameHead = FALSE;
        pCamera->m_bFindFrameEnd = FALSE;
        pCamera->PushCommand(CMD_READ_BUF_512);
        DWORD length = pCamera->m_nReadLength;
        pCamera->SendReadBuf(done, length, 255);
        std::string text = StrFormat("!!!!512Byte once SendReadBuf(%d, %d);\r\n", done, length);
        TRACE("%s", text.c_str());
        LogMessage(text);
    }
}

void CCaptureWorkflow::OnShotEvent()
{
    // A stop that raced with the last NextShot must not start another picture.
    if (m_nShotMode != 2 || !m_bContinuous)
    {
        TRACE("shot event ignored: continuous shooting has stopped\n");
        return;
    }
    PhotoOnce();
}

// ---------------------------------------------------------------- shots

void CCaptureWorkflow::PhotoOnce()
{
    {
        CLockGuard lock(m_csFile);
        // The empty test guards back(), which is undefined on an empty string. A path of /tmp/pics
        // becomes /tmp/pics/, and later calls leave it so.
        if (m_strPath.empty() || m_strPath.back() != PATH_SEPARATOR)
            m_strPath += PATH_SEPARATOR;
        m_dwReadLength = 0;
        m_dwFileLength = 0;
    }
    LogMessage("PhotoOnce empty order quene");
    CSerialCamera* pCamera = m_pCamera;
    if (!pCamera)
        return;
    // Drops leftovers of the previous picture, both bytes and queued commands, before CMD_PHOTO
    // goes in; clearing after the push would lose it.
    pCamera->ClearReceiveBuffer();
    pCamera->ClearCommands();
    pCamera->m_bRecvFrameHead = FALSE;
    pCamera->m_bFindFrameEnd = FALSE;
    pCamera->PushCommand(CMD_PHOTO);
    pCamera->SendPhoto();
}

void CCaptureWorkflow::SingleShot(int nSerialNo)
{
    m_bContinuous = FALSE;
    m_nShotMode = 1;
    g_nSerialNumber = nSerialNo;
    if (m_pCamera)
        m_pCamera->ApplySerialNumber();
    PhotoOnce();
}

void CCaptureWorkflow::ContinuesShot(int nSerialNo)
{
    g_nSerialNumber = nSerialNo;
    if (m_pCamera)
        m_pCamera->ApplySerialNumber();
    // Both fields must be set before NextShot: it signals the worker only if m_bContinuous is set,
    // and OnShotEvent refuses any mode but 2. The first picture is thus sent from the worker,
    // while SingleShot sends from the caller's thread.
    m_bContinuous = TRUE;
    m_nShotMode = 2;
    NextShot();
}

void CCaptureWorkflow::StopShot()
{
    // Clearing the flag comes first, so a later NextShot raises no event; the Reset then drops one
    // already raised.
    m_bContinuous = FALSE;
    if (m_nShotMode == 2)
        m_hShotEvent.Reset();
    m_nShotMode = 0;
    DiscardCurrentFile();
    if (m_pCamera)
    {
        m_pCamera->ClearReceiveBuffer();
        m_pCamera->ClearCommands();
    }
    m_pView->SetProgressPos(0);
}

// ---------------------------------------------------------------- engine calls

void CCaptureWorkflow::ReadImageLength()
{
    if (!m_pCamera)
        return;
    m_pCamera->PushCommand(CMD_READ_LENGTH);
    m_pCamera->SendReadLength();
}

void CCaptureWorkflow::SetFileLength(DWORD dwLength)
{
    CLockGuard lock(m_csFile);
    m_dwFileLength = dwLength;
    m_pView->SetProgressRange(dwLength);
    LogMessage(StrFormat("m_dwFileLength = %d", static_cast<int>(dwLength)));
}

void CCaptureWorkflow::SignalDataReady()
{
    m_hDataEvent.Set();
}

void CCaptureWorkflow::StopPhoto()
{
    if (!m_pCamera)
        return;
    m_pCamera->PushCommand(CMD_STOP_PHOTO);
    m_pCamera->SendStopPhoto();
}

void CCaptureWorkflow::NextShot()
{
    // The view is told at the start of a series too, as ContinuesShot begins by calling this
    // method.
    m_pView->ShotFinished();
    if (m_bContinuous)
        m_hShotEvent.Set();
}
