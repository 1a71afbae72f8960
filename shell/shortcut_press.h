// MShortcutPress: runs the keypad's shortcut keys as the user presses them,
// by the assignment stored in MShortcutKeys (profile/shortcut_keys.h): a
// single press runs its action, a press within the combination interval
// after the prefix key runs its combination action. Times are the 32-bit
// wrapping millisecond tick.
#pragma once

#include <cstdint>
#include <functional>

class MZoneListener;

class MShortcutPress {
public:
    static MShortcutPress& instance();

    // A key press for the window the sink belongs to: 1 when it ran an
    // action (or opened the combination window), 0 when not; *outKey may
    // then hold a key for the caller to pass on (53, the OK key).
    int onKey(MZoneListener* sink, int keyCode, bool singleOnly, int* outKey);
    int runAction(MZoneListener* sink, int keyIndex, int* outKey, bool single);

    // The clock the combination window is timed with (tests set their own).
    void setClock(std::function<uint32_t()> clock);

private:
    MShortcutPress();
    uint32_t now() const;

    uint32_t lastPrefix_ = 0;
    std::function<uint32_t()> clock_;
};
