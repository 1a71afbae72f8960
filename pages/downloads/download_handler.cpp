/*
 * Turns download addresses and commands into tasks of the download manager, and follows up on
 * finished ones. handleUrl() parses an address into a record and sends kStartDownload;
 * handleCommand() brings that to the UI thread, where start() settles name and place and adds the
 * task. When the user is to choose the place, start() parks a copy of the record in pending_ and
 * pathAnswer() calls start() again with the chosen path. Completion commands arrive from
 * connection threads and are posted on, so notices and follow-up downloads run on the UI thread.
 */
#include "pages/downloads/download_handler.h"
#include "shell/companion_programs.h"

#include <algorithm>

#include "document/cache_paths.h"
#include "download/download_manager.h"
#include "download/oma_descriptor.h"
#include "download/pkg_download.h"
#include "layout/zv_page.h"
#include "net/download_record.h"
#include "pages/downloads/download_manager_page.h"
#include "pages/downloads/download_task_pages.h"
#include "pages/downloads/download_window.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "profile/user_settings.h"
#include "shell/browser_zone.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "shell/url_access.h"
#include "shell/window_list.h"
#include "support/file_request.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/profile_file.h"
#include "support/reg_data_store.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"
#include "support/url.h"

namespace {

constexpr const char16_t* kAddPrefix = u"ext:down:add:";
constexpr const char16_t* kZvPrefix = u"ext:zv_dw:";

// Whether this call runs somewhere else than on the UI thread (a load job's
// or a download connection's thread).
bool offUiThread() {
    // Without a main view the answer is false, and the command is handled where it stands.
    platform::UiWindow* view = MUIApp::instance().mainView();
    return view && !view->isUiThread();
}

// The fields between '|', at most four; missing ones are empty.
void splitBars(const CString& text, CString (&out)[4]) {
    int from = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth field takes all that is left, bars included: "a|b|c|d|e" ends with "d|e",
        // while "a|b" leaves the last two empty.
        const int bar = i < 3 ? text.Find(u'|', from) : -1;
        if (bar < 0) {
            out[i] = text.Mid(from);
            for (int k = i + 1; k < 4; ++k) out[k].Empty();
            return;
        }
        out[i] = text.Mid(from, bar - from);
        from = bar + 1;
    }
}

CString hostOf(const CString& url) {
    Url u;
    // An address that does not parse gives an empty host, which callers have to test for before
    // comparing.
    if (!u.parse(url)) return CString();
    CString h = u.host;
    h.MakeLower();
    return h;
}

CString currentPageUrl() {
    MBrowserZone* w = MBrowserZone::current();
    MZVPage* page = w ? w->currentPage() : nullptr;
    return page ? page->getAddress() : CString();
}

DownloadTaskRequest requestOf(const DownloadRecord& record, const CString& name) {
    DownloadTaskRequest request;
    request.url = record.url;
    request.referrer = record.referer;
    request.cookie = record.cookies;
    request.trustedCookie = record.trustedCookie;
    request.fileName = name;
    request.path = record.path;
    request.nameGiven = record.nameGiven;
    request.answer = record.answer;
    return request;
}

}  // namespace

bool MDownloadPageHandler::parseDownloadUrl(const CString& url, const CString& pageUrl, DownloadRecord& out) {
    CString f[4];
    if (CString_startsWith(url, kAddPrefix)) {
        splitBars(url.Mid(int(std::char_traits<char16_t>::length(kAddPrefix))), f);
    } else if (CString_startsWith(url, kZvPrefix)) {
        splitBars(url.Mid(int(std::char_traits<char16_t>::length(kZvPrefix))), f);
        std::swap(f[0], f[1]);
    } else {
        return false;
    }
    // Reset as soon as the prefix fits, so out has lost its old content even when an empty address
    // then returns false.
    out = DownloadRecord();
    out.fileName = f[0];
    out.url = f[1];
    out.cookies = f[2];
    out.referer = f[3];
    out.url.Trim();
    if (out.url.IsEmpty()) return false;
    // Remembers whether the address brought the name along, before recordFileName() derives one.
    out.nameGiven = !out.fileName.IsEmpty();
    // A page may set a cookie for its own site only.
    const CString host = hostOf(out.url);
    // Two addresses without a host would compare equal, so an empty host is refused first. The
    // hosts must match whole, whatever their case: a subdomain is another site.
    out.trustedCookie = !host.IsEmpty() && host == hostOf(pageUrl);
    return true;
}

CString MDownloadPageHandler::downloadFolder() {
    CString folder;
    IDataStore* store = IDataStore::global();
    if (store && store->getString(CString(u"DLP"), folder) && !folder.IsEmpty()) {
        // Callers append the file name directly, so the folder has to end in a backslash, as the
        // default does.
        if (folder.Right(1) != u"\\") folder += u"\\";
        return sanitizeFileName(folder);
    }
    return CString(u"\\My Documents\\");
}

CString MDownloadPageHandler::recordFileName(const DownloadRecord& record) {
    CString name = record.fileName;
    if (name.IsEmpty()) name = record.dataName;  // bytes the service sent along
    if (name.IsEmpty()) {
        Url u;
        u.parse(record.url);
        // The last resort is the path's last segment: "/files/a.zip" gives "a.zip", and a path
        // ending in "/" gives an empty name to the sanitizer.
        name = u.path.Mid(u.path.ReverseFind(u'/') + 1);
    }
    // Applied last, so a name from any of the three sources passes through it.
    return sanitizeLeafName(name);
}

bool MDownloadPageHandler::shellOpenFile(const CString& path) { return ::shellOpenFile(path, true); }

// Returns -1 for an address that is not handled here, and 1 for one that is used up, which
// includes a refused record and a user's no.
int MDownloadPageHandler::handleUrl(const CString& url, MZoneListener* host) {
    if (url == u"ext:down:newdown") return MLocalPage::show(std::make_shared<MNewDownloadPage>(), url, host);
    if (CString_startsWith(url, u"ext:down:detail:"))
        return MLocalPage::show(std::make_shared<MDownloadDetailPage>(), url, host);
    if (!CString_startsWith(url, kAddPrefix) && !CString_startsWith(url, kZvPrefix)) return -1;
    DownloadRecord record;
    if (!parseDownloadUrl(url, currentPageUrl(), record)) return 1;  // nothing to fetch: refused
    // Addresses of another origin start without this question. In the question the name is cut at
    // 100 characters and the address at 200, so a long name leaves room for the address.
    if (UrlAccess::dispatching() == UrlOrigin::kWeb) {
        // A web page's download is the user's to start: asked with the
        // name and the address it would fetch, and sent with no Referer of
        // the page's choosing.
        const CString question = CString(u"Download \"") + oneLineText(recordFileName(record).view()).Left(100) +
                                 u"\" from " + oneLineText(record.url.view()).Left(200) + u"?";
        if (AppMessageBox(question, CString(u"Download"), BoxKind::kYesNo) != BoxAnswer::kYes) return 1;
        record.referer = CString();
    }
    // The record lives on this stack frame, so it is sent and not posted, and start() copies
    // whatever it has to keep.
    if (host)
        host->sendCommand(cmd::kStartDownload, commandArgument<cmd::kStartDownload>(&record));
    else
        IUIApp::instance().sendCommand(cmd::kStartDownload, commandArgument<cmd::kStartDownload>(&record), nullptr);
    return 1;
}

intptr_t MDownloadPageHandler::handleCommand(int id, intptr_t argument, MZoneListener* host) {
    switch (id) {
    case cmd::kDownloadCheck: {
        if (!argument) return 1;
        auto& record = *commandObject<cmd::kDownloadCheck>(argument);
        // A load job asks from its own thread, and waits: the player check may
        // fetch, and the start itself runs on the UI thread.
        if (playerStream(record, host)) return 1;
        // No player stream, so the same record goes on as an ordinary download. The sender still
        // owns it and waits for the result.
        if (host) return host->sendCommand(cmd::kStartDownload, argument);
        return IUIApp::instance().sendCommand(cmd::kStartDownload, argument, nullptr);
    }
    case cmd::kStartDownload:
        if (!argument) return 0;
        // Sent, not posted: the calling thread waits, which keeps its record alive and brings back
        // start()'s result. The command then comes through this case again on the UI thread.
        if (offUiThread()) return IUIApp::instance().sendCommand(cmd::kStartDownload, argument, nullptr);
        return start(*commandObject<cmd::kStartDownload>(argument));
    case cmd::kDownloadManager:
    case cmd::kDownloadManager2: IUIApp::instance().sendCommand(cmd::kShowDownloads, 0, nullptr); return 1;
    case cmd::kDownloadLinkFromList: IUIApp::instance().sendCommand(cmd::kDownloadLink, 0, nullptr); return 1;
    case cmd::kNewDownload: IUIApp::instance().sendUserMessage(CString(u"ext:down:newdown"), nullptr); return 1;
    case cmd::kDownloadCompleted:
    case cmd::kJadFinished:
    case cmd::kOmaFinished:
        // From a connection's last call: the UI thread acts on it. Posted, as
        // the UI thread may be waiting for that connection.
        if (offUiThread()) return IUIApp::instance().postCommand(id, argument, nullptr) == -1 ? -1 : 1;
        // The argument is a task id and no pointer, so it can wait in the queue. Each follow-up
        // looks the task up again, since it may have been deleted by then.
        if (id == cmd::kDownloadCompleted)
            completionNotice(uint32_t(argument));
        else if (id == cmd::kJadFinished)
            jadFollowUp(uint32_t(argument));
        else
            omaFollowUp(uint32_t(argument), host);
        return 1;
    case cmd::kShowDownloads: showDownloads(); return 1;
    case cmd::kOpenDownloadList:
        return MLocalPage::show(std::make_shared<MDownloadManagerPage>(), CString(MDownloadManagerPage::kUrl), host);
    case cmd::kDownloadStatesChanged:
        if (offUiThread()) return IUIApp::instance().postCommand(id, argument, nullptr) == -1 ? -1 : 1;
        // Without an open download window there is no list to refresh, and the command still
        // counts as handled.
        if (MDownloadWindow* w = MDownloadWindow::find())
            IUIApp::instance().sendUserMessage(CString(u"ext:script:downstateschange"), w);
        return 1;
    case cmd::kFileAnswer: return pathAnswer(commandObject<cmd::kFileAnswer>(argument));
    case cmd::kDownloadsRunning: {
        // Asking must not create the manager: none yet means nothing runs. A task that is
        // finishing counts as running.
        MDownloadManager* m = MDownloadManager::existing();
        return m && (m->firstRunning() >= 0 || m->finishing()) ? 1 : 0;
    }
    default: return -1;
    }
}

// Returns 1 only when a task was added. 0 covers a duplicate, a question still waiting for its
// answer, and a task the manager did not take.
intptr_t MDownloadPageHandler::start(DownloadRecord& record) {
    MDownloadManager& manager = MDownloadManager::instance();
    for (int i = 0; i < manager.count(); ++i) {
        auto t = manager.taskAt(i);
        // Addresses are compared exactly, before any question about the place. A record coming
        // back from pathAnswer() passes here again, so the same address added in the meantime is
        // still noticed.
        if (t && t->url() == record.url) {
            AppMessageBox(CString(u"The Download already exists!"), CString(u"Tips"), BoxKind::kOk);
            return 0;
        }
    }
    CString name = recordFileName(record);
    // A record that brings its path, as one from pathAnswer() does, skips the question; otherwise
    // the answer would lead to the next one.
    if (record.path.IsEmpty()) {
        const CString folder = downloadFolder();
        if (MUserSettings::instance().fields().ntfe) {
            // Asked: the download starts with the answer. The explorer
            // opens on the folder proposed, made first when it is new.
            if (MLocalPageHandler::pathInsideRoot(folder)) makeFolder(folder);
            Pending p{++nextRequest_, std::make_unique<DownloadRecord>(record)};
            // pathAnswer() accepts ids from 1 up only, so a number of 0 or less is replaced by 1.
            if (p.id <= 0) p.id = nextRequest_ = 1;
            p.record->path = folder;
            // No connection stays open while the user chooses.
            p.record->answer.reset();
            // At the limit the oldest question gives way; an answer to it later finds no entry and
            // returns -1.
            if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
            // Stored before the question is sent, so that an answer given during the send already
            // finds its record.
            pending_.push_back(std::move(p));
            MFileRequest question;
            question.mode = MFileRequest::kSave;
            question.requestId = pending_.back().id;
            question.path = uniqueFileName(folder + name, false);
            // Taken from the finished path, as uniqueFileName() may have changed the name.
            question.name = pathFileNameOf(question.path);
            // Any result but -1 means the question was taken, and the download waits in pending_.
            // On -1 the entry is removed by its id, because the list may have changed during the
            // send, and the download starts right here.
            if (IUIApp::instance().sendCommand(cmd::kFileRequest, commandArgument<cmd::kFileRequest>(&question),
                                               nullptr) != -1)
                return 0;
            // No page asks: the proposed path is taken.
            std::erase_if(pending_, [&](const Pending& q) { return q.id == question.requestId; });
            record.path = question.path;
            name = question.name;
        } else {
            record.path = folder + name;
        }
    }
    DownloadTaskRequest request = requestOf(record, name);
    if (!manager.addTask(request)) return 0;
    MLog::instance()->printf(u"[MDownloadPageHandler] download %s to %s\n", record.url, request.path);
    // Posted, so the list opens after this command has returned to its sender.
    IUIApp::instance().postCommand(cmd::kDownloadManager2, 0, nullptr);
    return 1;
}

intptr_t MDownloadPageHandler::pathAnswer(const MFileAnswer* answer) {
    // Returns -1 when the answer belongs to no question of this handler, and 1 once it is used up,
    // even if no download follows.
    if (!answer || answer->requestId <= 0) return -1;
    auto it =
        std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.id == answer->requestId; });
    if (it == pending_.end()) return -1;
    // The record leaves pending_ before the answer is judged, so an id is good for one answer, and
    // a cancelled or refused one drops its record.
    std::unique_ptr<DownloadRecord> record = std::move(it->record);
    pending_.erase(it);
    if (answer->cancelled || answer->path.IsEmpty()) return 1;
    // Only a place inside the device's root is written to.
    if (!MLocalPageHandler::pathInsideRoot(answer->path)) return 1;
    // With the path set, start() goes past the question and adds the task. The name follows the
    // chosen path, so a name the user changed replaces the derived one.
    record->path = answer->path;
    record->fileName = pathFileNameOf(answer->path);
    record->nameGiven = true;
    start(*record);
    return 1;
}

void MDownloadPageHandler::showDownloads() {
    MWindowList& list = MWindowList::instance();
    CString name(MDownloadWindow::kName);
    // A result of -1 means no window of that name was activated; only then is a new one made and
    // the list opened in it.
    if (IUIApp::instance().sendCommand(cmd::kActivateNamedWindow, commandArgument<cmd::kActivateNamedWindow>(&name),
                                       nullptr) != -1) {
        // Only the list takes its refresh: the user may have gone on to
        // another page in the download window.
        MBrowserZone* w = MBrowserZone::current();
        // The activated window is looked up as the current one, and the type of its page's script
        // action tells whether the list is on show.
        MZVPage* shown = w ? w->currentPage() : nullptr;
        if (shown && dynamic_cast<MDownloadManagerPage*>(shown->getScriptAction()))
            IUIApp::instance().sendUserMessage(CString(u"ext:script:reloadlist"), w);
    } else {
        auto* w = new MDownloadWindow;
        if (!list.add(w, false)) return;
        IUIApp::instance().sendCommand(cmd::kOpenDownloadList, 0, w);
    }
    if (MBrowserZone* w = MBrowserZone::current())
        if (MZVPage* page = w->currentPage()) page->setScrollY(0);
    list.notifyChanged();
}

// True means the record is dealt with, even when writing or fetching failed, so the caller starts
// no ordinary download after it. The fetch runs in place and holds up the calling thread until it
// ends.
bool MDownloadPageHandler::playerStream(const DownloadRecord& record, MZoneListener* host) {
    const CString name = recordFileName(record);
    const CString target = platform::programFolder() + u"temp\\" + name;
    auto open = [&](const CString& path) {
        const CString url = CString(u"ext:zv:vazuzo:") + path;
        if (host)
            host->openUrl(url);
        else
            IUIApp::instance().sendUserMessage(url, nullptr);
    };
    // Bytes that came with the record are used as they are, and here the content type decides.
    // Without them the file name's extension decides, and the stream is fetched first.
    if (!record.data.empty() && record.contentType.CompareNoCase(u"video/zvs") == 0) {
        dirCreatePath(pathDirectoryOf(target));
        if (fileWrite(target, record.data.data(), int64_t(record.data.size()))) open(target);
        return true;
    }
    // Compared without case, so "clip.ZVS" is a player stream too.
    if (pathExtensionOf(name).CompareNoCase(u"zvs") != 0) return false;
    dirCreatePath(pathDirectoryOf(target));
    PkgDownload fetch;
    fetch.setup(record.url, record.referer, target);
    // Opened only after a successful run, so the player is not given a file cut short.
    if (fetch.run()) open(target);
    return true;
}

void MDownloadPageHandler::completionNotice(uint32_t id) {
    auto task = MDownloadManager::instance().findTask(id);
    // The task may have been deleted between the posting of the command and its arrival.
    if (!task) return;
    task->setUnopened(true);
    const CString path = task->path();
    const CString name = pathFileNameOf(path);
    // Setting 1 only tells, 2 offers to open the file, and 3 speaks up for "cab" packages alone;
    // other values show nothing.
    switch (MUserSettings::instance().fields().noty) {
    case 1: AppMessageBox(CString::formatted(u"%s Download completed!", name), CString(u"Tips"), BoxKind::kOk); return;
    case 2:
        if (AppMessageBox(CString(u"Download Finished! Open it?"), CString(u"Tips"), BoxKind::kYesNo) ==
            BoxAnswer::kYes) {
            shellOpenFile(path);
            task->setUnopened(false);
        }
        break;
    case 3:
        if (pathExtensionOf(path).CompareNoCase(u"cab") == 0) {
            if (AppMessageBox(CString::formatted(u"%s download complete,continue to install?", name), CString(u"Tips"),
                              BoxKind::kYesNo) == BoxAnswer::kYes)
                shellOpenFile(path);
            task->setUnopened(false);
        }
        break;
    default: return;
    }
    task->save();
}

void MDownloadPageHandler::jadFollowUp(uint32_t id) {
    MDownloadManager& manager = MDownloadManager::instance();
    auto task = manager.findTask(id);
    if (!task || task->kind() != MDownloadTask::kJad) return;
    std::string jar;
    {
        // The inner scope closes the descriptor once the one value is read, before the new task is
        // set up.
        ProfileFile jad(platform::nativePath(task->path()), ":");
        if (!jad.find(nullptr, "MIDlet-Jar-URL", &jar)) return;
    }
    CString link = CString::fromUtf8(jar);
    link.Trim();
    // An absolute archive address is left alone.
    if (link.IsEmpty() || link.Find(u"://") >= 0) return;
    const CString taskUrl = task->url();
    const int slash = taskUrl.ReverseFind(u'/');
    if (slash < 0) return;
    // The folder part keeps its slash, so the link resolves next to the descriptor:
    // "/games/info.jad" with "game.jar" gives "/games/game.jar".
    const CString url = Url::fromString(taskUrl.Left(slash + 1)).resolve(link);
    // The archive goes next to its descriptor.
    DownloadRecord record;
    record.url = url;
    record.referer = task->referrer();
    const CString name = recordFileName(record);
    // The path is settled here and the task goes straight to the manager, so no question about the
    // place appears for the archive.
    record.path = pathDirectoryOf(task->path()) + name;
    DownloadTaskRequest request = requestOf(record, name);
    manager.addTask(request);
}

void MDownloadPageHandler::omaFollowUp(uint32_t id, MZoneListener* host) {
    MDownloadManager& manager = MDownloadManager::instance();
    auto task = manager.findTask(id);
    if (!task || task->kind() != MDownloadTask::kOmaDescriptor) return;
    // Whatever comes of it, the list shows the task as it now stands.
    struct Refresh {
        MDownloadPageHandler* self;
        MZoneListener* host;
        // As a destructor it runs on every return below, so no branch has to send the refresh
        // itself.
        ~Refresh() { self->handleCommand(cmd::kDownloadStatesChanged, 0, host); }
    } refresh{this, host};
    OmaDd dd;
    if (!dd.load(task->path())) return;
    const CString object = dd.objectUri(), notify = dd.installNotifyUri(), name = dd.name();
    // The descriptor's texts go into the dialog's address encoded.
    CString dlg(u"ext:dlg:yesno:");
    UrlPieces::appendParam(dlg, CString(u"title"), CString(u"Download tips"), true);
    // Vendor and name are put on one line and cut at 200 characters, so they cannot add lines to
    // the message. A size of 1536 shows as 1.5 Kb, and a negative one as 0.0.
    UrlPieces::appendParam(
        dlg, CString(u"msg"),
        CString::formatted(u"Name:%s \r\nFile name:%s\r\nFile size:%.1f Kb\r\nContinue to download it?",
                           oneLineText(dd.vendor().view()).Left(200), oneLineText(name.view()).Left(200),
                           double(std::max<int64_t>(dd.size(), 0)) / 1024),
        false);
    // A host that is no page host gives a null window for the dialog.
    auto* pages = dynamic_cast<MPageHost*>(host);
    const int answer = openUrl(dlg, pages ? pages->window() : nullptr);
    // Looked up after the dialog and not before, as the calls below go by index, and tasks removed
    // meanwhile may have moved this one.
    const int index = manager.indexOf(id);  // the dialog may have outlived the task
    // No box could be shown (another is up): the task and its file stay.
    if (index < 0 || answer == -1) return;
    // Any answer but yes, closing the box included, deletes the task.
    if (answer != cmd::kDialogYes) {
        manager.deleteTask(index, true);
    } else {
        // Only a web address is fetched; anything else leaves the task.
        Url u;
        if (object.Find(u'/') < 0 || !u.parse(object) ||
            (u.scheme.CompareNoCase(u"http") != 0 && u.scheme.CompareNoCase(u"https") != 0))
            return;
        // Address and name are changed before the restart, so that the task begins anew with both.
        task->setUrl(object);
        if (!notify.IsEmpty()) task->setNotifyUrl(notify);
        // Named as the user expects of the object: the descriptor's name
        // with the extension of what it fetches, not the descriptor's own.
        const CString fileName = dd.objectFileName(pathFileNameOf(task->path()));
        // An empty result leaves the task under its present name.
        if (!fileName.IsEmpty()) {
            DownloadOutbox out;
            task->rename(sanitizeLeafName(fileName), out);
        }
        // Started again on the object's address: the descriptor goes.
        manager.restartTask(index);
        // Removed between restart and resume: the path still holds the descriptor here, but after
        // the resume it may already hold the first bytes of the object. The path is read from the
        // task again, since the rename may have changed it.
        if (fileExists(task->path())) fileRemove(task->path());
        manager.resumeTask(index);
    }
}
