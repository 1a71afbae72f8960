// The menu model and the menus and button bars a page declares through the
// typesetter: item ids, what running an item posts, and what the page ends
// up holding.
#include <gtest/gtest.h>

#include "common/fake_shell.h"
#include "layout/popup_menu.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "layout_fixture.h"
#include "render/font.h"
#include "support/string_utils.h"

using namespace layout_test;

// Exercises the menu model on its own: rows go in through each adding call, then run by id
// (executeCommand) or by position (executeAt), with the fake app recording what was posted.
TEST(PopupMenu, IdsAndRunningItems) {
    FakeUIApp app;
    MPopupMenu m;
    EXPECT_EQ(m.addItem(u"Open", u"ext:script:open"), 0);
    m.addCommand(u"Back", 519);
    m.addSubmenu(u"More", u"second");
    m.addItem(u"Nothing", u"");
    // The null label ends the array, so its third row is not added. assign appends to the four
    // items already there: 4 + 2 = 6, at ids 0xF002 to 0xF007.
    const MPopupMenuRow rows[] = {{u"Reload", u"ext:script:reload", 7}, {u"Home", nullptr, 513}, {nullptr, u"x", 1}};
    m.assign(rows);
    ASSERT_EQ(m.getCount(), 6);
    EXPECT_EQ(m.getItem(0)->menuId, 0xF002u);  // the counter is raised before use
    EXPECT_EQ(m.getItem(5)->menuId, 0xF007u);
    EXPECT_EQ(m.getItem(4)->command, -1);  // a row with an address sends no command
    EXPECT_EQ(m.getItem(5)->command, 513);
    EXPECT_EQ(m.getItem(2)->flags, kMenuItemSubmenu);
    EXPECT_EQ(m.getItem(6), nullptr);
    EXPECT_EQ(m.getItem(-1), nullptr);

    EXPECT_EQ(m.executeCommand(0xF003), 1);  // "Back" posts 519
    EXPECT_EQ(m.executeCommand(0xF002), 1);  // "Open" posts its address
    // The return values differ by level: execute gives 0 when the item has nothing to post, while
    // executeAt gives 1 for any position that holds an item and -1 for one past the end.
    EXPECT_EQ(MPopupMenuItem::execute(m.getItem(3)), 0);
    EXPECT_EQ(m.executeAt(3), 1);  // neither command nor address
    EXPECT_EQ(m.executeAt(6), -1);
    EXPECT_EQ(m.executeCommand(-1), -1);
    // 0xF001 is one below the first id handed out, so it matches no item.
    EXPECT_EQ(m.executeCommand(0xF001), -1);
    auto cmds = app.commands();
    // Four runs reached an item, but the empty one posted nothing either time, which leaves one
    // command and one address.
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].command, 519);
    EXPECT_TRUE(cmds[0].posted);
    EXPECT_EQ(app.postedAddresses(), std::vector<CString>{CString(u"ext:script:open")});

    m.clear();
    EXPECT_EQ(m.getCount(), 0);
    EXPECT_EQ(m.addCommand(u"x", 1), 0);
    EXPECT_EQ(m.getItem(0)->menuId, 0xF008u);  // ids keep counting after clear
}

// Both helpers split at the last dot: "a.b.zvd" gives "zvd" and "a.b". Without a dot the whole
// name counts as the extension and the stem is empty. A slash gets no special treatment, as
// "dir.x/" shows.
TEST(PopupMenu, FileNameParts) {
    struct Case {
        const char16_t *in, *ext, *stem;
    } cases[] = {
        {u"a.txt", u"txt", u"a"},       {u"a.b.zvd", u"zvd", u"a.b"}, {u"noext", u"noext", u""},
        {u".profile", u"profile", u""}, {u"dir.x/", u"x/", u"dir"},   {u"", u"", u""},
        {u"end.", u"", u"end"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(fileExtension(c.in), CString(c.ext));
        EXPECT_EQ(stripExtension(c.in), CString(c.stem));
    }
}

TEST(PageMenus, APageDeclaresItsMenuAndButtonBar) {
    FakeUIApp app;
    // These metrics are set on the font cache itself, not on this page, so the test ends by
    // setting them to 0, 0.
    MFontCache::setFixedMetrics(6, 10);
    Page page(240, 400);
    {
        MTypeSet ts;
        ts.begin(page.page, fixedFont(), 240, 2);
        ts.addMenuItem(u"Stale", u"ext:script:gone");
        ts.beginMenu();  // starts over
        ts.addMenuItem(u"Tools.Reload", u"ext:script:reload");
        ts.addMenuItemPair(u"Sort", u"by name");
        ts.addMenuCommand(u"Back", 519);
        // One row before the null label, appended to the three items above, makes the count of 4
        // checked below.
        const MPopupMenuRow rows[] = {{u"Clear", u"ext:script:clearall", -1}, {nullptr, nullptr, 0}};
        ts.assignMenu(rows);
        ts.addText(u"body");
        const MBtnItemRecord bar1[] = {{u"Old", nullptr, 1, -1, 0}, {nullptr, nullptr, 0, 0, 0}};
        ts.addButtonBarItems(bar1, false);
        const MBtnItemRecord bar2[] = {{u"Clear", u"ext:script:clearall", -1, -1, 2},
                                       {u"Back", nullptr, 519, -1, 0},
                                       {nullptr, u"ignored", 5, 5, 5}};
        // Passing true drops the bar built from bar1, so a lookup of id 1 finds nothing
        // afterwards.
        ts.addButtonBarItems(bar2, true);
        ts.attachMenuToPage();
        EXPECT_EQ(ts.pendingMenu(), nullptr);
        ts.attachMenuToPage();  // nothing pending: the page keeps its menu
        ts.finishPage();
    }
    // The typesetter is gone by now, so the menu and the bar must live on with the page.
    MPopupMenu* menu = page.page->getMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getCount(), 4);
    EXPECT_EQ(menu->getItem(0)->label, CString(u"Tools.Reload"));
    // "Stale" was added first, yet this id is 0xF002: beginMenu restarts the numbering, whereas
    // clear() on a menu lets it run on.
    EXPECT_EQ(menu->getItem(0)->menuId, 0xF002u);
    EXPECT_EQ(menu->getItem(1)->url, CString(u"by name"));
    EXPECT_EQ(menu->getItem(2)->command, 519);
    EXPECT_EQ(menu->getItem(3)->url, CString(u"ext:script:clearall"));
    EXPECT_EQ(menu->executeCommand(int(menu->getItem(3)->menuId)), 1);
    EXPECT_EQ(app.postedAddresses(), std::vector<CString>{CString(u"ext:script:clearall")});

    MBtnBar* bar = page.page->getButtonBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->count(), 2);  // replaced, and the array ends at the null text
    EXPECT_EQ(bar->at(0)->second, CString(u"ext:script:clearall"));
    EXPECT_EQ(bar->at(0)->kind, 2);
    // A button is found by the number in its record's third field, here 519 for "Back".
    ASSERT_NE(bar->findById(519), nullptr);
    EXPECT_EQ(bar->findById(1), nullptr);
    MBtnItemRecord rec{};
    ASSERT_TRUE(bar->getDesc(bar->at(1), &rec));
    EXPECT_EQ(CString(rec.text), CString(u"Back"));
    int stamp = bar->changeStamp();
    bar->touch();
    EXPECT_GT(bar->changeStamp(), stamp);
    MFontCache::setFixedMetrics(0, 0);
}
