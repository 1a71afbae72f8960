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
    uint32_t tickCount() override;
    int screenClass() override;
    int scrollBarWidth() override;
    ChromeSettings chromeSettings() override;
    bool smoothScroll() override;
    bool dragMode() override;
    void markCustomSoftKeys() override;
    MFont* defaultFont() override;
    MFont* boldFont() override;
    bool loadStatus(CString* text, int* percent) override;
    CString highlightText() override;
    int windowCount() override;
    int currentWindowIndex() override;
    CString windowTitle(int i) override;
    bool windowLoading(int i) override;
    bool softKeyCaption(CString* out) override;
    bool pageOverlay() override;
    bool pageAtTop() override;
    void pageTakesFocus(bool on) override;
    void clearInputState() override;
    // The skin's page background.
    const MBrush* defaultPageBrush() override;

    static void install();
    static void uninstall();

private:
    MBrush pageBrush_;
};
