#include "shell/app_view_services.h"

#include "layout/page_skin.h"
#include "shell/ui_app.h"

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
