#include "shell/popup_window.h"

#include <algorithm>

#include "layout/zv_page.h"
#include "platform/ui.h"
#include "render/drawer.h"
#include "render/skin.h"
#include "shell/browser_zone.h"
#include "shell/local_page.h"
#include "support/log.h"
#include "view/markup_view_engine.h"

namespace {

MPopupWnd* g_current = nullptr;

// (group, value) of the current skin, or the fallback before any skin. The
// drawer takes 0x00RRGGBB.
uint32_t skinColour(int group, int index, uint32_t fallback) {
    auto skin = MSkin::current();
    if (!skin || skin->group(group).size() <= size_t(index)) return fallback;
    return skin->colour(group, index) & 0xFFFFFFu;
}

bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

// ---- the host

void MPopupPageHost::notifyBusy(int paintNow, int, int countPaint) {
    if (countPaint && page_) page_->touch();
    IUIApp::instance().repaint(paintNow != 0);
}

void MPopupPageHost::pageReady(MZVPage* page, int) {
    // Nothing loads into a popup: a page handed here is not shown, and its
    // reference goes.
    if (page) page->release();
}

void MPopupPageHost::openUrl(const CString& address) {
    if (address.StartsWith(u"ext:script:")) {
        // Held: what the script runs may close the popup.
        if (IScriptAction* action = page_ ? page_->getScriptAction() : nullptr) {
            MZVPage* page = page_;
            page->addRef();
            action->doAction(address, this);
            page->release();
        }
        return;
    }
    IUIApp::instance().sendUserMessage(address, nullptr);
}

intptr_t MPopupPageHost::sendCommand(int command, intptr_t argument) {
    return IUIApp::instance().sendCommand(command, argument, nullptr);
}

// ---- the window

MPopupWnd::MPopupWnd(platform::UiWindow& window, std::shared_ptr<MLocalPage> page, const CString& url)
    : window_(window), action_(page) {
    page_ = MLocalPage::createPage(std::move(page), url);
    host_.setOwner(page_);
    engine_ = new MViewEngine2Page;
    engine_->setPage(this);
}

MPopupWnd::~MPopupWnd() {
    ITimer::kill(this);
    if (engine_) {
        engine_->forgetSource(this);
        engine_->release();
    }
    host_.setOwner(nullptr);
    if (page_) page_->release();
}

MPopupWnd* MPopupWnd::current() { return g_current; }

void MPopupWnd::placeEngine(const RECT& rect) {
    view_ = rect;
    engine_->setPage(this);
    engine_->setRect(&view_, 1);
}

void MPopupWnd::layout() {
    if (!page_) return;
    const int W = window_.width(), H = window_.height();
    const int left = std::min(kMargin, W / 4), width = std::max(8, W - 2 * left);
    const int maxHeight = std::max(8, H - 2 * std::min(kMargin, H / 4));
    // The page is built anew at the box's width (its own columns are
    // measured against it), then the box takes the page's height.
    placeEngine(RECT{left + 1, 0, left + width - 1, maxHeight - 2});
    if (action_) action_->rebuild();
    int height;
    {
        // The lines, and what the page's own zones (its title strip) take.
        auto g = page_->lock();
        const RECT& outer = page_->getOuterRect();
        const RECT& inner = page_->getViewRect();
        const int docked = std::max(0, int((outer.bottom - outer.top) - (inner.bottom - inner.top)));
        height = std::clamp(page_->contentHeight + docked + 2, 8, maxHeight);
    }
    const int top = std::max(0, (H - height) / 2);
    frame_ = RECT{left, top, left + width, top + height};
    placeEngine(RECT{left + 1, top + 1, left + width - 1, top + height - 1});
}

void MPopupWnd::runModal() {
    if (!page_) return;
    outer_ = g_current;
    g_current = this;
    // The box answers for the current window: closing that window (from a
    // second start of the program, a page's script) closes the box too, and
    // the hold keeps the window whole until whoever asked has its answer.
    MBrowserZone* owner = MBrowserZone::current();
    const MZoneHold hold(owner);
    layout();
    ITimer::set(this, 1000, 1);
    {
        MOverlayScope scope(this);
        window_.invalidate();
        window_.runModal([this, owner] { return done_ || (owner && owner->closed()); });
    }
    done_ = true;
    ITimer::kill(this);
    // A pen gesture still queued belongs to the box that is gone.
    window_.removeMessages(platform::WM_MOUSEFIRST, platform::WM_MOUSELAST);
    g_current = outer_;
    window_.invalidate();
}

void MPopupWnd::close() {
    if (done_) return;
    done_ = true;
    window_.wake();
}

int MPopupWnd::onTimer(int, intptr_t) {
    if (IScriptAction* action = page_ && !done_ ? page_->getScriptAction() : nullptr) action->doNotify(1000, &host_);
    return 1;
}

void MPopupWnd::onInput(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    using namespace platform;
    if (done_ || !page_) return;
    const int x = pointParamX(lParam), y = pointParamY(lParam);
    POINT pt{x, y};
    switch (msg) {
    case WM_KEYDOWN: {
        int key = int(wParam);
        if (key == '2') key = VK_UP;
        if (key == '8') key = VK_DOWN;
        if (key == VK_SOFT_LEFT) key = VK_RETURN;
        if (key == VK_ESCAPE || key == VK_BACK || key == VK_SOFT_RIGHT) {
            close();
            return;
        }
        engine_->onKey(key);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        penInside_ = inside(view_, x, y);
        if (penInside_) engine_->onPenDown(&pt, 0);
        break;
    case WM_MOUSEMOVE:
        if (penInside_) engine_->onPenMove(&pt);
        break;
    case WM_LBUTTONUP:
        if (penInside_) engine_->onPenUp(&pt);
        penInside_ = false;
        break;
    default: return;
    }
    window_.invalidate();
}

void MPopupWnd::draw(MDrawer* d) {
    if (!d || !page_ || done_) return;
    const int zn = d->getZoomNum(), zd = d->getZoomDen();
    d->setZoom(100, 100);
    d->fillRectColor(frame_, skinColour(skin_group::kScrollBars, skin_value::scroll_bars::kFramePen, 0x808080));
    try {
        d->setClipRect(&view_);
        engine_->setPage(this);
        engine_->OnPaint(d);
    } catch (...) {
        MLog::instance()->printf(u"[popup] paint failed\n");
    }
    d->setClipRect(nullptr);
    d->setOrigin(0, 0);
    d->setZoom(zn, zd);
}
