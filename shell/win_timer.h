// MWinTimer: the engine's table of fifteen timers over the UI window's timers.
//
// Each slot maps a timer id either to a listener (whose address is then the
// id, so ids are pointer-sized) or to the one default timer function. The
// table is the process-wide timer service (ITimer) while it lives. It is
// guarded by its own lock, since listeners may remove their timers from any
// thread; callbacks run on the UI thread, outside the lock. A call into the
// window is made under a second lock that setTimerWindow also takes, so once
// the window is detached no thread is still inside it. Setting a timer
// never retries: the UI window's timers cannot fail, and a table that is
// full simply does not record the sixteenth.
#pragma once

#include <cstdint>
#include <mutex>

#include "support/shell_services.h"

namespace platform {
class UiWindow;
}

class MWinTimer : public ITimer {
public:
    static constexpr int kSlots = 15;
    static constexpr uintptr_t kFree = UINTPTR_MAX;
    // Returns non-zero to keep the timer.
    using TimerFunction = int (*)(uintptr_t id, int interval, intptr_t argument);

    struct Slot {
        uintptr_t id = kFree;
        int interval = 1;
        int remaining = 0;
        intptr_t argument = 0;
        bool active = false;
        ITimerListener* listener = nullptr;
    };

    MWinTimer();
    ~MWinTimer() override;

    void setDefaultTimerHandler(TimerFunction fn);
    // 1 when the timer is recorded (or already ran so), 0 when the table is full.
    int setTimer(uintptr_t id, int interval, intptr_t argument);
    int setTimerTagged(ITimerListener* listener, int interval, intptr_t argument);
    void killTimer(uintptr_t id);
    void removeListener(ITimerListener* listener) { killTimer(uintptr_t(listener)); }
    // WM_TIMER of the view.
    void fire(uintptr_t id);

    // ITimer.
    int setTimer(ITimerListener* listener, int periodMs, intptr_t argument) override {
        return setTimerTagged(listener, periodMs, argument);
    }
    void killTimers(ITimerListener* listener) override { removeListener(listener); }

    // The window whose timers carry the table; the recorded timers are armed
    // on it. Null detaches.
    void setTimerWindow(platform::UiWindow* window);
    platform::UiWindow* timerWindow() const { return window_; }

    Slot slot(int i) const;
    int activeCount() const;

private:
    int record(uintptr_t id, int interval, intptr_t argument, ITimerListener* listener);

    mutable std::mutex m_;
    std::mutex windowUse_;  // held around every call into window_, taken before m_
    Slot slots_[kSlots];
    TimerFunction default_ = nullptr;
    platform::UiWindow* window_ = nullptr;
    ITimer* previous_;  // the service again when a short-lived table goes
};
