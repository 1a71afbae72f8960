// The window tabs in the real program, in each of the four skins, as a user
// meets them: a second window opened from the bottom bar's window list, the
// tabs tapped and the keys pressed. What each tab shows is read from the
// screenshots and compared with the skin's own file (resources/skins), read
// here by its text and the group table (the tab group FF00000A: G G c G G G
// G G c P P, then three more sets of G G c P P; the seventh value of
// FF000002 is the focused field's fill).
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/stored_settings.h"
#include "platform/png.h"

namespace {

const char* const kSkinFiles[] = {"0-black", "1-pink", "2-classic", "3-night"};

// A group's values from a skin file: each value its first colour (a
// gradient's two words give one value: its start).
std::vector<uint32_t> groupValues(const std::string& skinText, const std::string& marker, const std::string& kinds) {
    std::istringstream lines(skinText);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(marker + " ", 0) != 0) continue;
        std::istringstream words(line.substr(marker.size()));
        std::vector<uint32_t> colours;
        for (std::string w; words >> w;) colours.push_back(uint32_t(std::strtoul(w.c_str() + 1, nullptr, 16)));
        std::vector<uint32_t> values;
        size_t at = 0;
        for (char k : kinds) {
            if (at >= colours.size()) return {};
            values.push_back(colours[at]);
            at += k == 'G' ? 2 : 1;
        }
        return values;
    }
    return {};
}

// A tab set as the file gives it: the fill's first colour, the text, the
// outer and the inner pen.
struct TabSet {
    uint32_t fill, text, outer, inner;
};
TabSet setAt(const std::vector<uint32_t>& v, int first) {
    return {v[size_t(first)], v[size_t(first) + 2], v[size_t(first) + 3], v[size_t(first) + 4]};
}

uint32_t px(const platform::Surface& s, int x, int y) { return s.pixel(x, y) & 0xFFFFFFu; }

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

double contrast(uint32_t a, uint32_t b) {
    auto lum = [](uint32_t rgb) {
        auto lin = [](uint32_t c8) {
            const double c = c8 / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(rgb >> 16 & 0xFF) + 0.7152 * lin(rgb >> 8 & 0xFF) + 0.0722 * lin(rgb & 0xFF);
    };
    double la = lum(a), lb = lum(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// At 240 x 320 two windows make a strip 24 rows high with two tabs 117 wide
// from x = 2 and 121; a tab's outer frame is its first column (x + 1), the
// inner one the next. Fill and caption lie between its frames, rows 0 to 17.
constexpr int kTabX[2] = {2, 121}, kTabWidth = 117;

// How tab i looks: its two frame pens on its middle row, its fill near its
// top left corner.
struct Look {
    uint32_t outer, inner, fill;
    bool operator==(const Look& o) const { return outer == o.outer && inner == o.inner && fill == o.fill; }
};
Look lookOf(const platform::Surface& s, int i) {
    const int x = kTabX[i];
    return {px(s, x + 1, 12), px(s, x + 2, 12), px(s, x + 6, 1)};
}

// Tab i is drawn in the set: its pens are the set's, its fill close to the
// set's first colour (a gradient starts there), and its caption is ink that
// stands out from that fill.
void expectTab(const platform::Surface& s, int i, const TabSet& set, const char* what) {
    SCOPED_TRACE(std::string(what) + " tab " + std::to_string(i));
    const Look look = lookOf(s, i);
    EXPECT_EQ(look.outer, set.outer) << std::hex << look.outer;
    EXPECT_EQ(look.inner, set.inner) << std::hex << look.inner;
    EXPECT_TRUE(near(look.fill, set.fill, 0x18)) << std::hex << look.fill << " for " << set.fill;
    // The caption: the ink that differs most from the fill on its row comes
    // close to the text colour and reads on it.
    double best = 0;
    uint32_t ink = 0;
    for (int y = 4; y < 18; ++y)
        for (int x = kTabX[i] + 4; x < kTabX[i] + kTabWidth - 4; ++x) {
            const double c = contrast(px(s, x, y), px(s, kTabX[i] + 4, y));
            if (c > best) best = c, ink = px(s, x, y);
        }
    EXPECT_GE(best, 4.5);
    EXPECT_TRUE(near(ink, set.text, 0x30)) << std::hex << ink << " for " << set.text;
}

// Pixels of the colour in the page's band (from `top`, under the strip,
// left of the scroll bar, above the bottom bar).
int pagePixelsOf(const platform::Surface& s, uint32_t rgb, int top = 26) {
    int n = 0;
    for (int y = top; y < vtest::kPageBottom; ++y)
        for (int x = 0; x < vtest::kPageRight; ++x) n += px(s, x, y) == rgb;
    return n;
}

bool samePicture(const platform::Surface& a, const platform::Surface& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (px(a, x, y) != px(b, x, y)) return false;
    return true;
}

// Page A: a field (focused first) and a link to page B, which comes slowly.
void cannedPages() {
    vtest::scriptPeer().setCanned("tabs-a.xhtml",
                                  vtest::xhtmlPage("Tabs A",
                                                   "<p><input type=\"text\" name=\"q\" value=\"one\" size=\"8\"/></p>"
                                                   "<p><a href=\"/slow-page/tabs-b.xhtml?head=3000&amp;pieces=1\">"
                                                   "Go on slowly</a></p><p>Words of page A.</p>"));
    vtest::scriptPeer().setCanned("tabs-b.xhtml", vtest::xhtmlPage("Tabs B", "<p>Page B came.</p>"));
}

std::string skinFile(int n) {
    return vtest::readFile(std::string(VORLA_SOURCE_DIR) + "/resources/skins/" + kSkinFiles[n] + ".txt");
}

const char* const kTabKinds = "GGcGGGGGcPPGGcPPGGcPPGGcPPGPPPPP";

}  // namespace

// With two windows the tab of the current window stands out from the other
// one; Up on a page at its top gives the tabs the keys, and the current tab
// then shows that it has them while the page's focused field no longer shows
// its focus, and neither typing nor Enter opens it. Right and Left move
// between the windows, the focus going along; Down gives the page its focus
// back, as it was. A window loading behind the current one shows that on its
// tab.
TEST(WindowTabsRun, TheTabsShowTheCurrentWindowAndTakeTheKeysFromThePageInEverySkin) {
    VORLA_START_SCRIPT_PEER();
    cannedPages();
    const std::string script =
        "tap 216 307\n"  // the bottom bar's window button: the window list
        "tap 120 283\n"  // its "New window" row: the start page in a second window
        "screenshot two.png\n"
        "tap 60 12\n"  // the first window's tab
        "screenshot first.png\n"
        "key Up\n"  // at the page's top: the tabs take the keys
        "screenshot strip.png\n"
        "text Zed\n"  // not the page's: its focused field does not open
        "key Enter\n"
        "screenshot keys.png\n"
        "dump-text still.txt\n"
        "key Right\n"  // the second window, the tabs keeping the keys
        "screenshot right.png\n"
        "dump-text right.txt\n"
        "key Left\n"
        "key Down\n"  // the page has its focus back
        "screenshot back.png\n"
        "key Down\n"           // on the link
        "nowait key Enter\n"   // the link: page B loads slowly in the first window
        "nowait tap 180 12\n"  // while the second comes forward
        "nowait wait 300\n"
        "screenshot loading.png\n"
        "tap 60 12\n"  // the first window, its page come
        "dump-text came.txt\n";
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(kSkinFiles[n]);
        const std::string skin = skinFile(n);
        const std::vector<uint32_t> tabs = groupValues(skin, "FF00000A", kTabKinds);
        const std::vector<uint32_t> text = groupValues(skin, "FF000002", "cccccFF");
        ASSERT_EQ(tabs.size(), 32u);
        ASSERT_EQ(text.size(), 7u);
        const TabSet normal = setAt(tabs, 6), current = setAt(tabs, 11), focused = setAt(tabs, 16),
                     loading = setAt(tabs, 21);
        const uint32_t fieldFocus = text[6];

        vtest::TempDir dir("vorla-tabs");
        vtest::AppOptions o;
        o.profile = dir.file("profile");
        vtest::storeSettings(o.profile, "16=" + std::to_string(n));  // the skin the user chose
        const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/tabs-a.xhtml"), script, o);
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::string still = vtest::readFile(r.file("still.txt"));
        EXPECT_NE(still.find("one"), std::string::npos) << still;
        EXPECT_EQ(still.find("Zed"), std::string::npos) << still;
        EXPECT_EQ(vtest::readFile(r.file("right.txt")).find("Go on slowly"), std::string::npos);
        EXPECT_NE(vtest::readFile(r.file("came.txt")).find("Page B came."), std::string::npos);
        auto two = r.png("two.png"), first = r.png("first.png"), strip = r.png("strip.png"), keys = r.png("keys.png"),
             right = r.png("right.png"), back = r.png("back.png"), loadingShot = r.png("loading.png");
        ASSERT_TRUE(two && first && strip && keys && right && back && loadingShot);

        // The new window is current: its tab (the second) in the current
        // set, the other in the normal set, and the two look different.
        expectTab(*two, 1, current, "two");
        expectTab(*two, 0, normal, "two");
        EXPECT_FALSE(lookOf(*two, 0) == lookOf(*two, 1));
        // The tap made the first window current; its field shows its focus.
        expectTab(*first, 0, current, "first");
        expectTab(*first, 1, normal, "first");
        EXPECT_GT(pagePixelsOf(*first, fieldFocus), 100);
        // Up: the current tab shows the focus, unlike the current tab
        // without it; the field's focus mark is gone, and what was typed
        // and Enter changed nothing on the screen.
        expectTab(*strip, 0, focused, "strip");
        expectTab(*strip, 1, normal, "strip");
        EXPECT_FALSE(lookOf(*strip, 0) == lookOf(*first, 0));
        EXPECT_FALSE(lookOf(*strip, 0) == lookOf(*strip, 1));
        EXPECT_EQ(pagePixelsOf(*strip, fieldFocus), 0);
        EXPECT_TRUE(samePicture(*keys, *strip));
        // Right: the second window with the focus on its tab.
        expectTab(*right, 1, focused, "right");
        expectTab(*right, 0, normal, "right");
        // Down: the first window's page has its focus back, everything as
        // it was before Up.
        EXPECT_TRUE(samePicture(*back, *first));
        // Loading behind the current window: the loading set, unlike the
        // normal one.
        expectTab(*loadingShot, 0, loading, "loading");
        expectTab(*loadingShot, 1, current, "loading");
        EXPECT_FALSE(lookOf(*loadingShot, 0) == lookOf(*two, 0));
    }
}

// The tabs have the keys when a double tap closes the current window: the
// one window left has its page's focus and keys (Down moves from the field
// to the link), and the next new window's tab is current, not focused.
TEST(WindowTabsRun, ClosingDownToOneWindowGivesThePageTheKeys) {
    VORLA_START_SCRIPT_PEER();
    cannedPages();
    const std::string skin = skinFile(0);
    const std::vector<uint32_t> tabs = groupValues(skin, "FF00000A", kTabKinds);
    const std::vector<uint32_t> text = groupValues(skin, "FF000002", "cccccFF");
    const std::vector<uint32_t> controls = groupValues(skin, "FF000003", "cGGPGGPGGPPFPPFF");
    ASSERT_EQ(tabs.size(), 32u);
    ASSERT_EQ(text.size(), 7u);
    ASSERT_FALSE(controls.empty());
    const uint32_t fieldFocus = text[6], linkFocus = controls[0];
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/tabs-a.xhtml"),
                                          "tap 216 307\ntap 120 283\n"  // a second window
                                          "key Up\n"
                                          "tap 180 12\nwait 100\ntap 180 12\n"  // its tab, twice: it closes
                                          "screenshot alone.png\n"
                                          "key Down\n"
                                          "screenshot down.png\n"
                                          "tap 216 307\ntap 120 283\n"  // a new second window
                                          "screenshot again.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    auto alone = r.png("alone.png"), down = r.png("down.png"), again = r.png("again.png");
    ASSERT_TRUE(alone && down && again);
    // One window, no strip: the page stands at the top.
    EXPECT_GT(pagePixelsOf(*alone, fieldFocus, 0), 100);
    EXPECT_EQ(pagePixelsOf(*down, fieldFocus, 0), 0);
    EXPECT_GT(pagePixelsOf(*down, linkFocus, 0), 100);
    expectTab(*again, 1, setAt(tabs, 11), "again");
    expectTab(*again, 0, setAt(tabs, 6), "again");
}

// The start page is named by its own title, not by the bookmark block it
// holds: its tab and window-list row read it, and so does the name Add
// Bookmark proposes for it (Menu > Actions > Add Bookmark), read here.
TEST(WindowTabsRun, TheStartPageIsNamedByItsOwnTitle) {
    const vtest::AppRun r = vtest::runApp("", vtest::menuPath(4, {0}) + "dump-text name.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string name = vtest::readFile(r.file("name.txt"));
    EXPECT_EQ(name.rfind("Title\nvorla\n", 0), 0u) << name;
}
