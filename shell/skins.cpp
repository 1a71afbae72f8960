#include "shell/skins.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string_view>

#include "render/embedded_files.h"
#include "render/skin.h"
#include "render/ui_resources.h"
#include "platform/command_ids.h"
#include "shell/chrome.h"
#include "shell/ui_app.h"
#include "view/window_view.h"
#include "support/log.h"

namespace {

struct BuiltIn {
    const char16_t* name;
    const char* file;
};
const BuiltIn kSkins[Skin::kCount] = {
    {u"Black", "skins/0-black.txt"},
    {u"Pink", "skins/1-pink.txt"},
    {u"Classic", "skins/2-classic.txt"},
    {u"Night", "skins/3-night.txt"},
};

int clampSkin(int n) { return n >= 0 && n < Skin::kCount ? n : 0; }

class SessionSkinSetting : public ISkinSetting {
public:
    int skinIndex() override { return index_.load(); }
    void setSkinIndex(int n) override { index_.store(clampSkin(n)); }

private:
    std::atomic<int> index_{0};
};

std::atomic<ISkinSetting*> g_setting{nullptr};

}  // namespace

CString Skin::getName(int n) { return kSkins[clampSkin(n)].name; }

std::vector<uint32_t> Skin::stream(int n) {
    const EmbeddedFile* f = findEmbeddedFile(kSkins[clampSkin(n)].file);
    if (!f) return {};
    return parseSkinText(std::string_view(reinterpret_cast<const char*>(f->data), f->size));
}

void Skin::apply(int n) {
    std::vector<uint32_t> words = stream(clampSkin(n));
    if (words.size() != size_t(kSkinWords))
        MLog::instance()->printf(u"[Skin::apply] skin %d has %d words\n", n, int(words.size()));
    MSkin::setCurrent(std::make_shared<MSkin>(words.data(), words.size()));
}

MPageSkin Skin::pageColours(const MSkin& skin) {
    MPageSkin p;
    p.backgroundColor = int32_t(skin.colour(0x0B, 0));
    p.textColor = int32_t(skin.colour(0x02, 0));
    p.linkColor[0] = int32_t(skin.colour(0x02, 1));
    p.linkColor[1] = int32_t(skin.colour(0x02, 2));
    p.linkColor[2] = int32_t(skin.colour(0x02, 2));
    p.focusTextColor = int32_t(skin.colour(0x02, 3));
    p.focusBackColor = int32_t(skin.colour(0x03, 0));
    p.controlTextColor = int32_t(skin.colour(0x02, 4));
    p.controlColor = int32_t(skin.colour(0x02, 5));
    p.controlFocusColor = int32_t(skin.colour(0x02, 6));
    // Buttons carry the control text too: on the control fills it is
    // legible in every skin (a dark skin's light text on the light default
    // would not be).
    p.buttonColor = p.controlColor;
    p.buttonFocusColor = p.controlFocusColor;
    p.controlFrameColor = int32_t(skin.colour(0x03, 3));
    p.borderColor = int32_t(skin.colour(0x01, 2));
    p.focusFramePen[0] = int32_t(skin.colour(0x03, 10));
    p.focusFramePen[1] = int32_t(skin.colour(0x03, 13));
    p.forceDefaultColors = skin.flagA;
    p.suppressPageColors = skin.flagA;
    return p;
}

ISkinSetting& ISkinSetting::instance() {
    static SessionSkinSetting builtIn;
    ISkinSetting* s = g_setting.load();
    return s ? *s : builtIn;
}

void ISkinSetting::registerSetting(ISkinSetting* setting) { g_setting.store(setting); }

int selectSkin(int n) {
    n = clampSkin(n);
    MUiResources::instance().select(n);
    Skin::apply(n);
    if (auto skin = MSkin::current()) MPageSkin::set(Skin::pageColours(*skin));
    // Every chrome view paints its image again in the new colours.
    MWindowView::raiseGeneration();
    MUIApp& app = MUIApp::instance();
    app.sendCommand(cmd::kSkinChanged, n, nullptr);
    // The bars take the new skin's icons.
    MChrome& chrome = MChrome::instance();
    chrome.forgetPublished();
    chrome.updateFromPage(app.currentPage());
    app.postCommand(cmd::kRelayout, 0, nullptr);
    app.repaint(false);
    return n;
}
