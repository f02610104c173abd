/*
 * Keeps the speed codes in one constant table and answers lookups by speed, by code pair and by
 * search rank with linear scans over it.
 */
#include "camera/CameraRates.h"

#include <algorithm>

namespace
{
constexpr CCameraRate kRates[] = {
    {9600, 0xAE, 0xC8, 4},  {19200, 0x56, 0xE4, 3},  {38400, 0x2A, 0xF2, 0},
    {57600, 0x1C, 0x4C, 2}, {115200, 0x0D, 0xA6, 1},
};
} // namespace

std::span<const CCameraRate> CameraRates()
{
    // The span views static storage, so it stays valid for the whole run.
    return kRates;
}

const CCameraRate* FindCameraRate(unsigned nBaud)
{
    for (const CCameraRate& rate : kRates)
        if (rate.nBaud == nBaud)
            return &rate;
    return nullptr;
}

const CCameraRate* FindCameraRateByCode(BYTE b1, BYTE b0)
{
    for (const CCameraRate& rate : kRates)
        if (rate.b1 == b1 && rate.b0 == b0)
            return &rate;
    return nullptr;
}

std::vector<unsigned> CameraSearchOrder()
{
    std::vector<const CCameraRate*> ranked;
    for (const CCameraRate& rate : kRates)
        ranked.push_back(&rate);
    // The ranks are distinct, so the unstable sort still gives one order: 38400, 115200, 57600,
    // 19200, 9600.
    std::sort(ranked.begin(), ranked.end(),
              [](const CCameraRate* a, const CCameraRate* b)
              { return a->nSearchRank < b->nSearchRank; });
    std::vector<unsigned> order;
    for (const CCameraRate* rate : ranked)
        order.push_back(rate->nBaud);
    return order;
}
