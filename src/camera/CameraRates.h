// The camera's own line speeds: the five it can be set to, their codes in
// the line-speed command (B1 B0), and the order in which a search tries them
// (its out-of-the-box speed first, then the speeds people raise it to).
//
// The port itself can be opened at more speeds (128000, 256000): those have
// no code, so the camera cannot be set to them.
//
// Threads: the table is constant; every function may be called from any
// thread.
#pragma once

#include "platform/Types.h"

#include <span>
#include <vector>

struct CCameraRate
{
    unsigned nBaud;
    BYTE b1;         // byte 5 of the line-speed frame
    BYTE b0;         // byte 6
    int nSearchRank; // 0 is tried first
};

// Every rate, slowest first.
std::span<const CCameraRate> CameraRates();
// The rate of a speed in baud, or null when the camera has no code for it.
const CCameraRate* FindCameraRate(unsigned nBaud);
// The rate of a code, or null when no speed has it.
const CCameraRate* FindCameraRateByCode(BYTE b1, BYTE b0);
// The speeds in the order a search tries them.
std::vector<unsigned> CameraSearchOrder();
