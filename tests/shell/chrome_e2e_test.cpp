// The chrome in the real program, driven by its scripted input against the
// fixture site on nginx: the docked scroll bar beside a long page, its
// arrows (one step, then a repeat while the pen is held), the track and a
// thumb drag, and overlay thumbs that leave the page its whole width and
// fade in. Where the page moved is measured on the screenshots: the rows of
// the later shot are the rows of the earlier one, shifted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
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

}  // namespace

TEST(ChromeRun, BottomBarButtonsGoBackForwardAndRefresh) {
    VORLA_START_FIXTURE_SITE();
    const int seconds = logged("GET /site/second.xhtml ");
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "screenshot first.png\n"
                                          "open " + vtest::fixtureUrl("second.xhtml") + "\n"
                                          "tap " + std::to_string(kBackX) + " " + std::to_string(kBarY) + "\n"
                                          "dump-text back.txt\n"
                                          "tap " + std::to_string(kForwardX) + " " + std::to_string(kBarY) + "\n"
                                          "dump-text forward.txt\n"
                                          "tap " + std::to_string(kRefreshX) + " " + std::to_string(kBarY) + "\n");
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
    vtest::storeSettings(profile, "50=2");  // the left soft key: row 2, "Back"
    vtest::AppOptions o;
    o.profile = profile;
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "open " + vtest::fixtureUrl("second.xhtml") + "\n"
                                          "dump-text second.txt\n"
                                          "key SoftLeft\n",
                                          o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("second.txt")).find("This is the second page."), std::string::npos);
    EXPECT_NE(r.text.find("Go to the second page"), std::string::npos) << r.text;
    // The custom-soft-keys byte (43) is set in the stored record.
    const std::string hex = vtest::commandOutput("python3 " + kPack + " read " + profile + "/registry.db");
    ASSERT_GE(hex.size(), 2u * 44) << hex;
    EXPECT_EQ(hex.substr(2 * 43, 2), "01") << hex;
    EXPECT_EQ(hex.substr(2 * 50, 2), "02") << hex;
}

TEST(ChromeRun, WindowCountFollowsNewAndClosedWindowsAndTheListShowsThem) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "screenshot one.png\n"
                                          "command 769\n"
                                          "screenshot two.png\n"
                                          "tap " + std::to_string(kWindowX) + " " + std::to_string(kBarY) + "\n"
                                          "screenshot list.png\n"
                                          "tap 230 258\n"  // row 2's close square
                                          "screenshot closed.png\n"
                                          "tap 100 100\n"  // outside the panel: it goes
                                          "screenshot gone.png\n"
                                          "command 769\n"
                                          "command 776\n"
                                          "screenshot again.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    auto one = shot(r, "one.png"), two = shot(r, "two.png"), list = shot(r, "list.png"),
         closed = shot(r, "closed.png"), gone = shot(r, "gone.png"), again = shot(r, "again.png");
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
    // After the close only "New window" is left: the rows above it show the page again.
    EXPECT_EQ(px(*closed, 5, vtest::kPageBottom - 5), 0xF08A00u);
    EXPECT_EQ(px(*closed, 5, vtest::kPageBottom - 78 + 5), px(*one, 5, vtest::kPageBottom - 78 + 5));
    // A tap outside the panel hides it.
    EXPECT_EQ(px(*gone, 5, vtest::kPageBottom - 5), px(*one, 5, vtest::kPageBottom - 5));
}

TEST(ChromeRun, TabsShowWithTwoWindowsSwitchAndADoubleTapCloses) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                                          "screenshot one.png\n"
                                          "command 769\n"  // a new window with the start page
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
    auto one = shot(r, "one.png"), two = shot(r, "two.png"), back = shot(r, "back.png"),
         closed = shot(r, "closed.png");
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
