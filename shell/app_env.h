// What the real program plugs into the shell: the main handler's
// environment (direct loads through MLocalBeanEx, loads through the service
// through MNetLoadBean; a profile without a service server browses every
// page directly), the
// start-up of the services the engines and loaders look up, and the text of
// the page a window shows, line by line, for batch runs and tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/cstring.h"
#include "shell/main_handler.h"

class MZVPage;
namespace platform {
class UiWindow;
}

class MAppMainEnv : public IMainHandlerEnv {
public:
    ILoadBean* createDirectJob() override;
    ILoadBean* createProxiedJob() override;
    // A service server is known: assigned, assignable or a default one.
    bool hasService() override;
    bool compressionOff() override { return true; }
    bool isDirectHost(const CString&) override { return true; }
    // From the application context's start-search entry.
    CString searchAddress(const CString& encodedWords) override;
    // Counted with the usage statistics.
    void flagUsage(const CString& word) override;
    // Through the companion library; false without it.
    bool dial(const CString& number) override;
    bool sendSms(const CString& number, const CString& body) override;
    bool canSendSms() override;
    // The desktop program the registry names; false when it is not there.
    bool launchDesktopCompanion(const CString& text) override;
    bool mediaPlayerInstalled() override;
    bool launchMediaPlayer(const CString& url) override;
};

// Registers the loaders and the view engines' services and loads the
// companion library (from the library path or the program's folder); once,
// before the first page is opened. stopAppServices undoes the services, lets
// the library go and ends the cache's tidying (for the program's end only).
void startAppServices();
void stopAppServices();
// Takes a reference on every window's pages that is never given back: for a
// process that is about to end, so the page graph is not freed piece by
// piece first. Never in a build that checks for leaks.
void keepPagesAtExit();

// The page's text as a reader sees it: one line per laid-out line, in
// reading order, link and control captions included (UTF-8, '\n' after
// every line).
std::string pageTextLines(const MZVPage& page);
// The same text handed to `write` a piece at a time (whole lines); false when
// `write` answered false, and nothing more is written then.
bool writePageTextLines(const MZVPage& page, const std::function<bool(std::string_view)>& write);

// Whether the page is the error page of a failed load.
bool isErrorPage(const MZVPage& page);

// The URL the command line opens: typed web and file addresses go direct,
// "ext:" text stays as it is, a bare absolute path becomes a file URL, and
// so does a path relative to the working folder that names a readable file.
CString commandLineTarget(const std::string& arg);

// Whether the page is a deck whose card-entry task has not run yet (it runs
// on the window's next one-second tick).
bool cardEntryDue(const MZVPage& page);

// Nothing loads or downloads, the worker pool is idle, nothing waits on the
// UI thread, no paint is pending, and a window shows a page with no
// card-entry task due. With `downloads` false a running download does not
// count (a script's line may go on while one runs).
bool browserSettled(platform::UiWindow& window, bool downloads = true);
// Whether a download is running.
bool downloadsRunning();

// After the view went (its windows cancelled their loads): waits up to ms
// for every load thread to have made its last call, then stops the worker
// pool (images, style sheets, pre-reads) from taking more and waits for what
// it runs, its threads left asleep for the process's end; with stopPool
// false it only waits for the pool to be idle. False when something still
// runs. With a window, what the loads post or send to it meanwhile is served
// (the view, gone by then, left a handler that lets go of it), so no message
// keeps a window alive.
bool finishBackgroundWork(uint32_t ms, bool stopPool = true, platform::UiWindow* window = nullptr);
