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
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "support/file_utils.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

namespace {

constexpr const char16_t* kModeNames[] = {u"", u"ShowMode1", u"ShowMode2", u"ShowMode3"};
constexpr const char16_t* kTitles[] = {u"", u"Download Manager", u"Downloading", u"Downloaded"};

bool isDone(const std::shared_ptr<MDownloadTask>& t) { return t && t->state() == kDownloadDone; }

// A yes/no question through the dialog page; true on yes, and only while
// `page` is still the one shown (MPageQuestion).
bool askYesNo(MZVPage* page, MZoneListener* host, const CString& title, const CString& text) {
    CString dlg(u"ext:dlg:yesno:");
    UrlPieces::appendParam(dlg, CString(u"title"), title, true);
    UrlPieces::appendParam(dlg, CString(u"msg"), text, false);
    auto* ph = dynamic_cast<MPageHost*>(host);
    const MPageQuestion question(page);
    return openUrl(dlg, ph ? ph->window() : nullptr) == cmd::kDialogYes && question.stillShown();
}

// A choice between two actions; 0 or 1, -1 when cancelled (or when `page`
// went away under the box).
int choose(MZVPage* page, MZoneListener* host, const char16_t* first, const char16_t* second) {
    const MPageQuestion question(page);
    const MChoiceButton rows[] = {{first, 0}, {second, 1}};
    MChoiceBox box{CString(u"Tips"), CString(), rows, 2};
    const intptr_t r = host ? host->sendCommand(cmd::kChoiceBox, intptr_t(&box))
                            : IUIApp::instance().sendCommand(cmd::kChoiceBox, intptr_t(&box), nullptr);
    return (r == 0 || r == 1) && question.stillShown() ? int(r) : -1;
}

// What an unfinished task's state lets the user do first.
void addStateItems(MPopupMenu& m, int state) {
    if (state == kDownloadRun) m.addItem(u"Pause", u"ext:script:stop");
    if (state == kDownloadError || state == kDownloadPaused) m.addItem(u"Resume", u"ext:script:start");
    if (state == kDownloadError) m.addItem(u"Restart", u"ext:script:redown");
}

// The task id a "word:%d" carries, 0 when none.
uint32_t idOf(const CString& text) {
    const int64_t v = wtoi64(text.view());
    return v > 0 && v <= int64_t(UINT32_MAX) ? uint32_t(v) : 0;
}

}  // namespace

MDownloadManagerPage::MDownloadManagerPage(MDownloadManager* manager)
    : manager_(manager ? *manager : MDownloadManager::instance()) {
    setMode(unfinishedCount() > 0 ? 2 : 1);
}

void MDownloadManagerPage::setMode(int mode) {
    mode_ = std::clamp(mode, 1, 3);
    getSession()->set(CString(u"showmodetype"), CString(kModeNames[mode_]));
}

int MDownloadManagerPage::finishedCount() const {
    int n = 0;
    for (int i = 0; i < manager_.count(); ++i) n += isDone(manager_.taskAt(i));
    return n;
}

int MDownloadManagerPage::unfinishedCount() const { return manager_.count() - finishedCount(); }

int MDownloadManagerPage::runningCount() const {
    int n = 0;
    for (int i = 0; i < manager_.count(); ++i)
        if (auto t = manager_.taskAt(i)) n += t->state() == kDownloadRun;
    return n;
}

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
    manager_.restartTask(index);
    if (fileExists(t->path())) fileRemove(t->path());
    manager_.resumeTask(index);
}

// ---- building

void MDownloadManagerPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->request().url = kUrl;
    ts->setPageTitle(CString(kTitles[mode_]));
    controls_.clear();
    // The service's block for this page, when it sent one.
    if (MZVPage* block = MCDXHTMLPageLoader::loadStoredPageByKey(CString(u"lp_download"), nullptr, ts)) (void)block;
    ts->newLine();
    std::vector<std::shared_ptr<MDownloadTask>> unfinished, finished;
    for (int i = 0; i < manager_.count(); ++i)
        if (auto t = manager_.taskAt(i)) (isDone(t) ? finished : unfinished).push_back(t);
    MFont* font = ts->currentFont();
    auto add = [&](MControl* c) {
        controls_.push_back(c);
        ts->addControl(c);
        ts->newLine();
    };
    add(new MDownloadGroupHeader(0, mode_ == 2, int(unfinished.size()), font));
    if (mode_ == 2)
        for (auto& t : unfinished) add(new MDownloadListItem(t, font, false));
    add(new MDownloadGroupHeader(1, mode_ == 3, int(finished.size()), font));
    if (mode_ == 3)
        for (auto it = finished.rbegin(); it != finished.rend(); ++it)
            add(new MDownloadListItem(*it, font, (*it)->isUnopened()));
}

void MDownloadManagerPage::onBuilt() {
    MZVPage* page = getPage();
    if (!page || controls_.empty()) return;
    MControl* want = controls_[size_t(std::clamp(focusIndex_, 0, int(controls_.size()) - 1))];
    for (int i = 0; i < page->regionCount(); ++i)
        if (MRegion* r = page->regionAt(i); r && r->getResource() == want) {
            page->focusIndex = i;
            page->scrollRegionIntoView(i);
            return;
        }
}

int MDownloadManagerPage::focusedControl() const {
    MZVPage* page = getPage();
    MResource* focused = page ? page->getFocusedResource() : nullptr;
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i] == focused) return int(i);
    return -1;
}

std::shared_ptr<MDownloadTask> MDownloadManagerPage::selectedTask() const {
    MZVPage* page = getPage();
    auto* row = page ? dynamic_cast<MDownloadListItem*>(page->getFocusedResource()) : nullptr;
    return row ? row->task() : nullptr;
}

int MDownloadManagerPage::selectedIndex() const {
    auto t = selectedTask();
    return t ? manager_.indexOf(t->id()) : -1;
}

void MDownloadManagerPage::rebuild(MZoneListener* host) {
    reload();
    if (host) host->notifyBusy(0, -1, 0);
}

// Walks the list from its end pausing and resuming tasks (they go back to
// Wait and are scheduled again) until as many run as the settings allow.
void MDownloadManagerPage::rebalance() {
    const int running = runningCount(), limit = IDownloadSettingsSource::current().concurrent();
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
    UrlPieces::appendParam(url, CString(u"text"), task ? downloadDisplayName(task->path()) : CString(), false);
    UrlPieces::appendParam(url, CString(u"searchtype"), CString(u"searcherror"), false);
    return url;
}

void MDownloadManagerPage::openFile(int index, MZoneListener* host) {
    auto t = manager_.taskAt(index);
    if (!t) return;
    if (!isDone(t)) {
        AppMessageBox(CString(u"The task is still not complete,please wait."), CString(u"Tips"), 0);
        return;
    }
    const CString path = t->path();
    if (!fileExists(path)) {
        if (askYesNo(getPage(), host, CString(u"Tips"), CString(u"The document does not exist, re-download it?")) &&
            host)
            host->openUrl(CString(u"ext:script:redown"));
        return;
    }
    CString ext = pathExtensionOf(path);
    ext.MakeUpper();
    if (ext != u"CAB" ||
        askForPage(getPage(), CString::formatted(u"Your choice is a %s file,continue to install?", ext),
                   CString(u"Tips"), 4) == 6)
        MDownloadPageHandler::shellOpenFile(path);
    t->setUnopened(false);
    t->save();
}

// ---- scripts

int MDownloadManagerPage::onScript(const CString& url, MZoneListener* host) {
    if (!url.StartsWith(u"ext:script:")) return -1;
    const CString body = url.Mid(11);
    const int colon = body.Find(u':');
    const CString word = colon < 0 ? body : body.Left(colon);
    const CString rest = colon < 0 ? CString() : body.Mid(colon + 1);
    const int index = selectedIndex();
    auto task = manager_.taskAt(index);
    const int focused = focusedControl();
    if (focused >= 0) focusIndex_ = focused;

    if (word == u"back") {
        if (host) host->sendCommand(cmd::kCloseWindow, 0);
    } else if (word == u"switch") {
        if (host) host->sendCommand(cmd::kActivateWindowBase, 0);
    } else if (word == u"downingtask" || (word == u"open" && focused == 0)) {
        if (unfinishedCount() > 0) {
            setMode(2);
            focusIndex_ = 0;
            rebuild(host);
        }
    } else if (word == u"finishtask" || (word == u"open" && focused >= 0 && !task &&
                                         dynamic_cast<MDownloadGroupHeader*>(controls_[size_t(focused)]))) {
        if (finishedCount() > 0) {
            setMode(3);
            rebuild(host);
        }
    } else if (word == u"open") {
        if (focused >= 0) controls_[size_t(focused)]->keyActivate(host, 0);
    } else if (word == u"newpage") {
        const bool first = rest == u"0";
        if ((first ? unfinishedCount() : finishedCount()) > 0) {
            const int mine = first ? 2 : 3;
            setMode(mode_ == mine ? 1 : mine);
            rebuild(host);
        }
    } else if (word == u"downstateschange") {
        if ((mode_ == 2 && unfinishedCount() == 0) || (mode_ == 3 && finishedCount() == 0)) setMode(1);
        rebuild(host);
    } else if (word == u"reloadlist") {
        if (rest == u"downsetok") rebalance();
        if ((mode_ == 2 && unfinishedCount() == 0) || (mode_ == 3 && finishedCount() == 0)) setMode(1);
        rebuild(host);
    } else if (word == u"newdown") {
        if (host) host->openUrl(CString(u"ext:down:newdown"));
    } else if (word == u"downset") {
        if (host) {
            host->openUrl(CString(u"ext:page:sysset"));
            host->openUrl(CString(u"ext:script:godownset"));
        }
    } else if (word == u"select") {
        MZVPage* page = getPage();
        MRegion* r = page ? page->getFocusedRegion() : nullptr;
        if (r && host) {
            // In the window: the page's view may sit below a bar.
            const RECT b = r->getBounds();
            const RECT& v = page->getViewRect();
            POINT centre{(b.left + b.right) / 2 - page->scrollX + v.left,
                         (b.top + b.bottom) / 2 - page->scrollY + v.top};
            host->sendCommand(cmd::kContextMenu, intptr_t(&centre));
        }
    } else if (word == u"mouseclick") {
        const int y = rest.Find(u'y');
        MZVPage* page = getPage();
        if (y > 0 && page && host) {
            const RECT& v = page->getViewRect();
            POINT pt{wtol(rest.Left(y).view()) - page->scrollX + v.left,
                     wtol(rest.Mid(y + 1).view()) - page->scrollY + v.top};
            host->sendCommand(cmd::kContextMenu, intptr_t(&pt));
        }
    } else if (word == u"delok") {
        const int c = choose(getPage(), host, u"Delete all tasks", u"Delete all tasks and files");
        if (c >= 0) {
            for (int i = manager_.count() - 1; i >= 0; --i)
                if (isDone(manager_.taskAt(i))) manager_.deleteTask(i, c == 1);
            setMode(1);
            rebuild(host);
        }
    } else if (word == u"start") {
        if (task) {
            if (needsRestart(index))
                restartFromScratch(index);
            else
                manager_.resumeTask(index);
            rebuild(host);
        }
    } else if (word == u"stop") {
        if (task) {
            if (task->sizeKnown() || task->state() != kDownloadRun ||
                askYesNo(getPage(), host, CString(u"Tips"),
                         CString(u"The document does not support HTTP, suspension will be re-downloaded, whether or "
                                 u"not to continue?")))
                manager_.pauseTask(index);
            rebuild(host);
        }
    } else if (word == u"deldownex") {
        const int i = manager_.indexOf(idOf(rest));
        if (i >= 0) {
            manager_.deleteTask(i, true);
            if ((mode_ == 2 && unfinishedCount() == 0) || (mode_ == 3 && finishedCount() == 0)) setMode(1);
            rebuild(host);
        }
    } else if (word == u"deldown") {
        if (task) {
            const int c = choose(getPage(), host, u"Delete task only", u"Delete task and file");
            if (c >= 0) {
                manager_.deleteTask(index, c == 1);
                if ((mode_ == 2 && unfinishedCount() == 0) || (mode_ == 3 && finishedCount() == 0)) setMode(1);
                rebuild(host);
            }
        }
    } else if (word == u"redownex") {
        const int i = manager_.indexOf(idOf(rest));
        if (i >= 0) {
            restartFromScratch(i);
            rebuild(host);
        }
    } else if (word == u"redown") {
        if (task) {
            setMode(2);
            restartFromScratch(index);
            rebuild(host);
        }
    } else if (word == u"rename") {
        if (task && !isDone(task)) {
            AppMessageBox(CString(u"The file can't be renamed before the task is done!"), CString(u"Tips"), 0);
        } else if (task && !rest.IsEmpty()) {
            if (manager_.renameTask(index, urlDecode(rest.view()))) rebuild(host);
        } else if (task && host) {
            CString page(u"ext:page:renamepage:");
            UrlPieces::appendParam(page, CString(u"org"), downloadDisplayName(task->path()), true);
            host->openUrl(page);
        }
    } else if (word == u"detail") {
        if (task && host) {
            host->openUrl(CString::formatted(u"ext:down:detail:?hashkey=%u", task->id()));
            task->setUnopened(false);
            task->save();
        }
    } else if (word == u"startall") {
        for (int i = 0; i < manager_.count(); ++i) {
            if (needsRestart(i))
                restartFromScratch(i);
            else
                manager_.resumeTask(i);
        }
        rebuild(host);
    } else if (word == u"stopall") {
        for (int i = 0; i < manager_.count(); ++i)
            if (auto t = manager_.taskAt(i); t && t->state() == kDownloadWait) manager_.pauseTask(i);
        for (int i = 0; i < manager_.count(); ++i) manager_.pauseTask(i);
        rebuild(host);
    } else if (word == u"up" || word == u"down") {
        if (task) {
            manager_.moveTask(index, word == u"up");
            focusIndex_ = std::max(1, focusIndex_ + (word == u"up" ? -1 : 1));
            rebuild(host);
        }
    } else if (word == u"searcherror") {
        if (task && host) host->openUrl(searchUrl(task));
    } else if (word == u"openfold") {
        if (task && host) {
            CString page(u"ext:page:fileman:");
            UrlPieces::appendParam(page, CString(u"path"), pathDirectoryOf(task->path()), true);
            host->openUrl(page);
        }
    } else if (word == u"openfile") {
        if (task) {
            openFile(index, host);
            rebuild(host);
        }
    } else {
        return -1;
    }
    return 1;
}

// ---- menus and the tick

MPopupMenu* MDownloadManagerPage::contextMenu() const {
    auto task = selectedTask();
    if (!task) return nullptr;
    auto* m = new MPopupMenu;
    if (mode_ == 3) {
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
    auto tail = [m] {
        m->addItem(u"Download Settings", u"ext:script:downset");
        m->addItem(u"Exit", u"ext:script:back");
    };
    auto task = selectedTask();
    if (task && mode_ == 3) {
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
        if (task->state() == kDownloadPaused) m->addItem(u"Restart", u"ext:script:redown");
        m->addItem(u"Task Detail", u"ext:script:detail");
    } else if (mode_ == 1) {
        m->addItem(u"Open", u"ext:script:open");
        m->addItem(u"New Task", u"ext:script:newdown");
    } else if (mode_ == 2) {
        m->addItem(u"New Task", u"ext:script:newdown");
    } else {
        m->addItem(u"Delete all tasks", u"ext:script:delok");
    }
    tail();
    return m;
}

int MDownloadManagerPage::onTimer(int elapsed, MZoneListener* host) {
    (void)elapsed;
    if (host && runningCount() > 0) host->notifyBusy(0, -1, 0);
    return 0;
}
