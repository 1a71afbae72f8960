// The start-up check end to end: the real program, headless, on a first run
// (no identity from the service yet) with the check configured in the
// profile's vorla.conf: nginx as the portal (its 404 counts as reachable)
// and the service double's assignment server as gateways A and B. The
// shipped e.html leads to the check page, whose worker probes and reports;
// the result page follows. Checked: the double's assignment records, the
// text dumps, the stored records (USET's user-agent row, "DIALENTRY", the
// default bookmarks in "FAVX"), and how long a refused portal takes.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include "common/regex.h"
#include <string>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "platform/png.h"

namespace {

const std::string kPack = "python3 " + std::string(VORLA_SOURCE_DIR) + "/tests/shell/uset_pack.py ";
const std::string kFixtures =
    "python3 " + std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/user_data/make_fixtures.py ";

class StartupCheckE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new vtest::ServicePeer;
        if (service_->start() != vtest::PeerStart::Ok) GTEST_SKIP() << service_->error();
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override {
        VORLA_START_FIXTURE_SITE();
        ASSERT_TRUE(service_ && service_->port() > 0);
        base_ = service_->records().size();
        service_->setCanned("assign_ga", "assign=127.0.0.1,8081\n");
        service_->setCanned("assign_ga.status", "200");
        service_->setCanned("assign_gb", "assign=127.0.0.1,8082\n");
    }
    // The assignment servers the double was asked, in order.
    std::vector<std::string> askedServers() const {
        std::vector<std::string> out;
        auto all = service_->records();
        for (size_t i = base_; i < all.size(); ++i)
            if (all[i].kind == "assign") out.push_back(all[i].get("server"));
        return out;
    }
    vtest::AppOptions configured(const std::string& portal, int timeoutMs = 3000) const {
        vtest::AppOptions o;
        o.files.push_back({"profile/vorla.conf", "check-portal = " + portal + "\n" +
                                                     "check-gateway-a = " + service_->url("/assign/ga") + "\n" +
                                                     "check-gateway-b = " + service_->url("/assign/gb") + "\n" +
                                                     "check-timeout-ms = " + std::to_string(timeoutMs) +
                                                     "\n"
                                                     "operator-telecom = 10000\n"});
        return o;
    }
    static vtest::ServicePeer* service_;
    size_t base_ = 0;
};
vtest::ServicePeer* StartupCheckE2E::service_ = nullptr;

// The companion phone library stand-in, answering its network activation
// with the text given, for the life of the object (the program inherits it).
struct FakePhone {
    vtest::TempDir dir{"vorla-fake-phone"};
    std::string savedPath;
    bool hadPath = false;
    explicit FakePhone(const std::string& netText) {
        vtest::writeFile(dir.file("config"),
                         "ican=1\nnet_status=1\nnet_text=" + netText + "\nlog=" + dir.file("calls") + "\n");
        const char* old = getenv("LD_LIBRARY_PATH");
        hadPath = old != nullptr;
        savedPath = old ? old : "";
        setenv("VORLA_FAKE_VORLAINF", dir.file("config").c_str(), 1);
        setenv("LD_LIBRARY_PATH",
               (std::string(VORLA_FAKE_VORLAINF_DIR) + (savedPath.empty() ? "" : ":" + savedPath)).c_str(), 1);
    }
    ~FakePhone() {
        unsetenv("VORLA_FAKE_VORLAINF");
        if (hadPath)
            setenv("LD_LIBRARY_PATH", savedPath.c_str(), 1);
        else
            unsetenv("LD_LIBRARY_PATH");
    }
};

// Pixels of the lit dot's colour in a picture.
int litPixels(const platform::Surface& s) {
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) n += (s.pixel(x, y) & 0xFFFFFF) == 0x2F80D0;
    return n;
}

// The lit dots of the check page's row in a screenshot: each is the
// interface table's lit dot (its small picture at 240 x 320).
int litDots(const platform::Surface& s) {
    static const int perDot = [] {
        const std::string png = vtest::readFile(std::string(VORLA_SOURCE_DIR) + "/resources/ui/s-10.png");
        platform::SurfacePtr dot = platform::decodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size());
        return dot ? litPixels(*dot) : 0;
    }();
    return perDot > 0 ? litPixels(s) / perDot : -1;
}

// Pixels that differ between two screenshots in a box.
int changedIn(const platform::Surface& a, const platform::Surface& b, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

// The check runs in the first seconds; the script waits for the result
// page, looks, then goes to the start page (its "Home", the right soft key).
const std::string kScript = "wait 9000\ndump-text result.txt\nscreenshot result.png\nkey SoftRight\n";

}  // namespace

TEST_F(StartupCheckE2E, AllAnsweringGivesTheWelcomeAndStoresTheChoice) {
    const vtest::AppRun r = vtest::runApp("", kScript, configured(vtest::fixtureSite().url("/no-portal-page")));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(askedServers(), std::vector<std::string>{"ga"});
    const std::string result = vtest::readFile(r.file("result.txt"));
    EXPECT_NE(result.find("Welcome to VORLA!"), std::string::npos) << result;
    EXPECT_NE(r.text.find("Enter URL"), std::string::npos) << r.text;
    // The success mark left of the greeting (the interface table's small
    // one at 240 x 320): its white tick on its amber disc, whole.
    auto count = [](const platform::Surface& s, int left, int right, int bottom, uint32_t rgb) {
        int n = 0;
        for (int y = 0; y < bottom && y < s.height(); ++y)
            for (int x = left; x < right && x < s.width(); ++x) n += (s.pixel(x, y) & 0xFFFFFF) == rgb;
        return n;
    };
    const std::string png = vtest::readFile(std::string(VORLA_SOURCE_DIR) + "/resources/ui/s-28.png");
    platform::SurfacePtr mark = platform::decodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    platform::SurfacePtr shot = r.png("result.png");
    ASSERT_TRUE(mark && shot);
    const int amber = count(*mark, 0, 16, 16, 0xFFB400), white = count(*mark, 0, 16, 16, 0xFFFFFF);
    ASSERT_GT(amber, 50);
    ASSERT_GT(white, 5);
    EXPECT_EQ(count(*shot, 20, 54, 110, 0xFFB400), amber);
    EXPECT_EQ(count(*shot, 20, 54, 110, 0xFFFFFF), white);
    // User-agent row 1 (offset 18), the connection entry, the bookmarks.
    const std::string uset = vtest::commandOutput(kPack + "read " + r.file("profile") + "/registry.db USET");
    ASSERT_EQ(uset.size(), 304u);
    EXPECT_EQ(uset.substr(36, 4), "0100");
    EXPECT_EQ(vtest::commandOutput(kPack + "read " + r.file("profile") + "/registry.db DIALENTRY"),
              "440069007200650063007400");
    const std::string favx = vtest::commandOutput(kFixtures + "read " + r.file("profile") + "/registry.db FAVX");
    EXPECT_NE(favx.find("Mobile browser VORLA"), std::string::npos) << favx;
    EXPECT_NE(favx.find("Web search"), std::string::npos) << favx;
}

// The welcome page's focused link has a context menu of five rows; its
// first item leaves the welcome page for the help.
TEST_F(StartupCheckE2E, TheWelcomeLinksMenuOpensTheHelp) {
    const vtest::AppRun r = vtest::runApp("",
                                          "wait 9000\ndump-text result.txt\nscreenshot result.png\ncommand "
                                          "2591\nscreenshot menu.png\nkey Down\nkey Enter\n",
                                          configured(vtest::fixtureSite().url("/no-portal-page")));
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_NE(vtest::readFile(r.file("result.txt")).find("Welcome to VORLA!"), std::string::npos);
    platform::SurfacePtr result = r.png("result.png"), menu = r.png("menu.png");
    ASSERT_TRUE(result && menu);
    EXPECT_GT(changedIn(*result, *menu, 0, 0, result->width(), result->height()), 5 * 21 * 30);
    EXPECT_EQ(r.text.find("Welcome to VORLA!"), std::string::npos) << r.text;
}

// The welcome link's menu: "Open in nw" shows the help in a new window in
// front, the welcome page staying in the first; "Open in bg" leaves the
// welcome page in front and puts the help in a window behind it. The
// switch-window key ("3") shows the other window.
TEST_F(StartupCheckE2E, OpenInNewAndInBackgroundDoWhatTheySay) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "Open in bg" : "Open in nw");
        const std::string row = background ? "key Down\nkey Down\nkey Enter\n" : "key Down\nkey Enter\n";
        const vtest::AppRun r =
            vtest::runApp("", "wait 9000\ndump-text result.txt\nkey 1\n" + row + "dump-text front.txt\nkey 3\n",
                          configured(vtest::fixtureSite().url("/no-portal-page")));
        ASSERT_EQ(r.status, 0) << r.errors;
        ASSERT_NE(vtest::readFile(r.file("result.txt")).find("Welcome to VORLA!"), std::string::npos);
        const std::string front = vtest::readFile(r.file("front.txt"));
        const std::string& welcome = background ? front : r.text;
        const std::string& help = background ? r.text : front;
        EXPECT_NE(welcome.find("Welcome to VORLA!"), std::string::npos) << welcome;
        EXPECT_EQ(help.find("Welcome to VORLA!"), std::string::npos) << help;
        EXPECT_NE(help.find("Version:"), std::string::npos) << help;  // the help page
    }
}

// With the phone's own network activation naming an operator proxy (here
// tinyproxy), the check goes through it: user-agent row 1, then row 4,
// then, the portal answering but gateway A not, gateway B. nginx's log
// shows the portal asked once per row, with each row's User-Agent.
TEST_F(StartupCheckE2E, ThroughTheOperatorProxyRowOneThenRowFourThenGatewayB) {
    vtest::TinyproxyPeer proxy;
    const vtest::PeerStart started = proxy.start();
    if (started == vtest::PeerStart::Missing) GTEST_SKIP() << proxy.error();
    ASSERT_EQ(started, vtest::PeerStart::Ok) << proxy.error();
    service_->setCanned("assign_ga.status", "500");
    FakePhone phone("127.0.0.1:" + std::to_string(proxy.port()));
    const std::string portal = "/check-portal-by-proxy";
    const vtest::AppRun r = vtest::runApp("", kScript, configured(vtest::fixtureSite().url(portal)));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("result.txt")).find("Welcome to VORLA!"), std::string::npos)
        << vtest::readFile(r.file("result.txt"));
    EXPECT_EQ(askedServers(), (std::vector<std::string>{"ga", "ga"}));
    // Row 1 is the device's own agent (built from the profile), row 4 "Openwave".
    const std::vector<std::string> agents = vtest::fixtureAgents(portal);
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_NE(agents[0].find("Mozilla/4.0"), std::string::npos) << agents[0];
    EXPECT_EQ(agents[1], "Openwave");
    const std::string log = proxy.log();
    EXPECT_NE(log.find(portal), std::string::npos) << log;
    EXPECT_NE(log.find("/assign/ga"), std::string::npos) << log;
    EXPECT_NE(vtest::commandOutput(kPack + "read " + r.file("profile") + "/registry.db MID1"), "");
    // Row 4 worked: it is the one stored.
    const std::string uset = vtest::commandOutput(kPack + "read " + r.file("profile") + "/registry.db USET");
    ASSERT_EQ(uset.size(), 304u);
    EXPECT_EQ(uset.substr(36, 4), "0400");
}

TEST_F(StartupCheckE2E, GatewayAFailingSucceedsThroughB) {
    service_->setCanned("assign_ga.status", "500");
    const vtest::AppRun r = vtest::runApp("", kScript, configured(vtest::fixtureSite().url("/no-portal-page")));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(askedServers(), std::vector<std::string>{"ga"});
    EXPECT_NE(vtest::readFile(r.file("result.txt")).find("Welcome to VORLA!"), std::string::npos);
    // Gateway B is the service from now on.
    EXPECT_NE(vtest::commandOutput(kPack + "read " + r.file("profile") + "/registry.db MID1"), "");
}

TEST_F(StartupCheckE2E, ARefusedPortalGivesTheFailurePageNamingItWithinSeconds) {
    // A port nothing listens on.
    const std::string portal = "http://127.0.0.1:9/portal";
    const auto begin = std::chrono::steady_clock::now();
    const vtest::AppRun r = vtest::runApp("", "wait 7000\ndump-text result.txt\n", configured(portal));
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(askedServers().empty());
    const std::string result = vtest::readFile(r.file("result.txt"));
    EXPECT_NE(result.find("Network failure"), std::string::npos) << result;
    // The address and the reason (the narrow screen wraps between them).
    EXPECT_NE(result.find(portal + ":\nconnection refused"), std::string::npos) << result;
    EXPECT_NE(result.find("Telecom cards:"), std::string::npos) << result;
    // No unset operator line.
    EXPECT_EQ(result.find("Mobile Card:"), std::string::npos) << result;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(took).count(), 30);
}

TEST_F(StartupCheckE2E, NoCheckConfiguredGoesStraightToTheStartPageWithTheDefaultBookmarks) {
    const vtest::AppRun r = vtest::runApp("", "");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Enter URL"), std::string::npos) << r.text;
    EXPECT_TRUE(askedServers().empty());
    const std::string favx = vtest::commandOutput(kFixtures + "read " + r.file("profile") + "/registry.db FAVX");
    EXPECT_NE(favx.find("Web search"), std::string::npos) << favx;
}

// A portal that drips its head a byte at a time ends the check by the
// probe's deadline; one that answers garbage ends it at once; each failure
// page says why.
TEST_F(StartupCheckE2E, ADrippingOrGarbledPortalEndsTheCheckWithItsReason) {
    vtest::ScriptPeer peer;
    const vtest::PeerStart started = peer.start();
    if (started == vtest::PeerStart::Missing) GTEST_SKIP() << peer.error();
    ASSERT_EQ(started, vtest::PeerStart::Ok) << peer.error();
    static const char kGarbage[] = "\x00\xff\x13 not a status line\r\n\xfe\r\n\r\n";
    peer.setCanned("garbage", std::string(kGarbage, sizeof kGarbage - 1));
    const struct {
        std::string path, why;
    } cases[] = {
        {"/drip-head?delay=150", "no answer in time"},
        {"/raw/garbage", "bad answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto begin = std::chrono::steady_clock::now();
        // The dripping peer keeps at it for 20 s: a result page by 14 s shows
        // the check did not wait for it.
        const vtest::AppRun r =
            vtest::runApp("", "wait 14000\ndump-text result.txt\n", configured(peer.url(c.path), 2000));
        const auto took = std::chrono::steady_clock::now() - begin;
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::string result = vtest::readFile(r.file("result.txt"));
        EXPECT_NE(result.find("Network failure"), std::string::npos) << result;
        EXPECT_NE(result.find(c.why), std::string::npos) << result;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(took).count(), 40);
        EXPECT_TRUE(askedServers().empty());
    }
}

TEST_F(StartupCheckE2E, ASilentPortalEndsByTheTimeOutAndCancelCutsItShort) {
    vtest::ScriptPeer stalling;
    const vtest::PeerStart started = stalling.start();
    if (started == vtest::PeerStart::Missing) GTEST_SKIP() << stalling.error();
    ASSERT_EQ(started, vtest::PeerStart::Ok) << stalling.error();
    const std::string portal = stalling.url("/stall-head");
    // By the (short) time-out: the failure page says so.
    {
        const vtest::AppRun r = vtest::runApp("", "wait 10000\ndump-text result.txt\n", configured(portal, 2000));
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::string result = vtest::readFile(r.file("result.txt"));
        EXPECT_NE(result.find("no answer in time"), std::string::npos) << result;
    }
    // With a long time-out, "Cancel" (the right soft key) while the probe
    // stalls: the failure page at once, and the program ends without
    // waiting for the probe.
    const auto begin = std::chrono::steady_clock::now();
    const vtest::AppRun r =
        vtest::runApp("", "wait 2500\ndump-text checking.txt\nkey SoftRight\nwait 500\ndump-text result.txt\n",
                      configured(portal, 50000));
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("checking.txt")).find("Checking the portal..."), std::string::npos)
        << vtest::readFile(r.file("checking.txt"));
    const std::string result = vtest::readFile(r.file("result.txt"));
    EXPECT_NE(result.find("Network failure"), std::string::npos) << result;
    EXPECT_NE(result.find("cancelled"), std::string::npos) << result;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(took).count(), 20);
    EXPECT_TRUE(askedServers().empty());
}

// While the probe stalls: the dots light one more every half second (the
// row starting again after six), and the soft-key menu holds one item,
// "Cancel", which ends the check.
TEST_F(StartupCheckE2E, TheDotsMoveWhileCheckingAndTheMenuHoldsCancel) {
    vtest::ScriptPeer stalling;
    const vtest::PeerStart started = stalling.start();
    if (started == vtest::PeerStart::Missing) GTEST_SKIP() << stalling.error();
    ASSERT_EQ(started, vtest::PeerStart::Ok) << stalling.error();
    // The shots run at their own pace, not waiting for the page to settle.
    std::string script = "wait 3000\n";
    for (int i = 0; i < 8; ++i) script += "nowait screenshot dots" + std::to_string(i) + ".png\nnowait wait 250\n";
    // The page names only its right soft key ("Cancel"): no key or tap on
    // its bar opens this menu, so the menu comes by its command.
    script += "command 2593\nscreenshot menu.png\nkey Down\nkey Enter\nwait 500\ndump-text result.txt\n";
    const vtest::AppRun r = vtest::runApp("", script, configured(stalling.url("/stall-head"), 50000));
    ASSERT_EQ(r.status, 0) << r.errors;
    std::vector<int> lit;
    for (int i = 0; i < 8; ++i) {
        platform::SurfacePtr shot = r.png("dots" + std::to_string(i) + ".png");
        ASSERT_TRUE(shot);
        lit.push_back(litDots(*shot));
    }
    // Two seconds of shots a quarter apart: four steps at least, each one
    // more dot (or none again after six).
    int steps = 0;
    for (size_t i = 1; i < lit.size(); ++i) {
        EXPECT_LE(lit[i], 6);
        if (lit[i] == lit[i - 1]) continue;
        ++steps;
        EXPECT_TRUE(lit[i] == lit[i - 1] + 1 || (lit[i - 1] == 6 && lit[i] == 0)) << lit[i - 1] << " -> " << lit[i];
    }
    EXPECT_GE(steps, 3);
    // The menu: one row (21 pixels and its frame) on the bottom bar, and
    // nothing above it.
    platform::SurfacePtr menu = r.png("menu.png"), before = r.png("dots7.png");
    ASSERT_TRUE(menu && before);
    const int bottom = vtest::kPageBottom + 1;
    EXPECT_GT(changedIn(*before, *menu, 0, bottom - 23, 60, bottom), 200);
    EXPECT_EQ(changedIn(*before, *menu, 0, bottom - 60, 60, bottom - 24), 0);
    const std::string result = vtest::readFile(r.file("result.txt"));
    EXPECT_NE(result.find("cancelled"), std::string::npos) << result;
}

// The welcome link's menu offers what can be done with its target: the
// help is an internal page, which cannot be saved, so there is no "Save
// as" row, as on any page's link menu for such a link.
TEST(StartupPageE2E, TheWelcomeLinksMenuHasNoSaveAsForTheHelpPage) {
    const vtest::AppRun r = vtest::runApp("ext:page:startuppage:ok", "key 1\ndump-text menu.txt\nkey Escape\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string menu = vtest::readFile(r.file("menu.txt"));
    EXPECT_EQ(menu.rfind("Open in nw\nOpen in bg\nPen selection Mode\n", 0), 0u) << menu;
    EXPECT_EQ(menu.find("Save as"), std::string::npos) << menu;
}
