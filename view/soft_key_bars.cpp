/*
 * Runs three bars: the two soft keys with a clock or load status between them, the image bar, and
 * the find bar. Each turns keys, taps or typed text into commands sent through IUIApp. Load state,
 * window count and settings are read from IViewServices when a method needs them, not stored. The
 * first two bars keep their own references to widgets they reuse, so taking one out of the row
 * does not destroy it.
 */
#include "view/soft_key_bars.h"

#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "render/render_env.h"

#include <algorithm>

#include "platform/clock.h"
#include "render/image.h"
#include "support/shell_services.h"
#include "view/view_engine.h"

// The order is shared with kSoftKeyCommands, and the settings hold row numbers. Moving a row here
// alone would put a label on the wrong command; moving it in both tables would change what a
// stored setting does.
const char16_t* const kSoftKeyLabels[kSoftKeyRows] = {
    u"Menu",          u"Right menu",         u"Back",           u"Forward",
    u"Switch window", u"Switch Full screen", u"Selection mode", u"No images/standard quality",
    u"Open in bg"};
const int kSoftKeyCommands[kSoftKeyRows] = {cmd::kMainMenu,        cmd::kContextMenu, cmd::kBack,
                                            cmd::kForward,         cmd::kWindowMenu,  cmd::kToggleToolBar,
                                            cmd::kTogglePenSelect, cmd::kImageMode,   cmd::kBackgroundWindow};

// ---- MSoftKeyBarView

MSoftKeyBarView::MSoftKeyBarView() {
    setName(u"spbar");
    menu_ = new MBarWidget(u"Menu", nullptr, cmd::kMainMenu);
    back_ = new MBarWidget(u"Back", nullptr, cmd::kMenuKey);
    menu_->setPadding(4, 4);
    back_->setPadding(4, 4);
    clock_ = new MClockWidget;
    // Starts outside the row, so the member's reference is the only one until drawBackground()
    // brings it in through putAt().
    status_ = new MBarStatusWidget;
    // The container holds one reference of each; these hold one more.
    for (MBarWidget* w : {menu_, back_, static_cast<MBarWidget*>(clock_)}) {
        w->addRef();
        addChild(w);
    }
    itemsChanged();
}

MSoftKeyBarView::~MSoftKeyBarView() {
    menu_->release();
    back_->release();
    clock_->release();
    status_->release();
}

void MSoftKeyBarView::layoutContent(const RECT* content) {
    if (content) MLRMLayouter(this).layout(content);
}

int MSoftKeyBarView::state(int, int) {
    const ChromeSettings s = IViewServices::instance().chromeSettings();
    return (state_ && s.menuBar) || IViewServices::instance().pageOverlay() ? 1 : 0;
}

// Adds a reference for the container first, then drops the one that came with the old widget. The
// members' own references keep a swapped-out key, clock or status alive for its return.
bool MSoftKeyBarView::putAt(int i, MBarWidget* w) {
    if (getChild(i) == w) return false;
    w->addRef();
    if (MBarWidget* old = replaceChild(i, w)) old->release();
    return true;
}

void MSoftKeyBarView::drawBackground(MDrawer* target) {
    bool changed = false;
    if (getChildCount() == 3) {
        const bool loading = IViewServices::instance().windowLoading(IViewServices::instance().currentWindowIndex());
        changed |= putAt(2, loading ? static_cast<MBarWidget*>(status_) : clock_);
    }
    CString caption;
    // A published item in place 1 keeps its own text, as the caption is only asked for while back_
    // stands there. Comparing first avoids a relayout on every draw.
    if (getChild(1) == back_ && IViewServices::instance().softKeyCaption(&caption) && caption != back_->text()) {
        back_->setText(caption.c_str());
        changed = true;
    }
    if (changed) {
        relayout();
        dirty_ = 1;
    }
    // Has to follow the swap above, since the timers are chosen by the widget now in place 2.
    armTickers();
    MContainerView::drawBackground(target);
}

void MSoftKeyBarView::armTickers() {
    if (getChild(2) == status_)
        ITimer::set(&statusTicker_, 501);
    else
        ITimer::kill(&statusTicker_);
    if (getChild(2) == clock_) {
        // Each draw sets the wait again from the current second: at second 45 it is 15500 ms. As
        // the second is a whole number, the tick comes at least half a second into the new minute,
        // never just before it. The clamp gives a leap second of 60 the same 1500 ms as 59.
        const int second = std::clamp(platform::localTime().second, 0, 59);
        ITimer::set(&clockTicker_, 60500 - 1000 * second);
    } else {
        ITimer::kill(&clockTicker_);
    }
}

int MSoftKeyBarView::Ticker::onTimer(int, intptr_t) {
    bar->dirty_ = 0;
    if (id == 103) {
        const bool loading = IViewServices::instance().windowLoading(IViewServices::instance().currentWindowIndex());
        // The load is over or the status has left the row: the timer stops, but one more repaint
        // is asked for so that drawBackground() can put the clock back.
        if (!loading || bar->getChild(2) != bar->status_) {
            ITimer::kill(this);
            bar->invalidate(false);
            return 0;
        }
        bar->status_->advanceDots();
    }
    bar->invalidate(false);
    return 1;
}

int MSoftKeyBarView::onTimer(intptr_t id, intptr_t) {
    if (!state(0, 0)) return 0;
    if (id == 103 && getChild(2) == status_) {
        status_->advanceDots();
        invalidate(true);
        return IViewServices::instance().windowLoading(IViewServices::instance().currentWindowIndex()) ? 1 : 0;
    }
    if (id == 120) {
        invalidate(true);
        return 1;
    }
    return 0;
}

int MSoftKeyBarView::setItems(const MBarItems* items) {
    if (items && items->records && items->count == 2) {
        for (int i = 0; i < 2; ++i) {
            const MBarItemRecord& r = items->records[i];
            auto* w = new MBarWidget(r.text, r.secondText, int(r.id));
            w->setPadding(4, 4);
            // The new widget's first reference passes to the container and no member keeps one, so
            // unlike putAt() nothing is added. If the old widget is menu_ or back_, the member's
            // reference saves it for the other branch.
            if (MBarWidget* old = replaceChild(i, w)) old->release();
        }
    } else {
        putAt(0, menu_);
        putAt(1, back_);
    }
    relayout();
    dirty_ = 1;
    return 1;
}

intptr_t MSoftKeyBarView::onCommand(int id, intptr_t arg) {
    if (id == cmd::kSoftKeyUp) {
        MBarWidget* w = getChild(arg == VK_SOFT_LEFT ? 0 : arg == VK_SOFT_RIGHT ? 1 : -1);
        if (!w) return -1;
        w->activate();
        return 1;
    }
    if (id == cmd::kMarkSoftKey || id == cmd::kClearSoftKeyMark) {
        // All marks go first, so marking one key also unmarks the one before; the clear command
        // stops here.
        for (int i = 0; i < getChildCount(); ++i) getChild(i)->setSelected(0);
        if (id == cmd::kMarkSoftKey) setSelected(findChild(nullptr, int(arg)), 1);
        invalidate(false);
        return 1;
    }
    return MContainerView::onCommand(id, arg);
}

// ---- MMapBarView

MMapBarView::MMapBarView() = default;

MMapBarView::~MMapBarView() { dropCache(); }

// Gives up the bar's own references only. A widget still in the row lives on by the reference
// createItem() handed out, and the next createItem() loads its image again, as a skin change
// needs.
void MMapBarView::dropCache() {
    for (auto& [index, w] : cache_) w->release();
    cache_.clear();
    if (counter_) counter_->release();
    counter_ = nullptr;
}

// Keeps one widget per image and reuses it for later item lists, so their images are not loaded
// again. The caller gets a reference of its own besides the cache's. Records with a negative
// image, or with the bit of value 2 set in kind, go to the base class.
MBarWidget* MMapBarView::createItem(const MBarItemRecord* r) {
    if (r->image < 0 || (r->kind & 2)) return MContainerView::createItem(r);
    if (r->id == cmd::kWindowMenu) {
        // The window menu's widget stays out of the map: it takes kWindowImage, not the record's
        // image, and its count is refreshed whenever it is handed out.
        if (!counter_) counter_ = new MBarCounterWidget(r->text, nullptr, cmd::kWindowMenu, loadUiImage(kWindowImage));
        counter_->setCount(IViewServices::instance().windowCount());
        counter_->addRef();
        return counter_;
    }
    // The image alone is the key: a later record with the same image gets the same widget, which
    // then carries that record's texts and command.
    auto it = cache_.find(int(r->image));
    MBarWidget* w;
    if (it == cache_.end()) {
        w = new MBarWidget(r->text, r->secondText, int(r->id), loadUiImage(int(r->image)));
        cache_[int(r->image)] = w;
    } else {
        w = it->second;
        w->setText(r->text ? r->text : u"");
        w->setSecondText(r->secondText);
        w->setCommandId(int(r->id));
    }
    w->addRef();
    return w;
}

void MMapBarView::layoutContent(const RECT* content) {
    if (!content) return;
    if (IViewServices::instance().screenClass() == SCREEN_VGA) {
        IUIApp& app = IUIApp::instance();
        const int mode =
            app.getScreenWidth() > app.getScreenHeight() ? MBarWidget::kLayoutIcon : MBarWidget::kLayoutIconOverText;
        for (MBarWidget* w : widgets_) w->setLayoutMode(mode);
    }
    if (getChildCount() == 2)
        MTwoLayouter(this).layout(content);
    else
        MContainerView::layoutContent(content);
}

// Raises the height the base class worked out to a minimum for the screen and never lowers it: on
// an upright VGA screen 40 becomes 52, while 60 stays.
void MMapBarView::measure() {
    MContainerView::measure();
    IUIApp& app = IUIApp::instance();
    const bool wide = app.getScreenWidth() > app.getScreenHeight();
    int least = 0;
    switch (IViewServices::instance().screenClass()) {
    case SCREEN_QVGA: least = 26; break;
    case SCREEN_VGA: least = wide ? 40 : 52; break;
    case SCREEN_HVGA: least = wide ? 35 : 45; break;
    default: break;
    }
    prefH_ = std::max(prefH_, least);
}

int MMapBarView::state(int, int) {
    const ChromeSettings s = IViewServices::instance().chromeSettings();
    // With the input panel setting off the bar shows whatever its own state and the menu bar
    // setting say.
    if (!s.inputPanel) return 1;
    return state_ && s.menuBar ? 1 : 0;
}

int MMapBarView::softKey(int key) {
    if (key != VK_SOFT_LEFT && key != VK_SOFT_RIGHT) return 0;
    IViewServices& app = IViewServices::instance();
    const ChromeSettings s = app.chromeSettings();
    if (!s.customSoftKeys) app.markCustomSoftKeys();
    // While the window loads, the tool bar's right soft key stops it (a
    // page's own two soft keys stay its own).
    if (key == VK_SOFT_RIGHT && getChildCount() != 2 && app.windowLoading(app.currentWindowIndex())) {
        IUIApp::instance().sendCommand(cmd::kStopLoading, 0, nullptr);
        return 1;
    }
    if (getChildCount() == 2) {
        getChild(key == VK_SOFT_LEFT ? 0 : 1)->activate();
        return 1;
    }
    // A row outside the table sends nothing, yet the key still counts as taken.
    const int row = key == VK_SOFT_LEFT ? s.leftSoftKey : s.rightSoftKey;
    if (row >= 0 && row < kSoftKeyRows) IUIApp::instance().sendCommand(kSoftKeyCommands[row], 0, nullptr);
    return 1;
}

intptr_t MMapBarView::onCommand(int id, intptr_t arg) {
    switch (id) {
    case cmd::kSkinChanged: dropCache(); return -1;
    case cmd::kSoftKeyUp: return softKey(int(arg)) ? 1 : -1;
    case cmd::kBarsChanged:
        if (counter_) {
            const int n = IViewServices::instance().windowCount();
            if (n != counter_->getCount()) {
                counter_->setCount(n);
                invalidate(false);
            }
        }
        return -1;
    case cmd::kMarkSoftKey:
    case cmd::kClearSoftKeyMark:
        for (MBarWidget* w : widgets_) w->setSelected(0);
        if (id == cmd::kMarkSoftKey) setSelected(findChild(nullptr, int(arg)), 1);
        invalidate(false);
        return 1;
    default: return MContainerView::onCommand(id, arg);
    }
}

// ---- MChildBarView

MChildBarView::MChildBarView(const CString& lastFind) {
    setDockSide(kTop);
    // The light magnifier: the search image of the pages is dark, and would
    // not read on the bar.
    auto* find = new MBarWidget(nullptr, nullptr, cmd::kFind, loadUiImage(kFindImage));
    find->setPadding(6, 2);
    find->setLayoutMode(MBarWidget::kLayoutIconInset);
    edit_ = new MBarEditWidget(0, this);
    edit_->setText(lastFind.c_str());
    previous_ = new MBarWidget(u"<");
    next_ = new MBarWidget(u">");
    for (MBarWidget* w : {previous_, next_}) {
        w->setPadding(8, 2);
        w->setLayoutMode(MBarWidget::kLayoutIconInset);
    }
    addChild(find);
    addChild(edit_);
    addChild(previous_);
    addChild(next_);
    itemsChanged();
    state_ = 0;
}

bool MChildBarView::onItemClicked(MBarWidget* widget) {
    if (widget == next_ || widget == previous_) {
        // The request is a local passed by address, so the pointer is good only until
        // sendCommand() returns.
        FindRequest req{edit_->getValue(), widget == next_ ? 1 : 0};
        IUIApp::instance().sendCommand(cmd::kFindText, commandArgument<cmd::kFindText>(&req), nullptr);
    }
    return false;
}

void MChildBarView::highlight() {
    const CString text = edit_->getValue();
    // An empty field is sent as a null text, not as an empty string.
    IUIApp::instance().sendCommand(cmd::kFindEntry, commandArgument<cmd::kFindEntry>(text.IsEmpty() ? nullptr : &text),
                                   nullptr);
}

// Closing ends any editing first, then sends kFindEntry with 0. The text stays in the field, so
// opening the bar again highlights it at once. Any nonzero value is stored as 1.
void MChildBarView::setState(uint8_t s) {
    if (!s) {
        if (edit_->editing()) edit_->setEditing(false);
        state_ = 0;
        IUIApp::instance().sendCommand(cmd::kFindEntry, 0, nullptr);
        return;
    }
    state_ = 1;
    highlight();
}

int MChildBarView::state(int, int) { return state_ && !IViewServices::instance().pageOverlay() ? 1 : 0; }

intptr_t MChildBarView::onCommand(int id, intptr_t arg) {
    // Comes before the state check, so typing is followed in any state, and the answer is -1 even
    // when the field took the change.
    if (id == cmd::kEditChanged) {
        // The page highlights the text as it is typed.
        if (edit_->onCommand(id, arg) == 1) highlight();
        return -1;
    }
    if (!state(0, 0)) return -1;
    if (id == cmd::kSubmitText && arg) {
        // Enter in the field: the next place the text stands.
        FindRequest req{*commandObject<cmd::kSubmitText>(arg), 1};
        IUIApp::instance().sendCommand(cmd::kFindText, commandArgument<cmd::kFindText>(&req), nullptr);
        return 1;
    }
    // The rest goes to the field alone; the container's own handling is not asked.
    return edit_->onCommand(id, arg);
}
