// What the shell's dispatch asks of a browser window, and which window is
// current.
//
// A browser window (its page stack, current page and chrome) answers
// commands, its own "ext:" words and load requests before the handler chain
// is asked, and owns the page host that pages, handlers and load jobs report
// to. The operations here answer "not mine" by default, so a window with
// nothing to say for some input lets it pass to the chain. Everything runs
// on the UI thread.
#pragma once

#include <cstdint>

#include "platform/cstring.h"

class MDrawer;
class MPageRequest;
class MZoneListener;
class MZVPage;

class MBrowserZone {
public:
    virtual ~MBrowserZone() = default;

    // A real window is counted: a message waiting in the queue for it holds
    // one reference. Windows that are not counted answer 1 and stay.
    virtual int addRef() { return 1; }
    virtual int release() { return 1; }
    // The window has left the list: it lives on only while something
    // still holds it, and what is open over it (a box) closes.
    virtual bool closed() const { return false; }

    // The window's own command switch (page stack, page, child zones); -1
    // when the window does not take the command.
    virtual intptr_t onCommand(int id, intptr_t argument) {
        (void)id, (void)argument;
        return -1;
    }
    // The window's own "ext:" words; -1 when not one of them.
    virtual int handleExtUrl(const CString& url) {
        (void)url;
        return -1;
    }
    // Reuses a page the window already holds for the request; -1 when none.
    virtual int findLoadedPage(const MPageRequest& request) {
        (void)request;
        return -1;
    }
    // The page host of this window (never null for a real window).
    virtual MZoneListener* getHost() { return nullptr; }
    // Timer ids the engine's table does not own itself; non-zero keeps the timer.
    virtual int onTimer(uintptr_t id, int interval, intptr_t argument) {
        (void)id, (void)interval, (void)argument;
        return 1;
    }
    virtual MZVPage* currentPage() { return nullptr; }
    // Paints the window into the drawer (-1: it was also painted last time).
    virtual void draw(MDrawer* drawer, int mode) { (void)drawer, (void)mode; }
    virtual void setRect(int left, int top, int right, int bottom) { (void)left, (void)top, (void)right, (void)bottom; }
    virtual CString title() { return CString(); }
    // A pen-down offered before the hold recogniser runs: non-zero when
    // the chrome (bars, scroll bars) took it.
    virtual int routePenEarly(int x, int y) {
        (void)x, (void)y;
        return 0;
    }
    virtual void penDown(int x, int y, int flag) { (void)x, (void)y, (void)flag; }
    virtual void penMove(int x, int y) { (void)x, (void)y; }
    virtual void penUp(int x, int y) { (void)x, (void)y; }
    // A pen held still at the point (timer 115).
    virtual void penHold(int x, int y, intptr_t argument) { (void)x, (void)y, (void)argument; }

    // The current window of the window list, or null (UI thread).
    static MBrowserZone* current();
    static void setCurrent(MBrowserZone* window);
};

// A counted hold on a window while the UI thread works for it. A box, menu
// or pen hold run inside that work serves the queue, and what runs there may
// close the window: held, it stays alive (detached from the list) until the
// work is done with it and its host.
class MZoneHold {
public:
    explicit MZoneHold(MBrowserZone* window) : window_(window) {
        if (window_) window_->addRef();
    }
    ~MZoneHold() {
        if (window_) window_->release();
    }
    MZoneHold(const MZoneHold&) = delete;
    MZoneHold& operator=(const MZoneHold&) = delete;
    // Holds another window instead (the one that is current now, say).
    void reset(MBrowserZone* window) {
        if (window) window->addRef();
        if (window_) window_->release();
        window_ = window;
    }

private:
    MBrowserZone* window_;
};
