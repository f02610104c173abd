/*
 * Describes each camera command as a row of a constant table and translates between values and
 * frame bytes. BuildCommandFrame copies a row's template and writes the serial number and the
 * value into it. MatchCommandFrame and CommandFrameArgs go the other way, first finding the row,
 * then reading its value. Both directions rely on the row's nValueAt and eValue, so a wrong offset
 * breaks sending and matching alike.
 */
#include "camera/CameraCommands.h"

#include "camera/CameraRates.h"
#include "platform/Translate.h"

#include <algorithm>

namespace
{
constexpr size_t kPlainReply = 5;
// 4 + 10 = 14 bytes, not counting the start-up text that comes between the reply and the banner.
constexpr size_t kResetReply = 4 + kBannerLength; // the reply and the banner
constexpr size_t kLengthReply = 9;                // the reply and four length bytes

using V = EFrameValue;
using R = EReplyKind;
using A = EAfterReply;

// clang-format off
constexpr CCameraCommand kCommands[] = {
    {CMD_RESET, "reset",
     {0x56, 0, 0x26, 0x00}, V::None, 0,
     {0x76, 0, 0x26, 0x00}, R::Banner, kResetReply,
     nullptr, TrMark("复位成功!收到Init end!"), A::None,
     "no reset reply and start-up banner"},
    {CMD_PHOTO, "take picture",
     {0x56, 0, 0x36, 0x01, 0x00}, V::None, 0,
     {0x76, 0, 0x36, 0x00, 0x00}, R::Plain, kPlainReply,
     nullptr, TrMark("拍照成功!"), A::ReadImageLength,
     "no reply to the take-picture command"},
    {CMD_STOP_PHOTO, "stop taking pictures",
     {0x56, 0, 0x36, 0x01, 0x03}, V::None, 0,
     {0x76, 0, 0x36, 0x00, 0x00}, R::Plain, kPlainReply,
     TrMark("删除停止拍照命令!"), TrMark("停止拍照成功!"), A::NextShot,
     "no reply to the stop command"},
    {CMD_READ_LENGTH, "read picture length",
     {0x56, 0, 0x34, 0x01, 0x00}, V::None, 0,
     {0x76, 0, 0x34, 0x00, 0x04}, R::Length, kLengthReply,
     nullptr, TrMark("读取成功,长度%ld!"), A::None,
     "no picture length"},
    {CMD_READ_BUF_512, "read picture block",
     {0x56, 0, 0x32, 0x0C, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, V::ReadWindow, 6,
     {0x76, 0, 0x32, 0x00, 0x00}, R::DataBlock, kDataMarkLength,
     nullptr, nullptr, A::None,
     "no picture data for the block read"},
    {CMD_READ_TOTAL, "read whole picture",
     {0x56, 0, 0x32, 0x0C, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, V::ReadWindow, 6,
     {0x76, 0, 0x32, 0x00, 0x00}, R::DataWhole, kDataMarkLength,
     nullptr, nullptr, A::None,
     "no picture data"},
    {CMD_COMPRESS_RATE, "set compression rate",
     {0x56, 0, 0x31, 0x05, 0x01, 0x01, 0x12, 0x04, 0x00}, V::Byte, 8,
     {0x76, 0, 0x31, 0x00, 0x00}, R::Plain, kPlainReply,
     nullptr, TrMark("设置压缩率成功!"), A::None,
     "no reply to the compression-rate command"},
    {CMD_POWER_SAVING_ON, "enter power saving",
     {0x56, 0, 0x3E, 0x03, 0x00, 0x01, 0x01}, V::None, 0,
     {0x76, 0, 0x3E, 0x00, 0x00}, R::Plain, kPlainReply,
     nullptr, TrMark("改变省电模式成功!"), A::None,
     "no reply to the power-saving command"},
    {CMD_POWER_SAVING_OFF, "leave power saving",
     {0x56, 0, 0x3E, 0x03, 0x00, 0x01, 0x00}, V::None, 0,
     {0x76, 0, 0x3E, 0x00, 0x00}, R::Plain, kPlainReply,
     nullptr, TrMark("改变省电模式成功!"), A::None,
     "no reply to the power-saving command"},
    {CMD_BAUD_RATE, "change line speed",
     {0x56, 0, 0x24, 0x03, 0x01, 0x00, 0x00}, V::RateCode, 5,
     {}, R::None, 0,
     nullptr, nullptr, A::None,
     nullptr},
    {CMD_IMAGE_SIZE, "set image size",
     {0x56, 0, 0x31, 0x05, 0x04, 0x01, 0x00, 0x19, 0x00}, V::SizeCode, 8,
     {0x76, 0, 0x31, 0x00, 0x00}, R::Plain, kPlainReply,
     nullptr, TrMark("设置图像大小成功!"), A::None,
     "no reply to the image-size command"},
};

// The sender's number, its code byte, then width and height: size 1 goes out as 0x11, size 2 as
// 0x00.
constexpr CImageSize kImageSizes[] = {
    {1, 0x11, 320, 240},
    {2, 0x00, 640, 480},
};
// clang-format on

// The bytes a value takes in the frame.
size_t ValueSize(EFrameValue eValue)
{
    // Must equal the number of bytes BuildCommandFrame writes for the same kind, because
    // MatchCommandFrame skips this many when comparing. A read window takes 4 + 4 + 2 = 10.
    switch (eValue)
    {
    case EFrameValue::None:
        return 0;
    case EFrameValue::Byte:
    case EFrameValue::SizeCode:
        return 1;
    case EFrameValue::RateCode:
        return 2;
    case EFrameValue::ReadWindow:
        return 10;
    }
    return 0;
}

void PutBigEndian32(BYTE* p, DWORD value)
{
    // Highest byte first: 0x00012345 becomes 00 01 23 45.
    p[0] = static_cast<BYTE>((value >> 24) & 0xFF);
    p[1] = static_cast<BYTE>((value >> 16) & 0xFF);
    p[2] = static_cast<BYTE>((value >> 8) & 0xFF);
    p[3] = static_cast<BYTE>(value & 0xFF);
}

DWORD BigEndian32(const BYTE* p)
{
    // Each byte is widened to DWORD before the shift; as a plain int, a first byte of 0x80 or more
    // would be shifted into the sign bit.
    return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
}
} // namespace

const CCameraCommand* FindCameraCommand(int id)
{
    // The pointer returned leads into the constant table, so it stays valid and the caller must
    // not free it.
    for (const CCameraCommand& cmd : kCommands)
        if (cmd.nId == id)
            return &cmd;
    return nullptr;
}

std::span<const CCameraCommand> CameraCommands()
{
    return kCommands;
}

bool BuildCommandFrame(const CCameraCommand& cmd, BYTE sn, const CFrameArgs& args,
                       CFrameBytes& frame)
{
    // Work goes on in a local copy that is assigned only at the end, so a value without a code
    // leaves the caller's frame untouched.
    CFrameBytes built = cmd.frame;
    built.bytes[1] = sn;
    BYTE* pValue = built.bytes.data() + cmd.nValueAt;
    switch (cmd.eValue)
    {
    case EFrameValue::None:
        break;
    case EFrameValue::Byte:
        // Only the low byte goes out: 0x124 would be sent as 0x24.
        pValue[0] = static_cast<BYTE>(args.dwValue);
        break;
    case EFrameValue::SizeCode:
    {
        const CImageSize* pSize = FindImageSize(static_cast<int>(args.dwValue));
        if (!pSize)
            return false;
        pValue[0] = pSize->code;
        break;
    }
    case EFrameValue::RateCode:
    {
        const CCameraRate* pRate = FindCameraRate(args.dwValue);
        if (!pRate)
            return false;
        // b1 goes first and b0 second; CommandFrameArgs hands the two bytes to
        // FindCameraRateByCode in the same order.
        pValue[0] = pRate->b1;
        pValue[1] = pRate->b0;
        break;
    }
    case EFrameValue::ReadWindow:
        // With the value at byte 6, the address fills bytes 6 to 9, the count 10 to 13 and the
        // interval 14 and 15, which uses up the 16-byte array exactly.
        PutBigEndian32(pValue, args.dwValue);
        PutBigEndian32(pValue + 4, args.dwLength);
        pValue[8] = static_cast<BYTE>((args.wInterval >> 8) & 0xFF);
        pValue[9] = static_cast<BYTE>(args.wInterval & 0xFF);
        break;
    }
    frame = built;
    return true;
}

CFrameBytes CommandReply(const CCameraCommand& cmd, BYTE sn)
{
    CFrameBytes reply = cmd.reply;
    // A row without a reply, such as the line-speed change, has length 0 and stays entirely zero;
    // writing sn there would make it differ from an empty CFrameBytes.
    if (reply.length > 1)
        reply.bytes[1] = sn;
    return reply;
}

bool IsCommandHead(BYTE code, BYTE length)
{
    // Rows may share this pair, as compression and image size do with 0x31 and 0x05. That is
    // enough for the length: the second byte counts what follows the first four, so 0x05 means 9
    // bytes in all.
    return std::any_of(std::begin(kCommands), std::end(kCommands),
                       [&](const CCameraCommand& cmd)
                       { return cmd.frame.bytes[2] == code && cmd.frame.bytes[3] == length; });
}

const CCameraCommand* MatchCommandFrame(const BYTE* pFrame, size_t length)
{
    for (const CCameraCommand& cmd : kCommands)
    {
        // The length is compared first, so pFrame[0] is read only once the frame is known to be as
        // long as the row's template.
        if (length != cmd.frame.length || pFrame[0] != cmd.frame.bytes[0])
            continue;
        const size_t valueEnd = cmd.nValueAt + ValueSize(cmd.eValue);
        bool bMatch = true;
        // Starting at 2 leaves out the serial number in byte 1. Compression and image size are
        // both 9 bytes long and are told apart at byte 4, 0x01 against 0x04.
        for (size_t i = 2; i < length && bMatch; ++i)
        {
            // For a row without a value both bounds are 0, so no byte is skipped; this is how take
            // picture and stop differ, by 0x00 or 0x03 in byte 4.
            const bool bValueByte = i >= cmd.nValueAt && i < valueEnd;
            bMatch = bValueByte || pFrame[i] == cmd.frame.bytes[i];
        }
        if (bMatch)
            return &cmd;
    }
    return nullptr;
}

CFrameArgs CommandFrameArgs(const CCameraCommand& cmd, const BYTE* pFrame)
{
    CFrameArgs args;
    // No length is passed in, so pFrame must already have been matched to cmd: a read window is
    // read up to byte 15.
    const BYTE* pValue = pFrame + cmd.nValueAt;
    switch (cmd.eValue)
    {
    case EFrameValue::None:
        break;
    case EFrameValue::Byte:
        args.dwValue = pValue[0];
        break;
    case EFrameValue::SizeCode:
        if (const CImageSize* pSize = FindImageSizeByCode(pValue[0]))
            args.dwValue = static_cast<DWORD>(pSize->nSize);
        break;
    case EFrameValue::RateCode:
        if (const CCameraRate* pRate = FindCameraRateByCode(pValue[0], pValue[1]))
            args.dwValue = pRate->nBaud;
        break;
    case EFrameValue::ReadWindow:
        args.dwValue = BigEndian32(pValue);
        args.dwLength = BigEndian32(pValue + 4);
        // The high byte comes first: 00 FF gives 255.
        args.wInterval = static_cast<WORD>((pValue[8] << 8) | pValue[9]);
        break;
    }
    return args;
}

std::span<const CImageSize> CameraImageSizes()
{
    return kImageSizes;
}

const CImageSize* FindImageSize(int nSize)
{
    for (const CImageSize& size : kImageSizes)
        if (size.nSize == nSize)
            return &size;
    return nullptr;
}

const CImageSize* FindImageSizeByCode(BYTE code)
{
    for (const CImageSize& size : kImageSizes)
        if (size.code == code)
            return &size;
    return nullptr;
}
