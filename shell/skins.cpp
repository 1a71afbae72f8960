/*
 * Turns a skin number into the program's current colours. The number picks an embedded text file,
 * stream parses it into words, apply wraps them in a new current MSkin, and pageColours translates
 * that skin into the record the page layout uses. selectSkin runs these steps in order and then
 * has the windows and bars redrawn. It does not store the choice: that is left to its caller,
 * through ISkinSetting.
 */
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
// The position in this table is the skin number, so reordering rows would change what a stored
// number means.
const BuiltIn kSkins[Skin::kCount] = {
    {u"Black", "skins/0-black.txt"},
    {u"Pink", "skins/1-pink.txt"},
    {u"Classic", "skins/2-classic.txt"},
    {u"Night", "skins/3-night.txt"},
};

// An index out of range falls back to 0, not to the nearest end: 3 stays 3, but 4 and -1 both give
// 0. The table lookups rely on this.
int clampSkin(int n) { return n >= 0 && n < Skin::kCount ? n : 0; }

class SessionSkinSetting : public ISkinSetting {
public:
    int skinIndex() override { return index_.load(); }
    void setSkinIndex(int n) override { index_.store(clampSkin(n)); }

private:
    std::atomic<int> index_{0};
};

// Null means that the built-in setting is in use. The pointer is not owned, so a registered
// setting must outlive its use or be replaced first.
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
    // A wrong word count is logged but does not stop the change; MSkin is given the real count
    // along with the words.
    if (words.size() != size_t(kSkinWords))
        MLog::instance()->printf(u"[Skin::apply] skin %d has %d words\n", n, int(words.size()));
    MSkin::setCurrent(std::make_shared<MSkin>(words.data(), words.size()));
}

// The casts keep the 32 bits of each colour and change only the type. Link colours 1 and 2 both
// take the visited-link value, and flagA drives both switches at the end.
MPageSkin Skin::pageColours(const MSkin& skin) {
    namespace text = skin_value::page_text;
    namespace controls = skin_value::controls;
    MPageSkin p;
    p.backgroundColor = int32_t(skin.colour(skin_group::kPageDefaults, skin_value::page_defaults::kPageBackground));
    p.textColor = int32_t(skin.colour(skin_group::kPageText, text::kPageText));
    p.linkColor[0] = int32_t(skin.colour(skin_group::kPageText, text::kLink));
    p.linkColor[1] = int32_t(skin.colour(skin_group::kPageText, text::kVisitedLink));
    p.linkColor[2] = int32_t(skin.colour(skin_group::kPageText, text::kVisitedLink));
    p.focusTextColor = int32_t(skin.colour(skin_group::kPageText, text::kFocusedLinkText));
    p.focusBackColor = int32_t(skin.colour(skin_group::kControls, controls::kFocusedLinkBackground));
    p.controlTextColor = int32_t(skin.colour(skin_group::kPageText, text::kControlText));
    p.controlColor = int32_t(skin.colour(skin_group::kPageText, text::kControlFill));
    p.controlFocusColor = int32_t(skin.colour(skin_group::kPageText, text::kFocusedControlFill));
    // Buttons carry the control text too: on the control fills it is
    // legible in every skin (a dark skin's light text on the light default
    // would not be).
    p.buttonColor = p.controlColor;
    p.buttonFocusColor = p.controlFocusColor;
    p.controlFrameColor = int32_t(skin.colour(skin_group::kControls, controls::kButtonPen));
    p.borderColor = int32_t(skin.colour(skin_group::kScrollBars, skin_value::scroll_bars::kFramePen));
    p.focusFramePen[0] = int32_t(skin.colour(skin_group::kControls, controls::kFocusFrameInnerPen));
    p.focusFramePen[1] = int32_t(skin.colour(skin_group::kControls, controls::kFocusFrameOuterPen));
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

// The order matters: pageColours reads MSkin::current(), so apply must have run, and the page
// colours are set before the command tells the windows. n is clamped first so that the images, the
// skin, the command and the answer agree on one index.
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
