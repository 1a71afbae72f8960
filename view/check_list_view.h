// The check list: a modal list over the whole view, one row a choice with a
// check box, grid lines between the rows, and a bar at the bottom with "Ok"
// (left soft key) and "Cancel" (right soft key). Up and Down move the
// selected row (the list scrolls to keep it shown), Enter or '5' turns its
// check over; a tap on a row selects it and turns its check over. Ok gives
// the checks, one 0/1 a row in order; Cancel, Escape and Back give nothing.
// Drawn in the skin's menu colours. UI thread only.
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

class MCheckListView : public IModalOverlay {
public:
    // Rows beyond kMaxRows are not shown (and come back unchanged).
    static constexpr int kMaxRows = 10000;

    MCheckListView(platform::UiWindow& window, MFont* font, std::vector<CString> rows, std::vector<int32_t> checked);
    // True for Ok.
    bool run();
    // The checks, one a row given.
    const std::vector<int32_t>& checks() const { return checks_; }

    void onInput(uint32_t msg, intptr_t wParam, intptr_t lParam) override;
    void draw(MDrawer* drawer) override;

    // Geometry, for taps and tests: a row's rectangle (empty when it is
    // scrolled away) and the soft keys'.
    RECT rowRect(int i);
    RECT okRect();
    RECT cancelRect();
    int selected() const { return selected_; }

private:
    void layout();
    int rowHeight() const;
    int visibleRows();
    void select(int i);
    void toggle(int i);
    void finish(bool ok);
    int rowAt(int x, int y);

    platform::UiWindow& window_;
    MFont* font_;
    std::vector<CString> rows_;
    std::vector<int32_t> checks_;
    int selected_ = 0;
    int first_ = 0;  // the first row shown
    int pressedRow_ = -1, pressedKey_ = -1;
    bool done_ = false, ok_ = false;
    RECT list_{0, 0, 0, 0}, bar_{0, 0, 0, 0};
};
