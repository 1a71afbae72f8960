/*
 * Carries work from engine code to the UI thread and keeps the screen, font and slide state that
 * drawing needs. A send or post packs its arguments into a record, the view queues or delivers the
 * message, and serveMessage unpacks it, runs it and frees what the record held; discardMessage
 * does the same freeing without the run. The record's kind, or its owned flag, decides who frees
 * it, so the posting, serving and discarding code must change together. Screen setup comes first,
 * since font sizes follow from the screen class. The slide is driven by setSlideTarget, then by
 * repeated slideStep calls that draw each frame.
 */
#include "shell/ui_app.h"

#include "document/resource_request.h"
#include "render/image.h"

#include <algorithm>
#include <cstdlib>

#include "render/drawer.h"
#include "render/font.h"
#include "render/render_env.h"
#include "shell/app_context.h"
#include "shell/browser_zone.h"
#include "shell/command_handler.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "layout/zv_page.h"
#include "support/log.h"
#include "support/string_utils.h"

namespace {

// Commands whose argument the UI thread must take over: never refused.
bool handsOverAnObject(int command) { return command == cmd::kPageReady || command == cmd::kPreReadDone; }

}  // namespace

// Blocks until the choice box is answered, as it goes through sendCommand. The button tables are
// static because the box only points at them.
BoxAnswer AppMessageBox(const CString& text, const CString& caption, BoxKind kind) {
    static const MChoiceButton kOk[] = {{u"\u041E\u041A", int(BoxAnswer::kOk)}};
    static const MChoiceButton kOkCancel[] = {{u"\u041E\u041A", int(BoxAnswer::kOk)},
                                              {u"Cancel", int(BoxAnswer::kCancel)}};
    static const MChoiceButton kYesNo[] = {{u"Yes", int(BoxAnswer::kYes)}, {u"No", int(BoxAnswer::kNo)}};
    MChoiceBox box{caption, text, kOk, 1};
    if (kind == BoxKind::kOkCancel) box = MChoiceBox{caption, text, kOkCancel, 2};
    if (kind == BoxKind::kYesNo) box = MChoiceBox{caption, text, kYesNo, 2};
    // The box answers the index of the button pressed; its value is the answer.
    const intptr_t answer =
        MUIApp::instance().sendCommand(cmd::kChoiceBox, commandArgument<cmd::kChoiceBox>(&box), nullptr);
    // For a Yes and No box, index 1 gives kNo, while -1 or 2 is out of range and gives kCancel.
    // Without a view sendCommand answers 1, which reads as No, Cancel, or out of range for the
    // single button, so a box that was not shown never counts as agreement.
    return answer >= 0 && answer < box.count ? BoxAnswer(box.buttons[answer].value) : BoxAnswer::kCancel;
}

MUIApp& MUIApp::instance() {
    // Never destroyed: engine threads may still ask while the process ends.
    static MUIApp* app = new MUIApp;
    return *app;
}

// The ring's records are marked once, here; the kind tells the serving side to hand the slot back
// instead of deleting it. The default screen gives class SCREEN_QVGA, no high resolution and a
// scroll bar 15 wide until configureScreen is called again.
MUIApp::MUIApp() {
    for (MCommandRecord& r : ring_) r.kind = MCommandRecord::kRing;
    IUIApp::registerApp(this);
    configureScreen(240, 320, 96);
}

// The two exact HVGA sizes are tested first, as 480 by 320 would otherwise pass for VGA by its
// width. Widths from 180 to 321 are QVGA.
int MUIApp::screenClassFor(int width, int height, int dpi, bool* highRes) {
    int cls;
    if ((width == 320 && height == 480) || (width == 480 && height == 320))
        cls = SCREEN_HVGA;
    else if (width < 180)
        cls = SCREEN_NARROW;
    else if (width > 321)
        cls = SCREEN_VGA;
    else
        cls = SCREEN_QVGA;
    bool hr = false;
    // Dpi matters for these two classes alone. 480 by 640 at 192 dpi stays VGA with high
    // resolution, at 96 dpi it falls back to QVGA without it, and 240 by 320 at 192 dpi is QVGA
    // with high resolution.
    if (cls == SCREEN_QVGA || cls == SCREEN_VGA) {
        if (dpi < 100)
            cls = SCREEN_QVGA;
        else
            hr = true;
    }
    if (highRes) *highRes = hr;
    return cls;
}

// The sizes are held to at least 1. The class must be worked out before the scroll bar width,
// which depends on highRes_, and the view starts as large as the screen, which also drops any
// slide.
void MUIApp::configureScreen(int width, int height, int dpi) {
    screenW_ = std::max(width, 1);
    screenH_ = std::max(height, 1);
    dpi_ = dpi;
    screenClass_ = screenClassFor(screenW_, screenH_, dpi_, &highRes_);
    scrollBarWidth_ = highRes_ ? 27 : 15;
    setViewSize(screenW_, screenH_);
    MRenderEnv::setScreen(screenW_, screenH_, screenClass_);
}

void MUIApp::setMainView(platform::UiWindow* view) {
    platform::UiWindow* old;
    {
        // Once the view is taken away no wake-up is still inside it.
        std::lock_guard<std::mutex> g(wakeLock_);
        old = view_.exchange(view, std::memory_order_acq_rel);
    }
    // The old view is closed after the lock is let go, so a thread in wakeUi does not wait for the
    // closing. Setting the same view again must not close it.
    if (old && old != view) old->close(1);
    setTimerWindow(view);
}

// ---- messages

MCommandRecord* MUIApp::takeRingSlot(int command, intptr_t argument) {
    // The lock keeps two posting threads from claiming one slot. The UI thread gives slots back
    // without it: its release store pairs with the acquire load below, so a slot seen as free is
    // finished with.
    std::lock_guard<std::mutex> g(ringLock_);
    for (MCommandRecord& r : ring_)
        if (r.free.load(std::memory_order_acquire)) {
            r.free.store(0, std::memory_order_relaxed);
            r.command = command;
            r.argument = argument;
            return &r;
        }
    // All slots are waiting; postCommand turns this into a refusal.
    return nullptr;
}

intptr_t MUIApp::sendCommand(int command, intptr_t argument, MBrowserZone* window) {
    platform::UiWindow* v = mainView();
    if (!v) return 1;
    // The record can live on the stack because the send does not return before the dispatch. Its
    // kind stays kSent, so the serving side neither deletes it nor releases the window.
    MCommandRecord rec;
    rec.command = command;
    rec.argument = argument;
    return v->send(kMsgCommand, intptr_t(&rec), intptr_t(window));
}

int MUIApp::postCommand(int command, intptr_t argument, MBrowserZone* window) {
    platform::UiWindow* v = mainView();
    if (!v) return -1;
    MCommandRecord* rec;
    // A refused post would lose the object these commands carry, so their record comes from the
    // heap and does not depend on a free slot.
    if (handsOverAnObject(command)) {
        rec = new MCommandRecord;
        rec->kind = MCommandRecord::kOwn;
        rec->command = command;
        rec->argument = argument;
    } else if (!(rec = takeRingSlot(command, argument))) {
        MLog::instance()->printf(u"[MUIApp]post ring full, command %d refused\n", command);
        return -1;
    }
    // The window must still be there when the command is dispatched.
    if (window) window->addRef();
    // A failed post is undone here, since no dispatch will follow: the window reference goes, and
    // the record is deleted or its slot freed. The object behind the argument is not touched.
    if (!v->post(kMsgCommand, intptr_t(rec), intptr_t(window))) {
        if (window) window->release();
        if (rec->kind == MCommandRecord::kOwn)
            delete rec;
        else
            rec->free.store(1, std::memory_order_release);
        return -1;
    }
    return 1;
}

// An address sent this way counts as the user's own, whatever page is showing.
int MUIApp::sendUserMessage(const CString& address, MBrowserZone* window) {
    return sendUrlAs(address, window, UrlOrigin::kUser);
}

// The origin is that of the page in the given window, or in the current window when none is given.
// The window itself is passed on as it came, null included.
int MUIApp::openPageUrl(const CString& address, MBrowserZone* window) {
    MBrowserZone* w = window ? window : MBrowserZone::current();
    return sendUrlAs(address, window, UrlAccess::originOf(w ? w->currentPage() : nullptr));
}

int MUIApp::sendUrlAs(const CString& address, MBrowserZone* window, UrlOrigin origin) {
    platform::UiWindow* v = mainView();
    if (!v) return 1;
    // Not owned: the record is on this stack, and serveMessage must leave it and the window's
    // reference count alone.
    MUrlRecord rec{address, false, origin};
    return int(v->send(kMsgOpenUrl, intptr_t(&rec), intptr_t(window)));
}

int MUIApp::postOpenUrl(const CString& address, MBrowserZone* window) {
    return postOpenUrlAs(address, window, UrlOrigin::kUser);
}

int MUIApp::postOpenUrlAs(const CString& address, MBrowserZone* window, UrlOrigin origin) {
    platform::UiWindow* v = mainView();
    if (!v) return -1;
    // The caller does not wait, so the record is a heap copy marked owned, and whoever serves or
    // discards the message deletes it. The window is referenced before the post for the same
    // reason as in postCommand.
    auto* rec = new MUrlRecord{address, true, origin};
    if (window) window->addRef();
    if (!v->post(kMsgOpenUrl, intptr_t(rec), intptr_t(window))) {
        if (window) window->release();
        delete rec;
        return -1;
    }
    return 1;
}

int MUIApp::sendLoadRequest(MPageRequest* request, MBrowserZone* window) {
    platform::UiWindow* v = mainView();
    if (!v) return 1;
    // The request goes over as a bare pointer without a record, so neither serveMessage nor
    // discardMessage frees anything for it.
    return int(v->send(kMsgLoadRequest, intptr_t(request), intptr_t(window)));
}

// Runs the work first and lets go of the record and window afterwards, since both are in use
// during the dispatch. A result pointer may be null.
bool MUIApp::serveMessage(uint32_t msg, intptr_t wParam, intptr_t lParam, intptr_t* result) {
    auto* window = reinterpret_cast<MBrowserZone*>(lParam);
    intptr_t r = 0;
    if (msg == kMsgCommand) {
        auto* rec = reinterpret_cast<MCommandRecord*>(wParam);
        r = rec ? dispatchCommand(MInputState::instance(), rec->command, rec->argument, window) : -1;
        // Read before the record goes: after the delete, or once the slot is free for another
        // poster, its kind may no longer be looked at.
        const bool posted = rec && rec->kind != MCommandRecord::kSent;
        if (rec && rec->kind == MCommandRecord::kOwn)
            delete rec;
        else if (rec)
            rec->free.store(1, std::memory_order_release);
        // Only posts took a reference to the window. Releasing it for a sent command would drop
        // one that belongs to someone else.
        if (posted && window) window->release();
    } else if (msg == kMsgOpenUrl) {
        auto* rec = reinterpret_cast<MUrlRecord*>(wParam);
        r = openUrl(rec ? &rec->url : nullptr, window, rec ? rec->origin : UrlOrigin::kUser);
        if (rec && rec->owned) {
            delete rec;
            if (window) window->release();
        }
    } else if (msg == kMsgLoadRequest) {
        r = dispatchLoadRequest(reinterpret_cast<MPageRequest*>(wParam), window);
    } else {
        return false;
    }
    if (result) *result = r;
    return true;
}

// Must mirror the freeing in serveMessage. What the handler would have taken over has to be
// released here as well, as no handler will run.
bool MUIApp::discardMessage(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    auto* window = reinterpret_cast<MBrowserZone*>(lParam);
    if (msg == kMsgCommand) {
        auto* rec = reinterpret_cast<MCommandRecord*>(wParam);
        const bool posted = rec && rec->kind != MCommandRecord::kSent;
        if (rec && rec->kind == MCommandRecord::kOwn) {
            // The finished page was handed over with a reference, which nobody else will drop now.
            if (rec->command == cmd::kPageReady && rec->argument)
                commandObject<cmd::kPageReady>(rec->argument)->release();
            if (rec->command == cmd::kPreReadDone && rec->argument) {
                auto* notice = commandObject<cmd::kPreReadDone>(rec->argument);
                // The notice holds a reference to its page, so that goes before the notice itself,
                // as the kPreReadDone handler does it.
                if (notice->owner) notice->owner->release();
                delete notice;
            }
            delete rec;
        } else if (rec) {
            rec->free.store(1, std::memory_order_release);
        }
        if (posted && window) window->release();
    } else if (msg == kMsgOpenUrl) {
        auto* rec = reinterpret_cast<MUrlRecord*>(wParam);
        if (rec && rec->owned) {
            delete rec;
            if (window) window->release();
        }
    } else if (msg != kMsgLoadRequest) {
        return false;
    }
    return true;
}

void MUIApp::repaint(bool now) {
    platform::UiWindow* v = mainView();
    if (!v) return;
    // A synchronous paint needs both the wish and the right thread; in every other case the view
    // is only marked for painting later.
    if (now && v->isUiThread())
        v->sendPaint();
    else
        v->invalidate();
}

// Load threads call this as they end, possibly while the program closes its
// window: the view is used only under the lock that taking it away holds.
void MUIApp::wakeUi() {
    std::lock_guard<std::mutex> g(wakeLock_);
    if (platform::UiWindow* v = mainView()) v->wake();
}

void MUIApp::setStatusText(const CString& text, int) {
    static const char16_t kMsgBox[] = u"ext:cmd:msgbox:";
    // Only text with this prefix is shown; other status text is dropped. The prefix has 15
    // characters and std::size counts the closing zero too, hence the -1: ext:cmd:msgbox:Saved
    // shows Saved.
    if (CString_startsWith(text, kMsgBox))
        AppMessageBox(text.Mid(int(std::size(kMsgBox)) - 1), CString(u"Tips"), BoxKind::kOk);
}

BoxAnswer MUIApp::messageBox(const CString& text, const CString& title, BoxKind buttons) {
    // Answering kNone here lets the caller tell a box that could not be shown from one the user
    // declined, which AppMessageBox alone would not.
    if (!mainView()) return BoxAnswer::kNone;
    return AppMessageBox(text, title, buttons);
}

int MUIApp::handleCommand(int command, intptr_t argument, MZoneListener* host) {
    return int(MCommandHandlerChain::instance().handleCommand(command, argument, host));
}

MZVPage* MUIApp::currentPage() {
    MBrowserZone* w = MBrowserZone::current();
    return w ? w->currentPage() : nullptr;
}

// ---- view size and fonts

void MUIApp::setViewSize(int width, int height) {
    // The paint area goes back to the whole view and a slide under way is dropped, because its
    // offsets were measured against the old width. The drawers are not touched: they are replaced
    // when next asked for, on finding their size changed.
    clientW_ = width;
    clientH_ = height;
    paint_ = RECT{0, 0, width, height};
    slideOffset_ = slideOffset2_ = 0;
}

int MUIApp::getDefaultFontSize() { return defaultFontSize_; }

void MUIApp::setPageFont(MFont* font) {
    pageFont_ = font;
    // A null font leaves the last known size standing.
    if (font) pageFontSize_ = font->getSize();
    // The signature is worked out before the lock is taken, so load threads asking for it wait
    // only for the move.
    CString signature = MAppContext::fontMetricSignature(font);
    std::lock_guard<std::mutex> g(signatureLock_);
    fontSignature_ = std::move(signature);
}

CString MUIApp::fontMetricSignature() {
    std::lock_guard<std::mutex> g(signatureLock_);
    return fontSignature_;
}

void MUIApp::initFonts(int menuSize, int pageSize) {
    // A menu font above 30 overrides what configureScreen found. It has to come first, as the
    // class set here picks the sizes further down.
    if (menuSize > 30) {
        highRes_ = true;
        screenClass_ = SCREEN_VGA;
        scrollBarWidth_ = 27;
    }
    // No companion answer: the menu font is the class's interface size (a
    // font's size is its cell height, which is what the measurement gave).
    if (menuSize < 1) {
        static const int kUiSize[] = {14, 28, 14, 20};  // by ScreenClass
        menuSize = kUiSize[std::clamp(screenClass_, int(SCREEN_QVGA), int(SCREEN_HVGA))];
    }
    int def, bold, small, menu = menuSize;
    uint32_t boldStyle = FONT_BOLD;
    // A given page size decides the default and bold fonts, with the small one at half but not
    // under 14: 40 gives 20, and 20 gives 14. Otherwise the class decides, and a narrow screen
    // also takes one off the menu size and has no bold style.
    if (pageSize > 0) {
        def = bold = pageSize;
        small = std::max(pageSize / 2, 14);
    } else {
        switch (screenClass_) {
        case SCREEN_VGA: def = 28, bold = 28, small = 20; break;
        case SCREEN_NARROW: def = 14, bold = 14, small = 13, menu = menuSize - 1, boldStyle = 0; break;
        case SCREEN_HVGA: def = 20, bold = 20, small = 16; break;
        default: def = 14, bold = 14, small = 13; break;
        }
    }
    defaultFontSize_ = def;
    menuFontSize_ = menu;
    defaultFont_ = MFontCache::getFont(def, 0);
    boldFont_ = MFontCache::getFont(bold, boldStyle);
    smallFont_ = MFontCache::getFont(small, 0);
    menuFont_ = MFontCache::getFont(menu, 0);
    // A page font that was already chosen survives a second call.
    if (!pageFont_) setPageFont(defaultFont_);
}

// ---- drawers

MDrawer* MUIApp::createDrawer() {
    const RECT want{0, 0, clientW_, clientH_};
    // The same drawer is handed out while the view keeps its size. A pointer kept from an earlier
    // call is dead once the size has changed and this runs again.
    if (drawer_ && drawer_->getRect() == want) return drawer_.get();
    const RECT old = drawer_ ? drawer_->getRect() : RECT{};
    MLog::instance()->printf(u"[MUIApp]new drawer form[%d,%d]to[%d,%d]\n", rectWidth(old), rectHeight(old), clientW_,
                             clientH_);
    // The old drawer is freed before the new one is built, so the two do not take up memory
    // together.
    drawer_.reset();
    drawer_ = std::make_unique<MDrawer>(want);
    return drawer_.get();
}

// A second drawer of the view's size, kept apart from the one createDrawer gives; drawSlide shows
// the two side by side.
MDrawer* MUIApp::getDrawer() {
    const RECT want{0, 0, clientW_, clientH_};
    if (neighbour_ && neighbour_->getRect() == want) return neighbour_.get();
    MLog::instance()->printf(u">new MDrawer\n");
    neighbour_.reset();
    neighbour_ = std::make_unique<MDrawer>(want);
    return neighbour_.get();
}

// ---- the slide

void MUIApp::setClipRect(const RECT* rect) { paint_ = rect ? *rect : RECT{0, 0, clientW_, clientH_}; }

void MUIApp::setSlideTarget(int offset) {
    // The direction is the change in distance from rest, whatever the side. Going from 40 to 60
    // gives 20, so the slide runs on outwards; going from -60 to -20 gives -40, so it runs back to
    // 0. An equal distance keeps the earlier direction.
    const int d = std::abs(offset) - std::abs(slideOffset_);
    if (d != 0) slideDirection_ = d;
    if (std::abs(offset) > 0) setTimer(uintptr_t(timer_id::kSlide), 10, 0);
    slideOffset_ = offset;
}

// Moves the slide by one step and draws it. Answers 0 when nothing slides and 1 after a step,
// including the one that brings it to rest.
int MUIApp::slideStep() {
    if (slideOffset_ == 0 && slideOffset2_ == 0) return 0;
    // At least one pixel, so a view narrower than ten pixels still ends its slide.
    const int step = std::max(1, clientW_ / 10);
    const int paintW = rectWidth(paint_);
    if (slideOffset_ > 0) {
        if (slideDirection_ > 0) {
            slideOffset_ += step;
            // With a width of 240 the step is 24, so 230 becomes 254, is held at 240 and the end
            // is announced. Landing on exactly 240 announces nothing yet; the next step does. The
            // command is posted, so this step still finishes its drawing before it runs.
            if (slideOffset_ > paintW) {
                slideOffset_ = paintW;
                postCommand(cmd::kSlideDoneBack, 0, nullptr);
            }
        } else {
            slideOffset_ = std::max(0, slideOffset_ - step);
        }
    } else if (slideOffset_ < 0) {
        if (slideDirection_ > 0) {
            slideOffset_ -= step;
            // The same end on the other side, where the offset is negative and a different command
            // tells the direction.
            if (slideOffset_ < -paintW) {
                slideOffset_ = -paintW;
                postCommand(cmd::kSlideDoneForward, 0, nullptr);
            }
        } else {
            slideOffset_ = std::min(0, slideOffset_ + step);
        }
    }
    if (slideOffset2_ > 0)
        slideOffset2_ = std::max(0, slideOffset2_ - step);
    else if (slideOffset2_ < 0)
        slideOffset2_ = std::min(0, slideOffset2_ + step);
    // Back at rest: the timer stops and the pen position is cleared, but the frame below is still
    // drawn, so the page ends up in its place.
    if (slideOffset_ == 0 && slideOffset2_ == 0) {
        penPosition_ = 0;
        killTimer(uintptr_t(timer_id::kSlide));
    }
    slideOffset2_ = 0;
    drawSlide();
    return 1;
}

void MUIApp::scrollBlit(const RECT& rect, int effect, int speed) {
    platform::UiWindow* v = mainView();
    if (!v || !drawer_) return;
    // The sign picks the transition and is taken off before the call: pushEffect(0) is -4, so the
    // vertical one receives 4.
    if (effect >= 0)
        drawer_->slideTransitionH(v->dc(), effect, speed, &rect);
    else
        drawer_->slideTransitionV(v->dc(), -effect, speed, &rect);
    v->markDirty();
}

void MUIApp::drawSlide() {
    platform::UiWindow* v = mainView();
    if (!v || !drawer_) return;
    platform::DeviceContext& dc = v->dc();
    // At rest the current drawer alone fills the paint area, and the second one is not created
    // just for this.
    if (slideOffset_ == 0) {
        drawer_->copyRectTo(dc, &paint_);
    } else {
        MDrawer* other = getDrawer();
        const int paintW = rectWidth(paint_);
        // The sign swaps the order of the two pictures and the way the distance is counted. With a
        // paint width of 240, an offset of 60 passes the other drawer first and 180, while -60
        // passes the current drawer first and 60.
        if (slideOffset_ > 0)
            MDrawer::blitSlideHorizontal(dc, *other, *drawer_, paint_, paintW - slideOffset_);
        else
            MDrawer::blitSlideHorizontal(dc, *drawer_, *other, paint_, -slideOffset_);
    }
    v->markDirty();
}

void MUIApp::setPenPosition(int value) {
    // Ignored at rest, so that a late pen report cannot bring back the value slideStep cleared.
    if (isScrolling()) penPosition_ = value;
}

bool MUIApp::getPageViewRect(RECT* rect) {
    std::lock_guard<std::mutex> g(viewRectLock_);
    // Before the first notePageViewRect the caller's rectangle is left as it was, so the answer
    // must be checked. A null pointer just asks whether it is known.
    if (pageViewRectKnown_ && rect) *rect = pageViewRect_;
    return pageViewRectKnown_;
}

void MUIApp::notePageViewRect(const RECT& rect) {
    // The rectangle and its flag change under one lock, so a reader on another thread cannot see
    // half of an update.
    std::lock_guard<std::mutex> g(viewRectLock_);
    pageViewRect_ = rect;
    pageViewRectKnown_ = true;
}
