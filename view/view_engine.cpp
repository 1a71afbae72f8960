#include "view/view_engine.h"

#include <atomic>

#include "platform/clock.h"

#include "layout/page_skin.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/paint_record.h"

// ---- the application's services

uint32_t IViewServices::tickCount() { return platform::tickCount(); }
MFont* IViewServices::defaultFont() { return MFontCache::getFont(defaultFontSize(), 0); }
MFont* IViewServices::boldFont() { return MFontCache::getFont(defaultFontSize(), FONT_BOLD); }
int IViewServices::clientWidth() { return IUIApp::instance().getScreenWidth(); }
int IViewServices::pageFontSize() { return IUIApp::instance().getPageFontSize(); }
int IViewServices::defaultFontSize() { return IUIApp::instance().getDefaultFontSize(); }

namespace {
std::atomic<IViewServices*> gServices{nullptr};
}

IViewServices& IViewServices::instance() {
    if (IViewServices* s = gServices.load(std::memory_order_acquire)) return *s;
    static IViewServices builtIn;
    return builtIn;
}

void IViewServices::registerServices(IViewServices* services) { gServices.store(services, std::memory_order_release); }

// ---- the engine base

IViewEngine::IViewEngine() = default;

IViewEngine::~IViewEngine() { stopTimers(); }

void IViewEngine::setPage(IViewPageSource* source) {
    source_ = source;
    MZVPage* page = source ? source->currentPage() : nullptr;
    if (page != page_) {
        // A flick or an animation belongs to the page it started on; a
        // layout left half done ends when the page is next locked.
        stopTimers();
    }
    page_ = page;
}

void IViewEngine::forgetSource(IViewPageSource* source) {
    if (!source || source_ != source) return;
    stopTimers();
    source_ = nullptr;
    page_ = nullptr;
}

MZVPage* IViewEngine::livePage() const { return source_ ? source_->currentPage() : nullptr; }

MZoneListener* IViewEngine::sink() const { return source_ ? source_->pageSink() : nullptr; }

void IViewEngine::requestRepaint(bool contentChanged, bool pageMarked) {
    // An activation may have put another page in the window; only the page
    // still shown is marked changed.
    if (contentChanged && !pageMarked && page_ && livePage() == page_) page_->touch();
    if (MZoneListener* s = sink())
        s->notifyBusy(0, -1, contentChanged ? 1 : 0);
    else
        IViewServices::instance().repaint(false);
}

void IViewEngine::getVisibleRect(RECT* out, MZVPage* page) {
    if (!page) {
        *out = RECT{0, 0, 0, 0};
        return;
    }
    out->left = page->scrollX;
    out->top = page->scrollY;
    out->right = out->left + page->viewWidth();
    out->bottom = out->top + page->viewHeight();
}

// The markup engines paint the visible band directly on every paint, so
// they keep no tiles; an engine that caches tiles overrides this.
void IViewEngine::invalidateTiles() {}

int IViewEngine::getViewHeight() {
    MZVPage* p = livePage();
    return p ? p->viewHeight() : 0;
}

int IViewEngine::getViewWidth() {
    MZVPage* p = livePage();
    return p ? p->viewWidth() : 0;
}

int IViewEngine::drawPageContent(MDrawer* drawer, MZVPage* page) {
    if (!drawer || !page) return 1;
    // Asked before the page lock: the services belong to the shell.
    IViewServices& app = IViewServices::instance();
    const MBrush* defaultBrush = app.defaultPageBrush();
    const CString highlight = app.highlightText();
    if (!paintAll(drawer, page, defaultBrush, highlight)) return 1;
    // Armed outside the page lock: the timer service belongs to the shell.
    if (page->animatedContent) armTimer(kTimerAnimate, 100);
    return 0;
}

void IViewEngine::paintFloating(MDrawer* drawer, MZVPage* page, const MPaintRecord& record) {
    // A long page holds a block per box: told apart by kind, not by a cast,
    // as every paint walks them all.
    for (MRegion* f : page->floatingRef()) {
        if (const int kind = f->getKind(); kind == REGION_BACKGROUND || kind == REGION_CSS_BACKGROUND) {
            auto* b = static_cast<MBackground*>(f);
            if (!b->isDisabled() && b->intersectsRect(record.clip)) b->drawBackground(drawer, record.clip);
        } else {
            MPaintRecord r = record;
            f->paint(drawer, &r);
        }
    }
}

MResource* IViewEngine::paintedFocus(MZVPage* page) {
    return page->getFlag109() ? nullptr : page->getFocusedResource();
}

// The page's own background over its view rectangle, else the given
// default, else white. The caller holds the page's lock.
void IViewEngine::fillBackground(MDrawer* drawer, MZVPage* page, const MBrush* defaultBrush) {
    const RECT view = page->getViewRect();
    // A skin that forces its own colours on pages takes a web page's
    // background away too: its text is made for its own ground. The
    // program's own pages are already drawn in the skin's colours.
    const MBrush* bg = MPageSkin::get().suppressPageColors && !page->internalPage ? nullptr : page->getBackground();
    if (!bg) bg = defaultBrush;
    if (bg)
        drawer->fillWithBrush(view, bg);
    else
        drawer->fillRectColor(view, 0x00FFFFFF);
}

bool IViewEngine::paintAll(MDrawer* drawer, MZVPage* page, const MBrush* defaultBrush, const CString& highlight) {
    auto g = page->lock();
    const RECT view = page->getViewRect();
    fillBackground(drawer, page, defaultBrush);
    if (page->regionsRef().empty()) return false;

    RECT vis;
    getVisibleRect(&vis, page);
    MPaintRecord rec;
    rec.clip = vis;
    rec.focusedResource = paintedFocus(page);
    rec.searchText = highlight;
    drawer->setOrigin(-vis.left, view.top - vis.top);

    paintFloating(drawer, page, rec);

    page->animatedContent = 0;
    MSelectionRecord& sel = page->selection;
    const bool hasSelection = sel.isComplete();
    auto& regions = page->regionsRef();
    for (size_t i = 0; i < regions.size(); ++i) {
        MRegion* region = regions[i];
        if (region->isDisabled()) continue;
        MPaintRecord r = rec;
        if (hasSelection) {
            const int idx = int(i);
            if (idx < sel.startRegion() || idx > sel.endRegion()) {
                r.selectionStart = r.selectionEnd = -1;
            } else {
                r.selectionStart = idx == sel.startRegion() ? sel.startOffset() : 0;
                r.selectionEnd = idx == sel.endRegion() ? sel.endOffset() : -1;
            }
        }
        if (region->paint(drawer, &r) && region->isAnimated()) page->animatedContent = 1;
    }
    drawer->setOrigin(0, 0);
    return true;
}

// ---- timers

namespace {
std::atomic<bool> gAnimationsHeld{false};
}  // namespace

void IViewEngine::holdAnimations(bool held) { gAnimationsHeld.store(held, std::memory_order_release); }
bool IViewEngine::animationsHeld() { return gAnimationsHeld.load(std::memory_order_acquire); }

int IViewEngine::Timer::onTimer(int, intptr_t argument) {
    if (id_ == kTimerAnimate && animationsHeld()) {
        engine_->stopTimer(id_);
        return 0;
    }
    const int keep = engine_->onTimer(id_, argument);
    if (!keep) engine_->stopTimer(id_);
    return keep;
}

void IViewEngine::armTimer(int id, int periodMs) {
    if (id == kTimerAnimate && animationsHeld()) return;
    Timer& t = timer(id);
    t.armed = true;
    ITimer::set(&t, periodMs, id);
}

void IViewEngine::stopTimer(int id) {
    Timer& t = timer(id);
    t.armed = false;
    ITimer::kill(&t);
}

bool IViewEngine::timerArmed(int id) const { return timer(id).armed; }

void IViewEngine::stopTimers() {
    for (int id : {kTimerAnimate, kTimerFlick, kTimerLayout}) stopTimer(id);
}
