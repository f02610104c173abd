// The host's line speed on the pseudo-terminal, and what a speed mismatch
// does to the bytes.
//
// ReadLineSpeed asks the kernel for the terminal's speed with TCGETS2, which
// reports any rate in baud (not only the B-constants). It lives in its own
// translation unit because <asm/termbits.h> cannot share one with
// <termios.h>.
//
// Threads: plain functions, safe on any thread.
#pragma once

#include <cstdint>

// The output speed in baud of the terminal on fd, or 0 when it cannot be read.
unsigned ReadLineSpeed(int fd);

// What a byte sent at one speed looks like to a receiver at another: a fixed
// scramble, so that tests can rely on it, that changes every byte value
// (b ^ rotl(b, 3) always has even parity, and 0xA7 has odd parity).
inline uint8_t GarbleByte(uint8_t b)
{
    return uint8_t(((b << 3) | (b >> 5)) ^ 0xA7);
}
