// The update check end to end: the real program, headless, with the service
// double as its update server (the record "DBKEY_UPDATA_URL" an earlier
// assignment left in the profile) and the fixture nginx serving what the
// answers point at. The double checks the "<req_update .../>" element
// (fields in order, URL-encoded) and keeps it whole; its answers lead to a
// question (answered by scripted keys), a page, a package or the "latest
// version" message. Checked: what the double and nginx received, the text
// dump and the screenshots.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include "common/regex.h"
#include <string>
#include <thread>
#include <vector>

#include "common/app_run.h"
#include "common/scoped_env.h"
#include "common/peers.h"
#include "common/service_fixture.h"
#include "common/stored_settings.h"
#include "common/stub_program.h"
#include "common/temp_dir.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "support/shell_services.h"
#include "support/sync_data_store.h"

#ifndef VORLA_FAKE_VORLAINF_DIR
#define VORLA_FAKE_VORLAINF_DIR ""
#endif

namespace {

// "Check for Update": Menu > Settings, the fifth row.
const std::string kCheckForUpdate = vtest::menuPath(6, {4});

// Percent-encoding as the update request's values want it: the UTF-8 bytes,
// letters, digits and ".-_*" as they are, every other byte as '%' and two
// lower-case hex digits, but CR and LF as "%0D" and "%0A".
std::string encoded(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '*') {
            out += char(c);
        } else if (c == '\r' || c == '\n') {
            out += c == '\r' ? "%0D" : "%0A";
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02x", c);
            out += buf;
        }
    }
    return out;
}

// Today's day number: (year - 2000) x 365 + month x 30 + day, local time.
int today() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return (t.tm_year + 1900 - 2000) * 365 + (t.tm_mon + 1) * 30 + t.tm_mday;
}

// The box of a question or message: a frame and fill across the middle of
// a 240 x 320 screen.
int boxInk(const platform::Surface& s) { return vtest::inkIn(s, 8, 120, 232, 200); }

class UpdateCheckE2E : public vtest::SharedServicePeer<UpdateCheckE2E> {
protected:
    void SetUp() override {
        vtest::SharedServicePeer<UpdateCheckE2E>::SetUp();
        if (HasFatalFailure()) return;
        VORLA_START_FIXTURE_SITE();
    }
    // A profile whose record store names the update server "/update/<name>"
    // (as the assignment left it), with a DSN or without.
    void writeProfile(const std::string& name, const std::string& dsn) {
        std::vector<std::pair<std::u16string, std::string>> records = {
            {u"DBKEY_UPDATA_URL", peer_->url("/update/" + name)}};
        if (!dsn.empty()) records.push_back({u"DSN", dsn});
        vtest::writeServiceProfile(profile_.path(), records);
    }
    vtest::AppOptions options() const {
        vtest::AppOptions o;
        o.profile = profile_.path();
        return o;
    }
    std::vector<vtest::ServicePeer::Record> updates() const { return recordsSinceMark("update"); }

    vtest::TempDir profile_{"vorla-update-e2e"};
};

}  // namespace

// With a DSN and the interval passed (30 of 30 days), the program asks by
// itself 20 s after start, once in the run: the element holds the fields in
// their order, each URL-encoded, byte for byte. A newer version with its
// page (URL2) is asked about first, as the check was not the user's; on Yes
// the page opens.
TEST_F(UpdateCheckE2E, TheProgramAsksByItselfOnceTwentySecondsAfterStart) {
    // The phone library gives the device's numbers (with characters that
    // need encoding).
    vtest::TempDir phone{"vorla-fake-phone"};
    vtest::writeFile(phone.file("config"), "ican=1\nimei=35 01&2/x\nimsi=460001234567890\n");
    const char* path = getenv("LD_LIBRARY_PATH");
    vtest::ScopedEnv fake("VORLA_FAKE_VORLAINF", phone.file("config"));
    vtest::ScopedEnv libs("LD_LIBRARY_PATH",
                          std::string(VORLA_FAKE_VORLAINF_DIR) + (path && *path ? std::string(":") + path : ""));
    const std::string page = vtest::fixtureUrl("second.xhtml");
    peer_->setCanned("update_auto",
                     "<VORLA UPD_RST=\"1\" URL2=\"" + page + "\" UPD_MSG=\"A new version is out. Get it?\"/>");
    // The last check 30 days ago (a new profile counts from its first day).
    vtest::storeSettings(profile_.path(), "136=" + std::to_string(today() - 30) + ",140=30");
    writeProfile("auto", "SN-4711");

    // First the user picks a user agent in the settings (the tenth field,
    // as the phone library brings the network itself: two rows down from
    // "Phone UA"), saves, and goes back to the page. The run goes on for
    // 45 s: past where a second check would come if the timer went on.
    // Meanwhile the time of the request is taken.
    // Menu > Settings > General Settings, and a pause: a menu asked for
    // within 300 ms of the last one's closing is not shown.
    std::string script = vtest::menuPath(6, {0}) + "wait 300\n";
    for (int i = 0; i < 9; ++i) script += "key Down\n";
    script += "key Enter\nkey Down\nkey Down\nkey Enter\n" + vtest::menuPath(1) + "open " +
              vtest::fixtureUrl("page.xhtml") + "\nwait 25000\nscreenshot ask.png\nkey Enter\nwait 20000\n";
    const size_t fetchedBefore = vtest::fixtureAgents("/site/second.xhtml").size();
    const auto launched = std::chrono::steady_clock::now();
    vtest::AppRun r;
    std::thread run([&] { r = vtest::runApp(vtest::fixtureUrl("page.xhtml"), script, options()); });
    const auto limit = launched + std::chrono::seconds(60);
    while (updates().empty() && std::chrono::steady_clock::now() < limit) platform::sleepMs(50);
    const auto asked = std::chrono::steady_clock::now() - launched;
    run.join();
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(asked).count(), 19500);

    const auto recs = updates();
    ASSERT_EQ(recs.size(), 1u) << r.errors;
    EXPECT_TRUE(recs[0].ok) << recs[0].error;
    EXPECT_EQ(recs[0].get("server"), "auto");
    // The page URL2 names was fetched straight from its site with the
    // user agent chosen: that is the agent the element names.
    const std::vector<std::string> agents = vtest::fixtureAgents("/site/second.xhtml");
    ASSERT_EQ(agents.size(), fetchedBefore + 1) << vtest::fixtureSite().accessLog();
    const std::string agent = agents.back();
    EXPECT_NE(agent.find("Windows CE; Smartphone"), std::string::npos) << agent;
    EXPECT_EQ(recs[0].get("body"), "<req_update UPD_TYPE=\"AUTO\" IMEI=\"" + encoded("35 01&2/x") +
                                       "\" IMSI=\"460001234567890\" TARGET_PROD=\"VORLA\" PFID=\"35\" "
                                       "PLATFORM=\"wince\" VERSION=\"6.7.0.32\" BSEQ=\"09080112\" UA=\"" +
                                       encoded(agent) + "\" MISC=\"\"/>");
    EXPECT_EQ(encoded("35 01&2/x"), "35%2001%262%2fx");

    // The question stood over the page; Yes opened the new version's page.
    auto ask = r.png("ask.png");
    ASSERT_TRUE(ask);
    EXPECT_GT(boxInk(*ask), 2000);
    EXPECT_NE(r.text.find("This is the second page."), std::string::npos) << r.text;

    // The day of the check is kept: the next run does not ask (its 25 s
    // pass without a request; the clock ten times sooner, 2.5 s past the 2 s
    // the check waits for).
    base_ = peer_->records().size();
    const vtest::AppRun again = [&] {
        vtest::ScopedEnv sooner("VORLA_TIMER_SCALE", "10");
        return vtest::runApp(vtest::fixtureUrl("page.xhtml"), "wait 2500\n", options());
    }();
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_TRUE(updates().empty());
}

// The program does not ask by itself without a DSN, nor before the interval
// has passed since the last check (29 of 30 days); "Check for Update"
// (Menu > Settings) asks all the same, and an answer without an update gives
// the "latest version" message, a box the screenshot shows.
TEST_F(UpdateCheckE2E, OnlyTheUsersCheckAsksWithoutADsnOrBeforeTheInterval) {
    // The clock ten times sooner: the check that would come 20 s after start
    // comes at 2 s, well inside the 2.5 s the user waits.
    vtest::ScopedEnv sooner("VORLA_TIMER_SCALE", "10");
    peer_->setCanned("update_none", "<VORLA UPD_RST=\"0\" UPD_MSG=\"\"/>");
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "checked 29 days ago" : "no DSN");
        std::filesystem::remove_all(profile_.path());
        if (registered) vtest::storeSettings(profile_.path(), "136=" + std::to_string(today() - 29) + ",140=30");
        writeProfile("none", registered ? "SN-4711" : "");
        base_ = peer_->records().size();
        const vtest::AppRun r =
            vtest::runApp(vtest::fixtureUrl("page.xhtml"), "wait 2500\n" + kCheckForUpdate, options());
        EXPECT_EQ(r.status, 0) << r.errors;
        const auto recs = updates();
        ASSERT_EQ(recs.size(), 1u) << r.errors;
        EXPECT_TRUE(recs[0].ok) << recs[0].error;
        EXPECT_EQ(recs[0].get("field.UPD_TYPE"), "USER");
        EXPECT_EQ(recs[0].get("field.TARGET_PROD"), "VORLA");
        auto png = r.png();
        ASSERT_TRUE(png);
        EXPECT_GT(boxInk(*png), 2000);
        EXPECT_NE(r.text.find("Plain words under the picture."), std::string::npos) << r.text;
    }
}

// A newer package (URL1) is asked about ("Wheather update") even on the
// user's own check; Yes opens the package download page, which fetches it
// and hands it to the desktop's opener; No (the box's second row) leaves it.
TEST_F(UpdateCheckE2E, APackageToDownloadIsAskedAboutAndFetchedOnYes) {
    vtest::TempDir temp("vorla-update-opener");
    const std::string stub = temp.file("opener");
    ASSERT_TRUE(vtest::writeStubProgram(stub));
    vtest::ScopedEnv opener("VORLA_OPENER", stub);
    const std::string body(200000, 'v');
    std::filesystem::create_directories(vtest::fixtureSite().docRoot() + "/pkg");
    vtest::writeFile(vtest::fixtureSite().docRoot() + "/pkg/vorla-next.cab", body);
    peer_->setCanned("update_pkg", "<VORLA UPD_RST=\"1\" URL1=\"" + vtest::fixtureSite().url("/pkg/vorla-next.cab") +
                                       "\" URL_TYPE=\"cab\" UPD_MSG=\"Version 7 is out\"/>");
    writeProfile("pkg", "");
    auto fetched = [] {
        const std::string log = vtest::fixtureSite().accessLog();
        int n = 0;
        for (size_t at = log.find("GET /pkg/vorla-next.cab"); at != std::string::npos;
             at = log.find("GET /pkg/vorla-next.cab", at + 1))
            ++n;
        return n;
    };

    // No: nothing is fetched.
    const int before = fetched();
    vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                      kCheckForUpdate + "screenshot ask.png\nkey Down\nkey Enter\nwait 1000\n", options());
    EXPECT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(updates().size(), 1u);
    auto ask = r.png("ask.png");
    ASSERT_TRUE(ask);
    EXPECT_GT(boxInk(*ask), 2000);
    EXPECT_EQ(fetched(), before);
    EXPECT_NE(r.text.find("Plain words under the picture."), std::string::npos) << r.text;

    // Yes: the package comes whole to the opener.
    r = vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                      kCheckForUpdate +
                          "key Enter\nwait 3000\n"
                          "key Enter\nwait 1000\n",  // yes, open the package
                      options());
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(updates().size(), 2u);
    const auto starts = vtest::waitForStubStarts(stub, 1);
    ASSERT_EQ(starts.size(), 1u) << r.errors;
    ASSERT_EQ(starts[0].args.size(), 1u);
    EXPECT_TRUE(vtest::readFile(starts[0].args[0]) == body) << "the file handed over is not the package";
    EXPECT_EQ(fetched(), before + 1);
}

// A video link without the player: the question, then the player download
// page asks the update server for the player's address (the product
// "VAZUZO", asked by the user) and fetches what the answer names, handing
// it whole to the desktop's opener. An answer without an address, or one
// that is not a web address, leaves the page saying so.
TEST_F(UpdateCheckE2E, ThePlayerPageAsksTheServiceForThePlayersAddress) {
    vtest::TempDir temp("vorla-player-opener");
    const std::string stub = temp.file("opener");
    ASSERT_TRUE(vtest::writeStubProgram(stub));
    vtest::ScopedEnv opener("VORLA_OPENER", stub);
    std::string body(300000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char((i * 13 + i / 97) & 0xFF);
    std::filesystem::create_directories(vtest::fixtureSite().docRoot() + "/pkg");
    vtest::writeFile(vtest::fixtureSite().docRoot() + "/pkg/zv-player.cab", body);
    peer_->setCanned("update_player", "<VAZUZO UPD_RST=\"1\" URL1=\"" +
                                          vtest::fixtureSite().url("/pkg/zv-player.cab?build=7&amp;os=linux") +
                                          "\" MSG=\"Player 2\"/>");
    writeProfile("player", "");
    const std::string video = vtest::typedAddress("ext:zv:vazuzo:http://v.test/clip.3gp");
    vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("page.xhtml"),
                      video + "screenshot ask.png\nkey Enter\nwait 3000\nkey Enter\nwait 1000\n", options());
    EXPECT_EQ(r.status, 0) << r.errors;
    auto ask = r.png("ask.png");
    ASSERT_TRUE(ask);
    EXPECT_GT(boxInk(*ask), 2000);
    auto recs = updates();
    ASSERT_EQ(recs.size(), 1u) << r.errors;
    EXPECT_TRUE(recs[0].ok) << recs[0].error;
    EXPECT_EQ(recs[0].get("field.TARGET_PROD"), "VAZUZO");
    EXPECT_EQ(recs[0].get("field.UPD_TYPE"), "USER");
    const auto starts = vtest::waitForStubStarts(stub, 1);
    ASSERT_EQ(starts.size(), 1u) << r.errors;
    ASSERT_EQ(starts[0].args.size(), 1u);
    // The extension from the address's path, not its query.
    EXPECT_EQ(starts[0].args[0], profile_.path() + "/root/Program Files/vorla/temp/temp.cab");
    EXPECT_TRUE(vtest::readFile(starts[0].args[0]) == body) << "the file handed over is not the package";
    EXPECT_NE(vtest::fixtureSite().accessLog().find("GET /pkg/zv-player.cab?build=7&os=linux "), std::string::npos);

    // No address in the answer (and then one that is no web address): the
    // page says it cannot obtain it, with a way back; nothing is opened.
    for (const std::string& answer :
         {std::string("<VAZUZO UPD_RST=\"1\" MSG=\"none\"/>"),
          std::string("<VAZUZO UPD_RST=\"0\" URL1=\"") + vtest::fixtureSite().url("/pkg/zv-player.cab") + "\"/>",
          std::string("<VAZUZO UPD_RST=\"1\" URL1=\"file:///etc/passwd\"/>")}) {
        SCOPED_TRACE(answer);
        peer_->setCanned("update_player", answer);
        r = vtest::runApp(vtest::fixtureUrl("page.xhtml"), video + "key Enter\nwait 1500\ndump-text none.txt\n",
                          options());
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(vtest::readFile(r.file("none.txt")), ">> Cannot obtain ZUReziro's address\n");
    }
    EXPECT_EQ(updates().size(), 4u);
    EXPECT_EQ(vtest::stubStarts(stub).size(), 1u);
}
