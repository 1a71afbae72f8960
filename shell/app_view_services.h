// The application object's side of the view engines' services: the drag
// threshold's client width, the font sizes, the screen drawer, presenting
// it, repaints and the horizontal page slide all come from MUIApp.
// install() registers it; the shell calls it once the application object
// is configured, and uninstall() before the application object goes.
#pragma once

#include "render/drawer.h"
#include "view/view_engine.h"

class MAppViewServices : public IViewServices {
public:
    int clientWidth() override;
    int pageFontSize() override;
    int defaultFontSize() override;
    MDrawer* screenDrawer() override;
    void present(const RECT* rect) override;
    void repaint(bool now) override;
    int slideTarget() override;
    void setSlideTarget(int offset) override;
    void setSlideClip(const RECT* rect) override;
    // The skin's page background.
    const MBrush* defaultPageBrush() override;

    static void install();
    static void uninstall();

private:
    MBrush pageBrush_;
};
