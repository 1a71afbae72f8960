// What the engine asks of the browser shell, as interfaces the shell fills in.
//
// The shell sits above the engine, so the engine reaches it only through the
// interfaces here: the UI-thread services (commands, opening addresses, load
// requests, repaint, message boxes, screen and font queries), the timer
// service, the connection manager and the window's load sink. The shell
// registers its implementations at start-up; until then (and in tests that
// register nothing) every call gives the "no view" answer documented on it.
// Registration is an atomic pointer swap: the shell unregisters only after
// the engine's threads have stopped.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "platform/gdi_types.h"
#include "support/url_origin.h"

// Engine types of higher layers that these calls carry; only pointers pass.
class MBrowserZone;
class MPageRequest;
class MZVPage;
class MFont;
class ILoadBean;

class ITimerListener;
class MZoneListener;

// The process-wide timer service. Callbacks run on the UI thread; killTimers
// may be called from any thread (a listener can die anywhere), so the service
// guards its table itself.
class ITimer {
public:
    virtual ~ITimer() = default;
    // A repeating timer for the listener every periodMs; answers an id > 0,
    // or 0 when nothing was registered.
    virtual int setTimer(ITimerListener* listener, int periodMs, intptr_t argument) = 0;
    // Removes every timer of the listener; a listener with none is fine.
    virtual void killTimers(ITimerListener* listener) = 0;

    // The registered service, or null. registerService(nullptr) unregisters.
    static ITimer* service();
    static void registerService(ITimer* timer);
    // Forwarders that do nothing (and answer 0) while no service exists.
    static int set(ITimerListener* listener, int periodMs, intptr_t argument = 0);
    static void kill(ITimerListener* listener);
};

// Base of every object that takes timer ticks. Its destructor removes the
// listener's timers, so no tick reaches a destroyed object.
class ITimerListener {
public:
    virtual ~ITimerListener();
    // Called on the UI thread when one of this listener's timers fires,
    // with that timer's interval (ms) and argument.
    virtual int onTimer(int interval, intptr_t argument);
};

// A message box's buttons, and the answer of the one pressed (kNone: no
// box could be shown).
enum class BoxKind : int { kOk = 0, kOkCancel = 1, kYesNo = 4 };
enum class BoxAnswer : int { kNone = 0, kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };

// The UI-thread services of the engine application object. Calls from
// worker threads are marshalled onto the UI thread by the implementation.
class IUIApp {
public:
    virtual ~IUIApp() = default;

    // Runs the command through the window's handlers on the UI thread and
    // answers the handler's result. No view: 1.
    virtual intptr_t sendCommand(int command, intptr_t argument, MBrowserZone* window);
    // Queues the command for the UI thread; -1 when it could not be queued
    // (all slots in use, or no view), in which case the caller still owns
    // whatever the argument points to.
    virtual int postCommand(int command, intptr_t argument, MBrowserZone* window);
    // Queues the address for opening in the window (null: the current one);
    // the call keeps its own copy. -1 when it could not be queued or there
    // is no view.
    virtual int postOpenUrl(const CString& address, MBrowserZone* window);
    // The same for an address someone other than the user wrote (the
    // service's tab list): it opens with that one's standing.
    virtual int postOpenUrlAs(const CString& address, MBrowserZone* window, UrlOrigin origin);
    // Opens the address in the window (null: the current one). No view: 1.
    // An address the current page's content asks for, as MZoneListener::openPageUrl.
    virtual int openPageUrl(const CString& address, MBrowserZone* window) { return sendUserMessage(address, window); }
    virtual int sendUserMessage(const CString& address, MBrowserZone* window);
    // Hands a load request to the UI thread. No view: 1.
    virtual int sendLoadRequest(MPageRequest* request, MBrowserZone* window);
    // Repaint at once (now) or merely invalidate.
    virtual void repaint(bool now);
    // Ends the UI loop's current wait without asking for anything, so that
    // it looks again at what it waits for (a background job that ended).
    virtual void wakeUi();
    // A text starting "ext:cmd:msgbox:" is shown as a message box.
    virtual void setStatusText(const CString& text, int flags);
    // Modal message box; answers the button pressed. No view: kNone.
    virtual BoxAnswer messageBox(const CString& text, const CString& title, BoxKind buttons);
    // The process-wide command handler chain, asked on behalf of a window's
    // page host; -1 when nobody handled it.
    virtual int handleCommand(int command, intptr_t argument, MZoneListener* host);
    // The page of the current browser window, or null.
    virtual MZVPage* currentPage();

    // Screen and view. Without a shell: the default 240x320 screen.
    virtual int getScreenWidth();
    virtual int getScreenHeight();
    virtual int getLayoutWidth();
    virtual int getViewHeight();
    // The rectangle the view lays the shown page out in, once a view has
    // said (false before): a loader that lays its page out there does not
    // have it laid out again when it is shown.
    virtual bool getPageViewRect(RECT* rect);
    virtual MFont* getPageFont();
    virtual int getPageFontSize();
    virtual MFont* getDefaultFont();
    virtual int getDefaultFontSize();
    virtual bool isLargeFontMode();
    virtual CString fontMetricSignature();
    // 1 in this build.
    virtual int isPlatformFlagSet();

    // The registered application, or a built-in one that gives the answers
    // above. register(nullptr) goes back to the built-in one.
    static IUIApp& instance();
    static void registerApp(IUIApp* app);
};

// The device's data connection. Linux has no dial-up to bring up, so the
// built-in manager answers "connected" (state 1: no probe through the proxy).
class IConnectionManager {
public:
    virtual ~IConnectionManager() = default;
    // 0 no data connection, 1 or 2 connected (2: probe through the proxy).
    virtual int state(bool wait);
    // Drops the connection so that the next state() sets it up again.
    virtual void reset();

    static IConnectionManager& instance();
    static void registerManager(IConnectionManager* manager);
};

// A browser window's load sink: the observer of every load job, the status
// listener of its exchanges, and what script actions and controls report to.
// The shell's page host implements it; the engine only calls it.
class MZoneListener {
public:
    virtual ~MZoneListener() = default;
    virtual void setProgress(int value) = 0;
    virtual void setStatusText(const CString& text) = 0;
    // The second status text; null clears it.
    virtual void setStatusDetail(const char16_t* text) = 0;
    virtual void notifyBusy(int a, int b, int c) = 0;
    // Takes ownership of the page. async 1 posts it to the UI thread.
    virtual void pageReady(MZVPage* page, int async) = 0;
    // Records the job as the window's current load; 0 refuses the load.
    virtual int onLoadStarted(MPageRequest* request, ILoadBean* job) = 0;
    virtual void onLoadFinished(ILoadBean* job, MPageRequest* request) = 0;
    virtual void loadRequest(MPageRequest* request) = 0;
    virtual void openUrl(const CString& address) = 0;
    // An address the shown page's content asks for (a link, a form, one of
    // its tasks or timers): judged by that page's standing, not the user's.
    virtual void openPageUrl(const CString& address) { openUrl(address); }
    virtual intptr_t sendCommand(int command, intptr_t argument) = 0;

    // The window's load words that jobs and loaders set as they go: the state
    // (1 reading, 2 waiting for images), the second progress value, the
    // progress count, and whether the current transfer is an upload.
    virtual void setLoadState(int state) { (void)state; }
    virtual void setSecondProgress(int value) { (void)value; }
    virtual void setProgressCount(int count) { (void)count; }
    virtual void setUploading(bool uploading) { (void)uploading; }
};
