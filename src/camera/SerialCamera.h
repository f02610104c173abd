// CSerialCamera: the camera protocol engine.
//
// It owns the serial driver, the queue of command ids that await a reply,
// the receive buffer and the receive thread. Every exchange follows one rule:
// the caller pushes the command's id (PushCommand) and then calls the sender
// that writes the frame. The receive thread parses the buffer every 30 ms
// against the id at the head of the queue and calls the owner back.
//
// Threads: the UI thread constructs, opens, closes, applies the serial
// number, clears, and pushes+sends setting commands; the owner's worker
// pushes+sends reads and starts continuous pictures; the receive thread
// parses and, through the owner, pushes+sends the length request and the
// stop; the driver's monitoring thread calls OnReceiveByte.
//
// Locks: m_csRecv guards the receive buffer and is held by the parser for a
// whole pass, including its calls into the owner; m_csCommand guards the
// queue and is held only inside the four queue operations. Order: m_csRecv
// before m_csCommand, never the reverse.
#pragma once

#include "CameraOwner.h"
#include <atomic>
#include "Lock.h"
#include "MessageTarget.h"
#include "SerialPort.h"
#include "Types.h"

// Command ids; 0 means none and is never queued.
constexpr int CMD_RESET = 1;
constexpr int CMD_PHOTO = 2;
constexpr int CMD_STOP_PHOTO = 3;
constexpr int CMD_READ_LENGTH = 4;
constexpr int CMD_READ_BUF_512 = 5;
constexpr int CMD_READ_TOTAL = 6;
constexpr int CMD_COMPRESS_RATE = 7;
constexpr int CMD_POWER_SAVING_ON = 8;
constexpr int CMD_POWER_SAVING_OFF = 9;
constexpr int CMD_BAUD_RATE = 10;
constexpr int CMD_IMAGE_SIZE = 11;

// Posted to the owner window when stopping the receive thread took too long.
constexpr UINT WM_PROCESS_THREAD = WM_USER + 0x1000;

// The camera serial number, 0..255; its low byte goes into every frame at
// ApplySerialNumber.
extern int g_nSerialNumber;

class CSerialCamera : public ISerialReceiver
{
public:
    explicit CSerialCamera(IMessageTarget* hOwnerWnd);
    ~CSerialCamera() override;

    // Port
    BOOL OpenPort(ICameraOwner* pPortOwner, UINT portnr, UINT baud, char parity, UINT databits,
                  UINT stopbits, DWORD dwCommEvents, UINT nBufferSize);
    void ClosePort();
    BOOL IsPortOpen() const;
    CSerialPort& Port() { return m_port; }

    // Queue
    void PushCommand(int id);
    int PeekCommand();
    void PopCommand();
    void ClearCommands();

    // Receive side
    void ClearReceiveBuffer();
    void OnReceiveByte(const BYTE* pData, WORD count) override;

    // Senders
    void SendReset();
    void SendPhoto();
    void SendStopPhoto();
    void SendReadLength();
    void SendReadBuf(DWORD dwStart, DWORD dwLength, WORD wInterval);
    void SendCompressRate(BYTE rate);
    void SendImageSize(int nSize);
    void SendPowerSaving(int nMode);
    void SendBaudRate(int nBaud);

    void ApplySerialNumber();

    // The owner; set right after construction.
    ICameraOwner* m_pDialog = nullptr;

    // Image transfer state shared with the owner's worker (see the design).
    std::atomic<BOOL> m_bRecvFrameHead{FALSE};
    std::atomic<BOOL> m_bFindFrameEnd{FALSE};
    std::atomic<DWORD> m_nReadLength{0};

    // The remaining members (m_dwImageLength, m_dwRecvLength, m_port,
    // m_csRecv, m_recvBuf, m_cmdQueue, m_csCommand, m_hRecvStopEvent,
    // m_pRecvThread, m_bRecvThreadAlive, m_hOwnerWnd, m_bPortOpen) and the
    // receive thread, parser and image data receiver are declared below by
    // their implementation.
private:
    CSerialPort m_port;
};
