#include "sim/CamSimOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
// Parses a whole decimal (or 0x hexadecimal) number within [lo, hi]; a
// leading 0 is still decimal.
bool ParseNumber(const char* text, long lo, long hi, long& value)
{
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    long v = strtol(hex ? text + 2 : text, &end, hex ? 16 : 10);
    if (errno != 0 || end == text || (hex && end == text + 2) || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// A picture file for --picture: its bytes as they are, provided they begin
// like a JPEG file (FF D8 FF) and fit in the camera's memory.
bool ReadPictureFile(const char* path, std::vector<uint8_t>& bytes)
{
    constexpr std::streamoff kMaxPictureBytes = 16 << 20;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    std::streamoff size = in.tellg();
    if (size < 4 || size > kMaxPictureBytes)
        return false;
    in.seekg(0);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes.size() == size_t(size) && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

using Apply = bool (*)(CCamSimOptions& o, const char* arg);

struct COption
{
    const char* name;
    const char* argName; // null: the option takes no value
    const char* help;
    Apply apply;
};

const COption kOptions[] = {
    {"--baud", "RATE", "the camera's own line speed: 9600, 19200, 38400 (default), 57600 or 115200",
     [](CCamSimOptions& o, const char* a) {
         long v;
         if (!ParseNumber(a, 1, 115200, v))
             return false;
         for (long rate : {9600L, 19200L, 38400L, 57600L, 115200L})
             if (v == rate)
                 return (o.cfg.nBaud = unsigned(v)), true;
         return false;
     }},
    {"--paced", nullptr, "send at the line rate (10 bits per byte) instead of as fast as possible",
     [](CCamSimOptions& o, const char*) { return (o.cfg.bPaced = true); }},
    {"--sn", "N", "the camera's serial number, 0..255 (decimal or 0x hex; default 0)",
     [](CCamSimOptions& o, const char* a) {
         long v;
         return ParseNumber(a, 0, 255, v) && ((o.cfg.nSerialNumber = int(v)), true);
     }},
    {"--size", "WxH", "picture size at power-on: 320x240 (default) or 640x480",
     [](CCamSimOptions& o, const char* a) {
         if (strcmp(a, "320x240") == 0)
             return (o.cfg.nImageWidth = 320, o.cfg.nImageHeight = 240), true;
         if (strcmp(a, "640x480") == 0)
             return (o.cfg.nImageWidth = 640, o.cfg.nImageHeight = 480), true;
         return false;
     }},
    {"--pictures", "KIND",
     "generated pictures: photo (photo-like, 20-100 KB; default) or pattern (small bars)",
     [](CCamSimOptions& o, const char* a)
     {
         if (strcmp(a, "photo") == 0)
             return (o.cfg.ePictures = EPictureSource::Photo), true;
         if (strcmp(a, "pattern") == 0)
             return (o.cfg.ePictures = EPictureSource::TestPattern), true;
         return false;
     }},
    {"--picture", "FILE",
     "serve this JPEG file's bytes instead (repeat it: the files are served in turn)",
     [](CCamSimOptions& o, const char* a)
     {
         std::vector<uint8_t> bytes;
         return ReadPictureFile(a, bytes) && (o.cfg.pictureFiles.push_back(std::move(bytes)), true);
     }},
    {"--link", "PATH", "make PATH a symlink to the slave device (removed on exit)",
     [](CCamSimOptions& o, const char* a) { return *a != '\0' && ((o.strLink = a), true); }},
    {"--banner", nullptr, "send the start-up banner at power-on (as soon as started)",
     [](CCamSimOptions& o, const char*) { return (o.cfg.bBannerAtPowerOn = true); }},
    {"--verbose", nullptr, "log every frame received and sent in hex on stderr, and the camera's state",
     [](CCamSimOptions& o, const char*) { return (o.cfg.bLogFrames = o.bVerbose = true); }},
    {"--log-frames", nullptr, "log every frame received and sent in hex on stderr",
     [](CCamSimOptions& o, const char*) { return (o.cfg.bLogFrames = true); }},
    {"--noise", nullptr, "fault: junk bytes (never 0x76, never \"In\") before every reply and data mark",
     [](CCamSimOptions& o, const char*) { return (o.cfg.faults.bNoise = true); }},
    {"--split", nullptr, "fault: every reply and mark written in pieces with short pauses",
     [](CCamSimOptions& o, const char*) { return (o.cfg.faults.bSplitReplies = true); }},
    {"--wrong-sn", nullptr, "fault: replies and data marks carry the serial number plus 1",
     [](CCamSimOptions& o, const char*) { return (o.cfg.faults.bWrongSerial = true); }},
    {"--zero-length", nullptr, "fault: the length reply says 0",
     [](CCamSimOptions& o, const char*) { return (o.cfg.faults.bZeroLength = true); }},
    {"--no-closing-mark", nullptr, "fault: a data transfer ends without its closing mark",
     [](CCamSimOptions& o, const char*) { return (o.cfg.faults.bMissingClosingMark = true); }},
    {"--hangup-after", "N", "fault: hang up the line after N bytes sent in all",
     [](CCamSimOptions& o, const char* a) {
         long v;
         return ParseNumber(a, 0, 0x7FFFFFFF, v) && ((o.cfg.faults.nHangupAfterBytes = v), true);
     }},
    {"--stall-after", "N", "fault: send nothing more after N bytes sent in all (the line stays up)",
     [](CCamSimOptions& o, const char* a) {
         long v;
         return ParseNumber(a, 0, 0x7FFFFFFF, v) && ((o.cfg.faults.nStallAfterBytes = v), true);
     }},
    {"--slow", "MS", "fault: pause MS milliseconds before every reply",
     [](CCamSimOptions& o, const char* a) {
         long v;
         return ParseNumber(a, 0, 600000, v) && ((o.cfg.faults.nSlowReplyMs = int(v)), true);
     }},
    {"--help", nullptr, "show this text and exit (also -h)",
     [](CCamSimOptions& o, const char*) { return (o.bHelp = true); }},
    {"--version", nullptr, "print the version and exit (also -V)",
     [](CCamSimOptions& o, const char*) { return (o.bVersion = true); }},
};

const COption* FindOption(const char* name)
{
    for (const COption& opt : kOptions)
        if (strcmp(opt.name, name) == 0)
            return &opt;
    return nullptr;
}
} // namespace

bool ParseCamSimOptions(int argc, const char* const* argv, CCamSimOptions& opts,
                        std::string& strError)
{
    for (int i = 1; i < argc; ++i)
    {
        // The short forms every program of the package takes.
        const char* name = strcmp(argv[i], "-h") == 0   ? "--help"
                           : strcmp(argv[i], "-V") == 0 ? "--version"
                                                        : argv[i];
        const COption* pOpt = FindOption(name);
        if (!pOpt)
        {
            strError = std::string("unknown option ") + argv[i];
            return false;
        }
        const char* arg = "";
        if (pOpt->argName)
        {
            if (i + 1 >= argc)
            {
                strError = std::string(pOpt->name) + " needs a value (" + pOpt->argName + ")";
                return false;
            }
            arg = argv[++i];
        }
        if (!pOpt->apply(opts, arg))
        {
            strError = std::string("bad value for ") + pOpt->name + ": " + arg;
            return false;
        }
    }
    return true;
}

std::string CamSimUsage()
{
    std::string text =
        "Usage: kmv210-camsim [OPTION]...\n"
        "A virtual KM-V210 camera on a pseudo-terminal. Prints the slave device's path\n"
        "on one line and runs until interrupted (SIGINT or SIGTERM).\n\n";
    for (const COption& opt : kOptions)
    {
        std::string left = std::string("  ") + opt.name;
        if (opt.argName)
            left += std::string(" ") + opt.argName;
        left.resize(std::max<size_t>(left.size() + 2, 24), ' ');
        text += left + opt.help + "\n";
    }
    return text;
}
