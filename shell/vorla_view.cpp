#include "shell/vorla_view.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "download/download_manager.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "layout/input_controls.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/render_env.h"
#include "render/ui_resources.h"
#include "net/request_params.h"
#include "net/user_agent.h"
#include "render/font.h"
#include "shell/app_context.h"
#include "shell/browser_window.h"
#include "shell/browser_zone.h"
#include "shell/chrome.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/companion_library.h"
#include "shell/page_services.h"
#include "shell/connection_setting.h"
#include "shell/skins.h"
#include "shell/ui_app.h"
#include "profile/user_settings.h"
#include "shell/page_stack.h"
#include "shell/window_list.h"
#include "view/modal_overlay.h"
#include "support/file_utils.h"
#include "support/reg_data_store.h"
#include "support/ref_data.h"
#include "support/string_utils.h"

using namespace platform;

namespace {
std::atomic<uint32_t> g_holdMs{500};
// How soon a paint put off while a loader held the page is tried again.
constexpr uint32_t kPutOffPaintMs = 15;
}  // namespace

void CVorlaView::setHoldTime(uint32_t ms) { g_holdMs = ms; }

// ---- the settings

void applyUserSettings() {
    MUIApp& app = MUIApp::instance();
    MUserSettings& settings = MUserSettings::instance();
    UserSettingsFields f = settings.fields();
    const UserSettingsFields stored = f;
    // A face that is no longer installed falls back to the first.
    if (f.fs > 0 && f.fs >= MFontCache::instance().faces().size()) f.fs = 0;
    CString entry;
    if (IDataStore* db = IDataStore::global(); db && db->getString(CString(u"DIALENTRY"), entry))
        MConnectionSetting::instance().setName(entry);
    // The gateway set on the system information page ("MID") goes on.
    CString gateway;
    if (IDataStore* db = IDataStore::global(); db && db->getString(CString(u"MID"), gateway))
        MConnectionSetting::instance().setGateway(gateway);
    MFontCache::setFaceId(f.fs);
    // Size 0 is the menu font's; the others count up from 9.
    if (MFont* page = MFontCache::getFont(f.fsize == 0 ? app.getMenuFontSize() : f.fsize + 9, 0)) app.setPageFont(page);
    UserAgent::setIndex(f.ua);
    if (f.rowspace >= 7) f.rowspace = 2;
    app.setScrollBarMode(f.ssb != 0);
    // The pages the window keeps for Back.
    MPageStack::setLimit(f.cs);
    MRequestParams::set(u"cua", UserAgent::row(-1));
    if (!(f == stored)) settings.setFields(f);
}

// ---- the frame's commands

intptr_t CMainFrame::handleCommand(int id, intptr_t argument, MZoneListener*) {
    switch (id) {
    case cmd::kSettingsApplied:
        // The companion library hears the auto-rotate setting; the others act too.
        MCompanionLibrary::instance().invoke1(MUserSettings::instance().fields().autorotate);
        applyUserSettings();
        return -1;
    case cmd::kPenReleasedByBar: MInputState::instance().penCaptured = false; return 1;
    case cmd::kDestroyPopupMenu:
    case cmd::kClosePopupMenu: return -1;  // no native menu is ever open
    case cmd::kRelayout:
    case cmd::kFullScreenLayout: return 1;  // the window is the whole work area
    case cmd::kRepeatedKey: return repeatKeyPress(argument);
    case cmd::kIsFrameActive:
        if (argument) *commandObject<cmd::kIsFrameActive>(argument) = active_ ? 1 : 0;
        return 1;
    case cmd::kIsFrameInactive: return active_ ? -1 : 1;
    case cmd::kInputPanelChanged: MUIApp::instance().repaint(true); return 1;
    default: return -1;
    }
}

// ---- the view

bool CVorlaView::offerToCompanion(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    intptr_t event = 0, word1 = wParam, word2 = 0;
    switch (msg) {
    case WM_KEYDOWN: event = VORLAINF_EVENT_KEY_DOWN; break;
    case WM_KEYUP: event = VORLAINF_EVENT_KEY_UP; break;
    case WM_CHAR: event = VORLAINF_EVENT_CHAR; break;
    case WM_LBUTTONDOWN: event = VORLAINF_EVENT_PEN_DOWN; break;
    case WM_LBUTTONUP: event = VORLAINF_EVENT_PEN_UP; break;
    case WM_MOUSEMOVE: event = VORLAINF_EVENT_PEN_MOVE; break;
    case WM_ACTIVATE: event = VORLAINF_EVENT_ACTIVATE; break;
    default: return false;
    }
    if (event >= VORLAINF_EVENT_PEN_DOWN && event <= VORLAINF_EVENT_PEN_MOVE) {
        word1 = pointParamX(lParam);
        word2 = pointParamY(lParam);
    }
    MCompanionLibrary& companion = MCompanionLibrary::instance();
    if (companion.invoke0(intptr_t(&window_), event, word1, word2) != VORLAINF_CONSUMED) return false;
    // The library took it: an open inline edit box hears of it.
    MUIApp& app = MUIApp::instance();
    const intptr_t control = app.sendCommand(cmd::kEditControlId, 0, nullptr);
    if (control != -1 && control != 0) app.sendCommand(cmd::kCloseEditor, control, nullptr);
    return true;
}

CVorlaView::CVorlaView(UiWindow& window, const CString& commandLine, IMainHandlerEnv* env)
    : window_(window),
      commandLine_(commandLine),
      main_(env),
      editBox_(window),
      urlInput_(window),
      inputMethods_(window),
      dialogs_(window) {
    // The frame's handler is asked before every other.
    MCommandHandlerChain::instance().add(&frame_, true);
    window_.setHandler([this](uint32_t m, intptr_t wp, intptr_t lp) { return windowProc(m, wp, lp); });
}

CVorlaView::~CVorlaView() {
    keys_.stopRepeat();
    MRenderEnv::setFrameHook(nullptr);
    // Running downloads stop here and are stored Paused, their written
    // bytes counted; a later start offers to resume them.
    if (MDownloadManager* downloads = MDownloadManager::existing()) downloads->closeDown();
    if (started_) MCommandHandlerChain::instance().handleCommand(cmd::kDestroyContext, 0, nullptr);
    editBox_.closeEdit();
    MCommandHandlerChain::instance().remove(&main_);
    MCommandHandlerChain::instance().remove(&editBox_);
    MCommandHandlerChain::instance().remove(&urlInput_);
    MCommandHandlerChain::instance().remove(&inputMethods_);
    MCommandHandlerChain::instance().remove(&localPages_);
    if (downloads_) MCommandHandlerChain::instance().remove(downloads_);
    MCommandHandlerChain::instance().remove(&dialogs_);
    tools_.removeFrom(MCommandHandlerChain::instance());
    MCommandHandlerChain::instance().remove(&pageActions_);
    MCommandHandlerChain::instance().remove(&MWindowList::instance());
    MWindowList::instance().clear();
    MChrome::instance().destroyViews();
    MCommandHandlerChain::instance().remove(&frame_);
    MUIApp& app = MUIApp::instance();
    app.killTimer(timer_id::kWindowTick);
    app.killTimer(timer_id::kWindowListTick);
    if (app.mainView() == &window_) app.setMainView(nullptr);
    // What load threads posted and nobody will serve now still holds
    // windows and pages: it is let go here, and by whoever pumps the
    // window later (the program's end while cancelled loads finish).
    window_.setHandler(&CVorlaView::discardMessage);
    while (window_.pumpMessage(false)) {
    }
}

intptr_t CVorlaView::discardMessage(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    if (MUIApp::discardMessage(msg, wParam, lParam)) return 0;
    if (msg == kMsgRemoteLine) delete reinterpret_cast<CString*>(wParam);
    return 0;
}

CString CVorlaView::commandLineUrl(const CString& line, bool* zvdFile) {
    if (zvdFile) *zvdFile = false;
    if (CString_startsWith(line, u"ext:")) return line;
    CString ext;
    // A device path ("\"), or a native absolute one ("/").
    if ((line.GetAt(0) == u'\\' || line.GetAt(0) == u'/') && pathExtension(ext, line) &&
        (ext == CString(u"zvd") || ext == CString(u"zvdata"))) {
        if (zvdFile) *zvdFile = true;
        return CString(u"ext:go:guess:file://") + line;
    }
    return CString(u"ext:go:guess:") + line;
}

void CVorlaView::onRemoteCommandLine(const CString& line) {
    if (!MUIApp::instance().mainView() || line.IsEmpty()) return;
    bool zvd = false;
    CString url = commandLineUrl(line, &zvd);
    MUIApp::instance().sendCommand(zvd ? cmd::kNewWindow : cmd::kOpenInCurrent,
                                   commandArgument<cmd::kOpenInCurrent>(&url), nullptr);
}

void CVorlaView::onCommandLineChar(intptr_t wParam, intptr_t lParam) {
    if (lParam == 10001) {
        if (remoteLine_.GetLength() < kMaxCommandLine) remoteLine_ += char16_t(wParam & 0xFFFF);
    } else if (lParam == 10002) {
        CString line = remoteLine_;
        remoteLine_ = CString();
        onRemoteCommandLine(line);
    }
}

void CVorlaView::onChar(char16_t unit) {
    MBrowserZone* w = MBrowserZone::current();
    MZVPage* page = w ? w->currentPage() : nullptr;
    if (!typedAhead_.IsEmpty()) {
        // The page the box opens is on its way (or shown, its field not
        // open yet): this character follows the first. A page that never
        // came (nothing loads), or a field that never opened, lets the text
        // go to where it is typed now.
        auto* window = dynamic_cast<MBrowserWindow*>(w);
        if (page && ticksSince(typedAt_) < kTypedAheadMs &&
            (page->serial != typedOn_ || (window && window->isLoading()))) {
            typedAhead_ += unit;
            deliverTypedAhead();
            return;
        }
        typedAhead_.Empty();
    }
    // Typing opens the focused field, unless the page gave its focus away.
    if (!editBox_.edit() && page && !page->getFlag109()) {
        MResource* focused = page->getFocusedResource();
        if (auto* input = dynamic_cast<MTextInputControl*>(focused); input && !input->editing) {
            input->activate(w->getHost(), 0);
        } else if (auto* box = dynamic_cast<MControl*>(focused); box && box->opensOnTyping()) {
            // Its page opens, and what is typed goes on into its field.
            typedOn_ = page->serial;
            typedAt_ = tickCount();
            typedAhead_ = CString(std::u16string(1, unit));
            box->activate(w->getHost(), 0);
            deliverTypedAhead();
            return;
        }
    }
    editBox_.onChar(unit);
}

void CVorlaView::deliverTypedAhead() {
    if (typedAhead_.IsEmpty()) return;
    MBrowserZone* w = MBrowserZone::current();
    MZVPage* page = w ? w->currentPage() : nullptr;
    if (ticksSince(typedAt_) >= kTypedAheadMs) {
        typedAhead_.Empty();  // its field never opened
        return;
    }
    if (!page || page->serial == typedOn_) return;  // not shown yet
    // Once its field takes what is typed: an open edit, or a field in
    // focus that typing opens.
    if (!editBox_.edit() && !dynamic_cast<MTextInputControl*>(page->getFocusedResource())) return;
    // Posted: typed as if it came now.
    const CString text = typedAhead_;
    typedAhead_.Empty();
    for (char16_t u : text.view()) window_.post(WM_CHAR, intptr_t(u), 0);
}

bool CVorlaView::recogniseHold(int x, int y) {
    const uint32_t hold = g_holdMs;
    if (hold == 0) return false;
    const uint32_t start = tickCount();
    while (true) {
        uint32_t msg;
        intptr_t lp;
        for (size_t i = 0; window_.peekInput(i, &msg, nullptr, &lp); ++i) {
            const bool near = std::abs(pointParamX(lp) - x) <= kHoldSlop && std::abs(pointParamY(lp) - y) <= kHoldSlop;
            if (msg != WM_MOUSEMOVE || !near) return false;  // released, moved away, or other input
        }
        const uint32_t spent = ticksSince(start);
        if (spent >= hold) return true;
        window_.pumpAllButInput(std::min<uint32_t>(hold - spent, 20));
        if (window_.quitRequested()) return false;
    }
}

void CVorlaView::flushInputMessages(UiWindow& window, uint32_t kind) {
    window.removeMessages(kind, kind);
    window.removeMessages(WM_KEYDOWN, WM_KEYDOWN);
    window.removeMessages(WM_HOTKEY, WM_HOTKEY);
}

int CVorlaView::onEngineTimer(uintptr_t id, int interval, intptr_t argument) {
    MUIApp& app = MUIApp::instance();
    MBrowserZone* w = MBrowserZone::current();
    const MZoneHold held(w);  // a tick may show a box that outlives the window
    int keep = 1;
    switch (id) {
    case timer_id::kWindowListTick:
        MCommandHandlerChain::instance().handleCommand(cmd::kTenSecondTick, 0, w ? w->getHost() : nullptr);
        break;
    case timer_id::kSlide:
        if (!(MInputState::instance().penCaptured && app.getPenPosition() == 0)) keep = app.slideStep();
        break;
    case timer_id::kRepaint: app.repaint(false); break;
    case timer_id::kRepaintOnce:
        app.repaint(false);
        keep = 0;
        break;
    case timer_id::kContextMenu:
        app.sendCommand(cmd::kContextMenu, argument, nullptr);
        keep = 0;
        break;
    case timer_id::kPenHold: {
        const MInputState& in = MInputState::instance();
        if (w) w->penHold(in.penX, in.penY, argument);
        keep = 0;
        break;
    }
    default:
        // No window yet: the window timers wait for one rather than die.
        keep = w ? w->onTimer(id, interval, argument) : 1;
        break;
    }
    if (!keep) app.killTimer(id);
    return keep;
}

void CVorlaView::initEngine() {
    started_ = true;
    // On a screen a page-switch effect is shown frame by frame at the
    // chosen speed; a headless run keeps it instant.
    if (!window_.isHeadless()) {
        platform::UiWindow* view = &window_;
        MRenderEnv::setFrameHook([view](int ms) {
            view->present();
            platform::sleepMs(uint32_t(std::max(ms, 0)));
        });
    }
    // The frame's handler is already first; the main handler comes next.
    MCommandHandlerChain::instance().add(&main_);
    // The edit box comes next (the URL-input and input-method handlers
    // would follow it), then the local pages and the tools.
    MCommandHandlerChain::instance().add(&editBox_);
    MCommandHandlerChain::instance().add(&urlInput_);
    MCommandHandlerChain::instance().add(&inputMethods_);
    MCommandHandlerChain::instance().add(&localPages_);
    downloads_ = IPageServices::instance().downloadPageHandler();
    if (downloads_) MCommandHandlerChain::instance().add(downloads_);
    MCommandHandlerChain::instance().add(&dialogs_);
    tools_.addTo(MCommandHandlerChain::instance());
    MCommandHandlerChain::instance().add(&pageActions_);
    // The window list is the chain's last member.
    MCommandHandlerChain::instance().add(&MWindowList::instance());
    MUIApp& app = MUIApp::instance();
    app.setMainView(&window_);
    app.setViewSize(window_.width(), window_.height());
    startEngine();
    if (!commandLine_.IsEmpty()) openUrl(commandLineUrl(commandLine_), nullptr);
}

void CVorlaView::startEngine() {
    MUIApp& app = MUIApp::instance();
    MCommandHandlerChain& chain = MCommandHandlerChain::instance();
    app.setDefaultTimerHandler(&CVorlaView::onEngineTimer);
    // The companion library may know the device's font heights (-1 when not).
    MCompanionLibrary& companion = MCompanionLibrary::instance();
    chain.handleCommand(cmd::kCreateContext, 0, nullptr);
    app.initFonts(companion.getInfo5(), companion.getInfo6());
    // The frame applies the stored settings on this command, as after
    // every change the settings pages make.
    chain.handleCommand(cmd::kSettingsApplied, 0, nullptr);
    app.initFonts(companion.getInfo5(), companion.getInfo6());
    MUiResources::setUp(app.getScreenClass());
    selectSkin(ISkinSetting::instance().skinIndex());
    MChrome::instance().createChromeViews();
    app.postCommand(cmd::kRelayout, 0, nullptr);
    // The first page: the window list opens the first window, which takes
    // the start page.
    MWindowList::instance().reset();
    // A first run checks the network when a check is configured.
    if (IPageServices::instance().firstRunCheck())
        openUrl(CString(u"ext:page:init"), nullptr);
    else if (MBrowserZone* w = MBrowserZone::current())
        w->onCommand(cmd::kStartPage, 0);
    app.setTimer(uintptr_t(timer_id::kWindowTick), 1000, 0);
    app.setTimer(uintptr_t(timer_id::kWindowListTick), platform::scaledTimerMs(10000), 0);
    MBrowserZone* w = MBrowserZone::current();
    if (!w || w->onCommand(cmd::kActivation, 1) == -1)
        chain.handleCommand(cmd::kActivation, 1, w ? w->getHost() : nullptr);
}

void CVorlaView::onPaint(bool mayWait) {
    if (!started_) initEngine();
    MUIApp& app = MUIApp::instance();
    MBrowserZone* w = MBrowserZone::current();
    // A loader laying the page out again (its pictures came) holds it for a
    // long page's whole pass: the view is drawn once it is through, rather
    // than this thread waiting for it.
    if (mayWait && w && w->currentPage() && !w->currentPage()->tryLock().owns_lock()) {
        app.setTimer(uintptr_t(timer_id::kRepaintOnce), kPutOffPaintMs, 0);
        return;
    }
    MDrawer* drawer = app.createDrawer();
    if (w && w->currentPage()) {
        // The window painted last time may play a page-switch effect; one
        // that comes forward is shown as it is.
        w->draw(drawer, w == lastPainted_ ? -1 : 999);
        lastPainted_ = w;
        deliverTypedAhead();
        editBox_.draw(drawer);
        IModalOverlay::drawAll(drawer);
        // The title is the page's too: one a loader is setting now comes
        // with the paint after it.
        if (auto g = w->currentPage()->tryLock(); g.owns_lock() || !mayWait) {
            const CString t = w->title();
            window_.setTitle(t.IsEmpty() ? u"vorla" : t.str());
        }
    } else {
        // No page yet: an empty white view.
        drawer->fillRectColor(RECT{0, 0, app.getClientWidth(), app.getClientHeight()}, 0x00FFFFFFu);
        window_.setTitle(u"vorla");
    }
    drawer->copyRectTo(window_.dc(), nullptr);
}

void CVorlaView::onSize(int width, int height) {
    if (width < 0 || height < 0) {
        AppMessageBox(CString(u"Illegal window size"), CString(), BoxKind::kOk);
        return;
    }
    MBrowserZone* w = MBrowserZone::current();
    if (!w || (width == lastW_ && height == lastH_) || width < 1 || height < 1) {
        // Without a window the engine still learns the size it paints at.
        if (!w && started_ && width > 0 && height > 0) MUIApp::instance().setViewSize(width, height);
        return;
    }
    // The size the view had (also when it was set before the first window).
    const int oldW = MUIApp::instance().getClientWidth(), oldH = MUIApp::instance().getClientHeight();
    lastW_ = width;
    lastH_ = height;
    MUIApp::instance().setViewSize(width, height);
    if (oldW > 0 && oldH > 0) IModalOverlay::resizeAll(oldW, oldH, width, height);
    RECT r{0, 0, width, height};
    MUIApp::instance().sendCommand(cmd::kViewRectChanged, commandArgument<cmd::kViewRectChanged>(&r), nullptr);
    w->setRect(0, 0, width, height);
}

intptr_t CVorlaView::windowProc(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    intptr_t result = 0;
    if (MUIApp::serveMessage(msg, wParam, lParam, &result)) return result;
    if (offerToCompanion(msg, wParam, lParam)) return 0;
    // A menu or dialog shown over the view takes all input while it is up.
    if (IModalOverlay* overlay = IModalOverlay::top(); overlay && IModalOverlay::isInput(msg)) {
        overlay->onInput(msg, wParam, lParam);
        return 0;
    }
    MInputState& in = MInputState::instance();
    MBrowserZone* w = MBrowserZone::current();
    MZoneHold held(w);
    const int x = pointParamX(lParam), y = pointParamY(lParam);
    switch (msg) {
    case WM_PAINT: onPaint(wParam == platform::UiWindow::kPaintMayWait); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_TIMER: MUIApp::instance().fire(uintptr_t(wParam)); return 0;
    case WM_SIZE: onSize(x, y); return 0;
    case WM_LBUTTONDOWN:
        if (MUIApp::instance().isScrolling()) return 0;  // a slide is running
        // The chrome takes its pen-downs before a hold could become a menu.
        if (w && w->routePenEarly(x, y)) {
            in.penTick = tickCount();
            in.penX = x;
            in.penY = y;
            in.penCaptured = true;
            return 0;
        }
        if (editBox_.penOnSelection(x, y)) {
            // Held on the selection, the field's menu comes with the
            // selection kept, so Paste replaces it; a tap puts the caret there.
            swallowUntilUp_ = true;
            if (recogniseHold(x, y)) {
                POINT p{x, y};
                MUIApp::instance().sendCommand(cmd::kContextMenu, commandArgument<cmd::kContextMenu>(&p), nullptr);
            } else {
                editBox_.onPenDown(x, y);
            }
            return 0;
        }
        if (editBox_.onPenDown(x, y)) {
            swallowUntilUp_ = true;  // the caret moved; the page does not see the tap
            // Held there, it is the field's context menu (paste, copy, the
            // phrases), as on a field that is not being edited.
            if (recogniseHold(x, y)) {
                POINT p{x, y};
                MUIApp::instance().sendCommand(cmd::kContextMenu, commandArgument<cmd::kContextMenu>(&p), nullptr);
            }
            return 0;
        }
        if (recogniseHold(x, y)) {
            // A hold is the context menu; the rest of the gesture goes with it.
            swallowUntilUp_ = true;
            POINT p{x, y};
            MUIApp::instance().sendCommand(cmd::kContextMenu, commandArgument<cmd::kContextMenu>(&p), nullptr);
            return 0;
        }
        // The hold served the queue: the window may have closed or another
        // become current meanwhile; the pen goes down on the current one.
        w = MBrowserZone::current();
        held.reset(w);
        in.penTick = tickCount();
        in.penX = x;
        in.penY = y;
        in.penCaptured = true;
        if (w) w->penDown(x, y, 0);
        return 0;
    case WM_MOUSEMOVE:
        if (swallowUntilUp_) return 0;
        in.penCaptured = true;
        if (w) w->penMove(x, y);
        return 0;
    case WM_LBUTTONUP:
        if (swallowUntilUp_) {
            swallowUntilUp_ = false;
            return 0;
        }
        MUIApp::instance().setPenPosition(1);
        if (in.penCaptured) {
            in.penCaptured = false;
            if (w) w->penUp(x, y);
        }
        return 0;
    case WM_KEYDOWN: keys_.keyDown(int(wParam), (lParam & kKeyShiftBit) != 0, w); return 0;
    case WM_IME_COMPOSITION: {
        int cursor = 0;
        const std::u16string text = window_.composition(&cursor);
        editBox_.onComposition(CString(text), cursor);
        return 0;
    }
    case WM_CHAR:
        if (!keys_.typesChar()) return 0;
        onChar(char16_t(wParam));
        return 0;
    case WM_KEYUP: keys_.keyUp(int(wParam)); return 0;
    case WM_ACTIVATE:
        frame_.setActive(wParam != 0);
        if (wParam != 0) window_.removeMessages(WM_KEYUP, WM_KEYUP);
        dispatchCommand(in, cmd::kActivation, wParam != 0 ? 1 : 0, nullptr);
        return 0;
    case WM_CLOSE: window_.quit(0); return 0;
    case MUIApp::kMsgCommandLineChar: onCommandLineChar(wParam, lParam); return 1;
    case kMsgRemoteLine: {
        auto* line = reinterpret_cast<CString*>(wParam);
        if (line) onRemoteCommandLine(*line);
        delete line;
        window_.raise();
        return 1;
    }
    default: return 0;
    }
}
