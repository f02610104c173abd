// The virtual camera's pictures: a test pattern encoded as a real JPEG (small
// and flat, for tests that need exact bytes), or a photo-like scene of a real
// camera's size (for the demo, kmv210-camsim and benchmarks).
//
// The pattern is eight colour bars over a grey ramp, a white block whose
// place moves with every shot, and the shot number in large digits, so that
// no two shots give the same bytes.
//
// Threads: plain functions, safe on any thread.
#pragma once

#include <cstdint>
#include <vector>

// JPEG bytes (baseline, YCbCr 4:2:0) of the pattern at width x height and
// libjpeg quality 1..100; empty when the encoder fails.
std::vector<uint8_t> MakeTestPicture(int width, int height, unsigned shotNumber, int quality);

// JPEG bytes of a photo-like scene: sky, hills and ground with textures of
// several scales, a few objects, and sensor noise, all moving with the shot
// number. At the default quality (80) it encodes to the sizes a real camera
// sends: about 20-35 KB at 320x240 and 50-100 KB at 640x480.
std::vector<uint8_t> MakePhotoPicture(int width, int height, unsigned shotNumber, int quality);

// Encodes width x height RGB pixels (rows top first, 3 bytes a pixel) as the
// two makers do; false when the sizes disagree or the encoder fails.
bool EncodeRgbJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality,
                   std::vector<uint8_t>& jpeg);
