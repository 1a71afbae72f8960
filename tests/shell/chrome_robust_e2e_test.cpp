// The chrome under rough use, in the real program (headless, under the
// sanitizers of this build) against the fixture site: the window resized
// down to one pixel and back, as many windows as the program allows and more,
// and a seeded random run of pen, key and command events over the chrome and
// a page. Each must end by itself, in bounded time, without a sanitizer
// report; the random run prints its seed (VORLA_SEED=N runs that seed again,
// VORLA_SEED=random a new one).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/app_run.h"
#include "platform/png.h"

namespace {

platform::SurfacePtr shot(const vtest::AppRun& r, const std::string& name) {
    const std::string bytes = vtest::readFile(r.file(name));
    return platform::decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// What the sanitizers (and the program's own crash paths) would have said.
void expectNoReport(const vtest::AppRun& r) {
    for (const char* word : {"Sanitizer", "runtime error", "LeakSanitizer", "Segmentation", "Aborted"})
        EXPECT_EQ(r.errors.find(word), std::string::npos) << word << "\n" << r.errors;
}

// The roads a user takes at 240 x 320. A new window: the bottom bar's window
// button (the list of windows, whose last row "New window" starts selected).
const std::string kWindowList = "tap 216 307\n";
const std::string kNewWindow = kWindowList + "key Enter\n";
// The current window closed by its close square in the list of windows
// (the second row's, of two), and the list closed by a tap outside it. The
// keypad's "#" then "6" would be typed into the new window's start-page box.
const std::string kCloseWindow = kWindowList + "tap 230 258\ntap 100 100\n";
// The find bar opened or closed: Menu > Tools > Find.
const std::string kFindBar = vtest::menuPath(5, {2});
// An address in a new window: typed into the address entry (Menu > Open
// URL), then "OK".
std::string openInNewWindow(const std::string& url) {
    return kNewWindow + vtest::menuPath(1) + "text " + url + "\nkey SoftLeft\n";
}

}  // namespace

// Down to one pixel and back: nothing is divided by a size that became 0,
// and the page comes back where it was.
TEST(ChromeRobust, AWindowResizedToOnePixelAndBackShowsThePageAgain) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("long.xhtml"),
                                          "screenshot before.png\n" + kNewWindow +  // two windows: the tabs show too
                                              kCloseWindow + kFindBar +             // and the find bar
                                              "resize 1 1\n"
                                              "tap 0 0\n"
                                              "drag 0 0 5 5 50\n"
                                              "key Escape\n"
                                              // No button is in reach at one pixel: the window
                                              // comes by its command.
                                              "command 769\n"
                                              "resize 3 2\n" +
                                              kFindBar +           // closed first: its open field would take the keys
                                              "key Hash\nkey 6\n"  // and the window closed: the keypad's "#6"
                                              "screenshot tiny.png\n"
                                              "resize 240 320\n"
                                              "screenshot after.png\n");
    ASSERT_NE(r.status, -1) << r.errors;
    EXPECT_EQ(r.status, 0) << r.errors;
    expectNoReport(r);
    EXPECT_NE(r.text.find("Line 1 of a long page."), std::string::npos) << r.text;
    auto before = shot(r, "before.png"), tiny = shot(r, "tiny.png"), after = shot(r, "after.png");
    ASSERT_TRUE(before && tiny && after);
    EXPECT_EQ(tiny->width(), 3);
    EXPECT_EQ(tiny->height(), 2);
    // The same page, the same place, the same chrome.
    ASSERT_EQ(after->width(), 240);
    int differ = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x) differ += (before->pixel(x, y) & 0xFFFFFF) != (after->pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
}

// More windows than the program keeps (255): the later ones are refused, the
// tabs of so many windows have no room and are not drawn, and closing them
// all goes back to one window.
TEST(ChromeRobust, TwoHundredAndSixtyNewWindowsStopAtTheCap) {
    VORLA_START_FIXTURE_SITE();
    std::string script;
    // Only the count matters here: the windows come and go by their
    // commands (the pen's road to each is the chrome tests').
    for (int i = 0; i < 260; ++i) script += "command 769\n";
    script += "screenshot many.png\n" + kWindowList + "screenshot list.png\nkey Escape\n";
    for (int i = 0; i < 260; ++i) script += "command 776\n";
    script += "screenshot one.png\n";
    vtest::AppOptions o;
    o.timeoutMs = 300000;
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"), script, o);
    ASSERT_NE(r.status, -1) << r.errors;
    expectNoReport(r);
    auto many = shot(r, "many.png"), one = shot(r, "one.png");
    ASSERT_TRUE(many && one);
    // The first window is left, alone: no strip of tabs, its page shown.
    EXPECT_NE(r.text.find("Fixture page"), std::string::npos) << r.text;
    EXPECT_NE(many->pixel(120, 3) & 0xFFFFFF, one->pixel(120, 3) & 0xFFFFFF);
    // The window count (drawn over the bottom bar's last widget) shows a
    // number of three digits against one of one.
    auto inkOfCount = [](const platform::Surface& s) {
        int n = 0;
        for (int y = 320 - 26; y < 320; ++y)
            for (int x = 200; x < 240; ++x) n += (s.pixel(x, y) & 0xFF) > 0x90;
        return n;
    };
    EXPECT_GT(inkOfCount(*many), inkOfCount(*one) + 20);
}

// Random pen, key and command events over the chrome and a page. The run
// must end by itself (it is killed after its time otherwise) without a
// sanitizer report; its seed is printed.
TEST(ChromeRobust, ASeededRandomRunEndsCleanly) {
    VORLA_START_FIXTURE_SITE();
    // A fixed seed, so that the suite is the same on every run (this one
    // closed a window while its main menu was open); VORLA_SEED=N runs
    // another, VORLA_SEED=random a new one.
    uint32_t seed = 1738531830;
    if (const char* s = std::getenv("VORLA_SEED"))
        seed = std::string(s) == "random" ? std::random_device{}() : uint32_t(std::strtoul(s, nullptr, 10));
    std::printf("random chrome run: seed %u (VORLA_SEED=%u runs it again)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char* const kKeys[] = {"Up",     "Down", "Left", "Right", "Enter", "SoftLeft", "SoftRight", "Back",
                                        "Escape", "1",    "5",    "9",     "Hash",  "Star",     "a"};
    // The chrome's and the page's commands: new, next, previous and closed
    // windows, the window list and menu, find, the bar toggles, the
    // overview, back, forward, refresh, the tab keys and the right menu.
    static const int kCommands[] = {769,  770, 772, 776, 2586, 2591, 1568, 1577, 1572, 1573, 1574,
                                    4868, 519, 520, 514, 2578, 2575, 1024, 1025, 1026, 513};
    std::string script;
    for (int i = 0; i < 120; ++i) {
        switch (pick(0, 6)) {
        case 0:
        case 1: script += "tap " + std::to_string(pick(-20, 260)) + " " + std::to_string(pick(-20, 340)); break;
        case 2:
            script += "drag " + std::to_string(pick(0, 239)) + " " + std::to_string(pick(0, 319)) + " " +
                      std::to_string(pick(-10, 250)) + " " + std::to_string(pick(-10, 330)) + " " +
                      std::to_string(pick(30, 300));
            break;
        case 3:
            script += "hold " + std::to_string(pick(0, 239)) + " " + std::to_string(pick(0, 319)) + " " +
                      std::to_string(pick(100, 900));
            break;
        case 4: script += std::string("key ") + kKeys[pick(0, int(std::size(kKeys)) - 1)]; break;
        case 5: script += "command " + std::to_string(kCommands[pick(0, int(std::size(kCommands)) - 1)]); break;
        default: script += "text ab"; break;
        }
        script += "\n";
    }
    vtest::AppOptions o;
    o.timeoutMs = 300000;
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("long.xhtml"), script, o);
    EXPECT_NE(r.status, -1) << "seed " << seed << ": did not end\n" << r.errors;
    expectNoReport(r);
    if (HasFailure()) std::printf("random chrome run failed: seed %u\n", seed);
}

// Titles of any length and content: thousands of characters, control
// characters, an encoded lone surrogate, a character beyond the basic plane
// and one that is not a character at all. The tabs, the window list and the
// switching between the windows draw them without a fault, cut to fit.
TEST(ChromeRobust, WildTitlesInTabsAndTheWindowList) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    std::string wild(3000, 'W');
    wild += "\x01\x02\x1b\x7f \xed\xa0\x80 \xf0\x9f\x98\x80 &#xD800; &#1; &#xFFFF; \xff\xfe";
    wild += std::string(3000, 'X');
    for (const char* name : {"a.xhtml", "b.xhtml"})
        peer.setCanned(name, vtest::xhtmlPage(wild, std::string("<p>Body of ") + name + "</p>"));
    const vtest::AppRun r = vtest::runApp(peer.url("/page/a.xhtml"),
                                          openInNewWindow(peer.url("/page/b.xhtml")) +
                                              "screenshot tabs.png\n"
                                              "tap 216 307\n"  // the window list
                                              "screenshot list.png\n"
                                              "key Up\nkey Up\nkey Down\n"
                                              "tap 100 100\n"
                                              "tap 60 12\n"  // the first window's tab
                                              "key Up\nkey Right\nkey Left\nkey Down\n");
    ASSERT_NE(r.status, -1) << r.errors;
    EXPECT_EQ(r.status, 0) << r.errors;
    expectNoReport(r);
    EXPECT_NE(r.text.find("Body of a.xhtml"), std::string::npos) << r.text;
    auto tabs = shot(r, "tabs.png"), list = shot(r, "list.png");
    ASSERT_TRUE(tabs && list);
    // Two tabs, each with its caption cut inside the tab: the strip's own
    // fill shows between them and at both ends.
    const uint32_t fill = tabs->pixel(0, 12) & 0xFFFFFF;
    EXPECT_NE(tabs->pixel(60, 12) & 0xFFFFFF, fill);
    EXPECT_EQ(tabs->pixel(120, 12) & 0xFFFFFF, fill);
    EXPECT_EQ(tabs->pixel(239, 12) & 0xFFFFFF, fill);
    // The list is up over the page: its rows changed the page's band.
    int changed = 0;
    for (int y = 150; y < vtest::kPageBottom; ++y)
        for (int x = 0; x < 200; x += 2) changed += (tabs->pixel(x, y) & 0xFFFFFF) != (list->pixel(x, y) & 0xFFFFFF);
    EXPECT_GT(changed, 500);
}
