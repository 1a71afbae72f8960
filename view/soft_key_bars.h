// The bars at the bottom of the screen and the find bar.
//
// MSoftKeyBarView ("spbar"): "Menu" at the left, "Back" at the right (its
// caption follows the window's state: "Stop" while loading...), and between
// them a clock that turns into the load status while the window loads; two
// published items replace the two keys, any other list puts them back.
// MMapBarView: the image bar the chrome builds as its bottom bar, with the
// window-count widget; the hardware soft keys activate its two widgets, or
// send the commands of the settings' soft-key rows. MChildBarView: the
// find-in-page bar (find button, the text, previous and next match). UI
// thread only.
#pragma once

#include <map>

#include "platform/command_payloads.h"
#include "support/shell_services.h"
#include "view/container_view.h"

// The soft-key function table: the rows the settings' left and right soft
// keys name ({label, command}; the label of row k is kSoftKeyLabels[k]).
inline constexpr int kSoftKeyRows = 9;
extern const char16_t* const kSoftKeyLabels[kSoftKeyRows];
extern const int kSoftKeyCommands[kSoftKeyRows];

class MSoftKeyBarView : public MContainerView {
public:
    MSoftKeyBarView();

    void layoutContent(const RECT* content) override;
    int state(int a, int b) override;
    void drawBackground(MDrawer* target) override;
    int onTimer(intptr_t id, intptr_t arg) override;
    int setItems(const MBarItems* items) override;
    intptr_t onCommand(int id, intptr_t arg) override;

    MBarWidget* menuWidget() const { return menu_; }
    MBarWidget* backWidget() const { return back_; }
    MBarStatusWidget* statusWidget() const { return status_; }
    MClockWidget* clockWidget() const { return clock_; }

protected:
    ~MSoftKeyBarView() override;

private:
    // Puts `w` at i when another widget is there; true when it changed.
    bool putAt(int i, MBarWidget* w);
    // The status's dots every 501 ms while it shows; the clock half a
    // second after each new minute. Each asks for a repaint (the bar may
    // belong to a window that is not shown).
    struct Ticker : ITimerListener {
        Ticker(MSoftKeyBarView* b, int i) : bar(b), id(i) {}
        int onTimer(int interval, intptr_t argument) override;
        MSoftKeyBarView* bar;
        int id;
    };
    void armTickers();
    Ticker statusTicker_{this, 103};
    Ticker clockTicker_{this, 120};
    MBarWidget* menu_;
    MBarWidget* back_;
    MClockWidget* clock_;
    MBarStatusWidget* status_;
};

class MMapBarView : public MContainerView {
public:
    static constexpr int kWindowImage = 26;

    MMapBarView();

    MBarWidget* createItem(const MBarItemRecord* record) override;
    void layoutContent(const RECT* content) override;
    void measure() override;
    int state(int a, int b) override;
    intptr_t onCommand(int id, intptr_t arg) override;

    MBarCounterWidget* windowCount() const { return counter_; }
    // VK_SOFT_LEFT or VK_SOFT_RIGHT; 1 when taken.
    int softKey(int key);

protected:
    ~MMapBarView() override;

private:
    void dropCache();
    std::map<int, MBarWidget*> cache_;
    MBarCounterWidget* counter_ = nullptr;
};

class MChildBarView : public MContainerView {
public:
    static constexpr int kFindImage = 27;

    // The record of command 5889.
    struct FindRequest {
        CString text;
        int forward;
    };

    // The find history's newest entry starts the field.
    explicit MChildBarView(const CString& lastFind);

    bool onItemClicked(MBarWidget* widget) override;
    void setState(uint8_t s) override;
    int state(int a, int b) override;
    intptr_t onCommand(int id, intptr_t arg) override;

    MBarEditWidget* edit() const { return edit_; }
    MBarWidget* previous() const { return previous_; }
    MBarWidget* next() const { return next_; }

protected:
    ~MChildBarView() override = default;

private:
    void highlight();
    MBarEditWidget* edit_;
    MBarWidget* previous_;
    MBarWidget* next_;
};

// The find command's record is the bar's own.
template <>
struct PayloadType<Payload::kFindRequest> {
    using type = const MChildBarView::FindRequest;
};
