// What the serial driver needs of the objects around it.
//
// ISerialReceiver gets every received byte, one at a time, on the monitoring
// thread. ISerialPortOwner is the driver's owner (the main window, the command
// line): it names the receiver and is told of every failed step as a value.
#pragma once

#include "platform/Types.h"
#include "serial/PortFailure.h"

#include <string>

class ISerialReceiver
{
public:
    virtual ~ISerialReceiver() = default;
    // Called on the monitoring thread with count 1; must copy the byte and
    // return quickly.
    virtual void OnReceiveByte(const BYTE* pData, WORD count) = 0;
};

class ISerialPortOwner
{
public:
    virtual ~ISerialPortOwner() = default;
    // The receiver of every byte (the owner's camera engine); may be null.
    virtual ISerialReceiver* GetSerialReceiver() = 0;
    // Shows text as an error line; callable from any thread.
    virtual void LogError(std::string text) = 0;
    // A step of the driver failed: a configuration call during Init (on the
    // thread that called Init), a read or write on the monitoring thread, or
    // a frame written short. Called with no lock of the driver held; it may
    // wait for the user. The default does what the window shows: the box
    // "Application Error" with PortFailureText, or for a short write that
    // text as an error line (LogError).
    virtual void OnPortFailure(const CPortFailure& f);
    // The device has gone (unplugged, the far end closed): called once, on the
    // monitoring thread, after OnPortFailure. The port stays open until the
    // owner closes it; it must not close it from inside this call.
    virtual void OnPortHangUp() {}
};
