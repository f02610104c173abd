// CCameraFrames: the camera's command frames and the replies the parser
// compares, as templates whose byte 1 holds the serial number.
//
// Fifteen command templates (reset, take picture, stop, read length, read
// data, compression, the two image sizes, the two power-saving frames and the
// five line speeds) and six reply templates (reset, take picture - which also
// answers stop -, length, compression, image size, power saving). They all
// carry serial number 0 until ApplySerialNumber writes a new one.
//
// Threads: the UI thread applies the serial number while senders on three
// threads copy command frames and the receive thread copies replies, so
// m_mutex guards the tables; it is a leaf lock, held only for a copy.
#pragma once

#include "platform/Types.h"

#include <array>
#include <cstddef>
#include <mutex>

enum class EFrame
{
    Reset,
    Photo,
    StopPhoto,
    ReadLength,
    ReadData,
    CompressRate,
    Size320x240,
    Size640x480,
    PowerSavingOn,
    PowerSavingOff,
    Baud9600,
    Baud19200,
    Baud38400,
    Baud57600,
    Baud115200,
    Count
};

enum class EReply
{
    Reset,       // 76 SN 26 00, the start-up banner follows
    Photo,       // 76 SN 36 00 00, also the answer to stop
    Length,      // 76 SN 34 00 04, four length bytes follow
    CompressRate,
    ImageSize,
    PowerSaving,
    Count
};

struct CFrameBytes
{
    std::array<BYTE, 16> bytes{};
    size_t length = 0;
    const BYTE* data() const { return bytes.data(); }
};

class CCameraFrames
{
public:
    CCameraFrames();

    // Writes sn into byte 1 of every command and reply template.
    void ApplySerialNumber(BYTE sn);
    CFrameBytes Frame(EFrame which) const;
    CFrameBytes Reply(EReply which) const;

    // The frame of a line speed, or FALSE when the speed has no code.
    static BOOL BaudFrame(int nBaud, EFrame& which);

private:
    mutable std::mutex m_mutex;
    std::array<CFrameBytes, static_cast<size_t>(EFrame::Count)> m_frames;
    std::array<CFrameBytes, static_cast<size_t>(EReply::Count)> m_replies;
};

// The data mark that opens and closes every image data transfer: 76 SN 32 00 00.
constexpr size_t kDataMarkLength = 5;
// The banner that ends the camera's start-up text.
constexpr char kBanner[] = "Init end\r\n";
constexpr size_t kBannerLength = 10;
