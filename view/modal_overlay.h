// What a menu or dialog shown over the view needs from the view while its
// modal loop runs: every input message goes to the top overlay instead of
// the page, and each paint draws the overlays over the page, oldest first.
// UI thread only.
#pragma once

#include <cstdint>

class MDrawer;

class IModalOverlay {
public:
    virtual ~IModalOverlay() = default;
    // A pen, key or text message while this overlay is on top.
    virtual void onInput(uint32_t msg, intptr_t wParam, intptr_t lParam) = 0;
    virtual void draw(MDrawer* drawer) = 0;
    // The view took a new size (from the old one) while this overlay is up.
    virtual void onResize(int oldWidth, int oldHeight, int width, int height) {
        (void)oldWidth, (void)oldHeight, (void)width, (void)height;
    }

    static IModalOverlay* top();
    static void push(IModalOverlay* overlay);
    static void remove(IModalOverlay* overlay);
    static void drawAll(MDrawer* drawer);
    static void resizeAll(int oldWidth, int oldHeight, int width, int height);
    // Whether the message is input an overlay takes.
    static bool isInput(uint32_t msg);
};

// Keeps an overlay on the stack for a scope.
class MOverlayScope {
public:
    explicit MOverlayScope(IModalOverlay* overlay) : overlay_(overlay) { IModalOverlay::push(overlay); }
    ~MOverlayScope() { IModalOverlay::remove(overlay_); }
    MOverlayScope(const MOverlayScope&) = delete;
    MOverlayScope& operator=(const MOverlayScope&) = delete;

private:
    IModalOverlay* overlay_;
};
