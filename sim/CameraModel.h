// The camera's side of the wire protocol, with no I/O: bytes from the host go
// in, the bytes the camera sends back come out as a list of chunks, each with
// the pause that comes before it. The transport (CVirtualCamera, or a test)
// decides how and when to write them.
//
// What the camera does beyond the frames themselves:
// - What a command is comes from the engine's command table
//   (camera/CameraCommands.h): its frame, and the reply bytes it is answered
//   with. Command frames are found by their first byte 0x56 and a known pair
//   of command code and length byte; anything else in front of or between
//   frames is dropped one byte at a time, so the model resynchronises on junk.
//   A known frame whose fixed argument bytes match no command is logged and
//   ignored.
// - Frames with another serial number are logged and otherwise ignored.
// - Before the first picture the stored picture is empty (length 0).
// - A read past the end of the stored picture sends the bytes that exist and
//   pads with zero bytes up to the requested count; the transfer always has
//   exactly N data bytes between its marks.
// - Reset answers and sends the banner; it ends power saving and keeps the
//   picture, the image size, the compression rate and the line speed.
// - An unknown image-size code is answered but changes nothing; an unknown
//   line-speed code is ignored (no reply either way, as for a known one).
// - A command of the table without behaviour of its own here is answered
//   with its reply bytes.
//
// Threads: not thread-safe; the owner serialises every call.
#pragma once

#include "camera/CameraCommands.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CCamSimFaults
{
    bool bNoise = false;              // junk bytes (never 0x76, never "In") before every reply/data mark
    bool bSplitReplies = false;       // every reply and mark written in pieces with short pauses
    bool bWrongSerial = false;        // replies and data marks carry SN+1
    bool bZeroLength = false;         // the length reply says 0
    bool bMissingClosingMark = false; // a data transfer ends without its closing mark
    long nHangupAfterBytes = -1;      // hang up the line after this many bytes sent in all (-1: never)
    long nStallAfterBytes = -1;       // fall silent after this many bytes sent in all, line kept (-1: never)
    int nSlowReplyMs = 0;             // pause before every reply
    bool bKeepsItsRate = false;       // a speed change frame is taken but the rate stays
    // Stray 0x76 frames, as cameras send them: each is what a host finds in
    // front of the reply it awaits.
    bool bStrayByte = false;       // a lone 0x76 before every reply and opening data mark
    bool bDoubleTakeReply = false; // the take-picture reply is sent twice
    bool bLateDataMark = false;    // a data mark kLateMarkMs after every stop reply
    // A real UART: the camera keeps sending at its line pace while no host
    // has the port open; what nobody reads is lost, and the host that opens
    // the port next sees the rest (the virtual camera, paced only).
    bool bKeepSending = false;
};

// What the camera's generated pictures show.
enum class EPictureSource
{
    TestPattern, // small flat bars and digits (4-9 KB): tests that need exact bytes
    Photo        // a photo-like scene of a real camera's size (20-100 KB)
};

struct CCamSimConfig
{
    unsigned nBaud = 38400;    // the camera's own line speed
    bool bPaced = false;       // send at the line rate (10 bits per byte)
    bool bBannerAtPowerOn = false; // send a start-up banner as soon as started
    int nSerialNumber = 0;     // the camera's serial number (frames with another SN are ignored)
    bool bLogFrames = false;   // print each frame received/sent in hex on stderr
    CCamSimFaults faults;
    int nImageWidth = 320;     // picture size at power-on: 320x240 or 640x480
    int nImageHeight = 240;
    uint8_t nCompressRate = 0x36; // compression-rate byte at power-on
    EPictureSource ePictures = EPictureSource::TestPattern;
    // JPEG files' bytes, served in turn instead of generated pictures.
    std::vector<std::vector<uint8_t>> pictureFiles;
};

// One piece of output: nDelayMs of silence, then bytes, then nZeros zero
// bytes (padding of a read past the end, kept as a count so that a huge
// request costs no memory).
struct CSimChunk
{
    int nDelayMs = 0;
    std::vector<uint8_t> bytes;
    uint64_t nZeros = 0;

    uint64_t Size() const { return bytes.size() + nZeros; }
};

// Pause between the pieces of a split reply.
constexpr int kSplitPauseMs = 35;
// The stray data mark's delay after a stop reply (bLateDataMark).
constexpr int kLateMarkMs = 150;
// The text the camera prints after a reset and at power-on.
extern const char kCamSimBanner[];

// Compression-rate byte to libjpeg quality: 0x00 is the best quality (100),
// 0xFF the strongest compression (5), linear in between; 0x36 gives 80.
int JpegQualityForRate(uint8_t rate);

class CCameraModel
{
public:
    explicit CCameraModel(const CCamSimConfig& cfg = {});

    // Takes bytes received from the host; returns what the camera sends.
    std::vector<CSimChunk> Receive(const uint8_t* data, size_t length);
    // The power-on banner.
    std::vector<CSimChunk> PowerOn();

    void SetFaults(const CCamSimFaults& faults) { m_faults = faults; }
    const CCamSimFaults& Faults() const { return m_faults; }

    unsigned Baud() const { return m_nBaud; }
    int SerialNumber() const { return m_nSerialNumber; }
    int ImageWidth() const { return m_nWidth; }
    int ImageHeight() const { return m_nHeight; }
    uint8_t CompressRate() const { return m_nCompressRate; }
    bool PowerSaving() const { return m_bPowerSaving; }
    const std::vector<uint8_t>& Picture() const { return m_picture; }
    // From now on every picture taken is these bytes instead of a new one
    // (tests that need a picture of an exact length); empty resumes the
    // configured pictures.
    void SetFixedPicture(std::vector<uint8_t> bytes) { m_fixedPicture = std::move(bytes); }
    size_t PictureCount() const { return m_nShots; }

    // Every complete command frame received, in order, whatever its SN.
    const std::vector<std::vector<uint8_t>>& FrameLog() const { return m_frameLog; }
    void ClearFrameLog() { m_frameLog.clear(); }

private:
    // A command's own behaviour: what it changes and what it sends.
    using Handler = void (CCameraModel::*)(const CCameraCommand& cmd,
                                           const std::vector<uint8_t>& frame,
                                           std::vector<CSimChunk>& out);
    static Handler HandlerFor(int id);

    void HandleFrame(const std::vector<uint8_t>& frame, std::vector<CSimChunk>& out);
    void OnReply(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                 std::vector<CSimChunk>& out);
    void OnReset(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                 std::vector<CSimChunk>& out);
    void OnTakePicture(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                       std::vector<CSimChunk>& out);
    void OnStopPhoto(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                     std::vector<CSimChunk>& out);
    void OnReadLength(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                      std::vector<CSimChunk>& out);
    void OnReadData(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                    std::vector<CSimChunk>& out);
    void OnCompressRate(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                        std::vector<CSimChunk>& out);
    void OnImageSize(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                     std::vector<CSimChunk>& out);
    void OnPowerSaving(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                       std::vector<CSimChunk>& out);
    void OnLineSpeed(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                     std::vector<CSimChunk>& out);

    std::vector<uint8_t> ReplyBytes(const CCameraCommand& cmd) const;
    uint8_t ReplySerial() const;
    void AppendReply(std::vector<uint8_t> reply, bool bAnswer, std::vector<CSimChunk>& out);
    void AppendBanner(std::vector<CSimChunk>& out);
    std::vector<uint8_t> MakeNoise();
    void Log(const char* what, const uint8_t* data, size_t length) const;

    bool m_bLog;
    CCamSimFaults m_faults;
    unsigned m_nBaud;
    int m_nSerialNumber;
    int m_nWidth;
    int m_nHeight;
    uint8_t m_nCompressRate;
    bool m_bPowerSaving = false;
    size_t m_nShots = 0;
    uint32_t m_nNoiseState = 0x2545F491u;
    std::vector<uint8_t> m_picture;
    std::vector<uint8_t> m_fixedPicture;
    EPictureSource m_ePictures;
    std::vector<std::vector<uint8_t>> m_pictureFiles;
    std::vector<uint8_t> m_pending; // received bytes not yet part of a frame
    std::vector<std::vector<uint8_t>> m_frameLog;
};

// How many of the n bytes a host sent end with its last line-speed frame (0
// when none is there whole). A host changes its own speed only after such a
// frame has left: when the camera finds the host at a new speed, these bytes
// were sent at the earlier one, and the rest at the new one.
size_t BytesThroughLastSpeedFrame(const uint8_t* bytes, size_t n);
