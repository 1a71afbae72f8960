// "Download Manager": the page of the download window that lists the
// download tasks and takes the user's commands on them.
//
// Three show modes: kModeClosed ("Download Manager") the two headers
// closed; kModeDownloading ("Downloading") the unfinished tasks in list
// order under the first header; kModeDownloaded ("Downloaded") the finished
// ones, newest first, under the second. A page opened while any task is
// unfinished starts in kModeDownloading.
// Rows and headers are the controls of shell/download_rows.h.
//
// Its "ext:script:" words (from its menus, rows, headers and the download
// handler; one handler each, in a table): back, switch, downingtask, finishtask, open, newpage:N,
// downstateschange, reloadlist[:return|:downsetok], newdown, downset,
// select, mouseclick:XyY, delok, start, stop, deldownex:ID, deldown,
// redownex:ID, redown, rename[:NAME], detail, startall, stopall, up, down,
// searcherror, openfold, openfile. The selected task is the task of the
// focused row; ids in the words are task ids, looked up in the manager
// (an unknown id does nothing). The download window answers commands
// cmd::kBuildContextMenu and cmd::kSoftKeyMenu with the page's menus.
//
// While a task runs, the window's one-second tick repaints the page, so
// the rows' sizes, speed and time left move. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "shell/local_page.h"

class MControl;
class MDownloadManager;
class MDownloadTask;
class MPopupMenu;

class MDownloadManagerPage : public MLocalPage {
public:
    static constexpr const char16_t* kUrl = u"ext:page:downman";

    // The show modes ("ShowMode1" to "ShowMode3" in the page's parameters).
    static constexpr int kModeClosed = 1;       // "Download Manager": both headers closed
    static constexpr int kModeDownloading = 2;  // "Downloading": the unfinished tasks
    static constexpr int kModeDownloaded = 3;   // "Downloaded": the finished ones

    explicit MDownloadManagerPage(MDownloadManager* manager = nullptr);

    int mode() const { return mode_; }
    // Tasks of each list now.
    int finishedCount() const;
    int unfinishedCount() const;
    int runningCount() const;
    // A task not Done nor running, with bytes and a size, whose file is gone.
    bool needsRestart(int index) const;
    // The task starts again from byte 0: its file (when there) goes.
    void restartFromScratch(int index);
    // The page's menus (the caller owns them): the focused row's context
    // menu, null when no row is focused; the main menu.
    MPopupMenu* contextMenu() const;
    MPopupMenu* mainMenu() const;

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords();

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    int onTimer(int elapsed, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
    void onBuilt() override;

private:
    std::shared_ptr<MDownloadTask> selectedTask() const;
    int selectedIndex() const;
    int focusedControl() const;
    void setMode(int mode);
    void rebuild(MZoneListener* host);
    void rebalance();
    void openFile(int index, MZoneListener* host);
    CString searchUrl(const std::shared_ptr<MDownloadTask>& task) const;
    // Back to both headers closed when the list shown has no task left.
    void closeEmptyList();

    // What a script word's handler gets: the word, what follows its ':',
    // the selected task (null, index -1 when none), the focused control
    // (-1 when none) and the host.
    struct ScriptCall {
        CString word;
        CString rest;
        int index = -1;
        std::shared_ptr<MDownloadTask> task;
        int focused = -1;
        MZoneListener* host = nullptr;
    };
    struct ScriptWord {
        const char16_t* word;
        void (MDownloadManagerPage::*run)(const ScriptCall& c);
    };
    static const ScriptWord kScriptWords[];

    void onBack(const ScriptCall& c);
    void onSwitch(const ScriptCall& c);
    void onDowningTask(const ScriptCall& c);
    void onFinishTask(const ScriptCall& c);
    void onOpen(const ScriptCall& c);
    void onNewPage(const ScriptCall& c);
    void onStatesChange(const ScriptCall& c);
    void onReloadList(const ScriptCall& c);
    void onNewDown(const ScriptCall& c);
    void onDownSet(const ScriptCall& c);
    void onSelect(const ScriptCall& c);
    void onMouseClick(const ScriptCall& c);
    void onDeleteFinished(const ScriptCall& c);
    void onStart(const ScriptCall& c);
    void onStop(const ScriptCall& c);
    void onDeleteById(const ScriptCall& c);
    void onDelete(const ScriptCall& c);
    void onRestartById(const ScriptCall& c);
    void onRestart(const ScriptCall& c);
    void onRename(const ScriptCall& c);
    void onDetail(const ScriptCall& c);
    void onStartAll(const ScriptCall& c);
    void onStopAll(const ScriptCall& c);
    void onMove(const ScriptCall& c);
    void onSearchError(const ScriptCall& c);
    void onOpenFolder(const ScriptCall& c);
    void onOpenFile(const ScriptCall& c);

    MDownloadManager& manager_;
    int mode_ = kModeClosed;
    int focusIndex_ = 0;
    std::vector<MControl*> controls_;  // owned by the page, in page order
};
