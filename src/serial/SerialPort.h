// CSerialPort: one serial device and its monitoring thread.
//
// The owner calls Init, StartMonitor, any number of Write, StopMonitor, all
// from one thread (the UI thread, through the camera engine). Write may come
// from any thread: the UI thread, the window's worker thread and the engine's
// receive thread. The monitoring thread waits on three reasons, lowest first:
// the stop request, activity on the device, a send request. It hands every
// received byte to the receiver, one call per byte, and writes the pending
// frame.
//
// Locks: m_csPort serialises every I/O call on the device (reads, writes,
// opening and closing); it is never held while the driver calls the receiver
// or the owner. The send buffer holds one frame: a Write that comes before the
// monitoring thread has taken the previous frame replaces it.
//
// A failed system call is shown through the message-box service, naming the
// call and the system's error text. A device that hangs up is reported once.
#pragma once

#include "PortMap.h"
#include "SerialOwner.h"
#include "Types.h"

#include <memory>
#include <mutex>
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
    BOOL StartMonitor();
    BOOL StopMonitor();
    // Hands one frame to the monitoring thread. Precondition: the port is open.
    void Write(const BYTE* pData, DWORD length);

    // Waits until the last frame handed to Write has left the device (written
    // and drained) or timeoutMs passes. TRUE when it left.
    BOOL WaitForSendComplete(DWORD timeoutMs);

    // The map used by later Init calls; the default maps COMn to /dev/ttyS<n-1>.
    void SetPortMap(const CPortMap& map);
    const CPortMap& GetPortMap() const;

    // Why the last Init could not open the device, with a hint at the fix
    // ("permission denied: add the user to the dialout group", ...); empty
    // after a successful Init.
    std::string GetLastOpenError() const;
    // The device path of the last Init.
    std::string GetDevicePath() const;

    static constexpr DWORD EV_RXCHAR = 0x0001;
    static constexpr DWORD EV_CTS = 0x0008;

private:
    std::shared_ptr<CSerialSession> Session() const;

    mutable std::mutex m_sessionMutex; // guards the pointer m_pSession only
    std::shared_ptr<CSerialSession> m_pSession;
    std::shared_ptr<CThread> m_pMonitorThread;
    CPortMap m_portMap;
    std::string m_strLastOpenError;
    std::string m_strDevicePath;
};
