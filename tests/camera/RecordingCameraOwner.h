// CRecordingCameraOwner: a test owner for the camera engine that records
// every callback with its arguments, in order, and plays the window's part
// where the picture sequence needs it (CPictureSequenceOwner): the length and
// stop requests, and with StartWorker the worker that sends the next read.
// It keeps the picture's bytes and each ExchangeFailed's value. A callback
// can be made to block until the test releases it (BlockIn).
//
// Threads: callbacks come on the engine's receive thread, the worker runs on
// its own thread, the test reads from its thread; m_mutex guards the records.
#pragma once

#include "tests/support/PictureSequenceOwner.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CRecordingCameraOwner : public CPictureSequenceOwner
{
public:
    explicit CRecordingCameraOwner(CSerialCamera& engine);
    ~CRecordingCameraOwner() override;

    // ISerialPortOwner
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

private:
    void Record(const std::string& call);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_calls;
    std::vector<BYTE> m_file;
    std::vector<CExchangeFailure> m_failures;
    std::string m_strBlockPrefix;
    bool m_bBlocked = false;
    bool m_bReleased = false;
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
