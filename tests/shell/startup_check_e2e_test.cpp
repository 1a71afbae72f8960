// The start-up check end to end: the real program, headless, on a first run
// (no identity from the service yet) with the check configured in the
// profile's vorla.conf: nginx as the portal (its 404 counts as reachable)
// and the service double's assignment server as gateways A and B. The
// shipped e.html leads to the check page, whose worker probes and reports;
// the result page follows. Checked: the double's assignment records, the
// text dumps, the stored records (USET's user-agent row, "DIALENTRY", the
// default bookmarks in "FAVX"), and how long a refused portal takes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"

namespace {

const std::string kPack = "python3 " + std::string(VORLA_SOURCE_DIR) + "/tests/shell/uset_pack.py ";
const std::string kFixtures = "python3 " + std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/user_data/make_fixtures.py ";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    vtest::AppOptions configured(const std::string& portal) const {
        vtest::AppOptions o;
        o.files.push_back({"profile/vorla.conf", "check-portal = " + portal + "\n" +
                                                     "check-gateway-a = " + service_->url("/assign/ga") + "\n" +
                                                     "check-gateway-b = " + service_->url("/assign/gb") + "\n" +
                                                     "check-timeout-ms = 3000\n"
                                                     "operator-telecom = 10000\n"});
        return o;
    }
    static vtest::ServicePeer* service_;
    size_t base_ = 0;
};
vtest::ServicePeer* StartupCheckE2E::service_ = nullptr;

// The check runs in the first seconds; the script waits for the result
// page, looks, then goes to the start page.
const std::string kScript = "wait 9000\ndump-text result.txt\nscreenshot result.png\ncommand 513\n";

}  // namespace

TEST_F(StartupCheckE2E, AllAnsweringGivesTheWelcomeAndStoresTheChoice) {
    const vtest::AppRun r = vtest::runApp("", kScript, configured(vtest::fixtureSite().url("/no-portal-page")));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(askedServers(), std::vector<std::string>{"ga"});
    const std::string result = slurp(r.file("result.txt"));
    EXPECT_NE(result.find("Welcome to VORLA!"), std::string::npos) << result;
    EXPECT_NE(r.text.find("Enter URL"), std::string::npos) << r.text;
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

TEST_F(StartupCheckE2E, GatewayAFailingSucceedsThroughB) {
    service_->setCanned("assign_ga.status", "500");
    const vtest::AppRun r = vtest::runApp("", kScript, configured(vtest::fixtureSite().url("/no-portal-page")));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(askedServers(), std::vector<std::string>{"ga"});
    EXPECT_NE(slurp(r.file("result.txt")).find("Welcome to VORLA!"), std::string::npos);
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
    const std::string result = slurp(r.file("result.txt"));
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
