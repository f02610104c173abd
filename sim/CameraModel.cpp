#include "sim/CameraModel.h"

#include "platform/Trace.h"
#include "sim/TestPicture.h"

#include <algorithm>
#include <cstdio>
#include <string>

const char kCamSimBanner[] = "KM-V210 SIM 1.0\r\nSensor: test pattern\r\nInit end\r\n";

namespace
{
constexpr uint8_t kCommandHead = 0x56;
constexpr uint8_t kReplyHead = 0x76;

struct CBaudCode
{
    unsigned nBaud;
    uint8_t b1, b0;
};
constexpr CBaudCode kBaudCodes[] = {
    {9600, 0xAE, 0xC8}, {19200, 0x56, 0xE4}, {38400, 0x2A, 0xF2},
    {57600, 0x1C, 0x4C}, {115200, 0x0D, 0xA6},
};

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
} // namespace

int JpegQualityForRate(uint8_t rate)
{
    return 100 - (rate * 95 + 127) / 255;
}

unsigned BaudForCode(uint8_t b1, uint8_t b0)
{
    for (const CBaudCode& c : kBaudCodes)
        if (c.b1 == b1 && c.b0 == b0)
            return c.nBaud;
    return 0;
}

// A command: its code, its length byte, the argument bytes it begins with.
struct CCameraModel::CRule
{
    uint8_t code;
    uint8_t length;
    std::vector<uint8_t> prefix;
    Handler handler;
};

const CCameraModel::CRule* CCameraModel::FindRule(const std::vector<uint8_t>& frame)
{
    for (const CRule& r : Rules())
        if (frame[2] == r.code && frame[3] == r.length &&
            std::equal(r.prefix.begin(), r.prefix.end(), frame.begin() + 4))
            return &r;
    return nullptr;
}

bool CCameraModel::IsKnownHead(uint8_t code, uint8_t length)
{
    for (const CRule& r : Rules())
        if (r.code == code && r.length == length)
            return true;
    return false;
}

CCameraModel::CCameraModel(const CCamSimConfig& cfg)
    : m_bLog(cfg.bLogFrames), m_faults(cfg.faults), m_nBaud(cfg.nBaud),
      m_nSerialNumber(cfg.nSerialNumber & 0xFF), m_nWidth(cfg.nImageWidth),
      m_nHeight(cfg.nImageHeight), m_nCompressRate(cfg.nCompressRate), m_ePictures(cfg.ePictures),
      m_pictureFiles(cfg.pictureFiles)
{
    if (!(m_nWidth == 640 && m_nHeight == 480))
    {
        m_nWidth = 320;
        m_nHeight = 240;
    }
}

std::vector<CSimChunk> CCameraModel::Receive(const uint8_t* data, size_t length)
{
    std::vector<CSimChunk> out;
    m_pending.insert(m_pending.end(), data, data + length);
    size_t pos = 0;
    for (;;)
    {
        while (pos < m_pending.size() && m_pending[pos] != kCommandHead)
            ++pos;
        if (m_pending.size() - pos < 4)
            break;
        if (!IsKnownHead(m_pending[pos + 2], m_pending[pos + 3]))
        {
            ++pos; // a 0x56 that begins no frame: junk
            continue;
        }
        size_t frameLength = 4 + size_t(m_pending[pos + 3]);
        if (m_pending.size() - pos < frameLength)
            break;
        std::vector<uint8_t> frame(m_pending.begin() + pos, m_pending.begin() + pos + frameLength);
        pos += frameLength;
        HandleFrame(frame, out);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + pos);
    return out;
}

std::vector<CSimChunk> CCameraModel::PowerOn()
{
    std::vector<CSimChunk> out;
    AppendBanner(out);
    return out;
}

void CCameraModel::HandleFrame(const std::vector<uint8_t>& frame, std::vector<CSimChunk>& out)
{
    m_frameLog.push_back(frame);
    if (frame[1] != m_nSerialNumber)
    {
        Log("rx (other SN, ignored)", frame.data(), frame.size());
        return;
    }
    const CRule* pRule = FindRule(frame);
    if (!pRule)
    {
        Log("rx (unknown arguments, ignored)", frame.data(), frame.size());
        return;
    }
    Log("rx", frame.data(), frame.size());
    (this->*pRule->handler)(frame, out);
}

void CCameraModel::OnReset(const std::vector<uint8_t>&, std::vector<CSimChunk>& out)
{
    m_bPowerSaving = false;
    AppendReply({kReplyHead, ReplySerial(), 0x26, 0x00}, true, out);
    AppendBanner(out);
}

void CCameraModel::OnTakePicture(const std::vector<uint8_t>&, std::vector<CSimChunk>& out)
{
    ++m_nShots;
    const unsigned shot = unsigned(m_nShots);
    const int quality = JpegQualityForRate(m_nCompressRate);
    if (!m_fixedPicture.empty())
        m_picture = m_fixedPicture;
    else if (!m_pictureFiles.empty())
        m_picture = m_pictureFiles[(m_nShots - 1) % m_pictureFiles.size()];
    else if (m_ePictures == EPictureSource::Photo)
        m_picture = MakePhotoPicture(m_nWidth, m_nHeight, shot, quality);
    else
        m_picture = MakeTestPicture(m_nWidth, m_nHeight, shot, quality);
    AppendReply({kReplyHead, ReplySerial(), 0x36, 0x00, 0x00}, true, out);
}

void CCameraModel::OnStopPictures(const std::vector<uint8_t>&, std::vector<CSimChunk>& out)
{
    AppendReply({kReplyHead, ReplySerial(), 0x36, 0x00, 0x00}, true, out);
}

void CCameraModel::OnReadLength(const std::vector<uint8_t>&, std::vector<CSimChunk>& out)
{
    uint32_t length = m_faults.bZeroLength ? 0 : uint32_t(m_picture.size());
    AppendReply({kReplyHead, ReplySerial(), 0x34, 0x00, 0x04, uint8_t(length >> 24),
                 uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)},
                true, out);
}

void CCameraModel::OnReadData(const std::vector<uint8_t>& frame, std::vector<CSimChunk>& out)
{
    const uint64_t address = BigEndian32(&frame[6]);
    const uint64_t count = BigEndian32(&frame[10]);
    const std::vector<uint8_t> mark = {kReplyHead, ReplySerial(), 0x32, 0x00, 0x00};
    AppendReply(mark, true, out);

    CSimChunk data;
    const uint64_t size = m_picture.size();
    const uint64_t begin = std::min(address, size);
    const uint64_t end = std::min(address + count, size);
    data.bytes.assign(m_picture.begin() + begin, m_picture.begin() + end);
    data.nZeros = count - (end - begin);
    if (m_bLog || TraceEnabled())
        fprintf(stderr, "camsim tx data: %llu bytes from address %llu (%llu zero bytes past the end)\n",
                (unsigned long long)count, (unsigned long long)address,
                (unsigned long long)data.nZeros);
    if (data.Size() > 0)
        out.push_back(std::move(data));

    if (!m_faults.bMissingClosingMark)
        AppendReply(mark, false, out);
}

void CCameraModel::OnCompressRate(const std::vector<uint8_t>& frame, std::vector<CSimChunk>& out)
{
    m_nCompressRate = frame[8];
    AppendReply({kReplyHead, ReplySerial(), 0x31, 0x00, 0x00}, true, out);
}

void CCameraModel::OnImageSize(const std::vector<uint8_t>& frame, std::vector<CSimChunk>& out)
{
    if (frame[8] == 0x11)
    {
        m_nWidth = 320;
        m_nHeight = 240;
    }
    else if (frame[8] == 0x00)
    {
        m_nWidth = 640;
        m_nHeight = 480;
    }
    AppendReply({kReplyHead, ReplySerial(), 0x31, 0x00, 0x00}, true, out);
}

void CCameraModel::OnPowerSaving(const std::vector<uint8_t>& frame, std::vector<CSimChunk>& out)
{
    m_bPowerSaving = frame[6] != 0x00;
    AppendReply({kReplyHead, ReplySerial(), 0x3E, 0x00, 0x00}, true, out);
}

void CCameraModel::OnLineSpeed(const std::vector<uint8_t>& frame, std::vector<CSimChunk>&)
{
    unsigned baud = BaudForCode(frame[5], frame[6]);
    if (baud == 0)
        return;
    m_nBaud = baud;
    if (m_bLog || TraceEnabled())
        fprintf(stderr, "camsim: line speed now %u baud\n", baud);
}

uint8_t CCameraModel::ReplySerial() const
{
    return uint8_t(m_faults.bWrongSerial ? m_nSerialNumber + 1 : m_nSerialNumber);
}

// A reply or data mark with the faults that apply to it: the slow pause (only
// before an answer, not before a closing mark), noise, and splitting.
void CCameraModel::AppendReply(std::vector<uint8_t> reply, bool bAnswer,
                               std::vector<CSimChunk>& out)
{
    Log("tx", reply.data(), reply.size());
    int delay = bAnswer ? m_faults.nSlowReplyMs : 0;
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
    size_t cut = text.size() - 7; // "Init end\r\n" minus "Ini"
    out.push_back(CSimChunk{0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), 0});
    out.push_back(CSimChunk{kSplitPauseMs, std::vector<uint8_t>(bytes.begin() + cut, bytes.end()), 0});
}

// One to six junk bytes from a fixed pseudo-random sequence. No 0x76, so
// that nothing looks like the start of a reply, and no 'I', so that nothing
// looks like the start of "Init end".
std::vector<uint8_t> CCameraModel::MakeNoise()
{
    auto next = [this] {
        m_nNoiseState = m_nNoiseState * 1664525u + 1013904223u;
        return m_nNoiseState >> 24;
    };
    std::vector<uint8_t> noise(1 + next() % 6);
    for (uint8_t& b : noise)
    {
        b = uint8_t(next());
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
    char hex[4];
    for (size_t i = 0; i < length; ++i)
    {
        snprintf(hex, sizeof hex, " %02X", data[i]);
        line += hex;
    }
    line += "\n";
    fputs(line.c_str(), stderr);
}

const std::vector<CCameraModel::CRule>& CCameraModel::Rules()
{
    using M = CCameraModel;
    static const std::vector<CRule> rules = {
        {0x26, 0, {}, &M::OnReset},
        {0x36, 1, {0x00}, &M::OnTakePicture},
        {0x36, 1, {0x03}, &M::OnStopPictures},
        {0x34, 1, {0x00}, &M::OnReadLength},
        {0x32, 12, {}, &M::OnReadData},
        {0x31, 5, {0x01, 0x01, 0x12, 0x04}, &M::OnCompressRate},
        {0x31, 5, {0x04, 0x01, 0x00, 0x19}, &M::OnImageSize},
        {0x3E, 3, {0x00, 0x01}, &M::OnPowerSaving},
        {0x24, 3, {0x01}, &M::OnLineSpeed},
    };
    return rules;
}
