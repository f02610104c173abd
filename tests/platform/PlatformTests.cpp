/*
 * Exercises events, threads, the stop loop, the lock, memory blocks, file helpers, tracing and
 * formatting against the running system. Most thread tests park a thread on an event, look at its
 * state while it cannot move, then set the event and join before reading the exit code. Those
 * events are locals captured by reference, so the join also has to come before the test returns.
 * Tests that depend on process-wide state, such as the descriptor limit or the count of live
 * blocks, restore it or compare with a value taken at the start.
 */
#include "platform/Event.h"
#include "platform/Files.h"
#include "platform/GlobalMem.h"
#include "platform/Lock.h"
#include "platform/StrFormat.h"
#include "platform/Thread.h"
#include "platform/Trace.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// A thread that ends with dwCode once ev is set.
std::shared_ptr<CThread> StartWaiter(CEvent& ev, DWORD dwCode, const char* pszName = nullptr)
{
    // The event is captured by reference and must outlive the thread; the exit code is copied.
    return CThread::Begin(
        [&ev, dwCode]() -> DWORD
        {
            ev.Wait(WAIT_INFINITE);
            return dwCode;
        },
        pszName);
}
} // namespace

TEST(EventTest, ManualResetStaysSignalledUntilReset)
{
    CEvent ev;
    EXPECT_FALSE(ev.Wait(0));
    ev.Set();
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_TRUE(ev.Wait(0)) << "a wait must not consume a manual-reset event";
    ev.Set();
    // Signals are not counted: one Reset undoes both Set calls.
    ev.Reset();
    EXPECT_FALSE(ev.Wait(0));
    EXPECT_FALSE(ev.IsSet());
}

// Out of descriptors: the event cannot have its eventfd. Its flag still
// works, and a wait that includes it fails with the reason instead of never
// seeing it.
TEST(EventTest, AnEventWithoutADescriptorFailsItsWaits)
{
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit none = old;
    // Only the soft limit drops to 0. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    CEvent broken;
    // Restored at once, before any check, because the next event and the test's own output may
    // need descriptors.
    setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_LT(broken.Fd(), 0);
    EXPECT_EQ(broken.CreateError(), EMFILE);
    broken.Set();
    EXPECT_TRUE(broken.IsSet());
    CEvent fine;
    // The broken event is set and the timeout is 0, yet the wait must report failure rather than
    // index 1: a set flag does not make up for the missing descriptor.
    CEvent* events[] = {&fine, &broken};
    // Cleared so that the EMFILE checked below can only come from the wait.
    errno = 0;
    EXPECT_EQ(WaitForAnyEvent(events, 2, 0), WAIT_FAILED_RESULT);
    EXPECT_EQ(errno, EMFILE);
    broken.Reset();
    EXPECT_FALSE(broken.IsSet());
}

TEST(EventTest, LowestSignalledIndexWins)
{
    CEvent a, b, c;
    CEvent* list[] = {&a, &b, &c};
    EXPECT_EQ(WaitForAnyEvent(list, 3, 0), WAIT_TIMEOUT_RESULT);
    // Set from last to first. Nothing is consumed, so each new event has to outrank those still
    // set: 2, then 1, then 0, and back to 1 once a is reset.
    c.Set();
    EXPECT_EQ(WaitForAnyEvent(list, 3, 0), 2);
    b.Set();
    EXPECT_EQ(WaitForAnyEvent(list, 3, 0), 1);
    a.Set();
    EXPECT_EQ(WaitForAnyEvent(list, 3, 0), 0);
    a.Reset();
    EXPECT_EQ(WaitForAnyEvent(list, 3, 0), 1);
}

TEST(EventTest, WaitsOnDescriptorAndReportsItsIndex)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    CEvent stop, send;
    // The position in this list is the result of the wait: 0 for stop, 1 for the pipe's read end,
    // 2 for send.
    std::vector<CWaitItem> items{CWaitItem::ForEvent(&stop), CWaitItem::ForFd(fds[0], POLLIN),
                                 CWaitItem::ForEvent(&send)};
    EXPECT_EQ(WaitForAny(items, 0), WAIT_TIMEOUT_RESULT);
    send.Set();
    EXPECT_EQ(WaitForAny(items, 0), 2);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(WaitForAny(items, 0), 1) << "descriptor before the later event";
    EXPECT_TRUE(items[1].revents & POLLIN);
    stop.Set();
    EXPECT_EQ(WaitForAny(items, 0), 0);
    close(fds[1]);
    // Index 0 would hide the pipe while stop is set. Reading the byte below empties the pipe, so
    // only the hang-up is left to wake the wait.
    stop.Reset();
    char ch;
    ASSERT_EQ(read(fds[0], &ch, 1), 1);
    EXPECT_EQ(WaitForAny(items, 0), 1) << "a closed writer is a hang-up on the reader";
    EXPECT_TRUE(items[1].revents & POLLHUP);
    close(fds[0]);
}

TEST(EventTest, WakesAnotherThreadWithoutPolling)
{
    CEvent ev;
    std::atomic<int> result{-100};
    auto thread = CThread::Begin(
        [&ev]() -> DWORD
        {
            // The index of the event becomes the exit code, so 0 below means that the wait ended
            // on ev.
            CEvent* list[] = {&ev};
            return static_cast<DWORD>(WaitForAnyEvent(list, 1));
        });
    ASSERT_TRUE(thread);
    // A join that times out returns false and leaves the thread joinable; the same handle is
    // joined again after Set.
    EXPECT_FALSE(thread->Join(50));
    ev.Set();
    EXPECT_TRUE(thread->Join(2000));
    EXPECT_EQ(thread->GetExitCode(), 0u);
    (void)result;
}

TEST(ThreadTest, ExitCodeIsStillActiveWhileRunning)
{
    CEvent go;
    auto thread = StartWaiter(go, 2, "test");
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_EQ(thread->GetExitCode(), STILL_ACTIVE);
    EXPECT_FALSE(thread->IsCurrent());
    go.Set();
    ASSERT_TRUE(thread->Join(2000));
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(thread->GetExitCode(), 2u);
}

TEST(ThreadTest, DroppedHandleLetsThreadFinish)
{
    // Static, because nobody joins this thread and it may still write here after a failed test has
    // returned. The assignment below clears it for a repeated run in the same process.
    static std::atomic<bool> done{false};
    done = false;
    {
        auto thread = CThread::Begin(
            []() -> DWORD
            {
                Sleep(20);
                done = true;
                return 0;
            });
        ASSERT_TRUE(thread);
    }
    // With the handle gone there is nothing to join, so the flag is the only sign that the thread
    // finished.
    EXPECT_TRUE(WaitUntil([] { return done.load(); }));
}

// The thread's captures go when its callable returns, before Join can see
// the end: nothing of the caller's stays alive (or leaks) behind a thread.
TEST(ThreadTest, CallableCapturesAreReleasedWhenTheThreadEnds)
{
    CEvent go;
    auto pShared = std::make_shared<int>(7);
    std::weak_ptr<int> watch = pShared;
    auto thread = CThread::Begin(
        [pShared, &go]() -> DWORD
        {
            go.Wait(WAIT_INFINITE);
            return static_cast<DWORD>(*pShared);
        });
    ASSERT_TRUE(thread);
    // Drops the test's own reference; from here on only the thread's callable keeps the int alive.
    pShared.reset();
    EXPECT_FALSE(watch.expired()) << "the running thread holds its capture";
    go.Set();
    ASSERT_TRUE(thread->Join(2000));
    EXPECT_EQ(thread->GetExitCode(), 7u);
    EXPECT_TRUE(watch.expired()) << "the capture outlived the thread";
}

// A thread that ends on the stop request: asked again each pass until it has
// ended, joined with its exit code, never treated as hung.
TEST(ThreadStopTest, ThreadThatEndsWithinThePassesIsJoined)
{
    CEvent stop;
    std::atomic<int> nSeen{0};
    // Ends at the third request it sees, so that the loop must ask again.
    auto thread = CThread::Begin(
        [&]() -> DWORD
        {
            CEvent* list[] = {&stop};
            while (WaitForAnyEvent(list, 1) == 0)
            {
                // The thread takes back the request itself. Without this the event would stay set
                // and one request would be counted three times.
                stop.Reset();
                if (++nSeen == 3)
                    return 2;
            }
            return 99;
        });
    ASSERT_TRUE(thread);
    int nRequests = 0;
    bool bHung = false;
    // The arguments after the thread are the look (is it still running?), the request made on each
    // pass, and the action for a thread that never ended.
    EXPECT_TRUE(StopThreadInPasses(
        thread.get(), [&] { return thread->IsRunning(); },
        [&]
        {
            ++nRequests;
            stop.Set();
        },
        [&] { bHung = true; }));
    EXPECT_FALSE(bHung);
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_EQ(thread->GetExitCode(), 2u);
    // Not an exact count: two requests that arrive before the thread resets the event merge into
    // one, so it may take more than three.
    EXPECT_GE(nRequests, 3);
    EXPECT_LT(nRequests, kStopPasses);
}

// A thread that ignores the request: after the last pass (and no further look
// at it) the abandon path runs while it still runs; the thread itself goes on.
TEST(ThreadStopTest, ThreadThatNeverEndsIsAbandonedAfterTheLastPass)
{
    CEvent release;
    auto thread = StartWaiter(release, 100);
    ASSERT_TRUE(thread);
    int nLooks = 0;
    int nRequests = 0;
    int nHung = 0;
    DWORD dwCodeWhenHung = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(StopThreadInPasses(
        thread.get(),
        [&]
        {
            ++nLooks;
            return thread->IsRunning();
        },
        [&] { ++nRequests; },
        [&]
        {
            ++nHung;
            dwCodeWhenHung = thread->GetExitCode();
        }));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(nHung, 1);
    // Each pass looks once and then asks once. A last look after the final pass would make 51
    // looks.
    EXPECT_EQ(nRequests, 50);
    EXPECT_EQ(nLooks, 50);
    EXPECT_EQ(dwCodeWhenHung, STILL_ACTIVE);
    // Each pass gave the thread its full 20 ms: a lower bound, never a speed.
    EXPECT_GE(waited, std::chrono::milliseconds(50 * 20));
    // The thread still refers to the local event, so it is let go and joined before the test ends.
    release.Set();
    ASSERT_TRUE(thread->Join(2000));
    EXPECT_EQ(thread->GetExitCode(), 100u);
}

// Without a thread object each pass is a pause; a flag that is already clear
// asks nothing at all.
TEST(ThreadStopTest, WithoutAThreadThePassesArePausesUntilTheFlagClears)
{
    struct Case
    {
        int nRunningPasses; // how many looks still see it running
        int nRequests;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{4, 4}})
    {
        int nLooks = 0;
        int nRequests = 0;
        bool bHung = false;
        // The look counts itself. With 4 running passes, looks one to four return true and bring
        // four requests; the fifth returns false and ends the loop. With 0 the first look already
        // ends it.
        EXPECT_TRUE(StopThreadInPasses(
            nullptr, [&] { return nLooks++ < c.nRunningPasses; }, [&] { ++nRequests; },
            [&] { bHung = true; }));
        EXPECT_EQ(nRequests, c.nRequests) << c.nRunningPasses;
        EXPECT_FALSE(bHung) << c.nRunningPasses;
    }
}

TEST(LockTest, HolderMayEnterAgain)
{
    CCriticalSection cs;
    EnterUnchecked(cs);
    EnterUnchecked(cs);
    std::atomic<bool> other{false};
    // The attempt has to come from a second thread, since the holder itself would be let in. Exit
    // code 0 stands for a refused TryEnter.
    auto thread = CThread::Begin([&cs]() -> DWORD { return cs.TryEnter() ? 1 : 0; });
    ASSERT_TRUE(thread->Join(2000));
    EXPECT_EQ(thread->GetExitCode(), 0u) << "another thread must not get the lock";
    // One leave for each enter.
    LeaveUnchecked(cs);
    LeaveUnchecked(cs);
    (void)other;
}

TEST(GlobalMemTest, BlocksAreZeroFilledGrowAndAreCounted)
{
    long before = GlobalLiveBlocks();
    HGLOBAL h = GlobalAlloc(GHND, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), before + 1);
    EXPECT_EQ(GlobalSize(h), 100u);
    BYTE* p = static_cast<BYTE*>(GlobalLock(h));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 0);
    // A pattern for the grow below: byte 99 must keep 0xAB, while bytes 100 to 199 must arrive as
    // zero.
    std::memset(p, 0xAB, 100);
    EXPECT_EQ(GlobalReAlloc(h, 200, GHND), nullptr) << "a locked block must not move";
    GlobalUnlock(h);
    // The handle stays the same but the memory may have moved, so the old pointer is dropped and
    // the block locked again.
    ASSERT_EQ(GlobalReAlloc(h, 200, GHND), h);
    p = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(p[99], 0xAB);
    EXPECT_EQ(p[100], 0);
    EXPECT_EQ(p[199], 0);
    GlobalUnlock(h);
    // Null means success here; a failed free would hand the handle back.
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), before);
}

TEST(GlobalMemTest, AbsurdSizeFailsWithoutAllocating)
{
    long before = GlobalLiveBlocks();
    // The cast comes first so that the product, 2 to the 32nd, is computed in size_t; in int it
    // would overflow.
    EXPECT_EQ(GlobalAlloc(GHND, size_t(4) * 1024 * 1024 * 1024), nullptr);
    HGLOBAL h = GlobalAlloc(GHND, 16);
    // One byte over the limit. Null does not mean that the block is gone: the caller still owns it
    // and has to free it.
    EXPECT_EQ(GlobalReAlloc(h, GLOBAL_MAX_BLOCK + 1, GHND), nullptr);
    EXPECT_EQ(GlobalSize(h), 16u) << "a failed grow keeps the block";
    GlobalFree(h);
    EXPECT_EQ(GlobalLiveBlocks(), before);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
}

// Gives each test a fresh directory of its own and removes it with all its contents afterwards, so
// files left by a test need no cleanup.
class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place with the name it chose.
        char tmpl[] = "/tmp/kmfilesXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Make(const std::string& name, const std::string& content)
    {
        std::string path = m_dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the caller gets the path.
        std::ofstream(path) << content;
        return path;
    }
    static std::string Slurp(const std::string& path)
    {
        // A file that cannot be opened reads as an empty string, the same as an empty file.
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string m_dir;
};

TEST_F(FilesTest, ExistsAndDelete)
{
    std::string a = Make("a.tmp", "x");
    EXPECT_TRUE(PathFileExists(a));
    EXPECT_FALSE(PathFileExists(m_dir + "/none"));
    EXPECT_FALSE(PathFileExists(""));
    EXPECT_TRUE(DeleteFile(a));
    EXPECT_FALSE(PathFileExists(a));
    // The second delete finds nothing and must report that as a failure.
    EXPECT_FALSE(DeleteFile(a));
}

TEST_F(FilesTest, RenameNeverReplacesAnExistingFile)
{
    // The two contents differ, so the checks can tell that neither file was replaced or lost by
    // the refused rename.
    std::string from = Make("p.tmp", "new picture");
    std::string to = Make("p.jpg", "saved earlier");
    EXPECT_FALSE(RenameNoReplace(from, to));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Slurp(to), "saved earlier");
    EXPECT_EQ(Slurp(from), "new picture");
    std::string free = m_dir + "/q.jpg";
    EXPECT_TRUE(RenameNoReplace(from, free));
    EXPECT_FALSE(PathFileExists(from));
    EXPECT_EQ(Slurp(free), "new picture");
}

TEST(TraceTest, AssertionCitesItsCondition)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of release builds";
#else
    // Must exist before the failing condition is reached, so that it is there to record it.
    CAssertRecorder recorder;
    int portnr = 7;
    // With 7 the second half is false, so this one is recorded, as its source text and not its
    // values. The next condition holds and must add nothing, which leaves the count at 1.
    KM_ASSERT(portnr > 0 && portnr < 5);
    KM_ASSERT(portnr == 7);
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(recorder.Conditions()[0], "portnr > 0 && portnr < 5");
#endif
}

TEST(TraceTest, FormatAndMessageBoxRecorder)
{
    EXPECT_EQ(StrFormat("COM%d baud=%d parity=%c", 3, 115200, 'N'), "COM3 baud=115200 parity=N");
    EXPECT_EQ(StrFormat("%s", ""), "");
    CMessageBoxRecorder boxes;
    // Text outside ASCII has to reach the recorder unchanged.
    AfxMessageBox("线程强制退出!");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "线程强制退出!");
}
