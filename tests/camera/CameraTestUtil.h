// Small helpers for the camera tests: byte strings written as text, and the
// engine's command queue read without changing it.
#pragma once

#include "camera/SerialCamera.h"
#include "tests/support/TestSupport.h"

#include <string>
#include <vector>

// "76 SN 26 00 'Init end\r\n'": two-digit hex bytes, SN for the serial
// number, and text between single quotes taken byte for byte.
Bytes B(const std::string& pattern, int sn = 0);
Bytes Text(const std::string& text);

// The queue, oldest first; the engine's queue is the same afterwards.
std::vector<int> QueueOf(CSerialCamera& engine);

// Hands every byte to OnReceiveByte, one call per byte, as the driver does.
void Feed(CSerialCamera& engine, const Bytes& bytes);

// Sets g_nSerialNumber and applies it to the engine's frames.
void UseSerialNumber(CSerialCamera& engine, int sn);
