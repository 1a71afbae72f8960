// The shell-service registrations and their built-in "no shell" answers.
#include "support/shell_services.h"

#include <atomic>

namespace {

// The slots hold plain pointers and own nothing, and null means nothing is registered. The release
// store in each register function pairs with the acquire load on the reading side, so a thread
// that sees a pointer also sees the object behind it fully built.
std::atomic<ITimer*> g_timer{nullptr};
std::atomic<IUIApp*> g_app{nullptr};
std::atomic<IConnectionManager*> g_connection{nullptr};

}  // namespace

// ---- timers

ITimer* ITimer::service() { return g_timer.load(std::memory_order_acquire); }

void ITimer::registerService(ITimer* timer) { g_timer.store(timer, std::memory_order_release); }

int ITimer::set(ITimerListener* listener, int periodMs, intptr_t argument) {
    // One load serves both the test and the call, so a registerService(nullptr) in between cannot
    // turn the checked pointer into null.
    ITimer* t = service();
    return t && listener ? t->setTimer(listener, periodMs, argument) : 0;
}

void ITimer::kill(ITimerListener* listener) {
    if (ITimer* t = service()) t->killTimers(listener);
}

// Runs for a listener that never set a timer too, which killTimers accepts. With no service
// registered it does nothing.
ITimerListener::~ITimerListener() { ITimer::kill(this); }

int ITimerListener::onTimer(int, intptr_t) { return 0; }

// ---- the application object

intptr_t IUIApp::sendCommand(int, intptr_t, MBrowserZone*) { return 1; }
int IUIApp::postCommand(int, intptr_t, MBrowserZone*) { return -1; }
int IUIApp::postOpenUrl(const CString&, MBrowserZone*) { return -1; }
int IUIApp::postOpenUrlAs(const CString&, MBrowserZone*, UrlOrigin) { return -1; }
int IUIApp::sendUserMessage(const CString&, MBrowserZone*) { return 1; }
int IUIApp::sendLoadRequest(MPageRequest*, MBrowserZone*) { return 1; }
void IUIApp::repaint(bool) {}
void IUIApp::wakeUi() {}
void IUIApp::setStatusText(const CString&, int) {}
BoxAnswer IUIApp::messageBox(const CString&, const CString&, BoxKind) { return BoxAnswer::kNone; }
int IUIApp::handleCommand(int, intptr_t, MZoneListener*) { return -1; }
MZVPage* IUIApp::currentPage() { return nullptr; }
int IUIApp::getScreenWidth() { return 240; }
int IUIApp::getScreenHeight() { return 320; }
// Goes through the virtual getter, so a shell that overrides only the screen width changes this as
// well. The built-in answer is 240 - 15 = 225.
int IUIApp::getLayoutWidth() { return getScreenWidth() - 15; }
int IUIApp::getViewHeight() { return getScreenHeight(); }
bool IUIApp::getPageViewRect(RECT*) { return false; }
MFont* IUIApp::getPageFont() { return nullptr; }
int IUIApp::getPageFontSize() { return 16; }
MFont* IUIApp::getDefaultFont() { return nullptr; }
int IUIApp::getDefaultFontSize() { return 16; }
bool IUIApp::isLargeFontMode() { return false; }
CString IUIApp::fontMetricSignature() { return CString(); }
int IUIApp::isPlatformFlagSet() { return 1; }

IUIApp& IUIApp::instance() {
    // Never destroyed: engine threads may still ask while the process exits.
    static IUIApp* builtIn = new IUIApp;
    // Looked up afresh on each call, so a reference kept from an earlier call does not follow a
    // later registerApp.
    IUIApp* app = g_app.load(std::memory_order_acquire);
    return app ? *app : *builtIn;
}

void IUIApp::registerApp(IUIApp* app) { g_app.store(app, std::memory_order_release); }

// ---- the connection manager

int IConnectionManager::state(bool) { return 1; }
void IConnectionManager::reset() {}

IConnectionManager& IConnectionManager::instance() {
    // Built once, on the first call, even when several threads make that call together.
    static IConnectionManager* builtIn = new IConnectionManager;
    IConnectionManager* m = g_connection.load(std::memory_order_acquire);
    return m ? *m : *builtIn;
}

void IConnectionManager::registerManager(IConnectionManager* manager) {
    g_connection.store(manager, std::memory_order_release);
}
