/*
 * Makes the program's own pages and opens them from "ext:" addresses and registered commands.
 * Pages enter their makers in tables by name; an address goes through openPage and makePage to
 * MLocalPage::show, which builds the page with createPage and typeset and hands it to the host.
 * reload runs the same typeset over the emptied page. MPageQuestion remembers a page's state while
 * a message box is up, so that an answer counts only if that page is still the one shown.
 */
#include "shell/local_page.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "document/error_page_loader.h"
#include "layout/type_set.h"
#include "platform/files.h"
#include "platform/command_ids.h"
#include "shell/answered_url.h"
#include "shell/browser_window.h"
#include "shell/page_host.h"
#include "shell/window_list.h"
#include "shell/ui_app.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/string_tokenizer.h"
#include "support/text_codec.h"
#include "view/chrome_zones.h"

namespace {

std::atomic<bool> g_testPage{false};

struct PageRow {
    CString name;
    MLocalPageHandler::PageMaker make;
    bool testOnly;
    std::vector<CString> words;
};

// Filled at start by the pages themselves, before the first window opens;
// read on the UI thread only after that.
std::vector<PageRow>& pageRows() {
    // Built on first use, so a registration made during static start-up finds the table ready
    // whatever order the files are initialised in.
    static std::vector<PageRow> rows;
    return rows;
}

std::vector<MLocalPageHandler::ScriptPage>& otherPages() {
    static std::vector<MLocalPageHandler::ScriptPage> rows;
    return rows;
}

std::vector<std::pair<int, MLocalPageHandler::CommandMaker>>& commandRows() {
    static std::vector<std::pair<int, MLocalPageHandler::CommandMaker>> rows;
    return rows;
}

MLocalPageHandler::UrlOpener g_testServer = nullptr;

bool startsWith(const CString& text, const char16_t* prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    return text.view().substr(0, std::u16string_view(prefix).size()) == prefix;
}

// The field after the `n`th ':' up to the next one, and everything after
// that ':' in `rest` (empty when there is none).
CString colonField(const CString& url, int n, CString* rest) {
    // With n = 2, "ext:page:fav2:a:b" moves start to 4 and then 9, finds the next ':' at 13, and
    // gives the field "fav2" and the rest "a:b". With fewer than n colons both are empty.
    int start = 0;
    for (int i = 0; i < n; ++i) {
        int c = url.Find(u':', start);
        if (c < 0) return rest ? (void)(*rest = CString()), CString() : CString();
        start = c + 1;
    }
    int end = url.Find(u':', start);
    if (rest) *rest = end < 0 ? CString() : url.Mid(end + 1);
    return end < 0 ? url.Mid(start) : url.Mid(start, end - start);
}

}  // namespace

// ---- the page base

MZVPage* MLocalPage::createPage(std::shared_ptr<MLocalPage> self, const CString& url) {
    if (!self) return nullptr;
    MPageSession* session = self->getSession();
    session->sessionName = url;
    CString base, fragment;
    NameValueList pairs;
    UrlPieces::splitQuery(url, base, pairs, fragment);
    // The query's pairs are decoded into the session before onCreate and buildPage run, so both
    // can read them. Pairs past kMaxQueryPairs are ignored.
    for (int i = 0; i < pairs.count() && i < MLocalPageHandler::kMaxQueryPairs; ++i)
        session->set(urlDecode(pairs.nameAt(i).view()), urlDecode(pairs.valueAt(i).view()));
    MZVPage* page = newLoaderPage();
    page->request().url = url;
    // self is moved into the page two lines down, so the later calls need this plain pointer.
    // setPage comes before typeset, which fetches the page with getPage().
    MLocalPage* raw = self.get();
    raw->setPage(page);
    page->setScriptAction(std::move(self));
    raw->onCreate();
    raw->typeset();
    return page;
}

// Both ways to fail come before the host is touched, so after -1 its current page and load are as
// they were.
int MLocalPage::show(std::shared_ptr<MLocalPage> self, const CString& url, MZoneListener* host) {
    if (!self || !host) return -1;
    MZVPage* page = createPage(std::move(self), url);
    if (!page) return -1;
    // Like any navigation, the page ends a load still under way: its page
    // would otherwise come in over this one.
    if (auto* pages = dynamic_cast<MPageHost*>(host)) pages->stopLoading();
    host->pageReady(page, 0);
    host->notifyBusy(0, -1, 0);
    return 1;
}

void MLocalPage::typeset() {
    MZVPage* page = getPage();
    onBuild();
    // The title strip is the page's first zone, so that it docks above
    // whatever the page adds; it goes again when the page has no title.
    MTitleZone* strip = nullptr;
    // Whether there is a title is known only after buildPage has run, so the strip goes in without
    // one and is settled afterwards.
    if (hasTitleStrip()) {
        strip = new MTitleZone(true);
        auto g = page->lock();
        page->addChild(strip);
    }
    {
        // The inner block ends the type set's life before the strip is settled and the page is
        // laid out.
        std::unique_ptr<MTypeSet> ts = newTypeSet(page);
        buildPage(ts.get());
        ts->finishPage();
    }
    if (strip) {
        auto g = page->lock();
        if (page->title.IsEmpty()) {
            // Released only when removeChild reports that it was taken out; otherwise the page
            // still has it.
            if (page->removeChild(strip)) strip->release();
        } else {
            strip->setTitle(page->title);
        }
    }
    page->layoutHeight(true);
    // MPageQuestion compares this count to notice a rebuild. It goes up before onBuilt, which
    // therefore sees the new value.
    ++builds_;
    onBuilt();
}

// Keeps the page object, its session and its action and replaces only the content. A question open
// over the page finds the build count changed and is taken as Cancel.
void MLocalPage::reload() {
    MZVPage* page = getPage();
    if (!page) return;
    page->clear();
    {
        // The page's zones (its title strip, an entry bar) are built anew.
        auto g = page->lock();
        page->clearChildren();
    }
    releaseChildren();
    typeset();
    // Docked again in the rectangle the page was given; the lines move when
    // the zones leave them another place.
    RECT outer = page->getOuterRect();
    // A page that has not been given a rectangle yet has an empty one here and needs no docking.
    if (outer.right > outer.left && outer.bottom > outer.top) {
        auto g = page->lock();
        // Read before setRect, which can change the view rectangle; layoutForRect needs the old
        // one to tell whether the lines must move.
        const RECT before = page->getViewRect();
        page->setRect(&outer, 1);
        page->layoutForRect(before);
    }
}

// ---- questions

namespace {

// Tries the current window first, then the window list, and answers null when no window shows the
// page. No reference is added for the caller.
MBrowserZone* windowShowing(MZVPage* page) {
    if (MBrowserZone* w = MBrowserZone::current(); w && w->currentPage() == page) return w;
    MWindowList& list = MWindowList::instance();
    for (int i = 0; i < list.count(); ++i)
        if (MBrowserWindow* w = list.at(i); w && w->currentPage() == page) return w;
    return nullptr;
}

}  // namespace

// Takes its picture of the page before the box opens: the action, the build count and the window
// showing it. With a null page nothing is held and stillShown() is true.
MPageQuestion::MPageQuestion(MZVPage* page) : page_(page) {
    if (!page_) return;
    page_->addRef();
    action_ = page_->getScriptAction();
    composite_ = dynamic_cast<MSuperScriptAction*>(action_);
    local_ = dynamic_cast<MLocalPage*>(action_);
    builds_ = local_ ? local_->buildCount() : 0;
    window_ = windowShowing(page_);
    // The reference lets stillShown() ask the window whether it closed, even if that happened
    // while the box was up.
    if (window_) window_->addRef();
    if (composite_) composite_->hold();
}

MPageQuestion::~MPageQuestion() {
    // The page is released last, because its current action is still looked up to decide about
    // unhold().
    if (!page_) return;
    // The held page keeps its action unless it was given another one.
    if (composite_ && page_->getScriptAction() == action_) composite_->unhold();
    if (window_) window_->release();
    page_->release();
}

// The action, the build count and the window's page must all be unchanged. A page at build 1 that
// reloads under its box is at build 2, so the answer is dropped. A page that no window showed at
// the start skips the window test.
bool MPageQuestion::stillShown() const {
    if (!page_) return true;
    const bool same = page_->getScriptAction() == action_ && (!local_ || local_->buildCount() == builds_) &&
                      (!window_ || (!window_->closed() && window_->currentPage() == page_));
    if (!same) MLog::instance()->printf(u"[page] the page went away under its question: taken as Cancel\n");
    return same;
}

BoxAnswer askForPage(MZVPage* page, const CString& text, const CString& caption, BoxKind kind) {
    // Must be made before the box: its loop can run navigation or a reload, and the check
    // afterwards needs the state from before.
    const MPageQuestion question(page);
    const BoxAnswer answer = AppMessageBox(text, caption, kind);
    return question.stillShown() ? answer : BoxAnswer::kCancel;
}

// ---- the handler

void MLocalPageHandler::enableTestPage(bool on) { g_testPage = on; }

// A name has one row: registering it again replaces the maker, the test flag and the words in
// place.
void MLocalPageHandler::registerPage(const CString& name, PageMaker make, bool testOnly, std::vector<CString> words) {
    for (PageRow& row : pageRows())
        if (row.name == name) {
            row.make = make;
            row.testOnly = testOnly;
            row.words = std::move(words);
            return;
        }
    pageRows().push_back(PageRow{name, make, testOnly, std::move(words)});
}

// For pages reached by an address or command of their own, with no maker here; makePage does not
// look at these rows. They are never marked test only.
void MLocalPageHandler::registerScriptPage(const CString& name, std::vector<CString> words, const CString& address,
                                           int command) {
    for (ScriptPage& row : otherPages())
        if (row.name == name) {
            row = ScriptPage{name, std::move(words), address, command, false};
            return;
        }
    otherPages().push_back(ScriptPage{name, std::move(words), address, command, false});
}

std::vector<MLocalPageHandler::ScriptPage> MLocalPageHandler::scriptPages() {
    // Builds a new list on each call, so the reload word added below goes into the copies and not
    // the tables. A registered page "fav2" is listed with the address "ext:page:fav2" and command
    // 0.
    std::vector<ScriptPage> out;
    for (const PageRow& row : pageRows())
        out.push_back(ScriptPage{row.name, row.words, CString(u"ext:page:") + row.name, 0, row.testOnly});
    for (const ScriptPage& row : otherPages()) out.push_back(row);
    // Every composite action takes the reload word.
    for (ScriptPage& page : out)
        if (std::find(page.words.begin(), page.words.end(), CString(u"reload")) == page.words.end())
            page.words.emplace_back(u"reload");
    return out;
}

// One maker per command id; a later registration replaces the earlier one.
void MLocalPageHandler::registerCommand(int id, CommandMaker make) {
    for (auto& row : commandRows())
        if (row.first == id) {
            row.second = make;
            return;
        }
    commandRows().emplace_back(id, make);
}

void MLocalPageHandler::setTestServerOpener(UrlOpener open) { g_testServer = open; }

// Empties the tables and the test server opener; the test page switch keeps its value.
void MLocalPageHandler::clearRegistrations() {
    pageRows().clear();
    otherPages().clear();
    commandRows().clear();
    g_testServer = nullptr;
}

std::shared_ptr<MLocalPage> MLocalPageHandler::makePage(const CString& name, const CString& rest, MZoneListener* host) {
    // A name without a maker (a page this program does not have) answers
    // null, so the address goes on to the next handler.
    for (const PageRow& row : pageRows())
        if (row.name == name) {
            // With the test switch off, a test page answers like an unknown name.
            if (row.testOnly && !g_testPage) return nullptr;
            return row.make ? row.make(rest, host) : nullptr;
        }
    return nullptr;
}

int MLocalPageHandler::openPage(const CString& url, MZoneListener* host) {
    if (url.GetLength() > kMaxAddress) {
        MLog::instance()->printf(u"[local page] address of %d characters refused\n", url.GetLength());
        return -1;
    }
    CString rest;
    // The query is cut off first, so a ':' inside a parameter is not read as a separator. The
    // whole address still goes to show, where createPage splits the query itself.
    CString name = colonField(UrlPieces::withoutQuery(url), 2, &rest);
    if (name.IsEmpty() || !host) return -1;
    std::shared_ptr<MLocalPage> object = makePage(name, rest, host);
    if (!object) return -1;
    return MLocalPage::show(std::move(object), url, host);
}

bool MLocalPageHandler::pathInsideRoot(const CString& path) {
    // An embedded NUL is refused because a C file call would end the name there, while the
    // comparison below reads the whole string.
    if (path.IsEmpty() || path.Find(u'\0') >= 0) return false;
    const std::string native = platform::nativePath(path);
    if (native.empty()) return false;
    std::string root = platform::profileFolder();
    if (!root.empty() && root.back() != '/') root += '/';
    // The closing slash matters: with the profile folder "/p" the prefix is "/p/root/", so
    // "/p/rooted/a.png" does not match. The size test turns down the folder itself.
    root += "root/";
    return native.compare(0, root.size(), root) == 0 && native.size() > root.size();
}

int MLocalPageHandler::openFile(const CString& url, MZoneListener* host) {
    CString path;
    // The field right after "ext:file:" is passed over and the path is what follows its ':'.
    // "ext:file:x:/a.png" gives "/a.png"; with no third ':' the path is empty and refused.
    colonField(url, 2, &path);
    if (path.IsEmpty() || url.GetLength() > kMaxAddress || !host) return -1;
    if (!pathInsideRoot(path)) {
        MLog::instance()->printf(u"[local page] file path refused\n");
        return -1;
    }
    CString ext;
    pathExtension(ext, path);
    CString lower = ext;
    lower.MakeLower();
    // Pictures are opened in the imgview page. The path is encoded so that a '&' or '#' in it
    // stays part of the value until createPage decodes it.
    if (lower == u"bmp" || lower == u"gif" || lower == u"png" || lower == u"jpg")
        return openPage(CString(u"ext:page:imgview:?path=") + urlEncode(path.view()), host);
    if (ext == u"zvd" || ext == u"zvdata") {
        host->openUrl(CString(u"file://") + path);
        return 1;
    }
    return -1;
}

int MLocalPageHandler::handleUrl(const CString& url, MZoneListener* host) {
    // Needs both the test switch and a registered opener, which gets what follows the 15 units of
    // the prefix. Without them the address falls through to -1.
    if (g_testPage && g_testServer && startsWith(url, u"ext:testserver:")) return g_testServer(url.Mid(15), host);
    if (startsWith(url, u"ext:page:")) return openPage(url, host);
    if (startsWith(url, u"ext:file:")) return openFile(url, host);
    return -1;
}

CString MLocalPageHandler::bookmarkManagerUrl(MZoneListener* host) {
    CString url(u"ext:page:fav2:");
    auto* pages = dynamic_cast<MPageHost*>(host);
    MZVPage* page = pages ? pages->currentPage() : nullptr;
    // With no page open, or one of the program's own "ext:" pages, there is nothing to offer as a
    // bookmark and the plain address is used.
    if (!page || startsWith(page->request().url, u"ext:")) return url;
    // The address and title of the page being read go along as parameters, with wap=y added for a
    // page fetched directly.
    UrlPieces::addParam(url, CString(u"url"), answeredUrl(page->request()));
    UrlPieces::addParam(url, CString(u"title"), page->title);
    if (page->request().fetchMode == fetch_mode::kDirect) UrlPieces::addParam(url, CString(u"wap"), CString(u"y"));
    return url;
}

intptr_t MLocalPageHandler::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    // Without a host the bookmarks command is not answered here and goes on to the registered
    // rows.
    if (id == cmd::kBookmarks && host) {
        host->openUrl(bookmarkManagerUrl(host));
        return 1;
    }
    // The first row with the id decides: an empty maker answers -1 and the search does not go on.
    for (const auto& row : commandRows())
        if (row.first == id) return row.second ? row.second(id, argument, host) : -1;
    return -1;
}
