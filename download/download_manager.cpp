#include "download/download_manager.h"

#include <signal.h>

#include <algorithm>

#include "download/download_settings.h"
#include "download/install_notify.h"
#include "net/cookies.h"
#include "platform/clock.h"
#include "platform/command_ids.h"
#include "support/file_utils.h"
#include "support/reg_data_store.h"
#include "support/shell_services.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

std::atomic<uint32_t> g_nextId{1};
std::mutex g_hooksLock;
MDownloadManager::MessageSink g_messageSink;
MDownloadManager::InstallNotifier g_installNotifier;

constexpr const char16_t* kListKey = u"DLSX";

// "name(n).ext" for path "name.ext".
CString numberedVariant(const CString& path, int n) {
    int slash = path.ReverseFind(u'\\');
    int dot = path.ReverseFind(u'.');
    if (dot <= slash + 1) dot = -1;
    CString number = CString::formatted(u"(%d)", n);
    if (dot < 0) return path + number;
    return path.Left(dot) + number + path.Mid(dot);
}

// The process-wide store, whichever is published at each call. A manager
// made over it hands this to its tasks instead of the store of the moment,
// so none of them keeps a store that is replaced and freed later (a new
// profile, or the store published after the manager was made).
class PublishedStore final : public IDataStore {
public:
    int open(const CString& name) override {
        IDataStore* s = global();
        return s ? s->open(name) : 0;
    }
    int size(const CString& key) override {
        IDataStore* s = global();
        return s ? s->size(key) : -1;
    }
    bool read(const CString& key, void* buffer, int length) override {
        IDataStore* s = global();
        return s && s->read(key, buffer, length);
    }
    bool write(const CString& key, const void* bytes, int length) override {
        IDataStore* s = global();
        return s && s->write(key, bytes, length);
    }
    bool remove(const CString& key) override {
        IDataStore* s = global();
        return s && s->remove(key);
    }
    bool removeAll() override {
        IDataStore* s = global();
        return s && s->removeAll();
    }
    bool getString(const CString& key, CString& out) override {
        IDataStore* s = global();
        return s && s->getString(key, out);
    }
    bool setString(const CString& key, const CString& text) override {
        IDataStore* s = global();
        return s && s->setString(key, text);
    }
    bool writeObject(const CString& key, const Ibuf& buffer) override {
        IDataStore* s = global();
        return s && s->writeObject(key, buffer);
    }
    bool readObject(const CString& key, Ibuf& buffer) override {
        IDataStore* s = global();
        return s && s->readObject(key, buffer);
    }
};

IDataStore* publishedStore() {
    // Never freed: tasks may outlive every manager.
    static PublishedStore* const store = new PublishedStore;
    return store;
}

// The URL cut before its first "?" (not when the "?" stands first).
CString urlBeforeQuery(const CString& url) {
    int q = url.Find(u'?');
    return q >= 1 ? url.Left(q) : url;
}

}  // namespace

MDownloadManager::MDownloadManager(IDataStore* store) : store_(store ? store : publishedStore()) {
    // Past a file-size limit a write must fail (EFBIG, handled as out of
    // space), not end the program.
    signal(SIGXFSZ, SIG_IGN);
    loadTasks();
}

MDownloadManager::~MDownloadManager() {
    closeDown();
    std::vector<std::shared_ptr<MDownloadTask>> tasks;
    {
        Guard g(lock_);
        tasks = tasks_;
    }
    // A task may outlive its manager (its holder keeps it, or a connection
    // that did not end in time still runs): from here on it calls nobody.
    // A last connection that counted itself in before it saw this goes on
    // delivering its notices; that ends by itself, and is waited for.
    for (auto& t : tasks) t->detachManager();
    std::unique_lock<std::mutex> g(finishLock_);
    finishDone_.wait(g, [this] { return finishing_.load() == 0; });
}

namespace {
std::atomic<MDownloadManager*> g_instance{nullptr};
}  // namespace

MDownloadManager& MDownloadManager::instance() {
    static MDownloadManager* m = [] {
        auto* made = new MDownloadManager();
        g_instance.store(made);
        return made;
    }();
    return *m;
}

MDownloadManager* MDownloadManager::existing() { return g_instance.load(); }

void MDownloadManager::closeDown() {
    // No task starts from here on, not even from a connection's last call.
    closing_.store(true);
    std::vector<std::shared_ptr<MDownloadTask>> tasks;
    {
        Guard g(lock_);
        tasks = tasks_;
    }
    for (auto& t : tasks)
        if (t->state() == kDownloadRun) t->pause();  // stored as Paused, as a restart would load it
}

void MDownloadManager::setMessageSink(MessageSink sink) {
    std::lock_guard<std::mutex> g(g_hooksLock);
    g_messageSink = std::move(sink);
}

void MDownloadManager::setInstallNotifier(InstallNotifier notifier) {
    std::lock_guard<std::mutex> g(g_hooksLock);
    g_installNotifier = std::move(notifier);
}

void MDownloadManager::loadTasks() {
    Guard g(lock_);
    CString list;
    if (!store_ || !store_->getString(CString(kListKey), list)) return;
    for (const CString& key : decodeTaskList(list)) {
        bool dup = false;
        for (auto& t : tasks_) dup = dup || t->key() == key;
        if (dup) continue;  // one record, one task
        auto t = std::make_shared<MDownloadTask>(this, store_, g_nextId.fetch_add(1));
        if (!t->loadByKey(key)) continue;
        tasks_.push_back(t);
        const CString path = t->path();  // read before the path lock: it is taken last
        std::lock_guard<std::mutex> p(pathsLock_);
        paths_.emplace_back(t->id(), path);
    }
}

bool MDownloadManager::saveTasksLocked() {
    std::vector<CString> keys;
    for (auto& t : tasks_) keys.push_back(t->key());
    changed_.store(true);
    return store_ && store_->setString(CString(kListKey), encodeTaskList(keys));
}

CString MDownloadManager::newKeyLocked() const {
    // "DT" and the tick count, bumped past any key in use or in the store.
    uint32_t n = platform::tickCount() & 0x7FFFFFFF;
    for (;; n = (n + 1) & 0x7FFFFFFF) {
        CString key = CString::formatted(u"DT%d", int(n));
        bool used = store_ && store_->size(key) >= 0;
        for (auto& t : tasks_) used = used || t->key() == key;
        if (!used) return key;
    }
}

bool MDownloadManager::pathTakenLocked(const CString& path, uint32_t id) const {
    for (const auto& [owner, p] : paths_)
        if (owner != id && p == path) return true;
    return fileExists(path);
}

CString MDownloadManager::claimPath(const CString& path, uint32_t id) {
    std::lock_guard<std::mutex> g(pathsLock_);
    CString free;
    if (!pathTakenLocked(path, id)) {
        free = path;
    } else {
        for (int n = 1; n < 10000 && free.IsEmpty(); ++n) {
            CString c = numberedVariant(path, n);
            if (!pathTakenLocked(c, id)) free = c;
        }
    }
    if (!free.IsEmpty() && std::find(paths_.begin(), paths_.end(), std::make_pair(id, free)) == paths_.end())
        paths_.emplace_back(id, free);
    return free;
}

bool MDownloadManager::claimExactPath(const CString& path, uint32_t id) {
    std::lock_guard<std::mutex> g(pathsLock_);
    if (pathTakenLocked(path, id)) return false;
    if (std::find(paths_.begin(), paths_.end(), std::make_pair(id, path)) == paths_.end())
        paths_.emplace_back(id, path);
    return true;
}

void MDownloadManager::releasePath(uint32_t id, const CString& path) {
    std::lock_guard<std::mutex> g(pathsLock_);
    paths_.erase(std::remove_if(paths_.begin(), paths_.end(),
                                [&](const auto& e) { return e.first == id && (path.IsEmpty() || e.second == path); }),
                 paths_.end());
}

bool MDownloadManager::addTask(DownloadTaskRequest& r) {
    if (r.url.IsEmpty() || r.path.IsEmpty()) return false;
    DownloadOutbox out;
    std::shared_ptr<MDownloadTask> t;
    bool refused = false;
    {
        Guard g(lock_);
        t = std::make_shared<MDownloadTask>(this, store_, g_nextId.fetch_add(1));
        CString path = claimPath(r.path, t->id());
        if (path.IsEmpty()) return false;
        r.path = path;
        const CString bare = urlBeforeQuery(r.url);
        CString name = r.fileName;
        if (name.IsEmpty()) name = bare.Mid(bare.ReverseFind(u'/') + 1);
        if (name != pathFileNameOf(r.path)) r.nameGiven = true;
        if (r.trustedCookie && !r.cookie.IsEmpty()) Cookies::setWithExpiry(bare, r.cookie);
        const bool stored = t->init(newKeyLocked(), r.url, r.referrer, r.path, r.nameGiven);
        tasks_.push_back(t);
        if (!stored || !saveTasksLocked()) {
            // Not known to the next start: nothing of it may stay behind.
            refused = true;
            tasks_.pop_back();
            saveTasksLocked();
            t->removeRecord();
            t->detachManager();
            releasePath(t->id());
            out.push_back({DownloadNotice::Message, 0, 0, CString(kNotStored)});
        } else {
            if (r.answer) t->setFirstAnswer(std::move(r.answer));
            scheduleLocked(out);
        }
    }
    if (refused) {
        deliver(out);
        return false;
    }
    // A task that waits for its turn does not hold a connection open.
    if (t->state() != kDownloadRun) t->dropFirstAnswer();
    deliver(out);
    return true;
}

std::shared_ptr<MDownloadTask> MDownloadManager::taskAt(int index) const {
    Guard g(lock_);
    if (index < 0 || index >= int(tasks_.size())) return nullptr;
    return tasks_[size_t(index)];
}

std::shared_ptr<MDownloadTask> MDownloadManager::findTask(uint32_t id) const {
    Guard g(lock_);
    for (auto& t : tasks_)
        if (t->id() == id) return t;
    return nullptr;
}

int MDownloadManager::indexOf(uint32_t id) const {
    Guard g(lock_);
    for (size_t i = 0; i < tasks_.size(); ++i)
        if (tasks_[i]->id() == id) return int(i);
    return -1;
}

int MDownloadManager::count() const {
    Guard g(lock_);
    return int(tasks_.size());
}

int MDownloadManager::firstRunning() const {
    Guard g(lock_);
    for (size_t i = 0; i < tasks_.size(); ++i)
        if (tasks_[i]->state() == kDownloadRun) return int(i);
    return -1;
}

bool MDownloadManager::takeChanged() { return changed_.exchange(false); }

void MDownloadManager::pauseTask(int index) {
    auto t = taskAt(index);
    if (t) t->pause();  // no lock held: the connections' last calls need it
    schedule();
}

void MDownloadManager::resumeTask(int index) {
    auto t = taskAt(index);
    if (t) {
        int s = t->state();
        if (s != kDownloadRun && s != kDownloadDone) {
            t->setState(kDownloadWait);
            t->save();
        }
    }
    schedule();
}

void MDownloadManager::restartTask(int index) {
    auto t = taskAt(index);
    if (t) t->restart();
    schedule();
}

bool MDownloadManager::renameTask(int index, const CString& newName) {
    auto t = taskAt(index);
    if (!t) return false;
    DownloadOutbox out;
    const bool ok = t->rename(newName, out);
    deliver(out);
    return ok;
}

void MDownloadManager::deleteTask(int index, bool withFile) {
    std::shared_ptr<MDownloadTask> t;
    {
        Guard g(lock_);
        if (index >= 0 && index < int(tasks_.size())) {
            t = tasks_[size_t(index)];
            tasks_.erase(tasks_.begin() + index);
        }
        saveTasksLocked();
    }
    if (t) {
        t->pause();
        t->detachManager();  // no longer ours: a late last call must not reach us
        releasePath(t->id());
        t->removeRecord();
        if (withFile) {
            for (const CString& p : {t->path(), t->partPath()})
                if (fileExists(p)) fileRemove(p);
        }
    }
    schedule();
}

void MDownloadManager::moveTask(int index, bool up) {
    Guard g(lock_);
    int n = int(tasks_.size());
    if (index < 0 || index >= n) return;
    int other = up ? index - 1 : index + 1;
    if (other < 0 || other >= n) return;
    std::swap(tasks_[size_t(index)], tasks_[size_t(other)]);
    saveTasksLocked();
}

void MDownloadManager::scheduleLocked(DownloadOutbox& out) {
    if (closing_.load()) return;
    const int limit = IDownloadSettingsSource::current().concurrent();
    for (auto& t : tasks_) {
        int running = 0;
        for (auto& u : tasks_) running += u->state() == kDownloadRun;
        if (running >= limit) break;
        if (t->state() == kDownloadWait) t->start(out);
    }
    changed_.store(true);
}

void MDownloadManager::schedule(const std::shared_ptr<MDownloadTask>& task) {
    DownloadOutbox out;
    {
        Guard g(lock_);
        scheduleLocked(out);
    }
    if (task && task->state() == kDownloadDone) {
        intptr_t id = intptr_t(task->id());
        int kind = task->kind();
        if (kind == MDownloadTask::kOmaDescriptor) {
            out.push_back({DownloadNotice::ChainCommand, cmd::kOmaFinished, id, CString()});
        } else {
            out.push_back({DownloadNotice::Command, cmd::kDownloadStatesChanged, 0, CString()});
            out.push_back({DownloadNotice::ChainCommand, cmd::kDownloadCompleted, id, CString()});
            if (kind == MDownloadTask::kOmaDrm && !task->notifyUrl().IsEmpty())
                out.push_back({DownloadNotice::InstallNotify, 0, id, task->notifyUrl()});
            if (kind == MDownloadTask::kJad || kind == 2 || kind == MDownloadTask::kJar)
                out.push_back({DownloadNotice::ChainCommand, cmd::kJadFinished, id, CString()});
        }
    }
    deliver(out);
}

void MDownloadManager::taskFinishing() {
    std::lock_guard<std::mutex> g(finishLock_);
    ++finishing_;
}

void MDownloadManager::taskFinished(const std::shared_ptr<MDownloadTask>& task, DownloadOutbox& notices) {
    deliver(notices);
    schedule(task);
    // Notified under the lock: once it is released the destructor may run,
    // and nothing of this object is touched after that.
    std::lock_guard<std::mutex> g(finishLock_);
    --finishing_;
    finishDone_.notify_all();
}

void MDownloadManager::deliver(DownloadOutbox& notices) {
    for (DownloadNotice& n : notices) {
        switch (n.kind) {
        // Posted, never sent: a connection thread's last call may come while
        // the UI thread waits for that very thread (a pause).
        case DownloadNotice::Command: IUIApp::instance().postCommand(n.command, n.argument, nullptr); break;
        case DownloadNotice::ChainCommand: IUIApp::instance().handleCommand(n.command, n.argument, nullptr); break;
        case DownloadNotice::OpenUrl: IUIApp::instance().postOpenUrl(n.text, nullptr); break;
        case DownloadNotice::Message: {
            MessageSink sink;
            {
                std::lock_guard<std::mutex> g(g_hooksLock);
                sink = g_messageSink;
            }
            if (sink)
                sink(n.text);
            else
                IUIApp::instance().setStatusText(CString(u"ext:cmd:msgbox:") + n.text, 0);
            break;
        }
        case DownloadNotice::InstallNotify: {
            InstallNotifier notifier;
            {
                std::lock_guard<std::mutex> g(g_hooksLock);
                notifier = g_installNotifier;
            }
            if (notifier)
                notifier(n.text);
            else
                MNotifyThread::start(n.text);
            break;
        }
        }
    }
    notices.clear();
}
