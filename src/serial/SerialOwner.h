// What the serial driver needs of the objects around it.
//
// ISerialReceiver gets every received byte, one at a time, on the monitoring
// thread. ISerialPortOwner is the driver's owner (the main window): it names
// the receiver and takes the short-write warning as an error line.
#pragma once

#include "platform/Types.h"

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
    // The device has gone (unplugged, the far end closed): called once, on the
    // monitoring thread, after the failure's box. The port stays open until
    // the owner closes it; it must not close it from inside this call.
    virtual void OnPortHangUp() {}
};
