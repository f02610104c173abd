// CCaptureWorkflow: the host side of taking pictures, with no window.
//
// It is the camera engine's owner: it sequences one picture (take picture,
// read length, read data whole or in 512-byte blocks, stop), runs the worker
// thread ProcessBufProc that sends the reads and starts continuous pictures,
// writes the received bytes into ".tmp" files, shows each complete file
// through its view, and keeps or discards the files (Save Pictures, Stop
// Shot). The window owns one and shows what it reports; the command-line
// tool reuses it unchanged.
//
// Threads: the UI (or CLI main) thread calls the shot operations, Browse's
// SetPath and SavePictures; the worker thread runs ProcessBufProc and, for
// continuous pictures, PhotoOnce; the engine's receive thread makes every
// ICameraOwner call while it holds the engine's m_csRecv.
//
// Locks: m_csShot is taken by Stop Shot and by whoever sends a take-picture
// frame, so that no picture starts after Stop Shot has returned; it is taken
// before any engine lock and never by the engine's callbacks. m_csFile
// guards m_dwFileLength, m_dwReadLength, m_bTransferEnd, the file and its
// names, flags and judgement, and the folder. Order: m_csShot, then the engine's
// m_csRecv, then m_csFile; nothing here takes an engine lock while holding
// m_csFile.
//
// No dead states: a picture exchange is open from its take-picture frame to
// its stop reply, and a single shot ends (controls idle) only then, so a new
// picture never overlaps the tail of the last one. The worker also watches
// the line: when a reply or image data is awaited and nothing has moved on
// the line for the silence limit, the shot ends with a line that says what
// to check. A picture cut short (Stop Shot, silence, hang-up, Close) leaves
// bytes on the line, and a port just opened may find a camera still sending
// for an earlier run: the next picture first waits for the line to go quiet.
#pragma once

#include "camera/CameraOwner.h"
#include "camera/SerialCamera.h"
#include "capture/CaptureView.h"
#include "capture/LineWatch.h"
#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// Milliseconds the line needs for nBytes at baud, 10 bits per byte, rounded up.
DWORD LineTimeMs(DWORD nBytes, UINT baud);
// The silence allowed while the command head is awaited: dwSilenceMs, plus
// the line time of one 512-byte block when image data are awaited (a block
// may be on its way however long the limit is).
DWORD SilenceLimitFor(int head, DWORD dwSilenceMs, UINT baud);
// "5", "0.5", "5.1": seconds as the log and the command line say them.
std::string SecondsText(DWORD dwMs);
// The quiet line rule: no byte for this long means the camera has finished
// sending (300 ms, or the line time of 64 bytes on a slow line: long enough
// that a busy machine delivering a steady stream late is not taken for
// silence).
DWORD QuietLineMs(UINT baud);
// Whether the camera's line moved since its activity count was nSeen (a byte
// arrived or waits to be taken, a frame went out); nSeen becomes the count
// now. What every watcher of the line tells a CLineWatch at each look.
bool LineMovedSince(const CSerialCamera& camera, std::uint64_t& nSeen);

class CCaptureWorkflow : public ICameraOwner
{
public:
    explicit CCaptureWorkflow(ICaptureView* pView);
    ~CCaptureWorkflow() override;

    void SetCamera(CSerialCamera* pCamera) { m_pCamera = pCamera; }
    CSerialCamera* Camera() const { return m_pCamera; }

    // Settings, written by the UI thread.
    void SetPath(const std::string& path);
    std::string GetPath() const;
    void SetTransferMode(int nMode) { m_nTransferMode = nMode; }
    // Silence on the line after which an awaited reply is given up (image
    // data get the line time of one 512-byte block on top).
    void SetSilenceLimitMs(DWORD dwMs) { m_dwSilenceLimitMs = dwMs; }
    DWORD GetSilenceLimitMs() const { return m_dwSilenceLimitMs; }
    static constexpr DWORD kDefaultSilenceLimitMs = 5000;
    int GetTransferMode() const { return m_nTransferMode; }
    int GetShotMode() const { return m_nShotMode; }

    // The worker thread. StartProcessThread returns FALSE when the worker
    // runs and TRUE when it could not be started (inverted, as the window
    // has always had it).
    BOOL StartProcessThread();
    // Asks the worker to end and waits for it (bounded); the workflow must
    // not be destroyed while its worker can still run.
    void StopProcessThread();
    bool IsProcessAlive() const { return m_bProcessAlive; }

    // The port has just been opened: what is on the line is not known (a
    // camera may still be sending what an earlier run asked for), so the
    // first picture waits for a quiet line.
    void PortOpened() { m_bDrainNeeded = TRUE; }
    // The front end has seen the line quiet with nothing awaited: the next
    // picture need not wait for it again.
    void LineFoundQuiet()
    {
        if (!m_bExchangeOpen && m_pCamera && m_pCamera->PeekCommand() == 0)
            m_bDrainNeeded = FALSE;
    }

    // Shots.
    void PhotoOnce();
    void SingleShot(int nSerialNo);
    void ContinuesShot(int nSerialNo);
    void StopShot();
    // Ends whatever exchange is under way without a log line (Close, and
    // the window closing): the unfinished file goes, the shot is over.
    void EndShot();
    // TRUE from a take-picture frame until its stop reply (or until the
    // exchange was cut short).
    bool ExchangeOpen() const { return m_bExchangeOpen; }
    // Renames the picture shown last to ".jpg" (never over an existing file)
    // and returns the new name; empty when nothing was renamed. A picture
    // that is not complete stays ".tmp" and is reported as SaveRefused.
    std::string SavePictures();
    // The command line's save: the picture shown last, which the caller has
    // found whole, moved to the first free name after target (a.jpg, a_2.jpg,
    // ...), never over a file. The new path, or empty with nErrno set.
    std::string SavePictureAs(const std::string& target, int& nErrno);

    // What the window and tests look at.
    std::string GetShownFile() const;
    std::string GetCurrentFile() const;
    DWORD GetReadLength() const;
    // Picture bytes asked for and not yet received.
    DWORD BytesStillOwed() const;

    // ICameraOwner
    ISerialReceiver* GetSerialReceiver() override { return m_pCamera; }
    void LogMessage(std::string text) override;
    void LogError(std::string text) override;
    void ReadImageLength() override;
    void SetFileLength(DWORD dwLength) override;
    void SignalDataReady() override;
    BOOL CreateImageFile() override;
    void WriteBufToFile(const BYTE* pData, DWORD count) override;
    void StopPhoto() override;
    void NextShot() override;
    void ExchangeFailed(const CExchangeFailure& f) override;
    void OnPortFailure(const CPortFailure& f) override;
    void OnPortHangUp() override;

private:
    static DWORD ProcessBufProc(CCaptureWorkflow* pThis);
    void OnDataReady();
    void OnShotEvent();
    void OnAbortEvent();
    void WatchLine();
    bool WaitForQuietLine();
    bool StartPicture();
    // Ends the shot; fnReport tells the view why, before the cut and before
    // the view hears that the shot state changed.
    void EndShotNow(const std::function<void()>& fnReport);
    int CutShot();
    CSilence Silence(int head, DWORD dwLimitMs) const;
    CPictureOutcome CloseImageFile();
    CPictureOutcome FailPicture(int nError) KM_REQUIRES(m_csFile);
    void ShowImage(CPictureOutcome picture);
    void DiscardCurrentFile();

    ICaptureView* m_pView;
    CSerialCamera* m_pCamera = nullptr;

    std::atomic<int> m_nTransferMode{0};
    std::atomic<BOOL> m_bContinuous{FALSE};
    std::atomic<int> m_nShotMode{0};
    std::atomic<DWORD> m_dwSilenceLimitMs{kDefaultSilenceLimitMs};

    // Guards no member: the shot flags below are atomics read without it.
    CCriticalSection m_csShot;
    std::atomic<BOOL> m_bExchangeOpen{FALSE};
    std::atomic<BOOL> m_bDrainNeeded{FALSE};
    std::atomic<BOOL> m_bShotPending{FALSE};
    // Why the worker is asked to end the shot (m_hAbortEvent): the port hung
    // up (and its device), or the picture length was refused.
    CMutex m_abortMutex;
    bool m_bAbortHangUp KM_GUARDED_BY(m_abortMutex) = false;
    std::string m_strLostDevice KM_GUARDED_BY(m_abortMutex);
    // The watchdog's view of the line (worker thread only).
    std::uint64_t m_nSeenActivity = 0;
    CLineWatch m_lineWatch{CLineWatch::Clock::now(), CLineWatch::Clock::duration::zero()};

    // Held across a few view calls, which must not wait for the UI thread: not checkable.
    mutable CCriticalSection m_csFile;
    std::string m_strPath KM_GUARDED_BY(m_csFile);
    std::string m_strFileName KM_GUARDED_BY(m_csFile);
    std::string m_strShownFile KM_GUARDED_BY(m_csFile);
    std::FILE* m_file KM_GUARDED_BY(m_csFile) = nullptr;
    BOOL m_bFileOpen KM_GUARDED_BY(m_csFile) = FALSE;
    BOOL m_bFileClosed KM_GUARDED_BY(m_csFile) = TRUE;
    BOOL m_bSaved KM_GUARDED_BY(m_csFile) = FALSE;
    DWORD m_dwFileLength KM_GUARDED_BY(m_csFile) = 0;
    DWORD m_dwReadLength KM_GUARDED_BY(m_csFile) = 0;
    BOOL m_bTransferEnd KM_GUARDED_BY(m_csFile) = FALSE;
    // The current picture cannot be completed (no file, a failed write).
    BOOL m_bPictureFailed KM_GUARDED_BY(m_csFile) = FALSE;
    CPictureJudge m_judge KM_GUARDED_BY(m_csFile); // the bytes written to the current file
    EPictureVerdict m_shownVerdict KM_GUARDED_BY(m_csFile) = EPictureVerdict::Complete;

    CEvent m_hExitEvent;
    CEvent m_hDataEvent;
    CEvent m_hShotEvent;
    CEvent m_hAbortEvent;
    std::shared_ptr<CThread> m_pProcessThread;
    std::atomic<BOOL> m_bProcessAlive{FALSE};
};
