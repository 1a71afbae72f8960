// MWindowList: the browser's windows, one of which is current.
//
// The current window is painted, gets keys and pen input and is the default
// target of every command and URL (MBrowserZone::current follows it). The
// list holds one reference to each window and gives it up through
// MBrowserWindow::stopAndRelease when the window leaves (a menu open over the
// current window ends, unchosen, when that window goes). It is the last
// handler of the chain, so the window commands (new, next, previous, switch,
// close, by number or by name) reach it after every other handler declined
// them. New windows are capped: a page that opens windows in a loop gets a
// message instead of an unbounded list. Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cstring.h"
#include "shell/command_handler.h"

class MBrowserWindow;
class MPageRequest;
class MZVPage;

class MWindowList : public MCommandHandler {
public:
    // Window menu ids address 256 windows (cmd::kActivateWindowBase + n); one more is refused.
    static constexpr int kMaxWindows = 255;

    static MWindowList& instance();
    ~MWindowList() override;

    MBrowserWindow* current() const;
    int currentIndex() const { return index_; }
    int count() const { return int(windows_.size()); }
    int liveCount() const { return count(); }
    MBrowserWindow* at(int i) const;
    // The current page's request of window i, or an empty one out of range.
    const MPageRequest& pageRecordAt(int i) const;
    // Windows whose current page refreshes itself, the given page not counted.
    int otherRefreshingCount(const MZVPage* page) const;
    // The page when some window's stack holds it.
    MZVPage* findPage(const MZVPage* page) const;
    // The first window of that name; an empty text finds the first window.
    MBrowserWindow* findByName(const CString& name) const;
    MZoneListener* currentHost() const;

    void activate(int i);
    void step(bool forward, bool wrap);
    // Takes over the caller's reference; false (and the window released)
    // when the list is full.
    bool add(MBrowserWindow* window, bool background);
    void closeAt(int i);
    void closeCurrent();
    void closeOthers();
    // New windows loading a request or opening a URL (asked by `origin`);
    // null when full.
    MBrowserWindow* openNew(MPageRequest* request, bool background);
    MBrowserWindow* openNewWith(const CString& url, bool background, UrlOrigin origin = UrlOrigin::kUser);
    // Every window goes; one new window is current.
    void reset();
    // Every window goes (shut-down and tests).
    void clear();
    void collectPageRecords(std::vector<MPageRequest>* out) const;
    void notifyChanged();

    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;

private:
    void publishCurrent();
    void refused();
    int openIn(int id, intptr_t argument, bool background);

    std::vector<MBrowserWindow*> windows_;
    int index_ = 0;
};
