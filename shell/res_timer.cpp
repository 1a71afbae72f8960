/*
 * Holds page openings back until the interface has room, trying the waiting entries again on one
 * shared timer. add() queues an entry and sets the timer; onTimer() runs the entries, keeps those
 * not yet done and sets the timer afresh, or stops it when the queue is empty.
 */
#include "shell/res_timer.h"

#include <algorithm>

#include "layout/zv_page.h"
#include "platform/command_ids.h"

void MPendingOpen::run() {
    IUIApp& app = IUIApp::instance();
    if (app.sendCommand(cmd::kWindowCount, 0, nullptr) >= kMaxWindows) return;
    MZVPage* page = app.currentPage();
    if (!page || page->request().url == CString(kSetupPage)) return;
    done_ = true;
    app.sendUserMessage(url_, nullptr);
}

MResTimer::~MResTimer() { ITimer::kill(this); }

void MResTimer::add(std::unique_ptr<MPendingOpen> entry) {
    if (!entry) return;
    entries_.push_back(std::move(entry));
    reschedule();
}

void MResTimer::reschedule() {
    if (entries_.empty()) return;
    int seconds = kLongestSeconds;
    for (const auto& e : entries_) seconds = std::min(seconds, e->delaySeconds());
    // The floor also covers -1: one such entry makes the minimum -1, which is raised to 10 here.
    seconds = std::max(seconds, kShortestSeconds);
    // One timer at a time: the new period replaces the old one.
    ITimer::kill(this);
    ITimer::set(this, seconds * 1000);
}

int MResTimer::onTimer(int, intptr_t) {
    std::vector<std::unique_ptr<MPendingOpen>> left;
    // An entry's run may reach the interface, which may add further entries.
    std::vector<std::unique_ptr<MPendingOpen>> pass;
    pass.swap(entries_);
    for (auto& e : pass) {
        if (!e->done()) e->run();
        if (!e->done()) left.push_back(std::move(e));
    }
    // Entries added during the pass are queued behind the older ones still waiting.
    for (auto& e : entries_) left.push_back(std::move(e));
    entries_ = std::move(left);
    if (entries_.empty())
        ITimer::kill(this);
    else
        reschedule();
    return 1;
}
