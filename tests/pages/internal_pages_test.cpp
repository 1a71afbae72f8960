// The small pages of the program against a recording window host: what
// the text edit page and the rename form hand on (addresses checked
// against Python's urllib.parse.quote), and the system information page's
// dispatcher settings and dispatcher test against a real record store.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/command_output.h"
#include "common/page_host_double.h"
#include "common/record_store.h"
#include "common/service_fixture.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "layout/zv_page.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "platform/files.h"
#include "platform/command_ids.h"
#include "net/user_agent.h"
#include "shell/connection_setting.h"
#include "shell/deployment.h"
#include "shell/edit_box_handler.h"
#include "pages/edit_page.h"
#include "shell/local_page.h"
#include "shell/page_host.h"
#include "pages/rename_page.h"
#include "pages/sysinfo_page.h"
#include "support/reg_data_store.h"
#include "support/sync_data_store.h"

namespace {

// Addresses opened and commands sent, in one list in their order; commands
// answer 1.
struct RecordingHost : RecordingPageHost {
    void openUrl(const CString& address) override { events.push_back("open " + address.toUtf8()); }
    intptr_t onCommand(int id, intptr_t argument) override {
        std::string e = "command " + std::to_string(id);
        if (id == cmd::kEditClosed) {
            const auto* r = reinterpret_cast<const MEditClosedRecord*>(argument);
            e += " " + std::to_string(r->controlId) + " " + r->text.toUtf8();
        }
        events.push_back(e);
        return 1;
    }
    std::vector<std::string> events;
};

// Python's percent-encoding, lower-case escapes as the program writes them.
std::string pyQuote(const std::string& text) {
    return vtest::commandOutput(
        "python3 -c 'import sys,urllib.parse,re; "
        "print(re.sub(\"%[0-9A-F]{2}\", lambda m: m.group(0).lower(), "
        "urllib.parse.quote(sys.argv[1], safe=\"*\")))' '" +
        text + "'");
}

// Opens the page of the request, puts `text` in its field and presses OK.
std::vector<std::string> editAndConfirm(const MEditRequest& request, const std::string& text) {
    RecordingHost host;
    EXPECT_EQ(MLocalPageHandler().handleCommand(cmd::kFullScreenEdit, intptr_t(&request), &host), 1);
    if (host.pages.size() != 1) return {};
    MZVPage* page = host.pages[0];
    CString shown;
    EXPECT_TRUE(page->getFieldValue(u"e", shown));
    EXPECT_EQ(shown, request.text);
    EXPECT_TRUE(page->setControlValue(u"e", CString::fromUtf8(text)));
    EXPECT_EQ(page->getScriptAction()->doAction(u"ext:script:ok", &host), 1);
    EXPECT_EQ(page->getScriptAction()->doAction(u"ext:script:other", &host), -1);
    return host.events;
}

}  // namespace

TEST(InternalPages, TheEditPageHandsItsTextOnLiterallyAndEncoded) {
    const std::string text = "50% off: %s & %d \xe4\xb8\xad >x";
    const std::string back = "command " + std::to_string(cmd::kBack);
    // The format's first "%s" takes the encoded text; nothing else in it is read.
    EXPECT_EQ(editAndConfirm({7, u"ext:script:edit:%s:%d%%", CString(), u"old"}, text),
              (std::vector<std::string>{back, "open ext:script:edit:" + pyQuote(text) + ":%d%%"}));
    // With both a format and a command only the address is opened.
    EXPECT_EQ(editAndConfirm({7, u"ext:script:newword:%s", u"Title", CString()}, "a"),
              (std::vector<std::string>{back, "open ext:script:newword:a"}));
    // A command alone comes back as 5902 with the text.
    EXPECT_EQ(editAndConfirm({12345, CString(), CString(), u"x"}, text),
              (std::vector<std::string>{back, "command 5902 12345 " + text}));
    // Neither: only back.
    EXPECT_EQ(editAndConfirm({0, CString(), CString(), u"x"}, "y"), (std::vector<std::string>{back}));
}

TEST(InternalPages, TheRenameFormRefusesMoreThanOneFileName) {
    const std::string back = "command " + std::to_string(cmd::kBack);
    const struct {
        std::string typed;
        std::vector<std::string> events;
    } cases[] = {
        {"a.txt", {back}},  // unchanged
        {"b c \xe4\xb8\xad;$(x).txt",
         {"open ext:>>ext:back>>ext:script:rename:" + pyQuote("b c \xe4\xb8\xad;$(x).txt")}},
        {"x>ext:sms/1|2", {}},
        {"..", {}},
        {".", {}},
        {"a\\..\\b", {}},
        {"d/e", {}},
        {"t\tab", {}},
        {"", {}},
        {std::string(256, 'n'), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 40));
        RecordingHost host;
        ASSERT_EQ(MLocalPageHandler().handleUrl(u"ext:page:renamepage?org=a.txt", &host), 1);
        ASSERT_EQ(host.pages.size(), 1u);
        MZVPage* page = host.pages[0];
        CString shown;
        EXPECT_TRUE(page->getFieldValue(u"name", shown));
        EXPECT_EQ(shown, u"a.txt");
        ASSERT_TRUE(page->setControlValue(u"name", CString::fromUtf8(c.typed)));
        EXPECT_EQ(page->getScriptAction()->doAction(u"ext:script:ok", &host), 1);
        EXPECT_EQ(host.events, c.events);
    }
    RecordingHost host;
    ASSERT_EQ(MLocalPageHandler().handleUrl(u"ext:page:renamepage?org=a.txt", &host), 1);
    EXPECT_EQ(host.pages[0]->getScriptAction()->doAction(u"ext:script:cancel", &host), 1);
    EXPECT_EQ(host.events, (std::vector<std::string>{back}));
}

struct SysInfo : ::testing::Test {
    vtest::TempDir temp{"vorla-sysinfo"};
    vtest::ScopedRecordStore profile{temp.path()};
    void SetUp() override { ASSERT_TRUE(profile.open()); }
    void TearDown() override {
        MSysInfoPage::stopDispatchTest();
        IAppContext::instance().serverConfig().setAssignServers({});
    }
};

TEST_F(SysInfo, SavedAddressesLoseTheirLineBreaksAndDefaultForgetsThem) {
    RecordingHost host;
    ASSERT_EQ(MLocalPageHandler().handleUrl(u"ext:page:sysinfo", &host), 1);
    MZVPage* page = host.pages[0];
    IScriptAction* script = page->getScriptAction();
    ASSERT_TRUE(page->setControlValue(u"disurl", u" http://dispatch.test/a\r\n"));
    EXPECT_EQ(script->doAction(u"ext:script:setdis", &host), 1);
    CString v;
    ASSERT_TRUE(IDataStore::global()->getString(u"SEU", v));
    EXPECT_EQ(v, u"http://dispatch.test/a");
    EXPECT_EQ(IAppContext::instance().serverConfig().current(), u"http://dispatch.test/a");

    ASSERT_TRUE(page->setControlValue(u"midurl", u"\nhttp://proxy.test:8080/\r\n"));
    EXPECT_EQ(script->doAction(u"ext:script:setmid", &host), 1);
    ASSERT_TRUE(IDataStore::global()->getString(u"MID", v));
    EXPECT_EQ(v, u"http://proxy.test:8080/");
    // The rebuilt page shows what was saved.
    CString shown;
    ASSERT_TRUE(script->getSession() && host.pages[0]->getFieldValue(u"midurl", shown));
    EXPECT_EQ(shown, u"http://proxy.test:8080/");
    // The saved gateway carries the loads from now on; cleared, none does.
    ProxyAddress::Snapshot proxy = ProxyAddress::global().snapshot();
    EXPECT_TRUE(proxy.inUse());
    EXPECT_EQ(std::string(proxy.host.GetString(), size_t(proxy.host.GetLength())), "proxy.test");
    EXPECT_EQ(proxy.port, 8080);

    EXPECT_EQ(script->doAction(u"ext:script:deldis", &host), 1);
    EXPECT_FALSE(IDataStore::global()->getString(u"SEU", v));
    EXPECT_NE(IAppContext::instance().serverConfig().current(), u"http://dispatch.test/a");
    EXPECT_EQ(script->doAction(u"ext:script:delmid", &host), 1);
    EXPECT_FALSE(IDataStore::global()->getString(u"MID", v));
    EXPECT_FALSE(ProxyAddress::global().inUse());
    EXPECT_EQ(script->doAction(u"ext:script:nosuch", &host), -1);
}

// "Clear Statistics" empties the network counters the page shows.
TEST_F(SysInfo, ClearStatisticsResetsTheNetworkCounters) {
    NetStats::global().add(1500);
    NetStats::global().addSample(2, 300);
    ASSERT_GT(NetStats::global().snapshot().totalCount, 0);
    RecordingHost host;
    ASSERT_EQ(MLocalPageHandler().handleUrl(u"ext:page:sysinfo", &host), 1);
    EXPECT_EQ(host.pages[0]->getScriptAction()->doAction(u"ext:script:clearsyn", &host), 1);
    const NetStatsData after = NetStats::global().snapshot();
    EXPECT_EQ(after.totalCount, 0);
    EXPECT_EQ(after.totalTime, 0);
    EXPECT_EQ(after.kind2Count, 0);
}

TEST_F(SysInfo, TheDispatcherTestPausesBetweenRoundsAndASecondTestdisStopsIt) {
    RecordingHost host;
    ASSERT_EQ(MLocalPageHandler().handleUrl(u"ext:page:sysinfo", &host), 1);
    IScriptAction* script = host.pages[0]->getScriptAction();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(script->doAction(u"ext:script:testdis", &host), 1);
    EXPECT_TRUE(MSysInfoPage::dispatchTestRunning());
    // One round at once and one a second after each: never a busy loop, so
    // the third round comes two pauses after the start at the earliest.
    EXPECT_TRUE(vtest::waitFor([] { return MSysInfoPage::dispatchTestRounds() >= 3; }));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(2 * MSysInfoPage::kRoundPauseMs - 20));
    EXPECT_LE(
        MSysInfoPage::dispatchTestRounds(),
        1 + int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count() /
                MSysInfoPage::kRoundPauseMs));
    EXPECT_EQ(script->doAction(u"ext:script:testdis", &host), 1);
    EXPECT_FALSE(MSysInfoPage::dispatchTestRunning());
    EXPECT_EQ(MSysInfoPage::dispatchTestRounds(), 0);
}

struct SysInfoDispatch : vtest::SharedServicePeer<SysInfoDispatch, SysInfo> {};

// "Access" runs the dispatcher choice at once: the server saved on the
// page is asked (one "<assign" exchange at the service double, none for the
// save alone) and the server it assigns is kept.
TEST_F(SysInfoDispatch, AccessAsksTheSavedDispatcherAtOnce) {
    peer_->setCanned("assign_sys", "assign=127.0.0.1,77\n");
    RecordingHost host;
    ASSERT_EQ(MLocalPageHandler().handleUrl(u"ext:page:sysinfo", &host), 1);
    IScriptAction* script = host.pages[0]->getScriptAction();
    ASSERT_TRUE(host.pages[0]->setControlValue(u"disurl", CString::fromUtf8(peer_->url("/assign/sys"))));
    EXPECT_EQ(script->doAction(u"ext:script:setdis", &host), 1);
    EXPECT_TRUE(recordsSinceMark("assign").empty());
    EXPECT_EQ(script->doAction(u"ext:script:disnow", &host), 1);
    const auto asked = recordsSinceMark("assign");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].ok) << asked[0].error;
    CString kept;
    ASSERT_TRUE(IDataStore::global()->getString(u"MID1", kept));
    EXPECT_EQ(kept, u"127.0.0.1:77/");
}

TEST(ConnectionSetting, NamesAndTheProxyTextOfTheCompanionLibrary) {
    // The entries are the deployment's: the proxy entry only with a proxy,
    // whose host may be longer than the operator gateways' 15 characters.
    const std::string longHost(253, 'h');
    MDeployment::instance().parse("");
    EXPECT_EQ(MConnectionSetting::listNames(), std::vector<CString>{CString(u"Direct")});
    EXPECT_FALSE(MConnectionSetting::isProxyName(u"HTTP proxy"));
    MDeployment::instance().parse("proxy = " + longHost + ":8080\n");
    EXPECT_EQ(MConnectionSetting::listNames(), (std::vector<CString>{CString(u"Direct"), CString(u"HTTP proxy")}));
    EXPECT_FALSE(MConnectionSetting::isProxyName(CString()));
    EXPECT_FALSE(MConnectionSetting::isProxyName(u"Direct"));
    EXPECT_TRUE(MConnectionSetting::isProxyName(u"HTTP proxy"));
    MConnectionSetting::instance().setName(u"HTTP proxy");
    EXPECT_TRUE(ProxyAddress::global().inUse());
    EXPECT_EQ(ProxyAddress::global().snapshot().port, 8080);
    MConnectionSetting::instance().setName(u"System");
    EXPECT_FALSE(ProxyAddress::global().inUse());
    ProxyAddress::global().setHost(nullptr);
    MDeployment::instance().parse("");
    const struct {
        std::string text;
        bool ok;
        std::string host;
        int port;
    } cases[] = {
        {"10.0.0.172:80", true, "10.0.0.172", 80},
        {"proxy.operator.example.test:8080", true, "proxy.operator.example.test", 8080},  // past 15 characters
        {longHost + ":65535", true, longHost, 65535},
        {longHost + "h:80", false, "", 0},
        {":80", false, "", 0},
        {"host", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:99999999999", false, "", 0},
        {"host:-1", false, "", 0},
        {"host:8x", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        std::string host;
        int port = 0;
        EXPECT_EQ(MConnectionSetting::parseProxyText(CString::fromUtf8(c.text), &host, &port), c.ok);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}
