/*
 * Words a CPortFailure for the user and sends the text to where it is shown. PortFailureText
 * builds the text, asking PortStepCall for the call's name and CommErrorText for the reason.
 * ShowPortFailure picks the place by the step, and ISerialPortOwner::OnPortFailure gives it the
 * owner's LogError for short writes.
 */
#include "serial/PortFailure.h"

#include "platform/MessageBox.h"
#include "platform/StrFormat.h"
#include "serial/SerialDevice.h"
#include "serial/SerialOwner.h"

const char* PortStepCall(EPortStep step)
{
    switch (step)
    {
    case EPortStep::GetCommState:
        return "GetCommState()";
    case EPortStep::BuildCommDcb:
        return "BuildCommDCB()";
    case EPortStep::SetCommState:
        return "SetCommState()";
    case EPortStep::SetCommTimeouts:
        return "SetCommTimeouts()";
    case EPortStep::SetCommMask:
        return "SetCommMask()";
    case EPortStep::ClearCommError:
        return "ClearCommError()";
    case EPortStep::ReadFile:
        return "ReadFile()";
    case EPortStep::WriteFile:
    // Serves direct callers of PortStepCall; PortFailureText returns before it would ask for a
    // short write's name.
    case EPortStep::ShortWrite:
        return "WriteFile()";
    case EPortStep::WriteFileWait:
        return "GetOverlappedResults() in WriteFile()";
    case EPortStep::WaitCommEvent:
        return "WaitCommEvent()";
    }
    // Every enumerator returns above, so only a value outside the enumeration gets here.
    return "";
}

std::string PortFailureText(const CPortFailure& f)
{
    // A short write has no error code, so its text gives the byte counts and the frame instead.
    if (f.step == EPortStep::ShortWrite)
        return StrFormat("WARNING: WriteFile() error.. Bytes Sent: %d; Message Length: %d %s\n",
                         static_cast<int>(f.dwWritten), static_cast<int>(f.dwLength),
                         f.strFrameText.c_str());
    return StrFormat("WARNING:  %s Failed with the following error: \n%s\nPort: %d\n",
                     PortStepCall(f.step), CommErrorText(f.nError).c_str(),
                     static_cast<int>(f.nPort));
}

// What the window has always done with a failure: a short write is an error
// line, every other failure a box that waits for the user.
void ShowPortFailure(const CPortFailure& f, const std::function<void(std::string)>& fnLogError)
{
    if (f.step == EPortStep::ShortWrite)
        fnLogError(PortFailureText(f));
    else
        ShowMessageBox(PortFailureText(f), "Application Error", MbIcon::Error);
}

void ISerialPortOwner::OnPortFailure(const CPortFailure& f)
{
    ShowPortFailure(f, [this](std::string text) { LogError(std::move(text)); });
}
