/*
 * Talks to a camera over one serial device: it sends a command frame, waits a bounded time for
 * matching bytes, and builds the device search and the speed switch on that exchange. Received
 * bytes arrive in OnReceiveByte on the port's monitoring thread, which appends them to m_received
 * under m_mutex and sets m_arrived. The calling thread waits on that event in AwaitReply and takes
 * its match out of the buffer. Failures travel the same way, as flags that Open clears first. The
 * free functions at the end each use a CCameraLine of their own, so the device is closed when they
 * return.
 */
#include "capture/CameraFinder.h"

#include "camera/CameraRates.h"
#include "capture/LineWatch.h"
#include "platform/StrFormat.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

// Filled during static initialisation, whose order between source files is not fixed: no static
// initialiser elsewhere may read it.
const std::vector<unsigned> kCameraSearchRates = CameraSearchOrder();

namespace
{
using Clock = std::chrono::steady_clock;
// A camera answers in milliseconds; the rest is for a busy host, whose
// receiving thread may wait its turn for the processor.
constexpr int kAnswerWaitMs = 1500;
// After a speed frame, before the line changes speed.
constexpr int kSpeedSettleMs = 100;

int MsLeft(Clock::time_point deadline)
{
    // The cast cuts off fractions, so 0.7 ms left counts as 0 and ends the wait.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Where the pattern begins in the bytes, or npos.
size_t FindPattern(const std::vector<BYTE>& bytes, const std::vector<int>& pattern)
{
    // Written as a sum because bytes.size() - pattern.size() would wrap round while fewer bytes
    // than the pattern have come. Example: the pattern 76 100 26 00 (hex) in the bytes 00 76 05 26
    // 00 fails at 0 and matches at 1, where 100 accepts the 05.
    for (size_t at = 0; at + pattern.size() <= bytes.size(); ++at)
    {
        size_t i = 0;
        while (i < pattern.size() && (pattern[i] > 0xFF || bytes[at + i] == pattern[i]))
            ++i;
        if (i == pattern.size())
            return at;
    }
    return std::string::npos;
}
} // namespace

CCameraLine::~CCameraLine()
{
    // Needed although m_pPort would free itself: as the first member declared it is destroyed
    // last, after the mutex and buffer that its callbacks use.
    Close();
}

bool CCameraLine::Open(const std::string& device, unsigned nBaud, COpenFailure& failure)
{
    Close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
        m_bBroken = false;
        m_nSettingsError = 0;
    }
    m_arrived.Reset();
    CPortMap map;
    map.Set(1, device);
    m_pPort = std::make_unique<CSerialPort>();
    m_pPort->SetPortMap(map);
    if (!m_pPort->Init(this, 1, nBaud, 'N', 8, 1, CSerialPort::EV_RXCHAR, 512))
    {
        failure = m_pPort->GetLastOpenFailure();
        m_pPort.reset();
        return false;
    }
    int nSettingsError;
    {
        // A setting that fails during Init is reported through OnPortFailure, not by Init's
        // result. It is copied out so that m_mutex is free again when StartMonitor lets callbacks
        // come.
        std::lock_guard<std::mutex> lock(m_mutex);
        nSettingsError = m_nSettingsError;
    }
    if (nSettingsError != 0 || !m_pPort->StartMonitor())
    {
        failure = COpenFailure{device, nSettingsError ? nSettingsError : EAGAIN, true};
        m_pPort.reset(); // closes the device: no monitoring thread runs
        return false;
    }
    return true;
}

void CCameraLine::Close()
{
    if (!m_pPort)
        return;
    m_pPort->StopMonitor(); // the monitoring thread closes the device as it ends
    m_pPort.reset();
}

void CCameraLine::OnPortFailure(const CPortFailure& f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first settings error is kept, and an error number of 0 becomes EIO, because 0 in
    // m_nSettingsError means that nothing failed. A short write is not a settings error.
    if (f.bHungUp)
        m_bBroken = true;
    else if (f.step != EPortStep::ShortWrite && m_nSettingsError == 0)
        m_nSettingsError = f.nError ? f.nError : EIO;
}

void CCameraLine::OnPortHangUp()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bBroken = true;
    }
    // Set after the flag is stored, so that a waiting AwaitReply wakes, sees the broken line and
    // gives up before its time is over.
    m_arrived.Set();
}

void CCameraLine::OnReceiveByte(const BYTE* pData, WORD count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.insert(m_received.end(), pData, pData + count);
    }
    m_arrived.Set();
}

bool CCameraLine::Send(const std::vector<BYTE>& frame)
{
    if (!m_pPort)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Emptied before the write, not after: a late answer to an earlier frame must not pass for
        // this one's, and the new reply may come while the frame is still going out.
        m_received.clear();
        if (m_bBroken)
            return false;
    }
    m_pPort->Write(frame.data(), static_cast<DWORD>(frame.size()));
    return m_pPort->WaitForSendComplete(1000) != FALSE;
}

bool CCameraLine::AwaitReply(const std::vector<int>& pattern, size_t extra, int waitMs,
                             std::vector<BYTE>& reply)
{
    if (!m_pPort)
        return false;
    // One deadline for the whole wait, so that a steady trickle of unrelated bytes cannot prolong
    // it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;)
    {
        // Reset before the buffer is looked at: a byte that comes after the look sets the event
        // again and ends the wait below at once. The other way round, that byte could go unnoticed
        // until the deadline.
        m_arrived.Reset();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            size_t at = FindPattern(m_received, pattern);
            // A match whose extra bytes are still missing stays in the buffer for the next round.
            // With a pattern of 4, extra 4 and a match at 2, ten bytes must be there.
            if (at != std::string::npos && m_received.size() - at >= pattern.size() + extra)
            {
                reply.assign(m_received.begin() + at,
                             m_received.begin() + at + pattern.size() + extra);
                // Bytes before the match go too, while those after it stay for the next wait;
                // ProbeCamera needs this when the banner follows close on the reset reply.
                m_received.erase(m_received.begin(),
                                 m_received.begin() + at + pattern.size() + extra);
                return true;
            }
            // Checked after the search, so a reply that came whole before the hang-up still
            // counts.
            if (m_bBroken)
                return false;
        }
        int left = MsLeft(deadline);
        if (left == 0)
            return false;
        m_arrived.Wait(left);
    }
}

bool CCameraLine::AwaitText(const std::string& text, int waitMs)
{
    std::vector<int> pattern(text.begin(), text.end());
    std::vector<BYTE> ignored;
    return AwaitReply(pattern, 0, waitMs, ignored);
}

void CCameraLine::Linger(int waitMs)
{
    // The monitoring thread keeps reading meanwhile; what came is dropped.
    Sleep(static_cast<DWORD>(std::max(waitMs, 0)));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
}

bool CCameraLine::AwaitQuiet(int quietMs, int boundMs, const std::function<bool()>& fnCancel)
{
    const auto start = std::chrono::steady_clock::now();
    const auto quiet = std::chrono::milliseconds(quietMs);
    CLineWatch watch(start, quiet / 2);
    for (;;)
    {
        const auto now = std::chrono::steady_clock::now();
        // Movement is either input waiting at the port or bytes already delivered; the buffer is
        // emptied each round so that old bytes are not counted twice.
        bool bMoved = m_pPort && m_pPort->InputWaiting();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            bMoved = bMoved || !m_received.empty();
            m_received.clear();
        }
        // Tested before the bound and the cancel, so a line that has just become quiet still gives
        // true.
        if (watch.Look(now, bMoved) >= quiet)
            return true;
        if (now - start >= std::chrono::milliseconds(boundMs) || (fnCancel && fnCancel()))
            return false;
        Sleep(10);
    }
}

bool CCameraLine::SendFrame(int id, int nSerialNo, DWORD dwValue)
{
    const CCameraCommand* pCmd = FindCameraCommand(id);
    CFrameBytes f;
    if (!pCmd ||
        !BuildCommandFrame(*pCmd, static_cast<BYTE>(nSerialNo & 0xFF), CFrameArgs{dwValue}, f))
        return false;
    return Send(std::vector<BYTE>(f.data(), f.data() + f.length));
}

bool CCameraLine::AwaitCameraReply(int id, int nSerialNo, size_t extra, int waitMs,
                                   std::vector<BYTE>& reply)
{
    const CCameraCommand* pCmd = FindCameraCommand(id);
    if (!pCmd || pCmd->reply.length == 0)
        return false;
    const CFrameBytes r = CommandReply(*pCmd, 0);
    std::vector<int> pattern(r.data(), r.data() + r.length);
    // The reply was built with serial number 0, and its second byte is replaced here: -1 gives
    // 0x100, which matches any byte, and 300 gives 0x2C.
    pattern[1] = nSerialNo < 0 ? 0x100 : (nSerialNo & 0xFF);
    return AwaitReply(pattern, extra, waitMs, reply);
}

int ProbeCamera(const std::string& device, const std::vector<unsigned>& rates, int nSerialNo,
                int waitMs, CCameraFound& found, COpenFailure& failure,
                const std::atomic<bool>* pCancel)
{
    CCameraLine line;
    for (unsigned nBaud : rates)
    {
        if (pCancel && pCancel->load())
            return 0;
        if (!line.Open(device, nBaud, failure))
            return -1;
        std::vector<BYTE> reply;
        // A frame that could not be sent counts as no answer at this rate, and the next one is
        // tried. Any serial number is accepted, since the camera's own is not known yet.
        if (!line.SendFrame(CMD_RESET, nSerialNo) ||
            !line.AwaitCameraReply(CMD_RESET, -1, 0, waitMs, reply))
            continue;
        found.strDevice = device;
        found.nBaud = nBaud;
        // The reply starts at the match, so byte 1 is the camera's serial number: 76 05 26 00
        // gives 5.
        found.nSerialNo = reply[1];
        // Let the start-up banner go by, so that it does not greet whoever
        // opens the device next.
        line.AwaitText(kBanner, waitMs);
        return 1;
    }
    return 0;
}

CCameraSearch FindCameras(const std::vector<std::string>& devices,
                          const std::vector<unsigned>& rates, int nSerialNo, int waitMs,
                          const std::atomic<bool>* pCancel)
{
    CCameraSearch search;
    for (const std::string& device : devices)
    {
        // Devices not reached before the cancel appear in neither skipped nor tried.
        if (pCancel && pCancel->load())
            break;
        CCameraFound found;
        COpenFailure failure;
        int r = ProbeCamera(device, rates, nSerialNo, waitMs, found, failure, pCancel);
        if (r < 0)
            search.skipped.push_back(failure);
        else
            search.tried.push_back(device);
        if (r > 0)
            search.found.push_back(found);
    }
    return search;
}

bool CameraAnswersAt(const std::string& device, unsigned nBaud, int nSerialNo)
{
    CCameraLine line;
    COpenFailure ignored;
    std::vector<BYTE> reply;
    // Unlike the search, this wants the given serial number back, and four more bytes after the
    // matched reply.
    return line.Open(device, nBaud, ignored) && line.SendFrame(CMD_READ_LENGTH, nSerialNo) &&
           line.AwaitCameraReply(CMD_READ_LENGTH, nSerialNo, 4, kAnswerWaitMs, reply);
}

bool SendCameraRate(const std::string& device, unsigned nAt, unsigned nTo, int nSerialNo)
{
    CCameraLine line;
    COpenFailure ignored;
    if (!line.Open(device, nAt, ignored) || !line.SendFrame(CMD_BAUD_RATE, nSerialNo, nTo))
        return false;
    line.Linger(kSpeedSettleMs);
    // True says only that the frame has left; whether the camera took the new speed is for
    // CameraAnswersAt to find out.
    return true;
}

bool CameraLineFallsQuiet(const std::string& device, unsigned nBaud, int quietMs, int boundMs,
                          const std::function<bool()>& fnCancel)
{
    CCameraLine line;
    COpenFailure ignored;
    // False also when the device could not be opened; the caller cannot tell that from a busy line
    // or a cancel.
    return line.Open(device, nBaud, ignored) && line.AwaitQuiet(quietMs, boundMs, fnCancel);
}
