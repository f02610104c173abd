// The virtual camera on a pseudo-terminal: the slave path is the "serial
// device" a host opens; the camera's own thread reads the master, feeds
// CCameraModel and writes its answers back.
//
// - The camera keeps its own slave fd open, so a host that closes and
//   reopens the port does not hang up the master.
// - Line speed: the host's speed is read from the slave (TCGETS2) whenever
//   bytes pass; when it differs from the camera's own speed, bytes both ways
//   are garbled with GarbleByte, as a real camera at another speed would
//   look. "Change line speed" changes the camera's own speed.
// - Paced: bytes leave at the camera's own line rate, 10 bits per byte,
//   scheduled against the clock; unpaced: as fast as the pty takes them.
// - Keep-sending fault (paced): when the pty is full because no host reads,
//   the queued input is dropped rather than the camera held back, so the
//   camera's progress follows the clock as a UART's does.
// - Hang-up fault: after the given number of bytes sent in all, the camera
//   closes master and slave; the host then sees POLLHUP / EIO.
//
// Threads: Start and Stop from the owning thread (the destructor stops);
// every other member from any thread. m_mutex guards the model, the output
// queue, the counters and m_bPaced; m_cvFrames is signalled when frames
// arrive. The file descriptors belong to the camera's thread while it runs.
#pragma once

#include "sim/CameraModel.h"
#include "sim/LinePacer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CVirtualCamera
{
public:
    explicit CVirtualCamera(const CCamSimConfig& cfg = {});
    ~CVirtualCamera(); // Stop()
    CVirtualCamera(const CVirtualCamera&) = delete;
    CVirtualCamera& operator=(const CVirtualCamera&) = delete;

    bool Start(); // opens a pty; the slave path is the "serial device"
    void Stop();
    std::string SlavePath() const;
    void SetFaults(const CCamSimFaults& faults); // from the next frame on
    void SetPaced(bool paced);
    unsigned Baud() const; // current own line speed (changes after "Change line speed")
    void PowerOn();        // sends the power-on banner now
    std::vector<std::vector<uint8_t>> FrameLog() const; // command frames received, in order
    // When each frame of FrameLog was complete (read from the host), for
    // timing an exchange from the camera's side.
    std::vector<std::chrono::steady_clock::time_point> FrameTimes() const;
    void ClearFrameLog();
    bool WaitForFrames(size_t count, int timeoutMs) const; // until FrameLog().size() >= count
    std::vector<uint8_t> LastPicture() const;              // JPEG bytes of the picture taken last
    size_t PictureCount() const;                           // pictures taken so far
    // Every later picture is these bytes (empty: the configured pictures again).
    void SetFixedPicture(std::vector<uint8_t> bytes);
    uint64_t BytesSent() const;
    bool HungUp() const;
    uint64_t BytesReceived() const; // bytes read from the host, before any garbling

    // Camera state, for tests that check what the host's commands did.
    int ImageWidth() const;
    int ImageHeight() const;
    uint8_t CompressRate() const;
    bool PowerSaving() const;
    // True while no output waits to be written.
    bool Idle() const;

private:
    bool OpenPty();
    void ClosePty();
    void Wake();
    void Run();
    bool ReadHost();
    void Receive(uint8_t* bytes, size_t n, unsigned nHostBaud);
    bool WriteSome(CLinePacer::Clock::time_point now);
    bool NextWrite(CLinePacer::Clock::time_point now, CLinePacer::Clock::time_point& due);
    void Enqueue(std::vector<CSimChunk> chunks);
    bool SpeedsDiffer() const;
    bool KeepsPace() const;
    void DropUnreadInput();
    bool HangupDue() const;
    void LingerBeforeHangup();
    void HangUp();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cvFrames;
    CCameraModel m_model;             // m_mutex
    std::deque<CSimChunk> m_output;   // m_mutex
    bool m_bPaced;                    // m_mutex
    uint64_t m_nBytesSent = 0;        // m_mutex
    uint64_t m_nBytesReceived = 0;    // m_mutex
    std::vector<std::chrono::steady_clock::time_point> m_frameTimes; // m_mutex
    bool m_bHungUp = false;           // m_mutex
    bool m_bBannerAtPowerOn;
    std::string m_strSlavePath;       // m_mutex
    const int m_nWakeFd;              // eventfd for the lifetime of the object

    // The camera's thread only (set up by Start before the thread begins).
    int m_nMaster = -1;
    int m_nSlave = -1;
    unsigned m_nHostBaudSeen = 0;     // the host's speed at the last read (0: unknown)
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    CLinePacer m_pacer;
    uint64_t m_nFrontOffset = 0;      // bytes of m_output.front() already written
    bool m_bFrontStarted = false;     // its pause has begun
    bool m_bStalled = false;          // the last write found the pty full
    CLinePacer::Clock::time_point m_frontDue{};
};
