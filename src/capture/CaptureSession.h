// CCaptureSession: everything a front end does with the camera, in one place.
//
// The window and kmv210-cli both drive the camera through one of these: it
// owns the protocol engine and the capture workflow, opens and closes the
// port, sends each camera setting (the multi-frame sequences written once
// here), takes pictures through the workflow, and waits for a quiet line
// after an exchange that was cut short. What happens comes back to the front
// end through its ICaptureView as values; the front end words them.
//
// There is one silence watchdog, the workflow's: it runs for every exchange
// that awaits a reply while the port is open, pictures and settings alike,
// and reports the silence to the view.
//
// Threads: the front end's thread (the UI thread, or the command line's main
// thread) makes every call; the workflow and the engine say which of their
// own threads call the view.
#pragma once

#include "camera/SerialCamera.h"
#include "capture/CaptureView.h"
#include "capture/CaptureWorkflow.h"
#include "platform/MessageTarget.h"
#include "platform/Types.h"
#include "serial/PortMap.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class CCaptureSession
{
public:
    // pView hears everything; pOwnerWnd gets the engine's WM_PROCESS_THREAD.
    // The workflow's worker (and with it the watchdog) starts here.
    CCaptureSession(ICaptureView* pView, IMessageTarget* pOwnerWnd);
    // Stops the worker and closes the port before the engine goes.
    ~CCaptureSession();
    CCaptureSession(const CCaptureSession&) = delete;
    CCaptureSession& operator=(const CCaptureSession&) = delete;

    CSerialCamera& Camera() { return *m_pCamera; }
    // FALSE when the worker could not be started (no pictures, no watchdog).
    BOOL WorkerStarted() const { return m_bWorkerStarted; }
    CCaptureWorkflow& Workflow() { return m_workflow; }

    // ------------------------------------------------------------ port
    // Opens COMn of the map at nBaud (8N1). FALSE when the device could not
    // be opened; LastOpenError says why.
    BOOL Open(const CPortMap& map, UINT nPort, UINT nBaud);
    std::string LastOpenError() const;
    COpenFailure LastOpenFailure() const;
    // Ends a shot under way (its unfinished file goes), forgets what was
    // awaited and closes the port. Nothing when the port is closed.
    void Close();
    bool IsOpen() const;
    std::string DevicePath() const;
    UINT Baud() const;

    // ------------------------------------------------------------ settings
    // The serial number every frame carries from now on (0..255).
    void UseSerialNumber(int nSerialNo);
    void Reset();
    // 1: 320x240, 2: 640x480. The camera takes a new size at its next
    // reset, so the size frame is followed by a reset.
    void SetImageSize(int nSize);
    void SetCompressRate(BYTE rate);
    void SetPowerSaving(bool bOn);
    // The camera's own line speed. It never answers (it speaks the new speed
    // at once), so the frame must have left the port before the port closes:
    // waits at most waitMs for that, and kRateSettleMs more for the camera to
    // take it, then closes. FALSE when the frame did not leave in time (the
    // port is closed all the same).
    BOOL ChangeCameraRate(int nBaud, DWORD waitMs);
    static constexpr DWORD kRateSettleMs = 100;
    // No reply is awaited any more.
    bool Idle();

    // ------------------------------------------------------------ pictures
    void SingleShot(int nSerialNo) { m_workflow.SingleShot(nSerialNo); }
    void ContinuesShot(int nSerialNo) { m_workflow.ContinuesShot(nSerialNo); }
    void StopShot() { m_workflow.StopShot(); }
    std::string SavePictures() { return m_workflow.SavePictures(); }
    // A signal in the middle of a picture: the shot ends with its unfinished
    // file, and the camera is told at once to stop taking pictures (the line
    // is full duplex: it takes the frame while it still sends, and answers
    // after what it still owes). Its answer is awaited at most
    // dwReplyWaitMs, or until fnCancel says so, so that the caller ends
    // promptly. Returns how long the camera may go on sending what it owed:
    // the bound of a quiet-line wait before any later exchange on this line.
    DWORD StopCamera(DWORD dwReplyWaitMs, const std::function<bool()>& fnCancel = nullptr);

    // ------------------------------------------------------------ the line
    // The quiet line rule, the same for every caller: no byte for
    // QuietTime() (or the line time of 64 bytes on a slow line). Waits at
    // most dwBoundMs, looking at fnCancel between slices. TRUE when quiet
    // (the next picture then need not wait for it again).
    BOOL WaitForQuietLine(DWORD dwBoundMs, const std::function<bool()>& fnCancel = nullptr);
    static constexpr DWORD kQuietMs = 300;
    static constexpr DWORD kStopSendWaitMs = 1000;

private:
    std::unique_ptr<CSerialCamera> m_pCamera;
    CCaptureWorkflow m_workflow;
    BOOL m_bWorkerStarted = FALSE;
};
