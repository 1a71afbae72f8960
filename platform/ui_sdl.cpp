// The SDL2 back end of the UI window, and the one key table.
//
// The window shows the framebuffer through a streaming texture (our pixels
// are 0xAARRGGBB words, SDL's ARGB8888). Native events become the platform's
// input: the left button is the stylus, so moves are delivered only while it
// is down, and a second click comes as a double click after the first
// click's up (down, up, double click, up); keys go through the table below;
// typed text comes as one WM_CHAR per UTF-16 unit. Other threads wake the
// loop by pushing an event of our own, which SDL allows from any thread.
//
// SDL is opened when the first window is made, so a headless run never
// loads it (nor the audio and display libraries it brings).
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/cstring.h"
#include "platform/shared_library.h"
#include "platform/ui.h"

namespace platform {

namespace {

// clang-format off
#define VORLA_SDL_FUNCTIONS(X)                                                                                   \
    X(CreateRenderer) X(CreateTexture) X(CreateWindow) X(DestroyRenderer) X(DestroyTexture) X(DestroyWindow)   \
    X(GetClipboardText) X(GetCurrentVideoDriver) X(GetError) X(InitSubSystem) X(PollEvent) X(PushEvent)        \
    X(QuitSubSystem) X(RaiseWindow) X(RegisterEvents) X(RenderClear) X(RenderCopy) X(RenderPresent)            \
    X(SetClipboardText) X(SetHint) X(SetTextInputRect) X(SetWindowTitle) X(StartTextInput) X(StopTextInput)    \
    X(UpdateTexture) X(WaitEventTimeout) X(free)
// clang-format on

// The SDL functions this back end calls, from the library opened on first use.
struct SdlApi {
#define VORLA_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    VORLA_SDL_FUNCTIONS(VORLA_SDL_POINTER)
#undef VORLA_SDL_POINTER
    bool loaded = false;
};

SdlApi& sdl() {
    static SdlApi api;
    return api;
}

bool loadSdl(std::string* error) {
    static SharedLibrary library({"libSDL2-2.0.so.0", "libSDL2.so"});
    static std::once_flag once;
    std::call_once(once, [] {
        if (!library.open()) return;
        SdlApi& api = sdl();
        bool all = true;
#define VORLA_SDL_FIND(name) all = library.find("SDL_" #name, &api.name) && all;
        VORLA_SDL_FUNCTIONS(VORLA_SDL_FIND)
#undef VORLA_SDL_FIND
        api.loaded = all;
    });
    if (sdl().loaded) return true;
    if (error && library.open(error)) *error = "the display library lacks a function this program needs";
    return false;
}

struct KeyRow {
    int32_t sdl;
    int vk;
};

// SDL keys to the platform's keys. The phone's '*' and '#' arrive as F8 and
// F9; on a desktop keyboard they are '*', '#', the keypad's '*' and '/',
// Shift+8 and Shift+3 (below), or F8 and F9 themselves.
constexpr KeyRow kKeys[] = {
    {SDLK_LEFT, VK_LEFT},      {SDLK_UP, VK_UP},          {SDLK_RIGHT, VK_RIGHT},
    {SDLK_DOWN, VK_DOWN},      {SDLK_RETURN, VK_RETURN},  {SDLK_KP_ENTER, VK_RETURN},
    {SDLK_RETURN2, VK_RETURN}, {SDLK_BACKSPACE, VK_BACK}, {SDLK_TAB, VK_TAB},
    {SDLK_ESCAPE, VK_ESCAPE},  {SDLK_SPACE, VK_SPACE},    {SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, VK_NEXT},  {SDLK_END, VK_END},        {SDLK_HOME, VK_HOME},
    {SDLK_DELETE, VK_DELETE},  {SDLK_ASTERISK, VK_F8},    {SDLK_KP_MULTIPLY, VK_F8},
    {SDLK_HASH, VK_F9},        {SDLK_KP_HASH, VK_F9},     {SDLK_KP_DIVIDE, VK_F9},
    {SDLK_KP_0, '0'},          {SDLK_KP_1, '1'},          {SDLK_KP_2, '2'},
    {SDLK_KP_3, '3'},          {SDLK_KP_4, '4'},          {SDLK_KP_5, '5'},
    {SDLK_KP_6, '6'},          {SDLK_KP_7, '7'},          {SDLK_KP_8, '8'},
    {SDLK_KP_9, '9'},          {SDLK_F1, VK_SOFT_LEFT},   {SDLK_F2, VK_SOFT_RIGHT},
    {SDLK_F3, 0x72},           {SDLK_F4, 0x73},           {SDLK_F5, 0x74},
    {SDLK_F6, 0x75},           {SDLK_F7, 0x76},           {SDLK_F8, VK_F8},
    {SDLK_F9, VK_F9},          {SDLK_F10, 0x79},          {SDLK_F11, 0x7A},
    {SDLK_F12, 0x7B},
};

}  // namespace

int virtualKeyFromSdl(int32_t sdlKey, uint16_t sdlMod) {
    const bool shift = (sdlMod & KMOD_SHIFT) != 0;
    if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) {
        if (shift && sdlKey == SDLK_8) return VK_F8;
        if (shift && sdlKey == SDLK_3) return VK_F9;
        return '0' + (sdlKey - SDLK_0);
    }
    if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) return 'A' + (sdlKey - SDLK_a);
    for (const KeyRow& row : kKeys)
        if (row.sdl == sdlKey) return row.vk;
    return 0;
}

namespace {

class SdlBackend : public UiBackend {
public:
    ~SdlBackend() override {
        if (texture_) sdl().DestroyTexture(texture_);
        if (renderer_) sdl().DestroyRenderer(renderer_);
        if (window_) sdl().DestroyWindow(window_);
        if (inited_) sdl().QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool open(int width, int height, const std::string& title, std::string* error) {
        sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (error) *error = sdl().GetError();
            return false;
        }
        inited_ = true;
        // Without a display SDL may settle for a driver that shows nothing;
        // a window nobody sees is no window (unless that driver was asked for).
        const char* driver = sdl().GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
            !(asked && std::strstr(asked, driver))) {
            if (error) *error = std::string("no display (only SDL's ") + driver + " driver)";
            return false;
        }
        wakeEvent_ = sdl().RegisterEvents(1);
        window_ = sdl().CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                     SDL_WINDOW_RESIZABLE);
        if (window_) renderer_ = sdl().CreateRenderer(window_, -1, 0);
        if (!window_ || !renderer_) {
            if (error) *error = sdl().GetError();
            return false;
        }
        sdl().StartTextInput();
        return true;
    }

    bool isHeadless() const override { return false; }

    void pollEvents(UiWindow& w) override {
        SDL_Event e;
        while (sdl().PollEvent(&e)) translate(w, e);
    }

    void waitEvents(uint32_t ms) override {
        // Null: wait without taking the event, so pollEvents sees it in order.
        sdl().WaitEventTimeout(nullptr, int(ms));
    }

    void wake() override {
        SDL_Event e{};
        e.type = wakeEvent_;
        sdl().PushEvent(&e);
    }

    void present(const Surface& frame) override {
        if (!texture_ || texW_ != frame.width() || texH_ != frame.height()) {
            if (texture_) sdl().DestroyTexture(texture_);
            texture_ = sdl().CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           frame.width(), frame.height());
            texW_ = frame.width();
            texH_ = frame.height();
            if (!texture_) return;
        }
        sdl().UpdateTexture(texture_, nullptr, frame.pixels(), frame.width() * 4);
        sdl().RenderClear(renderer_);
        sdl().RenderCopy(renderer_, texture_, nullptr, nullptr);
        sdl().RenderPresent(renderer_);
    }

    void setTitle(const std::string& utf8) override { sdl().SetWindowTitle(window_, utf8.c_str()); }
    void raise() override { sdl().RaiseWindow(window_); }
    // A desktop keyboard has no panel to hide: it goes on typing when an
    // edit closes, so that a character typed on a focused field (or a
    // keypad shortcut) still arrives as text. Only turning on is passed on.
    void setTextInput(bool on) override {
        if (on) sdl().StartTextInput();
    }
    void setTextInputRect(int x, int y, int w, int h) override {
        SDL_Rect r{x, y, w, h};
        sdl().SetTextInputRect(&r);
    }

    void setClipboardText(const std::u16string& text) override { sdl().SetClipboardText(utf16ToUtf8(text).c_str()); }
    std::u16string clipboardText() override {
        char* t = sdl().GetClipboardText();
        std::u16string out = t ? utf8ToUtf16(t) : std::u16string();
        sdl().free(t);
        return out;
    }

private:
    void translate(UiWindow& w, const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: w.postInput(WM_CLOSE); break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT) break;
            penIsDown_ = true;
            w.postInput(e.button.clicks >= 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 1,
                        makePointParam(e.button.x, e.button.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT || !penIsDown_) break;
            penIsDown_ = false;
            w.postInput(WM_LBUTTONUP, 0, makePointParam(e.button.x, e.button.y));
            break;
        case SDL_MOUSEMOTION:
            // A stylus has no hover: only drags reach the engine.
            if (penIsDown_) w.postInput(WM_MOUSEMOVE, 1, makePointParam(e.motion.x, e.motion.y));
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (int vk = virtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.mod)) {
                if (e.type == SDL_KEYDOWN)
                    w.postInput(
                        WM_KEYDOWN, vk,
                        (e.key.repeat ? kKeyRepeatBit : 0) | ((e.key.keysym.mod & KMOD_SHIFT) ? kKeyShiftBit : 0));
                else
                    w.postInput(WM_KEYUP, vk, 0);
            }
            break;
        case SDL_TEXTINPUT:
            // What the input method composed is typed now.
            if (composing_) {
                composing_ = false;
                w.compose(u"", 0);
            }
            w.typeText(utf8ToUtf16(e.text.text));
            break;
        case SDL_TEXTEDITING: {
            // The composition so far; its cursor counts characters.
            const std::u16string text = utf8ToUtf16(e.edit.text);
            int cursor = 0;
            for (int n = 0; cursor < int(text.size()) && n < e.edit.start; ++n)
                cursor += (text[size_t(cursor)] >= 0xD800 && text[size_t(cursor)] <= 0xDBFF) ? 2 : 1;
            composing_ = !text.empty();
            w.compose(text, std::min(cursor, int(text.size())));
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: w.postInput(WM_ACTIVATE, 1, 0); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: w.postInput(WM_ACTIVATE, 0, 0); break;
            case SDL_WINDOWEVENT_SIZE_CHANGED: w.resize(e.window.data1, e.window.data2); break;
            case SDL_WINDOWEVENT_EXPOSED: w.markDirty(); break;
            default: break;
            }
            break;
        default: break;
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texW_ = 0, texH_ = 0;
    uint32_t wakeEvent_ = 0;
    bool inited_ = false;
    bool penIsDown_ = false;
    bool composing_ = false;
};

}  // namespace

std::unique_ptr<UiWindow> UiWindow::createSdl(int width, int height, const std::string& title, std::string* error) {
    if (!loadSdl(error)) return nullptr;
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->open(width, height, title, error)) return nullptr;
    return std::make_unique<UiWindow>(std::move(backend), width, height);
}

}  // namespace platform
