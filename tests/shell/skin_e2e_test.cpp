// Skins in the real program: the skin menu's commands (4096 + n) change the
// demo page's colours at once, and a number past the built-in skins means
// the first one.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "common/app_run.h"
#include "platform/png.h"

namespace {

platform::SurfacePtr decodeFile(const std::string& path) {
    const std::string bytes = vtest::readFile(path);
    return platform::decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int pixelsOf(const platform::Surface& s, uint32_t rgb) {
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) n += (s.pixel(x, y) & 0xFFFFFF) == rgb;
    return n;
}

// Pixels brighter than light grey in every channel.
int lightIn(const platform::Surface& s, int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom && y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            uint32_t p = s.pixel(x, y);
            n += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0;
        }
    return n;
}

// WCAG 2 contrast of two colours.
double contrast(uint32_t a, uint32_t b) {
    auto lum = [](uint32_t rgb) {
        auto lin = [](uint32_t c8) {
            const double c = c8 / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(rgb >> 16 & 0xFF) + 0.7152 * lin(rgb >> 8 & 0xFF) + 0.0722 * lin(rgb & 0xFF);
    };
    double la = lum(a & 0xFFFFFF), lb = lum(b & 0xFFFFFF);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// Skin n chosen as a user chooses it: Settings is the main menu's sixth row,
// Skin the third of its submenu (opened on its first row); the skins follow
// in order (Down passes over the separator before the last, Night).
std::string chooseSkin(int n) { return vtest::menuPath(6, {2, n}); }

}  // namespace

// In every skin the bottom bar's icons stand out from the bar: in the
// middle of each icon's cell, the pixel that differs most from the bar's
// own colour on that row is at least 3:1 from it.
TEST(SkinRun, TheBottomBarsIconsReadOnTheBarInEverySkin) {
    std::string script = "screenshot s0.png\n";
    for (int n = 1; n < 4; ++n) script += chooseSkin(n) + "screenshot s" + std::to_string(n) + ".png\n";
    const vtest::AppRun r = vtest::runApp("", script);
    ASSERT_EQ(r.status, 0) << r.errors;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        auto s = decodeFile(r.file("s" + std::to_string(n) + ".png"));
        ASSERT_TRUE(s);
        // The bar's 26 rows at the bottom; five icons across it (menu, home,
        // back, forward, refresh) about 39 pixels apart from x 20, the
        // bar's colour at its left edge.
        const int top = s->height() - 26;
        for (int i = 0; i < 5; ++i) {
            const int centre = 20 + i * 393 / 10;
            double best = 0;
            for (int y = top + 6; y < s->height() - 6; ++y)
                for (int x = centre - 8; x <= centre + 8; ++x)
                    best = std::max(best, contrast(s->pixel(x, y), s->pixel(1, y)));
            EXPECT_GE(best, 3.0) << "icon " << i;
        }
    }
}

TEST(SkinRun, EachSkinShowsItsPageColours) {
    const std::string demo = std::string("file://") + VORLA_SOURCE_DIR "/resources/demo/index.xhtml";
    const vtest::AppRun r = vtest::runApp(demo, "screenshot s0.png\n" + chooseSkin(1) + "screenshot s1.png\n" +
                                                    chooseSkin(2) + "screenshot s2.png\n" + chooseSkin(3) +
                                                    "screenshot s3.png\n"
                                                    // No row sends a number past the skins: only the
                                                    // command itself can.
                                                    "command 4194\nscreenshot s4.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Welcome to vorla"), std::string::npos) << r.text;
    // The page backgrounds of Black, Pink, Classic, Night, and Black again
    // for skin 98, as written in resources/skins (group FF00000B's first value).
    const uint32_t back[] = {0xFFFFFF, 0xFFF5FA, 0xF3F6FB, 0x121417, 0xFFFFFF};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto s = decodeFile(r.file("s" + std::to_string(i) + ".png"));
        ASSERT_TRUE(s);
        // Probes inside the page's band (the bars take the right and the
        // bottom edges).
        EXPECT_EQ(s->pixel(2, vtest::kPageBottom - 10) & 0xFFFFFF, back[i]);
        EXPECT_EQ(s->pixel(vtest::kPageRight - 3, 160) & 0xFFFFFF, back[i]);
        EXPECT_GT(pixelsOf(*s, back[i]), s->width() * s->height() / 2);
        // Text stays readable: dark ink on the light pages, light ink on Night's.
        if (i == 3)
            EXPECT_GT(lightIn(*s, 0, 120), 200);
        else
            EXPECT_GT(vtest::inkIn(*s, 0, 0, 240, 120), 200);
    }
}

// The chosen skin is kept in the settings record: the next start of the
// same profile shows it from its first page.
TEST(SkinRun, TheChosenSkinIsThereAfterARestart) {
    const std::string demo = std::string("file://") + VORLA_SOURCE_DIR "/resources/demo/index.xhtml";
    const vtest::AppRun first = vtest::runApp(demo, chooseSkin(3));
    ASSERT_EQ(first.status, 0) << first.errors;
    vtest::AppOptions again;
    again.profile = first.file("profile");
    const vtest::AppRun second = vtest::runApp(demo, "", again);
    ASSERT_EQ(second.status, 0) << second.errors;
    auto s = second.png();
    ASSERT_TRUE(s);
    // Night's page background (resources/skins, group FF00000B's first value).
    EXPECT_EQ(s->pixel(2, vtest::kPageBottom - 10) & 0xFFFFFF, 0x121417u);
}

// Night forces its own light text on pages, so it takes a page's own white
// background away too: the page shows on Night's ground, its words light.
TEST(SkinRun, NightShowsAWhitePageOnItsOwnGround) {
    vtest::TempDir dir;
    const std::string page = dir.file("white.xhtml");
    vtest::writeFile(page,
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                     "<head><title>White</title></head><body bgcolor=\"#ffffff\" style=\"background-color: #fff\">"
                     "<p>Words on a white page, in the page's own text colour.</p></body></html>\n");
    const vtest::AppRun r = vtest::runApp("file://" + page, chooseSkin(3));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Words on a white page"), std::string::npos) << r.text;
    auto s = r.png();
    ASSERT_TRUE(s);
    // Night's page background (resources/skins, group FF00000B's first value).
    EXPECT_EQ(s->pixel(2, vtest::kPageBottom - 10) & 0xFFFFFF, 0x121417u);
    EXPECT_GT(pixelsOf(*s, 0x121417), s->width() * s->height() / 2);
    EXPECT_GT(lightIn(*s, 0, 120), 100);
}
