/*
 * Shows the network settings and counters and carries out the page's own links. buildPage lays out
 * two text fields whose names onScript later uses to read back what was typed; most verbs then
 * reload, so the page is rebuilt from the new state. The menu can also start a background test
 * that looks up the server again and again and posts a reload after each round. That test lives in
 * globals under gTestLock, while its stop flag has a mutex of its own.
 */
#include "pages/sysinfo_page.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "layout/popup_menu.h"
#include "shell/connection_setting.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "net/user_agent.h"
#include "render/button_bar.h"
#include "platform/command_ids.h"
#include "pages/page_parts.h"
#include "support/reg_data_store.h"
#include "support/shell_services.h"
#include "support/string_tokenizer.h"

namespace {

// m guards stop and pairs with wake. rounds is atomic because the page side reads it without
// taking m.
struct DispatchTest {
    std::mutex m;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<int> rounds{0};
};

// Guards both gTest and gTestThread, which are set together and taken out together. A non-null
// gTest is what counts as running.
std::mutex gTestLock;
std::shared_ptr<DispatchTest> gTest;
std::thread gTestThread;

// Holds its own reference, so the state stays alive after stopDispatchTest has emptied gTest.
void runDispatchTest(std::shared_ptr<DispatchTest> test) {
    for (;;) {
        {
            // Checked before the first lookup too, so a test stopped right after its start does no
            // network work. The lock is not held during the lookup, which lets a stop request get
            // in meanwhile.
            std::unique_lock<std::mutex> g(test->m);
            if (test->stop) return;
        }
        MServerConfig& config = IAppContext::instance().serverConfig();
        config.reset();
        config.currentServer(nullptr);
        ++test->rounds;
        // Posted rather than called, since this runs on the test's thread and not the one that
        // builds pages.
        IUIApp::instance().postOpenUrl(CString(u"ext:script:reload"), nullptr);
        // A pause between rounds: the test must not hammer the network.
        std::unique_lock<std::mutex> g(test->m);
        // The predicate ends the wait at once if stop was set before it began, and keeps a
        // spurious wakeup from cutting the pause short.
        test->wake.wait_for(g, std::chrono::milliseconds(MSysInfoPage::kRoundPauseMs), [&] { return test->stop; });
        if (test->stop) return;
    }
}

CString proxyText() {
    const ProxyAddress::Snapshot p = ProxyAddress::global().snapshot();
    if (!p.inUse()) return CString(u"none");
    return CString::fromUtf8(std::string(p.host.GetString(), size_t(p.host.GetLength()))) +
           CString::formatted(u":%d", p.port);
}

// Empty when there is no global store, so the field simply starts blank.
CString stored(const char16_t* record) {
    CString v;
    if (IDataStore* db = IDataStore::global()) db->getString(CString(record), v);
    return v;
}

void line(MTypeSet* ts, const CString& text) {
    ts->appendText(text);
    ts->newLine();
}

}  // namespace

bool MSysInfoPage::dispatchTestRunning() {
    std::lock_guard<std::mutex> g(gTestLock);
    return gTest != nullptr;
}

int MSysInfoPage::dispatchTestRounds() {
    std::lock_guard<std::mutex> g(gTestLock);
    return gTest ? gTest->rounds.load() : 0;
}

void MSysInfoPage::stopDispatchTest() {
    std::shared_ptr<DispatchTest> test;
    std::thread thread;
    {
        std::lock_guard<std::mutex> g(gTestLock);
        // Moving leaves gTest null, so a second caller returns early. The join happens after
        // gTestLock is released, which keeps dispatchTestRunning and dispatchTestRounds from
        // waiting on it.
        test = std::move(gTest);
        thread = std::move(gTestThread);
    }
    if (!test) return;
    {
        std::lock_guard<std::mutex> g(test->m);
        // Set under m so that the worker cannot test the flag, miss the change and then sleep
        // through the notification.
        test->stop = true;
    }
    test->wake.notify_all();
    // Waits for a round in progress to finish its lookup, so the caller may block that long. It
    // must not be called from the test's own thread, which would be joining itself.
    if (thread.joinable()) thread.join();
}

// Strips spaces, CR and LF at both ends and nothing else: tabs stay, and so do inner blanks. Text
// made only of these becomes empty.
CString MSysInfoPage::trimmed(const CString& text) {
    std::u16string_view s = text.view();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\r' || c == u'\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return CString(s);
}

void MSysInfoPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->localPage = 1;
    page->request().url = u"ext:page:sysinfo";
    ts->setPageTitle(CString(u"System Information"));
    MServerConfig& config = IAppContext::instance().serverConfig();
    ts->appendText(CString(u"System UA: "));
    const CString ua = UserAgent::row(-1);
    if (!ua.IsEmpty()) ts->addLink(ua, CString(u"ext:script:reload"), -1);
    ts->newLine();
    line(ts, CString(u"Dispatcher"));
    // The name "disurl" is the link to onScript, which reads the field by it when Save is pressed;
    // "midurl" below works the same way.
    ts->addTextField(CString(u"disurl"), config.current(), 0, 1024, false, -1);
    ts->newLine();
    ts->addButton(CString(u"Save"), CString(u"ext:script:setdis"));
    ts->addButton(CString(u"Default"), CString(u"ext:script:deldis"));
    ts->newLine();
    line(ts, CString(u"Proxy server:"));
    ts->addTextField(CString(u"midurl"), stored(kProxyRecord), 0, 1024, false, -1);
    ts->newLine();
    ts->addButton(CString(u"Save"), CString(u"ext:script:setmid"));
    ts->addButton(CString(u"Clear"), CString(u"ext:script:delmid"));
    ts->addButton(CString(u"Access"), CString(u"ext:script:disnow"));
    ts->newLine();
    // The field above shows the stored record, this line the address in use now, so the two can
    // differ.
    line(ts, CString(u"Current proxy: ") + proxyText());
    ts->addLineRegion(0, 1);
    line(ts, CString(u"Use menu operation"));
    line(ts, CString(u"SYS UA: ") + UserAgent::buildDefault());
    // Taken once before the table is built, so the rows do not read the live counters one by one.
    const NetStatsData s = NetStats::global().snapshot();
    const struct {
        const char16_t* name;
        int64_t value;
    } stats[] = {
        {u"Page loads", s.totalCount},      {u"Page load ms", s.totalTime},      {u"Service requests", s.kind1Count},
        {u"Service ms", s.kind1Time},       {u"Kind 2 requests", s.kind2Count},  {u"Kind 2 ms", s.kind2Time},
        {u"Kind 3 requests", s.kind3Count}, {u"Kind 3 ms", s.kind3Time},         {u"Network state ms", s.stateWait},
        {u"Probe ms", s.probeTime},         {u"Live load jobs", s.liveLoadJobs},
    };
    // The cast matches %lld on platforms where int64_t is a plain long.
    for (const auto& st : stats) line(ts, CString(st.name) + CString::formatted(u": %lld", (long long)st.value));
    // The device has no location source: zeros.
    ts->appendText(CString(u"Longitude:") + CString::formatted(u" %3f  ", 0.0));
    ts->appendText(CString(u"Latitude:") + CString::formatted(u" %3f  ", 0.0));
    ts->newLine();
    ts->appendText(CString(u"lac::") + CString::formatted(u" %d  ", 0));
    ts->appendText(CString(u"cellID:") + CString::formatted(u" %d  ", 0));
    ts->newLine();
    ts->beginMenu();
    ts->addMenuItem(CString(u"Clear Statistics"), CString(u"ext:script:clearsyn"));
    ts->addMenuItem(CString(u"Refresh"), CString(u"ext:script:reload"));
    // The label is fixed when the page is built, and the same verb serves both directions.
    ts->addMenuItem(CString(dispatchTestRunning() ? u"DisPacther stop testing" : u"DisPacther begin testing"),
                    CString(u"ext:script:testdis"));
    ts->addMenuCommand(CString(u"Back"), cmd::kBack);
    ts->attachMenuToPage();
    addMenuAndBackBar(ts);
}

int MSysInfoPage::onScript(const CString& url, MZoneListener* host) {
    (void)host;
    // -1 means not handled, for other addresses and unknown verbs alike; a handled verb returns 1.
    if (!url.StartsWith(u"ext:script:")) return -1;
    // "ext:script:setdis" splits at the colons into three fields, and index 2 is the verb.
    const CString verb = splitFields(url, false).field[2];
    MServerConfig& config = IAppContext::instance().serverConfig();
    IDataStore* db = IDataStore::global();
    CString text;
    if (verb == u"clearsyn") {
        NetStats::global().reset();
    } else if (verb == u"reload" || verb == u"testone") {
    } else if (verb == u"setmid") {
        if (getPage()) getPage()->getFieldValue(CString(u"midurl"), text);
        // Stored for later runs and applied to the live connection below. An empty field is saved
        // as an empty record and passed on as an empty gateway.
        if (db) db->setString(CString(kProxyRecord), trimmed(text));
        // The next load goes through it.
        MConnectionSetting::instance().setGateway(trimmed(text));
    } else if (verb == u"setdis") {
        if (getPage()) getPage()->getFieldValue(CString(u"disurl"), text);
        text = trimmed(text);
        // Leaves before anything is changed, so a blank field cannot replace the current
        // dispatcher.
        if (text.IsEmpty()) return 1;
        config.setSingleServer(text);
        config.reset();
        if (db) db->setString(CString(kDispatcherRecord), text);
        return 1;
    } else if (verb == u"disnow") {
        // Looks the server up at once, so the reload below shows the page after that lookup.
        config.currentServer(nullptr);
    } else if (verb == u"delmid") {
        if (db) db->remove(CString(kProxyRecord));
        MConnectionSetting::instance().setGateway(CString());
    } else if (verb == u"deldis") {
        // Undoes a saved dispatcher in steps: the record goes, the assigned list is emptied, the
        // defaults are loaded, and the reset comes last, as it does in setdis.
        if (db) db->remove(CString(kDispatcherRecord));
        config.setAssignServers({});
        config.loadDefaults();
        config.reset();
    } else if (verb == u"testdis") {
        if (dispatchTestRunning()) {
            stopDispatchTest();
        } else {
            // Locked only here because dispatchTestRunning takes the same non-recursive mutex;
            // calling it with the lock held would deadlock.
            std::lock_guard<std::mutex> g(gTestLock);
            gTest = std::make_shared<DispatchTest>();
            // std::thread copies the pointer before the worker starts, giving it a reference
            // independent of the global.
            gTestThread = std::thread(runDispatchTest, gTest);
        }
        // No reload here; once started, the test posts one itself after its first round.
        return 1;
    } else {
        return -1;
    }
    reload();
    return 1;
}
