/*
 * Keeps timers in a fixed slot table and mirrors them onto the UI window's own timers. record()
 * writes a slot under m_ and then arms the window; when a window timer goes off, fire() looks its
 * id up and calls the slot's listener or the default function. The slots do not depend on a
 * window, so setTimerWindow() can arm the recorded ones on a new one. Where both locks are needed,
 * windowUse_ is taken before m_.
 */
#include "shell/win_timer.h"

#include <algorithm>

#include "platform/ui.h"

MWinTimer::MWinTimer() : previous_(ITimer::service()) { ITimer::registerService(this); }

// Puts the previous service back only while this table is still the registered one, so a service
// registered later stays in place.
MWinTimer::~MWinTimer() {
    if (ITimer::service() == this) ITimer::registerService(previous_);
}

void MWinTimer::setDefaultTimerHandler(TimerFunction fn) {
    std::lock_guard<std::mutex> g(m_);
    default_ = fn;
}

int MWinTimer::record(uintptr_t id, int interval, intptr_t argument, ITimerListener* listener) {
    std::lock_guard<std::mutex> use(windowUse_);
    platform::UiWindow* w;
    int armed;
    {
        std::lock_guard<std::mutex> g(m_);
        Slot* same = nullptr;
        for (Slot& s : slots_)
            if (s.active && s.id == id) {
                same = &s;
                break;
            }
        // An identical request returns before the window is called, so repeating it does not
        // re-arm the running timer.
        if (same && same->interval == interval && same->argument == argument && same->listener == listener) return 1;
        if (same) {
            // A refill keeps the interval as given, 0 included.
            same->interval = same->remaining = interval;
            same->argument = argument;
            same->listener = listener;
        } else {
            Slot* free = nullptr;
            for (Slot& s : slots_)
                if (!s.active) {
                    free = &s;
                    break;
                }
            if (!free) return 0;
            *free = Slot{id, std::max(interval, 1), std::max(interval, 1), argument, true, listener};
        }
        w = window_;
        // A refill with interval 0 is armed as 1 on the window, while its callback still receives
        // 0.
        armed = std::max(interval, 1);
    }
    if (w) w->setTimer(id, uint32_t(armed));
    return 1;
}

int MWinTimer::setTimer(uintptr_t id, int interval, intptr_t argument) {
    return record(id, interval, argument, nullptr);
}

int MWinTimer::setTimerTagged(ITimerListener* listener, int interval, intptr_t argument) {
    if (!listener) return 0;
    return record(uintptr_t(listener), interval, argument, listener);
}

void MWinTimer::killTimer(uintptr_t id) {
    std::lock_guard<std::mutex> use(windowUse_);
    platform::UiWindow* w;
    {
        std::lock_guard<std::mutex> g(m_);
        for (Slot& s : slots_)
            if (s.active && s.id == id) s = Slot{kFree, -1, 0, 0, false, nullptr};
        w = window_;
    }
    if (w) w->killTimer(id);
}

void MWinTimer::fire(uintptr_t id) {
    Slot s;
    TimerFunction fn;
    {
        std::lock_guard<std::mutex> g(m_);
        const Slot* found = nullptr;
        for (const Slot& x : slots_)
            if (x.active && x.id == id) {
                found = &x;
                break;
            }
        // A tick whose id has no slot any more, because the timer was killed meanwhile, is
        // dropped.
        if (!found) return;
        s = *found;
        fn = default_;
    }
    // Works on the copied slot with no lock held, so a callback may set or kill timers, its own
    // included; those calls lock the same non-recursive mutexes.
    if (s.listener)
        s.listener->onTimer(s.interval, s.argument);
    else if (fn)
        fn(id, s.interval, s.argument);
}

void MWinTimer::setTimerWindow(platform::UiWindow* window) {
    std::lock_guard<std::mutex> use(windowUse_);
    Slot copy[kSlots];
    {
        std::lock_guard<std::mutex> g(m_);
        window_ = window;
        std::copy(std::begin(slots_), std::end(slots_), copy);
    }
    // Without a window the slots stay recorded and wait for the next one.
    if (!window) return;
    for (const Slot& s : copy)
        if (s.active) window->setTimer(s.id, uint32_t(std::max(s.interval, 1)));
}

MWinTimer::Slot MWinTimer::slot(int i) const {
    std::lock_guard<std::mutex> g(m_);
    return i >= 0 && i < kSlots ? slots_[i] : Slot{};
}

int MWinTimer::activeCount() const {
    std::lock_guard<std::mutex> g(m_);
    return int(std::count_if(std::begin(slots_), std::end(slots_), [](const Slot& s) { return s.active; }));
}
