/*
 * Turns the command line of the simulator into a CCamSimOptions and writes its help text, both
 * from the one table kOptions. Each row pairs an option's names and help with a small function
 * that checks the value, stores it in the options object and returns whether it was accepted.
 * ParseCamSimOptions hands the table to the shared ParseOptions, and CamSimUsage walks the same
 * rows in order. A new option therefore needs only a new row, and most rows write into cfg, the
 * configuration the camera model is built from.
 */
#include "sim/CamSimOptions.h"

#include "camera/CameraRates.h"
#include "platform/Options.h"

#include <fstream>
#include <iterator>
#include <limits>

namespace
{
// A picture file for --picture: its bytes as they are, provided they begin
// like a JPEG file (FF D8 FF) and fit in the camera's memory.
bool ReadPictureFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    // 16 << 20 is 16777216 bytes (16 MiB); a file of exactly that size is still accepted.
    constexpr std::streamoff kMaxPictureBytes = 16 << 20;
    // Opening at the end lets tellg() below report the file's size before a byte is read, so an
    // oversized file is refused without loading it.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    std::streamoff size = in.tellg();
    // A failed tellg() returns -1 and is refused here too. The lower bound also guarantees that
    // the three signature bytes exist when they are looked at below.
    if (size < 4 || size > kMaxPictureBytes)
        return false;
    // The stream still stands at the end from opening; without this the read would yield nothing.
    in.seekg(0);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The size is compared first: a read that stopped early is refused, and the indexing after it
    // stays in range because size is at least 4.
    return bytes.size() == size_t(size) && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// A value refused without a reason reads "bad value for --sn: 256".
const TOption<CCamSimOptions> kOptions[] = {
    {"--baud", nullptr, "RATE",
     "the camera's own line speed: 9600, 19200, 38400 (default), 57600 or 115200",
     [](CCamSimOptions& o, const std::string& a, std::string&)
     {
         // ParseNumber must succeed before v is used, which the order of the || ensures. The
         // bounds keep the cast to unsigned exact, and the rate lookup then decides which speeds
         // exist, so a well-formed number that is no camera rate is refused as well.
         long v;
         if (!ParseNumber(a, 1, std::numeric_limits<int>::max(), v) || !FindCameraRate(unsigned(v)))
             return false;
         // The comma expression stores the value and then yields true, whatever the value is. Flag
         // rows can return the assignment itself, since what they assign is already true.
         return (o.cfg.nBaud = unsigned(v)), true;
     }},
    {"--paced", nullptr, nullptr,
     "send at the line rate (10 bits per byte) instead of as fast as possible",
     [](CCamSimOptions& o, const std::string&, std::string&) { return (o.cfg.bPaced = true); }},
    {"--sn", nullptr, "N", "the camera's serial number, 0..255 (decimal or 0x hex; default 0)",
     [](CCamSimOptions& o, const std::string& a, std::string&)
     { return ParseNumberInto(a, 0, 255, o.cfg.nSerialNumber); }},
    {"--size", nullptr, "WxH", "picture size at power-on: 320x240 (default) or 640x480",
     [](CCamSimOptions& o, const std::string& a, std::string&)
     {
         // The text must match exactly, so "640X480" is refused. Width and height are set
         // together, because the model knows only the two pairs and turns a mixed one into
         // 320x240.
         if (a == "320x240")
             return (o.cfg.nImageWidth = 320, o.cfg.nImageHeight = 240), true;
         if (a == "640x480")
             return (o.cfg.nImageWidth = 640, o.cfg.nImageHeight = 480), true;
         return false;
     }},
    {"--pictures", nullptr, "KIND",
     "generated pictures: photo (photo-like, 20-100 KB; default) or pattern (small bars)",
     [](CCamSimOptions& o, const std::string& a, std::string&)
     {
         // CCamSimOptions already starts with Photo, unlike a plain CCamSimConfig, which starts
         // with TestPattern.
         if (a == "photo")
             return (o.cfg.ePictures = EPictureSource::Photo), true;
         if (a == "pattern")
             return (o.cfg.ePictures = EPictureSource::TestPattern), true;
         return false;
     }},
    {"--picture", nullptr, "FILE",
     "serve this JPEG file's bytes instead (repeat it: the files are served in turn)",
     [](CCamSimOptions& o, const std::string& a, std::string&)
     {
         // The file is read into a local vector and moved into the list only once it has passed,
         // so a refused file leaves the list as it was. Files are appended, which gives the order
         // in which they are served. When the list is not empty the model uses it before looking
         // at ePictures, so --picture wins over --pictures wherever the two stand.
         std::vector<uint8_t> bytes;
         return ReadPictureFile(a, bytes) && (o.cfg.pictureFiles.push_back(std::move(bytes)), true);
     }},
    {"--link", nullptr, "PATH", "make PATH a symlink to the slave device (removed on exit)",
     [](CCamSimOptions& o, const std::string& a, std::string&)
     { return !a.empty() && ((o.strLink = a), true); }},
    {"--banner", nullptr, nullptr, "send the start-up banner at power-on (as soon as started)",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.bBannerAtPowerOn = true); }},
    {"--verbose", nullptr, nullptr,
     "log every frame received and sent in hex on stderr, and the camera's state",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.bLogFrames = o.bVerbose = true); }},
    {"--log-frames", nullptr, nullptr, "log every frame received and sent in hex on stderr",
     [](CCamSimOptions& o, const std::string&, std::string&) { return (o.cfg.bLogFrames = true); }},
    {"--noise", nullptr, nullptr,
     "fault: junk bytes (never 0x76, never \"In\") before every reply and data mark",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.faults.bNoise = true); }},
    {"--split", nullptr, nullptr, "fault: every reply and mark written in pieces with short pauses",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.faults.bSplitReplies = true); }},
    {"--wrong-sn", nullptr, nullptr, "fault: replies and data marks carry the serial number plus 1",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.faults.bWrongSerial = true); }},
    {"--zero-length", nullptr, nullptr, "fault: the length reply says 0",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.faults.bZeroLength = true); }},
    {"--no-closing-mark", nullptr, nullptr, "fault: a data transfer ends without its closing mark",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.faults.bMissingClosingMark = true); }},
    {"--hangup-after", nullptr, "N", "fault: hang up the line after N bytes sent in all",
     [](CCamSimOptions& o, const std::string& a, std::string&)
     { return ParseNumberInto(a, 0, 0x7FFFFFFF, o.cfg.faults.nHangupAfterBytes); }},
    {"--stall-after", nullptr, "N",
     "fault: send nothing more after N bytes sent in all (the line stays up)",
     [](CCamSimOptions& o, const std::string& a, std::string&)
     { return ParseNumberInto(a, 0, 0x7FFFFFFF, o.cfg.faults.nStallAfterBytes); }},
    {"--slow", nullptr, "MS", "fault: pause MS milliseconds before every reply",
     [](CCamSimOptions& o, const std::string& a, std::string&)
     { return ParseNumberInto(a, 0, 600000, o.cfg.faults.nSlowReplyMs); }},
    {"--keep-rate", nullptr, nullptr, "fault: a speed change is ignored; the line speed stays",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.faults.bKeepsItsRate = true); }},
    {"--stray-byte", nullptr, nullptr,
     "fault: a lone 0x76 byte before every reply and opening data mark",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.faults.bStrayByte = true); }},
    {"--double-reply", nullptr, nullptr, "fault: the take-picture reply is sent twice",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.faults.bDoubleTakeReply = true); }},
    {"--late-mark", nullptr, nullptr, "fault: a stray data mark 150 ms after every stop reply",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.faults.bLateDataMark = true); }},
    {"--keep-sending", nullptr, nullptr,
     "with --paced: go on sending while the port is closed, as a UART (unread bytes are lost)",
     [](CCamSimOptions& o, const std::string&, std::string&)
     { return (o.cfg.faults.bKeepSending = true); }},
    {"--help", "-h", nullptr, "show this text and exit (also -h)",
     [](CCamSimOptions& o, const std::string&, std::string&) { return (o.bHelp = true); }},
    {"--version", "-V", nullptr, "print the version and exit (also -V)",
     [](CCamSimOptions& o, const std::string&, std::string&) { return (o.bVersion = true); }},
};

// Every word is an option: a stray argument is refused as one.
const COptionSyntax kSyntax = {.bInlineValue = false};
} // namespace

// Options accepted before a bad one may already have been stored in opts, so a caller should not
// use opts after a false return.
bool ParseCamSimOptions(int argc, const char* const* argv, CCamSimOptions& opts,
                        std::string& strError)
{
    // Skips the program name in argv[0]; argc must be at least 1 for this range to be valid.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The function passed after kSyntax refuses whatever word it is given and puts that word in
    // the message, for example "unknown option foo".
    return ParseOptions<CCamSimOptions>(
        args, kOptions, opts, kSyntax,
        [](const std::string& arg, std::string& error)
        { return (error = "unknown option " + arg), false; },
        strError);
}

std::string CamSimUsage()
{
    std::string text =
        "Usage: kmv210-camsim [OPTION]...\n"
        "A virtual KM-V210 camera on a pseudo-terminal. Prints the slave device's path\n"
        "on one line and runs until interrupted (SIGINT or SIGTERM).\n\n";
    // One help line per row, in table order, so the order of kOptions is also the order the user
    // reads.
    for (const auto& option : kOptions)
        text += OptionHelpLine(option, 24, false);
    return text;
}
