/*
 * Routes message boxes through one process-wide atomic pointer; while it is null, lookups fall
 * back to a static service that prints to standard error. AfxMessageBox adds the stored title as
 * caption and then takes the same path as ShowMessageBox. The title has a mutex of its own,
 * separate from the atomic pointer.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace
{
class CStderrMessageBoxService : public IMessageBoxService
{
public:
    void Show(const std::string& text, const std::string& caption, MbIcon) override
    {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    }
};

CStderrMessageBoxService g_stderrService;
std::atomic<IMessageBoxService*> g_pService{nullptr};
std::mutex g_titleMutex;
std::string g_strTitle = "kmv210";
} // namespace

IMessageBoxService* SetMessageBoxService(IMessageBoxService* pService)
{
    return g_pService.exchange(pService);
}

IMessageBoxService* GetMessageBoxService()
{
    IMessageBoxService* pService = g_pService.load();
    return pService ? pService : &g_stderrService;
}

void ShowMessageBox(const std::string& text, const std::string& caption, MbIcon icon)
{
    GetMessageBoxService()->Show(text, caption, icon);
}

void SetApplicationTitle(const std::string& title)
{
    std::lock_guard<std::mutex> lock(g_titleMutex);
    g_strTitle = title;
}

void AfxMessageBox(const std::string& text)
{
    std::string title;
    {
        // Copied under the lock and shown after its release: Show may block until the box is
        // dismissed, and SetApplicationTitle would wait all that time.
        std::lock_guard<std::mutex> lock(g_titleMutex);
        title = g_strTitle;
    }
    ShowMessageBox(text, title, MbIcon::Information);
}
