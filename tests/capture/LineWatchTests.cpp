// The silence a watcher may claim: only over time it spent looking.
#include "capture/LineWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Ms = std::chrono::milliseconds;

struct Look
{
    // Counted from the watch's start, not from the look before.
    int atMs;
    bool bMoved;
};

struct LineWatchCase
{
    const char* what;
    std::vector<Look> looks;
    int silentMs; // after the last look
};

// The watch starts at 0 and allows gaps of up to 150 ms. In the fifth case the look at 400 comes
// 390 ms after the one at 10, so the count restarts there and the look at 600 gives 200.
const LineWatchCase kCases[] = {
    {"steady looks at a still line", {{10, false}, {100, false}, {200, false}, {300, false}}, 300},
    {"a movement starts the count afresh",
     {{100, false}, {150, true}, {250, false}, {300, false}},
     150},
    {"a look long after the last proves nothing", {{10, false}, {400, false}}, 0},
    {"a gap of exactly the longest allowed still counts", {{100, false}, {250, false}}, 250},
    {"after a long gap the count runs from the late look",
     {{10, false}, {400, false}, {500, false}, {600, false}},
     200},
    {"a movement seen after a long gap", {{10, false}, {400, true}, {450, false}}, 50},
    {"no look at all yet", {}, 0},
};

TEST(LineWatch, SilenceCountsOnlyTimeSpentWatching)
{
    const auto start = CLineWatch::Clock::now();
    for (const LineWatchCase& c : kCases)
    {
        // A new watch for each case, so nothing carries over; silent stays zero when a case has no
        // looks.
        CLineWatch watch(start, Ms(150));
        CLineWatch::Clock::duration silent{};
        for (const Look& look : c.looks)
            silent = watch.Look(start + Ms(look.atMs), look.bMoved);
        EXPECT_EQ(std::chrono::duration_cast<Ms>(silent).count(), c.silentMs) << c.what;
    }
}

TEST(LineWatch, RestartAndANewGapApplyFromTheNextLook)
{
    // The gap runs from the previous look, the silence from the restart: the look at 600 is 400 ms
    // after the one at 200 but 480 ms after 120.
    const auto start = CLineWatch::Clock::now();
    CLineWatch watch(start, Ms(150));
    EXPECT_EQ(watch.Look(start + Ms(100), false), Ms(100));
    watch.Restart(start + Ms(120));
    EXPECT_EQ(watch.Look(start + Ms(200), false), Ms(80)) << "counted from the restart";
    watch.SetMaxGap(Ms(500));
    EXPECT_EQ(watch.Look(start + Ms(600), false), Ms(480)) << "a gap of 400 ms is allowed now";
    watch.SetMaxGap(Ms(100));
    EXPECT_EQ(watch.Look(start + Ms(750), false), Ms(0)) << "150 ms is too long now";
}
} // namespace
