#include "capture/CameraFinder.h"

#include "camera/CameraRates.h"
#include "platform/StrFormat.h"

#include <cerrno>
#include <chrono>

const std::vector<unsigned> kCameraSearchRates = CameraSearchOrder();

namespace
{
using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Where the pattern begins in the bytes, or npos.
size_t FindPattern(const std::vector<BYTE>& bytes, const std::vector<int>& pattern)
{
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
    Close();
}

bool CCameraLine::Open(const std::string& device, unsigned nBaud, std::string& reason)
{
    if (!m_hComm)
    {
        int nError = 0;
        m_hComm = CommOpen(device, nError);
        if (!m_hComm)
        {
            reason = CommOpenFailureText(device, nError);
            return false;
        }
    }
    int nError = CommGetState(m_hComm);
    if (nError == 0)
        nError = CommBuildState(m_hComm, CLineSettings{nBaud, 'N', 8, 1});
    if (nError == 0)
        nError = CommSetState(m_hComm);
    if (nError != 0)
    {
        reason = nError == ENOTTY ? device + " is not a serial device"
                                  : StrFormat("cannot set %s to %u baud: %s", device.c_str(), nBaud,
                                              CommErrorText(nError).c_str());
        Close();
        return false;
    }
    return true;
}

void CCameraLine::Close()
{
    CommClose(m_hComm);
    m_hComm = nullptr;
    m_received.clear();
}

bool CCameraLine::Send(const std::vector<BYTE>& frame)
{
    if (!m_hComm)
        return false;
    CommPurge(m_hComm);
    m_received.clear();
    DWORD nWritten = 0;
    bool bWaited = false;
    if (CommWrite(m_hComm, frame.data(), static_cast<DWORD>(frame.size()), nWritten, bWaited) !=
            0 ||
        nWritten != frame.size())
        return false;
    return CommDrain(m_hComm) == 0;
}

bool CCameraLine::ReadSome(int waitMs)
{
    std::vector<CWaitItem> items = {CommWaitItem(m_hComm, true, true)};
    int r = WaitForAny(items, waitMs);
    if (r == WAIT_TIMEOUT_RESULT)
        return true;
    if (r != 0)
        return false;
    BYTE buf[512];
    DWORD nRead = 0;
    int nError = CommRead(m_hComm, buf, sizeof buf, nRead);
    if (nError == EAGAIN)
        return !CommHungUp(items[0]);
    if (nError != 0)
        return false;
    m_received.insert(m_received.end(), buf, buf + nRead);
    return true;
}

bool CCameraLine::AwaitReply(const std::vector<int>& pattern, size_t extra, int waitMs,
                             std::vector<BYTE>& reply)
{
    if (!m_hComm)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;)
    {
        size_t at = FindPattern(m_received, pattern);
        if (at != std::string::npos && m_received.size() - at >= pattern.size() + extra)
        {
            reply.assign(m_received.begin() + at, m_received.begin() + at + pattern.size() + extra);
            m_received.erase(m_received.begin(), m_received.begin() + at + pattern.size() + extra);
            return true;
        }
        int left = MsLeft(deadline);
        if (left == 0 || !ReadSome(left))
            return false;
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
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (m_hComm && MsLeft(deadline) > 0 && ReadSome(MsLeft(deadline)))
        m_received.clear();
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
    pattern[1] = nSerialNo < 0 ? 0x100 : (nSerialNo & 0xFF);
    return AwaitReply(pattern, extra, waitMs, reply);
}

int ProbeCamera(const std::string& device, const std::vector<unsigned>& rates, int nSerialNo,
                int waitMs, CCameraFound& found, std::string& reason,
                const std::atomic<bool>* pCancel)
{
    CCameraLine line;
    for (unsigned nBaud : rates)
    {
        if (pCancel && pCancel->load())
            return 0;
        if (!line.Open(device, nBaud, reason))
            return -1;
        std::vector<BYTE> reply;
        if (!line.SendFrame(CMD_RESET, nSerialNo) ||
            !line.AwaitCameraReply(CMD_RESET, -1, 0, waitMs, reply))
            continue;
        found.strDevice = device;
        found.nBaud = nBaud;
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
        if (pCancel && pCancel->load())
            break;
        CCameraFound found;
        std::string reason;
        int r = ProbeCamera(device, rates, nSerialNo, waitMs, found, reason, pCancel);
        if (r < 0)
            search.skipped.push_back(reason);
        else
            search.tried.push_back(device);
        if (r > 0)
            search.found.push_back(found);
    }
    return search;
}
