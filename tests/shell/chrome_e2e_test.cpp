// The chrome in the real program, driven by its scripted input against the
// fixture site on nginx: the docked scroll bar beside a long page, its
// arrows (one step, then a repeat while the pen is held), the track and a
// thumb drag, and overlay thumbs that leave the page its whole width and
// fade in. Where the page moved is measured on the screenshots: the rows of
// the later shot are the rows of the earlier one, shifted.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/png_probe.h"
#include "common/stored_settings.h"
#include "platform/files.h"
#include "platform/png.h"

namespace {

const std::string kPack = std::string(VORLA_SOURCE_DIR) + "/tests/shell/uset_pack.py";

platform::SurfacePtr shot(const vtest::AppRun& r, const std::string& name) {
    const std::string bytes = vtest::readFile(r.file(name));
    return platform::decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

uint32_t px(const platform::Surface& s, int x, int y) { return s.pixel(x, y) & 0xFFFFFFu; }

bool rowsEqual(const platform::Surface& a, int ya, const platform::Surface& b, int yb, int x0, int x1) {
    for (int x = x0; x < x1; ++x)
        if (px(a, x, ya) != px(b, x, yb)) return false;
    return true;
}

// How far the page moved up from `before` to `after` in columns [x0, x1)
// and rows [top, bottom): the smallest shift that makes every row of
// `after` the row of `before` that many pixels lower; -1 when none does.
int pageShift(const platform::Surface& before, const platform::Surface& after, int x0, int x1, int top, int bottom) {
    for (int s = 0; s < bottom - top - 10; ++s) {
        bool all = true;
        for (int y = top; y + s < bottom && all; ++y) all = rowsEqual(after, y, before, y + s, x0, x1);
        if (all) return s;
    }
    return -1;
}

using vtest::kPageBottom;
using vtest::kPageRight;

// The black skin's scroll-bar values (resources/skins/0-black.txt, group
// FF000001): frame pen, grip pen, bar fill; the thumb and the arrows are
// filled like the bar and framed twice in the frame pen.
constexpr uint32_t kFrame = 0x808080, kGrip = 0xA0A0A0, kBar = 0xF4F4F4;

// The thumb's end below the up arrow (x 232): one past its lowest frame row.
int thumbEnd(const platform::Surface& s, int barBottom) {
    for (int y = barBottom - 16; y > 15; --y)
        if (px(s, 232, y) == kFrame) return y + 1;
    return -1;
}

}  // namespace

TEST(ChromeRun, DockedScrollBarStepsRepeatsAndDrags) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("long.xhtml"),
                                          "screenshot top.png\n"
                                          "tap 232 286\n"  // the down arrow
                                          "screenshot step.png\n"
                                          "hold 232 286 120\n"  // lifted before the first repeat
                                          "screenshot short.png\n"
                                          "hold 232 286 400\n"  // held: it repeats
                                          "screenshot held.png\n"
                                          "tap 232 5\n"  // the up arrow
                                          "screenshot up.png\n"
                                          "tap 20 20\n");  // the page still takes taps
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Line 60 of a long page."), std::string::npos) << r.text;
    auto top = shot(r, "top.png"), step = shot(r, "step.png"), shortHold = shot(r, "short.png"),
         held = shot(r, "held.png"), up = shot(r, "up.png");
    ASSERT_TRUE(top && step && shortHold && held && up);
    // The bar: 15 px at the right edge of the page's band, arrows at both
    // ends framed in the frame pen, bar fill below the thumb; the page keeps
    // x < 225.
    EXPECT_EQ(px(*top, kPageRight, 0), kFrame);
    EXPECT_EQ(px(*top, 239, kPageBottom - 1), kFrame);
    EXPECT_EQ(px(*top, 227, 2), kBar);
    EXPECT_EQ(px(*top, 232, kPageBottom - 20), kBar);
    for (int y = 0; y < kPageBottom; y += 7) EXPECT_EQ(px(*top, kPageRight - 1, y), 0xFFFFFFu) << y;
    // The thumb starts under the up arrow: track x view / content long.
    EXPECT_EQ(px(*top, 232, 15), kFrame);
    const int thumb = thumbEnd(*top, kPageBottom) - 15;
    EXPECT_GE(thumb, 30);
    EXPECT_LT(thumb, 200);
    // The arrow: one bar width.
    EXPECT_EQ(pageShift(*top, *step, 0, kPageRight, 0, kPageBottom), 15);
    // Lifted within 200 ms: one step more, no repeat.
    EXPECT_EQ(pageShift(*step, *shortHold, 0, kPageRight, 0, kPageBottom), 15);
    // Held 400 ms: the first step, a repeat after 200 ms, then one every
    // 20 ms (how many depends on how busy the machine is).
    const int moved = pageShift(*shortHold, *held, 0, kPageRight, 0, kPageBottom);
    EXPECT_GE(moved, 45);
    EXPECT_LE(moved, 15 * (2 + 200 / 20 + 1));
    EXPECT_EQ(moved % 15, 0);
    EXPECT_EQ(pageShift(*up, *held, 0, kPageRight, 0, kPageBottom), 15);
    // The thumb moved down with the page: no frame under the up arrow.
    EXPECT_EQ(px(*held, 232, 16), kBar);
    EXPECT_GT(thumbEnd(*held, kPageBottom), thumbEnd(*top, kPageBottom));
}

TEST(ChromeRun, ThumbDragAndTrackTaps) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("long.xhtml"),
                                          "screenshot top.png\n"
                                          "drag 232 30 232 57 300\n"  // the thumb, 27 px down
                                          "screenshot dragged.png\n"
                                          "tap 232 270\n"  // the track below the thumb
                                          "screenshot paged.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    auto top = shot(r, "top.png"), dragged = shot(r, "dragged.png"), paged = shot(r, "paged.png");
    ASSERT_TRUE(top && dragged && paged);
    // The thumb's length gives the content height back: thumb = track x
    // view / content, the track the bar less its two arrows.
    const int track = kPageBottom - 30;
    const int thumb = thumbEnd(*top, kPageBottom) - 15;
    ASSERT_GT(thumb, 30);
    const int content = track * kPageBottom / thumb;
    // A drag of 27 px moves the page 27 x content / track; each pen move
    // of the drag is turned into page pixels on its own, truncated, so a
    // drag made of one-pixel moves loses up to a pixel of page per move.
    const int moved = pageShift(*top, *dragged, 0, kPageRight, 0, kPageBottom);
    EXPECT_LE(moved, 27 * content / track + 3) << "content about " << content;
    EXPECT_GE(moved, 27 * (content / track) - 3) << "content about " << content;
    // A tap on the track pages by the view less one bar width.
    EXPECT_EQ(pageShift(*dragged, *paged, 0, kPageRight, 0, kPageBottom), kPageBottom - 15);
}

TEST(ChromeRun, OverlayThumbsKeepThePageWidthAndFadeIn) {
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir dir("vorla-overlay");
    const std::string profile = dir.file("profile");
    vtest::storeSettings(profile, "62=1");  // the scroll bars hidden
    vtest::AppOptions o;
    o.profile = profile;
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("long.xhtml"),
                                          "screenshot top.png\n"
                                          "key Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\n"
                                          "screenshot fresh.png\n"
                                          "wait 1500\n"
                                          "screenshot faded.png\n",
                                          o);
    ASSERT_EQ(r.status, 0) << r.errors;
    auto top = shot(r, "top.png"), fresh = shot(r, "fresh.png"), faded = shot(r, "faded.png");
    ASSERT_TRUE(top && fresh && faded);
    // No docked bar: the strip at the right is page, apart from the slim
    // thumb (5 px at the right edge).
    for (int y = 0; y < kPageBottom; y += 5) EXPECT_EQ(px(*top, 225, y), 0xFFFFFFu) << y;
    int first = -1, last = -1;
    for (int y = 0; y < kPageBottom; ++y)
        if (px(*faded, 237, y) != 0xFFFFFFu) {
            if (first < 0) first = y;
            last = y;
        }
    ASSERT_GE(first, 0) << "no thumb";
    const int mid = (first + last) / 2;
    EXPECT_EQ(px(*faded, 234, mid), 0xFFFFFFu);
    // Faded in: the grip colour itself; just after the scroll: alpha 152
    // over white, 255 - (255 - 0xA0) x 152 / 255 = 0xC6 per channel (+-1).
    EXPECT_EQ(px(*faded, 237, mid), kGrip);
    const uint32_t f = px(*fresh, 237, mid);
    EXPECT_NEAR(int(f & 0xFF), 0xC6, 2) << std::hex << f;
    EXPECT_NEAR(int((f >> 16) & 0xFF), 0xC6, 2) << std::hex << f;
}

TEST(ChromeRun, HighResolutionBarIsWider) {
    VORLA_START_FIXTURE_SITE();
    vtest::AppOptions o;
    o.screen = "480x800";
    o.extraArgs = {"--dpi", "160"};
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("long.xhtml"),
                                          "screenshot top.png\ntap 466 5\ntap 466 735\nscreenshot step.png\n", o);
    ASSERT_EQ(r.status, 0) << r.errors;
    auto top = shot(r, "top.png"), step = shot(r, "step.png");
    ASSERT_TRUE(top && step);
    // The bottom bar of this screen class is 52 high; the bar 27 wide on a
    // high-resolution screen, and an arrow steps by it.
    const int bottom = 800 - 52, right = 480 - 27;
    EXPECT_EQ(px(*top, right, 0), kFrame);
    EXPECT_EQ(px(*top, 479, bottom - 1), kFrame);
    for (int y = 0; y < bottom; y += 9) EXPECT_EQ(px(*top, right - 1, y), 0xFFFFFFu) << y;
    EXPECT_EQ(pageShift(*top, *step, 0, right, 0, bottom), 27);
}

namespace {

// The requests of the fixture site's access log whose line holds the text.
int logged(const std::string& text) {
    const std::string log = vtest::fixtureSite().accessLog();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// The bottom bar at 240 x 320: six widgets from x = 2, 39 wide each
// (16-pixel icons with 4 pixels of padding, stretched by (240 - 4 - 6 x 24)
// / 6), in the 26 rows under the page. Their centres:
constexpr int kBarY = 320 - 13;
constexpr int kMenuX = 2 + 39 / 2, kStartX = kMenuX + 39, kBackX = kStartX + 39, kForwardX = kBackX + 39,
              kRefreshX = kForwardX + 39, kWindowX = kRefreshX + 39;

// The Black skin's bottom bar is dark and its tool icons light (E8E8E8).
int lightIn(const platform::Surface& s, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += px(s, x, y) == 0xE8E8E8u;
    return n;
}

// The roads a user takes. A new window: the bottom bar's window button
// opens the window list, whose last row ("New window") starts selected.
std::string newWindow(int x = kWindowX, int y = kBarY) {
    return "tap " + std::to_string(x) + " " + std::to_string(y) + "\nkey Enter\n";
}
// The find bar: Menu > Tools > Find; its magnifier at the left closes it.
const std::string kFindBar = vtest::menuPath(5, {2});
const std::string kCloseFindBar = "tap 12 12\n";
// The right menu: the keypad's 1.
const std::string kRightMenu = "key 1\n";
// An address in a new window: typed into the address entry (Menu > Open
// URL), then its left soft key, "OK".
std::string openInNewWindow(const std::string& url) {
    return newWindow() + vtest::menuPath(1) + "text " + url + "\nkey SoftLeft\n";
}

}  // namespace

TEST(ChromeRun, BottomBarButtonsGoBackForwardAndRefresh) {
    VORLA_START_FIXTURE_SITE();
    const int seconds = logged("GET /site/second.xhtml ");
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "screenshot first.png\n"
                                          "open " +
                                              vtest::fixtureUrl("second.xhtml") +
                                              "\n"
                                              "tap " +
                                              std::to_string(kBackX) + " " + std::to_string(kBarY) +
                                              "\n"
                                              "dump-text back.txt\n"
                                              "tap " +
                                              std::to_string(kForwardX) + " " + std::to_string(kBarY) +
                                              "\n"
                                              "dump-text forward.txt\n"
                                              "tap " +
                                              std::to_string(kRefreshX) + " " + std::to_string(kBarY) + "\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("back.txt")).find("Go to the second page"), std::string::npos);
    EXPECT_NE(vtest::readFile(r.file("forward.txt")).find("This is the second page."), std::string::npos);
    EXPECT_NE(r.text.find("This is the second page."), std::string::npos) << r.text;
    // Back and forward come from the page stack; Refresh asks the server again.
    EXPECT_EQ(logged("GET /site/second.xhtml "), seconds + 2) << vtest::fixtureSite().accessLog();
    // Each widget shows its icon, light on the dark bar.
    auto first = shot(r, "first.png");
    ASSERT_TRUE(first);
    for (int x : {kMenuX, kStartX, kBackX, kForwardX, kRefreshX})
        EXPECT_GT(lightIn(*first, x - 8, kBarY - 8, x + 8, kBarY + 8), 10) << x;
}

TEST(ChromeRun, SoftKeysSendTheirRowsCommandsAndTheFlagIsSaved) {
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir dir("vorla-softkeys");
    const std::string profile = dir.file("profile");
    // The left soft key: row 2, "Back"; the right one: row 3, "Forward".
    vtest::storeSettings(profile, "50=2,52=3");
    vtest::AppOptions o;
    o.profile = profile;
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "open " + vtest::fixtureUrl("second.xhtml") +
                                              "\n"
                                              "dump-text second.txt\n"
                                              "key SoftLeft\n"
                                              "dump-text back.txt\n"
                                              "key SoftRight\n",
                                          o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("second.txt")).find("This is the second page."), std::string::npos);
    EXPECT_NE(vtest::readFile(r.file("back.txt")).find("Go to the second page"), std::string::npos);
    EXPECT_NE(r.text.find("This is the second page."), std::string::npos) << r.text;
    // The custom-soft-keys byte (43) is set in the stored record.
    const std::string hex = vtest::commandOutput("python3 " + kPack + " read " + profile + "/registry.db");
    ASSERT_GE(hex.size(), 2u * 44) << hex;
    EXPECT_EQ(hex.substr(2 * 43, 2), "01") << hex;
    EXPECT_EQ(hex.substr(2 * 50, 2), "02") << hex;
    EXPECT_EQ(hex.substr(2 * 52, 2), "03") << hex;
}

TEST(ChromeRun, WindowCountFollowsNewAndClosedWindowsAndTheListShowsThem) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "screenshot one.png\n" + newWindow() +
                                              "screenshot two.png\n"
                                              "tap " +
                                              std::to_string(kWindowX) + " " + std::to_string(kBarY) +
                                              "\n"
                                              "screenshot list.png\n"
                                              "tap 230 258\n"  // row 2's close square
                                              "screenshot closed.png\n"
                                              "tap 100 100\n"  // outside the panel: it goes
                                              "screenshot gone.png\n" +
                                              newWindow() +
                                              // Closed by its square again: the keypad's "#6" would be
                                              // typed into the start page's box.
                                              "tap " + std::to_string(kWindowX) + " " + std::to_string(kBarY) +
                                              "\ntap 230 258\ntap 100 100\nscreenshot again.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    auto one = shot(r, "one.png"), two = shot(r, "two.png"), list = shot(r, "list.png"), closed = shot(r, "closed.png"),
         gone = shot(r, "gone.png"), again = shot(r, "again.png");
    ASSERT_TRUE(one && two && list && closed && gone && again);
    // The count is drawn over the window widget; it changes with the windows.
    auto sameWidget = [](const platform::Surface& a, const platform::Surface& b) {
        for (int y = vtest::kPageBottom; y < 320; ++y)
            for (int x = kWindowX - 19; x < kWindowX + 19; ++x)
                if (px(a, x, y) != px(b, x, y)) return false;
        return true;
    };
    EXPECT_FALSE(sameWidget(*one, *two));
    EXPECT_TRUE(sameWidget(*one, *again));
    EXPECT_TRUE(sameWidget(*one, *gone));
    // The panel of two windows: two rows of 28 and "New window" (22), above
    // the bottom bar; the selected last row in the panel's highlight (the
    // Black skin's window-list group: F08A00).
    EXPECT_EQ(px(*list, 5, vtest::kPageBottom - 5), 0xF08A00u);
    EXPECT_NE(px(*list, 5, vtest::kPageBottom - 78 + 5), px(*two, 5, vtest::kPageBottom - 78 + 5));
    // The rows' close squares read on the dark panel: the mark's own light
    // plate (E8E8E8) under its dark cross, in each of the two rows.
    for (int row = 0; row < 2; ++row) {
        const int top = vtest::kPageBottom - 78 + 28 * row;
        EXPECT_GT(lightIn(*list, 215, top, 240, top + 28), 40) << row;
    }
    // After the close only "New window" is left: the rows above it show the page again.
    EXPECT_EQ(px(*closed, 5, vtest::kPageBottom - 5), 0xF08A00u);
    EXPECT_EQ(px(*closed, 5, vtest::kPageBottom - 78 + 5), px(*one, 5, vtest::kPageBottom - 78 + 5));
    // A tap outside the panel hides it.
    EXPECT_EQ(px(*gone, 5, vtest::kPageBottom - 5), px(*one, 5, vtest::kPageBottom - 5));
}

// The window count over the bottom bar's window button reads on a
// high-resolution screen as it does at the default size: the figure's light
// strokes on the dark bar, measured by the probe reader in the button's
// icon band (above its caption there), are twice as tall and cover at least
// twice as many pixels as at 240 x 320. A fixed 12-pixel figure, dim and
// centred on the icon and caption together, left a speck two rows tall.
TEST(ChromeRun, TheWindowCountReadsOnAHighResolutionScreenAsAtTheDefaultSize) {
    struct Ink {
        int pixels = 0, top = 1 << 30, bottom = -1;
        int rows() const { return bottom - top + 1; }
    };
    struct Case {
        const char* screen;
        bool highRes;
        int left, top, right, bottom;  // the window button's icon band
    } cases[] = {{"240x320", false, 200, 294, 240, 320}, {"480x640", true, 400, 588, 480, 625}};
    Ink ink[2];
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        vtest::AppOptions o;
        o.screen = c.screen;
        if (c.highRes) o.extraArgs = {"--dpi", "192"};
        const vtest::AppRun r = vtest::runApp("", "", o);
        ASSERT_EQ(r.status, 0) << c.screen << r.errors;
        std::vector<vtest::ProbePoint> at;
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x) at.push_back({x, y});
        const std::vector<uint32_t> seen = vtest::probePng(r.screenshotPath(), at);
        for (size_t k = 0; k < at.size(); ++k)
            if (seen[k] != vtest::kNoPixel && (seen[k] & 0xFF) >= 0x80) {
                ++ink[i].pixels;
                ink[i].top = std::min(ink[i].top, at[k].y);
                ink[i].bottom = std::max(ink[i].bottom, at[k].y);
            }
        ASSERT_GT(ink[i].pixels, 0) << c.screen;
    }
    EXPECT_GE(ink[1].rows(), 2 * ink[0].rows() - 2) << ink[0].rows() << " rows at the default size";
    EXPECT_GE(ink[1].pixels, 2 * ink[0].pixels) << ink[0].pixels << " pixels at the default size";
}

TEST(ChromeRun, TabsShowWithTwoWindowsSwitchAndADoubleTapCloses) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "screenshot one.png\n" + newWindow() +  // the start page
                                              "screenshot two.png\n"
                                              "tap 60 12\n"  // tab 1: the first window again
                                              "dump-text first.txt\n"
                                              "screenshot back.png\n"
                                              "wait 600\n"
                                              "tap 60 12\nwait 100\ntap 60 12\n"  // a second tap soon after closes it
                                              "screenshot closed.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("first.txt")).find("Go to the second page"), std::string::npos);
    // The first window closed: the start page's window is left, alone.
    EXPECT_EQ(r.text.find("Go to the second page"), std::string::npos) << r.text;
    auto one = shot(r, "one.png"), two = shot(r, "two.png"), back = shot(r, "back.png"), closed = shot(r, "closed.png");
    ASSERT_TRUE(one && two && back && closed);
    // With two windows a 24-pixel strip of tabs takes the top: the page
    // stands 24 pixels lower than with one window.
    EXPECT_EQ(pageShift(*back, *one, 0, kPageRight, 0, 150), 24);
    // The tabs: 117 wide from x = 2 (and 121), 2 apart; between them and at
    // the edges the strip's own fill.
    EXPECT_NE(px(*back, 60, 12), px(*back, 120, 12));
    EXPECT_EQ(px(*back, 0, 12), px(*back, 120, 12));
    // One window again: no strip.
    EXPECT_NE(px(*closed, 120, 12), px(*back, 120, 12));
}

namespace {

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < left; }
};

// The tops of the bands of rows holding text ink (darker than 0x80 on any
// channel) in [x0, x1) from row `from` down to `to`, in order.
std::vector<int> inkBands(const platform::Surface& s, int x0, int x1, int from, int to) {
    std::vector<int> tops;
    bool inBand = false;
    for (int y = from; y < to; ++y) {
        bool ink = false;
        for (int x = x0; x < x1 && !ink; ++x) {
            const uint32_t c = px(s, x, y);
            ink = (c & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && ((c >> 16) & 0xFF) < 0x80;
        }
        if (ink && !inBand) tops.push_back(y);
        inBand = ink;
    }
    return tops;
}

}  // namespace

// Find in page: Menu > Tools > Find opens the find bar at the top; the text
// typed into its field is looked for when its next button is tapped, and
// the page scrolls so that the match stands 20 pixels below the bar, marked.
// The bar's own find button closes it and the marks go.
TEST(ChromeRun, FindBarFindsTheTypedTextAndScrollsToIt) {
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir dir("vorla-find");
    vtest::AppOptions o;
    o.profile = dir.file("profile");
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("long.xhtml"),
                                          "screenshot top.png\n" + kFindBar +
                                              "screenshot bar.png\n"
                                              "tap 100 12\n"  // the text field
                                              "text Line 9\n"
                                              "screenshot typed.png\n"
                                              "tap 228 12\n"  // ">": the next match
                                              "screenshot found.png\n" +
                                              kCloseFindBar + "screenshot closed.png\n",
                                          o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Line 60 of a long page."), std::string::npos) << r.text;
    // The text found went to the find history: the next run's find bar
    // starts with it, and its next button finds it at once.
    const vtest::AppRun again =
        vtest::runApp(vtest::fixtureUrl("long.xhtml"), kFindBar + "tap 228 12\nscreenshot found.png\n", o);
    ASSERT_EQ(again.status, 0) << again.errors;
    auto top = shot(r, "top.png"), bar = shot(r, "bar.png"), typed = shot(r, "typed.png"), found = shot(r, "found.png"),
         closed = shot(r, "closed.png");
    ASSERT_TRUE(top && bar && typed && found && closed);
    // The bar takes a band at the top: the page stands that much lower.
    const int h = pageShift(*bar, *top, 0, kPageRight, 0, 200);
    ASSERT_GT(h, 10);
    ASSERT_LT(h, 40);
    // The find button at the bar's left shows its magnifier, light on the
    // dark bar (the 16-pixel icon has 25 light pixels).
    EXPECT_GE(lightIn(*bar, 0, 0, 40, h), 20);
    // Text lines of the page at the top: line 9 is the ninth band of ink.
    const std::vector<int> lines = inkBands(*top, 0, kPageRight, 0, kPageBottom);
    ASSERT_GE(lines.size(), 12u);
    // While the text is typed the page marks it where it stands (in a
    // colour, where the page is black on white): on line 9 only.
    auto coloured = [](const platform::Surface& s, int top, int bottom) {
        int n = 0;
        for (int y = std::max(top, 0); y < bottom; ++y)
            for (int x = 0; x < kPageRight; ++x) {
                const uint32_t c = px(s, x, y);
                n += (c & 0xFF) != ((c >> 8) & 0xFF) || ((c >> 8) & 0xFF) != ((c >> 16) & 0xFF);
            }
        return n;
    };
    EXPECT_GT(coloured(*typed, h + lines[8] - 2, h + lines[9] - 2), 20);
    EXPECT_EQ(coloured(*typed, h + 2, h + lines[8] - 2), 0);
    EXPECT_EQ(coloured(*typed, h + lines[9] - 2, kPageBottom), 0);
    // Found: the page scrolled so that the match (selected: the focus
    // colour's box over its line) stands 20 pixels below the bar, and the
    // line under it is line 10.
    const Box sel = [&] {
        Box b;
        for (int y = h; y < kPageBottom; ++y)
            for (int x = 0; x < kPageRight; ++x)
                if (px(*found, x, y) == 0x3366CCu) {
                    b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                }
        return b;
    }();
    ASSERT_FALSE(sel.empty());
    EXPECT_EQ(sel.top, h + 20);
    const std::vector<int> after = inkBands(*found, 0, kPageRight, sel.bottom + 1, kPageBottom);
    ASSERT_FALSE(after.empty());
    const int shift = lines[9] - after[0];
    EXPECT_EQ(pageShift(*top, *found, 0, kPageRight, sel.bottom + 1, kPageBottom), shift);
    auto foundAgain = shot(again, "found.png");
    ASSERT_TRUE(foundAgain);
    for (int y = h; y < kPageBottom; y += 3) EXPECT_TRUE(rowsEqual(*foundAgain, y, *found, y, 0, kPageRight)) << y;
    // Closed: no bar and no marks, the page where the find left it.
    EXPECT_EQ(coloured(*closed, 0, kPageBottom), 0);
    EXPECT_EQ(pageShift(*found, *closed, 0, kPageRight, sel.bottom + 1, kPageBottom), h);
}

// The find bar's "<" goes back through the matches ">" went through:
// "Line 5" is found on line 5, then on 50 and 51; "<" marks 50 again
// (one line higher in the same view), and once more shows line 5 exactly
// as the first find did.
TEST(ChromeRun, FindBarPreviousGoesBackThroughTheMatches) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("long.xhtml"),
                      kFindBar +
                          "tap 100 12\ntext Line 5\n"
                          "tap 228 12\nscreenshot first.png\ntap 228 12\ntap 228 12\nscreenshot third.png\n"
                          "tap 207 12\nscreenshot back.png\ntap 207 12\nscreenshot again.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    auto first = shot(r, "first.png"), third = shot(r, "third.png"), back = shot(r, "back.png"),
         again = shot(r, "again.png");
    ASSERT_TRUE(first && third && back && again);
    // The first row under the bar (26 rows) holding the selection's colour,
    // -1 for none.
    auto selectionTop = [](const platform::Surface& s) {
        for (int y = 26; y < kPageBottom; ++y)
            for (int x = 0; x < kPageRight; ++x)
                if (px(s, x, y) == 0x3366CCu) return y;
        return -1;
    };
    ASSERT_GT(selectionTop(*first), 0);
    ASSERT_GT(selectionTop(*back), 0);
    EXPECT_LT(selectionTop(*back), selectionTop(*third));
    EXPECT_GT(selectionTop(*back), selectionTop(*third) - 30);
    int differing = 0;
    for (int y = 0; y < kPageBottom; ++y) differing += rowsEqual(*first, y, *third, y, 0, kPageRight) ? 0 : 1;
    EXPECT_GT(differing, 100);
    for (int y = 0; y < kPageBottom; ++y) EXPECT_TRUE(rowsEqual(*again, y, *first, y, 0, kPageRight)) << y;
}

// A slow page: the peer keeps quiet for 18 s before its head, then sends the
// page in two parts 9 s apart. Shot while it loads, the progress strip (16
// rows above the bottom bar) shows the done part in the load pattern: while
// connecting the percent climbs a step every 300 ms but stops at 51; while
// receiving a step every 100 ms up to 80. The strip leaves with the load.
TEST(ChromeRun, ProgressStripShowsWhileASlowPageLoads) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    std::string body = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>";
    for (int i = 1; i <= 30; ++i) body += "<p>Slow line " + std::to_string(i) + ".</p>";
    peer.setCanned("slow.xhtml", body + "</body></html>");
    peer.setCanned("start.xhtml",
                   "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
                   "<p>Start</p></body></html>");
    vtest::AppOptions o;
    o.timeoutMs = 180000;
    const vtest::AppRun r = vtest::runApp(peer.url("/page/start.xhtml"),
                                          "screenshot idle.png\n"
                                          "nowait open " +
                                              peer.url("/slow-page/slow.xhtml?head=18000&pieces=2&every=9000") +
                                              "\n"
                                              "nowait wait 16000\n"
                                              "nowait screenshot connecting.png\n"
                                              "nowait wait 9000\n"
                                              "nowait screenshot receiving.png\n"
                                              "wait 10\n"
                                              "screenshot done.png\n",
                                          o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Slow line 30."), std::string::npos) << r.text;
    auto idle = shot(r, "idle.png"), connecting = shot(r, "connecting.png"), receiving = shot(r, "receiving.png"),
         done = shot(r, "done.png");
    ASSERT_TRUE(idle && connecting && receiving && done);
    const int stripTop = kPageBottom - 16, row = stripTop + 2;
    // The strip: over the page's band, across the screen, in one fill
    // where nothing is done (its right end).
    for (const auto* s : {connecting.get(), receiving.get()}) {
        EXPECT_EQ(px(*s, 5, stripTop - 1), 0xFFFFFFu);
        EXPECT_NE(px(*s, 239, stripTop), 0xFFFFFFu);
        EXPECT_EQ(px(*s, 239, stripTop), px(*s, 239, kPageBottom - 1));
    }
    // The done part: the pattern (2 pixels on, 2 off, moving) up to the
    // percent's share of the width: its last pixel within one period of it.
    auto doneTo = [&](const platform::Surface& s) {
        int last = -1;
        for (int x = 0; x < 240; ++x)
            if (px(s, x, row) != px(s, 239, row)) last = x;
        return last;
    };
    const int at51 = 240 * 51 / 100, at80 = 240 * 80 / 100;
    EXPECT_LT(doneTo(*connecting), at51);
    EXPECT_GE(doneTo(*connecting), at51 - 4);
    EXPECT_LT(doneTo(*receiving), at80);
    EXPECT_GE(doneTo(*receiving), at80 - 4);
    // Loaded: the strip is gone, the page has its band back.
    for (int y = stripTop; y < kPageBottom; ++y) EXPECT_EQ(px(*done, 200, y), 0xFFFFFFu) << y;
    for (int y = stripTop; y < kPageBottom; ++y) EXPECT_EQ(px(*idle, 200, y), 0xFFFFFFu) << y;
}

// With two windows, Up on a page at its top gives the tabs the keyboard
// focus: Left and Right then go to the previous and the next window, and the
// right menu (the keypad's 1) opens the window menu under the current tab. Down gives the page its focus back, and the
// right menu is no longer the bar's: the keypad's 1 goes to the start page, whose focused box takes it as
// typed and opens the search page with it.
TEST(ChromeRun, TabsTakeTheFocusAndOpenTheWindowMenuUnderTheCurrentTab) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          newWindow() +  // window 2, current
                                              "screenshot two.png\n"
                                              "key Up\n"
                                              "key Left\n"  // the tabs' keys: the previous window
                                              "dump-text left.txt\n"
                                              "key Right\n"  // and the next one again
                                              "dump-text right.txt\n"
                                              "screenshot focused.png\n" +
                                              kRightMenu +
                                              "screenshot menu.png\n"
                                              "key Escape\n"
                                              "key Down\n"
                                              "screenshot back.png\n" +
                                              kRightMenu + "dump-text search.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("left.txt")).find("Go to the second page"), std::string::npos);
    EXPECT_EQ(vtest::readFile(r.file("right.txt")).find("Go to the second page"), std::string::npos);
    auto two = shot(r, "two.png"), focused = shot(r, "focused.png"), menu = shot(r, "menu.png"),
         back = shot(r, "back.png");
    ASSERT_TRUE(two && focused && menu && back);
    auto changedFrom = [&](const platform::Surface& before, const platform::Surface& s, int left, int top, int right,
                           int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += px(s, x, y) != px(before, x, y);
        return n;
    };
    auto changed = [&](const platform::Surface& s, int left, int top, int right, int bottom) {
        return changedFrom(*two, s, left, top, right, bottom);
    };
    // With the focus the strip changed (the current tab shows it), and only
    // the second tab's place.
    EXPECT_GT(changed(*focused, 121, 0, 240, 22), 500);
    EXPECT_EQ(changed(*focused, 0, 0, 119, 22), 0);
    // The window menu: under the strip (24 high), from x = 1 x 240 / 2 on
    // (the second tab's place); the strip and the page left of it as they
    // were before it opened.
    EXPECT_GT(changedFrom(*focused, *menu, 120, 24, kPageRight, 60), 500);
    EXPECT_EQ(changedFrom(*focused, *menu, 0, 24, 118, 200), 0);
    EXPECT_EQ(changedFrom(*focused, *menu, 0, 0, 240, 24), 0);
    // Closed and the focus back on the page: all as before.
    EXPECT_EQ(changed(*back, 0, 0, 240, 320), 0);
    // The search page, with the typed 1 in its field.
    const std::string search = vtest::readFile(r.file("search.txt"));
    EXPECT_NE(search.find("No search engine is configured\n1\n"), std::string::npos) << search;
}

// The find bar's text is the bar's own: typed and found while a field of the
// page has the focus, it does not go into the field when the bar closes.
TEST(ChromeRun, FindTextStaysOutOfThePagesFocusedField) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          // The menu over a focused field is the field's own
                                          // (Paste, Copy): the bar first, then the field.
                                          kFindBar +
                                              "tap 80 120\n"  // the name field (below the bar): focused, its box open
                                              "tap 100 12\n"
                                              "text Plain\n"
                                              "tap 228 12\n"
                                              "screenshot found.png\n" +
                                              kCloseFindBar);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Name: Ana Send"), std::string::npos) << r.text;
    // The text was found: the match is marked in the focus colour on its
    // line (rows 80 to 100 under the bar; the field's focus frame, in the
    // same colour, starts below it).
    auto found = shot(r, "found.png");
    ASSERT_TRUE(found);
    int marked = 0;
    for (int y = 80; y < 100; ++y)
        for (int x = 0; x < kPageRight; ++x) marked += px(*found, x, y) == 0x3366CCu;
    EXPECT_GT(marked, 20);
}

namespace {

// The box around the dark ink (text, the caret) that `after` has on the
// page where `before` had none, from row `top` down, left of `right`.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink newInk(const platform::Surface& before, const platform::Surface& after, int top, int right = kPageRight) {
    auto dark = [](uint32_t c) { return (c & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && ((c >> 16) & 0xFF) < 0x80; };
    Ink k;
    for (int y = top; y < kPageBottom; ++y)
        for (int x = 0; x < right; ++x)
            if (dark(px(after, x, y)) && !dark(px(before, x, y)))
                k.left = std::min(k.left, x), k.top = std::min(k.top, y), k.right = std::max(k.right, x),
                k.bottom = std::max(k.bottom, y);
    return k;
}

}  // namespace

// The edit box of a tapped field stands over the field, also when the find
// bar pushes the page down: the word typed changes the same pixels as
// without the bar, that much lower.
TEST(ChromeRun, EditBoxFollowsThePageUnderTheFindBar) {
    VORLA_START_FIXTURE_SITE();
    const std::string typing = "text Www\nscreenshot typed.png\n";
    // The name field is the page's last line: at y 96 without the bar.
    const vtest::AppRun plain =
        vtest::runApp(vtest::fixtureUrl("page.xhtml"), "screenshot before.png\ntap 80 96\n" + typing);
    const vtest::AppRun barred =
        vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                      "screenshot top.png\n" + kFindBar + "screenshot before.png\ntap 80 120\n" + typing);
    ASSERT_EQ(plain.status, 0) << plain.errors;
    ASSERT_EQ(barred.status, 0) << barred.errors;
    auto top = shot(barred, "top.png"), before = shot(barred, "before.png"), typed = shot(barred, "typed.png");
    auto plainBefore = shot(plain, "before.png"), plainTyped = shot(plain, "typed.png");
    ASSERT_TRUE(top && before && typed && plainBefore && plainTyped);
    const int h = pageShift(*before, *top, 0, kPageRight, 0, 200);
    ASSERT_GT(h, 10);
    const Ink want = newInk(*plainBefore, *plainTyped, 0);
    ASSERT_GE(want.right, want.left) << "typing changed nothing";
    const Ink got = newInk(*before, *typed, h);
    EXPECT_EQ(got.top, want.top + h);
    EXPECT_EQ(got.bottom, want.bottom + h);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.right, want.right);
}

// On a page scrolled down to its field (blank paragraphs above and below it), the
// word typed stands on the field's line, beside its label (the only other
// ink on the page).
TEST(ChromeRun, EditBoxFollowsAScrolledPage) {
    VORLA_START_FIXTURE_SITE();
    std::string script;
    for (int i = 0; i < 20; ++i) script += "key Down\n";
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("lowfield.xhtml"),
                      script + "screenshot before.png\nkey Enter\ntext Www\nscreenshot typed.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    auto before = shot(r, "before.png"), typed = shot(r, "typed.png");
    ASSERT_TRUE(before && typed);
    const Ink word = newInk(*before, *typed, 0);
    ASSERT_GE(word.right, word.left) << "the typed word is not on the screen";
    // "Nam": all the dark ink left of the field.
    platform::Surface white(typed->width(), typed->height());
    white.fill(0xFFFFFFFFu);
    const Ink label = newInk(white, *typed, 0, 30);
    ASSERT_GE(label.right, label.left);
    // The caret, part of the new ink, reaches a little below the baseline.
    EXPECT_NEAR(word.top, label.top, 2);
    EXPECT_GE(word.bottom, label.bottom);
    EXPECT_LT(word.bottom, label.bottom + 10);
    EXPECT_GT(word.left, label.right);
}

namespace {

// The caption ink of a tab: in its band, the pixels that differ from the
// tab's own fill at its left edge on the same row. The box and the mask.
struct Caption {
    int left = 1 << 30, right = -1;
    std::vector<bool> mask;
};
Caption captionOf(const platform::Surface& s, int tabLeft, int tabRight, int top, int bottom) {
    Caption c;
    for (int y = top; y < bottom; ++y)
        for (int x = tabLeft + 3; x < tabRight - 3; ++x) {
            const bool ink = px(s, x, y) != px(s, tabLeft + 2, y);
            c.mask.push_back(ink);
            if (ink) c.left = std::min(c.left, x), c.right = std::max(c.right, x);
        }
    return c;
}

}  // namespace

// Seven windows: seven tabs 32 wide from x = 2, 2 apart, each captioned with
// its number (one narrow figure centred in the tab, a different one in
// each); a tap on the first tab shows the first window. (The Black skin
// draws the current tab like the others.)
TEST(ChromeRun, SevenWindowsReadOneToSevenAndATapSwitches) {
    VORLA_START_FIXTURE_SITE();
    std::string script;
    for (int i = 0; i < 5; ++i) script += newWindow();
    script += openInNewWindow(vtest::fixtureUrl("second.xhtml"));
    script += "screenshot seven.png\ndump-text seventh.txt\n";
    script += "tap 18 12\n";
    script += "screenshot first.png\n";
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"), script);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("seventh.txt")).find("This is the second page."), std::string::npos);
    EXPECT_NE(r.text.find("Go to the second page"), std::string::npos) << r.text;
    auto seven = shot(r, "seven.png"), first = shot(r, "first.png");
    ASSERT_TRUE(seven && first);
    // t = (240 - 12 - 4) / 7 = 32, the row starting at (240 - 224 - 12) / 2
    // = 2; tab i covers x + 1 to x + 31 with x = 2 + 34 i, captions from
    // the tab's top + 7 in the 24 rows of the strip.
    std::vector<Caption> captions;
    for (int i = 0; i < 7; ++i) {
        const int x = 2 + 34 * i;
        const Caption c = captionOf(*seven, x + 1, x + 31, 5, 18);
        ASSERT_LE(c.left, c.right) << "no caption on tab " << i;
        EXPECT_LE(c.right - c.left + 1, 10) << i;  // one figure, not a title
        EXPECT_NEAR((c.left + c.right) / 2.0, x + 16, 3) << i;
        for (const Caption& other : captions) EXPECT_NE(other.mask, c.mask) << i;
        captions.push_back(c);
    }
    // Between the tabs, the strip's own fill.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(px(*seven, 2 + 34 * i + 32, 12), px(*seven, 0, 12)) << i;
    // The tap made the first window current (the dump above); the strip
    // still holds the seven tabs and their captions.
    for (int i = 0; i < 7; ++i) {
        const int x = 2 + 34 * i;
        EXPECT_EQ(captionOf(*first, x + 1, x + 31, 5, 18).mask, captions[size_t(i)].mask) << i;
    }
}

// Eight windows read their numbers too: t = (240 - 14 - 4) / 8 = 27, the
// row from (240 - 216 - 14) / 2 = 5, tab i at x = 5 + 29 i.
TEST(ChromeRun, EightWindowsReadTheirNumbers) {
    VORLA_START_FIXTURE_SITE();
    std::string script;
    for (int i = 0; i < 7; ++i) script += newWindow();
    script += "screenshot eight.png\n";
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"), script);
    ASSERT_EQ(r.status, 0) << r.errors;
    auto eight = shot(r, "eight.png");
    ASSERT_TRUE(eight);
    std::vector<Caption> captions;
    for (int i = 0; i < 8; ++i) {
        const int x = 5 + 29 * i;
        const Caption c = captionOf(*eight, x + 1, x + 26, 5, 18);
        ASSERT_LE(c.left, c.right) << "no caption on tab " << i;
        EXPECT_LE(c.right - c.left + 1, 10) << i;  // one figure, not a title
        EXPECT_NEAR((c.left + c.right) / 2.0, x + 13.5, 3) << i;
        for (const Caption& other : captions) EXPECT_NE(other.mask, c.mask) << i;
        captions.push_back(c);
    }
}

namespace {

// Pixels that differ between two shots in a box.
int differIn(const platform::Surface& a, const platform::Surface& b, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += px(a, x, y) != px(b, x, y);
    return n;
}

}  // namespace

// The download window's bottom bar is its own text soft-key bar: "Menu" at
// the left and the clock in the middle on the Download Manager page (its
// only page: the right key reads "Back", to the window the user came from);
// the two soft keys the new-download page names (OK and Cancel) in their
// place; the right one of those, pressed, leaves that page: "Menu" is back
// and the right key reads "Back" again, whatever lies ahead, and leaves the
// window for the page the user came from.
TEST(ChromeRun, TheDownloadWindowsOwnSoftKeysFollowItsPages) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "screenshot page.png\n"
                                          "dump-text page.txt\n" +
                                              vtest::menuPath(4, {1}) +  // Actions > Download Manager
                                              "screenshot list.png\n"
                                              "dump-text list.txt\n" +
                                              vtest::menuPath(2) +  // the page's menu: "Open", "New Task"
                                              "screenshot new.png\n"
                                              "dump-text new.txt\n"
                                              "key SoftRight\n"  // "Cancel"
                                              "screenshot back.png\n"
                                              "dump-text back.txt\n"
                                              "key SoftRight\n"  // "Back", out of the window
                                              "screenshot left.png\n"
                                              "dump-text left.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string listText = vtest::readFile(r.file("list.txt"));
    EXPECT_EQ(listText.find("Go to the second page"), std::string::npos) << listText;
    EXPECT_NE(vtest::readFile(r.file("new.txt")).find("URL:"), std::string::npos);
    EXPECT_EQ(vtest::readFile(r.file("back.txt")), listText);
    EXPECT_EQ(vtest::readFile(r.file("left.txt")), vtest::readFile(r.file("page.txt")));
    auto page = shot(r, "page.png"), list = shot(r, "list.png"), fresh = shot(r, "new.png"), back = shot(r, "back.png"),
         left = shot(r, "left.png");
    ASSERT_TRUE(page && list && fresh && back && left);
    // No image bar in the download window: none of its light icons.
    EXPECT_GT(lightIn(*page, 0, kBarY - 13, 240, 320), 50);
    EXPECT_LT(lightIn(*list, 0, kBarY - 13, 240, 320), 10);
    // The bar's captions: light (white, smoothed) on its dark fill, in its
    // lowest rows.
    const int top = 300;
    auto captionAt = [&](const platform::Surface& s, int left, int right) {
        int n = 0;
        for (int y = top; y < 320; ++y)
            for (int x = left; x < right; ++x) {
                const uint32_t c = px(s, x, y);
                n += (c & 0xFF) > 0xA0 && ((c >> 8) & 0xFF) > 0xA0 && ((c >> 16) & 0xFF) > 0xA0;
            }
        return n;
    };
    EXPECT_GT(captionAt(*list, 0, 60), 20);     // Menu
    EXPECT_GT(captionAt(*list, 90, 150), 20);   // the clock
    EXPECT_GT(captionAt(*list, 180, 240), 20);  // Back, to the window the user came from
    // OK and Cancel in place of Menu and the empty key; the clock stays.
    EXPECT_GT(differIn(*fresh, *list, 0, top, 70, 320), 10);
    EXPECT_GT(captionAt(*fresh, 180, 240), 20);
    // Back on the list: Menu as it was, and the right key reads "Back" as
    // it did before the page was opened.
    EXPECT_EQ(differIn(*back, *list, 0, top, 70, 320), 0);
    EXPECT_EQ(differIn(*back, *list, 170, top, 240, 320), 0);
    EXPECT_GT(differIn(*back, *fresh, 170, top, 240, 320), 10);
    // Out of the window: the main window's image bar again.
    EXPECT_GT(lightIn(*left, 0, kBarY - 13, 240, 320), 50);
}

// An internal page's own soft keys take the main window's bottom bar in
// place of the image buttons: the history page's "Clear" (the left soft key
// asks to clear) and "Back" (a tap on its caption goes back to the page,
// whose buttons come back). Nothing of the bar covers the page's rows.
TEST(ChromeRun, APagesOwnSoftKeysTakeTheMainBarAndAnswerKeysAndThePen) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "screenshot page.png\n"
                                          "dump-text page.txt\n" +
                                              vtest::menuPath(4, {3}) +  // History
                                              "screenshot history.png\n"
                                              "key SoftLeft\n"
                                              "dump-text ask.txt\n"
                                              "key Escape\n"
                                              "tap 200 306\n"
                                              "screenshot back.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("ask.txt")), "Tips\nClear all browse history?\nОК\nCancel\n");
    EXPECT_NE(r.text.find("Fixture page"), std::string::npos) << r.text;
    auto page = shot(r, "page.png"), history = shot(r, "history.png"), back = shot(r, "back.png");
    ASSERT_TRUE(page && history && back);
    // Light captions (white, smoothed) at the two ends of the bar, and
    // nothing light between them, where the page's buttons stood.
    auto light = [](const platform::Surface& s, int left, int right) {
        int n = 0;
        for (int y = 300; y < 320; ++y)
            for (int x = left; x < right; ++x) {
                const uint32_t c = px(s, x, y);
                n += (c & 0xFF) > 0xA0 && ((c >> 8) & 0xFF) > 0xA0 && ((c >> 16) & 0xFF) > 0xA0;
            }
        return n;
    };
    EXPECT_GT(light(*history, 0, 70), 20);     // Clear
    EXPECT_GT(light(*history, 170, 240), 20);  // Back
    EXPECT_EQ(light(*history, 80, 160), 0);
    EXPECT_GT(lightIn(*page, 80, 294, 160, 320), 20);
    // The page's first row (the visited page's title) stands above the bar.
    EXPECT_GT(vtest::inkIn(*history, 0, 0, vtest::kPageRight, 24), 50);
    // Back: the page's buttons as they were.
    EXPECT_EQ(differIn(*back, *page, 0, 294, 240, 320), 0);
}

// The window list takes the keys while it is up: its last row ("New
// window") starts selected, Down there wraps to the first row, Up on the
// first wraps to the last and Up again moves to the row above. Rows of 28
// above the 22 of "New window", above the bottom bar; the selected row in
// the Black skin's highlight (F08A00).
TEST(ChromeRun, WindowListKeysWrapAround) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("page.xhtml"), openInNewWindow(vtest::fixtureUrl("second.xhtml")) +
                                                           openInNewWindow(vtest::fixtureUrl("long.xhtml")) + "tap " +
                                                           std::to_string(kWindowX) + " " + std::to_string(kBarY) +
                                                           "\n"
                                                           "screenshot last.png\n"
                                                           "key Down\n"
                                                           "screenshot first.png\n"
                                                           "key Up\nkey Up\n"
                                                           "screenshot third.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    auto last = shot(r, "last.png"), first = shot(r, "first.png"), third = shot(r, "third.png");
    ASSERT_TRUE(last && first && third);
    const int newWindow = kPageBottom - 11;
    auto rowMiddle = [](int row) { return kPageBottom - 22 - 28 * (3 - row) + 14; };
    auto lit = [](const platform::Surface& s, int y) { return px(s, 5, y) == 0xF08A00u; };
    EXPECT_TRUE(lit(*last, newWindow));
    EXPECT_FALSE(lit(*last, rowMiddle(0)));
    EXPECT_TRUE(lit(*first, rowMiddle(0)));
    EXPECT_FALSE(lit(*first, newWindow));
    EXPECT_TRUE(lit(*third, rowMiddle(2)));
    for (int y : {rowMiddle(0), rowMiddle(1), newWindow}) EXPECT_FALSE(lit(*third, y)) << y;
}

// The Parts' formulas against the screenshots, read by the zlib-only reader
// of tests/common/png_probe.py rather than the program's own PNG code, in
// the Black skin's colours (resources/skins/0-black.txt): the current tab's
// two pens (A0A0A0 outside, FFFFFF inside), the other tab's (6A6A6A,
// 3A3A3A), the title bar's two bottom pens (5A5A5A), the scroll bar's frame
// (808080) and fill (F4F4F4).
TEST(ChromeRun, ProbesFindTheFormulasPlacesInTheSkinsColours) {
    VORLA_START_FIXTURE_SITE();
    constexpr uint32_t kPen = 0x5A5A5A, kWhite = 0xFFFFFF;
    constexpr uint32_t kCurrentOuter = 0xA0A0A0, kCurrentInner = 0xFFFFFF, kOtherOuter = 0x6A6A6A,
                       kOtherInner = 0x3A3A3A;
    // Two windows: the strip is font size + 10 high (14 at 240 wide, 28 on
    // the high-resolution 480 x 800), the tab t = (A - 2 - 4) / 2 wide from
    // x0 = (A - 2t - 2) / 2, tab i over (x + 1, top - 2, x + t - 1, bottom -
    // 4) (right and bottom exclusive), framed twice; the strip's fill
    // between the tabs and at both ends.
    struct Case {
        const char* screen;
        bool highRes;
        int strip, tab, first;
        int windowX, barY;  // the bottom bar's window button (its last, at the right)
    } cases[] = {{"240x320", false, 24, 117, 2, kWindowX, kBarY}, {"480x800", true, 38, 237, 2, 435, 775}};
    for (const Case& c : cases) {
        vtest::AppOptions o;
        o.screen = c.screen;
        if (c.highRes) o.extraArgs = {"--dpi", "160"};
        const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                              newWindow(c.windowX, c.barY) + "tap 60 12\nscreenshot tabs.png\n", o);
        ASSERT_EQ(r.status, 0) << c.screen << r.errors;
        const int y = c.strip / 2, x0 = c.first, x1 = x0 + c.tab + 2, b = c.strip;
        const std::vector<vtest::ProbePoint> at = {{x0 + 1, y},
                                                   {x0 + 2, y},
                                                   {x0 + c.tab - 3, y},
                                                   {x0 + c.tab - 2, y},  // tab 0's frames
                                                   {x1 + 1, y},
                                                   {x1 + 2, y},
                                                   {x1 + c.tab - 3, y},
                                                   {x1 + c.tab - 2, y},  // tab 1's
                                                   {x0, y},
                                                   {x0 + c.tab - 1, y},
                                                   {x1, y},
                                                   {x1 + c.tab - 1, y},  // the strip between
                                                   {100, b - 5},
                                                   {100, b - 4},  // a tab's bottom, the strip
                                                   {100, b - 2},
                                                   {100, b - 1},
                                                   {100, b}};  // the two pens; the page
        const std::vector<uint32_t> px = vtest::probePng(r.file("tabs.png"), at);
        // Tab 0 is the current window's (the tap), tab 1 the other's.
        const uint32_t frames[8] = {kCurrentOuter, kCurrentInner, kCurrentInner, kCurrentOuter,
                                    kOtherOuter,   kOtherInner,   kOtherInner,   kOtherOuter};
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(px[i], frames[i]) << c.screen << " at x " << at[i].x;
        for (size_t i = 8; i < 12; ++i) {
            EXPECT_NE(px[i], kCurrentOuter) << c.screen << " at x " << at[i].x;
            EXPECT_NE(px[i], kOtherOuter) << c.screen << " at x " << at[i].x;
            EXPECT_EQ(px[i], px[8]) << c.screen << " at x " << at[i].x;
        }
        EXPECT_EQ(px[12], kCurrentOuter) << c.screen;
        EXPECT_NE(px[13], kCurrentOuter) << c.screen;
        EXPECT_EQ(px[14], kPen) << c.screen;
        EXPECT_EQ(px[15], kPen) << c.screen;
        EXPECT_EQ(px[16], kWhite) << c.screen;
    }
    // A page of 400 lines: the thumb's share of the 264-pixel track would be
    // a few pixels, so it is 30, from under the up arrow (15) at the top and
    // ending on the down arrow (at 294 - 15) once dragged to the end.
    VORLA_START_SCRIPT_PEER();
    std::string lines;
    for (int i = 1; i <= 400; ++i) lines += "<p>Line " + std::to_string(i) + " of a very long page.</p>";
    vtest::scriptPeer().setCanned("probe-long.xhtml", vtest::xhtmlPage("Very long", lines));
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/probe-long.xhtml"),
                                          "screenshot top.png\ndrag 232 30 232 300 600\nscreenshot end.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto top = vtest::probePng(r.file("top.png"), {{232, 15}, {232, 44}, {232, 45}, {225, 30}, {224, 30}});
    EXPECT_EQ(top, (std::vector<uint32_t>{kFrame, kFrame, kBar, kFrame, kWhite}));
    const int endTop = kPageBottom - 15 - 30;
    const auto end = vtest::probePng(r.file("end.png"), {{232, endTop - 1}, {232, endTop}, {232, endTop + 29}});
    EXPECT_EQ(end, (std::vector<uint32_t>{kBar, kFrame, kFrame}));
}

// A window list taller than the page's band: it opens scrolled to its end, a
// flick towards the start stops there (a second one changes nothing), and a
// flick back stops at the end, where the rows look as they did when the list
// opened (apart from "New window", no longer selected once the pen went down
// in the list). Every row has the panel's background, also those beyond the
// list's first screen, and no row's caption is drawn over itself.
TEST(ChromeRun, ATallWindowListFlicksToItsEndsAndItsRowsKeepTheirLook) {
    VORLA_START_FIXTURE_SITE();
    std::string script;
    for (int i = 0; i < 11; ++i) script += newWindow();
    script += "tap " + std::to_string(kWindowX) + " " + std::to_string(kBarY) +
              "\nscreenshot open.png\n"
              "drag 100 60 100 250 80\nwait 1000\nscreenshot top.png\n"
              "drag 100 60 100 250 80\nwait 1000\nscreenshot again.png\n"
              "drag 100 250 100 60 80\nwait 1000\nscreenshot end.png\n";
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"), script);
    ASSERT_EQ(r.status, 0) << r.errors;
    auto open = shot(r, "open.png"), top = shot(r, "top.png"), again = shot(r, "again.png"), end = shot(r, "end.png");
    ASSERT_TRUE(open && top && again && end);
    const int rowsBottom = kPageBottom - 22;  // "New window" below
    EXPECT_GT(differIn(*open, *top, 0, 0, 240, rowsBottom), 1000);
    EXPECT_EQ(differIn(*top, *again, 0, 0, 240, kPageBottom), 0);
    EXPECT_EQ(differIn(*open, *end, 0, 0, 240, rowsBottom), 0);
    // The panel's fill behind the rows' mark squares: never the black of a
    // drawer nothing was painted into.
    for (const auto* s : {open.get(), end.get()})
        for (int y = 0; y < rowsBottom; ++y) EXPECT_NE(px(*s, 2, y), 0u) << y;
}
