/*
 * Lists the stored bookmarks as rows and carries out the "ext:script:" words that rows and menus
 * send. A word reaches runScript, which works on list_ through the focused row's label; the
 * changed list is stored whole and a reload is posted, which builds the page afresh from the
 * store. The view being shown lives in the page's parameters and not in the action, because each
 * build makes a new action. Labels are storage indexes, so they fit list_ only while its order is
 * the one the rows were built from. New and edited records take a detour through the edit page and
 * come back to applyEdit as a command.
 */
#include "pages/fav_page.h"
#include "support/file_utils.h"

#include <algorithm>

#include "layout/html_form.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/usage_stats.h"
#include "render/button_bar.h"
#include "render/image.h"
#include "layout/popup_menu.h"
#include "profile/save_failure.h"
#include "profile/favorite_store.h"
#include "pages/block_controls.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/companion_library.h"
#include "shell/menus.h"
#include "shell/ui_app.h"
#include "profile/favorites_import.h"
#include "support/file_request.h"
#include "support/shell_services.h"
#include "support/text_codec.h"
#include "support/string_tokenizer.h"

namespace {

constexpr const char16_t* kRoot = u"favroot";
constexpr const char16_t* kLastView = u"lastview";
constexpr const char16_t* kScript = u"ext:script:";

// A row label as an integer; `bad` for anything but an optional '-' and
// up to nine digits.
int parseLabel(const CString& text, int bad) {
    // Nine digits at most keep the value at 999999999 or less, so the int cannot overflow. "-5"
    // gives -5, while "-", "12a" and an empty text give `bad`.
    std::u16string_view s = text.view();
    const bool negative = !s.empty() && s[0] == u'-';
    if (negative) s.remove_prefix(1);
    if (s.empty() || s.size() > 9) return bad;
    int v = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') return bad;
        v = v * 10 + (c - u'0');
    }
    return negative ? -v : v;
}

// The command word (third ':' field) and everything after the next ':'.
void splitScript(const CString& url, CString& verb, CString& value) {
    // The caller has checked the prefix. "ext:script:go:News" gives "go" and "News";
    // "ext:script:del" gives "del" and an empty value. Only the first colon splits, so a path or
    // an address keeps its own.
    const CString rest = url.Mid(int(std::char_traits<char16_t>::length(kScript)));
    const int colon = rest.Find(u':');
    verb = colon < 0 ? rest : rest.Left(colon);
    value = colon < 0 ? CString() : rest.Mid(colon + 1);
}

MImage* ownedImage(MZVPage* page, int index) {
    std::unique_ptr<MImage> image = uiImage(index);
    // Read before the move below, which empties the smart pointer. The page owns the image from
    // then on, and rows share it by plain pointer.
    MImage* raw = image.get();
    if (raw && page) page->addOwnedObject(std::move(image));
    return raw;
}

// A row of the listing: other rows of the page (the start page's history)
// are no records.
class MFavRowControl : public MElidedRowControl {};

// Null for no resource as well as for a control of another kind, so callers need one test.
MFavRowControl* favRow(MResource* resource) { return dynamic_cast<MFavRowControl*>(resource); }

void addRow(MTypeSet* ts, const CString& text, const CString& link, int label, MImage* icon) {
    auto* row = new MFavRowControl;
    row->setup(ts->currentFont(), text, link, icon);
    // focusedLabel and moveRow read this key back with parseLabel; it is the row's only tie to its
    // record.
    row->key = CString::formatted(u"%d", label);
    ts->addControl(row);
}

// Opens an address once the command that asked for it has returned: a
// rebuild releases the actions of the page, this one among them.
void openLater(const CString& url) { IUIApp::instance().postOpenUrl(url, nullptr); }

}  // namespace

FavPageAction::FavPageAction(NameValueList& params, MZVPage* page) : params_(params), page_(page) {}

// params_ refers to a member of this same object here. The block stays at the top level, because
// runScript sends a named folder and the recent view to the bookmarks page instead of setting
// "favroot".
FavPageAction::FavPageAction(MZVPage* page) : params_(ownParams_), page_(page), standalone_(true) {}

bool FavPageAction::inRecentView() const { return params_.getOrEmpty(CString(kRoot)) == kLastView; }

// Changes in list_ that were not stored are lost here.
void FavPageAction::load() {
    list_.clear();
    MFavoriteStore::loadFavorites(list_);
}

// The save must come before the reload, as the rebuilt page reads the store. The reload is posted
// even when saving failed, and then shows the old list.
void FavPageAction::saveAndRefresh() {
    saveOrTell();
    openLater(CString(u"ext:script:reload:pushview:popview"));
}

// Every caller that changed list_ can go on after a false: list_ is loaded again by then, and the
// message has been shown, so no second one is needed.
bool FavPageAction::saveOrTell() {
    if (MFavoriteStore::saveFavoritesX(list_)) return true;
    // The list shown stays the one stored.
    load();
    tellSaveFailed(u"The bookmarks");
    return false;
}

// ---- stamps

bool FavPageAction::markOpened(MFavoriteList& list, int i) {
    if (i < 0 || i >= list.count()) return false;
    // With a largest stamp of 41 the record gets 42. A largest stamp of 0 means nothing was opened
    // yet, so the record gets 1 even though its own 0 equals the maximum.
    const int32_t m = list.maxTime();
    MFavoriteRecord& record = list.at(i);
    if (m != 0 && record.time == m) return false;
    // The sum is made in 64 bits, since a stored stamp may already be the largest int32_t.
    if (int64_t(m) + 1 < kRenumberAt) {
        record.time = m + 1;
        return true;
    }
    // The ten most recent keep their order as 10 down to 1; the record
    // being opened comes above them all.
    const std::vector<int> recent = recentIndexes(list);
    // Starts at 0 for every record, so those outside the recent ones lose their old stamp. With
    // three recent ones the stamps become 10, 9 and 8, and the opened record then gets 11.
    std::vector<int32_t> stamps(size_t(list.count()), 0);
    for (size_t pos = 0; pos < recent.size(); ++pos) stamps[size_t(recent[pos])] = int32_t(kRecentRows - pos);
    for (int k = 0; k < list.count(); ++k) list.at(k).time = stamps[size_t(k)];
    record.time = list.maxTime() + 1;
    return true;
}

std::vector<int> FavPageAction::recentIndexes(const MFavoriteList& list) {
    MFavoriteList copy = list;
    // Sorting a copy leaves the storage order alone; `order` remembers where each record came
    // from, so the result can name storage indexes.
    for (int k = 0; k < copy.count(); ++k) copy.at(k).order = k;
    copy.sortByTime();
    std::vector<int> out;
    for (int k = 0; k < std::min(copy.count(), int(kRecentRows)); ++k) {
        // The cut to ten comes before this test, so folders and records never opened shorten the
        // answer and are not replaced by later ones. Three opened bookmarks give three indexes.
        const MFavoriteRecord& r = copy.at(k);
        if (!r.isUrlEmpty() && r.time > 0) out.push_back(r.order);
    }
    return out;
}

// openBookmark takes this apart at the first "=", which always follows the index, so the address
// may hold more of them. The index is there for the stamp, the address for the opening.
CString FavPageAction::bookmarkLink(const MFavoriteRecord& r, int i) {
    const CString target = CString(r.direct ? u"ext:go:local:" : u"ext:go:guess:") + r.url;
    return CString::formatted(u"ext:script:clickurl:%d=", i) + urlEncode(target.view());
}

// ---- the listing

void FavPageAction::buildPage(MTypeSet* ts) {
    if (!ts) return;
    ts->setPageTitle(CString(u"Manage"));
    const CString root = params_.getOrEmpty(CString(kRoot));
    load();
    MZVPage* page = ts->getPage();
    MImage* bookmarkIcon = ownedImage(page, kBookmarkImage);
    MImage* folderIcon = ownedImage(page, kFolderImage);

    // Also true in the recent view, so it gets the "..." row too; a "go" without a value leads
    // back to the top level.
    if (!root.IsEmpty())
        addRow(ts, CString(u"..."), CString(u"ext:script:go"), kTopRow, folderIcon);
    else
        addRow(ts, CString(u"Recent Visited"), CString(u"ext:script:lastview"), kRecentRow, folderIcon);

    if (root != kLastView) {
        // Records are added at the end of the list, so walking it backwards puts the newest on
        // top. The label stays the storage index: with three records the rows read 2, 1, 0.
        for (int i = list_.count() - 1; i >= 0; --i) {
            const MFavoriteRecord& r = list_.at(i);
            // The top level takes every folder and the bookmarks filed nowhere; a folder's view
            // takes only bookmarks naming it. Folders therefore never show inside one another.
            const bool shown =
                root.IsEmpty() ? (r.isUrlEmpty() || r.folder.IsEmpty()) : (!r.isUrlEmpty() && r.folder == root);
            if (!shown) continue;
            if (r.isUrlEmpty())
                addRow(ts, r.name, CString(u"ext:script:go:") + urlEncode(r.name.view()), i, folderIcon);
            else
                addRow(ts, r.name, bookmarkLink(r, i), i, bookmarkIcon);
        }
    } else {
        // These rows share one negative label, so validIndex refuses it and deleting, editing or
        // moving does nothing here. Opening still works, as the link holds the real index.
        for (int i : recentIndexes(list_))
            addRow(ts, list_.at(i).name, bookmarkLink(list_.at(i), i), kRecentItem, bookmarkIcon);
    }

    if (standalone_) return;
    ts->beginMenu();
    ts->addMenuItem(CString(u"Move Up"), CString(u"ext:script:mu"));
    ts->addMenuItem(CString(u"Move Down"), CString(u"ext:script:md"));
    ts->addMenuItem(CString(u"Open in bg"), CString(u"ext:script:openbk"));
    if (!root.IsEmpty() && root != kLastView)
        ts->addMenuItem(CString(u"Move to .Root"), CString(u"ext:script:moveto:"));
    // One entry for each folder but the one shown. The link carries the encoded name itself and
    // not the menu label, so moveFocused gets exactly the name that records are filed under.
    for (int i = 0; i < list_.count(); ++i) {
        const MFavoriteRecord& r = list_.at(i);
        if (!r.isUrlEmpty() || r.name == root) continue;
        ts->addMenuItem(CString(u"Move to .") + menuLabelOf(r.name),
                        CString(u"ext:script:moveto:") + urlEncode(r.name.view()));
    }
    static const MPopupMenuRow fixed[] = {
        {u"Manage.New Bookmark", u"ext:script:new", kNoCommand},
        {u"Manage.Delete", u"ext:script:del", kNoCommand},
        {u"Manage.Edit", u"ext:script:edit", kNoCommand},
        {u"Manage.New Folder", u"ext:script:newfolder", kNoCommand},
        {u"Manage.Delete All", u"ext:script:delall", kNoCommand},
        {u"Manage.Sort Ascend", u"ext:script:upsort", kNoCommand},
        {u"Manage.Sort Descend", u"ext:script:downsort", kNoCommand},
        // The service's bookmark synchronisation keeps its word.
        {u"Advanced.Synchronise", u"ext:script:snyc", kNoCommand},
        // The help page names the import of the desktop's shortcuts so.
        {u"Advanced.Bookmark succession", u"ext:script:loadie", kNoCommand},
        {u"Import", u"ext:script:loadfrom", kNoCommand},
        {u"Export", u"ext:script:saveas", kNoCommand},
        {nullptr, nullptr, kNoCommand},
    };
    ts->assignMenu(fixed);
    ts->attachMenuToPage();
}

// ---- commands

int FavPageAction::focusedLabel(bool* known) const {
    // No row and an unreadable key both give -1, which validIndex refuses; `known` tells whether a
    // row had the focus. The labels below -1 come through as they are.
    MFavRowControl* row = page_ ? favRow(page_->getFocusedResource()) : nullptr;
    if (known) *known = row != nullptr;
    return row ? parseLabel(row->key, -1) : -1;
}

bool FavPageAction::yes(const char16_t* question, const char16_t* caption) {
    // Cancel counts as no, so a question whose page went away changes nothing.
    return ask(CString(question), CString(caption), BoxKind::kYesNo) == BoxAnswer::kYes;
}

BoxAnswer FavPageAction::ask(const CString& text, const CString& caption, BoxKind kind) {
    return askForPage(page_, text, caption, kind);
}

// Takes a row's link as bookmarkLink made it, stamps the record and opens the address in a
// background window, through `sink`, or posted when there is no sink.
void FavPageAction::openBookmark(const CString& link, bool background, MZoneListener* sink) {
    const CString prefix(u"ext:script:clickurl:");
    if (!link.StartsWith(prefix.view())) {
        // A folder row's link, for "openbk"; "clickurl" itself without its
        // index and address is nothing to open (opened, it came back here).
        if (background && sink && !isScriptWord(link, u"clickurl")) sink->openUrl(link);
        return;
    }
    const CString rest = link.Mid(prefix.GetLength());
    const int eq = rest.Find(u'=');
    // Refuses a link without an index ("=x") or without an address ("3=").
    if (eq <= 0 || eq + 1 >= rest.GetLength()) return;
    const int index = parseLabel(rest.Left(eq), -1);
    const CString url = urlDecode(rest.Mid(eq + 1).view());
    // Rows link to "ext:go:" addresses only; anything else (another script
    // word, which could lead back here) is not a bookmark.
    if (!url.StartsWith(u"ext:go:")) return;
    // The record to stamp is looked up in the stored list, loaded anew. An index out of range or a
    // failed save only costs the stamp; the bookmark opens all the same.
    load();
    if (validIndex(index) && markOpened(list_, index)) MFavoriteStore::saveFavoritesX(list_);
    if (background) {
        CString target = url;
        IUIApp::instance().sendCommand(cmd::kBackgroundWindow, commandArgument<cmd::kBackgroundWindow>(&target),
                                       nullptr);
    } else if (sink) {
        sink->openUrl(url);
    } else {
        openLater(url);
    }
}

void FavPageAction::deleteFocused() {
    const int i = focusedLabel();
    if (!validIndex(i)) return;
    // A copy, because the removals below shift the records while the folder's name is still
    // compared.
    const MFavoriteRecord r = list_.at(i);
    if (!r.isUrlEmpty()) {
        if (!yes(u"Delete selected bookmark?", u"Tips")) return;
        list_.removeAt(i);
    } else {
        if (!yes(u"Delete selected directory?", u"Tips")) return;
        // Backwards, so a removal moves only records already visited and i stays right until its
        // turn. A folder at 2 with bookmarks at 0 and 5 goes in the order 5, 2, 0.
        for (int k = list_.count() - 1; k >= 0; --k) {
            const MFavoriteRecord& e = list_.at(k);
            if (k == i || (!e.isUrlEmpty() && e.folder == r.name)) list_.removeAt(k);
        }
    }
    saveAndRefresh();
}

// Folder rows and the special rows are left alone, and an empty `folder` means the top level. The
// record is changed first and then checked against namesakes in its new folder.
void FavPageAction::moveFocused(const CString& folder) {
    const int i = focusedLabel();
    if (!validIndex(i) || list_.at(i).isUrlEmpty()) return;
    const CString old = list_.at(i).folder;
    list_.at(i).folder = folder;
    const CString name = list_.at(i).name;
    for (int k = 0; k < list_.count(); ++k) {
        const MFavoriteRecord& e = list_.at(k);
        if (k == i || e.isUrlEmpty() || e.folder != folder || e.name != name) continue;
        const BoxAnswer answer = ask(CString(u"Bookmark with the same title already exists,overwrite it?"),
                                     CString(u"Tips"), BoxKind::kYesNo);
        // Yes drops the other record and keeps the move; No puts the old folder back.
        if (answer == BoxAnswer::kYes)
            list_.removeAt(k);
        else if (answer == BoxAnswer::kNo)
            list_.at(i).folder = old;
        else
            return;
        // Must stop after the first namesake: a removal below i would leave i pointing at the
        // wrong record.
        break;
    }
    saveAndRefresh();
}

// Swaps two records in storage and not two rows. The partner is the neighbour on the page, which
// may be far away in the list: with rows labelled 7, 4 and 2, moving 4 up swaps records 4 and 7.
void FavPageAction::moveRow(bool up) {
    const int from = focusedLabel();
    if (!validIndex(from) || !page_) return;
    // The rows in page order: their region indexes and labels.
    std::vector<std::pair<int, int>> rows;
    int focusedAt = -1;
    {
        // The lock covers only the reading of the regions and is released before anything is
        // changed or stored.
        auto g = page_->lock();
        for (int k = 0; k < page_->regionCount(); ++k) {
            MRegion* region = page_->regionAt(k);
            MFavRowControl* row = region ? favRow(region->getResource()) : nullptr;
            if (!row) continue;
            if (k == page_->focusIndex) focusedAt = int(rows.size());
            rows.emplace_back(k, parseLabel(row->key, -1));
        }
    }
    // The focus may rest on something that is not a listing row; then there is no neighbour to
    // name.
    if (focusedAt < 0) return;
    const int next = focusedAt + (up ? -1 : 1);
    if (next < 0 || next >= int(rows.size())) return;
    const int to = rows[size_t(next)].second;
    // The neighbour may be the "..." or "Recent Visited" row, whose negative label is no record;
    // the first bookmark below it stays where it is.
    if (!validIndex(to)) return;
    std::swap(list_.at(from), list_.at(to));
    // The rows keep their places, so the focus follows the record there;
    // the refresh keeps the view's state.
    page_->focusIndex = rows[size_t(next)].first;
    saveAndRefresh();
}

// An index of -1 leaves the request's own defaults, for a new record. For an existing one the
// fields are copied, and the index travels along so applyEdit can find the record again.
void FavPageAction::openEditor(int kind, int index) {
    MFavEditRequest request;
    request.kind = kind;
    if (validIndex(index)) {
        const MFavoriteRecord& r = list_.at(index);
        request.index = index;
        request.direct = r.direct;
        request.name = r.name;
        request.url = r.url;
        request.folder = r.folder;
    }
    IUIApp::instance().sendCommand(kEditBookmark, commandArgument<kEditBookmark>(&request), nullptr);
}

void FavPageAction::applyEdit(const MFavEditRequest& result) {
    // The edit page may have removed a namesake from the store meanwhile, so the list held here
    // can be out of date.
    load();
    if (result.kind == MFavEditRequest::kNewBookmark || result.kind == MFavEditRequest::kNewFolder) {
        MFavoriteRecord r;
        r.name = result.name;
        r.url = result.kind == MFavEditRequest::kNewFolder ? CString() : result.url;
        r.folder = result.kind == MFavEditRequest::kNewFolder ? CString() : result.folder;
        r.direct = result.direct;
        list_.add(r);
        saveAndRefresh();
        return;
    }
    const int focused = focusedLabel();
    // The focused row comes first; the index from the request serves when the focus is on no row
    // or on one with a negative label.
    const int i = focused >= 0 ? focused : result.index;
    if (!validIndex(i)) {
        // The record is gone or was never there: nothing is stored, the page is only rebuilt.
        openLater(CString(u"ext:script:reload:pushview:popview"));
        return;
    }
    MFavoriteRecord& r = list_.at(i);
    // The stored record decides between bookmark and folder here, not the kind in the result. Only
    // these three fields are written, so the stamp and `direct` stay as they were.
    if (!r.isUrlEmpty()) {
        r.folder = result.folder;
        r.url = result.url;
        r.name = result.name;
    } else {
        // Kept before the name is overwritten. Bookmarks point to their folder by name, so without
        // the renaming below they would belong to a folder that no longer exists and show in no
        // view.
        const CString old = r.name;
        r.name = result.name;
        list_.renameFolder(old, result.name);
    }
    saveAndRefresh();
}

// The first half of saving and loading: `format` is a script word with "%s" for the path, so the
// answer comes back through runScript with a value, and exportTo or importFrom runs then.
void FavPageAction::askForFile(uint8_t mode, const char16_t* format) {
    MFileRequest request;
    request.mode = mode;
    request.extraCommand = format;
    if (mode == MFileRequest::kSave) request.name = u"zvfav";
    IUIApp::instance().sendCommand(cmd::kFileRequest, commandArgument<cmd::kFileRequest>(&request), nullptr);
}

void FavPageAction::exportTo(const CString& path) {
    // Only the device's own files (the address may come from anywhere the
    // page's script is reached from), and a file that is there already
    // only when the user says so.
    if (MLocalPageHandler::pathInsideRoot(path) && fileExists(path) &&
        ask(CString(u"The file already exists. Replace it?"), CString(u"Tips"), BoxKind::kYesNo) != BoxAnswer::kYes)
        return;
    // A path outside the root skipped the question above, so it is tested again here and ends in
    // the failure message without a file being written.
    const bool ok = MLocalPageHandler::pathInsideRoot(path) && list_.exportText(path);
    AppMessageBox(CString(ok ? u"Export success" : u"Unable to check the existence of the file name"), CString(),
                  BoxKind::kOk);
}

void FavPageAction::importFrom(const CString& path) {
    // An import replaces the list and does not add to it. The user agreed to that before the file
    // was chosen.
    list_.clear();
    if (MLocalPageHandler::pathInsideRoot(path) && list_.importText(path)) {
        // Success only once the list is stored.
        if (saveOrTell()) AppMessageBox(CString(u"Import success"), CString(), BoxKind::kOk);
    } else {
        AppMessageBox(CString(u"Import failed,please select a file with valid filename."), CString(), BoxKind::kOk);
        // Brings the stored list back, as list_ was emptied above. When the import worked but the
        // saving failed, saveOrTell has already done this and told the user.
        load();
    }
    openLater(CString(u"ext:script:reload:pushview:popview"));
}

void FavPageAction::importPlatformFavorites() {
    std::vector<FavoriteImportRecord> imported;
    favorites::importIeFavorites(imported);
    for (const FavoriteImportRecord& e : imported) {
        MFavoriteRecord r;
        r.url = e.url;
        r.folder = e.folder;
        r.name = e.name;
        list_.addCopy(r);
    }
    // Stored before the message below, so the box reports on a finished step.
    saveAndRefresh();
    // The list may look the same either way: the user is told what came.
    const CString folder = CString::fromUtf8(favorites::favoritesFolder());
    if (imported.empty())
        AppMessageBox(CString(u"No shortcuts to import in ") + folder, CString(u"Tips"), BoxKind::kOk);
    else
        AppMessageBox(CString::formatted(u"%d bookmarks imported from ", int(imported.size())) + folder,
                      CString(u"Tips"), BoxKind::kOk);
}

void FavPageAction::sendUrl() {
    const int i = focusedLabel();
    if (!validIndex(i) || list_.at(i).isUrlEmpty()) return;
    const MFavoriteRecord& r = list_.at(i);
    MCompanionLibrary& phone = MCompanionLibrary::instance();
    // Asked before the count goes up, so a device without SMS adds nothing to the statistics.
    if (!phone.canSendSms()) {
        AppMessageBox(CString(u"SMS is not available on this device"), CString(u"Tips"), BoxKind::kOk);
        return;
    }
    MUsageStats::instance().addSmsCount(1);
    phone.sendSmsText(CString(), r.name + u" " + r.url + u" (VORLA)");
}

// Words that act on a record return 1 even when they find nothing to do, for instance without a
// focused row; -1 is kept for addresses that are no script or hold an unknown word.
int FavPageAction::runScript(const CString& url, MZoneListener* sink) {
    if (!url.StartsWith(kScript)) return -1;
    CString verb, value;
    splitScript(url, verb, value);
    const bool recent = inRecentView();
    // The block cannot show another level in place, so the view is put into the address of the
    // bookmarks page as "favroot", which buildPage reads there. The name is decoded first because
    // addParam gets it as a plain value.
    if (standalone_ && (verb == u"lastview" || (verb == u"go" && !value.IsEmpty()))) {
        CString address(u"ext:page:fav2:");
        UrlPieces::addParam(address, CString(kRoot),
                            verb == u"lastview" ? CString(kLastView) : urlDecode(value.view()));
        if (sink) sink->openUrl(address);
    } else if (verb == u"lastview") {
        // The parameter is set before the reload is posted, since the next build picks its rows by
        // it.
        params_.set(CString(kRoot), CString(kLastView));
        openLater(CString(u"ext:script:reload:pushview:change"));
    } else if (verb == u"go") {
        // Without a value this is the "..." row: "favroot" becomes empty and the top level
        // returns. A name opens that folder.
        const CString folder = urlDecode(value.view());
        params_.set(CString(kRoot), folder);
        openLater(
            CString(folder.IsEmpty() ? u"ext:script:reload:popview:change" : u"ext:script:reload:pushview:change"));
    } else if (verb == u"clickurl") {
        openBookmark(url, false, sink);
    } else if (verb == u"openbk") {
        // The word itself names no bookmark; the focused row's own link does, and openBookmark
        // tells folder links from bookmark links.
        MFavRowControl* row = page_ ? favRow(page_->getFocusedResource()) : nullptr;
        if (row) openBookmark(row->url, true, sink);
    } else if (verb == u"del") {
        deleteFocused();
    } else if (verb == u"delall") {
        // Refused in the recent view, which shows ten rows at most while this empties the whole
        // list.
        if (!recent && ask(CString(u"Delete all bookmarks?"), CString(), BoxKind::kOkCancel) == BoxAnswer::kOk) {
            list_.clear();
            saveOrTell();
            openLater(CString(u"ext:script:reload"));
        }
    } else if (verb == u"moveto") {
        moveFocused(urlDecode(value.view()));
    } else if (verb == u"newfolder" || verb == u"new") {
        // Nothing new is made from the recent view, as it is no place a record could be filed in.
        if (!recent) openEditor(verb == u"new" ? MFavEditRequest::kNewBookmark : MFavEditRequest::kNewFolder, -1);
    } else if (verb == u"edit") {
        const int i = focusedLabel();
        if (validIndex(i))
            openEditor(list_.at(i).isUrlEmpty() ? MFavEditRequest::kEditFolder : MFavEditRequest::kEditBookmark, i);
    } else if (verb == u"mu" || verb == u"md") {
        moveRow(verb == u"mu");
    } else if (verb == u"upsort" || verb == u"downsort") {
        // Sorting rewrites the storage order of the whole list, not just the level shown, so an
        // order made with "Move Up" and "Move Down" is replaced for good.
        if (!recent) {
            if (verb == u"upsort")
                list_.sortByName();
            else
                list_.sortByNameDesc();
            saveAndRefresh();
        }
    } else if (verb == u"opbk") {
        // Accepted; nothing to do.
    } else if (verb == u"snyc") {
        openLater(CString(u"ext:sercmd:getFavoInfo"));
    } else if (verb == u"saveas") {
        // The word runs twice: without a value it opens the file chooser, and the chosen path
        // brings it back as "saveas:" with the value to export to.
        if (!value.IsEmpty())
            exportTo(value);
        else
            askForFile(MFileRequest::kSave, u"ext:script:saveas:%s");
    } else if (verb == u"loadfrom") {
        // The same two rounds as "saveas". The warning belongs to the first one, so a call that
        // already has its path imports without asking again.
        if (!value.IsEmpty())
            importFrom(value);
        else if (ask(CString(u"This will clear all you current bookmarks,continue?"), CString(), BoxKind::kYesNo) ==
                 BoxAnswer::kYes)
            askForFile(MFileRequest::kChoose, u"ext:script:loadfrom:%s");
    } else if (verb == u"loadie") {
        importPlatformFavorites();
    } else if (verb == u"recom") {
        sendUrl();
    } else {
        return -1;
    }
    return 1;
}

intptr_t FavPageAction::onCommand(int id, intptr_t argument) {
    if (id == cmd::kBuildContextMenu) {
        bool known = false;
        const int label = focusedLabel(&known);
        // Zero means no row menu. "Recent Visited" gets none, but the "..." row and the rows of
        // the recent view do, and there the words needing a storage index do nothing.
        if (!known || label == kRecentRow) return 0;
        auto* menu = new MPopupMenu;
        static const MPopupMenuRow rows[] = {
            {u"Open in bg", u"ext:script:openbk", kNoCommand}, {u"Move Up", u"ext:script:mu", kNoCommand},
            {u"Move Down", u"ext:script:md", kNoCommand},      {u"Edit", u"ext:script:edit", kNoCommand},
            {u"Delete", u"ext:script:del", kNoCommand},        {nullptr, nullptr, kNoCommand},
        };
        menu->assign(rows);
        // Only a row with a storage index that is a bookmark has an address to send.
        if (validIndex(label) && !list_.at(label).isUrlEmpty())
            menu->addItem(CString(u"Send URL"), CString(u"ext:script:recom"));
        return intptr_t(menu);
    }
    if (id == kEditResult) {
        const auto* result = commandObject<kEditResult>(argument);
        // The kind chooses the branch in applyEdit, so a value outside the known ones is dropped,
        // as is a missing result. The command counts as handled either way.
        if (result && result->kind >= 0 && result->kind <= MFavEditRequest::kEditFolder) applyEdit(*result);
        return 1;
    }
    return -1;
}

// ---- the page

void MFavManPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->internalPage = 1;
    NameValueList& params = *getSession();
    // The button is shown only when the page was opened with an address to add; onScript reads the
    // same parameters when it is pressed.
    if (params.find(CString(u"url")))
        ts->addButton(CString(u"Add the current page to Favorites"), CString(u"ext:script:addcurfav"));
    auto action = std::make_unique<FavPageAction>(params, page);
    // Taken before the move, because the action belongs to the page's script object from addChild
    // on while its listing is still to be built.
    FavPageAction* raw = action.get();
    addChild(std::move(action));
    raw->buildPage(ts);
    static const MBtnItemRecord bar[] = {
        {u"Menu", nullptr, cmd::kMainMenu, 11, 2},
        {u"Back", nullptr, cmd::kBack, 7, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

int MFavManPage::onScript(const CString& url, MZoneListener* host) {
    (void)host;
    if (url != u"ext:script:addcurfav") return -1;
    const NameValueList& params = *getSession();
    MFavEditRequest request;
    request.direct = params.getOrEmpty(CString(u"wap")) == u"y" ? 1 : 0;
    request.name = params.getOrEmpty(CString(u"title"));
    request.url = params.getOrEmpty(CString(u"url"));
    request.folder = params.getOrEmpty(CString(kRoot));
    // "lastview" names a view and not a folder. Kept, it would file the bookmark under a folder
    // that does not exist.
    if (request.folder == kLastView) request.folder = CString();
    IUIApp::instance().sendCommand(FavPageAction::kEditBookmark,
                                   commandArgument<FavPageAction::kEditBookmark>(&request), nullptr);
    return -1;
}

void attachFavPageAction(MTypeSet* ts) {
    MZVPage* page = ts ? ts->getPage() : nullptr;
    IScriptAction* script = page ? page->getScriptAction() : nullptr;
    // The block needs a script object to join, as that owns the action and hands it the words of
    // its rows. Without one nothing is built.
    if (!script) return;
    auto action = std::make_unique<FavPageAction>(page);
    FavPageAction* raw = action.get();
    script->addChild(std::move(action));
    // A block among the page's others: the page keeps its own title (its
    // tab and its row in the window list name it).
    const CString title = page->title;
    // Sets the title to "Manage" on the way, which is why it is saved before this call and put
    // back after it.
    raw->buildPage(ts);
    page->title = title;
}
