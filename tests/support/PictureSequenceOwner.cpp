/*
 * Plays the owner's side of a picture transfer: the engine's callbacks update atomic length, byte
 * and ready counts, and SendNextRead turns them into the next read request. Each request goes to
 * the engine first and to the Requested hook after it. Reads are triggered either by the worker
 * waiting on the data event or by a harness polling the ready count.
 */
#include "tests/support/PictureSequenceOwner.h"

#include <algorithm>

void CPictureSequenceOwner::Request(int nId)
{
    m_engine.Request(nId);
    Requested(nId, 0, 0);
}

void CPictureSequenceOwner::RequestData(int nId, DWORD dwAddress, DWORD dwLength)
{
    m_engine.RequestData(nId, dwAddress, dwLength);
    Requested(nId, dwAddress, dwLength);
}

void CPictureSequenceOwner::ReadImageLength()
{
    Request(CMD_READ_LENGTH);
}

void CPictureSequenceOwner::SetFileLength(DWORD dwLength)
{
    m_dwFileLength = dwLength;
}

void CPictureSequenceOwner::SignalDataReady()
{
    // Counted before the event is set, so a worker woken at once clears this signal's count too.
    ++m_nDataReady;
    m_dataEvent.Set();
}

BOOL CPictureSequenceOwner::CreateImageFile()
{
    m_dwWritten = 0;
    return FALSE;
}

void CPictureSequenceOwner::WriteBufToFile(const BYTE* pData, DWORD count)
{
    m_dwWritten += count;
    Keep(pData, count);
}

void CPictureSequenceOwner::StopPhoto()
{
    Request(CMD_STOP_PHOTO);
}

void CPictureSequenceOwner::StartWorker(int nTransferMode)
{
    // The old worker is joined before the events are reset; otherwise it could miss its exit
    // signal, or the new one could see it.
    StopWorker();
    m_nTransferMode = nTransferMode;
    m_exitEvent.Reset();
    m_dataEvent.Reset();
    m_pWorker = CThread::Begin([this] { return WorkerProc(this); }, "SequenceWorker");
}

void CPictureSequenceOwner::StopWorker()
{
    // Without a worker this does nothing, so a derived destructor and the base one can both call
    // it.
    if (!m_pWorker)
        return;
    m_exitEvent.Set();
    m_pWorker->Join();
    m_pWorker = nullptr;
}

DWORD CPictureSequenceOwner::WorkerProc(CPictureSequenceOwner* pThis)
{
    CEvent* events[] = {&pThis->m_exitEvent, &pThis->m_dataEvent};
    while (WaitForAnyEvent(events, 2) == 1)
    {
        // Reset before the read goes out, as the window's worker does: the
        // answer can be signalled before SendNextRead returns.
        pThis->m_dataEvent.Reset();
        pThis->m_nDataReady = 0;
        pThis->SendNextRead();
    }
    return 2;
}

void CPictureSequenceOwner::SendNextRead()
{
    // One copy of each atomic serves both the test and the subtraction, so the difference can't
    // wrap. With 1300 bytes in total and 1024 done, the last block asks for 276 at 1024.
    const DWORD dwTotal = m_dwFileLength;
    const DWORD dwDone = m_dwWritten;
    if (m_nTransferMode == 0)
        RequestData(CMD_READ_TOTAL, 0, dwTotal);
    else if (dwDone < dwTotal)
        RequestData(CMD_READ_BUF_512, dwDone, std::min<DWORD>(512, dwTotal - dwDone));
}

void CPictureSequenceOwner::ForgetPicture()
{
    m_dwWritten = 0;
    m_dwFileLength = 0;
    m_nDataReady = 0;
}

void CPictureSequenceOwner::TakePicture()
{
    ForgetPicture();
    m_engine.ClearReceiveBuffer();
    m_engine.ClearCommands();
    Request(CMD_PHOTO);
}
