// Line settings through Linux termios2, which carries any speed (BOTHER with
// the rate in c_ispeed/c_ospeed), 128000 and 256000 baud included.
//
// <asm/termbits.h> defines its own struct termios, which clashes with the C
// library's <termios.h>; so this code lives in a translation unit of its own
// and hands the kernel's structure around as an opaque block.
//
//   Termios2Get      read the device's settings (TCGETS2)
//   Termios2Set      apply settings at once (TCSETS2)
//   Termios2Build    raw line with the given speed and framing, no flow control
//   Termios2Matches  whether read-back settings are the ones applied
#pragma once

#include "serial/LineSettings.h"

// A struct termios2, opaque outside SerialTermios2.cpp.
struct CTermios2
{
    alignas(8) unsigned char raw[64];
};

int Termios2Get(int fd, CTermios2& state);
int Termios2Set(int fd, const CTermios2& state);
// EINVAL when a value cannot be set (speed 0 or above 4000000, unknown
// parity, data bits outside 5..8, stop bits other than 1 and 2).
int Termios2Build(CTermios2& state, const CLineSettings& line);
// Same framing, flow control, raw mode and read thresholds; speeds within 3%
// (a driver may report the rate its divider really gives).
bool Termios2Matches(const CTermios2& wanted, const CTermios2& actual);
