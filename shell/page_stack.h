// MPageStack: a window's back/forward history and its pending internal pages.
//
// The history holds the pages the user can go back and forward over, oldest
// first, with the current index into it; internal pages (settings, help and
// the like: the page's local-page byte) are shown above the history in a
// pending deque and never become part of it. The stack holds one reference
// to every page it keeps and releases each exactly once: when the page is
// dropped (forward history cut, oldest over the limit, made redundant by a
// newer page, closed, pending page left) or when the stack goes. push takes
// over the caller's reference, also when the page turns out to be held
// already (the extra reference is then given back).
//
// Changes run on the UI thread under the stack lock; load threads may read
// the current page meanwhile. Pages are released outside the lock.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "support/ref_data.h"

class MPageRequest;
class MWindowHost;
class MZVPage;

class MPageStack {
public:
    // The number of history pages a window keeps (the settings' page count).
    static int limit();
    static void setLimit(int pages);

    // A new stack shows one blank page at index 0.
    MPageStack();
    ~MPageStack();
    MPageStack(const MPageStack&) = delete;
    MPageStack& operator=(const MPageStack&) = delete;

    MZVPage* current() const;
    int count() const;
    int currentIndex() const;
    int pendingCount() const;
    // History page i, or null out of range.
    MZVPage* at(int i) const;
    // The page when the history holds it, else null.
    MZVPage* find(const MZVPage* page) const;
    // The page one step forward or back (the history page under a pending
    // page when one is shown), null outside the history.
    MZVPage* neighbour(bool forward) const;
    // The first reusable history page loaded for an equal request whose
    // deadline has not passed; -1 when none, always for a form request.
    int findByRequest(const MPageRequest& request) const;
    // Makes history page `index` current; its timed refresh stops.
    void switchTo(int index);

    // Lets every page go (history and pending); the stack is empty after.
    // The window does this while the host its pages call is still there.
    void releasePages();

    void push(MZVPage* page);
    void step(bool forward);
    void closeCurrent();
    // Back, forward, close page, page ready and the neighbour queries; -1
    // for other commands.
    intptr_t onCommand(int id, intptr_t argument, MWindowHost* host);

private:
    void dropPending(std::vector<MZVPage*>& gone);
    void stepLocked(bool forward, std::vector<MZVPage*>& gone);

    mutable tovalib::MLock lock_;
    int index_ = 0;
    MZVPage* current_ = nullptr;
    std::vector<MZVPage*> pages_;
    std::deque<MZVPage*> pending_;
};
