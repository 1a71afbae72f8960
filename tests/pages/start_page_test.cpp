// The start page's pieces in process: the block controls at known pixels
// (two-tone rows, the rounded list button), "..." elision and marquee steps
// with a fixed-advance font and a given clock, the timed jump, and the tag
// and block tables over a real typesetter and history list.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/fake_shell.h"
#include "common/recording_sink.h"
#include "common/temp_dir.h"
#include "net/server_param_store.h"
#include "document/script_action.h"
#include "layout/page_skin.h"
#include "layout/region.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "profile/history_list.h"
#include "net/service_context.h"
#include "platform/clock.h"
#include "render/drawer.h"
#include "render/paint_record.h"
#include "render/font.h"
#include "render/image.h"
#include "render/skin.h"
#include "pages/block_controls.h"
#include "pages/downloads/download_block.h"
#include "pages/start_page.h"

namespace {

MFont* fixedFont() {
    static MFont font(10, 0, MFont::FixedMetrics{6, 10});
    return &font;
}

uint32_t at(MDrawer& d, int x, int y) { return d.getSurface()->pixel(x, y) & 0xFFFFFF; }

struct HistoryContext : IAppContext {
    MHistoryList list;
    MHistoryList* history() override { return &list; }
};

// A tag with its value and the answer handlePageTag gives.
struct TagCase {
    const char16_t* type;
    const char16_t* value;
    int result;
};

// The controls a built page holds, in order.
std::vector<MControl*> controlsOf(MZVPage* page) {
    std::vector<MControl*> out;
    for (int i = 0; i < page->regionCount(); ++i)
        if (auto* r = dynamic_cast<MControlRegion*>(page->regionAt(i))) out.push_back(r->control());
    return out;
}

}  // namespace

TEST(BlockControls, RowsAndListButtonsDrawAtKnownPixels) {
    MSkin::setCurrent(nullptr);
    const MPageSkin skin = MPageSkin::get();
    MBlockControl row;
    row.setup(fixedFont(), CString(u"Row"), CString(u"http://x.test/"), nullptr);
    EXPECT_EQ(row.getPreferredSize().cx, -1);
    EXPECT_EQ(row.getPreferredSize().cy, 14);  // font 10 + margin 4
    for (bool focused : {false, true}) {
        MDrawer d(RECT{0, 0, 100, 20});
        d.fillRectColor(RECT{0, 0, 100, 20}, 0xFEFFFFFF);  // white (all ones would mean no colour)
        row.draw(&d, RECT{0, 0, 100, 20}, focused);
        SCOPED_TRACE(focused);
        EXPECT_EQ(at(d, 0, 0), 0xFFFFFFu);  // inset by one
        EXPECT_EQ(at(d, 90, 4), focused ? 0xE6E6E6u : 0xF4F4F4u);
        EXPECT_EQ(at(d, 90, 15), focused ? 0xF4F4F4u : 0xE6E6E6u);
        EXPECT_EQ(at(d, 1, 10), uint32_t(focused ? skin.focusFramePen[0] : skin.controlFrameColor));
    }

    MBlockListControl button;
    button.setupList(fixedFont(), CString(u"List"), CString(u"ext:page:historyman"));
    EXPECT_EQ(button.getPreferredSize().cy, 20);
    MDrawer d(RECT{0, 0, 160, 24});
    d.fillRectColor(RECT{0, 0, 160, 24}, 0xFEFFFFFF);  // white (all ones would mean no colour)
    button.draw(&d, RECT{0, 0, 160, 24}, false);
    // An eighth in from each side, rounded: the corner stays page white.
    EXPECT_EQ(at(d, 10, 12), 0xFFFFFFu);
    EXPECT_EQ(at(d, 20, 2), 0xFFFFFFu);
    EXPECT_EQ(at(d, 130, 6), 0xF4F4F4u);
    EXPECT_EQ(at(d, 130, 18), 0xE6E6E6u);
    EXPECT_EQ(at(d, 80, 2), uint32_t(skin.controlFrameColor));

    RecordingSink sink;
    row.activate(&sink, 0);
    ASSERT_EQ(sink.opened.size(), 1u);
    EXPECT_EQ(sink.opened[0], u"http://x.test/");
}

TEST(BlockControls, ElisionAndMarqueeSteps) {
    MElidedRowControl row;
    row.setup(fixedFont(), CString(u"abcdefghij"), CString(), nullptr);
    EXPECT_EQ(row.displayFor(60), u"abcdefghij");
    // 40 px: "..." takes 18, three letters fit the 22 left.
    EXPECT_EQ(row.displayFor(40), u"abc...");
    row.text = u"changed";
    EXPECT_EQ(row.displayFor(40), u"abc...");  // kept until the width changes
    EXPECT_EQ(row.displayFor(41), u"cha...");

    MMarqueeControl m;
    m.setup(fixedFont(), CString(u"abcdefghijkl"), CString(), nullptr);  // 72 px
    struct Step {
        uint32_t now;
        bool focused;
        bool redraw;
        int offset;
    } steps[] = {
        {1000, true, true, 1},   {1100, true, false, 1}, {1501, true, true, 2},
        {2002, true, true, 3},   {2503, true, true, 4},  {3004, true, true, 5},
        {3505, true, true, 6},   {4006, true, true, 7},  {4507, true, true, 0},  // past length - 5: back to the start
        {5008, false, false, 0}, {5509, true, true, 1},  {5600, false, true, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(m.step(s.now, s.focused, 30), s.redraw) << s.now;
        EXPECT_EQ(m.offset, s.offset) << s.now;
    }
    MMarqueeControl fits;
    fits.setup(fixedFont(), CString(u"short"), CString(), nullptr);
    for (uint32_t t = 0; t < 5000; t += 501) EXPECT_FALSE(fits.step(t, true, 60));
    EXPECT_EQ(fits.offset, 0);
}

TEST(BlockControls, AFocusedMarqueeRowTooLongForItsRoomAnimatesThroughItsRegion) {
    // The view's animation timer reaches a control through its region: a
    // paint tells whether it moves, a timer tick steps it (at most once per
    // 501 ms) and redraws it.
    MMarqueeControl m;
    m.setup(fixedFont(), CString(u"abcdefghijkl"), CString(), nullptr);  // 72 px
    MControlRegion region(&m);
    region.setGeometry(0, 0, 44, 20);  // 40 px of room for the text
    MDrawer d(RECT{0, 0, 60, 20});
    MPaintRecord focused;
    focused.clip = RECT{0, 0, 60, 20};
    focused.focusedResource = &m;
    MPaintRecord plain = focused;
    plain.focusedResource = nullptr;

    EXPECT_EQ(region.paint(&d, &plain), 1);
    EXPECT_FALSE(region.isAnimated());  // without the focus it stands still
    EXPECT_EQ(region.paintUpdate(&d, &plain), 0);
    EXPECT_EQ(m.offset, 0);

    EXPECT_EQ(region.paint(&d, &focused), 1);
    EXPECT_TRUE(region.isAnimated());
    EXPECT_EQ(region.paintUpdate(&d, &focused), 1);
    EXPECT_EQ(m.offset, 1);
    EXPECT_EQ(region.paintUpdate(&d, &focused), 0);  // the next step is 501 ms away
    EXPECT_EQ(m.offset, 1);

    MMarqueeControl fits;
    fits.setup(fixedFont(), CString(u"short"), CString(), nullptr);  // 30 px
    MControlRegion still(&fits);
    still.setGeometry(0, 0, 44, 20);
    focused.focusedResource = &fits;
    EXPECT_EQ(still.paint(&d, &focused), 1);
    EXPECT_FALSE(still.isAnimated());
}

TEST(StartPageTags, TimedJumpOpensOnceOnTheFirstTickPastItsDelay) {
    JumpTimerRecord jump(5000, CString(u"http://127.0.0.1/home"));
    RecordingSink sink;
    for (int tick = 0; tick < 5; ++tick) jump.doNotify(1000, &sink);
    EXPECT_TRUE(sink.opened.empty());
    jump.doNotify(1000, &sink);
    ASSERT_EQ(sink.opened.size(), 1u);
    EXPECT_EQ(sink.opened[0], u"http://127.0.0.1/home");
    for (int tick = 0; tick < 10; ++tick) jump.doNotify(100000, &sink);
    EXPECT_EQ(sink.opened.size(), 1u);
}

TEST(StartPageTags, TagsAndBlocksFollowTheirTables) {
    HistoryContext context;
    IAppContext::registerContext(&context);
    for (int i = 0; i < 11; ++i) {
        MHistoryEntry e;
        e.title = i == 3 ? CString() : CString::formatted(u"Page %d", i);
        e.url = CString::formatted(u"http://h%d.test/", i);
        e.direct = i % 2;
        context.list.add(e);
    }
    MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
    auto script = std::make_shared<MSuperScriptAction>(page);
    page->setScriptAction(script);
    {
        std::unique_ptr<MTypeSet> ts = newTypeSet(page);
        const TagCase tags[] = {
            {u"show_model", u"login_form", 1},
            {u"show_model", u"traffic_stat", 1},
            {u"show_model", u"no_such", 0},
            {u"no_such", u"x", 0},
            {u"sleep_and_jump", u"", 0},
            {u"sleep_and_jump", u"5|ext:sms/123|hi", 1},
            {u"sleep_and_jump", u"5|file:///etc/passwd", 1},
            {u"sleep_and_jump", u"2|http://127.0.0.1/next", 1},
            {u"show_ad", u"", 0},
            {u"foldstart", u"box", 1},
            {u"show_model", u"history_rec", 1},
            {u"foldend", u"", 1},
        };
        for (const auto& t : tags)
            EXPECT_EQ(handlePageTag(ts.get(), CString(t.type), CString(t.value)), t.result) << CString(t.type).toUtf8();
        ts->finishPage();
    }
    // Only the web address became a timed jump.
    EXPECT_EQ(script->childCount(), 1);
    RecordingSink sink;
    script->doNotify(1000, &sink);
    script->doNotify(1001, &sink);
    ASSERT_EQ(sink.opened.size(), 1u);
    EXPECT_EQ(sink.opened[0], u"http://127.0.0.1/next");

    // Ten history rows, newest first, then "More..." keyed "10".
    std::vector<std::string> rows;
    for (MControl* c : controlsOf(page))
        if (auto* row = dynamic_cast<MElidedRowControl*>(c))
            rows.push_back(row->key.toUtf8() + " " + row->text.toUtf8() + " " + row->url.toUtf8());
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0], "0 \xC2\xBB Page 10 ext:go:zv:http://h10.test/");
    EXPECT_EQ(rows[1], "1 \xC2\xBB Page 9 ext:go:local:http://h9.test/");
    EXPECT_EQ(rows[7], "7 \xC2\xBB Untitled ext:go:local:http://h3.test/");
    EXPECT_EQ(rows[10], "10 \xC2\xBB More... ext:page:historyman");
    page->release();

    // Ten entries: ten rows and no "More...".
    context.list.clear();
    for (int i = 0; i < 10; ++i) {
        MHistoryEntry e;
        e.url = CString::formatted(u"http://k%d.test/", i);
        context.list.add(e);
    }
    page = new MZVPage(RECT{0, 0, 240, 320});
    {
        std::unique_ptr<MTypeSet> ts = newTypeSet(page);
        EXPECT_EQ(createPageBlock(ts.get(), CString(u"history_rec")), 1);
        ts->finishPage();
    }
    EXPECT_EQ(controlsOf(page).size(), 10u);
    page->release();
    IAppContext::registerContext(nullptr);
}

TEST(StartPageTags, StoredPagesJoinThePageAndAPageIncludingItselfEnds) {
    vtest::TempDir store{"stored-tags"};
    for (const char* c : {"include lp_include", "selfinclude lp_self"}) {
        const std::string gencase = std::string(c).substr(0, std::string(c).find(' '));
        const std::string key = std::string(c).substr(gencase.size() + 1);
        ASSERT_EQ(std::system(("/usr/bin/python3 " VORLA_SOURCE_DIR "/tests/peers/stored_page.py " + gencase + " '" +
                               store.file(key) + "' > /dev/null")
                                  .c_str()),
                  0);
    }
    MServerParamStore::instance().open(CString::fromUtf8(store.path()));
    MStartPageTags::install();  // stored pages come through the service: their tags count
    MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
    {
        std::unique_ptr<MTypeSet> ts = newTypeSet(page);
        EXPECT_EQ(handlePageTag(ts.get(), CString(u"show_lp"), CString(u"lp_include")), 1);
        EXPECT_EQ(handlePageTag(ts.get(), CString(u"include_page"), CString(u"a:b:lp_self:rest")), 1);
        EXPECT_EQ(handlePageTag(ts.get(), CString(u"include_page"), CString(u"a:b:lp_missing")), 0);
        EXPECT_EQ(handlePageTag(ts.get(), CString(u"include_page"), CString(u"lp_self")), 0);
        ts->finishPage();
    }
    std::string text;
    for (int i = 0; i < page->regionCount(); ++i) text += page->regionAt(i)->getText().toUtf8() + "|";
    EXPECT_NE(text.find("Included line one|"), std::string::npos) << text;
    int selves = 0;
    for (size_t at = text.find("Self line"); at != std::string::npos; at = text.find("Self line", at + 1)) ++selves;
    EXPECT_EQ(selves, 3) << text;
    page->release();
    IPageTagHandler::registerHandler(nullptr);
}

namespace {

// Records the addresses posted to the window and who asked for each.
struct OpeningApp : FakeUIApp {
    std::vector<CString> opened;
    std::vector<UrlOrigin> origins;
    int postOpenUrlAs(const CString& address, MBrowserZone*, UrlOrigin origin) override {
        opened.push_back(address);
        origins.push_back(origin);
        return 1;
    }
};

}  // namespace

TEST(StartPageTags, DownloadOffersRotateAndOfferTheirFiles) {
    vtest::TempDir store{"stored-ads"};
    ASSERT_EQ(std::system(("/usr/bin/python3 " VORLA_SOURCE_DIR "/tests/peers/stored_page.py ads '" +
                           store.file("sl_download_ad") +
                           "' > /dev/null; /usr/bin/python3 " VORLA_SOURCE_DIR "/tests/peers/stored_page.py ads '" +
                           store.file("other_ads") + "' > /dev/null")
                              .c_str()),
              0);
    MServerParamStore::instance().open(CString::fromUtf8(store.path()));
    MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
    {
        std::unique_ptr<MTypeSet> ts = newTypeSet(page);
        const TagCase tags[] = {
            {u"show_model", u"dw_adv", 1},      // the default key and period
            {u"show_ad", u"7|other_ads", 1},    // its own key and period
            {u"show_ad", u"7|", 1},             // the empty key: no list, nothing added
            {u"show_ad", u"7|missing_ads", 1},  // no such list: nothing added
        };
        for (const auto& t : tags)
            EXPECT_EQ(handlePageTag(ts.get(), CString(t.type), CString(t.value)), t.result)
                << CString(t.value).toUtf8();
        ts->finishPage();
    }
    std::vector<MDownloadBlock*> blocks;
    for (MControl* c : controlsOf(page))
        if (auto* b = dynamic_cast<MDownloadBlock*>(c)) blocks.push_back(b);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0]->period(), 30);
    EXPECT_EQ(blocks[1]->period(), 7);

    // It rotates only once its period has passed, wrapping round the list;
    // the file's logo comes with it, the other offer has none.
    MDownloadBlock& b = *blocks[1];
    EXPECT_TRUE(b.isAnimated());
    const int first = b.index();
    const std::string firstText = CString(b.getValueText()).toUtf8();
    EXPECT_EQ(firstText, first == 0 ? "game1.jar" : "help.txt");
    const uint32_t t0 = platform::tickCount();
    EXPECT_FALSE(b.tick(t0 + 6000));
    EXPECT_EQ(b.index(), first);
    EXPECT_TRUE(b.tick(t0 + 7100));
    EXPECT_EQ(b.index(), 1 - first);
    EXPECT_FALSE(b.tick(t0 + 7200));
    EXPECT_TRUE(b.tick(t0 + 14200));
    EXPECT_EQ(b.index(), first);
    if (b.index() != 0) b.step();
    ASSERT_NE(b.logo(), nullptr);
    int w = 0, h = 0;
    b.logo()->getSize(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);

    // A file is offered for download; an offer named by an address opens it.
    // Both are the service's offers, not the user's choice of address: they
    // open with the service's standing.
    {
        OpeningApp app;
        b.activate(nullptr, 0);
        b.step();
        EXPECT_EQ(b.logo(), nullptr);
        b.activate(nullptr, 0);
        ASSERT_EQ(app.opened.size(), 2u);
        EXPECT_EQ(app.opened[0], u"ext:down:add:http://dl.example/game1.jar|Game one");
        EXPECT_EQ(app.opened[1], u"ext:page:help");
        EXPECT_EQ(app.origins, std::vector<UrlOrigin>(2, UrlOrigin::kService));
    }
    // A bar inside an offer's text stays inside its field.
    {
        auto barred = std::make_unique<MPBAdList>();
        MPBAdItem* item = barred->list.Add();
        item->ad_url = u"game|one.jar";
        item->ad_name = u"http://dl.example/g.jar?k=|cookie|http://elsewhere.example/";
        MDownloadBlock one;
        one.setup(std::move(barred), 30);
        OpeningApp app;
        one.activate(nullptr, 0);
        ASSERT_EQ(app.opened.size(), 1u);
        EXPECT_EQ(app.opened[0],
                  u"ext:down:add:game%7Cone.jar|http://dl.example/g.jar?k=%7Ccookie%7Chttp://elsewhere.example/");
    }

    // Drawn: the green row, the logo's blue at the left, text after it.
    b.step();
    MDrawer d(RECT{0, 0, 200, 30});
    b.draw(&d, RECT{0, 0, 200, 30}, false);
    EXPECT_EQ(at(d, 1, 1), 0xD7F6E6u);
    EXPECT_EQ(at(d, 10, 15), 0x0000FFu);
    page->release();
    MServerParamStore::instance().open(CString());
}
