// What the capture benchmarks share: the realistic pictures they move, the
// line-time bound of one picture's exchange, and CPU time read per thread.
//
// Threads: plain functions, safe on any thread.
#pragma once

#include "sim/CameraModel.h"
#include "sim/TestPicture.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench
{
using Clock = std::chrono::steady_clock;

// Photo-like pictures made before the run and served as files, so that no
// picture is encoded while the clock runs.
inline std::vector<std::vector<uint8_t>> PhotoPictures(int width, int count)
{
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back(
            MakePhotoPicture(width, width * 3 / 4, unsigned(i + 1), JpegQualityForRate(0x36)));
    return pictures;
}

// One picture's bytes on the wire from the take-picture frame to the stop
// frame, both ways: frames, replies, marks and data.
struct CExchangeBytes
{
    size_t host = 0;
    size_t camera = 0;
};

inline CExchangeBytes ExchangeBytes(size_t length, bool bBlocks)
{
    const size_t reads = bBlocks ? (length + 511) / 512 : 1;
    CExchangeBytes b;
    b.host = 5 + 5 + 16 * reads + 5;        // take picture, read length, reads, stop
    b.camera = 5 + 9 + 10 * reads + length; // two replies, two marks a read, the data
    return b;
}

// 10 bits per byte.
inline double LineSeconds(size_t bytes, unsigned baud)
{
    return double(bytes) * 10.0 / baud;
}

// Seconds of CPU (user and system) used so far by this process's threads
// with one of the given names (as pthread_setname_np set them), from the
// scheduler's nanosecond run time of each thread.
inline double ThreadCpuSeconds(const std::set<std::string>& names)
{
    double seconds = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir))
    {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        if (!names.count(comm))
            continue;
        unsigned long long runNs = 0;
        std::ifstream(base + "/schedstat") >> runNs;
        seconds += double(runNs) * 1e-9;
    }
    closedir(dir);
    return seconds;
}

// The receive side of the host: the engine's receive thread and the port's
// monitoring thread that hands it every byte.
inline double ReceiveSideCpuSeconds()
{
    return ThreadCpuSeconds({"RecvBufProc", "SerialMonitor"});
}
} // namespace bench
