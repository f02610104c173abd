/*
 * Recording and holding helpers for the serial driver tests. A callback on the driver's thread
 * first stores what it was given under the recorder's mutex, then goes through a CGate, which may
 * hold it until the test calls Release. A test therefore arms the gate, starts the traffic, waits
 * in WaitEntered, and can read the record of the call that is still being held. SerialPortTest
 * wires these recorders to a port on a pseudo-terminal and stops the monitor after each test.
 */
#include "tests/serial/SerialTestSupport.h"

#include <chrono>
#include <sys/ioctl.h>

void CGate::Arm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bArmed = true;
}

void CGate::PassOrWait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only the first thread after Arm is held; later ones pass at once, even before Release.
    if (!m_bArmed || m_bEntered)
        return;
    m_bEntered = true;
    m_changed.notify_all();
    // The predicate makes a Release that came before this wait count too. No flag is ever cleared,
    // so a gate holds one thread once.
    m_changed.wait(lock, [this] { return m_bReleased; });
}

bool CGate::WaitEntered(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bEntered; });
}

void CGate::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bReleased = true;
    m_changed.notify_all();
}

void CRecordingPortOwner::LogError(std::string text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(std::move(text));
}

void CRecordingPortOwner::OnReceiveByte(const BYTE* pData, WORD count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nCalls;
        m_bCountsOne = m_bCountsOne && count == 1;
        m_bytes.insert(m_bytes.end(), pData, pData + count);
    }
    // The record's lock is gone by now, so Calls and Bytes still answer while this thread is held.
    m_gate.PassOrWait();
}

std::vector<BYTE> CRecordingPortOwner::Bytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

size_t CRecordingPortOwner::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nCalls;
}

bool CRecordingPortOwner::EveryCountWasOne() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bCountsOne;
}

std::vector<std::string> CRecordingPortOwner::Errors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

CBlockingMessageBox::CBlockingMessageBox() : m_pPrevious(SetMessageBoxService(this))
{
    m_gate.Arm();
}

CBlockingMessageBox::~CBlockingMessageBox()
{
    m_gate.Release();
    SetMessageBoxService(m_pPrevious);
}

void CBlockingMessageBox::Show(const std::string& text, const std::string& caption, MbIcon icon)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.push_back({text, caption, icon});
    }
    m_gate.PassOrWait();
}

std::vector<RecordedBox> CBlockingMessageBox::Boxes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}

CPortMap MapAllPorts(const std::string& path)
{
    CPortMap map;
    for (unsigned port = 1; port <= 4; ++port)
        map.Set(port, path);
    return map;
}

int QueuedBytes(int fd)
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

void SerialPortTest::SetUp()
{
    ASSERT_TRUE(m_pty.Ok());
    m_port.SetPortMap(MapAllPorts(m_pty.SlavePath()));
}

void SerialPortTest::TearDown()
{
    m_port.StopMonitor();
    EXPECT_EQ(m_asserts.Conditions(), ExpectedAsserts(m_expectedAsserts));
}

BOOL SerialPortTest::Open(CRecordingPortOwner& owner, UINT baud)
{
    return m_port.Init(&owner, 1, baud, 'N', 8, 1, CSerialPort::EV_RXCHAR | CSerialPort::EV_CTS, 512);
}

std::vector<BYTE> SerialPortTest::Pattern(size_t length, BYTE seed)
{
    std::vector<BYTE> bytes(length);
    // Since i * 7 repeats modulo 256 after 256 bytes, i >> 8 shifts each further block by one:
    // with seed 0, byte 0 is 0 and byte 256 is 1.
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<BYTE>(seed + i * 7 + (i >> 8));
    return bytes;
}
