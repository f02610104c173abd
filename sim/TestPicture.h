// The virtual camera's pictures: a test pattern encoded as a real JPEG.
//
// The pattern is eight colour bars over a grey ramp, a white block whose
// place moves with every shot, and the shot number in large digits, so that
// no two shots give the same bytes.
//
// Threads: a plain function, safe on any thread.
#pragma once

#include <cstdint>
#include <vector>

// JPEG bytes (baseline, YCbCr 4:2:0) of the pattern at width x height and
// libjpeg quality 1..100; empty when the encoder fails.
std::vector<uint8_t> MakeTestPicture(int width, int height, unsigned shotNumber, int quality);
