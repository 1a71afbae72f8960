#include "shell/app_view_services.h"

#include "layout/page_skin.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "shell/ui_app.h"
#include "shell/browser_window.h"
#include "shell/chrome.h"
#include "shell/command_handler.h"
#include "shell/page_host.h"
#include "shell/tool_handler.h"
#include "profile/user_settings.h"
#include "shell/window_list.h"
#include "layout/zv_page.h"

int MAppViewServices::clientWidth() { return MUIApp::instance().getClientWidth(); }
int MAppViewServices::pageFontSize() { return MUIApp::instance().getPageFontSize(); }
int MAppViewServices::defaultFontSize() { return MUIApp::instance().getDefaultFontSize(); }
MDrawer* MAppViewServices::screenDrawer() { return MUIApp::instance().createDrawer(); }

// The application puts its slide clip of the screen drawer on the screen;
// a rectangle inside it is shown with it.
void MAppViewServices::present(const RECT*) { MUIApp::instance().drawSlide(); }

void MAppViewServices::repaint(bool now) { MUIApp::instance().repaint(now); }
int MAppViewServices::slideTarget() { return MUIApp::instance().getSlideOffset(); }
void MAppViewServices::setSlideTarget(int offset) { MUIApp::instance().setSlideTarget(offset); }
void MAppViewServices::setSlideClip(const RECT* rect) { MUIApp::instance().setClipRect(rect); }

namespace {
MAppViewServices gServices;
}

void MAppViewServices::install() { IViewServices::registerServices(&gServices); }
void MAppViewServices::uninstall() { IViewServices::registerServices(nullptr); }

const MBrush* MAppViewServices::defaultPageBrush() {
    int32_t colour = MPageSkin::get().backgroundColor;
    if (colour < 0 || !pageBrush_.setSolidColor(0xFF000000u | uint32_t(colour))) return nullptr;
    return &pageBrush_;
}

// The UI loop's clock, so that the chrome's fades and repeats keep time
// with the timers that drive them.
uint32_t MAppViewServices::tickCount() {
    platform::UiWindow* v = MUIApp::instance().mainView();
    return v ? v->now() : platform::tickCount();
}

int MAppViewServices::screenClass() { return MUIApp::instance().getScreenClass(); }
int MAppViewServices::scrollBarWidth() { return MUIApp::instance().getScrollBarWidth(); }

ChromeSettings MAppViewServices::chromeSettings() {
    const UserSettingsFields f = MUserSettings::instance().fields();
    ChromeSettings s;
    s.hideScrollBars = f.ssb != 0;
    s.menuBar = f.menuBar != 0;
    s.toolBar = f.toolBar != 0;
    s.windowBar = f.windowBar != 0;
    s.inputPanel = f.inputPanel != 0;
    s.customSoftKeys = f.customKeys != 0;
    s.leftSoftKey = f.psk1;
    s.rightSoftKey = f.psk2;
    return s;
}

bool MAppViewServices::smoothScroll() { return MUserSettings::instance().fields().ssc != 0; }

// Pen selection mode on (its byte clear): drags select text, not scroll.
bool MAppViewServices::dragMode() { return MUserSettings::instance().fields().penSelectOff != 0; }

void MAppViewServices::markCustomSoftKeys() {
    MUserSettings& settings = MUserSettings::instance();
    UserSettingsFields f = settings.fields();
    if (f.customKeys) return;
    f.customKeys = 1;
    settings.setFields(f);
    settings.save();
}

MFont* MAppViewServices::defaultFont() { return MUIApp::instance().getDefaultFont(); }
MFont* MAppViewServices::boldFont() { return MUIApp::instance().getBoldFont(); }

CString MAppViewServices::highlightText() { return findText(); }

bool MAppViewServices::loadStatus(CString* text, int* percent) {
    MBrowserWindow* w = MWindowList::instance().current();
    return w && w->host()->describeLoad(text, percent) != 0;
}

int MAppViewServices::windowCount() { return MWindowList::instance().count(); }
int MAppViewServices::currentWindowIndex() { return MWindowList::instance().currentIndex(); }

CString MAppViewServices::windowTitle(int i) {
    MBrowserWindow* w = MWindowList::instance().at(i);
    return w ? w->title() : CString();
}

bool MAppViewServices::windowLoading(int i) {
    MBrowserWindow* w = MWindowList::instance().at(i);
    return w && w->isLoading();
}

bool MAppViewServices::softKeyCaption(CString* out) {
    MBrowserWindow* w = MWindowList::instance().current();
    return w && MChrome::instance().getSoftKeyCaption(w->windowState(), out);
}

bool MAppViewServices::pageOverlay() {
    MZVPage* p = MUIApp::instance().currentPage();
    return p && p->overlay;
}

void MAppViewServices::clearInputState() { MInputState::instance().penCaptured = false; }

bool MAppViewServices::pageAtTop() {
    MZVPage* p = MUIApp::instance().currentPage();
    return !p || p->scrollY <= 0;
}

// A page that gave the focus to the tabs draws no focused link or field and
// leaves the keys alone; its focus index stays for when it comes back. A list
// its focused control had open closes: it would take no keys.
void MAppViewServices::pageTakesFocus(bool on) {
    if (MZVPage* p = MUIApp::instance().currentPage()) {
        if (!on) p->closeFocusedPopup();
        p->setFlag109(!on);
    }
    MUIApp::instance().repaint(false);
}
