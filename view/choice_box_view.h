// The choice box: a modal box over the view with a title, a message and a
// row of buttons, drawn in the skin's colours. Left/Up/'2' and
// Right/Down/'8' move between the buttons, Enter (or '5', or the left soft key) presses the one
// selected, the right soft key, Escape or Back close it; a tap presses a
// button. It answers the index of the pressed button, -1 when closed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cstring.h"
#include "platform/gdi_types.h"
#include "view/modal_overlay.h"

class MDrawer;
class MFont;
namespace platform {
class UiWindow;
}

class MChoiceBoxView : public IModalOverlay {
public:
    MChoiceBoxView(platform::UiWindow& window, MFont* font, const CString& title, const CString& message,
                   std::vector<CString> buttons);
    int run();
    // Closes every open box with -1 (from outside).
    static void cancelAll();

    void onInput(uint32_t msg, intptr_t wParam, intptr_t lParam) override;
    void draw(MDrawer* drawer) override;
    // Where the box and its buttons are (for tests and taps).
    RECT boxRect();
    std::vector<RECT> buttonRects();

private:
    void layout();
    void finish(int answer);

    platform::UiWindow& window_;
    MFont* font_;
    CString title_, message_;
    std::vector<CString> buttons_;
    int selected_ = 0;
    bool done_ = false;
    int answer_ = -1;
    int pressed_ = -1;
    bool laidOut_ = false;
    RECT box_{0, 0, 0, 0};
    std::vector<RECT> buttonRects_;
    std::vector<CString> lines_;
};
