// Prints how long the paced camera takes to send 3840 bytes (a 3830-byte
// read and its two marks) at 38400 and 115200 baud, against the line-rate
// figure and an unpaced run of the same read as the baseline.
#include "sim/VirtualCamera.h"
#include "tests/sim/SimTestUtil.h"

#include <chrono>
#include <cstdio>

namespace
{
double TimeRead(unsigned baud, bool paced)
{
    CCamSimConfig cfg;
    cfg.nBaud = baud;
    cfg.bPaced = paced;
    CVirtualCamera camera(cfg);
    if (!camera.Start())
        return -1;
    CHostPort host(camera.SlavePath(), baud);
    const Bytes frame = frames::ReadData(0, 0, 3830);
    auto start = std::chrono::steady_clock::now();
    host.Write(frame);
    Bytes got = host.Read(3840, 30000);
    auto end = std::chrono::steady_clock::now();
    if (got.size() != 3840)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}
} // namespace

int main()
{
    for (unsigned baud : {38400u, 115200u})
    {
        const double expected = 3840.0 * 10 / baud;
        const double baseline = TimeRead(baud, false);
        const double paced = TimeRead(baud, true);
        printf("%6u baud: paced %.4f s, line rate %.4f s, ratio %.4f; unpaced baseline %.4f s\n",
               baud, paced, expected, paced / expected, baseline);
    }
    return 0;
}
