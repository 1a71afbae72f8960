/*
 * Shows one folder as a page of rows and carries out what the user does with them. Mode, folder,
 * pending name and question ids live in the page's session, so a rebuild starts from those fields:
 * buildPage reads them, and enter writes them before it changes the view. Each row carries a full
 * path as its key and an "ext:script:" address. That address comes back to onScript, which fetches
 * the focused row's key and hands it to enter, openOrChoose, remove or rename. A folder from the
 * session, the store or a row must pass folderAllowed before it is listed, entered or changed.
 */
#include "pages/file_manager_page.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout/popup_menu.h"
#include "layout/region.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "render/button_bar.h"
#include "render/image.h"
#include "pages/block_controls.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "pages/downloads/download_handler.h"
#include "shell/ui_app.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/reg_data_store.h"
#include "support/string_utils.h"
#include "support/string_tokenizer.h"
#include "support/text_codec.h"
#include "view/chrome_zones.h"
#include "view/container_view.h"

namespace {

// Record written by setPath and read back by storedFolder; it outlives the session's own "path".
const char16_t kStoredFolder[] = u"FDP";
const char16_t kNameField[] = u"name";

// The real place of a native path (symbolic links resolved); empty when it
// cannot be resolved.
std::string realPlace(const std::string& native) {
    if (native.empty()) return {};
    char buf[PATH_MAX];
    // realpath needs a buffer of PATH_MAX bytes and fails for a path that does not exist, so a
    // missing folder gives an empty result too.
    return ::realpath(native.c_str(), buf) ? std::string(buf) : std::string();
}

// The result of mkdir is ignored because an existing folder makes it fail as well; realPlace
// decides. An empty result makes folderAllowed refuse every folder.
std::string rootPlace() {
    const std::string root = platform::nativePath(CString(u"\\"));
    ::mkdir(root.c_str(), 0700);  // a fresh profile has none yet
    return realPlace(root);
}

// False without a store or a record. The value is handed over unchecked; getPath tests it before
// use.
bool storedFolder(CString& out) {
    IDataStore* store = IDataStore::global();
    return store && store->getString(CString(kStoredFolder), out);
}

// The path without its trailing backslash (a folder as an entry of its parent).
CString withoutTrailingBackslash(const CString& path) {
    // "\a\b\" becomes "\a\b", and "\" becomes empty, which is how splitFolderPath recognises the
    // root.
    return hasTrailingBackslash(path) ? path.Left(path.GetLength() - 1) : path;
}

}  // namespace

// Turns the question into session fields, which the getters and buildPage read later. Only
// control_ stays a member.
MFileManPage::MFileManPage(const MFileRequest& r) {
    MPageSession* s = getSession();
    const bool save = r.mode == MFileRequest::kSave;
    CString folder = r.path, name = r.name;
    if (!hasTrailingBackslash(folder)) {
        // A full path: its folder is the start, its file name the proposal.
        CString leaf;
        // With "\a\b.txt" and no name given, the name becomes "b.txt" and the folder "\a\". A name
        // in the request wins over the one in the path. If no directory can be taken out, the
        // folder is left empty and getPath falls back to the stored one.
        pathFileName(leaf, folder);
        if (name.IsEmpty()) name = leaf;
        CString dir;
        folder = pathDirectory(dir, folder) ? dir : CString();
    }
    s->set(CString(u"path"), folder);
    s->set(CString(u"id"), CString::formatted(u"%d", int(r.requestId)));
    // -1 stands for no command and is not stored; openOrChoose turns the missing field back into
    // -1.
    if (r.commandId != -1) s->set(CString(u"cmdID"), CString::formatted(u"%d", int(r.commandId)));
    if (!r.extraCommand.IsEmpty()) s->set(CString(u"extCMD"), r.extraCommand);
    s->set(CString(u"type"), CString(save ? u"save" : u"sel"));
    if (save) s->set(CString(kNameField), name);
    control_ = r.control;
}

CString MFileManPage::param(const char16_t* name) const {
    // The cast is needed because the session is reached through a non-const getter; nothing is
    // changed here. A missing parameter reads as an empty string.
    return const_cast<MFileManPage*>(this)->getSession()->getOrEmpty(CString(name));
}

int MFileManPage::getMode() const {
    const CString type = param(u"type");
    return type == u"sel" ? 2 : type == u"save" ? 1 : 0;
}

bool MFileManPage::folderAllowed(const CString& folder) {
    // Cheap tests on the text come first; the disk is asked only for a path of the right form.
    if (!folder.StartsWith(u"\\") || !hasTrailingBackslash(folder) || folder.Find(u'/') >= 0) return false;
    const std::string root = rootPlace();
    const std::string place = realPlace(platform::nativePath(folder));
    if (root.empty() || place.empty()) return false;
    // The character after the prefix must be a slash. With the root at "/p/root", "/p/root/a"
    // passes, while "/p/root2" shares the prefix but has '2' at that place and is refused.
    return place == root || (place.compare(0, root.size(), root) == 0 && place[root.size()] == '/');
}

// Tests a single decoded name, not a path. rename must therefore decode first, or an encoded
// separator would pass as ordinary characters.
bool MFileManPage::nameAllowed(const CString& name) {
    if (name.IsEmpty() || name == u"." || name == u"..") return false;
    for (char16_t c : name.view())
        if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'/' || c == u'>' || c == u':') return false;
    return true;
}

bool MFileManPage::splitFolderPath(const CString& path, CString& parent, CString& name) {
    const CString p = withoutTrailingBackslash(path);
    const int at = p.ReverseFind(u'\\');
    // For "\" the shortened path is empty and nothing is found, so the root has no parent. For
    // "\a" the backslash is at 0, giving parent "\" and name "a". On false both outputs keep their
    // old values.
    if (at < 0 || p.IsEmpty()) return false;
    parent = p.Left(at + 1);
    name = p.Mid(at + 1);
    return true;
}

// Checked against the disk at each call, so a folder deleted since the last call gives way to the
// stored one and then to the root. The result ends with a backslash, which lets callers append a
// name directly.
CString MFileManPage::getPath() const {
    const CString path = param(u"path");
    if (folderAllowed(path)) return path;
    CString stored;
    if (storedFolder(stored) && folderAllowed(stored)) return stored;
    return CString(u"\\");
}

// Stores without checking; enter tests the folder beforehand and getPath tests it again on
// reading.
void MFileManPage::setPath(const CString& folder) {
    getSession()->set(CString(u"path"), folder);
    if (IDataStore* store = IDataStore::global()) store->setString(CString(kStoredFolder), folder);
}

void MFileManPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->command2573 = 1;
    page->scrollBar = 1;
    page->request().url = u"ext:page:fileman";
    ts->setPageTitle(CString(u"File Explorer"));
    const CString filter = param(u"filter");
    // A missing or negative size becomes 0, which means no limit below.
    const int64_t sizeLimit = std::max<int64_t>(0, wtoi64(param(u"size").view()));
    const CString folder = getPath();
    const int mode = getMode();

    // Save mode: the name to save under, on an entry bar at the foot of
    // the page; the page's zone keeps it.
    bar_ = nullptr;
    // The text comes from the session, where enter saved it, so a typed name survives the change
    // of folder.
    if (mode == 1) {
        auto* bar = new MUrlBarView(nullptr, -1, 0);
        bar->setText(param(kNameField).c_str());
        {
            auto g = page->lock();
            page->addChild(new MWinZone(bar));
        }
        bar_ = bar;
        // Gives up the creating reference. From here the zone keeps the view alive and bar_ only
        // points to it, so bar_ must be cleared at the start of each build.
        bar->release();
    }
    // The folder on a grey strip above the rows.
    {
        auto* strip = new MTitleZone(false);
        strip->setBackground(0x9F9F9F, 0x000000);
        strip->setTitle(folder);
        auto g = page->lock();
        page->addChild(strip);
    }

    // Indexed 0 file, 1 saved page, 2 folder. The page takes ownership of the images, so the plain
    // pointers last as long as the page does. An image that cannot be had leaves a null icon for
    // its rows.
    MImage* icons[3] = {};
    const int iconIndex[3] = {kFileImage, kSavedPageImage, kFolderImage};
    for (int i = 0; i < 3; ++i)
        if (std::unique_ptr<MImage> image = uiImage(iconIndex[i])) {
            icons[i] = image.get();
            page->addOwnedObject(std::move(image));
        }
    // The key is the full path, with a trailing backslash for folders only; openOrChoose and
    // remove tell folders from files by it. The url says which verb onScript gets when the row is
    // chosen.
    auto addRow = [&](const CString& text, const CString& key, MImage* icon, const char16_t* url) {
        auto* row = new MMarqueeControl;
        row->setup(ts->currentFont(), text, CString(url), icon);
        row->key = key;
        ts->addControl(row);
    };

    CString parent, self;
    // The ".." row has the parent as its key, which is also how remove and rename recognise it. At
    // the root the split fails and no such row is made.
    if (splitFolderPath(folder, parent, self)) addRow(CString(u".."), parent, icons[2], u"ext:script:dir0");
    std::vector<FinderEntry> entries;
    listDirectory(folder, entries);
    // One listing is walked twice, so folders come before files while each group keeps the
    // listing's order. Filter and size apply to files alone.
    for (const FinderEntry& e : entries)
        if (!e.isFile) addRow(e.name, folder + e.name + u"\\", icons[2], u"ext:script:dir1");
    for (const FinderEntry& e : entries) {
        if (!e.isFile) continue;
        const CString ext = pathExtensionOf(e.name);
        if (!filter.IsEmpty() && ext != filter) continue;
        // The limit itself is still shown: with size 1000, a file of 1000 bytes stays and one of
        // 1001 is left out.
        if (sizeLimit > 0 && e.size > sizeLimit) continue;
        addRow(e.name, folder + e.name, icons[ext == u"zvd" ? 1 : 0], u"ext:script:file");
    }

    // The choosing modes get only the confirming button and Back, since delete and rename are
    // ignored by onScript there.
    if (mode != 0) {
        static const MBtnItemRecord bar[] = {
            {u"\u041E\u041A", u"ext:script:ok", -1, 6, 2},
            {u"Back", nullptr, cmd::kBack, 7, 2},
            {nullptr, nullptr, 0, 0, 0},
        };
        ts->addButtonBarItems(bar, true);
        return;
    }
    static const MPopupMenuRow menu[] = {
        {u"Open", u"ext:script:ok", kNoCommand},
        {u"Rename", u"ext:script:rename", kNoCommand},
        {u"Delete", u"ext:script:delete", kNoCommand},
        {u"Close", u"ext:script:close", kNoCommand},
        {nullptr, nullptr, kNoCommand},
    };
    ts->beginMenu();
    ts->assignMenu(menu);
    ts->attachMenuToPage();
    static const MBtnItemRecord bar[] = {
        {u"Menu", nullptr, cmd::kMainMenu, 11, 2},
        {u"Back", nullptr, cmd::kBack, 7, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

// Fails when the focus is on something other than a row, or on a row without a key; the output is
// then untouched.
bool MFileManPage::focusedKey(CString& out) const {
    MZVPage* page = getPage();
    auto* row = page ? dynamic_cast<MBlockControl*>(page->getFocusedResource()) : nullptr;
    if (!row || row->key.IsEmpty()) return false;
    out = row->key;
    return true;
}

// The live text while there is an entry bar, otherwise the name last kept in the session.
CString MFileManPage::entryText() const { return bar_ ? bar_->getText() : param(kNameField); }

void MFileManPage::enter(const CString& folder, bool up) {
    if (!folderAllowed(folder)) {
        MLog::instance()->printf(u"[file manager] folder refused\n");
        return;
    }
    // The typed name must reach the session before the view changes, because buildPage drops the
    // old bar and fills the new one from this field. setPath comes first for the same reason: the
    // build reads the folder back through getPath.
    if (getMode() == 1) getSession()->set(CString(kNameField), entryText());
    setPath(folder);
    changeView(!up, up, true);
    // A folder entered shows from its top, its first row focused; going up
    // came back to where the folder was left.
    MZVPage* page = getPage();
    if (up || !page) return;
    for (int i = 0; i < page->regionCount(); ++i)
        if (dynamic_cast<MBlockControl*>(page->regionAt(i)->getResource())) {
            page->focusIndex = i;
            break;
        }
    page->setScrollY(0);
}

// Acts on a row by mode. Browsing enters a folder or opens a file. In "save", a chosen file row
// only offers its name, and the OK button answers with folder plus typed name. In "sel", a file is
// the answer and a folder is entered, by either way.
void MFileManPage::openOrChoose(const CString& key, bool fromOk, MZoneListener* host) {
    const int mode = getMode();
    const bool folder = hasTrailingBackslash(key);
    if (mode == 0) {
        if (folder) return enter(key, false);
        if (!platform::pathExists(key)) return;
        // The application is offered the file first; only an answer of -1 passes it to the shell.
        if (IUIApp::instance().sendUserMessage(CString(u"ext:file:open:") + key, nullptr) == -1)
            MDownloadPageHandler::shellOpenFile(key);
        return;
    }
    if (mode == 1 && !fromOk) {
        // Agreeing copies the row's file name into the entry bar. Nothing is answered until OK is
        // pressed.
        if (askForPage(getPage(), CString(u"This directory has the same file name, continue?"), CString(),
                       BoxKind::kYesNo) == BoxAnswer::kYes &&
            bar_)
            bar_->setText(pathFileNameOf(key).c_str());
        return;
    }
    if (folder && !fromOk) return enter(key, false);
    // The answer is a local object filled completely before kBack is sent, since the session and
    // control_ belong to this page.
    MFileAnswer answer;
    answer.commandId = param(u"cmdID").IsEmpty() ? -1 : int(wtoi64(param(u"cmdID").view()));
    answer.extraCommand = param(u"extCMD");
    answer.requestId = int(wtoi64(param(u"id").view()));
    answer.control = control_;
    if (mode == 1 && fromOk) {
        const CString name = entryText();
        if (!nameAllowed(name)) {
            AppMessageBox(CString(u"Invalid file name!"), CString(u"Tips"), BoxKind::kOk);
            return;
        }
        // The focused row plays no part here: folder "\a\" and typed name "b.txt" give "\a\b.txt".
        answer.path = getPath() + name;
    } else {
        if (folder) return enter(key, false);  // "sel" chooses files only
        answer.path = key;
    }
    // Going back may end this page: nothing of it is used afterwards.
    host->sendCommand(cmd::kBack, 0);
    host->sendCommand(cmd::kFileAnswer, commandArgument<cmd::kFileAnswer>(&answer));
}

void MFileManPage::remove(const CString& key) {
    CString parent, name;
    // At the root there is no parent, and the empty string matches no key, as focusedKey never
    // yields an empty one.
    if (!splitFolderPath(getPath(), parent, name)) parent = CString();
    if (key == parent) return;  // the ".." row
    const CString entry = withoutTrailingBackslash(key);
    CString where, leaf;
    // The containing folder is checked, not the entry: a link inside the root that points
    // elsewhere can then still be removed.
    if (!splitFolderPath(entry, where, leaf) || !folderAllowed(where)) return;
    // A symbolic link is removed itself, whatever it points to.
    const bool link = platform::isLink(entry);
    // Files and links go to fileDelete without the trailing backslash, so that the link is named
    // and not the folder behind it. Only a real folder goes to dirEmpty.
    if (!hasTrailingBackslash(key) || link) {
        if (askForPage(getPage(), CString::formatted(u"Confirm to delete %s?", key), CString(u"Tips"),
                       BoxKind::kYesNo) != BoxAnswer::kYes)
            return;
        if (!fileDelete(entry))
            AppMessageBox(CString::formatted(u"%s%s%s!", u"Delete Files", key, u"Failed"), CString(u"Tips"),
                          BoxKind::kOk);
    } else {
        if (askForPage(getPage(), CString::formatted(u"Confirm to delete %s dir?", key), CString(u"Tips"),
                       BoxKind::kYesNo) != BoxAnswer::kYes)
            return;
        if (!dirEmpty(key))
            AppMessageBox(CString::formatted(u"%s%s%s!", u"Delete dir", key, u"Failed"), CString(u"Tips"),
                          BoxKind::kOk);
    }
    // Runs after a failed deletion too, so the rows match what is left on disk. A declined
    // question returns earlier and leaves the page as it is.
    reload();
}

// Works in two rounds. Without a new name it opens the rename page with the old one as "org"; when
// "ext:script:rename:" comes with a name in its fourth field, it performs the change.
void MFileManPage::rename(const CString& key, const CString& encodedName, MZoneListener* host) {
    CString parent, oldName;
    if (!splitFolderPath(key, parent, oldName) || !folderAllowed(parent)) return;
    CString self, ignored;
    if (splitFolderPath(getPath(), self, ignored) && key == self) return;  // the ".." row
    if (encodedName.IsEmpty()) {
        CString url(u"ext:page:renamepage:");
        UrlPieces::addParam(url, CString(u"org"), oldName);
        host->openUrl(url);
        return;
    }
    const CString name = urlDecode(encodedName.view());
    if (!nameAllowed(name)) {
        AppMessageBox(CString(u"Invalid file name!"), CString(u"Tips"), BoxKind::kOk);
        return;
    }
    const CString from = withoutTrailingBackslash(key);
    // Either test is enough, so a link can be renamed even if the path test fails for it.
    if (!platform::pathExists(from) && !platform::isLink(from)) return;
    if (!fileRename(from, parent + name)) {
        AppMessageBox(CString(u"Change the name of error, the existence of the same name files directory!"),
                      CString(u"Tips"), BoxKind::kOk);
        return;
    }
    setView(-1, true);
}

// Returns -1 for an address that is not a script and 1 for each one that is, even when nothing was
// done.
int MFileManPage::onScript(const CString& url, MZoneListener* host) {
    if (!url.StartsWith(u"ext:script:")) return -1;
    // "ext:script:rename:b" splits into "ext", "script", "rename" and "b", so the verb is field 2
    // and its argument field 3.
    const FieldRecord f = splitFields(url, false);
    const CString& verb = f.field[2];
    // Handled before the key is looked up, because closing must work with no row focused.
    if (verb == u"close") {
        host->sendCommand(cmd::kBack, 0);
        return 1;
    }
    CString key;
    if (!focusedKey(key)) return 1;
    if (verb == u"dir1" || verb == u"dir0")
        enter(key, verb == u"dir0");
    else if (verb == u"ok" || verb == u"file")
        openOrChoose(key, verb == u"ok", host);
    else if (verb == u"delete" && getMode() == 0)
        remove(key);
    else if (verb == u"rename" && getMode() == 0)
        rename(key, f.field[3], host);
    return 1;
}

int MFileManPage::onTimer(int elapsed, MZoneListener* host) {
    (void)elapsed, (void)host;
    MZVPage* page = getPage();
    auto* row = page ? dynamic_cast<MMarqueeControl*>(page->getFocusedResource()) : nullptr;
    // Repaints only when the step reports a change, so a name that does not move costs no drawing.
    if (row && row->step(platform::tickCount(), true, row->lastRoom)) IUIApp::instance().repaint(false);
    return 0;
}

MPopupMenu* MFileManPage::popupMenu(int id, MBrowserZone*) {
    // The choosing modes have no row menu (onCommand answers 0); the ".."
    // row and no row at all leave it to the page's plain menu.
    if (id != cmd::kBuildContextMenu || getMode() != 0) return nullptr;
    MZVPage* page = getPage();
    auto* row = page ? dynamic_cast<MBlockControl*>(page->getFocusedResource()) : nullptr;
    // In "ext:script:dir0" the text is found at 10; other rows give -1 and go on to the menu.
    if (!row || row->url.Find(u":dir0", 1) > 0) return nullptr;
    static const MPopupMenuRow rows[] = {
        {u"Open", u"ext:script:ok", kNoCommand},
        {u"Rename", u"ext:script:rename", kNoCommand},
        {u"Delete", u"ext:script:delete", kNoCommand},
        {nullptr, nullptr, kNoCommand},
    };
    auto* menu = new MPopupMenu;
    menu->assign(rows);
    return menu;
}

void MFileManPage::onBuilt() {
    // Save mode: the keys type the name at once, its text selected; not
    // again in each folder the user enters.
    if (bar_ && buildCount() == 1) bar_->edit()->setEditing(true);
}

int MFileManPage::onCommand(int id, intptr_t argument, MBrowserZone*) {
    // Enter in the name's entry ends the typing and keeps the name; "ОК"
    // saves under it (the entry bar would open it as an address).
    if (id == cmd::kSubmitText) return bar_ ? 1 : -1;
    // Applies only while the name is being typed; otherwise the arrow keys are left to the default
    // handling with -1.
    if (id == cmd::kKeyPress && (argument == VK_UP || argument == VK_DOWN) && bar_ && bar_->edit()->editing()) {
        // Up or Down leaves the name for the rows, where the focus is.
        bar_->edit()->setEditing(false);
        return 1;
    }
    return id == cmd::kBuildContextMenu && getMode() != 0 ? 0 : -1;
}
