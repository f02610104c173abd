// Fixtures of the serial driver tests: a recording owner/receiver, a gate
// that holds a thread inside a callback until the test releases it, a
// message-box service that blocks on its first box, and a probe that reads a
// terminal's speeds and settings through its own descriptor.
#pragma once

#include "platform/MessageBox.h"
#include "serial/SerialOwner.h"
#include "serial/SerialPort.h"
#include "tests/support/TestSupport.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Holds the first thread that passes (when armed) until Release.
class CGate
{
public:
    void Arm();
    void PassOrWait(); // called by the thread to hold
    bool WaitEntered(int timeoutMs = 5000);
    void Release();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bArmed = false;
    bool m_bEntered = false;
    bool m_bReleased = false;
};

class CRecordingPortOwner : public ISerialPortOwner, public ISerialReceiver
{
public:
    ISerialReceiver* GetSerialReceiver() override { return this; }
    void LogError(std::string text) override;
    void OnReceiveByte(const BYTE* pData, WORD count) override;

    std::vector<BYTE> Bytes() const;
    size_t Calls() const;
    bool EveryCountWasOne() const;
    std::vector<std::string> Errors() const;
    CGate& Gate() { return m_gate; }

private:
    mutable std::mutex m_mutex;
    std::vector<BYTE> m_bytes;
    size_t m_nCalls = 0;
    bool m_bCountsOne = true;
    std::vector<std::string> m_errors;
    CGate m_gate;
};

// Records every box; the first one holds its thread until Release.
class CBlockingMessageBox : public IMessageBoxService
{
public:
    CBlockingMessageBox();
    ~CBlockingMessageBox() override;
    void Show(const std::string& text, const std::string& caption, MbIcon icon) override;
    std::vector<RecordedBox> Boxes() const;
    CGate& Gate() { return m_gate; }

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedBox> m_boxes;
    bool m_bFirstTaken = false;
    CGate m_gate;
    IMessageBoxService* m_pPrevious;
};

// The settings the device holds, read through a descriptor of the test's own.
struct CLineState
{
    unsigned ispeed;
    unsigned ospeed;
    unsigned iflag;
    unsigned oflag;
    unsigned cflag;
    unsigned lflag;
    bool operator==(const CLineState&) const = default;
};
bool ProbeLine(int fd, CLineState& state); // TCGETS2

// A port map with every port on path.
CPortMap MapAllPorts(const std::string& path);
// Bytes waiting to be read on fd, or -1.
int QueuedBytes(int fd);

#include "tests/support/Pty.h"

#include <gtest/gtest.h>

// Stops monitoring when a test's own owners, ptys and box services are about
// to go: declared after them, it goes first.
class CStopAtExit
{
public:
    explicit CStopAtExit(CSerialPort& port) : m_port(port) {}
    ~CStopAtExit() { m_port.StopMonitor(); }

private:
    CSerialPort& m_port;
};

// A driver with COM1..COM4 on a fresh pseudo-terminal, a recording owner,
// recorded (non-blocking) boxes and recorded assertions.
class SerialPortTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    BOOL Open(CRecordingPortOwner& owner, UINT baud = 115200);
    BOOL Open() { return Open(m_owner); }
    // Writes length bytes of a counting pattern into the master.
    static std::vector<BYTE> Pattern(size_t length, BYTE seed = 0);

    CMessageBoxRecorder m_boxes;
    CAssertRecorder m_asserts;
    std::vector<std::string> m_expectedAsserts;
    CPtyPair m_pty;
    CRecordingPortOwner m_owner;
    CSerialPort m_port; // goes first, before the owner and the pty
};
