/*
 * Drives the plugin download page by flags: buildPage() looks at failed_, answered_ and the
 * session's address and shows a failure, a download or the wait for an address. A question to the
 * update checker comes back through onCommand(), which fills the session and reloads, so the next
 * build finds the address. The download thread posts "ext:script:" addresses that onScript() turns
 * into progress, a question to the user or a failure. Threads are kept in a list outside the page,
 * so a page can go without waiting for its own, and stopAll() joins them.
 */
#include "pages/down_plugin_page.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "download/pkg_download.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "platform/files.h"
#include "render/button_bar.h"
#include "render/drawer.h"
#include "pages/block_controls.h"
#include "shell/browser_zone.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/companion_programs.h"
#include "shell/ui_app.h"
#include "shell/update_check.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"
#include "support/url.h"

namespace {

constexpr int kTextColour = 0x473934;

// The progress bar: a frame filled to the percentage, the figure over it.
class MProgressBar : public MPageBlock {
public:
    // The name "per" is how onScript() finds this control again on the built page.
    MProgressBar() : MPageBlock(CString(u"per"), CString(u"0%"), 16, kTextColour) {}
    void setPercent(int p) {
        // Clamped first, so figure and fill agree: 130 shows as "100%" with a full bar.
        percent = std::clamp(p, 0, 100);
        text = CString::formatted(u"%d%%", percent);
    }
    SIZE getPreferredSize() const override { return SIZE{-1, 18}; }
    void draw(MDrawer* d, const RECT& r, bool focused) override {
        if (!d) return;
        d->fillRectColor(r, 0xFF8BB3F0);
        RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        d->fillRectColor(inner, 0xFFFEFEFE);
        RECT done = inner;
        // Multiplied before the division, as percent / 100 alone would be 0 below 100: an inner
        // width of 198 at 25 percent gives 4950 / 100 = 49 pixels.
        done.right = inner.left + (inner.right - inner.left) * percent / 100;
        if (done.right > done.left) d->fillRectColor(done, 0xFF3C78D8);
        MPageBlock::draw(d, r, focused);
    }
    int percent = 0;
};

}  // namespace

// Shared between the page, the run list and the download thread. stop() and stopped() may meet
// from different threads, so m_ guards stopped_; last_ is used by onPercent() alone.
class MPluginDownloader : public PkgDownload {
public:
    bool onPercent(int percent) override {
        // A repeated figure posts nothing. last_ starts at -1, so a first 0 still gets through.
        if (percent == last_) return !stopped();
        last_ = percent;
        if (stopped()) return false;
        IUIApp::instance().postOpenUrl(CString::formatted(u"ext:script:setper:%d", percent), nullptr);
        return true;
    }
    void stop() {
        {
            // The flag is set before cancel(), so a run that ends through the cancel already
            // counts as stopped and posts no failure. The lock is given up first, since
            // onPercent() takes it too.
            std::lock_guard<std::mutex> g(m_);
            stopped_ = true;
        }
        cancel();
    }
    bool stopped() {
        std::lock_guard<std::mutex> g(m_);
        return stopped_;
    }

private:
    std::mutex m_;
    bool stopped_ = false;
    int last_ = -1;
};

namespace {

std::mutex gRunLock;
// A std::thread destroyed while joinable ends the program, so each run stays here until stopAll()
// takes it out and joins it. gRunLock guards the list, not the downloads.
std::vector<std::pair<std::shared_ptr<MPluginDownloader>, std::thread>> gRuns;

// The thread's body. It holds its own reference, so the downloader outlives a page that is
// destroyed meanwhile. A stopped run posts nothing, as its page may be gone.
void runDownload(std::shared_ptr<MPluginDownloader> d) {
    const bool whole = d->run();
    if (!whole) MLog::instance()->printf(u"[downplugin] %s\n", d->errorText());
    if (!d->stopped())
        IUIApp::instance().postOpenUrl(CString(whole ? u"ext:script:downok" : u"ext:script:downfail"), nullptr);
}

}  // namespace

MDownPluginPage::~MDownPluginPage() {
    if (checker_) {
        checker_->cancel();
        checker_->release();
    }
    // Only stopped, not joined: the thread ends in its own time and is joined by stopAll().
    if (downloader_) downloader_->stop();
}

void MDownPluginPage::stopAll() {
    std::vector<std::pair<std::shared_ptr<MPluginDownloader>, std::thread>> runs;
    {
        std::lock_guard<std::mutex> g(gRunLock);
        // Swapped out under the lock and joined without it, so no one waits for the lock while a
        // thread winds down.
        runs.swap(gRuns);
    }
    for (auto& [d, t] : runs) {
        // Stopped before the join, which would otherwise last as long as the download.
        d->stop();
        if (t.joinable()) t.join();
    }
}

CString MDownPluginPage::packageExtension(const CString& url) {
    Url u;
    u.parse(url);
    // Only the last path segment is searched for a dot: "/v1.2/get" gives "bin", "/v1.2/get.cab"
    // gives "cab". Without a slash the whole path is the segment.
    const CString leaf = u.path.Mid(u.path.ReverseFind(u'/') + 1);
    const int dot = leaf.ReverseFind(u'.');
    CString ext = dot < 0 ? CString() : leaf.Mid(dot + 1);
    // The result becomes part of a local file name, so only 1 to 8 ASCII letters and digits pass.
    bool plain = !ext.IsEmpty() && ext.GetLength() <= 8;
    for (char16_t c : ext.view())
        plain = plain && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'));
    return plain ? ext : CString(u"bin");
}

void MDownPluginPage::showMessage(MTypeSet* ts, const CString& text, bool back) {
    ts->addVerticalGap(8);
    ts->newLine();
    ts->addHorizontalGap(24);
    ts->pushColor(kTextColour);
    ts->appendText(text);
    ts->popColor(false);
    if (back) {
        static const MBtnItemRecord bar[] = {
            {u"", nullptr, -1, -1, 4},
            {u"Back", nullptr, cmd::kBack, -1, 2},
            {nullptr, nullptr, 0, 0, 0},
        };
        ts->addButtonBarItems(bar, true);
    }
}

void MDownPluginPage::startDownload(MTypeSet* ts, const CString& url) {
    const bool self = getSession()->getOrEmpty(CString(u"name")) == u"VORLA";
    ts->setPageTitle(CString(self ? u"Download VORLA" : u">> Downloading ZV player"));
    ts->appendText(CString(self ? u"Download VORLA" : u">> Downloading ZV player"));
    ts->newLine();
    auto* bar = new MProgressBar;
    // Each build makes a new bar, so the figure comes from the page, which keeps it over a
    // rebuild.
    bar->setPercent(percent_);
    ts->addControl(bar);
    ts->newLine();
    // Every rebuild comes through here, but only the first one starts a thread; later ones just
    // draw the bar.
    if (started_) return;
    started_ = true;
    const CString folder = platform::programFolder() + u"temp\\";
    dirCreatePath(folder);
    package_ = folder + u"temp." + packageExtension(url);
    auto d = std::make_shared<MPluginDownloader>();
    d->setup(url, CString(), package_);
    if (downloader_) downloader_->stop();
    downloader_ = d;
    // The thread is created and stored under the lock, so stopAll() finds it in the list once it
    // has the lock.
    std::lock_guard<std::mutex> g(gRunLock);
    gRuns.emplace_back(d, std::thread(runDownload, d));
}

void MDownPluginPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->localPage = 1;
    page->scrollBar = 1;
    const MPageSession* session = getSession();
    const CString name = session->getOrEmpty(CString(u"name"));
    CString url = session->getOrEmpty(CString(u"URL1"));
    if (url.IsEmpty()) url = session->getOrEmpty(CString(u"url"));
    static const MBtnItemRecord bar[] = {
        {u"", nullptr, -1, -1, 4},
        {u"Cancel", u"ext:script:cancel", -1, -1, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    if (failed_) {
        ts->setPageTitle(CString(u"ZUReziro"));
        showMessage(ts, CString(u">> The download failed"), true);
        return;
    }
    // "UPD_RST" counts only after the checker has answered; an address that came with the page
    // needs no such mark.
    if (answered_ && (session->getOrEmpty(CString(u"UPD_RST")) != u"1" || url.IsEmpty())) {
        ts->setPageTitle(CString(u"ZUReziro"));
        showMessage(ts, CString(u">> Cannot obtain ZUReziro's address"), true);
        return;
    }
    if (!url.IsEmpty()) {
        // Only web addresses are fetched (the address comes from a link or
        // from the update check's answer).
        if (!url.StartsWithNoCase(u"http://") && !url.StartsWithNoCase(u"https://")) {
            ts->setPageTitle(CString(u"ZUReziro"));
            showMessage(ts, CString(u">> Cannot obtain ZUReziro's address"), true);
            return;
        }
        startDownload(ts, url);
        ts->addButtonBarItems(bar, true);
        return;
    }
    const bool self = name == u"VORLA";
    ts->setPageTitle(CString(self ? u"Check for Update" : u"ZUReziro"));
    showMessage(ts, CString(self ? u"Check for Update" : u">> Obtaining ZUReziro"), false);
    ts->addButtonBarItems(bar, true);
    // started_ serves the question and the download in turn; here it keeps a rebuild from asking
    // twice.
    if (!started_ && !answered_) {
        started_ = true;
        checker_ = MUpdateChecker::createForPage(self ? MUpdateChecker::kBrowser : MUpdateChecker::kMediaProduct);
        checker_->start();
    }
}

int MDownPluginPage::onCommand(int id, intptr_t argument, MBrowserZone* window) {
    if (id != cmd::kUpdateAnswer) return -1;
    const auto* answer = commandObject<cmd::kUpdateAnswer>(argument);
    if (!checker_ || !answer) return 1;  // not this page's question
    checker_->release();
    checker_ = nullptr;
    MPageSession* session = getSession();
    // Names the session already has win over the answer's.
    for (int i = 0; i < answer->count(); ++i)
        if (!session->find(answer->nameAt(i))) session->set(answer->nameAt(i), answer->valueAt(i));
    answered_ = true;
    // Cleared before the reload, whose build would otherwise draw the bar without starting the
    // download.
    started_ = false;
    reload();
    if (window && window->getHost()) window->getHost()->notifyBusy(0, -1, 0);
    IUIApp::instance().repaint(false);
    return 1;
}

int MDownPluginPage::onScript(const CString& url, MZoneListener* host) {
    if (!url.StartsWith(u"ext:script:")) return -1;
    const FieldRecord f = splitFields(url, false);
    const CString& verb = f.field[2];
    if (verb == u"setper") {
        // Kept even when no bar is found, for the next build to show.
        percent_ = int(wtol(f.field[3].view()));
        if (auto* bar =
                getPage() ? dynamic_cast<MProgressBar*>(getPage()->findControlByName(CString(u"per"))) : nullptr)
            bar->setPercent(percent_);
        IUIApp::instance().repaint(false);
        return 1;
    }
    if (verb == u"downok") {
        // The message may have been posted just before a stop, so it is checked again on arrival.
        if (!downloader_ || downloader_->stopped()) return 1;
        // Nothing downloaded is handed to the desktop without the user's yes.
        const int slash = package_.ReverseFind(u'\\');
        const MPageQuestion question(getPage());
        const bool open = AppMessageBox(CString(u"Open the downloaded package ") + package_.Mid(slash + 1) + u"?",
                                        CString(u"Tips"), BoxKind::kOkCancel) == BoxAnswer::kOk;
        // The page may have gone while the box was up, so nothing of it is touched before this
        // test.
        if (!question.stillShown()) return 1;
        if (!open) {
            if (host) host->sendCommand(cmd::kBack, 0);
            return 1;
        }
        shellOpenFile(package_, false);
        // Starts the countdown that onTimer() ends with the way back.
        backIn_ = kBackDelayMs;
        return 1;
    }
    if (verb == u"downfail") {
        if (!downloader_ || downloader_->stopped() || failed_) return 1;
        failed_ = true;
        reload();
        if (host) host->notifyBusy(0, -1, 0);
        return 1;
    }
    if (verb == u"cancel") {
        // The download goes on while the question is open.
        if (askForPage(getPage(), CString(u"Whether to cancel?"), CString(u"Tips"), BoxKind::kYesNo) != BoxAnswer::kYes)
            return 1;
        if (downloader_) downloader_->stop();
        if (host) host->sendCommand(cmd::kBack, 0);
        return 1;
    }
    return -1;
}

int MDownPluginPage::onTimer(int elapsed, MZoneListener* host) {
    if (backIn_ < 0) return 0;
    backIn_ -= elapsed;
    // Fires once the count falls below 0: 1000 ms in steps of 300 runs 700, 400, 100, -200 and
    // goes back on the fourth call. Resetting to -1 makes it fire once.
    if (backIn_ >= 0) return 0;
    backIn_ = -1;
    if (host) host->sendCommand(cmd::kBack, 0);
    return 1;
}
