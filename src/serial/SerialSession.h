// CSerialSession: the port state of one Init and the monitoring thread's work.
//
// Every Init of CSerialPort makes a new session: fresh events, lock, send
// buffer and device handle. The driver and its monitoring thread share the
// session (the thread holds its own reference), so a thread that outlives
// its driver's interest never touches anything but its own session.
//
// POSIX cannot end a thread by force. When the driver gives up on a thread
// (the forced stop) it abandons the thread's session instead: Abandon sets
// m_bAbandoned under m_csPort, and the thread looks at it under m_csPort
// before every device call and before every call to the receiver, the owner
// or the message-box service. An abandoned thread thus never reads, writes or
// closes the device again -- nor a descriptor number that a later session got
// from the system -- and it ends (exit code 100) as soon as it wakes.
//
// Threads: the UI thread constructs, opens and configures the session (Init),
// abandons it and closes its device; Write, WaitForSendComplete and the
// atomics m_bMonitorAlive and m_nWakeCount are used from any thread; Monitor
// and everything it calls (DrainInput, SendPending, ReportFailure) run on the
// monitoring thread.
//
// Locks: m_csPort guards m_hComm and every device call, the send buffer,
// m_nSendLen, the send sequence numbers, m_bLastSendOk and the setting of
// m_bAbandoned. It is never held while the session calls the receiver, the
// owner or the message-box service. m_bHungUp belongs to the monitoring
// thread alone.
#pragma once

#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Types.h"
#include "serial/LineSettings.h"
#include "serial/PortFailure.h"
#include "serial/SerialDevice.h"
#include "serial/SerialOwner.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CSerialSession
{
public:
    CSerialSession(ISerialPortOwner* pPortOwner, UINT portnr, DWORD dwCommEvents, UINT nBufferSize);
    ~CSerialSession();
    CSerialSession(const CSerialSession&) = delete;
    CSerialSession& operator=(const CSerialSession&) = delete;

    // Opens and configures the device (UI thread). FALSE with the open's
    // errno in nOpenError when it cannot be opened; TRUE otherwise, also after
    // a failed configuration call (reported once the port lock is released).
    BOOL Open(const std::string& path, const CLineSettings& line, int& nOpenError);
    // Closes the device if it is open (restoring its earlier settings).
    void CloseDevice();
    // Makes the session's monitoring thread harmless; see above.
    void Abandon();
    // No byte is handed to the receiver after this call. A call that is
    // already under way (the receiver may be waiting for its own lock) goes
    // on; WaitDeliveryIdle waits for it to return, so that the receiver can
    // then be destroyed.
    void CloseDelivery();
    BOOL WaitDeliveryIdle(DWORD timeoutMs);

    void Write(const BYTE* pData, DWORD length);
    BOOL WaitForSendComplete(DWORD timeoutMs);
    // The "ClearCommError" step: the input queue's length (any thread). 0 or
    // the query's errno; -1 when the session may no longer touch the device.
    int QueryInput(DWORD& nQueued);
    // Bytes have arrived that the receiver has not been handed yet: queued
    // at the device, or read by the monitoring thread and waiting for their
    // receiver calls (which wait for the receiver's own lock). False when the
    // session may no longer touch the device.
    bool InputPending();

    // The monitoring thread's body; returns its exit code (2 after a stop
    // request, 100 when abandoned).
    DWORD Monitor();

    std::atomic<BOOL> m_bMonitorAlive{FALSE};
    CEvent m_hStopEvent;
    std::atomic<DWORD> m_nWakeCount{0};

private:
    bool Configure(const CLineSettings& line, EPortStep& failed, int& nError) KM_REQUIRES(m_csPort);
    std::vector<CWaitItem> WaitList();
    DWORD OnStopRequest();
    void OnPortActivity(const CWaitItem& port);
    void DrainInput(bool bHangUpSeen);
    int ReadQueued(BYTE* pBuf, DWORD nMax, DWORD& nRead);
    bool Deliver(const BYTE* pBytes, DWORD nCount) KM_EXCLUDES(m_csPort);
    void SendPending();
    void WarnShortWrite(DWORD nWritten, DWORD nLength, const std::string& strFrameText)
        KM_EXCLUDES(m_csPort);
    void ReportHangUp(EPortStep step, int nError) KM_EXCLUDES(m_csPort);
    void ReportFailure(const CPortFailure& f) KM_EXCLUDES(m_csPort);
    CPortFailure Failure(EPortStep step, int nError) const;
    bool StillServing();

    CCriticalSection m_csPort;
    HCOMM m_hComm KM_GUARDED_BY(m_csPort) = nullptr;
    CEvent m_hSendEvent;
    CEvent m_hSentEvent{true}; // set while the last frame handed over is done
    CCommTimeouts m_timeouts{};
    ISerialPortOwner* m_pDialog;
    ISerialReceiver* m_pCamera;
    UINT m_nPort;
    std::string m_strDevice; // set by Open, before the monitoring thread starts
    DWORD m_dwEventMask;
    DWORD m_nSendBufSize;
    std::vector<BYTE> m_pSendBuf KM_GUARDED_BY(m_csPort);
    DWORD m_nSendLen KM_GUARDED_BY(m_csPort) = 0;
    std::uint64_t m_nSendSeq KM_GUARDED_BY(m_csPort) = 0; // frames handed to Write
    std::uint64_t m_nSentSeq KM_GUARDED_BY(m_csPort) = 0; // the frame SendPending dealt with last
    BOOL m_bLastSendOk KM_GUARDED_BY(m_csPort) = TRUE;
    // Set under m_csPort, read without it too: an atomic, so no KM_GUARDED_BY.
    std::atomic<bool> m_bAbandoned{false};
    // Delivery to the receiver: closed by the driver when it stops or
    // abandons the thread; m_nInDelivery counts receiver calls under way.
    std::atomic<bool> m_bDeliveryOpen{true};
    std::atomic<int> m_nInDelivery{0};
    // Bytes of the last read not yet handed to the receiver: set under
    // m_csPort by the read, so that InputPending sees them either still
    // queued or here; counted down by the delivery.
    std::atomic<DWORD> m_nUndelivered{0};
    bool m_bHungUp = false;
};
