/*
 * Builds the bookmark form and turns its "ok" into a checked MFavEditRequest. The request in
 * fields_ fills the form; on "ok" the typed values go into a copy of it, so fields_ keeps what the
 * page was opened with. A namesake of a new record is removed from the store here, but the new
 * record itself is written by the bookmarks page when the result reaches it.
 */
#include "pages/fav_edit_page.h"

#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/page_skin.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "profile/save_failure.h"
#include "profile/favorite_list.h"
#include "render/button_bar.h"
#include "profile/favorite_store.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/ui_app.h"

namespace {

bool isFolderKind(int kind) { return kind == MFavEditRequest::kNewFolder || kind == MFavEditRequest::kEditFolder; }

// Without a page the answer is an empty text, which the checks in onScript then refuse like an
// empty field.
CString fieldOf(MZVPage* page, const char16_t* name) {
    CString v;
    if (page) page->getFieldValue(CString(name), v);
    v.Trim();
    return v;
}

}  // namespace

void MFavEditPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->internalPage = 1;
    ts->setBackground(MPageSkin::get().backgroundColor);
    ts->setPageTitle(CString(u"Edit Bookmarks"));
    ts->appendText(CString(u"Title"));
    ts->newLine();
    // As wide as the line: a title or an address is longer than the few
    // characters a sized field shows.
    ts->addTextField(CString(u"name"), fields_.name, FIELD_TEXT, -1, false, -1);
    ts->newLine();
    // A folder is only a name, so its form ends here; onScript empties the other two values for
    // it.
    if (!isFolderKind(fields_.kind)) {
        ts->appendText(CString(u"Open URL"));
        ts->newLine();
        ts->addTextField(CString(u"url"), fields_.url, FIELD_TEXT, -1, false, -1);
        ts->newLine();
        ts->appendText(CString(u"Folder"));
        ts->newLine();
        ts->addVerticalGap(2);
        ts->beginSelect(CString(u"folder"), false);
        // The top level first, then the folders in storage order.
        ts->setSelectOption(CString(), CString(), CString(), true);
        MFavoriteList list;
        MFavoriteStore::loadFavorites(list);
        // Records without an address are the folders; bookmarks are passed over.
        for (int i = 0; i < list.count(); ++i) {
            const MFavoriteRecord& r = list.at(i);
            if (r.isUrlEmpty())
                ts->setSelectOption(r.name, r.name, CString(), !fields_.folder.IsEmpty() && r.name == fields_.folder);
        }
        ts->selectOptionsFromList(nullptr);
    }
    static const MBtnItemRecord bar[] = {
        {u"\u041E\u041A", u"ext:script:ok", -1, 6, 2},
        {u"Back", nullptr, cmd::kBack, 7, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

int MFavEditPage::onScript(const CString& url, MZoneListener* host) {
    if (url != u"ext:script:ok") return -1;
    MZVPage* page = getPage();
    // The copy carries over kind, index and direct, which the form does not show but applyEdit
    // needs.
    MFavEditRequest result = fields_;
    result.name = fieldOf(page, u"name");
    result.url = fieldOf(page, u"url");
    result.folder = fieldOf(page, u"folder");
    const bool folder = isFolderKind(result.kind);
    // Returning 1 marks the word as handled while nothing is sent, so the form stays open with its
    // input.
    if (folder && result.name.IsEmpty()) {
        AppMessageBox(CString(u"Name can not be empty!"), CString(u"VORLA"), BoxKind::kOk);
        return 1;
    }
    if (!folder && (result.name.IsEmpty() || result.url.IsEmpty())) {
        AppMessageBox(CString(u"The name and URL can not be empty!"), CString(u"VORLA"), BoxKind::kOk);
        return 1;
    }
    // Done before the search below, so a new name is compared in the form it is stored in: "a|b"
    // is looked up with U+FF5C in the middle.
    result.name.Replace(u'|', u'\uFF5C');
    result.url.Replace(u'|', u'\uFF5C');
    if (folder) {
        result.url = CString();
        result.folder = CString();
    }
    // Only new records are searched for; a record being edited would find itself.
    if (result.kind == MFavEditRequest::kNewBookmark || result.kind == MFavEditRequest::kNewFolder) {
        MFavoriteList list;
        MFavoriteStore::loadFavorites(list);
        MFavoriteRecord probe;
        probe.name = result.name;
        probe.url = result.url;
        probe.folder = result.folder;
        const int same = list.indexOf(probe);
        if (same >= 0) {
            const char16_t* question = folder ? u"Folder with the same name already exists, overwrite it?"
                                              : u"Bookmark with the same title already exists,overwrite it?";
            if (askForPage(getPage(), CString(question), CString(u"Tips"), BoxKind::kYesNo) != BoxAnswer::kYes)
                return 1;
            // The removal is stored at once because applyEdit loads the list again before it adds
            // the new record.
            list.removeAt(same);
            if (!MFavoriteStore::saveFavoritesX(list)) {
                tellSaveFailed(u"The bookmarks");
                return 1;  // both stay as they were; the page stays for another try
            }
        }
    }
    MUIApp& app = MUIApp::instance();
    // Back goes first on both ways, since the bookmarks page and not this one takes the result.
    if (host) {
        host->sendCommand(cmd::kBack, 0);
        host->sendCommand(cmd::kBookmarkResult, commandArgument<cmd::kBookmarkResult>(&result));
    } else {
        app.sendCommand(cmd::kBack, 0, nullptr);
        app.sendCommand(cmd::kBookmarkResult, commandArgument<cmd::kBookmarkResult>(&result), nullptr);
    }
    return 1;
}
