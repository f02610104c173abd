// CSerialPort: one serial device and its monitoring thread.
//
// The owner calls Init, StartMonitor, any number of Write, StopMonitor, all
// from one thread (the UI thread, through the camera engine). Write and
// WaitForSendComplete may come from any thread: the UI thread, the window's
// worker thread and the engine's receive thread. The monitoring thread waits
// on three reasons, lowest first: the stop request, activity on the device, a
// send request. It hands every received byte to the receiver, one call per
// byte, and writes the pending frame.
//
// Each Init builds a new CSerialSession (SerialSession.h) holding the port
// state of that Init: events, the port lock m_csPort, the device handle
// m_hComm, the one-frame send buffer. The monitoring thread shares the
// session, so a thread that does not stop in time is abandoned with its
// session rather than killed, and it can never touch a later session's port.
//
// Locks: m_csPort (in the session) serialises every I/O call on the device
// (reads, writes, opening and closing); it is never held while the driver
// calls the receiver, the owner or a message box. The send buffer holds one
// frame: a Write that comes before the monitoring thread has taken the
// previous frame replaces it. m_sessionMutex guards only the m_pSession
// pointer; m_pMonitorThread, the port map and the open failure belong to
// the owner's thread.
//
// A failed step is handed to the owner as a value (ISerialPortOwner::
// OnPortFailure), whose default shows the box naming the call and the
// system's error text. A device that hangs up is reported once.
#pragma once

#include "platform/Lock.h"
#include "platform/Types.h"
#include "serial/PortFailure.h"
#include "serial/PortMap.h"
#include "serial/SerialOwner.h"

#include <memory>
#include <string>

class CSerialSession;
class CThread;

class CSerialPort
{
public:
    CSerialPort();
    virtual ~CSerialPort();

    // Opens port portnr (1..4) through the port map and configures it.
    // FALSE (and nothing shown) when the device cannot be opened; TRUE
    // otherwise, also when a configuration call failed (its box is shown).
    BOOL Init(ISerialPortOwner* pPortOwner, UINT portnr = 1, UINT baud = 19200, char parity = 'N',
              UINT databits = 8, UINT stopbits = 1, DWORD dwCommEvents = EV_RXCHAR | EV_CTS,
              UINT nBufferSize = 512);
    // FALSE when the thread cannot be started or one already runs.
    BOOL StartMonitor();
    // Always TRUE. Signals the stop request for at most 50 passes of 20 ms;
    // a thread still running then is abandoned with its session (it never
    // touches the port again) and "线程强制退出!" is shown. The device stays
    // open until the next Init after such a forced stop.
    BOOL StopMonitor();
    // After StopMonitor no byte reaches the receiver any more; a call that was
    // already under way (stuck on the receiver's own lock) may still run.
    // This waits, at most timeoutMs, until it has returned, so that the
    // receiver can be cleared or destroyed. TRUE when none is under way.
    BOOL WaitReceiverIdle(DWORD timeoutMs);
    // Hands one frame to the monitoring thread. Precondition: the port is open.
    void Write(const BYTE* pData, DWORD length);

    // Waits until the last frame handed to Write has left the device (written
    // and drained) or timeoutMs passes. TRUE when it left; FALSE on time-out
    // or when it could not be written whole.
    BOOL WaitForSendComplete(DWORD timeoutMs);

    // Bytes have arrived that the receiver has not been handed yet: at the
    // device, or read by the monitoring thread and waiting for the
    // receiver's own lock. A line is not quiet while this holds: on a busy
    // host the monitoring thread, or the receiver holding its lock, can be
    // kept off the processor longer than a quiet spell lasts. FALSE when the
    // port is closed.
    BOOL InputWaiting() const;

    // The map used by later Init calls; the default maps COMn to /dev/ttyS<n-1>.
    void SetPortMap(const CPortMap& map);
    const CPortMap& GetPortMap() const;

    // Why the last Init could not open the device: the device and the open's
    // errno (0 after an Init that opened it).
    COpenFailure GetLastOpenFailure() const;
    // The same as a sentence with a hint at the fix ("permission denied: add
    // the user to the dialout group", ...); empty after a successful Init.
    std::string GetLastOpenError() const;
    // The device path of the last Init.
    std::string GetDevicePath() const;

    // Diagnostics: how often the current monitoring thread has woken, and how
    // many monitoring threads (of all drivers, abandoned ones included) run.
    DWORD GetWakeCount() const;
    static int MonitorThreadCount();

    static constexpr DWORD EV_RXCHAR = 0x0001;
    static constexpr DWORD EV_CTS = 0x0008;

private:
    // The thread procedure; the thread holds its own reference to the session.
    static DWORD MonitorThread(const std::shared_ptr<CSerialSession>& pSession);
    std::shared_ptr<CSerialSession> Session() const;
    void StopThread(const std::shared_ptr<CSerialSession>& pSession);
    void ForcedStop(const std::shared_ptr<CSerialSession>& pSession);

    mutable CMutex m_sessionMutex; // guards the pointer m_pSession only
    std::shared_ptr<CSerialSession> m_pSession KM_GUARDED_BY(m_sessionMutex); // never null
    std::shared_ptr<CThread> m_pMonitorThread;
    CPortMap m_portMap;
    COpenFailure m_lastOpenFailure;
    std::string m_strDevicePath;
};
