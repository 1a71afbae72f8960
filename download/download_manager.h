// The one owner of every download task: the ordered list, its stored form
// "DLSX", the limit of downloads running at once (`dtc`), and the notices
// a finished task sends.
//
// Tasks are named outside by an id from a counter that is never reused in a
// run (commands and internal addresses carry it); findTask turns it back
// into the task. Every list access takes the list lock; nothing calls the
// shell while a lock is held: notices are collected and delivered after.
// cmd::kDownloadCompleted, cmd::kJadFinished and cmd::kOmaFinished go through the command handler chain
// (IUIApp::handleCommand), cmd::kDownloadStatesChanged through IUIApp::sendCommand; messages
// (such as "Lack of space, ...") through the message sink, by default the
// shell's message box text ("ext:cmd:msgbox:").
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "download/download_task.h"
#include "platform/cstring.h"

class IDataStore;
struct DownloadAnswer;

// What a caller asks to download.
struct DownloadTaskRequest {
    CString url;
    CString referrer;
    CString cookie;
    // The cookie is stored for the URL only when the request comes from
    // the service's own commands, never from a page's link.
    bool trustedCookie = false;
    CString fileName;
    CString path;            // may be replaced by a free variant
    bool nameGiven = false;  // set when the name differs from the URL's
    // The link's answer, still open: the task reads the file from it when
    // it starts at once (else it is closed).
    std::shared_ptr<DownloadAnswer> answer;
};

class MDownloadManager {
public:
    // Loads the list from the store. Null: the process-wide store, read
    // anew at each use (IDataStore::global()), so the manager and its tasks
    // follow a store that is replaced.
    explicit MDownloadManager(IDataStore* store = nullptr);
    // Pauses every task (their connections end) and keeps their records.
    // Returns only once no connection thread can call into this manager:
    // every task forgets it, and a task's last connection that is still
    // delivering its notices is waited for.
    ~MDownloadManager();

    // The process-wide manager, made on first use.
    static MDownloadManager& instance();
    // The process-wide manager when it was made, else null (never makes it).
    static MDownloadManager* existing();
    // For the program's end: no task starts any more, and the running ones
    // are paused (stored as Paused, their written bytes counted).
    void closeDown();

    // False when the request is incomplete, no file name is free, or the
    // task could not be stored (then it is not started either, and the
    // user is told: a download the next start would not know of would
    // leave its file behind).
    static constexpr const char16_t* kNotStored =
        u"The download could not be saved in the profile (is the disk full?), so it was not started.";
    bool addTask(DownloadTaskRequest& request);
    void pauseTask(int index);
    void resumeTask(int index);
    void deleteTask(int index, bool withFile);
    void moveTask(int index, bool up);
    void restartTask(int index);
    // Renames the task's file in its folder; a refusal shows its message.
    bool renameTask(int index, const CString& newName);
    std::shared_ptr<MDownloadTask> taskAt(int index) const;
    std::shared_ptr<MDownloadTask> findTask(uint32_t id) const;
    int indexOf(uint32_t id) const;
    int count() const;
    int firstRunning() const;
    bool takeChanged();
    // The scheduling pass; with a task that is Done, its completion notices.
    void schedule(const std::shared_ptr<MDownloadTask>& task = nullptr);

    // Claims for task `id` a path no file and no other task uses: the path
    // itself, else "name(n).ext" with the first free n; empty when none is
    // free. Check and claim are one step, so two tasks naming their files
    // at the same moment never get one path. The task's other claims stay
    // until it gives them up.
    CString claimPath(const CString& path, uint32_t id);
    // Claims exactly `path` for task `id`; false when a file or another
    // task has it.
    bool claimExactPath(const CString& path, uint32_t id);
    // Gives up task id's claim on `path`; every claim of it when `path` is empty.
    void releasePath(uint32_t id, const CString& path = CString());

    // Called by a task's last connection: finishing() counts it from before
    // its state leaves Run until its notices are out (posted), so "nothing
    // runs" never holds while a finished task's notices are still to come.
    // taskFinished is the connection's last touch of the manager.
    void taskFinishing();
    void taskFinished(const std::shared_ptr<MDownloadTask>& task, DownloadOutbox& notices);
    bool finishing() const { return finishing_.load() > 0; }

    using MessageSink = std::function<void(const CString&)>;
    static void setMessageSink(MessageSink sink);
    // Install notifications: the default posts "success 900" on a thread.
    using InstallNotifier = std::function<void(const CString& url)>;
    static void setInstallNotifier(InstallNotifier notifier);

private:
    void loadTasks();
    bool saveTasksLocked();
    CString newKeyLocked() const;
    void deliver(DownloadOutbox& notices);
    void scheduleLocked(DownloadOutbox& out);

    IDataStore* store_;
    mutable std::recursive_mutex lock_;
    std::vector<std::shared_ptr<MDownloadTask>> tasks_;
    std::atomic<bool> changed_{true};
    std::atomic<bool> closing_{false};
    std::atomic<int> finishing_{0};
    // The paths the tasks use (task id, path). Its lock is taken last of
    // all: a task's connection claims a path while it holds its task's lock.
    std::mutex pathsLock_;
    std::vector<std::pair<uint32_t, CString>> paths_;
    bool pathTakenLocked(const CString& path, uint32_t id) const;
    std::mutex finishLock_;  // the destructor waits on finishDone_ for finishing_ to reach 0
    std::condition_variable finishDone_;
};
