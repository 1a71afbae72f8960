/*
 * Edits a window's page lists in two phases: under the lock a method changes pages_, pending_,
 * index_ and current_ and collects the dropped pages in a local vector; after unlocking,
 * releaseAll gives their references back. While a pending page is shown, index_ stays on the
 * history page underneath, so leaving the last pending page returns there. onCommand drives this
 * for the window: it stops the load where needed, calls the locking methods, then has the host
 * show current().
 */
#include "shell/page_stack.h"

#include <algorithm>
#include <atomic>

#include "layout/zv_page.h"
#include "net/page_request.h"
#include "platform/clock.h"
#include "shell/browser_zone.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/page_host.h"

namespace {

// A page with nothing on it that stands for nothing (a load that gave no
// page). A list page of the user's may be empty and still be their place: the
// clipboard list with no entry yet.
bool blank(const MZVPage* p) { return p->isEmpty() && !p->localPage; }

std::atomic<int> g_limit{6};

void releaseAll(std::vector<MZVPage*>& pages) {
    for (MZVPage* p : pages) p->release();
    pages.clear();
}

// Whether an older history page is made redundant by the new one.
bool supersedes(const MZVPage* newer, const MZVPage* older) {
    // Two proxied pages with the same key count as one place. An empty key, name or tag never
    // matches, so unnamed pages do not remove each other.
    if (!older->keyText.IsEmpty() && older->request().fetchMode == fetch_mode::kProxied &&
        newer->request().fetchMode == fetch_mode::kProxied && older->keyText == newer->keyText)
        return true;
    if (!newer->nameText.IsEmpty() && newer->nameText == older->nameText) return true;
    if (!newer->tagText.IsEmpty() && newer->tagText == older->tagText) return true;
    // A refresh marks the page it reloads and asks with the same mark.
    if (!older->tagText.IsEmpty() && newer->request().noCacheMark == older->tagText) return true;
    return false;
}

}  // namespace

int MPageStack::limit() { return g_limit.load(std::memory_order_relaxed); }
void MPageStack::setLimit(int pages) { g_limit.store(std::max(pages, 1), std::memory_order_relaxed); }

MPageStack::MPageStack() {
    current_ = new MZVPage;
    pages_.push_back(current_);
}

MPageStack::~MPageStack() { releasePages(); }

// Empties the lists before any release, so a load thread asking meanwhile gets null from current()
// and not a page on its way out.
void MPageStack::releasePages() {
    std::vector<MZVPage*> gone;
    {
        tovalib::MLockGuard g(lock_);
        gone.assign(pages_.begin(), pages_.end());
        gone.insert(gone.end(), pending_.begin(), pending_.end());
        pages_.clear();
        pending_.clear();
        current_ = nullptr;
        index_ = 0;
    }
    releaseAll(gone);
}

// Adds no reference: the pointer is good only while the stack or someone else holds the page.
MZVPage* MPageStack::current() const {
    tovalib::MLockGuard g(lock_);
    return current_;
}

int MPageStack::count() const {
    tovalib::MLockGuard g(lock_);
    return int(pages_.size());
}

int MPageStack::currentIndex() const {
    tovalib::MLockGuard g(lock_);
    return index_;
}

int MPageStack::pendingCount() const {
    tovalib::MLockGuard g(lock_);
    return int(pending_.size());
}

MZVPage* MPageStack::at(int i) const {
    tovalib::MLockGuard g(lock_);
    return i >= 0 && i < int(pages_.size()) ? pages_[size_t(i)] : nullptr;
}

// Compares addresses and never looks into the argument, so a pointer to a page that may be gone
// can be asked about.
MZVPage* MPageStack::find(const MZVPage* page) const {
    tovalib::MLockGuard g(lock_);
    for (MZVPage* p : pages_)
        if (p == page) return p;
    return nullptr;
}

MZVPage* MPageStack::neighbour(bool forward) const {
    tovalib::MLockGuard g(lock_);
    if (current_ && current_->localPage) return index_ < int(pages_.size()) ? pages_[size_t(index_)] : nullptr;
    const int i = forward ? index_ + 1 : index_ - 1;
    return i >= 0 && i < int(pages_.size()) ? pages_[size_t(i)] : nullptr;
}

// The deadline test works across the counter's wrap: with now 0xFFFFFFF0 and deadline 0x10 the
// difference is 32, so the page is still reusable.
int MPageStack::findByRequest(const MPageRequest& request) const {
    if (request.postFields.count() > 0) return -1;
    const uint32_t now = platform::tickCount();
    tovalib::MLockGuard g(lock_);
    for (size_t i = 0; i < pages_.size(); ++i) {
        const MZVPage* p = pages_[i];
        // The deadline is a tick count: compare by the wrapping difference.
        if (p->reusable && !p->localPage && int32_t(p->reuseDeadline - now) > 0 && p->request().sameTarget(request))
            return int(i);
    }
    return -1;
}

// The caller holds the lock and must set current_ afterwards, since it may still point at a page
// now in `gone`.
void MPageStack::dropPending(std::vector<MZVPage*>& gone) {
    gone.insert(gone.end(), pending_.begin(), pending_.end());
    pending_.clear();
}

void MPageStack::switchTo(int index) {
    std::vector<MZVPage*> gone;
    {
        tovalib::MLockGuard g(lock_);
        // Checked before anything changes: a bad index leaves the pending pages in place too.
        if (index < 0 || index >= int(pages_.size())) return;
        MZVPage* page = pages_[size_t(index)];
        if (current_ && current_ != page) current_->closeFocusedPopup();
        dropPending(gone);
        index_ = index;
        current_ = page;
        page->refreshInterval = 0;
    }
    releaseAll(gone);
}

void MPageStack::push(MZVPage* page) {
    if (!page) return;
    std::vector<MZVPage*> gone;
    {
        tovalib::MLockGuard g(lock_);
        if (current_ && current_ != page) current_->closeFocusedPopup();
        if (page->localPage) {
            if (std::find(pending_.begin(), pending_.end(), page) != pending_.end())
                gone.push_back(page);  // held already: the caller's reference goes back
            else
                pending_.push_back(page);
            current_ = page;
        } else {
            dropPending(gone);
            auto held = std::find(pages_.begin(), pages_.end(), page);
            if (held != pages_.end()) {
                // Only the position moves, so the forward history survives; the list keeps the
                // reference it already had.
                index_ = int(held - pages_.begin());
                current_ = page;
                gone.push_back(page);
            } else {
                // Cuts the forward pages: at index 2 of 5, pages 3 and 4 go. The min covers a
                // stack emptied by releasePages, where index_ + 1 is 1 but the size is 0.
                gone.insert(gone.end(), pages_.begin() + std::min<size_t>(size_t(index_) + 1, pages_.size()),
                            pages_.end());
                pages_.resize(std::min<size_t>(size_t(index_) + 1, pages_.size()));
                // Makes room before looking for redundant pages: with limit 6 and six pages the
                // oldest goes even if the loop below drops another, which leaves five with the new
                // page.
                if (int(pages_.size()) >= limit() && !pages_.empty()) {
                    gone.push_back(pages_.front());
                    pages_.erase(pages_.begin());
                }
                std::vector<MZVPage*> kept;
                for (MZVPage* p : pages_) {
                    if (blank(p) || supersedes(page, p)) {
                        // The answer to a page's timed refresh refreshes
                        // in its turn, at the same interval.
                        if (p->refreshInterval > 0 && !p->tagText.IsEmpty() &&
                            page->request().noCacheMark == p->tagText && page->refreshInterval <= 0) {
                            page->refreshInterval = p->refreshInterval;
                            page->refreshElapsed = 0;
                        }
                        gone.push_back(p);
                    } else {
                        kept.push_back(p);
                    }
                }
                kept.push_back(page);
                pages_.swap(kept);
                index_ = int(pages_.size()) - 1;
                current_ = page;
            }
        }
    }
    releaseAll(gone);
}

// The caller holds the lock, and the history must not be empty. With A and B pending, a step back
// drops B and shows A; the next drops A and shows pages_[index_], with index_ unmoved. Forward
// does nothing over a pending page.
void MPageStack::stepLocked(bool forward, std::vector<MZVPage*>& gone) {
    if (current_) current_->closeFocusedPopup();
    if (!pending_.empty()) {
        if (forward) return;
        gone.push_back(pending_.back());
        pending_.pop_back();
        current_ = pending_.empty() ? pages_[size_t(index_)] : pending_.back();
        return;
    }
    if (forward) {
        if (index_ + 1 < int(pages_.size())) ++index_;
    } else if (index_ > 0) {
        --index_;
    }
    current_ = pages_[size_t(index_)];
}

void MPageStack::step(bool forward) {
    std::vector<MZVPage*> gone;
    {
        tovalib::MLockGuard g(lock_);
        stepLocked(forward, gone);
    }
    releaseAll(gone);
}

void MPageStack::closeCurrent() {
    std::vector<MZVPage*> gone;
    {
        tovalib::MLockGuard g(lock_);
        if (!pending_.empty()) {
            stepLocked(false, gone);
        } else {
            current_->closeFocusedPopup();
            gone.push_back(current_);
            pages_.erase(pages_.begin() + index_);
            if (pages_.empty()) pages_.push_back(new MZVPage);
            // Moves to the page before the closed one: closing index 2 of 4 gives 1. Closing index
            // 0 of 3 gives 0, the page that followed. The refill above keeps the upper bound at 0
            // or more.
            index_ = std::clamp(index_ - 1, 0, int(pages_.size()) - 1);
            current_ = pages_[size_t(index_)];
        }
    }
    releaseAll(gone);
}

// Answers -1 for a command it does not handle. With a null host the stack still changes, but
// nothing is shown or stopped.
intptr_t MPageStack::onCommand(int id, intptr_t argument, MWindowHost* host) {
    switch (id) {
    case cmd::kClosePage:
        closeCurrent();
        if (host) host->showPage(current()), host->notifyBusy(0, -1, 0);
        return 1;
    case cmd::kBack: {
        MZVPage* shown = current();
        // Read before the step: leaving a history page stops the load, while leaving a local page
        // only uncovers what is below and does not stop it here.
        if (host && !shown->localPage) host->stopLoading();
        step(false);
        if (host) {
            host->showPage(current());
            if (blank(current())) IUIApp::instance().postCommand(cmd::kStartPage, 0, host->window());
            host->notifyBusy(0, -1, 0);
        }
        return 1;
    }
    case cmd::kForward: {
        MZVPage* shown = current();
        // Without a page ahead the step changes nothing, so a running load is left alone.
        if (host && !shown->localPage && neighbour(true)) host->stopLoading();
        step(true);
        if (host) host->showPage(current()), host->notifyBusy(0, -1, 0);
        return 1;
    }
    case cmd::kPageReady: {
        auto* page = commandObject<cmd::kPageReady>(argument);
        if (!page) return 1;
        // A page of a load stopped since (the user went elsewhere) is not shown.
        if (host && !host->isCurrentLoad(page->request().loadTicket)) {
            // The command brought a reference, which goes back here. The answer is still
            // kPageTaken, or the sender would try again and finally release the page itself.
            page->release();
            return cmd::kPageTaken;
        }
        if (page->localPage && host && host->window()) host->window()->onCommand(cmd::kForgetLoadJob, 0);
        push(page);
        if (host) host->showPage(current());
        return cmd::kPageTaken;
    }
    case cmd::kPageStepForward:
    case cmd::kPageStepBack: {
        // Unlike neighbour, this answers a shown local page with that page itself. The result is a
        // bare pointer without an added reference; 0 means none.
        tovalib::MLockGuard g(lock_);
        if (current_ && current_->localPage) return intptr_t(current_);
        const int i = id == cmd::kPageStepForward ? index_ + 1 : index_ - 1;
        return i >= 0 && i < int(pages_.size()) ? intptr_t(pages_[size_t(i)]) : 0;
    }
    default: return -1;
    }
}
