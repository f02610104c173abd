// The receive buffer against the plain model it stands for (an array whose
// remaining bytes move to the front after every removal), and the receive
// lock's exclusion and forced release.
#include "camera/RecvBuffer.h"
#include "camera/RecvLock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

namespace
{
// Random runs of every operation, checked after each one against a vector
// that erases from the front, so compaction and the moved head never show.
TEST(RecvBuffer, BehavesLikeAnArrayThatShiftsOnEveryRemoval)
{
    std::mt19937 random(7);
    CRecvBuffer buffer;
    std::vector<BYTE> model;
    for (int step = 0; step < 20000; ++step)
    {
        int op = static_cast<int>(random() % 10);
        size_t n = random() % 700;
        if (op < 4)
        {
            std::vector<BYTE> bytes(n);
            for (BYTE& b : bytes)
                b = static_cast<BYTE>(random() % 4 == 0 ? 0x76 : random());
            buffer.Append(bytes.data(), bytes.size());
            model.insert(model.end(), bytes.begin(), bytes.end());
        }
        else if (op < 7)
        {
            n = std::min(n, model.size());
            buffer.RemoveFront(n);
            model.erase(model.begin(), model.begin() + static_cast<long>(n));
        }
        else if (op == 7)
        {
            size_t keep = std::min<size_t>(4, model.size());
            n = std::min(n % 20, model.size() - keep);
            buffer.RemoveAfter(keep, n);
            model.erase(model.begin() + static_cast<long>(keep), model.begin() + static_cast<long>(keep + n));
        }
        else if (op == 8 && step % 50 == 0)
        {
            size_t keep = std::min(n, model.size());
            buffer.Truncate(keep);
            model.resize(keep);
        }
        else if (step % 500 == 0)
        {
            buffer.Clear();
            model.clear();
        }
        ASSERT_EQ(buffer.Size(), model.size()) << "step " << step;
        ASSERT_EQ(buffer.Snapshot(), model) << "step " << step;
        size_t expected = std::find(model.begin(), model.end(), 0x76) - model.begin();
        ASSERT_EQ(buffer.Find(0x76), expected == model.size() ? CRecvBuffer::npos : expected);
    }
}

TEST(RecvBuffer, FindPairStopsBeforeTheLastByte)
{
    CRecvBuffer buffer;
    const BYTE bytes[] = {'x', 'I', 'x', 'I', 'n', 'I'};
    buffer.Append(bytes, sizeof bytes);
    EXPECT_EQ(buffer.FindPair('I', 'n'), 3u);
    EXPECT_EQ(buffer.FindPair('I', 'n', 4), CRecvBuffer::npos);
    EXPECT_EQ(buffer.FindPair('n', 'I'), 4u);
}

TEST(RecvLock, IsRecursiveAndExcludesOtherThreads)
{
    CRecvLock lock;
    long counter = 0; // guarded by lock only
    auto work = [&] {
        for (int i = 0; i < 20000; ++i)
        {
            lock.Enter();
            EnterUnchecked(lock);
            ++counter;
            LeaveUnchecked(lock);
            lock.Leave();
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_FALSE(lock.HeldByCurrentThread());
}

// A holder that never leaves is dispossessed: a thread waiting for the lock
// gets it, and only the named holder can be dispossessed.
TEST(RecvLock, ForceReleaseLetsAWaiterIn)
{
    CRecvLock lock;
    std::atomic<CRecvLock::Token> holder{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> finish{false};
    std::thread stuck([&] {
        EnterUnchecked(lock);
        EnterUnchecked(lock);
        holder = CRecvLock::CurrentToken();
        while (!finish)
            std::this_thread::yield();
        // Dispossessed: it must not Leave.
    });
    ASSERT_TRUE(WaitUntil([&] { return holder != 0; }));
    std::thread waiter([&] {
        lock.Enter();
        entered = true;
        lock.Leave();
    });
    EXPECT_FALSE(lock.ForceRelease(CRecvLock::CurrentToken()));
    EXPECT_FALSE(entered);
    EXPECT_TRUE(lock.ForceRelease(holder));
    EXPECT_TRUE(WaitUntil([&] { return entered.load(); }));
    waiter.join();
    finish = true;
    stuck.join();
    lock.Enter(); // free again
    EXPECT_TRUE(lock.HeldByCurrentThread());
    lock.Leave();
}
} // namespace
