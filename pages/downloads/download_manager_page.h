// "Download Manager": the page of the download window that lists the
// download tasks and takes the user's commands on them.
//
// Three show modes: 1 ("Download Manager") the two headers closed; 2
// ("Downloading") the unfinished tasks in list order under the first
// header; 3 ("Downloaded") the finished ones, newest first, under the
// second. A page opened while any task is unfinished starts in mode 2.
// Rows and headers are the controls of shell/download_rows.h.
//
// Its "ext:script:" words (from its menus, rows, headers and the download
// handler): back, switch, downingtask, finishtask, open, newpage:N,
// downstateschange, reloadlist[:return|:downsetok], newdown, downset,
// select, mouseclick:XyY, delok, start, stop, deldownex:ID, deldown,
// redownex:ID, redown, rename[:NAME], detail, startall, stopall, up, down,
// searcherror, openfold, openfile. The selected task is the task of the
// focused row; ids in the words are task ids, looked up in the manager
// (an unknown id does nothing). The download window answers commands
// 2590 and 2594 with the page's menus.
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
    static std::vector<CString> scriptWords() {
        return {u"back",        u"switch",           u"downingtask", u"finishtask", u"open",
                u"newpage",     u"downstateschange", u"reloadlist",  u"newdown",    u"downset",
                u"select",      u"mouseclick",       u"delok",       u"start",      u"stop",
                u"deldownex",   u"deldown",          u"redownex",    u"redown",     u"rename",
                u"detail",      u"startall",         u"stopall",     u"up",         u"down",
                u"searcherror", u"openfold",         u"openfile"};
    }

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

    MDownloadManager& manager_;
    int mode_ = 1;
    int focusIndex_ = 0;
    std::vector<MControl*> controls_;  // owned by the page, in page order
};
