/*
 * Turns a silence or a lost device into one line of text for the user. SilenceLine tests its cases
 * from the narrowest to the widest and returns at the first that fits, so the order of the tests
 * is part of the result. The last line serves a silence that is neither about the stop reply nor
 * about picture data.
 */
#include "app/WindowTexts.h"

#include "camera/SerialCamera.h"
#include "capture/CaptureWorkflow.h"
#include "platform/StrFormat.h"

std::string SilenceLine(const CSilence& s, const std::string& strPort)
{
    // The limit as the user set it: the extra line time a block is allowed
    // is the watchdog's business.
    const std::string secs = SecondsText(s.dwSilenceMs);
    const char* port = strPort.c_str();
    if (s.nAwaited == CMD_STOP_PHOTO) // the stop goes out only after the whole picture came
        return StrFormat("The picture came, but no stop reply on %s for %s s: check the cable",
                         port, secs.c_str());
    // All expected bytes are in and only the mark is missing, so no counts are given: 12000 of
    // 12000 ends here, 11990 of 12000 falls to the next test.
    if (s.PictureData() && s.verdict == ETransferVerdict::NoClosingMark && s.dwGot >= s.dwExpected)
        return StrFormat("No closing mark after the picture on %s for %s s: check the cable", port,
                         secs.c_str());
    if (s.PictureData() && s.verdict == ETransferVerdict::NoClosingMark)
        return StrFormat("No closing mark on %s for %s s after %u of %u bytes: check the cable",
                         port, secs.c_str(), unsigned(s.dwGot), unsigned(s.dwExpected));
    // Picture data with a verdict other than NoClosingMark; the two tests above must come first or
    // this one would take their cases.
    if (s.PictureData())
        return StrFormat("No picture data on %s for %s s after %u of %u bytes: check the cable",
                         port, secs.c_str(), unsigned(s.dwGot), unsigned(s.dwExpected));
    return StrFormat("No answer on %s for %s s at %u baud: check the rate, the SN and the power",
                     port, secs.c_str(), unsigned(s.nBaud));
}

std::string PortLostLine(const std::string& strDevice)
{
    return StrFormat("Lost %s (unplugged?): the port was closed; plug the camera in and press Open",
                     strDevice.c_str());
}
