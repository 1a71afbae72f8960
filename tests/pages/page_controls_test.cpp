// The search and check pages' controls at known pixels, with a fixed-advance
// font and a clock the test moves: the engine selector's borders by mask bit
// and its group, the more-results row, the dots (24 pixels apart from
// left + (width - 144) / 2, all lit when done) and the tips panel (red and
// still when failed). Also the settings page's folder rule as a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/recording_sink.h"
#include "layout/page_skin.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/skin.h"
#include "pages/search_controls.h"
#include "pages/settings_page.h"
#include "pages/startup_controls.h"

namespace {

MFont* fixedFont() {
    static MFont font(10, 0, MFont::FixedMetrics{6, 10});
    return &font;
}

uint32_t at(MDrawer& d, int x, int y) { return d.getSurface()->pixel(x, y) & 0xFFFFFF; }

void white(MDrawer& d, const RECT& r) { d.fillRectColor(r, 0xFEFFFFFF); }

// Pixels of red ink, anti-aliased edges included.
int reddish(MDrawer& d, int width, int height) {
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = at(d, x, y);
            n += (rgb >> 16 & 0xFF) > 0xC0 && (rgb >> 8 & 0xFF) < 0x60 && (rgb & 0xFF) < 0x60;
        }
    return n;
}

}  // namespace

TEST(PageControls, EngineSelectorDrawsTheBordersItsMaskNamesAndActsAsAGroup) {
    MSkin::setCurrent(nullptr);
    const uint32_t frame = uint32_t(MPageSkin::get().controlFrameColor);
    auto group = std::make_shared<MSearchEngineControl::Group>();
    MSearchEngineControl a(true, CString(u"Alpha"), CString(u"0"), fixedFont(), group);
    auto* b = new MSearchEngineControl(false, CString(u"Beta"), CString(u"1"), fixedFont(), group);
    EXPECT_EQ(a.getPreferredSize().cy, 18);  // font 10 + 8, no icon
    struct Case {
        uint32_t mask;
        bool left, top, right, bottom;
    } cases[] = {
        {0, false, false, false, false},
        {MSearchEngineControl::kBorderLeft, true, false, false, false},
        {MSearchEngineControl::kBorderTop, false, true, false, false},
        {MSearchEngineControl::kBorderRight, false, false, true, false},
        {MSearchEngineControl::kBorderBottom, false, false, false, true},
        {0x1111, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        b->borderMask = c.mask;
        MDrawer d(RECT{0, 0, 100, 20});
        white(d, RECT{0, 0, 100, 20});
        b->draw(&d, RECT{0, 0, 100, 20}, false);
        EXPECT_EQ(at(d, 0, 10) == frame, c.left);
        EXPECT_EQ(at(d, 50, 0) == frame, c.top);
        EXPECT_EQ(at(d, 99, 10) == frame, c.right);
        EXPECT_EQ(at(d, 50, 19) == frame, c.bottom);
    }
    // The chosen one has its inner box two pixels in.
    MDrawer d(RECT{0, 0, 100, 20});
    white(d, RECT{0, 0, 100, 20});
    a.borderMask = 0;
    a.draw(&d, RECT{0, 0, 100, 20}, false);
    EXPECT_EQ(at(d, 90, 3), uint32_t(MPageSkin::get().buttonFocusColor));
    EXPECT_EQ(at(d, 90, 1), 0xF4F4F4u);

    // Activating one makes it the only chosen one and tells the page, even
    // when it was chosen already.
    RecordingSink sink;
    b->activate(&sink, 0);
    EXPECT_FALSE(a.selected);
    EXPECT_TRUE(b->selected);
    b->activate(&sink, 0);
    EXPECT_EQ(sink.opened,
              (std::vector<CString>{u"ext:script:SearchEngineChange:1", u"ext:script:SearchEngineChange:1"}));
    delete b;
    EXPECT_EQ(group->members.size(), 1u);
}

TEST(PageControls, MoreResultsRowHasItsButtonBoxRightOfTheIcon) {
    MSkin::setCurrent(nullptr);
    const MPageSkin skin = MPageSkin::get();
    MoreResultsItem row;
    row.setup(fixedFont(), CString(), CString(u"ext:page:search:?cdkey=sl_down_search"), nullptr);
    EXPECT_EQ(row.getPreferredSize().cy, 14 + 4);
    MDrawer d(RECT{0, 0, 200, 24});
    row.draw(&d, RECT{0, 0, 200, 24}, false);
    EXPECT_EQ(at(d, 2, 2), uint32_t(skin.controlColor));        // the row
    EXPECT_EQ(at(d, 7, 12), uint32_t(skin.controlFrameColor));  // the box's left edge (no icon: 0 + 7)
    EXPECT_EQ(at(d, 100, 4), uint32_t(skin.controlFrameColor));
    EXPECT_EQ(at(d, 9, 6), uint32_t(skin.buttonColor));
    EXPECT_EQ(row.getValueText(), u"Search more resources");
}

TEST(PageControls, DotsStepEvery501MsAndAreAllLitWhenDone) {
    MProgressDotsControl dots(false, 1000);
    EXPECT_EQ(dots.getPreferredSize().cx, -1);
    EXPECT_EQ(dots.getPreferredSize().cy, 20);
    // The clock wraps in between: differences are unsigned.
    dots.lastStep = 0xFFFFFF00u;
    EXPECT_FALSE(dots.step(0xFFFFFF00u + 500));
    std::vector<int> lit;
    uint32_t now = 0xFFFFFF00u;
    for (int i = 0; i < 8; ++i) {
        now += 501;
        EXPECT_TRUE(dots.step(now));
        lit.push_back(dots.litCount());
    }
    EXPECT_EQ(lit, (std::vector<int>{1, 2, 3, 4, 5, 6, 0, 1}));  // after 5, back to -1: none lit
    // Two lit, at 24-pixel steps from left + (width - 144) / 2.
    dots.stepIndex = 1;
    MDrawer d(RECT{0, 0, 240, 20});
    white(d, RECT{0, 0, 240, 20});
    dots.draw(&d, RECT{0, 0, 240, 20}, false);
    const int start = (240 - 144) / 2;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(d, start + 24 * i + 12, 10), i < 2 ? MProgressDotsControl::kLit : MProgressDotsControl::kUnlit);
        EXPECT_EQ(at(d, start + 24 * i + 2, 10), 0xFFFFFFu);  // between dots
    }
    dots.done = true;
    dots.draw(&d, RECT{0, 0, 240, 20}, false);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(at(d, start + 24 * i + 12, 10), MProgressDotsControl::kLit);
}

TEST(PageControls, TipsRotateEveryThreeSecondsUnlessFailedWhenTheStatusIsRed) {
    MSkin::setCurrent(nullptr);
    MInitTipsControl::setFrame(0);
    MInitTipsControl tips(CString(u"Checking"), false, 100);
    EXPECT_FALSE(tips.step(3100));
    EXPECT_TRUE(tips.step(3101));
    EXPECT_EQ(MInitTipsControl::frame(), 1);
    tips.font = MFontCache::getFont(14, 0);
    MInitTipsControl failed(CString(u"initialized failure"), true, 100);
    failed.font = MFontCache::getFont(14, 0);
    EXPECT_TRUE(failed.step(5000));
    EXPECT_EQ(MInitTipsControl::frame(), 1);  // a failed panel stops the tips
    const int h = failed.getPreferredSize().cy;
    MDrawer d(RECT{0, 0, 240, h});
    failed.draw(&d, RECT{0, 0, 240, h}, false);
    EXPECT_GT(reddish(d, 240, h), 20);
    MDrawer ok(RECT{0, 0, 240, h});
    tips.draw(&ok, RECT{0, 0, 240, h}, false);
    EXPECT_EQ(reddish(ok, 240, h), 0);
}

TEST(SettingsPage, TheDownloadFolderStaysADevicePath) {
    const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
        {u"\\My Documents\\", u"\\My Documents\\"},
        {u"Downloads", u"\\Downloads\\"},
        {u"\\a:b*c?d\"e<f>g|h\\", u"\\abcdefgh\\"},
        {u"\\a/b\\", u"\\a\\b\\"},
        {u"Down/sub", u"\\Down\\sub\\"},
        {u"\\x\\..\\y\\", u""},
        {u"..", u""},
        {u"\\ .. \\", u""},
        {u"\\a..b\\", u"\\a..b\\"},
        {u"\\tab\there\r\n\\", u"\\tabhere\\"},
        {u"", u"\\"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(CString(in).toUtf8());
        EXPECT_EQ(MSysSetPage::cleanFolder(CString(in)), CString(out));
    }
}
