// Helpers for the virtual camera's tests: the host's command frames written
// out byte by byte (independent of the camera's own tables), the camera's
// output flattened to bytes, a JPEG decoder, and a host-side port on the
// camera's pty slave.
#pragma once

#include "sim/CameraModel.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace frames
{
inline Bytes Reset(uint8_t sn) { return {0x56, sn, 0x26, 0x00}; }
inline Bytes Photo(uint8_t sn) { return {0x56, sn, 0x36, 0x01, 0x00}; }
inline Bytes StopPhoto(uint8_t sn) { return {0x56, sn, 0x36, 0x01, 0x03}; }
inline Bytes ReadLength(uint8_t sn) { return {0x56, sn, 0x34, 0x01, 0x00}; }
Bytes ReadData(uint8_t sn, uint32_t address, uint32_t count);
inline Bytes CompressRate(uint8_t sn, uint8_t rr) { return {0x56, sn, 0x31, 0x05, 0x01, 0x01, 0x12, 0x04, rr}; }
inline Bytes ImageSize(uint8_t sn, uint8_t ss) { return {0x56, sn, 0x31, 0x05, 0x04, 0x01, 0x00, 0x19, ss}; }
inline Bytes PowerSaving(uint8_t sn, bool on) { return {0x56, sn, 0x3E, 0x03, 0x00, 0x01, uint8_t(on ? 1 : 0)}; }
inline Bytes LineSpeed(uint8_t sn, uint8_t b1, uint8_t b0) { return {0x56, sn, 0x24, 0x03, 0x01, b1, b0}; }
inline Bytes Mark(uint8_t sn) { return {0x76, sn, 0x32, 0x00, 0x00}; }
} // namespace frames

Bytes BannerBytes();
// Every chunk's bytes and zero padding, in order, pauses dropped.
Bytes Flatten(const std::vector<CSimChunk>& chunks);
// Feeds one frame and flattens the answer.
Bytes Ask(CCameraModel& model, const Bytes& frame);

struct CDecoded
{
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
};
// Decodes a whole JPEG in memory with libjpeg.
CDecoded DecodeJpeg(const Bytes& jpeg);

// The host's end of the line: the slave device opened raw at a speed.
class CHostPort
{
public:
    explicit CHostPort(const std::string& path, unsigned baud = 38400);
    ~CHostPort();
    bool Ok() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    bool SetSpeed(unsigned baud);
    bool Write(const Bytes& bytes);
    // Reads until want bytes arrived, the line hangs up, or timeoutMs passed.
    Bytes Read(size_t want, int timeoutMs = 5000);
    // Result of the last Read that stopped on the line: errno of the read
    // (EIO) or 0 for an end-of-file, -1 when it did not stop that way.
    int LastError() const { return m_nLastError; }
    bool SawHangup() const { return m_bHangup; }
    void Close();

private:
    int m_fd = -1;
    int m_nLastError = -1;
    bool m_bHangup = false;
};
