// The bookmarks page's action over a real record store: the stamps and
// their renumbering as a table, the recent view's rules, and the listing,
// page menu and row menu of a stored list (written by Python's struct from
// the layout) checked by label, address and order.
#include "platform/command_ids.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/page_host_double.h"
#include "common/peers.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "layout/zv_page.h"
#include "platform/files.h"
#include "layout/popup_menu.h"
#include "profile/favorite_store.h"
#include "pages/block_controls.h"
#include "pages/fav_page.h"
#include "shell/local_page.h"
#include "profile/favorite_list.h"
#include "profile/favorites_import.h"
#include "support/reg_data_store.h"

namespace {

MFavoriteList listOf(std::initializer_list<std::pair<const char*, int32_t>> rows) {
    // Name and stamp; a name starting with '/' is a folder.
    MFavoriteList list;
    for (const auto& [name, time] : rows) {
        MFavoriteRecord r;
        r.name = CString::fromUtf8(name[0] == '/' ? name + 1 : name);
        if (name[0] != '/') r.url = CString::fromUtf8(std::string("http://x.test/") + name);
        r.time = time;
        list.add(r);
    }
    return list;
}

std::vector<int32_t> stamps(const MFavoriteList& list) {
    std::vector<int32_t> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(list.at(i).time);
    return out;
}

// The key is the record's index in the stored list for ordinary rows and a negative number for the
// page's own rows. The defaulted comparison lets whole listings be compared at once.
struct Row {
    std::string text, key, url;
    bool operator==(const Row&) const = default;
};

// Resources of other kinds are passed over, so the result holds the block rows alone, in page
// order.
std::vector<Row> rowsOf(MZVPage* page) {
    std::vector<Row> out;
    for (int i = 0; i < page->resourceCount(); ++i)
        if (auto* row = dynamic_cast<MBlockControl*>(page->resourceAt(i)))
            out.push_back({row->text.toUtf8(), row->key.toUtf8(), row->url.toUtf8()});
    return out;
}

// A null menu gives an empty list, so a row without a menu can be compared like the others.
std::vector<std::pair<std::string, std::string>> itemsOf(const MPopupMenu* menu) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; menu && i < menu->getCount(); ++i)
        out.emplace_back(menu->getItem(i)->label.toUtf8(), menu->getItem(i)->url.toUtf8());
    return out;
}

// Gives a region index, which is what focusIndex takes; it need not equal the resource index. The
// result is -1 when no row has the key.
int regionOfKey(MZVPage* page, const char* key) {
    for (int k = 0; k < page->regionCount(); ++k)
        if (auto* row = dynamic_cast<MBlockControl*>(page->regionAt(k)->getResource()))
            if (row->key.toUtf8() == key) return k;
    return -1;
}

// The order of the members matters: the record store is built on the temporary folder's path, so
// the folder must be made before it and removed after it.
struct FavPage : ::testing::Test {
    vtest::TempDir temp{"vorla-favpage"};
    vtest::ScopedRecordStore profile{temp.path()};
    void SetUp() override { ASSERT_TRUE(profile.open()); }
    // Goes through the address handler, as a followed link would, and returns the page shown last,
    // or null if none was shown.
    MZVPage* open(const char* url) {
        EXPECT_EQ(MLocalPageHandler().handleUrl(CString::fromUtf8(url), &host), 1);
        return host.pages.empty() ? nullptr : host.pages.back();
    }
    RecordingPageHost host;
};

}  // namespace

TEST(FavStamps, OpeningStampsAndRenumbersBeforeTheStampsRunOut) {
    // Two below the largest int32_t. A list whose highest stamp is this one has no room for the
    // next, which forces the renumbering.
    constexpr int32_t kHigh = 0x7FFFFFFD;
    struct Case {
        const char* name;
        MFavoriteList list;
        int open;
        bool changed;
        std::vector<int32_t> after;
    };
    MFavoriteList twelve;
    // Stamps rise with the index up to kHigh at index 11. Renumbering gives that one 10 and index
    // 2 gets 1; index 1 is the eleventh newest and drops to 0, and the opened index 0 goes to 11.
    for (int i = 0; i < 12; ++i) twelve.add(listOf({{"b", kHigh - 11 + i}}).at(0));
    const Case cases[] = {
        {"first open", listOf({{"a", 0}, {"b", 0}}), 1, true, {0, 1}},
        {"the newest again", listOf({{"a", 1}, {"b", 2}}), 1, false, {1, 2}},
        {"an older one", listOf({{"a", 1}, {"b", 2}}), 0, true, {3, 2}},
        {"negative stamps count as none", listOf({{"a", -4}, {"b", 0}}), 0, true, {1, 0}},
        // The next stamp would reach the limit: the recent ones keep their
        // order as 10, 9, ... and the opened one goes above them.
        {"renumbered", listOf({{"a", 3}, {"/f", 0}, {"b", kHigh}, {"c", 5}, {"d", 0}}), 4, true, {8, 0, 10, 9, 11}},
        {"renumbered, the newest reopened", listOf({{"a", 3}, {"b", kHigh - 1}, {"c", kHigh}}), 1, true, {8, 11, 10}},
        // Only ten keep a stamp.
        {"twelve", twelve, 0, true, {11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, since markOpened changes the list in place and the table is const.
        MFavoriteList list = c.list;
        // The result is false only where the opened bookmark already had the highest stamp: {1, 2}
        // with index 1 opened stays as it is. Opening index 0 there gives it 2 + 1 = 3.
        EXPECT_EQ(FavPageAction::markOpened(list, c.open), c.changed);
        EXPECT_EQ(stamps(list), c.after);
    }
}

TEST(FavStamps, TheRecentViewListsOnlyOpenedBookmarksNewestFirstAndAtMostTen) {
    MFavoriteList list = listOf({{"a", 2}, {"/folder", 9}, {"never", 0}, {"b", 7}, {"neg", -1}});
    // The folder is left out in spite of having the highest stamp, 9, and stamps of 0 or below
    // count as never opened. That leaves b with 7 at index 3, then a with 2 at index 0.
    EXPECT_EQ(FavPageAction::recentIndexes(list), (std::vector<int>{3, 0}));
    MFavoriteList many;
    for (int i = 1; i <= 12; ++i) many.add(listOf({{"x", i}}).at(0));
    // Stamps 1 to 12 sit at indexes 0 to 11, so the two oldest, indexes 0 and 1, fall off the end.
    EXPECT_EQ(FavPageAction::recentIndexes(many), (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST_F(FavPage, ListingAndMenusFollowTheFolderShown) {
    MFavoriteList stored;
    auto add = [&](const char* name, const char* url, const char* folder, uint8_t direct) {
        MFavoriteRecord r;
        r.name = CString::fromUtf8(name);
        r.url = CString::fromUtf8(url);
        r.folder = CString::fromUtf8(folder);
        // Chooses the word in the row's link: 1 gives "ext:go:local:" and 0 gives "ext:go:guess:"
        // before the address.
        r.direct = direct;
        stored.add(r);
    };
    add("News", "", "", 0);
    // A bookmark names its folder by the folder's name, and an empty name means the top level.
    add("In news", "http://n.test/a?b=1", "News", 1);
    add("Top > one", "http://t.test/x>y", "", 0);
    add("a.b", "", "", 0);
    ASSERT_TRUE(MFavoriteStore::saveFavoritesX(stored));

    MZVPage* top = open("ext:page:fav2:");
    ASSERT_NE(top, nullptr);
    // Newest first; the link carries the index and the encoded address.
    EXPECT_EQ(rowsOf(top),
              (std::vector<Row>{
                  {"Recent Visited", "-3", "ext:script:lastview"},
                  {"a.b", "3", "ext:script:go:a.b"},
                  {"Top > one", "2", "ext:script:clickurl:2=ext%3ago%3aguess%3ahttp%3a%2f%2ft.test%2fx%3ey"},
                  {"News", "0", "ext:script:go:News"},
              }));
    // These entries end the page menu in every folder; only the ones before them depend on where
    // the page is.
    const std::vector<std::pair<std::string, std::string>> fixed = {
        {"Manage.New Bookmark", "ext:script:new"},
        {"Manage.Delete", "ext:script:del"},
        {"Manage.Edit", "ext:script:edit"},
        {"Manage.New Folder", "ext:script:newfolder"},
        {"Manage.Delete All", "ext:script:delall"},
        {"Manage.Sort Ascend", "ext:script:upsort"},
        {"Manage.Sort Descend", "ext:script:downsort"},
        {"Advanced.Synchronise", "ext:script:snyc"},
        {"Advanced.Bookmark succession", "ext:script:loadie"},
        {"Import", "ext:script:loadfrom"},
        {"Export", "ext:script:saveas"},
    };
    // A dot in a label parts the group from the entry, so the dot in the folder name "a.b" is
    // shown as the full-width U+FF0E. The command keeps the plain dot, since it must match the
    // stored name.
    std::vector<std::pair<std::string, std::string>> want = {
        {"Move Up", "ext:script:mu"},
        {"Move Down", "ext:script:md"},
        {"Open in bg", "ext:script:openbk"},
        {"Move to .News", "ext:script:moveto:News"},
        {"Move to .a\xEF\xBC\x8E"
         "b",
         "ext:script:moveto:a.b"},
    };
    want.insert(want.end(), fixed.begin(), fixed.end());
    EXPECT_EQ(itemsOf(top->getMenu()), want);

    // The row menu: "Send URL" only for a bookmark; none on "Recent Visited".
    auto* action = top->getScriptAction();
    const std::vector<std::pair<std::string, std::string>> rowMenu = {
        {"Open in bg", "ext:script:openbk"}, {"Move Up", "ext:script:mu"}, {"Move Down", "ext:script:md"},
        {"Edit", "ext:script:edit"},         {"Delete", "ext:script:del"},
    };
    auto menuAt = [&](const char* key) {
        // The menu is built for the focused region, so the focus has to be set before the event is
        // sent.
        top->focusIndex = regionOfKey(top, key);
        // The event returns the menu as an integer, and the pointer here takes ownership of it.
        std::unique_ptr<MPopupMenu> menu(
            reinterpret_cast<MPopupMenu*>(action->doEvent(cmd::kBuildContextMenu, 0, nullptr)));
        return itemsOf(menu.get());
    };
    auto withSend = rowMenu;
    withSend.emplace_back("Send URL", "ext:script:recom");
    EXPECT_EQ(menuAt("2"), withSend);
    // Key 0 is the folder News, which has no address to send.
    EXPECT_EQ(menuAt("0"), rowMenu);
    EXPECT_EQ(menuAt("-3"), (std::vector<std::pair<std::string, std::string>>{}));

    // Inside a folder: the way back, its bookmarks, "Move to .Root" and
    // the other folders only.
    MZVPage* inside = open("ext:page:fav2:?favroot=News");
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(rowsOf(inside),
              (std::vector<Row>{
                  {"...", "-5", "ext:script:go"},
                  {"In news", "1", "ext:script:clickurl:1=ext%3ago%3alocal%3ahttp%3a%2f%2fn.test%2fa%3fb%3d1"},
              }));
    const auto menu = itemsOf(inside->getMenu());
    // Stops the test before the entries at 3 and 4 are read from a menu that is too short.
    ASSERT_GE(menu.size(), 5u);
    // Nothing follows "moveto:" because the top level's folder name is empty.
    EXPECT_EQ(menu[3], (std::pair<std::string, std::string>{"Move to .Root", "ext:script:moveto:"}));
    // The literal is split because a hex escape takes in every hex digit after it, and the "b"
    // would become part of \x8E.
    EXPECT_EQ(menu[4].first,
              "Move to .a\xEF\xBC\x8E"
              "b");
    // Five entries and the fixed ones leave no room for a "Move to" News, the folder already
    // shown.
    EXPECT_EQ(menu.size(), 5 + fixed.size());

    // The recent view: the opened bookmark only.
    stored.at(1).time = 4;
    // The page reads the stored list, so the new stamp must be saved before the page is opened.
    ASSERT_TRUE(MFavoriteStore::saveFavoritesX(stored));
    MZVPage* recent = open("ext:page:fav2:?favroot=lastview");
    ASSERT_NE(recent, nullptr);
    const auto rows = rowsOf(recent);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, "-5");
    EXPECT_EQ(rows[1].text, "In news");
    // In this view the key is not the list index; the link still carries index 1 to reach the
    // record.
    EXPECT_EQ(rows[1].key, "-4");
    EXPECT_EQ(rows[1].url.rfind("ext:script:clickurl:1=", 0), 0u);
}

// "loadie": the favourites folder's link files join the list, each once.
TEST_F(FavPage, PlatformFavouritesJoinTheListOnce) {
    vtest::TempDir links{"vorla-favlinks"};
    // The file's name without ".url" becomes the bookmark's name. The address holds a "=" of its
    // own, so the value must run to the end of the line and not stop there.
    vtest::writeFile(links.file("Site.url"), "[InternetShortcut]\r\nURL=http://site.test/?a=b\r\n");
    // A subfolder becomes a folder record, and the links in it carry its name.
    std::filesystem::create_directories(links.file("Work"));
    vtest::writeFile(links.file("Work/Desk.url"), "[InternetShortcut]\r\nURL=http://desk.test/\r\n");
    MRegKey key;
    ASSERT_TRUE(key.create(MRegKey::kDefaultSubkey));
    // The import finds the links through this value, so it is set before the action runs.
    ASSERT_TRUE(key.setString(CString(favorites::kFolderValue), CString::fromUtf8(links.path())));
    MZVPage* page = open("ext:page:fav2:");
    ASSERT_NE(page, nullptr);
    // The second run meets links that are already in the list and must add nothing, yet it still
    // returns 1.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(page->getScriptAction()->doAction(u"ext:script:loadie", &host), 1);
    MFavoriteList stored;
    // Read back from the store, which shows that the action saved the list and did not only change
    // the page.
    ASSERT_TRUE(MFavoriteStore::loadFavorites(stored));
    std::vector<std::string> got;
    for (int i = 0; i < stored.count(); ++i)
        got.push_back(stored.at(i).name.toUtf8() + "|" + stored.at(i).folder.toUtf8() + "|" +
                      stored.at(i).url.toUtf8());
    // Sorted so that the check does not depend on the order in which the links were found.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"Desk|Work|http://desk.test/", "Site||http://site.test/?a=b", "Work||"}));
}
