// The message-box service.
//
// Code below the window shows modal messages through this service: the serial
// driver's failed system calls, the decoder's fatal errors and warnings, the
// compression-rate prompt. The window installs the real service (Qt message
// boxes that never deadlock with the UI thread); the default one prints the
// box to standard error and returns at once; tests install a recorder.
//
// Threads: ShowMessageBox may be called from any thread; the installed
// service must allow that.
#pragma once

#include <string>

enum class MbIcon
{
    None,
    Error,
    Warning,
    Information
};

class IMessageBoxService
{
public:
    virtual ~IMessageBoxService() = default;
    // Shows a box with an OK button; returns when the box is dismissed
    // (or at once, for services that do not block).
    virtual void Show(const std::string& text, const std::string& caption, MbIcon icon) = 0;
};

// Installs a service (null restores the default) and returns the previous one.
// The caller keeps ownership.
IMessageBoxService* SetMessageBoxService(IMessageBoxService* pService);
IMessageBoxService* GetMessageBoxService();

void ShowMessageBox(const std::string& text, const std::string& caption, MbIcon icon);

// The application framework's box: the text, an OK button, the application
// title as caption.
void AfxMessageBox(const std::string& text);
void SetApplicationTitle(const std::string& title);
