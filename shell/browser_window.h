// MBrowserWindow: one browser window, the real window behind MBrowserZone.
//
// A display zone that holds the window's page stack, its page host and the
// load job that currently fills it. It is the first to see every command and
// "ext:" URL addressed to it, hands finished pages to its stack and
// serialises the load jobs that report to it from load threads.
//
// Who holds which reference:
// - The window list holds one reference to each window it lists; closing a
//   window (stopAndRelease) cancels its load and gives that reference up.
// - The window owns its host and its page stack outright: they go with it.
// - The current load job is held by one reference of the window (under the
//   window lock), from setLoadJob until it is replaced, stopped, forgotten
//   (cmd::kForgetLoadJob) or finishes.
// - A job also keeps the window alive: setLoadJob takes a lease, one more
//   reference to the window (and one to the job, so its address is never
//   reused while the lease names it), taken on the UI thread before the job
//   is opened. The lease goes exactly once, by whichever comes first of: the
//   job's last call (onLoadFinished, after the window lock is left, so the
//   window may be freed there and nothing touches it afterwards), or the
//   shell learning that the job will never run (it was cancelled while it
//   waited in the job queue, or the queue gave up starting it). So a window
//   closed while its page loads stays alive, detached from the list, until
//   its job has made its last call, and is freed then.
// - A command or URL posted for a window holds a reference to it until it
//   has been dispatched (MUIApp), so a posted page always finds its window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "layout/zv_page.h"
#include "platform/sync.h"
#include "render/display_zone.h"
#include "shell/browser_zone.h"
#include "shell/page_stack.h"
#include "support/ref_data.h"

class ILoadBean;
class IViewEngine;
class MContainerView;
class MWindowHost;

class MBrowserWindow : public MBrowserZone, public MZoneView {
public:
    // How long a second load waits for the first one in onLoadStarted.
    static constexpr uint32_t kLoadWaitMs = 4000;

    // A window with a soft-key bar of its own (`ownBar`, whose reference it
    // takes) docks that bar in place of the chrome's bottom bar, and the
    // bar shows the soft keys of the window's pages.
    explicit MBrowserWindow(MContainerView* ownBar = nullptr);
    MBrowserWindow(const MBrowserWindow&) = delete;
    MBrowserWindow& operator=(const MBrowserWindow&) = delete;

    // Counted through the zone base (one count for both bases).
    int addRef() override { return MZoneView::addRef(); }
    int release() override { return MZoneView::release(); }
    // Windows alive in the process.
    static int liveWindows();

    // ---- MBrowserZone
    intptr_t onCommand(int id, intptr_t argument) override;
    int handleExtUrl(const CString& url) override;
    int findLoadedPage(const MPageRequest& request) override;
    MZoneListener* getHost() override;
    int onTimer(uintptr_t id, int interval, intptr_t argument) override;
    MZVPage* currentPage() override { return current_.load(std::memory_order_acquire); }
    CString title() override;
    void draw(MDrawer* drawer, int mode) override;
    void setRect(int left, int top, int right, int bottom) override;
    int routePenEarly(int x, int y) override;
    void penDown(int x, int y, int flag) override;
    void penMove(int x, int y) override;
    void penUp(int x, int y) override;
    using MZoneView::draw;
    using MZoneView::onCommand;
    using MZoneView::onTimer;
    using MZoneView::setRect;

    MWindowHost* host() const { return host_.get(); }
    // The window's name for the window list's look-up by name; browser
    // windows have none (the download window is "down").
    virtual CString name() const { return CString(); }
    // The engine of a mode (0 markup, 1 server, 2 overview, 3 script
    // pages), made once for the process; a mode above 3 counts as 1.
    static IViewEngine* getViewEngine(int mode);
    // Picks the engine for the current page and points it at this window.
    IViewEngine* selectViewEngine();
    IViewEngine* viewEngine() const { return engine_; }
    // The soft-key bar's state: 0 loading, 6 a named page, 2 an internal
    // page; markup pages 3 (alone), 1 (first of several) or 2; server pages
    // 5 (wide, normal view) or 2. (The text-field editing state 8 comes
    // with the inline edit.)
    virtual int windowState();
    // The key switch of cmd::kKeyPress: 1 taken, -1 not.
    int onKey(int key);
    // Zoom cmd::kZoomFirst to cmd::kZoomLast on the current page's zoom pair.
    intptr_t onZoom(int id, intptr_t argument);
    // cmd::kSlideNeighbour: draws the neighbour page for a slide; 2 when it is the same as
    // at the previous call.
    intptr_t prepareNeighbour(bool forward);
    MPageStack& stack() { return stack_; }

    void openStartPage();
    // What the start page opens (commands 513 and 769, "ext:startpage")
    // instead of the start page file; set once at start-up, tests only.
    static void setStartPage(const CString& url);
    // Stops the current job, then holds the new one (and its lease).
    int setLoadJob(ILoadBean* job);
    // Cancels, releases and forgets the current job; repaints. A page the
    // stopped load still hands over afterwards is dropped.
    void stopLoading();
    // The number of the load about to start, and whether a page's number is
    // still that of the latest load (0, a page of no load, always is).
    uint32_t newLoadTicket() { return ++loadTicket_; }
    bool isCurrentLoad(uint32_t ticket) const { return ticket == 0 || ticket == loadTicket_.load(); }
    bool isLoading();
    // The current job with a reference for the caller, or null.
    ILoadBean* loadJob();
    // Load thread: waits at most kLoadWaitMs for the load before it.
    int onLoadStarted();
    // Load thread: the job's last call. May free the window.
    void onLoadFinished(ILoadBean* job);

    void showPage(MZVPage* page);
    // A link to a named place of the page shown (an address that differs
    // from the page's only in its fragment, or a bare "#name"): scrolls
    // there and remembers where the page stood, for back. False when the
    // page has no such place.
    bool jumpToAnchor(const CString& target);
    // Back after such a jump: the page shown returns to where it stood.
    bool returnFromJump();
    // The page shown was moved by such a jump: back has somewhere to go.
    bool jumpedOnPage();
    // Remembered in-page jumps at most.
    static constexpr size_t kMaxJumps = 64;
    void onActivate();
    void onDeactivate();
    bool isActive() const { return active_.load(std::memory_order_acquire); }
    // The window list drops the window: it is closed from then on; stop,
    // then give up its reference.
    void stopAndRelease();
    bool closed() const override { return closed_.load(std::memory_order_acquire); }
    // The 10-second tick of timed refresh; always 1.
    int tickRefresh(int elapsed);

    // The lease of a job that will never run goes (job queue, UI thread);
    // false when the job had none.
    static bool dropLease(ILoadBean* job);

protected:
    ~MBrowserWindow() override;

private:
    void repaint();
    // After a paint: the page-switch effect when the page shown changed since
    // this window's last paint (mode -1; 999: painted anew, no effect).
    void playTransition(int mode);
    // The chrome follows the page; a bar of the window's own gets the
    // page's soft keys. `shown`: the page was just shown (or the window
    // activated), else it is only drawn again.
    void barsFollow(MZVPage* page, bool shown = true);
    // Removes the job as current when it is; the caller releases it.
    ILoadBean* takeJobLocked(ILoadBean* onlyThis);

    tovalib::MLock lock_;
    std::atomic<MZVPage*> current_{nullptr};
    MPageStack stack_;
    std::unique_ptr<MWindowHost> host_;
    MContainerView* ownBar_ = nullptr;
    int ownBarStamp_ = -1;  // what the own bar shows (MChrome::publishPageBar)
    int effects_ = -1;
    platform::Event loadEvent_{false, true};
    std::atomic<bool> active_{false};  // read by load threads (notifyBusy)
    std::atomic<bool> closed_{false};
    IViewEngine* engine_ = nullptr;
    // The page shown at the last paint that counted for transitions, and the
    // stack index then; the page is compared by serial, never dereferenced.
    uint64_t lastPageSerial_ = 0;
    int lastStackIndex_ = 0;
    // The stack's size at the last effect, and the page's rectangle at the
    // last paint.
    int stackSizeAtTransition_ = 0;
    RECT transitionRect_{};
    ILoadBean* job_ = nullptr;
    std::atomic<uint32_t> loadTicket_{0};
    // In-page jumps, newest last: the page (by serial) and where it stood.
    std::vector<std::pair<uint64_t, MScrollState>> jumps_;
};
