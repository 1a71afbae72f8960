// The popup window of the dialogs: one of the program's own pages shown in a
// box over the current window, in a modal loop that keeps serving the queue.
//
// MPopupWnd lays the page out at the box's width, makes the box as tall as
// the page (at most the view, less a margin; a longer page scrolls inside
// it) and centres it. While it runs it takes all input: keys go to its page
// view, the keypad's '2' and '8' as Up and Down; Escape, the phone's Back
// key and the right soft key close it; pen input inside the box goes to the
// page view (outside it is dropped). Every second the page's script object
// gets a tick (1000). When the loop ends, pen messages still waiting are
// dropped, so a tap that closed the box never reaches the page under it.
//
// MPopupPageHost is the page's host: "ext:script:" addresses go to the
// page's own script object, every other address and every command to the
// application (the current window); repaint requests repaint the view.
// Nothing loads in a popup.
//
// UI thread only.
#pragma once

#include <memory>

#include "shell/page_host.h"
#include "view/modal_overlay.h"
#include "view/view_engine.h"

class MLocalPage;
class MViewEngine2Page;
namespace platform {
class UiWindow;
}

class MPopupPageHost : public MPageHost {
public:
    MZVPage* currentPage() override { return page_; }
    void setOwner(MZVPage* page) { page_ = page; }

    void notifyBusy(int paintNow, int code, int countPaint) override;
    void pageReady(MZVPage* page, int async) override;
    int onLoadStarted(MPageRequest* request, ILoadBean* job) override { return (void)request, (void)job, 1; }
    void onLoadFinished(ILoadBean* job, MPageRequest* request) override { (void)job, (void)request; }
    void loadRequest(MPageRequest* request) override { (void)request; }
    void openUrl(const CString& address) override;
    intptr_t sendCommand(int command, intptr_t argument) override;

private:
    MZVPage* page_ = nullptr;
};

class MPopupWnd : public IModalOverlay, public IViewPageSource, private ITimerListener {
public:
    // The margin between the box and the view's edges.
    static constexpr int kMargin = 8;

    // Builds the page for the address (the window owns it from then on).
    MPopupWnd(platform::UiWindow& window, std::shared_ptr<MLocalPage> page, const CString& url);
    ~MPopupWnd() override;
    MPopupWnd(const MPopupWnd&) = delete;
    MPopupWnd& operator=(const MPopupWnd&) = delete;

    // Shows the box and runs until close() (or the program quits), or until
    // the window it was opened over (current at the start) closes.
    void runModal();
    // Ends the loop (from a handler inside it).
    void close();
    bool closed() const { return done_; }
    // Lays the page out at the box's width and fits the box to it.
    void layout();

    MZVPage* page() const { return page_; }
    MPopupPageHost* host() { return &host_; }
    // The box, frame included, in view coordinates.
    RECT frameRect() const { return frame_; }
    // The innermost popup window running, or null.
    static MPopupWnd* current();

    // IModalOverlay
    void onInput(uint32_t msg, intptr_t wParam, intptr_t lParam) override;
    void draw(MDrawer* drawer) override;
    // IViewPageSource
    MZVPage* currentPage() override { return page_; }
    MZoneListener* pageSink() override { return &host_; }
    const RECT* windowRect() override { return &view_; }

private:
    int onTimer(int interval, intptr_t argument) override;
    void placeEngine(const RECT& rect);

    platform::UiWindow& window_;
    std::shared_ptr<MLocalPage> action_;
    MZVPage* page_ = nullptr;
    MPopupPageHost host_;
    MViewEngine2Page* engine_ = nullptr;
    RECT view_{0, 0, 0, 0};  // the page view inside the frame
    RECT frame_{0, 0, 0, 0};
    bool done_ = false;
    bool penInside_ = false;
    MPopupWnd* outer_ = nullptr;
};
