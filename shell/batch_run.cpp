#include "shell/batch_run.h"

#include <cstdio>

#include "layout/zv_page.h"
#include "platform/clock.h"
#include "platform/sanitizers.h"
#include "platform/ui.h"
#include "shell/app_env.h"
#include "shell/browser_zone.h"
#include "shell/vorla_view.h"
#include "support/work_queue.h"

MBatchRun::MBatchRun(platform::UiWindow& window, CVorlaView& view, std::vector<ScriptStep> script, Outputs outputs,
                     const std::atomic<bool>& stop)
    : window_(window), view_(view), script_(std::move(script)), outputs_(std::move(outputs)), stop_(stop) {}

bool MBatchRun::batch() const {
    return !outputs_.screenshot.empty() || !outputs_.dumpText.empty() || outputs_.exitWhenLoaded;
}

// The files a batch run leaves: written at its end, or inside a menu or
// dialog that is still open when the script has run out.
void MBatchRun::writeOutputs() {
    outputsWritten_ = true;
    window_.sendPaint();
    if (!outputs_.screenshot.empty() && !window_.writePng(outputs_.screenshot)) {
        std::fprintf(stderr, "vorla: cannot write %s\n", outputs_.screenshot.c_str());
        status_ = 1;
    }
    MBrowserZone* shown = MBrowserZone::current();
    MZVPage* page = shown ? shown->currentPage() : nullptr;
    if (!outputs_.dumpText.empty()) {
        FILE* f = std::fopen(outputs_.dumpText.c_str(), "wb");
        // Written as it is made: a long page's text is never held whole.
        const bool written = f && (!page || writePageTextLines(*page, [f](std::string_view piece) {
                                 return std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
                             }));
        if (!written) {
            std::fprintf(stderr, "vorla: cannot write %s\n", outputs_.dumpText.c_str());
            status_ = 1;
        }
        if (f) std::fclose(f);
    }
}

// The script's lines are played one after the other: by the loop in run(),
// or by a menu's or dialog's own loop while one is open (it asks once it is
// waiting for input and the browser has settled).
void MBatchRun::playNext() {
    const ScriptStep& step = script_[nextStep_++];
    std::string why;
    if (!runScriptStep(window_, step, &why)) {
        std::fprintf(stderr, "vorla: %s:%d: %s\n", outputs_.input.c_str(), step.line, why.c_str());
        status_ = 1;
    }
}

// Inside a menu or dialog the next line waits for the browser to settle,
// but at most half a second once the window itself is idle: a load may be
// what waits for the dialog's answer.
bool MBatchRun::modalIdle() {
    if (stop_ || !(batch() || scripted()) || !view_.engineStarted()) return false;
    if (window_.pendingMessages() > 0 || window_.isInvalid()) {
        idleSeen_ = false;
        return false;
    }
    if (!idleSeen_) {
        idleSeen_ = true;
        idleSince_ = platform::tickCount();
    }
    if (!scriptRuns_) {
        // A box opened before the loop in run() saw the first page in (a
        // download's end notice, a load's question). A box waiting for input
        // counts as idle: once the rest has settled, or the window has been
        // idle half a second (the load may be what waits for the answer),
        // the first page counts as in and the run goes on from here, as the
        // loop would have.
        if (!browserSettled(window_) && platform::ticksSince(idleSince_) < 500) {
            platform::sleepMs(5);
            return true;  // look again soon
        }
        loaded_ = true;
        scriptRuns_ = true;
    }
    if (!browserSettled(window_, false) && platform::ticksSince(idleSince_) < 500) {
        platform::sleepMs(5);
        return true;  // look again soon
    }
    if (nextStep_ >= script_.size() && batch() && !outputsWritten_ && downloadsRunning() &&
        platform::ticksSince(idleSince_) < kLineLimitMs) {
        // The run's end waits for its downloads, here as in run().
        platform::sleepMs(5);
        return true;
    }
    idleSeen_ = false;
    if (nextStep_ < script_.size()) {
        playNext();
        return true;
    }
    if (!batch() || outputsWritten_) return false;
    // Run out with the menu or dialog open: it is what the files show.
    writeOutputs();
    window_.quit(0);
    return true;
}

int MBatchRun::run() {
    start_ = platform::tickCount();
    platform::UiWindow* w = &window_;
    const bool asked = batch() || scripted();
    // Batch and scripted runs wait for the pool to go idle among other
    // things: a worker that runs out of work wakes the loop.
    if (asked) tovalib::MWorkQueue::instance()->setIdleHook([w] { w->wake(); });
    window_.setModalIdleHook([this]() -> bool { return modalIdle(); });
    while (!stop_ && !window_.quitRequested()) {
        window_.pumpMessage(true);
        if (!asked || !view_.engineStarted()) continue;
        if (window_.runUntilIdle(1000) && browserSettled(window_))
            loaded_ = true;
        else if (platform::ticksSince(start_) <= kLoadLimitMs)
            continue;
        // The first page is in (or never came): the script runs now.
        scriptRuns_ = true;
        while (nextStep_ < script_.size() && !stop_ && !window_.quitRequested()) {
            const int line = script_[nextStep_].line;
            const bool settle = script_[nextStep_].settle;
            playNext();
            // A download may go on while the next line runs (a user watches
            // it, pauses it); the run's end waits for it below.
            if (settle && !waitUntilSettled(window_, kLineLimitMs, false) && !window_.quitRequested()) {
                std::fprintf(stderr, "vorla: %s:%d: the program did not settle within %u s\n", outputs_.input.c_str(),
                             line, unsigned(kLineLimitMs / 1000));
                settled_ = false;
            }
        }
        if (batch()) {
            if (!script_.empty() && !stop_ && !window_.quitRequested() && !waitUntilSettled(window_, kLineLimitMs) &&
                !window_.quitRequested()) {
                std::fprintf(stderr, "vorla: the downloads did not end within %u s of the script's end\n",
                             unsigned(kLineLimitMs / 1000));
                settled_ = false;
            }
            break;
        }
        // An interactive run goes on from where the script left it.
        while (!stop_ && !window_.quitRequested()) window_.pumpMessage(true);
    }
    tovalib::MWorkQueue::instance()->setIdleHook(nullptr);
    window_.setModalIdleHook(nullptr);
    if (batch()) finish();
    return status_;
}

void MBatchRun::finish() {
    if (!loaded_) {
        std::fprintf(stderr, "vorla: the page did not finish loading\n");
        status_ = 3;
    } else if (!settled_) {
        status_ = 3;
    }
    if (!outputsWritten_) writeOutputs();
    MBrowserZone* shown = MBrowserZone::current();
    MZVPage* page = shown ? shown->currentPage() : nullptr;
    if (loaded_ && (!page || isErrorPage(*page))) {
        std::fprintf(stderr, "vorla: the page could not be loaded\n");
        status_ = 2;
    } else if (loaded_ && page && [page] {
                   auto g = page->lock();
                   return page->incomplete != 0;
               }()) {
        std::fprintf(stderr, "vorla: the page was cut short; it shows only its start\n");
        status_ = 4;
    }
    // What was asked is written: the pages need not be taken apart piece by
    // piece when the process ends next (builds that check for leaks still
    // free everything).
    if (!platform::kLeakChecked) keepPagesAtExit();
}
