#include "app/WindowTexts.h"

#include "capture/CaptureWorkflow.h"
#include "platform/StrFormat.h"

std::string SilenceLine(const CSilence& s)
{
    const std::string where = StrFormat("at %u baud on %s", unsigned(s.nBaud), s.strDevice.c_str());
    const std::string secs = SecondsText(s.dwSilenceMs);
    if (s.PictureData())
        return StrFormat("Picture data stopped after %u of %u bytes: nothing for %s s %s: check "
                         "the cable and the power",
                         unsigned(s.dwGot), unsigned(s.dwExpected), secs.c_str(), where.c_str());
    return StrFormat("No answer from the camera for %s s %s: check the rate, the SN and the power",
                     secs.c_str(), where.c_str());
}

std::string PortLostLine(const std::string& strDevice)
{
    return StrFormat("Lost %s (unplugged?): the port was closed; plug the camera in and press Open",
                     strDevice.c_str());
}
