/*
 * Runs a bar docked at one side of the view: it owns its widgets, is as thick as the largest of
 * them needs, and turns pen events into clicks. After the widgets change, itemsChanged() must run
 * to measure, lay out and repaint. Pen down remembers the widget in pressed_, and pen up clicks it
 * only if it is still under the pen. The address bar builds on this with an edit field and an
 * optional button, and turns submitted text into an address to open.
 */
#include "view/container_view.h"

#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "render/render_env.h"

#include <algorithm>

#include "render/drawer.h"
#include "render/image.h"
#include "support/shell_services.h"
#include "view/chrome_paint.h"
#include "view/view_engine.h"

namespace {

int width(const RECT& r) { return r.right - r.left; }

bool inside(const RECT& r, const POINT& p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

}  // namespace

// ---- MContainerView

MContainerView::MContainerView() {
    setDockSide(kBottom);
    itemsChanged();
    // While this is set, a widget shows its press and acts at pen up; when it is 0, onPenDown()
    // activates it at once.
    interactive_ = 1;
}

MContainerView::~MContainerView() {
    pressed_ = nullptr;
    for (MBarWidget* w : widgets_) w->release();
}

void MContainerView::itemsChanged() {
    onItemsChanged();
    // The size must be measured before the layout, because setRect() takes the bar's thickness
    // from it.
    measure();
    relayout();
    invalidate(false);
}

MBarWidget* MContainerView::getChild(int i) const {
    return i >= 0 && i < int(widgets_.size()) ? widgets_[size_t(i)] : nullptr;
}

int MContainerView::getSelectedIndex() const {
    for (size_t i = 0; i < widgets_.size(); ++i)
        if (widgets_[i]->selected()) return int(i);
    return -1;
}

void MContainerView::setSelected(int i, uint8_t s) {
    if (MBarWidget* w = getChild(i)) w->setSelected(s);
}

void MContainerView::clearSelection() {
    for (MBarWidget* w : widgets_) w->setSelected(0);
}

// Swaps ownership: the bar takes over the new widget's reference and hands the old one's back to
// the caller. A bad index or a null widget changes nothing, and the caller keeps what it passed.
// The size is not measured again until itemsChanged().
MBarWidget* MContainerView::replaceChild(int i, MBarWidget* widget) {
    if (i < 0 || i >= int(widgets_.size()) || !widget) return nullptr;
    MBarWidget* old = widgets_[size_t(i)];
    if (pressed_ == old) pressed_ = nullptr;
    widgets_[size_t(i)] = widget;
    return old;
}

int MContainerView::findChild(const char16_t* text, int id) const {
    for (size_t i = 0; i < widgets_.size(); ++i) {
        const MBarWidget* w = widgets_[i];
        if (text && w->text() == CString(text)) return int(i);
        // With a text given the id is ignored. -1 is the id of widgets made by setItemsFromList(),
        // so it never counts as a match.
        if (!text && id != -1 && w->commandId() == id) return int(i);
    }
    return -1;
}

void MContainerView::releaseChildren() {
    pressed_ = nullptr;
    for (MBarWidget* w : widgets_) w->release();
    widgets_.clear();
    prefW_ = prefH_ = kMinSize;
}

void MContainerView::addChild(MBarWidget* widget) {
    if (!widget) return;
    // The bar takes over the caller's reference. The size only grows here; measure() starts from
    // kMinSize again and can shrink it.
    widgets_.push_back(widget);
    SIZE s;
    widget->getPreferredSize(&s);
    prefW_ = std::max(prefW_, int(s.cx));
    prefH_ = std::max(prefH_, int(s.cy));
}

void MContainerView::measure() {
    prefW_ = prefH_ = kMinSize;
    for (MBarWidget* w : widgets_) {
        SIZE s;
        w->getPreferredSize(&s);
        prefW_ = std::max(prefW_, int(s.cx));
        prefH_ = std::max(prefH_, int(s.cy));
    }
}

SIZE* MContainerView::getPreferredSize(SIZE* out) {
    *out = SIZE{prefW_, prefH_};
    return out;
}

void MContainerView::setRect(const RECT* rect, int) {
    if (!rect) return;
    RECT r = *rect;
    // Only the thickness is replaced, with the docked edge kept: at the bottom, a rectangle from 0
    // to 320 with prefH_ 24 gets the top 296.
    switch (getDockSide()) {
    case kTop: r.bottom = r.top + prefH_; break;
    case kLeft: r.right = r.left + prefW_; break;
    case kRight: r.left = r.right - prefW_; break;
    case kBottom: r.top = r.bottom - prefH_; break;
    default: break;
    }
    moveTo(&r);
}

void MContainerView::layoutContent(const RECT* content) {
    if (!content) return;
    switch (getDockSide()) {
    case kTop:
    case kBottom: MMidLayoutOuter(this, 7, 0, 2, width(*content) / 5).layout(content); break;
    case kLeft:
    case kRight: MMidLayoutOuter(this, 0, 0, 0).layout(content); break;
    default: MMidLayoutOuter(this).layout(content); break;
    }
}

void MContainerView::drawBackground(MDrawer* d) {
    if (!d) return;
    const RECT r = viewRect();
    chrome::fillTwoTone(d, r, chrome::kBars, 0, 1);
    chrome::hline(d, r.left, r.right, r.top, chrome::colour(chrome::kBars, 3));
    chrome::hline(d, r.left, r.right, r.top + 1, chrome::colour(chrome::kBars, 4));
}

void MContainerView::paint(MDrawer* own) {
    drawBackground(own);
    const bool shown = isShown(0, 0);
    for (MBarWidget* w : widgets_) w->draw(own, shown);
}

int MContainerView::widgetAt(const POINT* screen) {
    if (!screen) return -1;
    POINT c;
    // Widget rectangles are in content coordinates, pen points in screen ones.
    screenToContent(&c, screen);
    for (size_t i = 0; i < widgets_.size(); ++i)
        if (inside(widgets_[i]->getRect(), c)) return int(i);
    return -1;
}

void MContainerView::selectChildAtPoint(const POINT* pt) {
    pressed_ = nullptr;
    const int i = widgetAt(pt);
    // Also true when both are -1, an empty spot with nothing selected.
    if (i == getSelectedIndex()) return;
    for (MBarWidget* w : widgets_) w->setPressed(0);
    clearSelection();
    if (i >= 0) widgets_[size_t(i)]->setSelected(1);
    invalidate(false);
}

bool MContainerView::onPenDown(const POINT* pt) {
    if (!inView(pt)) return false;
    if (pressed_) pressed_->setPressed(0);
    pressed_ = nullptr;
    const int i = widgetAt(pt);
    MBarWidget* w = getChild(i);
    // An empty spot or a disabled widget still takes the event, but leaves nothing pressed.
    if (!w || !w->enabled()) return true;
    pressed_ = w;
    POINT c;
    screenToContent(&c, pt);
    if (interactive_) {
        w->onPenDown(&c);
        invalidate(false);
    } else {
        w->activate();
    }
    return true;
}

bool MContainerView::onPenMove(const POINT* pt) {
    if (!inView(pt)) {
        if (interactive_ && pressed_) {
            pressed_->onPenLeave();
            pressed_ = nullptr;
            invalidate(false);
        }
        return false;
    }
    if (pressed_) {
        MBarWidget* under = getChild(widgetAt(pt));
        if (under != pressed_) {
            // Leaving the widget ends the press for good: sliding back finds pressed_ null, so pen
            // up does not click.
            pressed_->onPenLeave();
            pressed_ = nullptr;
            invalidate(false);
            return false;
        }
        POINT c;
        screenToContent(&c, pt);
        pressed_->onPenMove(&c);
    }
    return false;
}

bool MContainerView::onPenUp(const POINT* pt) {
    penDownTick_ = 0;
    if (!inView(pt)) return false;
    if (!interactive_) return true;
    MBarWidget* w = getChild(widgetAt(pt));
    if (w && w == pressed_ && w->isPressed()) {
        // pressed_ is cleared before the click runs, because the click may replace the widgets it
        // could point to.
        pressed_ = nullptr;
        w->addRef();  // what the click runs may clear the bar
        // onItemClicked() answering true means the click is dealt with, and the widget's own
        // pen-up is left out.
        if (!onItemClicked(w)) {
            POINT c;
            screenToContent(&c, pt);
            w->onPenUp(&c);
        }
        w->setPressed(0);
        w->release();
        invalidate(false);
    }
    return true;
}

intptr_t MContainerView::onCommand(int id, intptr_t arg) {
    if (id == cmd::kSetBarItems) return setItems(commandObject<cmd::kSetBarItems>(arg));
    return -1;
}

MBarWidget* MContainerView::createItem(const MBarItemRecord* r) {
    std::unique_ptr<MImage> icon;
    if (r->image != -1 && r->kind != 2) icon = loadUiImage(int(r->image));
    return new MBarWidget(r->text, r->secondText, int(r->id), std::move(icon));
}

// A null or empty list clears the bar and still answers 1, whereas setItemsFromList() leaves the
// bar as it was and answers 0.
int MContainerView::setItems(const MBarItems* items) {
    pressed_ = nullptr;
    releaseChildren();
    if (items && items->records && items->count > 0) {
        for (int i = 0; i < items->count; ++i) {
            const MBarItemRecord* r = &items->records[i];
            MBarWidget* w = createItem(r);
            if (!w) continue;
            if (r->kind == 4) w->setEnabled(0);
            addChild(w);
        }
    }
    itemsChanged();
    return 1;
}

int MContainerView::setItemsFromList(const std::vector<MBarListEntry>& list, const char16_t* selected) {
    if (list.empty()) return 0;
    releaseChildren();
    for (const MBarListEntry& e : list) {
        std::unique_ptr<MImage> icon;
        if (!e.image.empty()) {
            icon = MImage::create(e.image.data(), int(std::min<size_t>(e.image.size(), INT32_MAX)));
            // The key colour applies to bitmaps only; for other kinds of image, or when there is
            // none, the cast gives null.
            if (auto* b = dynamic_cast<MBitmapImage*>(icon.get()))
                b->setTransparentColor(int(toColorRef(kListKeyColour)));
        }
        auto* w = new MBarWidget(e.text.c_str(), e.secondText.c_str(), -1, std::move(icon));
        // The chosen entry is shown as pressed here, not marked with setSelected().
        if (selected && e.text == CString(selected)) w->setPressed(1);
        addChild(w);
    }
    itemsChanged();
    return 1;
}

// ---- MUrlBarView

MUrlBarView::MUrlBarView(const char16_t* caption, int fontSize, int editStyle) {
    IViewServices& app = IViewServices::instance();
    if (fontSize == -1) {
        fontSize = app.defaultFontSize() + (isLargeScreen(app.screenClass()) ? 16 : 12);
    }
    // edit_ and go_ are plain pointers to widgets whose references the bar holds; go_ stays null
    // without a caption.
    edit_ = new MBarEditWidget(editStyle, this);
    edit_->setFontSize(fontSize);
    MContainerView::addChild(edit_);
    if (caption) {
        go_ = new MBarWidget(caption);
        MContainerView::addChild(go_);
    }
    itemsChanged();
}

void MUrlBarView::setText(const char16_t* text) {
    edit_->setText(text);
    invalidate(false);
}

CString MUrlBarView::getText() const { return edit_->getValue(); }

bool MUrlBarView::onItemClicked(MBarWidget* widget) {
    if (widget && widget == go_) {
        edit_->setEditing(false);
        edit_->sendValueCommand();
    }
    // False also for the button, so its own pen-up handling still runs after this.
    return false;
}

bool MUrlBarView::onPenUp(const POINT* pt) {
    // The base answers true for each pen up inside the bar, so only one outside ends the editing.
    if (MContainerView::onPenUp(pt)) return true;
    if (edit_->editing()) edit_->setEditing(false);
    return false;
}

CString MUrlBarView::addressFor(const CString& typed) {
    if (typed.StartsWith(u"ext:")) return typed;
    // "news" becomes "ext:go:guess:news", while text that starts with "ext:" has passed unchanged.
    return CString(u"ext:go:guess:") + typed;
}

intptr_t MUrlBarView::onCommand(int id, intptr_t arg) {
    if (id == cmd::kSubmitText) {
        const auto* typed = commandObject<cmd::kSubmitText>(arg);
        if (!typed) return 1;
        // The text is remembered as typed, before the prefix is put on.
        IViewServices::instance().addTypedUrl(*typed);
        const CString address = addressFor(*typed);
        IUIApp::instance().sendCommand(cmd::kBack, 0, nullptr);
        IUIApp::instance().sendUserMessage(address, nullptr);
        return 1;
    }
    if (id == cmd::kSetBarItems) return MContainerView::onCommand(id, arg);
    return edit_->onCommand(id, arg);
}
