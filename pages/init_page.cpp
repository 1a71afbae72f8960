/*
 * Checks the network on a detached worker thread and shows the progress and the outcome in two
 * pages. The worker holds no page pointer: it hands each report to the application as an address,
 * and MInitPage::onScript turns that address into status_, done_, success_ and why_. MCheckState
 * is shared by both sides; its stop flag is looked at between steps, and its lock guards the
 * pointer to the exchange that cancel may cut. Once done_ is set, onTimer counts down and leave
 * passes the result to MStartupPage.
 */
#include "pages/init_page.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>
#include <vector>

#include "document/css_parser.h"
#include "layout/control.h"
#include "layout/popup_menu.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/http_connection.h"
#include "net/socket_connection.h"
#include "net/request_params.h"
#include "net/server_config.h"
#include "net/server_param_store.h"
#include "net/user_agent.h"
#include "render/button_bar.h"
#include "render/skin.h"
#include "profile/favorite_store.h"
#include "shell/app_context.h"
#include "platform/command_ids.h"
#include "shell/companion_library.h"
#include "shell/connection_setting.h"
#include "shell/deployment.h"
#include "shell/page_host.h"
#include "pages/block_controls.h"
#include "pages/startup_controls.h"
#include "shell/ui_app.h"
#include "profile/user_settings.h"
#include "profile/favorite_list.h"
#include "support/log.h"
#include "support/reg_data_store.h"
#include "support/string_tokenizer.h"
#include "support/string_utils.h"
#include "support/text_codec.h"
#include "support/url.h"

namespace {

// Guards gInitFile, which setInitFile writes and initFileAddress reads.
std::mutex gFileLock;
std::string gInitFile;

constexpr int kDefaultProbeMs = 45000;
// Upper bound for the wait in updateHomePage; running into it is no failure, and the check still
// ends with "finish".
constexpr int kHomePageWaitMs = 100000;

// The separator must stand after at least one character, so text that merely begins with it also
// gets the prefix.
CString withScheme(const CString& address) {
    if (address.Find(u"://") > 0) return address;
    return CString(u"http://") + address;
}

// Milliseconds. A configured 5000 is used as it is, while 50 or 700000 lies outside 100 to 600000
// and gives 45000.
int probeTimeout() {
    const int ms = int(wtol(MDeployment::instance().get("check-timeout-ms").view()));
    return ms >= 100 && ms <= 600000 ? ms : kDefaultProbeMs;
}

// Blocks the calling thread for the lookup. Only its success counts, so the list is freed unread;
// an address without a host counts as unknown.
bool resolves(const CString& url) {
    const std::string host = Url::fromString(url).host.toUtf8();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    freeaddrinfo(found);
    return true;
}

// Why an exchange failed, in words. The transport ends every failed try
// the same way once its tries are used up, so its own account of the last
// try tells a refused or unknown peer from one that answered garbage or
// too slowly; without one, resolving the name again decides.
CString reason(const CString& url, int status, const std::string& error, int64_t tookMs, int timeoutMs) {
    // A positive status is an answer from the peer, so the transport's own codes in the switch are
    // reached only by zero or negative values.
    if (status > 0) return CString::formatted(u"HTTP status %d", status);
    switch (status) {
    case kHttpConnectFailed: return u"connection refused";
    case kHttpNameNotResolved: return u"unknown name";
    case kHttpNetworkDown: return u"no network";
    default: break;
    }
    // Elapsed time is tested before the error texts about the peer: with a limit of 45000 ms, a
    // try that took 45010 ms is called too slow even if its text begins with "connect: ".
    if (tookMs >= timeoutMs || error.find("in time") != std::string::npos ||
        error.find("timed out") != std::string::npos)
        return u"no answer in time";
    if (error.find("not resolved") != std::string::npos) return u"unknown name";
    if (error.rfind("connect: ", 0) == 0) return u"connection refused";
    // The text of a cancelled exchange says nothing about the peer, so it goes on to the name
    // lookup instead of counting as a bad answer.
    if (!error.empty() && error.find("cancelled") == std::string::npos) return u"bad answer";
    return resolves(url) ? u"connection refused" : u"unknown name";
}

// One run of the check on the worker's thread.
class Check {
public:
    // Keeps the state by reference, so it must outlive run(); the page's thread sees to that with
    // its own shared_ptr.
    Check(MCheckState& state, startup_check::Report report, void* context)
        : state_(state), report_(report), context_(context) {}

    // Bookmarks come before any network step, so a failed or cancelled check has dealt with them
    // too. The stop flag is looked at again after each later stage.
    void run() {
        MFavoriteList bookmarks;
        if (!MFavoriteStore::loadFavorites(bookmarks) || bookmarks.count() == 0) MFavoriteStore::loadDefaultFavorites();
        if (stopped()) return;
        if (!checkNetwork()) {
            state_.stop = true;
            // send does not look at stop, so this last report still goes out. The reason holds
            // colons of its own and is encoded to stay within one field; onScript decodes it.
            send(CString(u"ext:script:fail:") + urlEncode(why_.view()));
            return;
        }
        // Runs only after a passed check, and before the home page wait, so cancelling that wait
        // does not lose the choice.
        saveConnectionChoice();
        if (stopped()) return;
        updateHomePage();
        if (!stopped()) send(CString(u"ext:script:finish"));
    }

private:
    bool stopped() const { return state_.stop.load(); }

    int send(const CString& url) {
        const int r = report_(url, context_);
        if (r == -1) state_.stop = true;  // nobody listens any more
        return r;
    }
    // The text goes out unencoded, because onScript takes everything after the prefix as it
    // stands.
    void setStatus(const CString& text) { send(CString(u"ext:script:setmsg:") + text); }

    // True as soon as one connection passes checkSequence. On false, why_ holds the latest
    // recorded reason, or its initial text when no probe recorded one.
    bool checkNetwork() {
        MConnectionManager& cm = MConnectionManager::instance();
        if (MCompanionLibrary::instance().hasActiveNetwork()) {
            // The phone brings the connection up; its answer may name the
            // operator's proxy.
            setStatus(u"Connecting...");
            const int r = activateConnection();
            // Both 1 and 2 count as connected. The listed entries are not tried on this branch,
            // even when the sequence fails.
            return (r == 1 || r == 2) && checkSequence();
        }
        std::vector<CString> names = cm.listNames();
        if (!names.empty() && names.front().IsEmpty()) names.erase(names.begin());
        // Connecting always succeeds here, so each entry is tried once: the
        // later passes only take what the first ones did not.
        std::vector<CString> tried;
        // A name is remembered only once select has accepted it, so `tried` stays empty when no
        // entry could be selected; the last fallback below depends on that.
        auto tryName = [&](const CString& name) {
            if (stopped() || std::find(tried.begin(), tried.end(), name) != tried.end() || !cm.select(name))
                return false;
            tried.push_back(name);
            setStatus(CString(u"Connecting ") + name + u"...");
            return cm.connect(0) == 1 && checkSequence();
        };
        // Kind 0 goes before kind 1, with list order kept inside each. For A of kind 1, B of kind
        // 0 and C of kind 1 the order is B, A, C.
        for (int kind = 0; kind <= 1; ++kind)
            for (const CString& name : names)
                if (cm.kindOf(name) == kind && tryName(name)) return true;
        // The proposal may be an entry that has already failed; tryName then turns it down without
        // connecting again.
        const CString proposed = cm.propose();
        if (!proposed.IsEmpty() && tryName(proposed)) return true;
        // Reached with an empty `tried` only if no entry could be selected; one selected entry
        // that failed rules this attempt out.
        return tried.empty() && !stopped() && cm.connect(1) == 1 && checkSequence();
    }

    // Needs a connection that is already up, as the proxy is read here. A row passes when the
    // portal and gateway A both answer under the same user agent; gateway B is considered only
    // after the rows are used up.
    bool checkSequence() {
        MDeployment& conf = MDeployment::instance();
        const CString portal = withScheme(conf.get("check-portal"));
        const CString gatewayA = conf.get("check-gateway-a"), gatewayB = conf.get("check-gateway-b");
        const bool proxied = ProxyAddress::global().inUse();
        for (int row : {1, 4}) {
            // Row 4 is tried only behind a proxy; without one the loop ends after row 1.
            if (row == 4 && !proxied) break;
            row_ = row;
            UserAgent::setIndex(row);
            // Overwritten for each row, so the fallback to gateway B goes by the last row probed:
            // a portal reached with row 1 but not with row 4 gives false.
            portalOk_ = probe(portal);
            if (portalOk_ && probeGateway(gatewayA)) return true;
        }
        if (!portalOk_ || gatewayB.IsEmpty()) return false;
        // Gateway B is not probed here. With the portal reached and gateway A failing, it becomes
        // the default server and the sequence passes.
        IAppContext::instance().serverConfig().setDefaultServer(gatewayB);
        if (IDataStore* db = IDataStore::global()) db->setString(u"MID1", gatewayB);
        return true;
    }

    // One request to the portal, bounded by the probe's time-out. On failure it leaves the reason
    // in why_ for the final report.
    bool probe(const CString& url) {
        if (stopped()) return false;
        setStatus(u"Checking the portal...");
        // The exchange runs on a thread of its own: the transport waits
        // longer than the probe's time-out for a silent peer, so at the
        // time-out (or on cancel) the check goes on without it; the
        // exchange is cut and its thread ends on its own.
        struct Exchange {
            std::unique_ptr<MHttpConnection> connection;
            MHttpRequestInfo request;
            MHttpResponseInfo response;
            std::mutex m;
            std::condition_variable cv;
            bool over = false;
            int got = 0;
        };
        // Shared between this call and the thread below, so an exchange left behind keeps its
        // connection, request and response alive until execute returns.
        auto x = std::make_shared<Exchange>();
        x->connection.reset(newSocketConnection());
        if (!x->connection) return false;
        x->request.url = url;
        x->request.timeout = probeTimeout();
        x->request.tries = 1;
        {
            // Stop is tested again under the lock. cancel sets stop before taking the same lock,
            // so either this test sees it or cancel finds the pointer stored here; no cancel falls
            // in between.
            std::lock_guard<std::mutex> g(state_.lock);
            if (stopped()) return false;
            state_.probe = x->connection.get();
        }
        const auto began = std::chrono::steady_clock::now();
        bool finished = false;
        // Starting a thread throws when the system has none to give; the probe then counts as
        // unanswered instead of ending the program.
        try {
            std::thread([x] {
                // Runs without holding x->m, so the waiting side can time out meanwhile; only the
                // result is stored under the lock.
                const int got = x->connection->execute(nullptr, &x->request, &x->response, nullptr);
                std::lock_guard<std::mutex> g(x->m);
                x->got = got;
                x->over = true;
                x->cv.notify_all();
            }).detach();
            std::unique_lock<std::mutex> g(x->m);
            // cancel does not signal this variable; the wake-up comes when the cut exchange
            // returns, or at the time-out. The extra test of `over` keeps a wake-up caused by stop
            // from counting as a finished exchange.
            finished = x->cv.wait_for(g, std::chrono::milliseconds(x->request.timeout), [&] {
                return x->over || stopped();
            }) && x->over;
        } catch (const std::system_error&) {
            finished = false;
        }
        {
            // Must come before x is released, since its last holder destroys the connection; after
            // this, cancel can no longer reach it.
            std::lock_guard<std::mutex> g(state_.lock);
            state_.probe = nullptr;
        }
        const int64_t took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        int status;
        bool got;
        std::string error;
        {
            // The thread may have finished just after the time-out. Its status and error then
            // serve the reason, but `got` stays false because `finished` was settled earlier.
            // Holding the lock keeps `over` the same through all these lines.
            std::lock_guard<std::mutex> g(x->m);
            if (!x->over) x->connection->cancel();
            status = x->over ? x->response.status : kHttpNoAnswer;
            got = finished && x->got;
            if (x->over)
                if (auto* socket = dynamic_cast<MSocketConnection*>(x->connection.get())) error = socket->lastError();
        }
        // A 404 passes as well: the portal was reached, whatever it has at that path.
        const bool ok = got && (status == 200 || status == 404);
        // The form is address, colon, space, reason; the failure page splits the text there.
        if (!ok)
            why_ =
                stopped() ? CString(u"cancelled") : url + u": " + reason(url, status, error, took, x->request.timeout);
        return ok;
    }

    // An empty gateway fails without touching why_, and checkSequence goes on to its next choice.
    bool probeGateway(const CString& url) {
        if (stopped() || url.IsEmpty()) return false;
        setStatus(u"Checking the service...");
        const bool ok = IAppContext::instance().serverConfig().exchangeAssign(nullptr, url, probeTimeout());
        if (!ok) why_ = url + u": no assignment";
        return ok;
    }

    // row_ is the row last tried, which after a passed check is 1 or 4 and fits the 16-bit field.
    // The settings are written out only after the update.
    void saveConnectionChoice() {
        MUserSettings& settings = MUserSettings::instance();
        settings.update([row = row_](UserSettingsFields& f) { f.ua = uint16_t(row); });
        if (IDataStore* db = IDataStore::global())
            db->setString(u"DIALENTRY", MConnectionManager::instance().current());
        settings.save();
    }

    // Asks the window for a parameter run and holds back "finish" until that run ends, the time is
    // up or the check is stopped.
    void updateHomePage() {
        setStatus(u"Updating Home Page...");
        if (stopped()) return;
        // Nobody to ask: no wait. Otherwise until the parameter run is over.
        if (send(CString(u"ext:zv:querry")) == -1) {
            // send has just set stop because of the -1; it is cleared so that run still reports
            // "finish".
            state_.stop = false;
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHomePageWaitMs);
        // Looks every 100 ms, so a cancel is noticed quickly. The steady clock keeps the limit
        // right when the system time is changed.
        while (!stopped() && MServerParamStore::instance().refreshRunning() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    MCheckState& state_;
    startup_check::Report report_;
    void* context_;
    // User agent row of the latest attempt, saved once the check passes.
    int row_ = 1;
    bool portalOk_ = false;
    CString why_ = u"no connection";
};

// Goes through the application object and ignores the context, so the worker needs no pointer to a
// page that may be gone.
int reportToWindow(const CString& url, void*) { return MUIApp::instance().sendUserMessage(url, nullptr); }

}  // namespace

// stop is set before the lock is taken, matching the second test in probe. Holding the lock during
// the cut keeps probe from clearing the pointer and releasing the connection meanwhile.
void MCheckState::cancel() {
    stop = true;
    std::lock_guard<std::mutex> g(lock);
    if (probe) probe->cancel();
}

// Runs on the calling thread and returns when the check is over.
void startup_check::run(MCheckState& state, Report report, void* context) { Check(state, report, context).run(); }

// ---- MInitPage

MInitPage::MInitPage() {
    // Paired with exactly one decBusy, either when the check ends or in the destructor; busy_
    // tells whether it is still owed.
    if (auto* c = dynamic_cast<MAppContext*>(&IAppContext::instance())) c->incBusy();
}

// The worker may outlive the page. It is only told to stop here, and keeps the shared state until
// it returns.
MInitPage::~MInitPage() {
    if (check_) check_->cancel();
    if (busy_)
        if (auto* c = dynamic_cast<MAppContext*>(&IAppContext::instance())) c->decBusy();
}

bool MInitPage::configured() { return !MDeployment::instance().get("check-portal").IsEmpty(); }

// With an identity present nothing is touched. With a portal set, the bookmarks are left to the
// worker, which loads them itself.
bool MInitPage::firstRunCheck() {
    if (!IAppContext::instance().dsn().IsEmpty()) return false;
    if (configured()) return true;
    MFavoriteList bookmarks;
    if (!MFavoriteStore::loadFavorites(bookmarks)) MFavoriteStore::loadDefaultFavorites();
    return false;
}

void MInitPage::setInitFile(const std::string& nativePath) {
    std::lock_guard<std::mutex> g(gFileLock);
    gInitFile = nativePath;
}

CString MInitPage::initFileAddress() {
    std::lock_guard<std::mutex> g(gFileLock);
    // Readability is tested on each call, so a file that has vanished since setInitFile leads to
    // the check page.
    if (!gInitFile.empty() && access(gInitFile.c_str(), R_OK) == 0)
        return CString::fromUtf8("ext:go:local:file://" + gInitFile);
    return CString(u"ext:page:init");
}

// Text and buttons follow status_, done_ and success_, so code that changes these calls repaint
// afterwards.
void MInitPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->internalPage = 1;
    page->request().url = u"ext:page:setup";
    if (std::shared_ptr<const MSkin> skin = MSkin::current())
        ts->setBackground(int(skin->colour(skin_group::kInternalPages, skin_value::internal_pages::kPageFill)));
    ts->setPageTitle(CString(u"Check your network"));
    ts->addVerticalGap(4);
    ts->pushTextAlign(kAlignCenter);
    ts->addImage(uiImage(kCheckImage), false);
    ts->newLine();
    ts->popTextAlign();
    // The second argument is true only for an ended check without success, which includes the case
    // where none is set up.
    ts->addControl(new MInitTipsControl(status_, done_ && !success_));
    ts->newLine();
    ts->addControl(new MProgressDotsControl(done_));
    ts->newLine();
    // The right soft key cancels the check, or confirms its result: what
    // the menu's one item does.
    static const MBtnItemRecord checking[] = {
        {u"", nullptr, -1, -1, 2},
        {u"Cancel", u"ext:script:cancel", -1, -1, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    static const MBtnItemRecord done[] = {
        {u"", nullptr, -1, -1, 2},
        {u"\u041E\u041A", u"ext:script:cancel", -1, -1, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(done_ ? done : checking, true);
}

// Only the label changes with done_; the address stays the same, and onScript works out what it
// means from the page's state.
MPopupMenu* MInitPage::popupMenu(int id, MBrowserZone*) {
    if (id != cmd::kSoftKeyMenu) return nullptr;
    auto* menu = new MPopupMenu;
    menu->addItem(CString(done_ ? u"\u041E\u041A" : u"Cancel"), CString(u"ext:script:cancel"));
    return menu;
}

void MInitPage::repaint(MZoneListener* host) {
    reload();
    if (auto* ph = dynamic_cast<MPageHost*>(host)) ph->repaint();
}

// Shared by the countdown and the cancel word. Without a portal there is no result to show, so the
// start page opens directly.
void MInitPage::leave(MZoneListener* host) {
    if (!host) return;
    if (!configured()) {
        host->sendCommand(cmd::kStartPage, 0);
        return;
    }
    if (success_) {
        host->openUrl(CString(u"ext:page:startuppage:ok"));
        return;
    }
    CString url(u"ext:page:startuppage:failure");
    // Encoded, since the reason can contain an address with separators of its own.
    if (!why_.IsEmpty()) url += CString(u"?why=") + urlEncode(why_.view());
    host->openUrl(url);
}

int MInitPage::onTimer(int elapsed, MZoneListener* host) {
    // The start waits for the first tick, because the constructor has no host to open an address
    // with.
    if (startPending_) {
        startPending_ = false;
        if (host) host->openUrl(CString(u"ext:script:start"));
        return 1;
    }
    if (!done_) return 1;
    countdown_ -= elapsed;
    // Leaves only below zero: from 3000 with ticks of 1000, the third brings it to 0 and the
    // fourth opens the result.
    if (countdown_ >= 0) return 1;
    countdown_ = INT32_MAX;  // once
    leave(host);
    return 1;
}

// Takes the worker's reports as well as the user's words. -1 means the address is not one of this
// page's.
int MInitPage::onScript(const CString& url, MZoneListener* host) {
    if (!url.StartsWith(u"ext:script:")) return -1;
    const FieldRecord f = splitFields(url, false);
    const CString& verb = f.field[2];
    if (verb == u"setmsg") {
        // Cut out by the prefix length and not taken from a field, so a text with colons arrives
        // whole.
        status_ = url.Mid(int(std::u16string_view(u"ext:script:setmsg:").size()));
        repaint(host);
        return 1;
    }
    if (verb == u"confirm" || verb == u"encancel") {
        if (host) host->sendCommand(cmd::kStartPage, 0);
        return 1;
    }
    if (verb == u"start") {
        // A second start is ignored while a check exists or after the page is done.
        if (check_ || done_) return 1;
        if (!configured()) {
            // Nothing to probe: say so, and stay until the user has read it.
            done_ = true;
            status_ = kNotSetUp;
            // Puts the countdown out of reach, so the message stays until the user leaves.
            countdown_ = INT32_MAX;
            if (busy_)
                if (auto* c = dynamic_cast<MAppContext*>(&IAppContext::instance())) c->decBusy();
            busy_ = false;
            repaint(host);
            return 1;
        }
        check_ = std::make_shared<MCheckState>();
        // The thread captures this copy and not the page, so the state survives the page's
        // destruction.
        std::shared_ptr<MCheckState> state = check_;
        try {
            std::thread([state] { startup_check::run(*state, &reportToWindow, nullptr); }).detach();
        } catch (const std::system_error&) {
            MLog::instance()->printf(u"[init] the check could not start\n");
            // Dropped so that another start is not refused by the test above.
            check_.reset();
        }
        return 1;
    }
    if (verb == u"cancel") {
        if (check_) check_->cancel();
        // Before the end this leaves with "cancelled"; after a failure it keeps the worker's
        // reason. After a success it skips the result page and goes straight to the start page.
        if (!success_) {
            if (!done_) why_ = u"cancelled";
            leave(host);
            return 1;
        }
        if (host) host->sendCommand(cmd::kStartPage, 0);
        return 1;
    }
    if (verb == u"fail" || verb == u"finish") {
        // From here onTimer counts down to the result page.
        done_ = true;
        success_ = verb == u"finish";
        status_ = success_ ? u"initialized success" : u"initialized failure";
        if (!success_) why_ = urlDecode(f.field[3].view());
        if (busy_)
            if (auto* c = dynamic_cast<MAppContext*>(&IAppContext::instance())) c->decBusy();
        // Cleared so that the destructor does not lower the count a second time.
        busy_ = false;
        repaint(host);
        if (success_ && host) host->openUrl(CString(u"ext:set:check:finish=true"));
        return 1;
    }
    return -1;
}

// ---- MStartupPage

void MStartupPage::buildPage(MTypeSet* ts) {
    // Any text other than "ok" gives the failure page. Each colour, font and alignment pushed is
    // popped again within its branch.
    MZVPage* page = ts->getPage();
    page->internalPage = 1;
    page->request().url = u"ext:page:setup";
    ts->setBackground(0x14161A);
    ts->addVerticalGap(30);
    const bool large = IUIApp::instance().isLargeFontMode();
    if (text_ == u"ok") {
        ts->setPageTitle(CString(u"Welcome"));
        ts->addHorizontalGap(large ? 60 : 35);
        ts->addImage(uiImage(kSuccessImage), false);
        ts->addHorizontalGap(6);
        ts->addVerticalGap(-16);
        ts->pushColor(0xFFB400);
        ts->setBold();
        ts->appendText(CString(u"initialized success,"));
        ts->newLine();
        ts->addHorizontalGap(large ? 120 : 71);
        ts->appendText(CString(u"Welcome to VORLA!"));
        ts->popFont();
        ts->popColor(false);
        ts->newLine();
        ts->addVerticalGap(30);
        ts->pushColor(0x256BD4);
        ts->pushTextAlign(kAlignCenter);
        ts->appendText(CString(u"Click the link below"));
        ts->newLine();
        ts->appendText(CString(u"To view a shortcut menu"));
        ts->newLine();
        ts->addVerticalGap(15);
        ts->addLink(CString(u"VORLA Help"), CString(u"ext:page:help"), 0x256BD4);
        ts->newLine();
        ts->popTextAlign();
        ts->popColor(false);
    } else {
        ts->setPageTitle(CString(u"Network failure"));
        ts->addHorizontalGap(30);
        ts->addImage(uiImage(kFailureImage), false);
        ts->addHorizontalGap(8);
        ts->addVerticalGap(-6);
        ts->pushColor(0xEE0000);
        ts->setBold();
        ts->appendText(CString(u"Network failure"));
        ts->popFont();
        ts->popColor(false);
        ts->newLine();
        ts->addVerticalGap(30);
        ts->pushColor(0x625D5D);
        // The address tried and why it failed, each on a line of its own
        // under the heading's indent (an address is too long to share one).
        const CString why = getSession()->getOrEmpty(CString(u"why"));
        // The colon in an address scheme has no space after it, so the first match is the one
        // written by probe. A split at 10 keeps 11 characters with the colon and starts the second
        // line at 12; "cancelled" has no match and stays one line.
        const int split = why.Find(u": ");
        for (const CString& line :
             split > 0 ? std::vector<CString>{why.Left(split + 1), why.Mid(split + 2)} : std::vector<CString>{why}) {
            if (line.IsEmpty()) continue;
            ts->addHorizontalGap(30);
            ts->appendText(line);
            ts->newLine();
        }
        ts->addHorizontalGap(30);
        ts->appendText(CString(u"Please contact your local operator"));
        ts->newLine();
        ts->addHorizontalGap(30);
        ts->appendText(CString(u"for GPRS settings"));
        ts->newLine();
        ts->addVerticalGap(15);
        const CString bid = MRequestParams::getOrEmpty(CString(u"bid"));
        struct Line {
            const char16_t* label;
            const char* key;
            bool always;
        };
        static const Line kLines[] = {{u"Mobile Card:", "operator-mobile", false},
                                      {u"Unicom card:", "operator-unicom", false},
                                      {u"Telecom cards:", "operator-telecom", true}};
        for (const Line& l : kLines) {
            // For these two bid values only the row marked `always` is left.
            if (!l.always && (bid == u"5508" || bid == u"5513")) continue;
            const CString number = MDeployment::instance().get(l.key);
            // A row without a configured number is left out, label and all.
            if (number.IsEmpty()) continue;
            ts->addHorizontalGap(30);
            ts->appendText(CString(l.label));
            ts->addHorizontalGap(6);
            ts->addLink(CString(u"Call"), CString(u"ext:tel/") + number, 0x256BD4);
            ts->newLine();
        }
        ts->popColor(false);
    }
    static const MBtnItemRecord bar[] = {
        {u"", nullptr, -1, -1, 2},
        {u"Home", u"ext:script:ok", -1, -1, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

MPopupMenu* MStartupPage::popupMenu(int id, MBrowserZone*) {
    // Offered only on the welcome page, and only while something on it has the focus.
    if (id != cmd::kBuildContextMenu || text_ != u"ok") return nullptr;
    MZVPage* page = getPage();
    if (!page || !page->getFocusedResource()) return nullptr;
    auto* menu = new MPopupMenu;
    menu->addItem(CString(u"Open in nw"), CString(u"ext:script:newopen"));
    menu->addItem(CString(u"Open in bg"), CString(u"ext:script:bkopen"));
    // As in every link menu: only a target that can be fetched is saved
    // (the page's own help link is an internal page).
    auto* link = dynamic_cast<MLinkControl*>(page->getFocusedResource());
    if (link && !link->getTarget().StartsWith(u"ext:"))
        menu->addItem(CString(u"Save as"), CString(u"ext:script:saveas"));
    // The setting is stored inverted: 0 means pen selection is on, so the item is checked.
    menu->addCommand(CString(u"Pen selection Mode"), cmd::kTogglePenSelect,
                     MUserSettings::instance().fields().penSelectOff == 0 ? kMenuItemChecked : 0);
    menu->addCommand(CString(u"Quick Search"), cmd::kSearch);
    return menu;
}

// Every "ext:script:" address counts as handled once there is a host, even when its word matches
// none of the tests below.
int MStartupPage::onScript(const CString& url, MZoneListener* host) {
    if (!url.StartsWith(u"ext:script:") || !host) return -1;
    const FieldRecord f = splitFields(url, false);
    if (f.field[2] == u"ok") host->sendCommand(cmd::kStartPage, 0);
    // The help in a window of its own: in front ("Open in nw"), or behind
    // this one, which stays in front ("Open in bg").
    if (f.field[2] == u"newopen") host->openUrl(CString(u"ext:wo:ext:page:help"));
    if (f.field[2] == u"bkopen") host->openUrl(CString(u"ext:bo:ext:page:help"));
    // The focused link's target, saved as the other "Save as" rows save it.
    if (f.field[2] == u"saveas") host->sendCommand(cmd::kDownloadLink, 0);
    return 1;
}
