#include "SerialPort.h"

#include "Thread.h"

// First cut: the interface links; the device code follows.
class CSerialSession
{
};

CSerialPort::CSerialPort() = default;
CSerialPort::~CSerialPort() = default;

std::shared_ptr<CSerialSession> CSerialPort::Session() const
{
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_pSession;
}

BOOL CSerialPort::Init(ISerialPortOwner*, UINT, UINT, char, UINT, UINT, DWORD, UINT)
{
    return FALSE;
}

BOOL CSerialPort::StartMonitor()
{
    return FALSE;
}

BOOL CSerialPort::StopMonitor()
{
    return TRUE;
}

void CSerialPort::Write(const BYTE*, DWORD) {}

BOOL CSerialPort::WaitForSendComplete(DWORD)
{
    return FALSE;
}

void CSerialPort::SetPortMap(const CPortMap& map)
{
    m_portMap = map;
}

const CPortMap& CSerialPort::GetPortMap() const
{
    return m_portMap;
}

std::string CSerialPort::GetLastOpenError() const
{
    return m_strLastOpenError;
}

std::string CSerialPort::GetDevicePath() const
{
    return m_strDevicePath;
}
