// The C run-time's path splitter: drive ("C:"), folder (with its trailing
// separator), file name and extension (with its dot), each into a fixed
// buffer. A part longer than its buffer is cut to fit, terminating null
// included; nothing is ever written past a buffer. Both '/' and '\\' separate
// folders.
//
// Threads: pure function.
#pragma once

#include <cstddef>

constexpr size_t MAX_DRIVE = 3;
constexpr size_t MAX_DIR = 256;
constexpr size_t MAX_FNAME = 256;
constexpr size_t MAX_EXT = 256;

void SplitPath(const char* path, char (&drive)[MAX_DRIVE], char (&dir)[MAX_DIR],
               char (&fname)[MAX_FNAME], char (&ext)[MAX_EXT]);
