// CSerialCamera: the camera protocol engine.
//
// It owns the serial driver, the queue of command ids that await a reply,
// the receive buffer and the receive thread. Every exchange follows one rule:
// the command's id is pushed (PushCommand) and then the sender writes the
// frame; the exchange verbs (Request, RequestData) do both in that order, so
// callers never repeat it. The receive thread parses the buffer against the
// id at the head of the queue and calls the owner back.
//
// Pass cadence: each pass ends knowing how many buffered bytes its next step
// needs (m_nAwaitBytes; 0 when it cannot tell). The thread then waits for the
// stop event, for OnReceiveByte to see that count reached (one wake-up per
// awaited step, not one per byte), or 30 ms, whichever comes first. A pass
// that consumed bytes and whose next step is already possible is followed at
// once by another. When the head of the queue changes (a pass queued the next
// command, or another thread pushed onto an empty queue a command that the
// last pass did not expect), the count is taken anew for the new head. A pass
// over an empty buffer could do nothing, so the thread leaves it out.
//
// Threads: the UI thread constructs, opens, closes, applies the serial
// number, clears, and requests setting commands; the owner's worker requests
// reads (RequestData also sets the read state m_bRecvFrameHead,
// m_bFindFrameEnd, m_nReadLength) and starts continuous pictures; the receive
// thread parses and, through the owner, requests the length and the stop;
// the driver's monitoring thread calls OnReceiveByte.
//
// What each command is (its frame, its reply, its lines) comes from the
// command table (CameraCommands.h); the engine keeps only the serial number
// that ApplySerialNumber puts into every frame and compared reply.
//
// Locks: m_csRecv guards m_recvBuf and is held by the parser for a whole
// pass, including its calls into the owner and its sleeps; m_csCommand guards
// m_cmdQueue and is held only inside the four queue operations. Order:
// m_csRecv before m_csCommand, never the reverse. The transfer flags,
// counters and the applied serial number are atomics without a lock.
//
// Owner callbacks must not call ClearReceiveBuffer, ClosePort or ParseRecvBuf:
// they run on the receive thread inside a pass.
//
// Pauses: the 50 ms before the stop, the 100 ms before the next shot and the
// pause between two frames in a row go through the sleep function given at
// construction (the system's Sleep unless a test or fuzzer gives another).
// The receive thread's 20 ms stop polls and its pass wait do not.
//
// Stopping the receive thread by force: a thread that does not end within
// about a second (it is stuck in an owner call) is abandoned. It can no
// longer call the owner or touch the engine, m_csRecv is taken away from it,
// and the owner window gets WM_PROCESS_THREAD with lParam 2 (see
// CRecvThreadGate).
#pragma once

#include "camera/CameraCommands.h"
#include "camera/CameraOwner.h"
#include "camera/RecvBuffer.h"
#include "camera/RecvLock.h"
#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/MessageTarget.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "serial/SerialPort.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CRecvThreadGate;

// The largest picture length accepted from a length reply; a camera's pictures
// are far smaller, so a larger one is a faulty reply, refused like 0.
constexpr DWORD kMaxImageLength = 16u * 1024 * 1024;

// Posted to the owner window when stopping the receive thread took too long.
constexpr UINT WM_PROCESS_THREAD = WM_USER + 0x1000;

// The camera serial number, 0..255; its low byte goes into every frame at
// ApplySerialNumber.
extern std::atomic<int> g_nSerialNumber;

class CSerialCamera : public ISerialReceiver
{
public:
    // How the engine pauses: called with the milliseconds to wait.
    using SleepFunction = std::function<void(DWORD)>;

    // hOwnerWnd receives WM_PROCESS_THREAD; pOwner gets every callback of the
    // receive path (null: none). Both are handed over once, here, and kept
    // for the engine's life.
    CSerialCamera(IMessageTarget* hOwnerWnd, ICameraOwner* pOwner, SleepFunction fnSleep = Sleep);
    ~CSerialCamera() override;
    CSerialCamera(const CSerialCamera&) = delete;
    CSerialCamera& operator=(const CSerialCamera&) = delete;

    // Port
    BOOL OpenPort(ICameraOwner* pPortOwner, UINT portnr, UINT baud, char parity, UINT databits,
                  UINT stopbits, DWORD dwCommEvents, UINT nBufferSize);
    void ClosePort() KM_EXCLUDES(m_csRecv);
    BOOL IsPortOpen() const;
    CSerialPort& Port() { return m_port; }
    // Waits until the last frame sent has left the device (see CSerialPort).
    BOOL WaitForSendComplete(DWORD timeoutMs);
    // The line speed and the device of the last OpenPort (any thread).
    UINT Baud() const { return m_nBaud; }
    std::string DevicePath() const;
    // Grows with every byte received and every frame sent: the owner's
    // watchdog tells a silent line from a slow one by it.
    std::uint64_t LineActivity() const { return m_nLineActivity.load(std::memory_order_relaxed); }
    // Bytes have arrived that the receive path has not taken yet (at the
    // device, or in the driver waiting for m_csRecv).
    bool InputWaiting() const { return m_port.InputWaiting() != FALSE; }

    // Queue
    void PushCommand(int id);
    int PeekCommand();
    void PopCommand();
    void ClearCommands();

    // Receive side
    void ClearReceiveBuffer() KM_EXCLUDES(m_csRecv);
    void OnReceiveByte(const BYTE* pData, WORD count) override;

    // Senders. SendCommand sends any command of the table with its value
    // (a caller error, asserted, when the command is unknown or the value
    // has no code); the others are its named forms.
    void SendCommand(int id, const CFrameArgs& args = CFrameArgs());
    void SendReset();
    void SendPhoto();
    void SendStopPhoto();
    void SendReadLength();
    void SendReadBuf(DWORD dwStart, DWORD dwLength, WORD wInterval);
    void SendCompressRate(BYTE rate);
    void SendImageSize(int nSize);
    void SendPowerSaving(int nMode);
    void SendBaudRate(int nBaud);

    // Takes the low byte of g_nSerialNumber into every frame sent and every
    // reply compared from now on.
    void ApplySerialNumber();

    // Exchanges: each pushes the command's id and then sends its frame, as
    // one call. The push comes first because the reply may arrive, and a
    // pass may parse it, before the send returns: the pass must find the id
    // at the head of the queue by then. No lock is held across the two (the
    // queue lock only for the push, as PushCommand does), so the receive
    // thread may request from inside a pass, under m_csRecv.
    //
    // Request: any command but the two data reads. nValue is the image size
    // (1, 2) for CMD_IMAGE_SIZE, the rate (one byte) for CMD_COMPRESS_RATE
    // and the line speed for CMD_BAUD_RATE; the others take none.
    // CMD_PHOTO also starts a picture's read state afresh (no opening mark
    // seen, no data passed on).
    void Request(int id, int nValue = 0);
    // One data read, CMD_READ_TOTAL or CMD_READ_BUF_512: sets the read state
    // (the length asked for; for a block the opening mark is looked for
    // afresh), then pushes and sends the read for dwLength bytes at dwStart.
    // Written only by the thread that sends reads while none is outstanding.
    void RequestData(int id, DWORD dwStart, DWORD dwLength);
    // Between two frames in a row: the driver holds one frame at a time, so
    // the first must have left (bounded wait) before the next replaces it.
    void PauseBetweenFrames();

    // One parser pass, as the receive thread runs it; it is public so that
    // tests can run passes one by one without a thread.
    void ParseRecvBuf() KM_EXCLUDES(m_csRecv);
    // Passes run so far (a receive thread leaves out passes over an empty
    // buffer, except with the fixed cadence).
    unsigned long long RecvPassCount() const { return m_nRecvPasses.load(); }
    // Times a receive thread has looked at the buffer (passes or not).
    unsigned long long RecvWakeUpCount() const { return m_nRecvWakeUps.load(); }
    // For measurement only: benchmarks switch a new receive thread back to a
    // pass every 30 ms, whatever the bytes, to compare against it.
    void UseFixedPassCadence(bool bFixed) { m_bFixedPassCadence = bFixed; }
    // For tests: the longest wait between passes (30 ms), lengthened so that
    // a pass can only have run because its bytes arrived.
    void SetLongestPassWait(DWORD milliseconds) { m_dwLongestPassWait = milliseconds; }
    // A copy of the unconsumed received bytes (for tests and tracing).
    std::vector<BYTE> SnapshotReceiveBuffer();
    // The receive thread abandoned by the last forced stop, or null; tests
    // wait on it to see that it ends without touching anything.
    std::shared_ptr<CThread> LastAbandonedRecvThread() const { return m_pAbandonedRecvThread; }
    // Diagnostics: receive threads of all engines that have been started and
    // have not ended yet (abandoned ones included).
    static int RecvThreadCount();

    // The read state (for tests and diagnostics).
    BOOL RecvFrameHead() const { return m_bRecvFrameHead; }
    BOOL FindFrameEnd() const { return m_bFindFrameEnd; }
    DWORD ReadLength() const { return m_nReadLength; }
    // Image data of the read under way that have arrived but are still in
    // the receive buffer (a chunk not yet whole). Takes m_csRecv: never from
    // the UI thread.
    DWORD DataBytesWaiting();
    // For tests and the fuzzer only: puts the image receiver into any phase
    // (head seen, end looked for) without the exchange that leads there.
    void SetReadPhaseForTest(BOOL bRecvFrameHead, BOOL bFindFrameEnd)
    {
        m_bRecvFrameHead = bRecvFrameHead;
        m_bFindFrameEnd = bFindFrameEnd;
    }

private:
    // Receive thread (SerialCameraThread.cpp)
    void StartRecvThread();
    void StopRecvThread();
    void StopRecvThreadByForce();
    static DWORD RecvBufProc(const std::shared_ptr<CRecvThreadGate>& pGate);

    // Reply parser (SerialCameraParser.cpp)
    // What the receive thread does after a pass.
    enum class ENext
    {
        Wait,     // for the awaited bytes, the stop, or 30 ms
        Again,    // the next step's bytes are there: another pass at once
        Abandoned // the thread was abandoned during the pass: touch nothing
    };
    // Unchecked: a forced stop can take m_csRecv away mid-pass; the pass then ends without Leave.
    ENext RecvPass(bool bEvenIfEmpty) KM_NO_THREAD_SAFETY_ANALYSIS;
    bool RunPass(int id) KM_REQUIRES(m_csRecv);
    void AwaitHead(int id) KM_REQUIRES(m_csRecv);
    void AwaitBytes(size_t count, bool bWake = true) KM_REQUIRES(m_csRecv);
    void WakeRecvPass();
    bool WatchBanner() KM_REQUIRES(m_csRecv);
    bool ParsePlainReply(const CCameraCommand& cmd) KM_REQUIRES(m_csRecv);
    bool ParseSimpleReply(const CCameraCommand& cmd) KM_REQUIRES(m_csRecv);
    bool ParseResetReply(const CCameraCommand& cmd) KM_REQUIRES(m_csRecv);
    bool ParseLengthReply(const CCameraCommand& cmd) KM_REQUIRES(m_csRecv);
    bool AfterReply(EAfterReply eAfter);
    bool ReportFailure(EExchangeFailure kind, int id, DWORD dwValue = 0);
    void KeepOnlyTrailingI(size_t nKeep) KM_REQUIRES(m_csRecv);
    bool MatchReply(const CCameraCommand& cmd, size_t length) const KM_REQUIRES(m_csRecv);
    bool AwaitReply(const CCameraCommand& cmd) KM_REQUIRES(m_csRecv);
    bool ReplyMayBeAtFront(const CCameraCommand& cmd) const KM_REQUIRES(m_csRecv);
    size_t StrayFrameLength() const KM_REQUIRES(m_csRecv);
    bool DropStrayFrames(const CCameraCommand& cmd) KM_REQUIRES(m_csRecv);

    // Image data receiver (SerialCameraImage.cpp)
    enum class EMark
    {
        Found,   // the mark was removed
        Waiting, // fewer than 5 bytes after the first 0x76
        Dropped, // the leading 0x76 began no mark and was removed
        Missing  // no 0x76: the buffer was emptied
    };
    EMark FindDataMark() KM_REQUIRES(m_csRecv);
    bool IsDataMarkAtFront() const KM_REQUIRES(m_csRecv);
    bool ReceiveBlock() KM_REQUIRES(m_csRecv);
    bool ReceiveWhole() KM_REQUIRES(m_csRecv);
    bool ReceiveWholeTail() KM_REQUIRES(m_csRecv);
    bool WriteChunk(DWORD count) KM_REQUIRES(m_csRecv);
    DWORD NextChunk() const;
    void AwaitBlockStep() KM_REQUIRES(m_csRecv);
    void AwaitWholeStep() KM_REQUIRES(m_csRecv);

    // Calls out of a pass (to the owner, or a sleep): false when this
    // receive thread was abandoned meanwhile; the pass must then return at
    // once without touching anything.
    // (Both are defined in SerialCameraCallOut.h.)
    template <typename Fn> bool CallOut(Fn&& fn);
    template <typename Fn> bool CallOwner(Fn&& fn);
    bool Log(const std::string& text);
    bool Pause(DWORD milliseconds);
    DWORD Remaining() const;

    void SendFrame(const CFrameBytes& frame);

    // The owner, fixed at construction.
    ICameraOwner* const m_pDialog;
    const SleepFunction m_fnSleep;
    // Image transfer state: set by RequestData on the thread that sends the
    // reads, changed by the image receiver under m_csRecv.
    std::atomic<BOOL> m_bRecvFrameHead{FALSE};
    std::atomic<BOOL> m_bFindFrameEnd{FALSE};
    std::atomic<DWORD> m_nReadLength{0};
    std::atomic<std::uint64_t> m_nLineActivity{0};
    std::atomic<UINT> m_nBaud{0};
    std::atomic<DWORD> m_dwImageLength{0};
    std::atomic<DWORD> m_dwRecvLength{0};
    CSerialPort m_port;
    // Held across owner calls; that they never wait for another taker of it is not checkable.
    CRecvLock m_csRecv;
    CRecvBuffer m_recvBuf KM_GUARDED_BY(m_csRecv);
    size_t m_nUntracedBytes KM_GUARDED_BY(m_csRecv) = 0; // received since the last pass traced them
    // m_csRecv: the buffer size at which the next pass can make progress
    // (0: not known), and the size at which OnReceiveByte sets the wake
    // event (0: none; cleared when it fires, so it fires once).
    size_t m_nAwaitBytes KM_GUARDED_BY(m_csRecv) = 0;
    size_t m_nWakeAtBytes KM_GUARDED_BY(m_csRecv) = 0;
    // The command the last pass's awaited count already allows for when it
    // is pushed onto the empty queue (0: none); any other such push wakes.
    std::atomic<int> m_nExpectedPush{0};
    CEvent m_hRecvWakeEvent{false};
    std::atomic<unsigned long long> m_nRecvPasses{0};
    std::atomic<unsigned long long> m_nRecvWakeUps{0};
    std::atomic<bool> m_bFixedPassCadence{false};
    std::atomic<DWORD> m_dwLongestPassWait{30};
    std::vector<int> m_cmdQueue KM_GUARDED_BY(m_csCommand);
    CCriticalSection m_csCommand;
    std::unique_ptr<CEvent> m_hRecvStopEvent;
    std::shared_ptr<CThread> m_pRecvThread;
    std::shared_ptr<CRecvThreadGate> m_pRecvGate;
    std::shared_ptr<CThread> m_pAbandonedRecvThread;
    std::atomic<BOOL> m_bRecvThreadAlive{FALSE};
    IMessageTarget* m_hOwnerWnd;
    std::atomic<BOOL> m_bPortOpen{FALSE};
    std::atomic<BYTE> m_nFrameSerial{0}; // the serial number the frames and replies carry
    // Frames come from three threads while the UI thread may be closing the
    // port: m_csSend keeps each frame's Write apart from ClosePort, and a
    // frame that comes after the close began (the receive thread's stop after
    // its 50 ms pause, the worker's next block read) is dropped, not written
    // to a closed device.
    mutable CCriticalSection m_csSend;
    BOOL m_bSendOpen KM_GUARDED_BY(m_csSend) = FALSE;
    std::string m_strDevicePath KM_GUARDED_BY(m_csSend);
};
