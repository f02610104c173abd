// The window's words for what the capture core reports as values: each text
// here is the one the window has always shown for that value.
#pragma once

#include "capture/CaptureView.h"

#include <string>

// The error line when the line went silent.
std::string SilenceLine(const CSilence& silence);
// The error line when the port's device has gone.
std::string PortLostLine(const std::string& strDevice);
