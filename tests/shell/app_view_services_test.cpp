// The view engines see the application object's view once the services
// are installed, and the built-in ones after.
#include <gtest/gtest.h>

#include "render/drawer.h"
#include "shell/app_view_services.h"
#include "shell/ui_app.h"

TEST(AppViewServices, EnginesSeeTheApplicationsView) {
    MUIApp& app = MUIApp::instance();
    app.setViewSize(480, 600);
    MAppViewServices::install();
    IViewServices& s = IViewServices::instance();
    EXPECT_EQ(s.clientWidth(), 480);
    EXPECT_EQ(s.pageFontSize(), app.getPageFontSize());
    MDrawer* d = s.screenDrawer();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getRect(), (RECT{0, 0, 480, 600}));
    EXPECT_EQ(s.slideTarget(), 0);
    MAppViewServices::uninstall();
    EXPECT_EQ(IViewServices::instance().screenDrawer(), nullptr);
    app.setViewSize(240, 320);
}
