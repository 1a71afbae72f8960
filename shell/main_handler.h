// MMainHandler: turns "ext:go:" URLs into page requests and page requests
// into load jobs (MLoadJobQueue, load_job_queue.h, holds the jobs waiting
// for a free place), and answers the program's commands.
//
// "ext:go:" + mode + ":" + target picks the fetch mode ("local" direct, "zv"
// through the service, "un" undecided, "guess" by the address, "go" the
// current page's), and the request goes back through the window's host to
// handleLoad, which chooses the job, fills the request from the current page
// and starts the job, or queues it when three already run; a one-second
// timer drains the queue. Phone and SMS targets are recognised by their
// scheme only. Actions that reach outside the browser (dial, SMS, starting
// the desktop companion, uploading the bookmarks) ask the user first when
// the link comes from a web page loaded directly. Everything runs on the UI
// thread; the queue has a lock because load threads end jobs meanwhile.
#pragma once

#include <vector>

#include "shell/command_handler.h"
#include "shell/load_job_queue.h"
#include "support/ref_data.h"
#include "support/shell_services.h"

class ILoadBean;
class MPageHost;

// What the main handler uses of the rest of the program; the defaults are
// those of a build without these services.
class IMainHandlerEnv {
public:
    virtual ~IMainHandlerEnv() = default;
    // New jobs holding one reference; null when that kind cannot be made.
    virtual ILoadBean* createDirectJob() { return nullptr; }
    virtual ILoadBean* createProxiedJob() { return nullptr; }
    // Whether a compression service exists to take proxied loads; without
    // one a page meant for it is fetched directly and shown as it comes.
    virtual bool hasService() { return true; }
    // The settings' "WAP compression off" byte.
    virtual bool compressionOff() { return false; }
    // Whether the application context lists the host for direct loads.
    virtual bool isDirectHost(const CString& url) {
        (void)url;
        return false;
    }
    virtual void flagUsage(const CString& word) { (void)word; }
    // Phone actions; false when the device cannot do them.
    virtual bool dial(const CString& number) {
        (void)number;
        return false;
    }
    virtual bool sendSms(const CString& number, const CString& body) {
        (void)number, (void)body;
        return false;
    }
    // Whether the device can send text messages at all (asked before the
    // user is asked anything).
    virtual bool canSendSms() { return false; }
    virtual bool launchDesktopCompanion(const CString& text) {
        (void)text;
        return false;
    }
    // The companion media player.
    virtual bool mediaPlayerInstalled() { return false; }
    virtual bool launchMediaPlayer(const CString& url) {
        (void)url;
        return false;
    }
    // The search address for URL-encoded words; empty when there is no template.
    virtual CString searchAddress(const CString& encodedWords) {
        (void)encodedWords;
        return CString();
    }
    // A yes/no question; true for yes.
    virtual bool confirm(const CString& text);
    // A notice the user acknowledges.
    virtual void tell(const CString& text);
};

class MMainHandler : public MCommandHandler {
public:
    explicit MMainHandler(IMainHandlerEnv* env = nullptr);

    int handleUrl(const CString& url, MZoneListener* host) override;
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) override;
    // Engine start: the record store, the settings and the context.
    static void createContext();
    int handleLoad(MPageRequest* request, MZoneListener* host) override;

    int gotoUrl(const CString& url, MZoneListener* host);
    // "ext:lp:KEY" and "ext:lp:KEY#ANCHOR": the page the service stored under
    // KEY, shown in the host's window (no load job, no network).
    int openStoredPage(const CString& url, MZoneListener* host);

private:
    // The "ext:" words handleUrl looks up in its table, one handler each
    // (named by the word they answer).
    int onGo(const CString& url, MZoneListener* host);              // ext:go:
    int onServiceShort(const CString& url, MZoneListener* host);    // ext:e:
    int onLocalShort(const CString& url, MZoneListener* host);      // ext:a:
    int onSearchWord(const CString& url, MZoneListener* host);      // ext:as:
    int onBackgroundLoad(const CString& url, MZoneListener* host);  // ext:asb:
    int onOpenWindow(const CString& url, MZoneListener* host);      // ext:bo:
    int onDesktopProgram(const CString& url, MZoneListener* host);  // ext:back_to_app
    int onSearch(const CString& url, MZoneListener* host);          // ext:search:
    int onServiceCommand(const CString& url, MZoneListener* host);  // ext:sercmd:
    int onTel(const CString& url, MZoneListener* host);             // ext:tel/
    int onSms(const CString& url, MZoneListener* host);             // ext:sms/
    int onVideo(const CString& url, MZoneListener* host);           // ext:zv:vazuzo:
    int onRefreshParams(const CString& url, MZoneListener* host);   // ext:zv:querry
    int onCmd(const CString& url, MZoneListener* host);             // ext:cmd:
    int onFriend(const CString& url, MZoneListener* host);          // ext:friend
    int onCloseWindow(const CString& url, MZoneListener* host);     // ext:close_window
    int onLogout(const CString& url, MZoneListener* host);          // ext:logout
    int onQuit(const CString& url, MZoneListener* host);            // ext:quit
    int onShowNav(const CString& url, MZoneListener* host);         // ext:show_nav:
    // The commands handleCommand looks up in its table, one handler each.
    intptr_t onSkin(int id, intptr_t argument, MZoneListener* host);
    intptr_t onCreateContext(int id, intptr_t argument, MZoneListener* host);
    intptr_t onDestroyContext(int id, intptr_t argument, MZoneListener* host);
    intptr_t onCheckUpdate(int id, intptr_t argument, MZoneListener* host);
    intptr_t onSaveImage(int id, intptr_t argument, MZoneListener* host);
    intptr_t onClearHistory(int id, intptr_t argument, MZoneListener* host);
    intptr_t onClearAllRecords(int id, intptr_t argument, MZoneListener* host);
    intptr_t onClearSearchHistory(int id, intptr_t argument, MZoneListener* host);
    intptr_t onClearSavedLogins(int id, intptr_t argument, MZoneListener* host);
    intptr_t onLoaderSwitch(int id, intptr_t argument, MZoneListener* host);
    intptr_t onAutoRefresh(int id, intptr_t argument, MZoneListener* host);
    intptr_t onStopTimedRefresh(int id, intptr_t argument, MZoneListener* host);
    intptr_t onSearchWords(int id, intptr_t argument, MZoneListener* host);
    intptr_t onAddBookmark(int id, intptr_t argument, MZoneListener* host);
    intptr_t onPageInfo(int id, intptr_t argument, MZoneListener* host);
    intptr_t onRefresh(int id, intptr_t argument, MZoneListener* host);
    int phoneAction(const CString& target, MZoneListener* host);
    int dialNumber(const CString& number, MZoneListener* host);
    // "ext:zv:vazuzo:" and an address: the player when it is there, else
    // the offer to install it.
    int playVideo(const CString& address, MZoneListener* host);
    int sms(const CString& number, const CString& body, MZoneListener* host);
    // Asks first when the window shows a web page loaded directly.
    bool allowedFromPage(MZoneListener* host, const CString& question);

    IMainHandlerEnv* env_;
    IMainHandlerEnv defaultEnv_;
};
