// CCliView: what the capture workflow, the engine and the driver report, as
// the command-line tool shows it.
//
// - The window's log lines go to standard error, time-stamped, with
//   --verbose; a progress bar follows each download when standard error is a
//   terminal (and not --quiet).
// - It counts the pictures shown (whole: complete and kept) and the
//   exchanges finished (stop reply), and sets Activity() at every report so
//   that the main thread can wait on it.
// - The first failure (a value the capture core reports: a port failure, a
//   failed exchange, a silent line, a lost device, a picture that is not
//   whole; or an error line, or a message box) is kept as one line in the
//   tool's own words (CliTexts.h) and sets Failed(). The tool's own notes
//   are printed by Note.
//
// It is the capture workflow's view, the message-box service and the
// engine's owner window (WM_PROCESS_THREAD) at once.
//
// Threads: every call may come from any thread (the main thread, the
// workflow's worker, the engine's receive thread with its receive lock held,
// the driver's monitoring thread); none waits for another thread. m_mutex
// guards the counters, the failure text and the terminal line.
#pragma once

#include "capture/CaptureView.h"
#include "platform/Event.h"
#include "platform/MessageBox.h"
#include "platform/MessageTarget.h"

#include <mutex>
#include <string>

class CCliView : public ICaptureView, public IMessageBoxService, public IMessageTarget
{
public:
    CCliView(bool bVerbose, bool bProgress);

    // The device, named in the failure texts.
    void SetDevice(const std::string& devicePath);

    CEvent& Activity() { return m_activity; }
    CEvent& Failed() { return m_failed; }
    int PicturesShown() const;
    int ShotsFinished() const;
    DWORD ProgressRange() const;
    DWORD ProgressPos() const;
    // The first failure, one line; empty when nothing failed.
    std::string FailureText() const;
    void Fail(const std::string& text);

    // A line of the tool's own ("kmv210-cli: " is added) on standard error,
    // after the progress bar is erased.
    void Note(const std::string& text);
    // The window's log line format, for a line of the tool's own.
    void Log(const std::string& text) { LogMessage(text); }

    // ICaptureView
    void LogMessage(std::string text) override;
    void LogError(std::string text) override;
    void SetProgressRange(DWORD dwMax) override;
    void SetProgressPos(DWORD dwPos) override;
    BOOL ShowFile(const std::string& path) override;
    // A whole picture counts as shown; any other outcome is the failure.
    void PictureOutcome(const CPictureOutcome& outcome) override;
    void ShotModeChanged(int nShotMode) override;
    void ShotFinished() override;
    void LineSilent(const CSilence& silence) override;
    void PortLost(const std::string& strDevice) override;
    void ExchangeFailed(const CExchangeFailure& f) override;
    void PortFailed(const CPortFailure& f) override;

    // IMessageBoxService
    void Show(const std::string& text, const std::string& caption, MbIcon icon) override;

    // IMessageTarget
    BOOL PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void PrintLogLine(const std::string& text, bool bError); // m_mutex held
    void DrawBar();                                          // m_mutex held
    void EraseBar();                                         // m_mutex held
    void FailLocked(const std::string& text);                // m_mutex held

    const bool m_bVerbose;
    const bool m_bProgress;
    CEvent m_activity;
    CEvent m_failed;

    mutable std::mutex m_mutex;
    std::string m_strDevice;
    std::string m_strFailure;
    int m_nShown = 0;
    int m_nFinished = 0;
    DWORD m_dwRange = 0;
    DWORD m_dwPos = 0;
    int m_nBarPercent = -1; // shown on the terminal; -1: no bar drawn
};
