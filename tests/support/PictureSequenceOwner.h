// CPictureSequenceOwner: the window's part of a picture exchange, for a
// camera engine driven by a test, a fuzzer or a benchmark:
//   - ReadImageLength and StopPhoto request CMD_READ_LENGTH and
//     CMD_STOP_PHOTO (an engine whose port is closed drops the frame);
//   - SetFileLength keeps the picture's length, CreateImageFile starts the
//     count of bytes written and WriteBufToFile adds to it;
//   - SignalDataReady: the next read is due. With StartWorker a worker thread
//     of its own sends it exactly as the window's worker does; without one,
//     the harness asks TakeDataReady and calls SendNextRead itself;
//   - TakePicture is the window's PhotoOnce.
// A derived owner keeps the bytes, logs and counts what it needs through the
// hooks (and by overriding a callback and calling this one).
//
// Threads: callbacks come on the engine's receive thread and the worker runs
// on its own; the counts are atomic. A derived class stops the worker in its
// own destructor: the worker calls its hooks.
#pragma once

#include "camera/SerialCamera.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include <atomic>
#include <memory>

class CPictureSequenceOwner : public ICameraOwner
{
public:
    explicit CPictureSequenceOwner(CSerialCamera& engine) : m_engine(engine) {}
    ~CPictureSequenceOwner() override { StopWorker(); }

    ISerialReceiver* GetSerialReceiver() override { return &m_engine; }
    void ReadImageLength() override;
    void SetFileLength(DWORD dwLength) override;
    void SignalDataReady() override;
    // Returns FALSE: the file is made.
    BOOL CreateImageFile() override;
    void WriteBufToFile(const BYTE* pData, DWORD count) override;
    void StopPhoto() override;

    // Whole image (0) or blocks of 512 (1), as the window's transfer modes.
    void SetTransferMode(int nTransferMode) { m_nTransferMode = nTransferMode; }
    void StartWorker(int nTransferMode);
    void StopWorker();
    // Whether a data-ready came since the last call (for a harness without
    // a worker).
    bool TakeDataReady() { return m_nDataReady.exchange(0) > 0; }
    // What the window's worker does when the engine signals that data is
    // ready: the whole picture, or the next block while one is left.
    void SendNextRead();
    // The window's PhotoOnce: clear, queue CMD_PHOTO, send the frame.
    void TakePicture();

    DWORD FileLength() const { return m_dwFileLength; }
    DWORD Written() const { return m_dwWritten; }

protected:
    // Every frame this owner asks the engine for, with a read's window.
    virtual void Requested(int /*nId*/, DWORD /*dwAddress*/, DWORD /*dwLength*/) {}
    // A chunk of image data, after the count has taken it.
    virtual void Keep(const BYTE* /*pData*/, DWORD /*count*/) {}
    // Forgets the length and the count (a new picture).
    void ForgetPicture();

private:
    void Request(int nId);
    void RequestData(int nId, DWORD dwAddress, DWORD dwLength);
    static DWORD WorkerProc(CPictureSequenceOwner* pThis);

    CSerialCamera& m_engine;
    std::atomic<DWORD> m_dwFileLength{0};
    std::atomic<DWORD> m_dwWritten{0};
    std::atomic<int> m_nDataReady{0};
    std::atomic<int> m_nTransferMode{0};
    CEvent m_exitEvent;
    CEvent m_dataEvent;
    std::shared_ptr<CThread> m_pWorker;
};
