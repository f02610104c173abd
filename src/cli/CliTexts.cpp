/*
 * Turns failure values into one-line English messages and quotes text for JSON. Each function
 * works from its arguments alone and keeps no state, so a caller may combine the results freely.
 * The failure texts test the most telling cause first and fall back to strerror of the stored
 * errno value, or to a general phrase, when nothing plainer fits. StepText and Utf8Length are
 * helpers for CliPortFailureText and JsonString.
 */
#include "cli/CliTexts.h"

#include "camera/CameraCommands.h"
#include "camera/SerialCamera.h"
#include "capture/CaptureWorkflow.h"
#include "platform/StrFormat.h"
#include "serial/SerialDevice.h"

#include <cerrno>
#include <cstring>

namespace
{
// What the driver was doing at each step, for a user who does not know the
// system calls' names.
const char* StepText(EPortStep step)
{
    // There is no default label, so a compiler that checks enum switches can point out a step
    // added later. ShortWrite has no phrase here because CliPortFailureText words it from the byte
    // counts before it would call this.
    switch (step)
    {
    case EPortStep::GetCommState:
        return "cannot read the line settings";
    case EPortStep::BuildCommDcb:
        return "cannot make the line settings";
    case EPortStep::SetCommState:
        return "cannot apply the line settings";
    case EPortStep::SetCommTimeouts:
        return "cannot set the time-outs";
    case EPortStep::SetCommMask:
        return "cannot set the events to watch";
    case EPortStep::ClearCommError:
        return "cannot read the input queue";
    case EPortStep::ReadFile:
        return "cannot read from the device";
    case EPortStep::WaitCommEvent:
        return "cannot watch the device";
    case EPortStep::WriteFile:
    case EPortStep::WriteFileWait:
        return "cannot write to the device";
    case EPortStep::ShortWrite:
        break;
    }
    return "cannot use the device";
}
} // namespace

std::string CliOpenFailureText(const COpenFailure& f)
{
    const char* device = f.strDevice.c_str();
    // Tested before bSettings: ENOTTY can also come from a settings call, and these words tell the
    // user more than "cannot set the line settings".
    if (f.nError == ENOTTY)
        return StrFormat("%s is not a serial device", device);
    if (f.bSettings)
        return StrFormat("cannot set the line settings of %s: %s", device, std::strerror(f.nError));
    switch (f.nError)
    {
    // ENODEV and ENXIO join ENOENT because a device node can exist with no device behind it, and
    // the remedy for the user is the same.
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return StrFormat(
            "cannot open %s: no such device (check that it is plugged in, or give the device with "
            "--port PATH)",
            device);
    case EACCES:
    case EPERM:
        return StrFormat("cannot open %s: permission denied (%s)", device, kDialoutHint);
    case EBUSY:
        return StrFormat("cannot open %s: busy in another program (close the program that uses it "
                         "and try again)",
                         device);
    default:
        return StrFormat("cannot open %s: %s", device, std::strerror(f.nError));
    }
}

std::string CliPortFailureText(const CPortFailure& f)
{
    std::string what;
    // The order matters. A short write is told by its counts and never looks at nError; with
    // dwWritten 3 and dwLength 5 it reads "only 3 of the 5 bytes of a frame could be written". EIO
    // is worded as a hang-up even when bHungUp is not set, so StepText and strerror serve only the
    // errors left over.
    if (f.step == EPortStep::ShortWrite)
        what = StrFormat("only %u of the %u bytes of a frame could be written",
                         unsigned(f.dwWritten), unsigned(f.dwLength));
    else if (f.nError == ENOTTY)
        what = "not a serial device";
    else if (f.bHungUp || f.nError == EIO)
        what = "the device was unplugged (it hung up)";
    else
        what = std::string(StepText(f.step)) + ": " + std::strerror(f.nError);
    return "port error on " + f.strDevice + ": " + what;
}

std::string CliExchangeFailureText(const CExchangeFailure& f, const std::string& strDevice)
{
    switch (f.kind)
    {
    case EExchangeFailure::LengthZero:
        return "the camera on " + strDevice + " reported a picture length of 0";
    case EExchangeFailure::LengthOverLimit:
        return StrFormat(
            "the camera on %s reported a picture length of %lu bytes, more than the %lu a picture "
            "can have",
            strDevice.c_str(), static_cast<unsigned long>(f.dwValue),
            static_cast<unsigned long>(kMaxImageLength));
    case EExchangeFailure::ResetUnknownText:
        return "the camera on " + strDevice + " answered the reset with unrecognised text";
    }
    // Reached only by a kind that has no case above, so the result is never empty.
    return "the camera on " + strDevice + " failed";
}

std::string CliSilenceText(const CSilence& s)
{
    const std::string secs = SecondsText(s.dwSilenceMs);
    if (s.PictureData())
    {
        // CutShort means data is missing, and both counts are given. Otherwise only the mark is
        // missing: 512 of 2048 bytes gives "no closing data mark after 512 of 2048 picture bytes",
        // while 2048 of 2048 leaves the counts out because they would add nothing.
        std::string what;
        if (s.verdict == ETransferVerdict::CutShort)
            what = StrFormat("only %u of %u picture bytes arrived, then nothing", unsigned(s.dwGot),
                             unsigned(s.dwExpected));
        else if (s.dwGot < s.dwExpected) // read in blocks: the block came, its mark did not
            what = StrFormat("no closing data mark after %u of %u picture bytes", unsigned(s.dwGot),
                             unsigned(s.dwExpected));
        else
            what = "no closing data mark after the picture data";
        return StrFormat("timeout on %s: %s for %s s (check the cable and the power)",
                         s.strDevice.c_str(), what.c_str(), secs.c_str());
    }
    // Both the table entry and its pszAwaited may be null; either way the general "no answer from
    // the camera" is used.
    const CCameraCommand* pCommand = FindCameraCommand(s.nAwaited);
    const char* what =
        pCommand && pCommand->pszAwaited ? pCommand->pszAwaited : "no answer from the camera";
    // The stop goes out only after the whole picture came: the rate and the
    // serial number were right.
    const char* advice = s.nAwaited == CMD_STOP_PHOTO
                             ? "the picture came whole; check the cable and the power"
                             : "check --baud, --sn and the power";
    return StrFormat("timeout on %s: %s for %s s (%s)", s.strDevice.c_str(), what, secs.c_str(),
                     advice);
}

std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        const bool blank = c == '\n' || c == '\r' || c == ' ' || c == '\t';
        // A blank is dropped at the start and after another blank, so a run shrinks to one. "\n
        // Port\r\n lost \n" becomes "Port lost " here, and the loop below takes off the last
        // blank.
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string PlainPictureOutcome(const CPictureOutcome& outcome, const std::string& device)
{
    const std::string& path = outcome.strPath;
    // Copied into a string at once, since a later strerror call may overwrite the buffer it
    // returns. An nErrno of 0 gives an empty reason instead of the text for "Success".
    const std::string why = outcome.nErrno ? std::strerror(outcome.nErrno) : "";
    switch (outcome.result)
    {
    case EPictureResult::CreateFailed:
        return "cannot create the picture's file " + path + ": " + why;
    case EPictureResult::WriteFailed:
        return "cannot write the picture's file " + path + ": " + why +
               " (what was written is deleted)";
    case EPictureResult::DeleteFailed:
        return "cannot delete the earlier picture " + path + ": " + why;
    case EPictureResult::Vanished:
        return "the picture from " + device + " was written to " + path +
               ", which was removed meanwhile: its bytes are lost";
    // For these three results the bytes are still in the file, so the verdict on the bytes decides
    // the text. The cases above return early because the closing sentence, which says the bytes
    // are kept in path, would not suit them.
    case EPictureResult::Shown:
    case EPictureResult::ShowFailed:
    case EPictureResult::SaveRefused:
        break;
    }
    const char* pszWhy = "";
    switch (outcome.verdict)
    {
    case EPictureVerdict::Complete:
        return std::string();
    case EPictureVerdict::Empty:
        pszWhy = "it has no bytes";
        break;
    case EPictureVerdict::NoStartMark:
        pszWhy = "it does not begin with FF D8";
        break;
    case EPictureVerdict::NoEndMark:
        pszWhy = "it is cut short: no end mark FF D9";
        break;
    case EPictureVerdict::TrailingBytes:
        pszWhy = "bytes that are not padding follow its end mark FF D9";
        break;
    }
    return "the picture from " + device + " is not a whole JPEG (" + pszWhy + "); its " +
           std::to_string(outcome.dwBytes) + " bytes are kept in " + path;
}

namespace
{
// The length of the well-formed UTF-8 sequence at p (of n bytes left), or 0.
size_t Utf8Length(const unsigned char* p, size_t n)
{
    // Reads p[0] unchecked, so n must be at least 1. C0, C1 and F5 to FF fall through to 0: the
    // first two could only start overlong forms, the others lie beyond Unicode's range.
    const unsigned char c = p[0];
    size_t len;
    unsigned lo = 0x80, hi = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0; // no overlong form
        else if (c == 0xED)
            hi = 0x9F; // no surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    }
    else
        return 0;
    // The length test comes first so that p[1] is not read past the end. For E2 82 AC, len is 3,
    // 82 lies within 80 to BF, and the loop below accepts AC, so the result is 3; with only E2 82
    // left it is 0.
    if (n < len || p[1] < lo || p[1] > hi)
        return 0;
    // Only the second byte has a narrowed range; the third and fourth may be any continuation
    // byte.
    for (size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return len;
}
} // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // The loop header does not advance i; every path through the body must do so, or the loop
    // would not end.
    for (size_t i = 0; i < n;)
    {
        const unsigned char c = p[i];
        if (c >= 0x80)
        {
            if (size_t len = Utf8Length(p + i, n - i))
            {
                out.append(text, i, len);
                i += len;
            }
            else
                out += StrFormat("\\udc%02x", c), ++i;
            continue;
        }
        ++i;
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += StrFormat("\\u%04x", c);
            else
                out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
