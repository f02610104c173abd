// The calls the camera engine makes into its owner (the main window, or a
// headless capture, or a test recorder).
//
// Every call except GetSerialReceiver and the driver's calls runs on
// the engine's receive thread while the engine holds m_csRecv. Of the
// driver's calls (ISerialPortOwner), a failed configuration step comes on the
// thread that opens the port; read and write failures and OnPortHangUp come
// on the driver's monitoring thread, so an owner hands the close to its own
// thread. An owner must
// never wait here for a thread that may itself wait for m_csRecv (the UI
// thread calls ClearReceiveBuffer). Window updates are therefore posted, not
// sent.
#pragma once

#include "camera/ExchangeFailure.h"
#include "platform/Types.h"
#include "serial/SerialOwner.h"

#include <string>

class ICameraOwner : public ISerialPortOwner
{
public:
    // Shows text as a time-stamped log line; callable from any thread.
    virtual void LogMessage(std::string text) = 0;
    // (LogError comes from ISerialPortOwner.)

    // After the take-picture reply: push CMD_READ_LENGTH and send its frame.
    virtual void ReadImageLength() = 0;
    // After a length reply with a length above 0, before SignalDataReady.
    virtual void SetFileLength(DWORD dwLength) = 0;
    // After a valid length reply and after every block tail but the last:
    // wake the worker that sends the next read. Returns at once.
    virtual void SignalDataReady() = 0;
    // At the first data mark of a picture. Returns TRUE when the file could
    // not be created; the engine does not look at the result.
    virtual BOOL CreateImageFile() = 0;
    // One chunk of image data, at most 512 bytes; pData may be reused after.
    virtual void WriteBufToFile(const BYTE* pData, DWORD count) = 0;
    // An exchange ended without success, in place of the engine's own line
    // for it: a length reply of 0 or above kMaxImageLength (the picture goes
    // no further, the length command stays queued), or a reset answered with
    // text that is not the banner (its id is gone, the buffer is emptied
    // right after). Returns at once. The default logs the line the window
    // shows for it.
    virtual void ExchangeFailed(const CExchangeFailure& f)
    {
        if (ExchangeFailureIsError(f))
            LogError(ExchangeFailureText(f));
        else
            LogMessage(ExchangeFailureText(f));
    }
    // 50 ms after the last image data: push CMD_STOP_PHOTO and send its frame.
    virtual void StopPhoto() = 0;
    // 100 ms after the stop reply: start the next picture when continuous.
    virtual void NextShot() = 0;
};
