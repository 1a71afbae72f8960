// Menus drawn by the program, end to end: the real program, driven by its
// scripted input, opens the main menu over a page of the fixture site,
// walks it with the keys and picks an item. The expected rows come from the
// menu tables and measure rules (a row 1.5 times the menu font's 14 px
// high, a separator half that); the colours from the skin files.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "platform/png.h"

namespace {

uint32_t rgb(const platform::Surface& s, int x, int y) { return s.pixel(x, y) & 0xFFFFFF; }

// The first colour of a group's value list in a skin file (values counted
// as the file writes them: a gradient is two).
uint32_t skinColour(const std::string& file, const std::string& marker, int word) {
    std::ifstream in(std::string(VORLA_SOURCE_DIR) + "/resources/skins/" + file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string m;
        words >> m;
        if (m != marker) continue;
        std::string v;
        for (int i = 0; i <= word && words >> v;) ++i;
        return uint32_t(std::stoul(v.substr(1), nullptr, 16));
    }
    return 0xFFFFFFFF;
}

constexpr int kRow = 21, kSeparator = 10;  // 1.5 x 14, and half of it

}  // namespace

// Main menu, "Settings", "Skin", "Night": each menu opens where the rules
// put it, the selected row in the skin's menu colours; the choice recolours
// the page and is there again after a restart.
TEST(MenuEndToEnd, MainMenuPicksTheNightSkinAndKeepsIt) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("second.xhtml");
    const vtest::AppRun r = vtest::runApp(page,
                                          "key SoftLeft\nscreenshot main.png\n"  // the left soft key: "Menu"
                                          "key Up\nkey Up\nkey Right\nscreenshot settings.png\n"
                                          "key Down\nkey Down\nkey Right\nkey Up\nscreenshot skin.png\n"
                                          "key Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    platform::SurfacePtr main = r.png("main.png"), settings = r.png("settings.png"), skin = r.png("skin.png");
    ASSERT_TRUE(main && settings && skin);

    // A fresh profile has the first skin. Its menu group: the selected
    // row's two gradients (words 0-1, 2-3), the normal row's two fills
    // (4, 5), the separator pen (10), which also frames each menu.
    auto menu = [](int word) { return skinColour("0-black.txt", "FF000010", word); };
    const uint32_t lit = menu(0), upper = menu(4), lower = menu(5), frame = menu(10);
    // The main menu: seven rows, bottom left on the bottom bar, nothing
    // selected yet.
    const int bottom = vtest::kPageBottom + 1;  // where the bottom bar's view begins
    const int top = bottom - (7 * kRow + 2);
    EXPECT_NE(rgb(*main, 2, top - 1), frame);
    EXPECT_EQ(rgb(*main, 2, top), frame);
    EXPECT_EQ(rgb(*main, 2, bottom - 1), frame);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(rgb(*main, 2, top + 1 + k * kRow), upper) << k;
        EXPECT_EQ(rgb(*main, 2, top + 1 + k * kRow + kRow / 2), lower) << k;
    }
    EXPECT_GT(vtest::inkIn(*main, 4, top + 1, 60, top + 1 + kRow), 10);  // "Open URL"

    // Up twice selects "Settings", the sixth row: lit over its whole height.
    const int settingsRow = top + 1 + 5 * kRow;
    EXPECT_EQ(rgb(*settings, 2, settingsRow - 1), lower);
    EXPECT_EQ(rgb(*settings, 2, settingsRow), lit);
    EXPECT_EQ(rgb(*settings, 2, settingsRow + kRow / 2), menu(2));
    EXPECT_EQ(rgb(*settings, 2, settingsRow + kRow), upper);

    // Skin's menu: Black, Pink, Classic, a separator, Night; Up from the
    // first row wraps to Night, the last, which is lit. Four rows and the
    // separator's half row between the frames.
    int left = -1;
    for (int x = 5; x < 200 && left < 0; ++x)
        if (rgb(*skin, x, 200) == frame) left = x;
    ASSERT_GT(left, 0);
    int frameTop = -1, frameBottom = -1;
    for (int y = top + 1; y < 320 && frameBottom < 0; ++y)
        if (rgb(*skin, left + 1, y) == frame) (frameTop < 0 ? frameTop : frameBottom) = y;
    EXPECT_EQ(frameBottom - frameTop + 1, 4 * kRow + kSeparator + 2);
    EXPECT_EQ(rgb(*skin, left + 1, frameBottom - kRow), lit);
    EXPECT_NE(rgb(*skin, left + 1, frameBottom - kRow - 1), lit);

    // Night is on: the page background is Night's.
    const uint32_t nightPage = skinColour("3-night.txt", "FF00000B", 0);
    platform::SurfacePtr end = r.png();
    ASSERT_TRUE(end);
    EXPECT_EQ(rgb(*end, vtest::kPageRight - 10, vtest::kPageBottom - 10), nightPage);

    // A restart on the same profile shows the page in Night again.
    vtest::AppOptions again;
    again.profile = r.dir->file("profile");
    const vtest::AppRun second = vtest::runApp(page, "", again);
    ASSERT_EQ(second.status, 0) << second.errors;
    platform::SurfacePtr restarted = second.png();
    ASSERT_TRUE(restarted);
    EXPECT_EQ(rgb(*restarted, vtest::kPageRight - 10, vtest::kPageBottom - 10), nightPage);
}

// An open menu follows the window when it is resized: the main menu stays
// on the bottom bar, which moves down with the window's new bottom.
TEST(MenuEndToEnd, AnOpenMenuFollowsTheWindowsNewSize) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("second.xhtml"), "key SoftLeft\nresize 240 400\nscreenshot resized.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    platform::SurfacePtr shot = r.png("resized.png");
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->height(), 400);
    const uint32_t frame = skinColour("0-black.txt", "FF000010", 10);
    const int bottom = 400 - 26 + 1;  // the bottom bar's view begins 26 rows up
    const int top = bottom - (7 * kRow + 2);
    EXPECT_EQ(rgb(*shot, 2, top), frame);
    EXPECT_EQ(rgb(*shot, 2, bottom - 1), frame);
    // Nothing of it is left where it stood in the old size.
    EXPECT_NE(rgb(*shot, 2, vtest::kPageBottom + 1 - (7 * kRow + 2)), frame);
}
