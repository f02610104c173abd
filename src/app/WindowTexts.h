// The window's words for what the capture core reports as values: each text
// here is the one the window has always shown for that value.
#pragma once

#include "capture/CaptureView.h"

#include <string>

// The error line when the line went silent, naming the port as the window
// does (COMn): it must fit the one-line log, so the device and its path are
// left to the log history. Its advice fits what was awaited.
std::string SilenceLine(const CSilence& silence, const std::string& strPort);
// The error line when the port's device has gone.
std::string PortLostLine(const std::string& strDevice);
