// The capture session on its own, against the virtual camera on a pty: the
// settings' frame sequences, the one watchdog's silence and hang-up reports
// as values (in the order a front end relies on), the quiet line rule and the
// stop after an interrupt. Both front ends are thin over these rules.
#include "capture/CaptureSession.h"

#include "platform/Event.h"
#include "platform/Files.h"
#include "serial/PortMap.h"
#include "sim/TestPicture.h"
#include "sim/VirtualCamera.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// What the session reports, in order, as short tags; the values kept whole.
class CRecordingView : public ICaptureView, public IMessageTarget
{
public:
    void LogMessage(std::string) override {}
    void LogError(std::string text) override { Add("error:" + text); }
    void SetProgressRange(DWORD) override {}
    // The first progress past zero comes from the engine's receive thread,
    // which holds its receive lock meanwhile: sleeping there is a receive
    // thread a busy host keeps off the processor.
    void SetProgressPos(DWORD dwPos) override
    {
        if (dwPos > 0 && m_nStallMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_nStallMs.exchange(0)));
    }
    void StallFirstProgress(int ms) { m_nStallMs = ms; }
    // The bytes are read at once: an unsaved picture goes with the next one.
    BOOL ShowFile(const std::string& path) override
    {
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pictures.push_back(std::move(bytes));
        }
        Add("shown");
        return TRUE;
    }
    std::vector<Bytes> Pictures() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pictures;
    }
    void ShotModeChanged(int nMode) override { Add("mode" + std::to_string(nMode)); }
    void ShotFinished() override { Add("finished"); }
    void LineSilent(const CSilence& silence) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_silences.push_back(silence);
        }
        Add("silent");
    }
    void PortLost(const std::string& strDevice) override { Add("lost:" + strDevice); }
    void PortHungUp() override { Add("hungup"); }
    BOOL PostMessage(UINT, WPARAM, LPARAM) override { return TRUE; }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<CSilence> Silences() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_silences;
    }
    size_t Count(const std::string& tag) const
    {
        const std::vector<std::string> events = Events();
        return static_cast<size_t>(std::count(events.begin(), events.end(), tag));
    }
    // Until tag has been reported nCount times in all.
    bool WaitFor(const std::string& tag, size_t nCount = 1, int timeoutMs = 10000)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            if (Count(tag) >= nCount)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_changed.Wait(100);
            m_changed.Reset();
        }
    }

private:
    void Add(const std::string& tag)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(tag);
        }
        m_changed.Set();
    }
    std::atomic<int> m_nStallMs{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<CSilence> m_silences;
    std::vector<Bytes> m_pictures;
    CEvent m_changed;
};

class CaptureSessionTest : public ::testing::Test
{
protected:
    void Start(const CCamSimConfig& cfg = {})
    {
        m_pCamera = std::make_unique<CVirtualCamera>(cfg);
        ASSERT_TRUE(m_pCamera->Start());
        m_map.Set(1, m_pCamera->SlavePath());
        m_dir = fs::temp_directory_path() / ("kmv210-session-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_session.Workflow().SetPath(m_dir.string());
        ASSERT_TRUE(m_session.Open(m_map, 1, cfg.nBaud));
    }
    void TearDown() override
    {
        m_session.Close();
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }
    bool WaitIdle(int timeoutMs = 5000)
    {
        return WaitUntil([this] { return m_session.Idle(); }, timeoutMs);
    }

    CRecordingView m_view;
    CCaptureSession m_session{&m_view, &m_view};
    std::unique_ptr<CVirtualCamera> m_pCamera;
    CPortMap m_map;
    fs::path m_dir;
};

// Each setting is the exact frames of its sequence, with the SN in use, and
// ends with nothing awaited.
TEST_F(CaptureSessionTest, SettingsSendTheirFrameSequences)
{
    CCamSimConfig cfg;
    cfg.nSerialNumber = 9;
    Start(cfg);
    m_session.UseSerialNumber(9);
    struct Case
    {
        const char* name;
        std::function<void(CCaptureSession&)> call;
        std::vector<Bytes> frames;
    } cases[] = {
        {"reset", [](CCaptureSession& s) { s.Reset(); }, {frames::Reset(9)}},
        {"320x240",
         [](CCaptureSession& s) { s.SetImageSize(1); },
         {frames::ImageSize(9, 0x11), frames::Reset(9)}},
        {"640x480",
         [](CCaptureSession& s) { s.SetImageSize(2); },
         {frames::ImageSize(9, 0x00), frames::Reset(9)}},
        {"compress",
         [](CCaptureSession& s) { s.SetCompressRate(0x20); },
         {frames::CompressRate(9, 0x20)}},
        {"power saving on",
         [](CCaptureSession& s) { s.SetPowerSaving(true); },
         {frames::PowerSaving(9, true)}},
        {"power saving off",
         [](CCaptureSession& s) { s.SetPowerSaving(false); },
         {frames::PowerSaving(9, false)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_pCamera->ClearFrameLog();
        c.call(m_session);
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(m_pCamera->WaitForFrames(c.frames.size(), 2000));
        EXPECT_EQ(m_pCamera->FrameLog(), c.frames);
    }
    EXPECT_TRUE(m_view.Silences().empty());
}

// The speed change is never answered: its frame leaves, then the port closes.
TEST_F(CaptureSessionTest, ChangeCameraRateSendsTheFrameAndCloses)
{
    Start();
    EXPECT_TRUE(m_session.ChangeCameraRate(115200, 2000));
    EXPECT_FALSE(m_session.IsOpen());
    ASSERT_TRUE(m_pCamera->WaitForFrames(1, 2000));
    EXPECT_EQ(m_pCamera->FrameLog().front(), frames::LineSpeed(0, 0x0D, 0xA6));
}

// One watchdog for settings and pictures: a silence is a value that says
// what was awaited, for how long, where, and (for picture data) how far it
// got; it comes before the shot state changes.
TEST_F(CaptureSessionTest, SilenceIsReportedOnceAsAValue)
{
    struct Case
    {
        const char* name;
        std::function<void(CCamSimFaults&)> fault;
        std::function<void(CCaptureSession&)> call;
        int nAwaited;
        bool bShot;
    } cases[] = {
        {"reset, wrong SN", [](CCamSimFaults& f) { f.bWrongSerial = true; },
         [](CCaptureSession& s) { s.Reset(); }, CMD_RESET, false},
        {"picture, wrong SN", [](CCamSimFaults& f) { f.bWrongSerial = true; },
         [](CCaptureSession& s) { s.SingleShot(0); }, CMD_PHOTO, true},
        {"picture, no closing mark", [](CCamSimFaults& f) { f.bMissingClosingMark = true; },
         [](CCaptureSession& s) { s.SingleShot(0); }, CMD_READ_TOTAL, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CCamSimConfig cfg;
        c.fault(cfg.faults);
        m_session.Close();
        Start(cfg);
        m_session.Workflow().SetSilenceLimitMs(300);
        const size_t nBefore = m_view.Silences().size();
        const size_t nModes = m_view.Count("mode0");
        c.call(m_session);
        ASSERT_TRUE(m_view.WaitFor("silent", nBefore + 1));
        ASSERT_TRUE(WaitIdle());
        const std::vector<CSilence> silences = m_view.Silences();
        ASSERT_EQ(silences.size(), nBefore + 1);
        const CSilence& s = silences.back();
        EXPECT_EQ(s.nAwaited, c.nAwaited);
        EXPECT_EQ(s.strDevice, m_pCamera->SlavePath());
        EXPECT_EQ(s.nBaud, 38400u);
        EXPECT_GE(s.dwSilenceMs, 300u);
        if (c.nAwaited == CMD_READ_TOTAL)
        {
            EXPECT_GT(s.dwExpected, 0u);
            EXPECT_EQ(s.dwGot, s.dwExpected); // all the data came; only the mark is missing
        }
        else
            EXPECT_EQ(s.dwExpected, 0u);
        if (c.bShot)
        {
            // The reason first, then the shot state.
            ASSERT_TRUE(m_view.WaitFor("mode0", nModes + 1));
            const std::vector<std::string> events = m_view.Events();
            const auto silent = std::find(events.rbegin(), events.rend(), "silent").base();
            const auto mode = std::find(events.rbegin(), events.rend(), "mode0").base();
            EXPECT_LT(silent, mode) << "the shot state changed before the reason was told";
        }
        EXPECT_EQ(m_session.Workflow().GetShotMode(), 0);
    }
}

// A device that goes away: the shot ends, the view hears which device was
// lost and then that the port hung up.
TEST_F(CaptureSessionTest, HangUpReportsTheLostDeviceThenTheHangUp)
{
    CCamSimConfig cfg;
    cfg.faults.nHangupAfterBytes = 1000;
    Start(cfg);
    const std::string device = m_pCamera->SlavePath();
    m_session.SingleShot(0);
    ASSERT_TRUE(m_view.WaitFor("hungup"));
    const std::vector<std::string> events = m_view.Events();
    auto lost = std::find(events.begin(), events.end(), "lost:" + device);
    auto hungup = std::find(events.begin(), events.end(), "hungup");
    ASSERT_NE(lost, events.end());
    EXPECT_LT(lost, hungup);
    EXPECT_TRUE(m_view.Silences().empty());
}

// A receive thread kept off the processor longer than the silence limit
// while the camera goes on sending: the bytes wait at the device, the line is
// not silent, and the picture arrives whole.
TEST_F(CaptureSessionTest, BytesWaitingAtTheDeviceAreNotASilence)
{
    CCamSimConfig cfg;
    cfg.bPaced = true;
    Start(cfg);
    m_session.Workflow().SetSilenceLimitMs(300);
    m_view.StallFirstProgress(1500);
    m_session.SingleShot(0);
    ASSERT_TRUE(WaitUntil([&] { return m_view.Count("shown") + m_view.Count("silent") > 0; }, 20000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(m_view.Silences().empty()) << "a busy receive thread was taken for a silent camera";
    ASSERT_EQ(m_view.Pictures().size(), 1u);
    EXPECT_EQ(m_view.Pictures().front(), m_pCamera->LastPicture());
}

// The quiet line rule: a line that keeps moving is not quiet within the
// bound; one that has stopped is.
TEST_F(CaptureSessionTest, QuietLineWaitsForTheCameraToFinish)
{
    CCamSimConfig cfg;
    cfg.bPaced = true;
    cfg.nBaud = 9600; // a picture of several KB takes seconds
    Start(cfg);
    m_session.SingleShot(0);
    ASSERT_TRUE(m_pCamera->WaitForFrames(3, 5000)); // photo, length, read
    EXPECT_FALSE(m_session.WaitForQuietLine(600));
    bool bCancelled = false;
    EXPECT_FALSE(m_session.WaitForQuietLine(60000, [&] { return bCancelled = true; }));
    EXPECT_TRUE(bCancelled);
    m_session.StopShot();
    m_session.Close();
    m_pCamera->Stop();
}

// After an interrupt the camera is told to stop at once, while it is still
// sending what it owed (it answers after that); the unfinished picture leaves
// no file, and the answer is awaited only as long as the caller allows.
TEST_F(CaptureSessionTest, StopCameraSendsTheStopAtOnceAndLeavesNoFile)
{
    CCamSimConfig cfg;
    cfg.bPaced = true;
    cfg.nBaud = 19200; // the picture of several KB takes seconds
    Start(cfg);
    m_session.SingleShot(0);
    ASSERT_TRUE(m_pCamera->WaitForFrames(3, 5000));
    ASSERT_TRUE(WaitUntil([&] { return m_pCamera->BytesSent() > 100; }, 5000));
    const DWORD dwStillSending = m_session.StopCamera(0);
    ASSERT_TRUE(m_pCamera->WaitForFrames(4, 2000));
    EXPECT_FALSE(m_pCamera->Idle()) << "the stop did not wait for the transfer";
    const std::vector<Bytes> log = m_pCamera->FrameLog();
    EXPECT_EQ(log.back(), frames::StopPhoto(0));
    EXPECT_EQ(m_session.Workflow().GetShotMode(), 0);
    // The bound covers what the camera still sends: the line goes quiet in it.
    EXPECT_GT(dwStillSending, m_session.Workflow().GetSilenceLimitMs());
    // On a busy machine the virtual camera itself can be kept off the
    // processor long enough for its line to look quiet: within the bound the
    // line falls quiet with the camera done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwStillSending);
    bool bQuiet = false;
    while (!m_pCamera->Idle() && std::chrono::steady_clock::now() < until)
        bQuiet = m_session.WaitForQuietLine(static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count()));
    EXPECT_TRUE(bQuiet);
    EXPECT_TRUE(m_pCamera->Idle()) << "the camera sent its answer after the picture";
    for (const auto& entry : fs::directory_iterator(m_dir))
        ADD_FAILURE() << "left behind: " << entry.path();
    m_session.Close();
    m_pCamera->Stop();
}

// Between two pictures the camera takes none: nothing is sent.
TEST_F(CaptureSessionTest, StopCameraBetweenPicturesSendsNothing)
{
    Start(CCamSimConfig{});
    m_session.SingleShot(0);
    ASSERT_TRUE(WaitUntil([&] { return m_session.Workflow().GetShotMode() == 0 && m_session.Idle(); },
                          10000));
    const size_t nFrames = m_pCamera->FrameLog().size();
    EXPECT_EQ(m_session.StopCamera(1000), 0u);
    EXPECT_EQ(m_pCamera->FrameLog().size(), nFrames);
}

// Continuous pictures, each byte for byte the camera's, shot first..last
// of its test pattern at the default compression; nothing silent.
void ExpectCameraPictures(const CRecordingView& view, unsigned first, unsigned last)
{
    const std::vector<Bytes> pictures = view.Pictures();
    ASSERT_GE(pictures.size(), size_t(last - first + 1));
    for (unsigned shot = first; shot <= last; ++shot)
        EXPECT_EQ(pictures[shot - first], MakeTestPicture(320, 240, shot, 80)) << "shot " << shot;
    EXPECT_TRUE(view.Silences().empty()) << "the exchange jammed until the silence limit";
}

// Stray 0x76 frames in front of an awaited reply are dropped, and the reply
// behind them is taken: continuous shooting goes on, whole or in blocks.
TEST_F(CaptureSessionTest, StrayFramesBeforeTheRepliesNeverStopContinuousShooting)
{
    struct Case
    {
        const char* name;
        void (*fault)(CCamSimFaults&);
    } cases[] = {
        {"a stray 0x76 before every reply", [](CCamSimFaults& f) { f.bStrayByte = true; }},
        {"take-picture answered twice", [](CCamSimFaults& f) { f.bDoubleTakeReply = true; }},
        {"a data mark after every stop reply", [](CCamSimFaults& f) { f.bLateDataMark = true; }},
        {"all at once", [](CCamSimFaults& f)
         { f.bStrayByte = f.bDoubleTakeReply = f.bLateDataMark = f.bNoise = true; }},
    };
    for (const Case& c : cases)
        for (int nMode : {0, 1})
        {
            SCOPED_TRACE(std::string(c.name) + (nMode ? ", blocks" : ", whole"));
            CCamSimConfig cfg;
            c.fault(cfg.faults);
            m_session.Close();
            CRecordingView view;
            CCaptureSession session(&view, &view);
            m_pCamera = std::make_unique<CVirtualCamera>(cfg);
            ASSERT_TRUE(m_pCamera->Start());
            m_map.Set(1, m_pCamera->SlavePath());
            m_dir = fs::temp_directory_path() / ("kmv210-session-" + std::to_string(::getpid()));
            fs::create_directories(m_dir);
            session.Workflow().SetPath(m_dir.string());
            session.Workflow().SetTransferMode(nMode);
            ASSERT_TRUE(session.Open(m_map, 1, cfg.nBaud));
            session.ContinuesShot(0);
            EXPECT_TRUE(view.WaitFor("shown", 3, 30000));
            session.StopShot();
            session.Close();
            ExpectCameraPictures(view, 1, 3);
        }
}

// A camera still sending the picture of a run that was cut off (the port
// closed under it, as when a program is killed) while the next run opens
// the port: that run waits for the line to go quiet, or drops what is in
// front of its replies, and its pictures come whole.
TEST_F(CaptureSessionTest, ARunStartedWhileTheLastRunsPictureIsStillComingGetsItsPictures)
{
    CCamSimConfig cfg;
    cfg.bPaced = true; // about 2 s a picture at 38400
    cfg.faults.bKeepSending = true;
    Start(cfg);
    m_session.Close();
    {
        CRecordingView view;
        CCaptureSession first(&view, &view);
        first.Workflow().SetPath(m_dir.string());
        ASSERT_TRUE(first.Open(m_map, 1, cfg.nBaud));
        first.SingleShot(0);
        ASSERT_TRUE(m_pCamera->WaitForFrames(3, 5000)); // photo, length, read
        ASSERT_TRUE(WaitUntil([&] { return m_pCamera->BytesSent() > 1000; }, 5000));
    } // the run ends with the picture half sent
    ASSERT_FALSE(m_pCamera->Idle()) << "the camera should still be sending";
    ASSERT_TRUE(m_session.Open(m_map, 1, cfg.nBaud));
    m_session.ContinuesShot(0);
    EXPECT_TRUE(m_view.WaitFor("shown", 2, 30000));
    m_session.StopShot();
    ExpectCameraPictures(m_view, 2, 3);
}

// A silence in the middle of a picture is judged the same way whether the
// picture is read whole or in blocks, and counts the bytes that came: those
// passed on and those of a chunk still incomplete in the engine's buffer.
TEST_F(CaptureSessionTest, ASilenceInThePictureGetsTheSameVerdictWholeOrInBlocks)
{
    constexpr long kReplies = 5 + 9; // take-picture and length replies
    constexpr long kMark = 5;
    constexpr DWORD kCameBeforeTheCut = 2 * 512 + 300;
    struct Case
    {
        const char* name;
        int nMode; // 0 whole, 1 blocks
        bool bCut; // cut short; else the closing mark is missing
    } cases[] = {
        {"no closing mark, whole", 0, false},
        {"no closing mark, blocks", 1, false},
        {"cut short, whole", 0, true},
        {"cut short, blocks", 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CCamSimConfig cfg;
        if (!c.bCut)
            cfg.faults.bMissingClosingMark = true;
        else if (c.nMode == 0)
            cfg.faults.nStallAfterBytes = kReplies + kMark + long(kCameBeforeTheCut);
        else
            cfg.faults.nStallAfterBytes = kReplies + 2 * (kMark + 512 + kMark) + kMark + 300;
        m_session.Close();
        Start(cfg);
        m_session.Workflow().SetSilenceLimitMs(300);
        m_session.Workflow().SetTransferMode(c.nMode);
        const size_t nBefore = m_view.Silences().size();
        m_session.SingleShot(0);
        ASSERT_TRUE(m_view.WaitFor("silent", nBefore + 1));
        const CSilence s = m_view.Silences().back();
        const DWORD dwLength = DWORD(m_pCamera->LastPicture().size());
        ASSERT_GT(dwLength, kCameBeforeTheCut);
        EXPECT_EQ(s.nAwaited, c.nMode == 0 ? CMD_READ_TOTAL : CMD_READ_BUF_512);
        EXPECT_EQ(s.dwExpected, dwLength);
        if (c.bCut)
        {
            EXPECT_EQ(s.verdict, ETransferVerdict::CutShort);
            EXPECT_EQ(s.dwGot, kCameBeforeTheCut);
        }
        else
        {
            EXPECT_EQ(s.verdict, ETransferVerdict::NoClosingMark);
            EXPECT_EQ(s.dwGot, c.nMode == 0 ? dwLength : 512u) << "what was read came whole";
        }
        ASSERT_TRUE(WaitIdle());
    }
}
} // namespace
