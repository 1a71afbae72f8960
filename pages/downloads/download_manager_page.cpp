/*
 * Shows the download manager's tasks as two collapsible groups, unfinished and finished, and turns
 * "ext:script:" addresses into calls on the manager. A build lays out both group headers, with
 * rows only under the one mode_ names as open, and records the controls in layout order in
 * controls_. onScript splits an address into word and rest, captures selection and focus in a
 * ScriptCall, and runs the matching entry of kScriptWords. Handlers that change the list finish
 * with rebuild, and onBuilt turns focusIndex_ back into a focused region. A task index is a place
 * in the manager's list and goes stale when that list changes, while an id still finds its task.
 */
#include "pages/downloads/download_manager_page.h"

#include <algorithm>

#include "document/server_page_loader.h"
#include "download/download_manager.h"
#include "download/download_settings.h"
#include "layout/popup_menu.h"
#include "layout/region.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "pages/downloads/download_handler.h"
#include "pages/downloads/download_rows.h"
#include "shell/browser_zone.h"
#include "shell/command_handler.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "support/file_utils.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

namespace {

// Indexed directly by mode_, as kTitles is, so both arrays must keep the order of the kMode
// constants. The clamp in setMode keeps the index inside them.
constexpr const char16_t* kModeNames[] = {u"", u"ShowMode1", u"ShowMode2", u"ShowMode3"};
constexpr const char16_t* kTitles[] = {u"", u"Download Manager", u"Downloading", u"Downloaded"};

// A null task counts as not done, which lets callers pass the result of taskAt straight in.
bool isDone(const std::shared_ptr<MDownloadTask>& t) { return t && t->state() == kDownloadDone; }

// A yes/no question through the dialog page; true on yes, and only while
// `page` is still the one shown (MPageQuestion).
bool askYesNo(MZVPage* page, MZoneListener* host, const CString& title, const CString& text) {
    CString dlg(u"ext:dlg:yesno:");
    UrlPieces::appendParam(dlg, CString(u"title"), title, true);
    UrlPieces::appendParam(dlg, CString(u"msg"), text, false);
    // A null host, or one that is not an MPageHost, leaves the dialog without an owner window.
    auto* ph = dynamic_cast<MPageHost*>(host);
    // Must exist before the dialog opens: the page can be replaced while the user is deciding, and
    // stillShown is asked only after the answer is in.
    const MPageQuestion question(page);
    return openUrl(dlg, ph ? ph->window() : nullptr) == cmd::kDialogYes && question.stillShown();
}

// A choice between two actions; 0 or 1, -1 when cancelled (or when `page`
// went away under the box).
int choose(MZVPage* page, MZoneListener* host, const char16_t* first, const char16_t* second) {
    const MPageQuestion question(page);
    // The values 0 and 1 are what the box hands back. Both delete handlers test for 1 to decide
    // that the files go too, so the order of the two labels at the call matters.
    const MChoiceButton rows[] = {{first, 0}, {second, 1}};
    MChoiceBox box{CString(u"Tips"), CString(), rows, 2};
    // The box and its rows live in this stack frame, so the command has to be done with them when
    // it returns. It cannot be turned into a posted command as it stands.
    const intptr_t r =
        host ? host->sendCommand(cmd::kChoiceBox, commandArgument<cmd::kChoiceBox>(&box))
             : IUIApp::instance().sendCommand(cmd::kChoiceBox, commandArgument<cmd::kChoiceBox>(&box), nullptr);
    return (r == 0 || r == 1) && question.stillShown() ? int(r) : -1;
}

// What an unfinished task's state lets the user do first.
void addStateItems(MPopupMenu& m, int state) {
    // A failed task gets both Resume and Restart, a paused one only Resume, a running one only
    // Pause, and a waiting one none of these.
    if (state == kDownloadRun) m.addItem(u"Pause", u"ext:script:stop");
    if (state == kDownloadError || state == kDownloadPaused) m.addItem(u"Resume", u"ext:script:start");
    if (state == kDownloadError) m.addItem(u"Restart", u"ext:script:redown");
}

// The task id a "word:%d" carries, 0 when none.
uint32_t idOf(const CString& text) {
    const int64_t v = wtoi64(text.view());
    // Values outside 32 bits are refused, not cut down: 4294967297 would otherwise wrap to 1 and
    // name a different task.
    return v > 0 && v <= int64_t(UINT32_MAX) ? uint32_t(v) : 0;
}

}  // namespace

MDownloadManagerPage::MDownloadManagerPage(MDownloadManager* manager)
    : manager_(manager ? *manager : MDownloadManager::instance()) {
    // Opens the unfinished list when it has something to show. Otherwise both groups start closed,
    // even if there are finished tasks.
    setMode(unfinishedCount() > 0 ? kModeDownloading : kModeClosed);
}

// The one place to change the mode: it keeps mode_ within the valid range and the session's
// "showmodetype" value in step with it.
void MDownloadManagerPage::setMode(int mode) {
    mode_ = std::clamp(mode, kModeClosed, kModeDownloaded);
    getSession()->set(CString(u"showmodetype"), CString(kModeNames[mode_]));
}

int MDownloadManagerPage::finishedCount() const {
    int n = 0;
    for (int i = 0; i < manager_.count(); ++i) n += isDone(manager_.taskAt(i));
    return n;
}

// Everything that is not done counts here, so waiting, paused and failed tasks are included. With
// 5 tasks of which 2 are done, the result is 3.
int MDownloadManagerPage::unfinishedCount() const { return manager_.count() - finishedCount(); }

int MDownloadManagerPage::runningCount() const {
    int n = 0;
    for (int i = 0; i < manager_.count(); ++i)
        if (auto t = manager_.taskAt(i)) n += t->state() == kDownloadRun;
    return n;
}

// True for a stopped task that has progress on record but no partial file left to continue from.
// With 400 of 1000 bytes recorded and the file gone it is true; with 0 bytes recorded it is false
// and a plain resume will do.
bool MDownloadManagerPage::needsRestart(int index) const {
    auto t = manager_.taskAt(index);
    if (!t) return false;
    const int s = t->state();
    return s != kDownloadDone && s != kDownloadRun && t->totalSize() >= 1 && t->downloadedBytes() >= 1 &&
           !t->partialFileExists();
}

void MDownloadManagerPage::restartFromScratch(int index) {
    auto t = manager_.taskAt(index);
    if (!t) return;
    // The order matters: the task is reset, the file at its path is removed, and only then is it
    // resumed, so the delete cannot hit a file the resumed run is writing.
    manager_.restartTask(index);
    if (fileExists(t->path())) fileRemove(t->path());
    manager_.resumeTask(index);
}

// ---- building

void MDownloadManagerPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->request().url = kUrl;
    ts->setPageTitle(CString(kTitles[mode_]));
    // The pointers of the previous build go first, because onBuilt, focusedControl and onOpen take
    // controls_ to hold the controls now on the page.
    controls_.clear();
    // The service's block for this page, when it sent one.
    if (MZVPage* block = MCDXHTMLPageLoader::loadStoredPageByKey(CString(u"lp_download"), nullptr, ts)) (void)block;
    ts->newLine();
    std::vector<std::shared_ptr<MDownloadTask>> unfinished, finished;
    for (int i = 0; i < manager_.count(); ++i)
        if (auto t = manager_.taskAt(i)) (isDone(t) ? finished : unfinished).push_back(t);
    MFont* font = ts->currentFont();
    // A control's place in controls_ is its focus index. With three unfinished rows open, the
    // first header is 0, the rows are 1 to 3 and the second header is 4; with that list closed,
    // the second header is 1.
    auto add = [&](MControl* c) {
        controls_.push_back(c);
        ts->addControl(c);
        ts->newLine();
    };
    // Both headers are added even for empty groups, so index 0 is the unfinished header after
    // every build. onOpen and onMove depend on that.
    add(new MDownloadGroupHeader(0, mode_ == kModeDownloading, int(unfinished.size()), font));
    if (mode_ == kModeDownloading)
        for (auto& t : unfinished) add(new MDownloadListItem(t, font, false));
    add(new MDownloadGroupHeader(1, mode_ == kModeDownloaded, int(finished.size()), font));
    // Finished tasks are shown in reverse of the manager's order, the last one on top, while
    // unfinished rows keep that order. A row's position is therefore no substitute for a task
    // index.
    if (mode_ == kModeDownloaded)
        for (auto it = finished.rbegin(); it != finished.rend(); ++it)
            add(new MDownloadListItem(*it, font, (*it)->isUnopened()));
}

void MDownloadManagerPage::onBuilt() {
    MZVPage* page = getPage();
    if (!page || controls_.empty()) return;
    // The list may have shrunk since the index was stored: a focusIndex_ of 5 with 4 controls
    // becomes 3, the last control.
    MControl* want = controls_[size_t(std::clamp(focusIndex_, 0, int(controls_.size()) - 1))];
    // Region numbers need not match places in controls_, so the region is found by the control it
    // belongs to. If none matches, the page's focus is left as it is.
    for (int i = 0; i < page->regionCount(); ++i)
        if (MRegion* r = page->regionAt(i); r && r->getResource() == want) {
            page->focusIndex = i;
            page->scrollRegionIntoView(i);
            return;
        }
}

// Gives the place in controls_, or -1 when there is no page or the focus is on something that is
// not one of the list's controls.
int MDownloadManagerPage::focusedControl() const {
    MZVPage* page = getPage();
    MResource* focused = page ? page->getFocusedResource() : nullptr;
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i] == focused) return int(i);
    return -1;
}

// Null when a header has the focus, since only list rows carry a task. Handlers and menus use this
// to tell a row from a header.
std::shared_ptr<MDownloadTask> MDownloadManagerPage::selectedTask() const {
    MZVPage* page = getPage();
    auto* row = page ? dynamic_cast<MDownloadListItem*>(page->getFocusedResource()) : nullptr;
    return row ? row->task() : nullptr;
}

int MDownloadManagerPage::selectedIndex() const {
    auto t = selectedTask();
    // Goes through the id because the rows are grouped, and the finished ones reversed, so the row
    // number differs from the manager's index.
    return t ? manager_.indexOf(t->id()) : -1;
}

// Call it last in a handler: the reload comes before the host is told, and controls taken from
// controls_ earlier may no longer be on the page afterwards.
void MDownloadManagerPage::rebuild(MZoneListener* host) {
    reload();
    if (host) host->notifyBusy(0, -1, 0);
}

// Walks the list from its end pausing and resuming tasks (they go back to
// Wait and are scheduled again) until as many run as the settings allow.
void MDownloadManagerPage::rebalance() {
    const int running = runningCount(), limit = IDownloadSettingsSource::current().concurrent();
    // Above the limit, running tasks are put back to waiting; below it, waiting ones are
    // rescheduled. With 5 running and a limit of 3, the two running tasks nearest the end are
    // cycled. With 1 running and a limit of 3, up to two waiting ones are. When the numbers match,
    // left is 0 and nothing happens.
    const int want = running > limit ? kDownloadRun : kDownloadWait;
    int left = std::abs(running - limit);
    for (int i = manager_.count() - 1; i >= 0 && left > 0; --i) {
        auto t = manager_.taskAt(i);
        if (!t || t->state() != want) continue;
        manager_.pauseTask(i);
        manager_.resumeTask(i);
        --left;
    }
}

CString MDownloadManagerPage::searchUrl(const std::shared_ptr<MDownloadTask>& task) const {
    CString url(u"ext:page:search:");
    UrlPieces::appendParam(url, CString(u"cdkey"), CString(u"sl_down_search"), true);
    // Searches by the file's display name. A null task leaves the text empty.
    UrlPieces::appendParam(url, CString(u"text"), task ? downloadDisplayName(task->path()) : CString(), false);
    UrlPieces::appendParam(url, CString(u"searchtype"), CString(u"searcherror"), false);
    return url;
}

void MDownloadManagerPage::openFile(int index, MZoneListener* host) {
    auto t = manager_.taskAt(index);
    if (!t) return;
    if (!isDone(t)) {
        AppMessageBox(CString(u"The task is still not complete,please wait."), CString(u"Tips"), BoxKind::kOk);
        return;
    }
    const CString path = t->path();
    if (!fileExists(path)) {
        // The restart goes out as a script word, so onRestart applies it to the selected row. That
        // is the same task here, because onOpenFile passes the selection's index.
        if (askYesNo(getPage(), host, CString(u"Tips"), CString(u"The document does not exist, re-download it?")) &&
            host)
            host->openUrl(CString(u"ext:script:redown"));
        return;
    }
    // The extension is upper-cased so that "setup.cab" and "SETUP.CAB" both lead to the install
    // question. Other types skip the question and open at once.
    CString ext = pathExtensionOf(path);
    ext.MakeUpper();
    if (ext != u"CAB" ||
        askForPage(getPage(), CString::formatted(u"Your choice is a %s file,continue to install?", ext),
                   CString(u"Tips"), BoxKind::kYesNo) == BoxAnswer::kYes)
        MDownloadPageHandler::shellOpenFile(path);
    t->setUnopened(false);
    t->save();
}

// ---- scripts

// One handler per word, in the order the words were added to the page.
const MDownloadManagerPage::ScriptWord MDownloadManagerPage::kScriptWords[] = {
    {u"back", &MDownloadManagerPage::onBack},
    {u"switch", &MDownloadManagerPage::onSwitch},
    {u"downingtask", &MDownloadManagerPage::onDowningTask},
    {u"finishtask", &MDownloadManagerPage::onFinishTask},
    {u"open", &MDownloadManagerPage::onOpen},
    {u"newpage", &MDownloadManagerPage::onNewPage},
    {u"downstateschange", &MDownloadManagerPage::onStatesChange},
    {u"reloadlist", &MDownloadManagerPage::onReloadList},
    {u"newdown", &MDownloadManagerPage::onNewDown},
    {u"downset", &MDownloadManagerPage::onDownSet},
    {u"select", &MDownloadManagerPage::onSelect},
    {u"mouseclick", &MDownloadManagerPage::onMouseClick},
    {u"delok", &MDownloadManagerPage::onDeleteFinished},
    {u"start", &MDownloadManagerPage::onStart},
    {u"stop", &MDownloadManagerPage::onStop},
    {u"deldownex", &MDownloadManagerPage::onDeleteById},
    {u"deldown", &MDownloadManagerPage::onDelete},
    {u"redownex", &MDownloadManagerPage::onRestartById},
    {u"redown", &MDownloadManagerPage::onRestart},
    {u"rename", &MDownloadManagerPage::onRename},
    {u"detail", &MDownloadManagerPage::onDetail},
    {u"startall", &MDownloadManagerPage::onStartAll},
    {u"stopall", &MDownloadManagerPage::onStopAll},
    {u"up", &MDownloadManagerPage::onMove},
    {u"down", &MDownloadManagerPage::onMove},
    {u"searcherror", &MDownloadManagerPage::onSearchError},
    {u"openfold", &MDownloadManagerPage::onOpenFolder},
    {u"openfile", &MDownloadManagerPage::onOpenFile},
};

// Derived from kScriptWords, so adding a row to that table both announces the word and gives it a
// handler.
std::vector<CString> MDownloadManagerPage::scriptWords() {
    std::vector<CString> words;
    for (const ScriptWord& w : kScriptWords) words.emplace_back(w.word);
    return words;
}

// Returns 1 when a handler ran and -1 when the address is not a script address or its word is
// unknown.
int MDownloadManagerPage::onScript(const CString& url, MZoneListener* host) {
    if (!url.StartsWith(u"ext:script:")) return -1;
    // 11 is the length of "ext:script:". Only the first colon after it splits, so
    // "ext:script:newpage:0" gives the word "newpage" and the rest "0", and the rest may contain
    // colons of its own.
    const CString body = url.Mid(11);
    const int colon = body.Find(u':');
    ScriptCall c;
    c.word = colon < 0 ? body : body.Left(colon);
    c.rest = colon < 0 ? CString() : body.Mid(colon + 1);
    // Selection and focus are read once, before the handler runs, because a handler's rebuild can
    // replace the controls they come from.
    c.index = selectedIndex();
    // With no row selected the index is -1 and the task is expected to be null. Handlers therefore
    // test c.task before they use c.index.
    c.task = manager_.taskAt(c.index);
    c.focused = focusedControl();
    c.host = host;
    // A focus outside the list keeps the last known index for the next build. This is set before
    // the handler runs, so onDowningTask and onMove can still override it.
    if (c.focused >= 0) focusIndex_ = c.focused;

    // Whole words are compared, so "redown" and "redownex" cannot be mistaken for each other,
    // whatever their order in the table.
    for (const ScriptWord& w : kScriptWords)
        if (c.word == w.word) {
            (this->*w.run)(c);
            return 1;
        }
    return -1;
}

// Call it after tasks were removed or changed state and before rebuild. When the last unfinished
// task completes while its list is open, for example, the mode falls back to closed and the title
// and headers are built to match.
void MDownloadManagerPage::closeEmptyList() {
    if ((mode_ == kModeDownloading && unfinishedCount() == 0) || (mode_ == kModeDownloaded && finishedCount() == 0))
        setMode(kModeClosed);
}

void MDownloadManagerPage::onBack(const ScriptCall& c) {
    if (c.host) c.host->sendCommand(cmd::kCloseWindow, 0);
}

void MDownloadManagerPage::onSwitch(const ScriptCall& c) {
    if (c.host) c.host->sendCommand(cmd::kActivateWindowBase, 0);
}

void MDownloadManagerPage::onDowningTask(const ScriptCall& c) {
    // An empty group cannot be opened. When this one does open, the focus goes to its header at
    // index 0.
    if (unfinishedCount() > 0) {
        setMode(kModeDownloading);
        focusIndex_ = 0;
        rebuild(c.host);
    }
}

void MDownloadManagerPage::onFinishTask(const ScriptCall& c) {
    if (finishedCount() > 0) {
        setMode(kModeDownloaded);
        rebuild(c.host);
    }
}

// On the first header it opens the unfinished list, on the second the
// finished one; on a row it does what the row's Enter does.
void MDownloadManagerPage::onOpen(const ScriptCall& c) {
    // The unfinished header is recognised by its fixed index 0. The finished header moves with the
    // number of rows above it, so it is recognised by its type.
    if (c.focused == 0)
        onDowningTask(c);
    else if (c.focused >= 0 && !c.task && dynamic_cast<MDownloadGroupHeader*>(controls_[size_t(c.focused)]))
        onFinishTask(c);
    else if (c.focused >= 0)
        controls_[size_t(c.focused)]->keyActivate(c.host, 0);
}

void MDownloadManagerPage::onNewPage(const ScriptCall& c) {
    // The rest "0" names the unfinished group, anything else the finished one. Naming the open
    // group closes it, naming the other switches over, and an empty group is ignored.
    const bool first = c.rest == u"0";
    if ((first ? unfinishedCount() : finishedCount()) > 0) {
        const int mine = first ? kModeDownloading : kModeDownloaded;
        setMode(mode_ == mine ? kModeClosed : mine);
        rebuild(c.host);
    }
}

void MDownloadManagerPage::onStatesChange(const ScriptCall& c) {
    closeEmptyList();
    rebuild(c.host);
}

void MDownloadManagerPage::onReloadList(const ScriptCall& c) {
    // Only the rest "downsetok" applies the concurrency limit again. It runs before the rebuild so
    // that the new list shows the changed states.
    if (c.rest == u"downsetok") rebalance();
    closeEmptyList();
    rebuild(c.host);
}

void MDownloadManagerPage::onNewDown(const ScriptCall& c) {
    if (c.host) c.host->openUrl(CString(u"ext:down:newdown"));
}

void MDownloadManagerPage::onDownSet(const ScriptCall& c) {
    if (c.host) {
        // The settings page has to be opened first: the second address is a script word that this
        // page does not have, meant for the page opened by the first.
        c.host->openUrl(CString(u"ext:page:sysset"));
        c.host->openUrl(CString(u"ext:script:godownset"));
    }
}

void MDownloadManagerPage::onSelect(const ScriptCall& c) {
    MZVPage* page = getPage();
    MRegion* r = page ? page->getFocusedRegion() : nullptr;
    if (r && c.host) {
        // In the window: the page's view may sit below a bar.
        const RECT b = r->getBounds();
        const RECT& v = page->getViewRect();
        // Page coordinates become window coordinates by taking off the scroll and adding the
        // view's corner. A row from 300 to 340, with scrollY 200 and the view's top at 24, gives
        // 320 - 200 + 24 = 144.
        POINT centre{(b.left + b.right) / 2 - page->scrollX + v.left, (b.top + b.bottom) / 2 - page->scrollY + v.top};
        c.host->sendCommand(cmd::kContextMenu, commandArgument<cmd::kContextMenu>(&centre));
    }
}

void MDownloadManagerPage::onMouseClick(const ScriptCall& c) {
    // The rest has the form "120y45", x before the letter and y after it, in page coordinates.
    // Requiring the position to be above 0 rejects a text with no x part.
    const int y = c.rest.Find(u'y');
    MZVPage* page = getPage();
    if (y > 0 && page && c.host) {
        const RECT& v = page->getViewRect();
        POINT pt{wtol(c.rest.Left(y).view()) - page->scrollX + v.left,
                 wtol(c.rest.Mid(y + 1).view()) - page->scrollY + v.top};
        c.host->sendCommand(cmd::kContextMenu, commandArgument<cmd::kContextMenu>(&pt));
    }
}

void MDownloadManagerPage::onDeleteFinished(const ScriptCall& c) {
    const int choice = choose(getPage(), c.host, u"Delete all tasks", u"Delete all tasks and files");
    if (choice >= 0) {
        // Runs from the end because a deletion moves later tasks down by one; the indices still to
        // be visited stay valid.
        for (int i = manager_.count() - 1; i >= 0; --i)
            if (isDone(manager_.taskAt(i))) manager_.deleteTask(i, choice == 1);
        setMode(kModeClosed);
        rebuild(c.host);
    }
}

void MDownloadManagerPage::onStart(const ScriptCall& c) {
    if (c.task) {
        // A plain resume needs the partial file, so a task that lost it is started over instead.
        if (needsRestart(c.index))
            restartFromScratch(c.index);
        else
            manager_.resumeTask(c.index);
        rebuild(c.host);
    }
}

void MDownloadManagerPage::onStop(const ScriptCall& c) {
    if (c.task) {
        // The question comes up only for a running task of unknown size, the case where pausing
        // loses what was fetched. Otherwise the earlier conditions let the pause through unasked.
        if (c.task->sizeKnown() || c.task->state() != kDownloadRun ||
            askYesNo(getPage(), c.host, CString(u"Tips"),
                     CString(u"The document does not support HTTP, suspension will be re-downloaded, whether or "
                             u"not to continue?")))
            manager_.pauseTask(c.index);
        rebuild(c.host);
    }
}

void MDownloadManagerPage::onDeleteById(const ScriptCall& c) {
    // Works on the id in the address, not on the selected row. An unreadable or unlisted id is
    // ignored.
    const int i = manager_.indexOf(idOf(c.rest));
    if (i >= 0) {
        // Passing true removes the file along with the task, and this path does not ask first.
        manager_.deleteTask(i, true);
        closeEmptyList();
        rebuild(c.host);
    }
}

void MDownloadManagerPage::onDelete(const ScriptCall& c) {
    if (c.task) {
        const int choice = choose(getPage(), c.host, u"Delete task only", u"Delete task and file");
        if (choice >= 0) {
            manager_.deleteTask(c.index, choice == 1);
            closeEmptyList();
            rebuild(c.host);
        }
    }
}

void MDownloadManagerPage::onRestartById(const ScriptCall& c) {
    const int i = manager_.indexOf(idOf(c.rest));
    if (i >= 0) {
        restartFromScratch(i);
        rebuild(c.host);
    }
}

void MDownloadManagerPage::onRestart(const ScriptCall& c) {
    if (c.task) {
        // A restarted task leaves the finished group, so the unfinished list is opened to keep it
        // in view.
        setMode(kModeDownloading);
        restartFromScratch(c.index);
        rebuild(c.host);
    }
}

void MDownloadManagerPage::onRename(const ScriptCall& c) {
    // Three cases: an unfinished task is refused, a name in the rest is applied at once, and
    // without one the rename page opens with the current name filled in.
    if (c.task && !isDone(c.task)) {
        AppMessageBox(CString(u"The file can't be renamed before the task is done!"), CString(u"Tips"), BoxKind::kOk);
    } else if (c.task && !c.rest.IsEmpty()) {
        // The name arrives percent-encoded, so "my%20file" becomes "my file". The list is rebuilt
        // only if the manager accepted the name.
        if (manager_.renameTask(c.index, urlDecode(c.rest.view()))) rebuild(c.host);
    } else if (c.task && c.host) {
        CString page(u"ext:page:renamepage:");
        UrlPieces::appendParam(page, CString(u"org"), downloadDisplayName(c.task->path()), true);
        c.host->openUrl(page);
    }
}

void MDownloadManagerPage::onDetail(const ScriptCall& c) {
    if (c.task && c.host) {
        c.host->openUrl(CString::formatted(u"ext:down:detail:?hashkey=%u", c.task->id()));
        // Viewing the details counts as opening the download, so the mark is cleared and saved
        // with the task.
        c.task->setUnopened(false);
        c.task->save();
    }
}

void MDownloadManagerPage::onStartAll(const ScriptCall& c) {
    for (int i = 0; i < manager_.count(); ++i) {
        // False for finished and running tasks, so neither loses its file here; they go to
        // resumeTask with the rest.
        if (needsRestart(i))
            restartFromScratch(i);
        else
            manager_.resumeTask(i);
    }
    rebuild(c.host);
}

void MDownloadManagerPage::onStopAll(const ScriptCall& c) {
    // Waiting tasks are paused first. If a running one were paused while others still waited, its
    // freed slot could let one of them start in the middle of the loop.
    for (int i = 0; i < manager_.count(); ++i)
        if (auto t = manager_.taskAt(i); t && t->state() == kDownloadWait) manager_.pauseTask(i);
    for (int i = 0; i < manager_.count(); ++i) manager_.pauseTask(i);
    rebuild(c.host);
}

// "up" and "down": the task moves one place, and the focus with it.
void MDownloadManagerPage::onMove(const ScriptCall& c) {
    if (c.task) {
        manager_.moveTask(c.index, c.word == u"up");
        // onScript has just stored the focused row's index, so one step up or down follows the
        // task. The lower bound of 1 keeps the focus off the header at 0: from row 2, up gives 1,
        // and another up stays at 1.
        focusIndex_ = std::max(1, focusIndex_ + (c.word == u"up" ? -1 : 1));
        rebuild(c.host);
    }
}

void MDownloadManagerPage::onSearchError(const ScriptCall& c) {
    if (c.task && c.host) c.host->openUrl(searchUrl(c.task));
}

void MDownloadManagerPage::onOpenFolder(const ScriptCall& c) {
    if (c.task && c.host) {
        CString page(u"ext:page:fileman:");
        UrlPieces::appendParam(page, CString(u"path"), pathDirectoryOf(c.task->path()), true);
        c.host->openUrl(page);
    }
}

void MDownloadManagerPage::onOpenFile(const ScriptCall& c) {
    if (c.task) {
        openFile(c.index, c.host);
        // Rebuilt afterwards because openFile may have cleared the unopened mark that the row was
        // built with.
        rebuild(c.host);
    }
}

// ---- menus and the tick

MPopupMenu* MDownloadManagerPage::contextMenu() const {
    // Null when no row is selected, so headers have no context menu. Otherwise the menu is newly
    // allocated and no pointer to it is kept here, which leaves its release to the caller.
    auto task = selectedTask();
    if (!task) return nullptr;
    auto* m = new MPopupMenu;
    // Only the open group has rows, so the mode alone tells which kind of task is selected.
    if (mode_ == kModeDownloaded) {
        m->addItem(u"Open file", u"ext:script:openfile");
        m->addItem(u"Open folder", u"ext:script:openfold");
        m->addItem(u"Rename", u"ext:script:rename");
        m->addItem(u"Delete task", u"ext:script:deldown");
        m->addItem(u"More resources", searchUrl(task));
        return m;
    }
    addStateItems(*m, task->state());
    m->addItem(u"Delete task", u"ext:script:deldown");
    m->addItem(u"Search Resources", searchUrl(task));
    return m;
}

MPopupMenu* MDownloadManagerPage::mainMenu() const {
    auto* m = new MPopupMenu;
    // Settings and Exit close every variant of this menu, so they are added once, after the
    // branches.
    auto tail = [m] {
        m->addItem(u"Download Settings", u"ext:script:downset");
        m->addItem(u"Exit", u"ext:script:back");
    };
    // A selected row decides the menu first; the mode-only branches below serve a focused header
    // or no focus in the list.
    auto task = selectedTask();
    if (task && mode_ == kModeDownloaded) {
        m->addItem(u"Open file", u"ext:script:openfile");
        m->addItem(u"Open folder", u"ext:script:openfold");
        m->addItem(u"Delete task", u"ext:script:deldown");
        m->addItem(u"Restart", u"ext:script:redown");
        m->addItem(u"Task Detail", u"ext:script:detail");
        m->addItem(u"Delete all tasks", u"ext:script:delok");
    } else if (task) {
        addStateItems(*m, task->state());
        m->addItem(u"Delete task", u"ext:script:deldown");
        m->addItem(u"New Task", u"ext:script:newdown");
        // addStateItems has already added Restart for a failed task, so only the paused state
        // needs it here. Widening this condition to errors would show the item twice.
        if (task->state() == kDownloadPaused) m->addItem(u"Restart", u"ext:script:redown");
        m->addItem(u"Task Detail", u"ext:script:detail");
    } else if (mode_ == kModeClosed) {
        m->addItem(u"Open", u"ext:script:open");
        m->addItem(u"New Task", u"ext:script:newdown");
    } else if (mode_ == kModeDownloading) {
        m->addItem(u"New Task", u"ext:script:newdown");
    } else {
        m->addItem(u"Delete all tasks", u"ext:script:delok");
    }
    tail();
    return m;
}

int MDownloadManagerPage::onTimer(int elapsed, MZoneListener* host) {
    (void)elapsed;
    // Rows hold their task, so progress can be shown without rebuilding the list. With nothing
    // running the tick leaves the host alone.
    if (host && runningCount() > 0) host->notifyBusy(0, -1, 0);
    return 0;
}
