// The start-up check: "ext:page:init" (MInitPage) and its result page
// "ext:page:startuppage:<ok|failure>" (MStartupPage).
//
// The init page shows "Check your network", a status line and a row of
// dots. Its first tick starts the check worker on a thread of its own; the
// worker tries the connection entries, probes the portal page and the
// service's assignment endpoints (gateway A, else gateway B), stores the
// connection and user agent that worked, and reports by opening
// "ext:script:" addresses in the window ("setmsg:<text>", "finish",
// "fail:<why>"). A report nobody takes (the page is gone) ends the worker;
// cancelling also cuts the probe under way. Three seconds after the end the
// page opens the result page; a failure names the address tried and why.
//
// The endpoints and the probe's time-out come from the deployment
// configuration (MDeployment); with no portal configured there is no
// check: a first run only adds the default bookmarks and opens the start
// page (see firstPageAddress).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/local_page.h"

class MHttpConnection;

// What the worker and its page share; the worker holds it for as long as
// it runs.
struct MCheckState {
    std::atomic<bool> stop{false};
    std::mutex lock;
    MHttpConnection* probe = nullptr;  // the exchange under way, under the lock
    // Stops the worker and cuts the exchange under way.
    void cancel();
};

// The pictures of the interface image table the two pages show.
inline constexpr int kCheckImage = 7, kSuccessImage = 28, kFailureImage = 29;

class MInitPage : public MLocalPage {
public:
    static constexpr int kCountdownMs = 3000;
    static constexpr const char16_t* kNotSetUp = u"No network check is set up";
    MInitPage();
    ~MInitPage() override;

    // Whether a start-up check is configured (a portal address).
    static bool configured();
    // What the first window opens: the check page on a first run (no
    // identity from the service yet) when a check is configured, else the
    // start page; a first run without a check stores the default
    // bookmarks first.
    static bool firstRunCheck();
    // The shipped page that leads to the check page ("e.html", what the
    // menu's "file://e.html" opens); its address ("ext:go:local:file://..."),
    // or the check page itself without the file.
    static void setInitFile(const std::string& nativePath);
    static CString initFileAddress();

    const CString& status() const { return status_; }
    bool done() const { return done_; }
    bool succeeded() const { return success_; }

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() {
        return {u"setmsg", u"confirm", u"encancel", u"start", u"cancel", u"fail", u"finish"};
    }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    // The soft-key menu (cmd::kSoftKeyMenu): one item, "Cancel" while checking, "ОК"
    // when done, both opening "ext:script:cancel".
    MPopupMenu* popupMenu(int id, MBrowserZone* window) override;
    int onTimer(int elapsed, MZoneListener* host) override;
    void buildPage(MTypeSet* typeset) override;
    bool hasTitleStrip() const override { return true; }

private:
    void repaint(MZoneListener* host);
    void leave(MZoneListener* host);

    bool success_ = false;
    CString status_ = u"Checking the network...";
    CString why_;
    bool startPending_ = true;
    bool done_ = false;
    int countdown_ = kCountdownMs;
    bool busy_ = true;
    std::shared_ptr<MCheckState> check_;
};

class MStartupPage : public MLocalPage {
public:
    explicit MStartupPage(const CString& text) : text_(text) {}

    // The page's "ext:script:" words, for the page registry.
    static std::vector<CString> scriptWords() { return {u"ok", u"newopen", u"bkopen"}; }

protected:
    int onScript(const CString& url, MZoneListener* host) override;
    // The context menu (cmd::kBuildContextMenu) of the welcome page's focused link.
    MPopupMenu* popupMenu(int id, MBrowserZone* window) override;
    void buildPage(MTypeSet* typeset) override;
    bool hasTitleStrip() const override { return true; }

private:
    CString text_;
};

// The worker's steps, for the tests: runs the whole check on this thread
// with reports going to `report` (answering -1 ends it).
namespace startup_check {
using Report = int (*)(const CString& url, void* context);
void run(MCheckState& state, Report report, void* context);
}  // namespace startup_check
