// The command line's words for what the capture core reports as values: a
// port or open failure, an exchange that ended without success, a silent
// line. Each is one line after "kmv210-cli: ", in plain terms, naming the
// device. The window words the same values its own way (src/app).
#pragma once

#include "camera/ExchangeFailure.h"
#include "capture/CaptureView.h"
#include "capture/PictureOutcome.h"
#include "serial/PortFailure.h"

#include <string>

std::string CliOpenFailureText(const COpenFailure& f);
std::string CliPortFailureText(const CPortFailure& f);
std::string CliExchangeFailureText(const CExchangeFailure& f, const std::string& strDevice);
std::string CliSilenceText(const CSilence& s);
// What became of a picture that is not whole; where its bytes are kept is
// named only when they are there. Empty for a whole picture.
std::string PlainPictureOutcome(const CPictureOutcome& outcome, const std::string& device);
// A message box's text on one line: line breaks and runs of blanks become
// one blank (the remaining boxes are rare: a thread that had to be
// abandoned, a failed rename).
std::string OneLine(const std::string& text);

// text as a JSON string, quotes included: UTF-8 passes as it is, '"', '\\'
// and control characters are escaped, and each byte that is not part of
// well-formed UTF-8 (a device path may hold any byte) becomes \udcXX, the
// lone surrogate Python's surrogateescape turns back into that byte.
std::string JsonString(const std::string& text);
