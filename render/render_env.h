// What the drawing code needs to know of the running application.
//
// The shell sets the screen size and class at start-up and may install a
// clock (tests install a fake one) and a frame hook that presents and waits
// between the steps of slide transitions. Nothing here calls up into the
// shell: it registers values and callbacks, and the defaults suit tests.
#pragma once

#include <cstdint>
#include <functional>

// The screen classes: the look a screen's size and resolution give.
enum ScreenClass {
    SCREEN_QVGA = 0,    // 240 x 320 and what is drawn as it
    SCREEN_VGA = 1,     // wider than 321 at a high resolution
    SCREEN_NARROW = 2,  // narrower than 180
    SCREEN_HVGA = 3,    // 320 x 480 either way
};
// The classes whose bars, drags and fonts are the larger ones.
inline bool isLargeScreen(int screenClass) { return screenClass == SCREEN_VGA || screenClass == SCREEN_HVGA; }

class MRenderEnv {
public:
    static void setScreen(int width, int height, int screenClass);
    static int screenWidth();
    static int screenHeight();
    static int screenClass();

    // Milliseconds, wrapping at 32 bits; compare by unsigned difference.
    static uint32_t tickCount();
    static void setClock(uint32_t (*clock)());

    // Called between the steps of a slide transition with the time to wait;
    // the shell presents the frame and sleeps. No hook: no wait.
    static void setFrameHook(std::function<void(int sleepMs)> hook);
    static void frameStep(int sleepMs);
};
