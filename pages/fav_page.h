// The bookmarks pages: "ext:page:favman" and "ext:page:fav2" (MFavManPage),
// whose listing and commands belong to FavPageAction; the start page's
// bookmark block attaches the same action.
//
// The listing shows one folder level at a time ("favroot" of the page's
// parameters: empty the top level, "lastview" the ten bookmarks opened
// last, else a folder's name), newest records first. Each row's key is its
// record's storage index ("%d"), or kTopRow ("..."), kRecentRow ("Recent
// Visited") and kRecentItem (rows of the recent view, whose links carry the
// index). The action loads the stored list at each build and writes every
// change back whole ("FAVX") before the page is rebuilt.
//
// Row links carry folder names and addresses URL-encoded, so a '>', ':' or
// '?' in them reaches the action as it was typed.
//
// Opening a bookmark stamps it: one more than the largest stamp, unless it
// already holds it. When the next stamp would reach kRenumberAt, the ten
// most recent keep their order as stamps 10 down to 1, every other record
// gets 0, and the one being opened then gets the next stamp above them.
#pragma once

#include <cstdint>
#include <vector>

#include "document/script_action.h"
#include "profile/favorite_list.h"
#include "shell/local_page.h"
#include "shell/page_requests.h"

class MPopupMenu;
class MTypeSet;
class NameValueList;

class FavPageAction : public MSimpleScriptAction {
public:
    static constexpr int kTopRow = -5, kRecentRow = -3, kRecentItem = -4;
    static constexpr int kBookmarkImage = 23, kFolderImage = 24;
    static constexpr int kRecentRows = 10;
    static constexpr int32_t kRenumberAt = 0x7FFFFFFE;
    // The commands of the edit-page exchange and of the file chooser.
    static constexpr int kEditBookmark = cmd::kEditBookmark, kEditResult = cmd::kBookmarkResult;

    // `params` (the page's parameters) and `page` outlive the action.
    FavPageAction(NameValueList& params, MZVPage* page);
    // On a page that is not the bookmarks page (the start page's block):
    // the action keeps its own parameters, leaves the page's menu alone,
    // and a folder or the recent view opens on the bookmarks page.
    explicit FavPageAction(MZVPage* page);

    // The listing and the page menu into the page being built.
    void buildPage(MTypeSet* typeset);
    // An "ext:script:" address: 1 when handled, -1 otherwise.
    int runScript(const CString& url, MZoneListener* sink);
    // cmd::kBuildContextMenu: the row menu (the caller takes it; 0 without a row); cmd::kBookmarkResult: an
    // edit result. -1 for other commands.
    intptr_t onCommand(int id, intptr_t argument);

    const MFavoriteList& bookmarks() const { return list_; }
    // Stamps record i of `list` as opened (see above); false when nothing
    // changed.
    static bool markOpened(MFavoriteList& list, int i);
    // The recently opened bookmarks, most recent first: storage indexes.
    static std::vector<int> recentIndexes(const MFavoriteList& list);
    // A row's link to a bookmark: "ext:script:clickurl:" i "=" and the
    // encoded "ext:go:local:"/"ext:go:guess:" address.
    static CString bookmarkLink(const MFavoriteRecord& r, int i);
    // The listing's "ext:script:" words.
    static std::vector<CString> scriptWords() {
        return {u"lastview",  u"go",   u"clickurl", u"openbk",   u"del",    u"delall", u"moveto",
                u"newfolder", u"new",  u"edit",     u"mu",       u"md",     u"upsort", u"downsort",
                u"opbk",      u"snyc", u"saveas",   u"loadfrom", u"loadie", u"recom"};
    }

protected:
    int handleUrl(const CString& url, MZoneListener* sink) override { return runScript(url, sink); }
    intptr_t handleCommand(int id, intptr_t argument, MBrowserZone* window) override {
        return (void)window, onCommand(id, argument);
    }

private:
    // The focused row's label; `known` false without a row.
    int focusedLabel(bool* known = nullptr) const;
    bool validIndex(int i) const { return i >= 0 && i < list_.count(); }
    bool inRecentView() const;
    // The page's questions (askForPage): Cancel once the page went away.
    BoxAnswer ask(const CString& text, const CString& caption, BoxKind kind);
    bool yes(const char16_t* question, const char16_t* caption);
    void load();
    void saveAndRefresh();
    // Stores the list; when that fails, the stored list comes back and the
    // user is told. True when stored.
    bool saveOrTell();
    void openBookmark(const CString& link, bool background, MZoneListener* sink);
    void deleteFocused();
    void moveFocused(const CString& folder);
    void moveRow(bool up);
    void openEditor(int kind, int index);
    void applyEdit(const MFavEditRequest& result);
    // The path question: the chosen path comes back in `format`'s "%s".
    void askForFile(uint8_t mode, const char16_t* format);
    void exportTo(const CString& path);
    void importFrom(const CString& path);
    // The links of the desktop's favourites folder, each unless already there.
    void importPlatformFavorites();
    void sendUrl();

    NameValueList ownParams_;
    NameValueList& params_;
    MZVPage* page_;
    bool standalone_ = false;
    MFavoriteList list_;
};

class MFavManPage : public MLocalPage {
public:
    // The page's "ext:script:" words (its own and its listing's), for the page registry.
    static std::vector<CString> scriptWords() {
        std::vector<CString> words = FavPageAction::scriptWords();
        words.emplace_back(u"addcurfav");
        return words;
    }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
};

// The start page's bookmark block: a FavPageAction bound to the page being
// built joins its script object and builds its listing there.
void attachFavPageAction(MTypeSet* typeset);
