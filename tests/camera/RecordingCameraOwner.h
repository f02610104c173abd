// CRecordingCameraOwner: a test owner for the camera engine that records
// every callback with its arguments, in order, and plays the window's part
// where the picture sequence needs it:
//   - ReadImageLength / StopPhoto request CMD_READ_LENGTH / CMD_STOP_PHOTO
//     (the engine drops the frame while its port is closed);
//   - SetFileLength, CreateImageFile and WriteBufToFile keep the picture's
//     length and bytes, ExchangeFailed keeps the failure;
//   - with StartWorker, SignalDataReady wakes a worker thread of its own that
//     sends the next read exactly as the window's worker does.
// A callback can be made to block until the test releases it (BlockIn).
//
// Threads: callbacks come on the engine's receive thread, the worker runs on
// its own thread, the test reads from its thread; m_mutex guards everything.
#pragma once

#include "camera/SerialCamera.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CRecordingCameraOwner : public ICameraOwner
{
public:
    explicit CRecordingCameraOwner(CSerialCamera& engine);
    ~CRecordingCameraOwner() override;

    // ISerialPortOwner
    ISerialReceiver* GetSerialReceiver() override { return &m_engine; }
    void LogError(std::string text) override;
    // ICameraOwner
    void LogMessage(std::string text) override;
    void ReadImageLength() override;
    void SetFileLength(DWORD dwLength) override;
    void SignalDataReady() override;
    BOOL CreateImageFile() override;
    void WriteBufToFile(const BYTE* pData, DWORD count) override;
    void StopPhoto() override;
    void NextShot() override;
    // Records the line the window logs for it ("Error:..." or "Log:..."),
    // then, for a refused length, "LengthRefused:<length>"; keeps the value.
    void ExchangeFailed(const CExchangeFailure& f) override;

    // Calls recorded so far ("Log:text", "Error:text", "SetFileLength:300",
    // "Write:512", "ReadImageLength", ...); Take also forgets them.
    std::vector<std::string> Calls() const;
    std::vector<std::string> TakeCalls();
    size_t CountOf(const std::string& call) const;
    // Waits until call has been recorded at least count times.
    bool WaitForCall(const std::string& call, size_t count, int timeoutMs);
    std::vector<BYTE> File() const;
    std::vector<CExchangeFailure> Failures() const;

    // The next call whose record starts with prefix blocks until Release.
    void BlockIn(const std::string& prefix);
    bool WaitUntilBlocked(int timeoutMs);
    void Release();

    // Whole image (0) or blocks of 512 (1), as the window's transfer modes.
    void StartWorker(int nTransferMode);
    void StopWorker();
    // The window's PhotoOnce: clear, queue CMD_PHOTO, send the frame.
    void TakePicture();

private:
    void Record(const std::string& call);
    static DWORD WorkerProc(CRecordingCameraOwner* pThis);
    void SendNextRead();

    CSerialCamera& m_engine;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_calls;
    std::vector<BYTE> m_file;
    std::vector<CExchangeFailure> m_failures;
    DWORD m_dwFileLength = 0;
    DWORD m_dwReadLength = 0;
    std::string m_strBlockPrefix;
    bool m_bBlocked = false;
    bool m_bReleased = false;

    int m_nTransferMode = 0;
    CEvent m_exitEvent;
    CEvent m_dataEvent;
    std::shared_ptr<CThread> m_pWorker;
};

// Records the messages posted to the owner window.
class CMessageRecorder : public IMessageTarget
{
public:
    struct Message
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    BOOL PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    std::vector<Message> Messages() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
};
