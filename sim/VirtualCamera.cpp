/*
 * Runs the owner's side of a simulated serial camera: it opens and closes the pseudo-terminal,
 * starts and joins the camera thread, and gives other threads locked access to the model and
 * counters. Start opens the terminal, queues the optional banner and only then launches Run.
 * PowerOn and SetFaults can give a sleeping loop something to do, so they change state under
 * m_mutex and then write to the eventfd it polls.
 */
#include "sim/VirtualCamera.h"

#include "platform/Trace.h"
#include "sim/LineSpeed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

using Clock = CLinePacer::Clock;

namespace
{
void MakeRaw(int fd, unsigned baud)
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return;
    // Raw mode lets binary bytes through unchanged and turns off echo, which would send the
    // camera's own output back to it as host input.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // glibc's cfsetspeed takes the speed in baud as well as a B constant; a
    // speed it has no constant for leaves the setting as it was.
    cfsetspeed(&tio, baud);
    tcsetattr(fd, TCSANOW, &tio);
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}
} // namespace

CVirtualCamera::CVirtualCamera(const CCamSimConfig& cfg)
    : m_model(cfg), m_bPaced(cfg.bPaced), m_bBannerAtPowerOn(cfg.bBannerAtPowerOn),
      m_nWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

CVirtualCamera::~CVirtualCamera()
{
    Stop();
    if (m_nWakeFd >= 0)
        close(m_nWakeFd);
}

bool CVirtualCamera::Start()
{
    // A thread that ended by itself, as after a hang-up, is still joinable, so Stop must be called
    // before another Start. OpenPty is tested last so that a refused start opens nothing.
    if (m_thread.joinable() || m_nWakeFd < 0 || !OpenPty())
        return false;
    uint64_t stale;
    ssize_t rc = read(m_nWakeFd, &stale, sizeof stale); // wake-ups from before the start
    (void)rc;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHungUp = false;
        // Queued after OpenPty, which empties the output; a banner asked for through PowerOn
        // before Start is dropped there.
        if (m_bBannerAtPowerOn)
            Enqueue(m_model.PowerOn());
    }
    m_bStop = false;
    m_thread = std::thread([this] { Run(); });
    TRACE("camsim: started on %s\n", SlavePath().c_str());
    return true;
}

void CVirtualCamera::Stop()
{
    if (m_thread.joinable())
    {
        // The loop may be in ppoll without a timeout, so the flag alone would not end it. The
        // descriptors are closed only after the join, since the thread uses them until then.
        m_bStop = true;
        Wake();
        m_thread.join();
    }
    ClosePty();
}

bool CVirtualCamera::OpenPty()
{
    m_nMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (m_nMaster < 0 || grantpt(m_nMaster) != 0 || unlockpt(m_nMaster) != 0 ||
        ptsname_r(m_nMaster, name, sizeof name) != 0)
    {
        ClosePty();
        return false;
    }
    // The camera's own slave fd keeps the line up while hosts come and go.
    m_nSlave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_nSlave < 0)
    {
        ClosePty();
        return false;
    }
    MakeRaw(m_nMaster, 38400);
    // On Linux, termios calls on the master act on the slave's settings, so the camera's speed has
    // to be set second. Baud() takes m_mutex, so this also comes before the lock below.
    MakeRaw(m_nSlave, Baud());
    m_nHostBaudSeen = ReadLineSpeed(m_nSlave);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strSlavePath = name;
    m_output.clear();
    m_nFrontOffset = 0;
    m_bFrontStarted = false;
    m_bStalled = false;
    return true;
}

void CVirtualCamera::ClosePty()
{
    CloseFd(m_nSlave);
    CloseFd(m_nMaster);
}

void CVirtualCamera::Wake()
{
    if (m_nWakeFd >= 0)
    {
        uint64_t one = 1;
        ssize_t rc = write(m_nWakeFd, &one, sizeof one);
        (void)rc; // a full counter is still a pending wake-up
    }
}

std::string CVirtualCamera::SlavePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strSlavePath;
}

void CVirtualCamera::SetFaults(const CCamSimFaults& faults)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_model.SetFaults(faults);
    }
    Wake(); // a hang-up limit may already be reached
}

void CVirtualCamera::SetPaced(bool paced)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPaced = paced;
}

unsigned CVirtualCamera::Baud() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Baud();
}

void CVirtualCamera::PowerOn()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Enqueue(m_model.PowerOn());
    }
    Wake();
}

std::vector<std::vector<uint8_t>> CVirtualCamera::FrameLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.FrameLog();
}

std::vector<std::chrono::steady_clock::time_point> CVirtualCamera::FrameTimes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frameTimes;
}

void CVirtualCamera::ClearFrameLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model.ClearFrameLog();
    // Cleared together with the log, because Receive only resizes this list: with 5 old times
    // kept, 2 new frames would show the 2 oldest times.
    m_frameTimes.clear();
}

bool CVirtualCamera::WaitForFrames(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // ReadHost notifies after a read whether or not it completed a frame, so the count is tested
    // again on waking. A negative timeout becomes 0 and does not wait.
    return m_cvFrames.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                               [&] { return m_model.FrameLog().size() >= count; });
}

std::vector<uint8_t> CVirtualCamera::LastPicture() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.Picture();
}

void CVirtualCamera::SetFixedPicture(std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_model.SetFixedPicture(std::move(bytes));
}

size_t CVirtualCamera::PictureCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.PictureCount();
}

uint64_t CVirtualCamera::BytesSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nBytesSent;
}

uint64_t CVirtualCamera::BytesReceived() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nBytesReceived;
}

bool CVirtualCamera::HungUp() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bHungUp;
}

int CVirtualCamera::ImageWidth() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.ImageWidth();
}

int CVirtualCamera::ImageHeight() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.ImageHeight();
}

uint8_t CVirtualCamera::CompressRate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.CompressRate();
}

bool CVirtualCamera::PowerSaving() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_model.PowerSaving();
}

bool CVirtualCamera::Idle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_output.empty();
}

// Caller holds m_mutex.
void CVirtualCamera::Enqueue(std::vector<CSimChunk> chunks)
{
    // Does not wake the loop: PowerOn does so itself, Start queues before the thread exists, and
    // Receive runs on that thread.
    for (CSimChunk& c : chunks)
        if (c.Size() > 0 || c.nDelayMs > 0)
            m_output.push_back(std::move(c));
}
