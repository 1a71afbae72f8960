// The UI queue's order of service and the headless back end (see ui.h).
#include "platform/ui.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/cstring.h"
#include "platform/png.h"
#include "platform/thread.h"

namespace platform {

namespace {

// Waits on a condition variable; a wake() that comes before the wait makes
// the next wait return at once, so a post between "queue empty?" and the
// wait is never slept through.
class HeadlessBackend : public UiBackend {
public:
    bool isHeadless() const override { return true; }
    // Several wakes before a wait count as one, so the caller must look through its queues again
    // rather than count wakes. The flag is cleared on a time-out as well.
    void waitEvents(uint32_t ms) override {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return woken_; });
        woken_ = false;
    }
    void wake() override {
        {
            std::lock_guard<std::mutex> g(m_);
            woken_ = true;
        }
        cv_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// Longest single wait when no timer is armed: waits end early on any wake.
constexpr uint32_t kIdleWaitMs = 500;

}  // namespace

// Logs messages that set a new record for handling time. Messages nest when a handler sends
// another one, so open works as a stack and each entry collects only its own time. If A runs 5 ms,
// sends B for 30 ms and then runs 2 ms more, B is charged 30 and A 7.
struct UiWindow::StepTimer {
    using Clock = std::chrono::steady_clock;
    struct Open {
        uint32_t msg;
        Clock::duration own{};
    };
    std::FILE* log = nullptr;
    Clock::time_point born = Clock::now(), since = born;
    std::vector<Open> open;
    Clock::duration longest{};

    ~StepTimer() {
        if (log) std::fclose(log);
    }
    // The time since the last mark goes to the message being served.
    void mark() {
        const Clock::time_point t = Clock::now();
        if (!open.empty()) open.back().own += t - since;
        since = t;
    }
    // The mark comes before the push, so the time up to now goes to the outer message and not to
    // the new one.
    void enter(uint32_t msg) {
        mark();
        open.push_back({msg, {}});
    }
    void leave() {
        mark();
        const Open done = open.back();
        open.pop_back();
        // Only a new maximum is written: own times of 12, 8 and 20 ms give two lines, for 12 and
        // 20.
        if (done.own <= longest) return;
        longest = done.own;
        using ms = std::chrono::duration<double, std::milli>;
        std::fprintf(log, "%.1f msg %u at %.0f\n", ms(done.own).count(), done.msg, ms(since - born).count());
        std::fflush(log);
    }
};

// Measures from the oldest input not yet shown to the frame that follows its service. A default
// time_point in arrived means that no input is pending.
struct UiWindow::FrameLog {
    using Clock = std::chrono::steady_clock;
    std::FILE* log = nullptr;
    // The oldest input not yet shown (under the window's m_), and whether one
    // was served since: the frame after that shows it.
    Clock::time_point arrived{};
    uint32_t msg = 0;
    bool served = false;
    ~FrameLog() {
        if (log) std::fclose(log);
    }
    void arrive(uint32_t m) {
        // Later inputs do not restart the clock, so the figure is the longest delay within the
        // batch.
        if (arrived != Clock::time_point{}) return;
        arrived = Clock::now();
        msg = m;
    }
    void shown() {
        // A frame presented while the input is still queued does not show it, so the measurement
        // goes on.
        if (!served) return;
        using ms = std::chrono::duration<double, std::milli>;
        std::fprintf(log, "%.1f ms input %u to frame\n", ms(Clock::now() - arrived).count(), msg);
        std::fflush(log);
        arrived = {};
        served = false;
    }
};

std::unique_ptr<UiWindow> UiWindow::createHeadless(int width, int height) {
    return std::make_unique<UiWindow>(std::make_unique<HeadlessBackend>(), width, height);
}

UiWindow::UiWindow(std::unique_ptr<UiBackend> backend, int width, int height) : backend_(std::move(backend)) {
    // Sizes below 1 are raised to 1, and if the surface cannot be made a 1x1 one stands in,
    // because drawing and presenting use frame_ without a null test.
    frame_ = Surface::create(std::max(width, 1), std::max(height, 1));
    if (!frame_) frame_ = Surface::create(1, 1);
    frame_->fill(0xFFFFFFFFu);
    dc_.selectSurface(frame_);
    // The constructing thread is the UI thread until bindToCurrentThread names another. send()
    // relies on this to choose between a direct call and the queue.
    uiThread_ = Thread::currentId();
    if (const char* path = std::getenv("VORLA_UI_STEP_LOG"); path && *path)
        if (std::FILE* f = std::fopen(path, "w")) {
            steps_ = std::make_unique<StepTimer>();
            steps_->log = f;
        }
    if (const char* path = std::getenv("VORLA_UI_FRAME_LOG"); path && *path)
        if (std::FILE* f = std::fopen(path, "w")) {
            frames_ = std::make_unique<FrameLog>();
            frames_->log = f;
        }
}

UiWindow::~UiWindow() { close(0); }

// Stored without the lock, just as dispatch reads it, so change it only where no message can be in
// service.
void UiWindow::setHandler(Handler handler) { handler_ = std::move(handler); }

void UiWindow::bindToCurrentThread() {
    std::lock_guard<std::mutex> g(m_);
    uiThread_ = Thread::currentId();
}

bool UiWindow::isUiThread() const {
    std::lock_guard<std::mutex> g(m_);
    return uiThread_ == Thread::currentId();
}

void UiWindow::setClock(std::function<uint32_t()> clock) {
    std::lock_guard<std::mutex> g(m_);
    clock_ = std::move(clock);
}

// Takes no lock itself; setTimer, msUntilNextTimer and serveOne call it with m_ held. A clock set
// by setClock must therefore not call back into methods that lock the window.
uint32_t UiWindow::now() const { return clock_ ? clock_() : tickCount(); }

bool UiWindow::post(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (closed_) return false;
        posted_.push_back({msg, wParam, lParam});
    }
    // Woken after the message is queued and the lock released, so the loop finds the message and
    // does not block on m_.
    backend_->wake();
    return true;
}

void UiWindow::postInput(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (closed_) return;
        input_.push_back({msg, wParam, lParam});
        if (frames_) frames_->arrive(msg);
    }
    backend_->wake();
}

intptr_t UiWindow::send(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    // The record lives on this thread's stack and the queue holds only its address, so this call
    // may not return before done is set.
    SentMessage rec{{msg, wParam, lParam}};
    {
        std::unique_lock<std::mutex> g(m_);
        if (closed_) return closeResult_;
        // On the UI thread the handler is called directly, ahead of anything queued; waiting here
        // would block the one thread that could answer. The lock is dropped first because the
        // handler may use the window.
        if (uiThread_ == Thread::currentId()) {
            g.unlock();
            return dispatch(msg, wParam, lParam);
        }
        sent_.push_back(&rec);
    }
    backend_->wake();
    std::unique_lock<std::mutex> g(m_);
    // close() completes every queued record, so the wait always ends.
    sentDone_.wait(g, [&] { return rec.done; });
    return rec.result;
}

void UiWindow::invalidate() {
    {
        std::lock_guard<std::mutex> g(m_);
        // Repeated calls before the next paint merge into one, and only the first wakes the loop.
        if (invalid_) return;
        invalid_ = true;
    }
    backend_->wake();
}

bool UiWindow::isInvalid() const {
    std::lock_guard<std::mutex> g(m_);
    return invalid_;
}

intptr_t UiWindow::sendPaint() {
    {
        std::lock_guard<std::mutex> g(m_);
        // Cleared before painting, so an invalidate() made during the paint still brings another
        // one, while this paint is not repeated by the loop.
        invalid_ = false;
    }
    return send(WM_PAINT);
}

void UiWindow::setTimer(uintptr_t id, uint32_t ms) {
    // An interval of 0 would be due again the moment it was served, and the loop would never
    // become idle.
    ms = std::max<uint32_t>(ms, 1);
    {
        std::lock_guard<std::mutex> g(m_);
        // Setting an id that is already armed replaces its interval and starts it afresh.
        timers_[id] = Timer{ms, now() + ms};
    }
    backend_->wake();  // the loop may be sleeping longer than this interval
}

void UiWindow::killTimer(uintptr_t id) {
    std::lock_guard<std::mutex> g(m_);
    timers_.erase(id);
}

bool UiWindow::hasTimer(uintptr_t id) const {
    std::lock_guard<std::mutex> g(m_);
    return timers_.count(id) != 0;
}

// Both ends of the range are included. WM_QUIT survives, so a wide range cannot cancel a quit, and
// sent messages stay because their senders are waiting for an answer.
void UiWindow::removeMessages(uint32_t first, uint32_t last) {
    std::lock_guard<std::mutex> g(m_);
    auto inRange = [&](const Message& m) { return m.msg >= first && m.msg <= last && m.msg != WM_QUIT; };
    std::erase_if(posted_, inRange);
    std::erase_if(input_, inRange);
}

size_t UiWindow::pendingSends() const {
    std::lock_guard<std::mutex> g(m_);
    return sent_.size();
}

size_t UiWindow::pendingMessages() const {
    std::lock_guard<std::mutex> g(m_);
    return sent_.size() + posted_.size() + input_.size();
}

// The first call decides the result; later ones, such as the destructor's, change nothing. A sent
// message already taken off the queue is not touched and gets the handler's own answer.
void UiWindow::close(intptr_t result) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (closed_) return;
        closed_ = true;
        closeResult_ = result;
        for (SentMessage* s : sent_) {
            s->result = result;
            s->done = true;
        }
        sent_.clear();
    }
    sentDone_.notify_all();
}

bool UiWindow::isClosed() const {
    std::lock_guard<std::mutex> g(m_);
    return closed_;
}

intptr_t UiWindow::dispatch(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    // Only notes that the frame needs showing; the pump presents once after service, however many
    // paints ran.
    if (msg == WM_PAINT) dirty_ = true;
    if (!steps_) return handler_ ? handler_(msg, wParam, lParam) : 0;
    steps_->enter(msg);
    const intptr_t r = handler_ ? handler_(msg, wParam, lParam) : 0;
    steps_->leave();
    return r;
}

void UiWindow::waitForEvents(uint32_t ms) {
    // Time up to the wait goes to the message being served, if a handler is pumping, and the reset
    // afterwards leaves the wait itself out of its figure.
    if (steps_) steps_->mark();
    backend_->waitEvents(ms);
    if (steps_) steps_->since = StepTimer::Clock::now();
}

// Call with m_ held. Returns 0 when a timer is already due, and otherwise the shortest time left,
// at most kIdleWaitMs.
uint32_t UiWindow::msUntilNextTimer() const {
    uint32_t best = kIdleWaitMs;
    const uint32_t t = now();
    for (const auto& [id, timer] : timers_) {
        // The signed difference survives the wrap of the 32-bit tick count: due 5 at t 0xFFFFFFFB
        // gives 10 ms left.
        const int32_t left = int32_t(timer.due - t);
        if (left <= 0) return 0;
        best = std::min(best, uint32_t(left));
    }
    return best;
}

// Serves at most one item, in the order sent, posted, input, paint, timer. Without withInput only
// sent and posted messages are served. The lock is released around each dispatch, so handlers may
// post, send or set timers.
bool UiWindow::serveOne(bool withInput) {
    // Polled before m_ is taken, since a back end that posts input to the window needs that lock.
    backend_->pollEvents(*this);
    std::unique_lock<std::mutex> g(m_);
    if (!sent_.empty()) {
        SentMessage* s = sent_.front();
        sent_.pop_front();
        g.unlock();
        const intptr_t r = dispatch(s->m.msg, s->m.wParam, s->m.lParam);
        g.lock();
        // Result and done are written under the lock that the sender's wait uses. Once it is
        // released the sender may return and its record is gone, so s must not be used after this.
        s->result = r;
        s->done = true;
        g.unlock();
        // All senders share one condition variable, so each is woken to check its own record.
        sentDone_.notify_all();
        return true;
    }
    std::deque<Message>* q = !posted_.empty() ? &posted_ : !input_.empty() && withInput ? &input_ : nullptr;
    if (q) {
        const Message m = q->front();
        q->pop_front();
        // WM_QUIT does not reach the handler; it only sets the flag. As it waits its turn in the
        // queue, messages posted before it are served first.
        if (m.msg == WM_QUIT) {
            quit_ = true;
            quitCode_ = int(m.wParam);
            return true;
        }
        if (frames_ && q == &input_) frames_->served = true;
        g.unlock();
        dispatch(m.msg, m.wParam, m.lParam);
        return true;
    }
    if (!withInput) return false;
    if (invalid_) {
        invalid_ = false;
        g.unlock();
        dispatch(WM_PAINT, kPaintMayWait, 0);
        return true;
    }
    // The most overdue timer, re-armed from now: a late loop gets one tick,
    // never a burst.
    const uint32_t t = now();
    uintptr_t due = 0;
    // Starts at -1 so that a timer due exactly now, with lateness 0, is taken. The lateness and
    // not the id tells whether one was found, so id 0 works too.
    int32_t lateness = -1;
    for (const auto& [id, timer] : timers_) {
        const int32_t late = int32_t(t - timer.due);
        if (late >= 0 && late > lateness) {
            lateness = late;
            due = id;
        }
    }
    if (lateness < 0) return false;
    Timer& timer = timers_[due];
    // With an interval of 10, due at 100 and served at 135, the next tick comes at 145 and the
    // missed ones are dropped.
    timer.due = t + timer.interval;
    g.unlock();
    dispatch(WM_TIMER, intptr_t(due), 0);
    return true;
}

// Serves one item, and with wait set sleeps once if there was none and tries again. A false result
// can thus also mean that the wait ended with nothing to do.
bool UiWindow::pumpMessage(bool wait) {
    bool served = serveOne();
    if (!served && wait) {
        uint32_t ms;
        {
            std::lock_guard<std::mutex> g(m_);
            if (quit_) return false;
            ms = msUntilNextTimer();
        }
        // Skipped when a timer is already due, which the second serveOne then picks up.
        if (ms > 0) waitForEvents(ms);
        served = serveOne();
    }
    if (dirty_) present();
    return served;
}

// Input, paints and timers stay pending for a later pumpMessage, so a long-running handler can
// answer other threads without being re-entered by them. The wait happens only if nothing was
// served at first.
void UiWindow::pumpAllButInput(uint32_t ms) {
    backend_->pollEvents(*this);
    bool served = false;
    while (serveOne(false)) served = true;
    if (!served && ms > 0) {
        waitForEvents(ms);
        backend_->pollEvents(*this);
        while (serveOne(false)) {
        }
    }
    if (dirty_) present();
}

// Index 0 is the oldest input. Nothing is removed, and null outputs are skipped.
bool UiWindow::peekInput(size_t index, uint32_t* msg, intptr_t* wParam, intptr_t* lParam) {
    std::lock_guard<std::mutex> g(m_);
    if (index >= input_.size()) return false;
    const Message& m = input_[index];
    if (msg) *msg = m.msg;
    if (wParam) *wParam = m.wParam;
    if (lParam) *lParam = m.lParam;
    return true;
}

int UiWindow::run() {
    while (!quitRequested()) pumpMessage(true);
    std::lock_guard<std::mutex> g(m_);
    return quitCode_;
}

bool UiWindow::runModal(const std::function<bool()>& done) {
    while (!done()) {
        // The quit flag stays set, so an enclosing run() ends as well.
        if (quitRequested()) return false;
        if (pumpMessage(false)) continue;
        // Idle work is tried only when no message was served. While it returns true the loop goes
        // round again without sleeping.
        if (modalIdle_ && modalIdle_()) continue;
        pumpMessage(true);
    }
    return true;
}

bool UiWindow::runUntilIdle(uint32_t maxMs) {
    // Uses the real tick count and not now(), so a replaced clock that stands still cannot disable
    // the limit.
    const uint32_t start = tickCount();
    while (!quitRequested()) {
        if (!pumpMessage(false)) return true;
        // Tested after each served item, so at least one is served even when maxMs is 0.
        if (ticksSince(start) > maxMs) return false;
    }
    return true;
}

void UiWindow::quit(int code) {
    if (post(WM_QUIT, code, 0)) return;
    {
        std::lock_guard<std::mutex> g(m_);  // closed: nothing is served any more
        quit_ = true;
        quitCode_ = code;
    }
    backend_->wake();
}

bool UiWindow::quitRequested() const {
    std::lock_guard<std::mutex> g(m_);
    return quit_;
}

void UiWindow::resize(int width, int height) {
    if (width < 1 || height < 1) return;
    if (frames_) {
        std::lock_guard<std::mutex> g(m_);
        // A resize does not pass through the input queue, so it is recorded here as both arrived
        // and served, and the next frame closes the measurement.
        frames_->arrive(WM_SIZE);
        frames_->served = true;
    }
    if (width != frame_->width() || height != frame_->height()) {
        SurfacePtr next = Surface::create(width, height);
        if (!next) return;
        next->fill(0xFFFFFFFFu);
        // Only the area common to both sizes is copied, at 4 bytes per pixel; the rest keeps the
        // fill. Going from 100x50 to 80x60 copies 80 pixels in each of 50 rows.
        const int w = std::min(width, frame_->width());
        for (int y = 0; y < std::min(height, frame_->height()); ++y)
            std::memcpy(next->row(y), frame_->row(y), size_t(w) * 4);
        frame_ = std::move(next);
        dc_.selectSurface(frame_);
    }
    // Sent even when the size is unchanged, and straight on the calling thread, after dc_ draws on
    // the new surface.
    dispatch(WM_SIZE, 0, makePointParam(width, height));
    invalidate();
}

void UiWindow::present() {
    // Cleared first, so a paint served from within the back end's present is not lost.
    dirty_ = false;
    backend_->present(*frame_);
    if (frames_) {
        std::lock_guard<std::mutex> g(m_);
        frames_->shown();
    }
}

void UiWindow::setTitle(const std::u16string& title) {
    if (title == title_) return;
    title_ = title;
    backend_->setTitle(utf16ToUtf8(title));
}

bool UiWindow::writePng(const std::string& path) const { return platform::writePng(*frame_, path); }

void UiWindow::typeText(std::u16string_view text) {
    // One message per UTF-16 unit: a character outside the basic plane arrives as two WM_CHAR
    // messages.
    for (char16_t u : text) postInput(WM_CHAR, intptr_t(u), 0);
}

void UiWindow::compose(std::u16string_view text, int cursor) {
    size_t n = std::min(text.size(), kMaxComposition);
    // Not inside a surrogate pair.
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    {
        std::lock_guard<std::mutex> g(m_);
        composition_.assign(text.substr(0, n));
        compositionCursor_ = std::clamp(cursor, 0, int(n));
    }
    // The message carries no text; the handler fetches it with composition(). If compose() runs
    // twice before service, both messages see the later text.
    postInput(WM_IME_COMPOSITION, 0, 0);
}

std::u16string UiWindow::composition(int* cursor) const {
    std::lock_guard<std::mutex> g(m_);
    if (cursor) *cursor = compositionCursor_;
    return composition_;
}

}  // namespace platform
