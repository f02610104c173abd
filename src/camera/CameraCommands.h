// The camera's commands, one row each: the frame the host sends, how a value
// goes into it, the reply that answers it, what the engine logs when the reply
// has come and what a silence while waiting for it means. The engine's
// senders and parser, the camera finder and the virtual camera all read this
// table; adding a command is one row here (with its id) plus its sender.
//
// Frames and replies are templates whose byte 1 is the serial number SN;
// BuildCommandFrame and CommandReply put it in. The two data reads share one
// frame: only the command waiting at the head of the queue tells them apart,
// as it tells apart the pairs of commands that share a reply.
//
// Threads: the table is constant; every function may be called from any
// thread.
#pragma once

#include "platform/Types.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

// Command ids; 0 means none and is never queued.
constexpr int CMD_RESET = 1;
constexpr int CMD_PHOTO = 2;
constexpr int CMD_STOP_PHOTO = 3;
constexpr int CMD_READ_LENGTH = 4;
constexpr int CMD_READ_BUF_512 = 5;
constexpr int CMD_READ_TOTAL = 6;
constexpr int CMD_COMPRESS_RATE = 7;
constexpr int CMD_POWER_SAVING_ON = 8;
constexpr int CMD_POWER_SAVING_OFF = 9;
constexpr int CMD_BAUD_RATE = 10;
constexpr int CMD_IMAGE_SIZE = 11;

// Up to 16 bytes of a frame or a reply.
struct CFrameBytes
{
    std::array<BYTE, 16> bytes{};
    size_t length = 0;

    constexpr CFrameBytes() = default;
    constexpr CFrameBytes(std::initializer_list<BYTE> list)
    {
        for (BYTE b : list)
            bytes[length++] = b;
    }
    const BYTE* data() const { return bytes.data(); }
    bool operator==(const CFrameBytes&) const = default;
};

// How the sender's value goes into the frame.
enum class EFrameValue
{
    None,      // the template goes out as it is
    Byte,      // one byte at nValueAt (the compression rate)
    SizeCode,  // the image size, 1 or 2, as its code at nValueAt (see CameraImageSizes)
    RateCode,  // the line speed in baud as its two code bytes at nValueAt (see CameraRates.h)
    ReadWindow // start address, byte count and interval, big-endian, from nValueAt on
};

// What answers the command, and which step of the parser takes it.
enum class EReplyKind
{
    None,      // nothing is awaited: the camera answers at its new line speed
    Plain,     // the reply bytes alone
    Banner,    // the reply, the camera's start-up text, then "Init end\r\n"
    Length,    // the reply and four bytes of picture length
    DataBlock, // a data transfer of one block of at most 512 bytes
    DataWhole  // a data transfer of the whole picture
};

// What the owner is asked to do once a plain reply has been taken.
enum class EAfterReply
{
    None,
    ReadImageLength, // the picture is taken: ask for its length
    NextShot         // the stop is answered: after 100 ms, the next picture (if any)
};

struct CCameraCommand
{
    int nId;
    const char* pszName;        // short English name: "take picture", "set image size", ...
    CFrameBytes frame;          // 56 SN code n arguments..., value bytes 0
    EFrameValue eValue;         // how the sender's value goes in
    size_t nValueAt;            // the first byte it takes
    CFrameBytes reply;          // the bytes compared at the front of the buffer (76 SN ...)
    EReplyKind eReply;          // what follows them and who takes it
    size_t nReplySize;          // bytes the parser needs to decide; 0: no reply awaited
    const char* pszDequeueLine; // logged just before the id leaves the queue, or null
    const char* pszSuccessLine; // logged once the reply is taken, or null; the length
                                // reply's holds "%ld" for the length
    EAfterReply eAfter;         // what the owner is asked next
    const char* pszAwaited;     // what a silence while awaiting the reply means, or null
};

// The row of an id, or null for an unknown id.
const CCameraCommand* FindCameraCommand(int id);
// Every row, in the order of the ids.
std::span<const CCameraCommand> CameraCommands();

// A sender's value: the one value of its command (the compression byte, the
// image size 1 or 2, the line speed in baud), or a read's window.
struct CFrameArgs
{
    DWORD dwValue = 0;  // the value, or a read's start address
    DWORD dwLength = 0; // a read's byte count
    WORD wInterval = 0; // a read's interval (the engine sends 0x00FF)
};

// The command's frame with serial number sn and the value put in. false (and
// nothing built) when the value has no code: a size other than 1 and 2, a
// line speed without a code.
bool BuildCommandFrame(const CCameraCommand& cmd, BYTE sn, const CFrameArgs& args,
                       CFrameBytes& frame);
// The reply bytes the parser compares, with serial number sn (length 0: none).
CFrameBytes CommandReply(const CCameraCommand& cmd, BYTE sn);

// The camera's side. Whether a frame with this code and length byte (bytes 2
// and 3) is one of the table's, so that a reader knows how long it is.
bool IsCommandHead(BYTE code, BYTE length);
// The row whose frame the bytes are, SN and value bytes not compared; null
// when none matches. Of the two data reads, the block read is found.
const CCameraCommand* MatchCommandFrame(const BYTE* pFrame, size_t length);
// The value a matched frame carries: the inverse of BuildCommandFrame. A size
// or speed code without a meaning gives dwValue 0.
CFrameArgs CommandFrameArgs(const CCameraCommand& cmd, const BYTE* pFrame);

// The picture sizes of the image-size command.
struct CImageSize
{
    int nSize; // the sender's value
    BYTE code; // SS in the frame
    int nWidth;
    int nHeight;
};
std::span<const CImageSize> CameraImageSizes();
const CImageSize* FindImageSize(int nSize);
const CImageSize* FindImageSizeByCode(BYTE code);

// The data mark that opens and closes every image data transfer: 76 SN 32 00 00.
constexpr size_t kDataMarkLength = 5;
// The banner that ends the camera's start-up text.
constexpr char kBanner[] = "Init end\r\n";
constexpr size_t kBannerLength = 10;
