/*
 * Plays the camera in memory: host bytes go into Receive, which cuts them into command frames, and
 * HandleFrame passes each one meant for this serial number to the handler for its command.
 * Handlers change the camera's state, such as picture, size, compression rate and speed, and
 * append timed chunks to one output list. Most output goes through AppendReply, where the slow,
 * stray-byte, noise and split faults are applied, while the banner and the late mark are added
 * directly. The stored picture links the commands: taking one replaces it, and the length and data
 * commands read it until the next is taken.
 */
#include "sim/CameraModel.h"

#include "platform/Trace.h"
#include "sim/TestPicture.h"

#include <algorithm>
#include <cstdio>
#include <string>

// AppendBanner finds its cut by counting back from the end, so the text has to keep ending in
// "Init end\r\n".
const char kCamSimBanner[] = "KM-V210 SIM 1.0\r\nSensor: test pattern\r\nInit end\r\n";

namespace
{
constexpr uint8_t kCommandHead = 0x56;
constexpr uint8_t kReplyHead = 0x76;
} // namespace

int JpegQualityForRate(uint8_t rate)
{
    // Adding 127, about half of 255, rounds the division to the nearest whole number. For 0x80:
    // 128 * 95 + 127 = 12287, divided by 255 is 48, so the quality is 52.
    return 100 - (rate * 95 + 127) / 255;
}

// The serial number is cut to one byte because that is all a frame holds: 256 becomes 0.
CCameraModel::CCameraModel(const CCamSimConfig& cfg)
    : m_bLog(cfg.bLogFrames), m_faults(cfg.faults), m_nBaud(cfg.nBaud),
      m_nSerialNumber(cfg.nSerialNumber & 0xFF), m_nWidth(cfg.nImageWidth),
      m_nHeight(cfg.nImageHeight), m_nCompressRate(cfg.nCompressRate), m_ePictures(cfg.ePictures),
      m_pictureFiles(cfg.pictureFiles)
{
    // Only the exact pair 640x480 is kept; any other size, even 640x240, falls back to 320x240.
    if (!(m_nWidth == 640 && m_nHeight == 480))
    {
        m_nWidth = 320;
        m_nHeight = 240;
    }
}

// The host's bytes may arrive cut anywhere: an unfinished frame waits in m_pending for the next
// call. One call can also complete several frames, whose output is then joined in order.
std::vector<CSimChunk> CCameraModel::Receive(const uint8_t* data, size_t length)
{
    std::vector<CSimChunk> out;
    m_pending.insert(m_pending.end(), data, data + length);
    size_t pos = 0;
    for (;;)
    {
        while (pos < m_pending.size() && m_pending[pos] != kCommandHead)
            ++pos;
        // Code and length byte are the third and fourth bytes of a frame, so nothing can be
        // decided with fewer than four. pos never passes the end, so the subtraction cannot wrap.
        if (m_pending.size() - pos < 4)
            break;
        if (!IsCommandHead(m_pending[pos + 2], m_pending[pos + 3]))
        {
            ++pos; // a 0x56 that begins no frame: junk
            continue;
        }
        // The length byte counts only what follows the first four bytes: a value of 1 makes a
        // frame of 5.
        size_t frameLength = 4 + size_t(m_pending[pos + 3]);
        // pos still points at the 0x56, so the whole frame start is kept and looked at again when
        // more bytes come.
        if (m_pending.size() - pos < frameLength)
            break;
        std::vector<uint8_t> frame(m_pending.begin() + pos, m_pending.begin() + pos + frameLength);
        pos += frameLength;
        // Each frame is handled before the next is cut out, so a size or rate change already
        // applies to a take-picture command in the same batch.
        HandleFrame(frame, out);
    }
    // Drops handled frames and skipped junk in one go, leaving only a possible unfinished frame.
    m_pending.erase(m_pending.begin(), m_pending.begin() + pos);
    return out;
}

// Changes no state and does not look at bBannerAtPowerOn; whether to call it is the owner's
// decision.
std::vector<CSimChunk> CCameraModel::PowerOn()
{
    std::vector<CSimChunk> out;
    AppendBanner(out);
    return out;
}

void CCameraModel::HandleFrame(const std::vector<uint8_t>& frame, std::vector<CSimChunk>& out)
{
    // Recorded before either check below, so ignored frames are in the log too. It grows until
    // ClearFrameLog is called.
    m_frameLog.push_back(frame);
    if (frame[1] != m_nSerialNumber)
    {
        Log("rx (other SN, ignored)", frame.data(), frame.size());
        return;
    }
    const CCameraCommand* pCmd = MatchCommandFrame(frame.data(), frame.size());
    if (!pCmd)
    {
        Log("rx (unknown arguments, ignored)", frame.data(), frame.size());
        return;
    }
    Log("rx", frame.data(), frame.size());
    (this->*HandlerFor(pCmd->nId))(*pCmd, frame, out);
}

// The commands that do more than answer with their reply bytes.
CCameraModel::Handler CCameraModel::HandlerFor(int id)
{
    using M = CCameraModel;
    // Commands that share a handler are told apart there by cmd: its reply bytes, its arguments or
    // its nId. A new command needs a case only if it does more than reply.
    switch (id)
    {
    case CMD_RESET:
        return &M::OnReset;
    case CMD_PHOTO:
        return &M::OnTakePicture;
    case CMD_STOP_PHOTO:
        return &M::OnStopPhoto;
    case CMD_READ_LENGTH:
        return &M::OnReadLength;
    case CMD_READ_BUF_512:
    case CMD_READ_TOTAL:
        return &M::OnReadData;
    case CMD_COMPRESS_RATE:
        return &M::OnCompressRate;
    case CMD_IMAGE_SIZE:
        return &M::OnImageSize;
    case CMD_POWER_SAVING_ON:
    case CMD_POWER_SAVING_OFF:
        return &M::OnPowerSaving;
    case CMD_BAUD_RATE:
        return &M::OnLineSpeed;
    default:
        return &M::OnReply;
    }
}

std::vector<uint8_t> CCameraModel::ReplyBytes(const CCameraCommand& cmd) const
{
    // Built with ReplySerial, so the wrong-serial fault reaches every reply made here.
    const CFrameBytes reply = CommandReply(cmd, ReplySerial());
    return std::vector<uint8_t>(reply.data(), reply.data() + reply.length);
}

// Answered with the reply bytes alone (a command that awaits none gets nothing).
void CCameraModel::OnReply(const CCameraCommand& cmd, const std::vector<uint8_t>&,
                           std::vector<CSimChunk>& out)
{
    if (cmd.reply.length > 0)
        AppendReply(ReplyBytes(cmd), true, out);
}

void CCameraModel::OnReset(const CCameraCommand& cmd, const std::vector<uint8_t>&,
                           std::vector<CSimChunk>& out)
{
    m_bPowerSaving = false;
    AppendReply(ReplyBytes(cmd), true, out);
    AppendBanner(out);
}

void CCameraModel::OnTakePicture(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                                 std::vector<CSimChunk>& out)
{
    // Counted before the choice below, which subtracts 1 again: with three files, shot 1 serves
    // index 0 and shot 4 returns to index 0.
    ++m_nShots;
    const unsigned shot = unsigned(m_nShots);
    const int quality = JpegQualityForRate(m_nCompressRate);
    // Order of precedence: the fixed picture, then the files, then a generated one. Only generated
    // pictures follow the current size and quality.
    if (!m_fixedPicture.empty())
        m_picture = m_fixedPicture;
    else if (!m_pictureFiles.empty())
        m_picture = m_pictureFiles[(m_nShots - 1) % m_pictureFiles.size()];
    else if (m_ePictures == EPictureSource::Photo)
        m_picture = MakePhotoPicture(m_nWidth, m_nHeight, shot, quality);
    else
        m_picture = MakeTestPicture(m_nWidth, m_nHeight, shot, quality);
    OnReply(cmd, frame, out);
    // Only the reply is repeated; the shot count and the picture stay as they are.
    if (m_faults.bDoubleTakeReply)
        OnReply(cmd, frame, out);
}

// The stray mark comes well after the reply: a host has moved on to its next
// picture by then. Whatever the camera answers next comes after it.
void CCameraModel::OnStopPhoto(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                               std::vector<CSimChunk>& out)
{
    OnReply(cmd, frame, out);
    if (!m_faults.bLateDataMark)
        return;
    // The stray mark is the reply of the read-total command, and the table must contain that
    // command because the lookup's result is used directly.
    const CFrameBytes mark = CommandReply(*FindCameraCommand(CMD_READ_TOTAL), ReplySerial());
    Log("tx (stray mark)", mark.data(), mark.length);
    // Added without AppendReply, so noise, splitting and the slow pause do not touch it.
    out.push_back(
        CSimChunk{kLateMarkMs, std::vector<uint8_t>(mark.data(), mark.data() + mark.length), 0});
}

void CCameraModel::OnReadLength(const CCameraCommand& cmd, const std::vector<uint8_t>&,
                                std::vector<CSimChunk>& out)
{
    uint32_t length = m_faults.bZeroLength ? 0 : uint32_t(m_picture.size());
    std::vector<uint8_t> reply = ReplyBytes(cmd);
    // The length follows the reply bytes, highest byte first: 20000 is 0x4E20 and goes out as 00
    // 00 4E 20.
    reply.insert(reply.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                               uint8_t(length)});
    AppendReply(std::move(reply), true, out);
}

void CCameraModel::OnReadData(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                              std::vector<CSimChunk>& out)
{
    const CFrameArgs args = CommandFrameArgs(cmd, frame.data());
    // Held in 64 bits so that address + count does not wrap at the 32-bit limit for a very large
    // request.
    const uint64_t address = args.dwValue;
    const uint64_t count = args.dwLength;
    const std::vector<uint8_t> mark = ReplyBytes(cmd);
    AppendReply(mark, true, out);

    CSimChunk data;
    const uint64_t size = m_picture.size();
    // Both ends are clamped to the picture. With 1000 bytes stored, address 900 and count 512 give
    // 900 to 1000: 100 real bytes and 412 zeros. From address 2000 both ends are 1000 and all 512
    // are zeros.
    const uint64_t begin = std::min(address, size);
    const uint64_t end = std::min(address + count, size);
    data.bytes.assign(m_picture.begin() + begin, m_picture.begin() + end);
    data.nZeros = count - (end - begin);
    if (m_bLog || TraceEnabled())
        fprintf(stderr, "camsim tx data: %llu bytes from address %llu (%llu zero bytes past the end)\n",
                (unsigned long long)count, (unsigned long long)address,
                (unsigned long long)data.nZeros);
    // A request for 0 bytes adds no empty chunk; the two marks then follow each other.
    if (data.Size() > 0)
        out.push_back(std::move(data));

    // Passed as no answer, so it gets neither the slow pause nor the stray byte, but noise and
    // splitting still apply.
    if (!m_faults.bMissingClosingMark)
        AppendReply(mark, false, out);
}

void CCameraModel::OnCompressRate(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                                  std::vector<CSimChunk>& out)
{
    // Takes effect with the next generated picture; the stored one is not compressed again.
    m_nCompressRate = uint8_t(CommandFrameArgs(cmd, frame.data()).dwValue);
    OnReply(cmd, frame, out);
}

// An unknown size code is answered but changes nothing.
void CCameraModel::OnImageSize(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                               std::vector<CSimChunk>& out)
{
    if (const CImageSize* pSize = FindImageSize(int(CommandFrameArgs(cmd, frame.data()).dwValue)))
    {
        m_nWidth = pSize->nWidth;
        m_nHeight = pSize->nHeight;
    }
    OnReply(cmd, frame, out);
}

void CCameraModel::OnPowerSaving(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                                 std::vector<CSimChunk>& out)
{
    // Only remembered for PowerSaving(); commands are answered the same way while it is set.
    m_bPowerSaving = cmd.nId == CMD_POWER_SAVING_ON;
    OnReply(cmd, frame, out);
}

// No reply: the camera answers the next command at its new speed. An unknown
// code changes nothing.
void CCameraModel::OnLineSpeed(const CCameraCommand& cmd, const std::vector<uint8_t>& frame,
                               std::vector<CSimChunk>&)
{
    unsigned baud = CommandFrameArgs(cmd, frame.data()).dwValue;
    // A baud of 0 stands for a code that names no speed.
    if (baud == 0 || m_faults.bKeepsItsRate)
        return;
    m_nBaud = baud;
    if (m_bLog || TraceEnabled())
        fprintf(stderr, "camsim: line speed now %u baud\n", baud);
}

uint8_t CCameraModel::ReplySerial() const
{
    // The sum is cut back to one byte, so serial number 255 is answered as 0.
    return uint8_t(m_faults.bWrongSerial ? m_nSerialNumber + 1 : m_nSerialNumber);
}

// A reply or data mark with the faults that apply to it: the slow pause (only
// before an answer, not before a closing mark), noise, and splitting.
void CCameraModel::AppendReply(std::vector<uint8_t> reply, bool bAnswer,
                               std::vector<CSimChunk>& out)
{
    // Logs the reply as a whole, before the faults add to it or cut it up.
    Log("tx", reply.data(), reply.size());
    int delay = bAnswer ? m_faults.nSlowReplyMs : 0;
    if (m_faults.bStrayByte && bAnswer)
    {
        // The first chunk sent uses up the pause, and delay is then cleared so that a slow reply
        // waits once. The full order is pause, stray byte, noise, reply.
        out.push_back(CSimChunk{delay, {kReplyHead}, 0});
        delay = 0;
    }
    if (m_faults.bNoise)
    {
        out.push_back(CSimChunk{delay, MakeNoise(), 0});
        delay = 0;
    }
    if (!m_faults.bSplitReplies)
    {
        out.push_back(CSimChunk{delay, std::move(reply), 0});
        return;
    }
    // Pieces of two bytes: a reply of five goes out as 2, 2 and 1. The first keeps whatever delay
    // is left, the others wait kSplitPauseMs.
    for (size_t i = 0; i < reply.size(); i += 2)
    {
        size_t n = std::min<size_t>(2, reply.size() - i);
        out.push_back(CSimChunk{i == 0 ? delay : kSplitPauseMs,
                                std::vector<uint8_t>(reply.begin() + i, reply.begin() + i + n), 0});
    }
}

// The banner; split, it breaks inside "Init" so that a reader sees "...Ini"
// first and the rest after a pause.
void CCameraModel::AppendBanner(std::vector<CSimChunk>& out)
{
    std::string text = kCamSimBanner;
    if (m_bLog || TraceEnabled())
        fprintf(stderr, "camsim tx banner: %zu bytes ending \"Init end\\r\\n\"\n", text.size());
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (!m_faults.bSplitReplies)
    {
        out.push_back(CSimChunk{0, std::move(bytes), 0});
        return;
    }
    // The banner has 49 bytes, so the cut falls at 42, and "t end\r\n" is the second piece.
    size_t cut = text.size() - 7; // "Init end\r\n" minus "Ini"
    out.push_back(CSimChunk{0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), 0});
    out.push_back(CSimChunk{kSplitPauseMs, std::vector<uint8_t>(bytes.begin() + cut, bytes.end()), 0});
}

// One to six junk bytes from a fixed pseudo-random sequence. No 0x76, so
// that nothing looks like the start of a reply, and no 'I', so that nothing
// looks like the start of "Init end".
std::vector<uint8_t> CCameraModel::MakeNoise()
{
    // The state lives in the model and starts from a fixed value, so the same run of commands
    // gives the same noise. The top byte is used because the low bits of such a generator repeat
    // quickly.
    auto next = [this] {
        m_nNoiseState = m_nNoiseState * 1664525u + 1013904223u;
        return m_nNoiseState >> 24;
    };
    std::vector<uint8_t> noise(1 + next() % 6);
    for (uint8_t& b : noise)
    {
        b = uint8_t(next());
        // A forbidden byte is replaced, not drawn again, so each noise byte uses exactly one step
        // of the sequence.
        if (b == kReplyHead || b == 'I')
            b = 0x2E;
    }
    return noise;
}

void CCameraModel::Log(const char* what, const uint8_t* data, size_t length) const
{
    if (!m_bLog && !TraceEnabled())
        return;
    std::string line = "camsim ";
    line += what;
    line += ":";
    // Room for a space, two hex digits and the terminating zero.
    char hex[4];
    for (size_t i = 0; i < length; ++i)
    {
        snprintf(hex, sizeof hex, " %02X", data[i]);
        line += hex;
    }
    line += "\n";
    fputs(line.c_str(), stderr);
}

size_t BytesThroughLastSpeedFrame(const uint8_t* bytes, size_t n)
{
    size_t end = 0;
    // Written as i + 4 <= n because n - 4 would wrap for fewer than four bytes.
    for (size_t i = 0; i + 4 <= n; ++i)
    {
        if (bytes[i] != kCommandHead || !IsCommandHead(bytes[i + 2], bytes[i + 3]))
            continue;
        const size_t length = 4 + size_t(bytes[i + 3]);
        // A frame that is not there whole ends the search; a speed frame found earlier still
        // counts.
        if (i + length > n)
            break;
        const CCameraCommand* pCmd = MatchCommandFrame(bytes + i, length);
        // Holds the offset just past the frame, and a later speed frame overwrites an earlier one.
        if (pCmd && pCmd->nId == CMD_BAUD_RATE)
            end = i + length;
    }
    return end;
}
