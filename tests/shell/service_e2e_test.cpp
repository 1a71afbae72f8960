// Pages through the service, end to end: the real program, headless, with a
// profile whose assigned server is the service double, opens proxied
// addresses. The double decodes each packet by its tag table and answers
// with fixtures: meta pairs, head records and a rendered-page stream from
// the stream generator (or a minimal page made by hand here). The tests
// check what the double received, the text dump and the screenshot.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include "common/regex.h"

#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/service_fixture.h"
#include "common/scoped_env.h"
#include "common/server_stream.h"
#include "common/temp_dir.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/shell_services.h"
#include "support/sync_data_store.h"

#ifndef VORLA_FAKE_VORLAINF_DIR
#define VORLA_FAKE_VORLAINF_DIR ""
#endif

namespace {

// Menu > Actions > History.
const std::string kHistory = vtest::menuPath(4, {3});

std::string be32(int32_t v) {
    const uint32_t u = uint32_t(v);
    return std::string{char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
}
std::string ustr(const std::string& s) { return std::string{char(s.size() >> 8), char(s.size() & 0xFF)} + s; }

// The answer's three blocks: meta pairs, head records (already encoded),
// the end of the head block, the page stream.
std::string answer(const std::vector<std::pair<std::string, std::string>>& meta, const std::string& stream,
                   const std::string& head = "") {
    std::string out = be32(int32_t(meta.size()));
    for (const auto& [n, v] : meta) out += ustr(n) + ustr(v);
    return out + head + "\xff" + stream;
}

// A minimal text page: the elements given (already encoded), one text
// element, the elements after it and the stream's end.
std::string textPage(const std::string& text, const std::string& before = "", const std::string& after = "") {
    const std::string element = before + std::string(1, '\0') + ustr(text) + after + "\xe6";
    return be32(1) + be32(1) + ustr("p") + be32(int32_t(element.size())) + be32(0) + element + be32(-1);
}

// A server command: element 19 with its two string slots (name, value).
std::string serverCommand(const std::string& name, const std::string& value) {
    return std::string(1, char(19 + 60)) + char(80) + ustr(name) + char(81) + ustr(value) + "\xff";
}

std::string generated(const std::string& name) {
    const vtest::ServerStream s = vtest::generateServerStream(name);
    return std::string(s.bytes.begin(), s.bytes.end());
}

using vtest::writeServiceProfile;

class ServiceE2E : public vtest::SharedServicePeer<ServiceE2E> {
protected:
    // Runs the program on a proxied address with the server "/proxy/<name>".
    vtest::AppRun run(const std::string& name, const std::string& address, const std::string& script = "",
                      std::vector<std::pair<std::u16string, std::string>> more = {}) {
        more.push_back({u"MID1", peer_->url("/proxy/" + name)});
        writeServiceProfile(profile_.path(), more);
        vtest::AppOptions opt;
        opt.profile = profile_.path();
        return vtest::runApp(address, script, opt);
    }
    std::vector<vtest::ServicePeer::Record> proxied() { return recordsSinceMark("proxy"); }
    vtest::TempDir profile_{"vorla-service-profile"};
};

TEST_F(ServiceE2E, AProxiedAddressShowsTheServersPageAsItsStreamBuildsIt) {
    const std::string stream = generated("text");
    ASSERT_FALSE(stream.empty());
    peer_->setCanned("proxy_a", answer({{"sn", "SN-12345"}, {"pageinfo", "info"}}, stream,
                                       std::string(1, '\0') + ustr("http://example.org/final")));
    const vtest::AppRun r = run("a", "ext:go:zv:http://example.org/start");
    EXPECT_EQ(r.status, 0) << r.errors;
    const auto recs = proxied();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_TRUE(recs[0].ok) << recs[0].error;
    EXPECT_EQ(recs[0].get("item.41"), "http://example.org/start");
    EXPECT_EQ(recs[0].get("query"), "zvid=");
    EXPECT_FALSE(recs[0].has("item.45")) << "a first request has no remain item";
    // The packet names the user agent of the stored settings' row (the
    // default row, "Mozilla/4.0" when the store names no other) and the page
    // font's signature: "1", the full-width and "i" widths of five sizes
    // growing from one below the page font's, and 0 for a face whose "i"
    // and "w" differ.
    EXPECT_EQ(recs[0].get("item.24"), "Mozilla/4.0");
    const std::string signature = recs[0].get("item.36");
    ASSERT_TRUE(std::regex_match(signature, std::regex("1(,[0-9]+,[0-9]+){5},0"))) << signature;
    std::vector<int> widths;
    for (size_t at = 2; at < signature.size(); at = signature.find(',', at) + 1) {
        widths.push_back(std::stoi(signature.substr(at)));
        if (signature.find(',', at) == std::string::npos) break;
    }
    ASSERT_EQ(widths.size(), 11u) << signature;
    for (int i = 0; i < 5; ++i) {
        EXPECT_GT(widths[2 * i], widths[2 * i + 1]) << signature;
        if (i > 0) {
            EXPECT_GE(widths[2 * i], widths[2 * i - 2]) << signature;
        }
    }
    EXPECT_GT(widths[8], widths[0]) << signature;
    EXPECT_NE(r.text.find("Hello from the server"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("Next link"), std::string::npos) << r.text;
    auto png = r.png();
    ASSERT_NE(png, nullptr);
    EXPECT_GT(vtest::inkIn(*png, 0, 40, png->width(), png->height() - 40), 50);
}

TEST_F(ServiceE2E, RemainAnswersExtendTheSamePageAndStopWhenNoneIsAnnounced) {
    peer_->setCanned("proxy_r.1", answer({{"remain", "2"}}, textPage("First part")));
    peer_->setCanned("proxy_r.2", answer({{"remain", "1"}}, textPage("Second part")));
    peer_->setCanned("proxy_r.3", answer({}, textPage("Third part")));
    peer_->setCanned("proxy_r", answer({}, textPage("Never asked for")));
    const vtest::AppRun r = run("r", "ext:go:zv:http://example.org/long");
    EXPECT_EQ(r.status, 0) << r.errors;
    const auto recs = proxied();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_FALSE(recs[0].has("item.45"));
    EXPECT_EQ(recs[1].get("item.45"), "2");
    EXPECT_EQ(recs[2].get("item.45"), "1");
    for (const auto& rec : recs) EXPECT_TRUE(rec.ok) << rec.error;
    const size_t a = r.text.find("First part"), b = r.text.find("Second part"), c = r.text.find("Third part");
    ASSERT_NE(a, std::string::npos) << r.text;
    ASSERT_NE(b, std::string::npos) << r.text;
    ASSERT_NE(c, std::string::npos) << r.text;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(r.text.find("Never asked for"), std::string::npos);
}

TEST_F(ServiceE2E, AProxiedPageJoinsTheHistoryAsFetchedThroughTheService) {
    peer_->setCanned("proxy_h", answer({{"pageinfo", "h"}}, textPage("Visited words")));
    const vtest::AppRun r = run("h", "ext:go:zv:http://example.org/visited", kHistory);
    EXPECT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(proxied().size(), 1u);
    // No title came with the page: the row says so, and opens it through
    // the service again.
    EXPECT_EQ(r.text, "Untitled\n");
    const std::string fixtures = std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/user_data/make_fixtures.py";
    EXPECT_EQ(vtest::commandOutput("python3 " + fixtures + " read " + profile_.path() + "/registry.db his2"),
              "\thttp://example.org/visited\t0");
}

TEST_F(ServiceE2E, DirectwapHandsTheAddressToTheDirectRoad) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("page.xhtml");
    peer_->setCanned("proxy_d", answer({{"directwap", "true"}}, textPage("Not shown")));
    const vtest::AppRun r = run("d", "ext:go:zv:" + page);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(proxied().size(), 1u);
    EXPECT_EQ(r.text.find("Not shown"), std::string::npos) << r.text;
    EXPECT_NE(vtest::fixtureSite().accessLog().find("GET /site/page.xhtml"), std::string::npos);
    EXPECT_FALSE(r.text.empty());
}

// What the service answers badly: a status other than 200 shows the error
// page; a cut answer keeps what was built, marked incomplete; 60 meta pairs
// are read whole (the 53rd on is not applied) and the page reads right.
TEST_F(ServiceE2E, BadAnswers) {
    peer_->setCanned("proxy_e", answer({}, textPage("Error body")));
    peer_->setCanned("proxy_e.status", "500");
    vtest::AppRun r = run("e", "ext:go:zv:http://example.org/e");
    EXPECT_EQ(r.status, 2) << r.errors << r.text;
    EXPECT_EQ(r.text.find("Error body"), std::string::npos) << r.text;

    const std::string cut = answer({}, generated("text"));
    peer_->setCanned("proxy_c", cut);
    peer_->setCanned("proxy_c.cut", std::to_string(cut.size() - 6));
    r = run("c", "ext:go:zv:http://example.org/c");
    EXPECT_EQ(r.status, 4) << r.errors << r.text;
    EXPECT_NE(r.text.find("Hello from the server"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("[Page incomplete: the rest was cut]"), std::string::npos) << r.text;
    // The cut fell inside a link: the note below the form is plain text, not
    // a link's blue.
    auto cutPng = r.png();
    ASSERT_NE(cutPng, nullptr);
    int blue = 0;
    for (int y = 80; y < 200; ++y)
        for (int x = 0; x < vtest::kPageRight; ++x) {
            const uint32_t p = cutPng->pixel(x, y);
            blue += (p & 0xFF) > 150 && ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100;
        }
    EXPECT_LT(blue, 10);

    std::vector<std::pair<std::string, std::string>> meta;
    for (int i = 0; i < 52; ++i) meta.push_back({"x" + std::to_string(i), "v"});
    for (int i = 0; i < 8; ++i) meta.push_back({"directwap", "true"});  // past the 52nd: read, not applied
    peer_->setCanned("proxy_m", answer(meta, textPage("Sixty pairs read")));
    r = run("m", "ext:go:zv:http://example.org/m");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Sixty pairs read"), std::string::npos) << r.text;
}

// A server that refuses the connection: the error page, and the server is
// dropped. With no other server to assign, the next proxied address is
// fetched straight from its site, so a profile without a service browses.
TEST_F(ServiceE2E, ARefusedServerShowsTheErrorPageAndTheNextAddressGoesDirect) {
    VORLA_START_FIXTURE_SITE();
    writeServiceProfile(profile_.path(),
                        {{u"MID1", "http://127.0.0.1:" + std::to_string(vtest::freePort()) + "/proxy/gone"}});
    vtest::AppOptions opt;
    opt.profile = profile_.path();
    const vtest::AppRun r = vtest::runApp("ext:go:zv:http://example.org/refused",
                                          "dump-text refused.txt\nscreenshot refused.png\n" +
                                              vtest::typedAddress("ext:go:zv:" + vtest::fixtureUrl("second.xhtml")),
                                          opt);
    EXPECT_EQ(r.status, 0) << r.errors;
    // The error page names the address the user asked for.
    const std::string refused = vtest::readFile(r.file("refused.txt"));
    EXPECT_NE(refused.find("Open page error"), std::string::npos) << refused;
    EXPECT_NE(refused.find("http://example.org/refused"), std::string::npos) << refused;
    EXPECT_NE(r.text.find("This is the second page."), std::string::npos) << r.text;
    EXPECT_NE(vtest::fixtureSite().accessLog().find("GET /site/second.xhtml"), std::string::npos);
    EXPECT_TRUE(proxied().empty());
}

// The service's page tags build their pieces in the page as the start page's
// do ("show_model" "url_box": the address box), and a command without a name
// asks for a start-page block by its name (the version text).
TEST_F(ServiceE2E, PageTagsAndUnnamedCommandsBuildTheirPiecesInThePage) {
    peer_->setCanned("proxy_t",
                     answer({}, textPage("Above the box", "",
                                         serverCommand("show_model", "url_box") + serverCommand("", "ver_info"))));
    const vtest::AppRun r = run("t", "ext:go:zv:http://example.org/tags");
    EXPECT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(proxied().size(), 1u);
    EXPECT_NE(r.text.find("Above the box\nEnter URL\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("vorla 1.0\nV1.0.0.27 linux pf35(CN)(Build 20261212)\n"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("url_box"), std::string::npos) << r.text;
    auto png = r.png();
    ASSERT_NE(png, nullptr);
    EXPECT_GT(vtest::inkIn(*png, 0, 0, vtest::kPageRight, 60), 100);
}

// "Check for Update" (Menu > Settings) asks the update server the assignment
// named; a newer version's address then opens in the window.
TEST_F(ServiceE2E, CheckForUpdateOpensTheNewVersionsAddress) {
    VORLA_START_FIXTURE_SITE();
    peer_->setCanned("update_e",
                     "<VORLA UPD_RST=\"1\" URL2=\"" + vtest::fixtureUrl("second.xhtml") + "\" UPD_MSG=\"x\"/>");
    writeServiceProfile(profile_.path(), {{u"DBKEY_UPDATA_URL", peer_->url("/update/e")}});
    vtest::AppOptions opt;
    opt.profile = profile_.path();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"), vtest::menuPath(6, {4}) + "wait 300\n", opt);
    EXPECT_EQ(r.status, 0) << r.errors;
    std::vector<vtest::ServicePeer::Record> updates;
    for (const auto& rec : peer_->records())
        if (rec.kind == "update") updates.push_back(rec);
    ASSERT_EQ(updates.size(), 1u) << r.errors << r.text;
    EXPECT_TRUE(updates[0].ok) << updates[0].error;
    EXPECT_EQ(updates[0].get("field.UPD_TYPE"), "USER");
    EXPECT_NE(r.text.find("This is the second page."), std::string::npos) << r.text;
    EXPECT_NE(vtest::fixtureSite().accessLog().find("GET /site/second.xhtml"), std::string::npos);
}

// The bookmarks go up to the service in the field it reads, "favoData":
// the header, then a piece per record ("name|folder|URL||" and a grave
// accent). The user types the upload's address on a service page.
TEST_F(ServiceE2E, TheUploadedBookmarksGoInTheFieldTheServiceReads) {
    peer_->setCanned("proxy_up", answer({}, textPage("Bookmarked words", serverCommand("favorec",
                                                                                       "Tune|Music|"
                                                                                       "http://example.org/tune"))));
    const vtest::AppRun r = run("up", "ext:go:zv:http://example.org/fav", vtest::typedAddress("ext:upload_favo"));
    EXPECT_EQ(r.status, 0) << r.errors;
    const auto recs = proxied();
    ASSERT_EQ(recs.size(), 2u) << r.text;
    const std::vector<std::string> fields = recs[1].all("item.48");
    std::string data;
    for (const std::string& field : fields)
        if (field.rfind("favoData=", 0) == 0) data = field.substr(9);
    EXPECT_NE(std::find(fields.begin(), fields.end(), "command=uploadFavo"), fields.end());
    EXPECT_EQ(data.rfind("Name|Parent|URL`", 0), 0u) << ::testing::PrintToString(fields);
    EXPECT_NE(data.find("`Tune|Music|http://example.org/tune||`"), std::string::npos) << data;
}

// With a statistics endpoint in vorla.conf, what the user does is counted
// and the fortieth event sends it there: a search word followed ("ext:as:"),
// a call the user agreed to (the device cannot make it), the page's loads
// and its refreshes ("*"), a few more after the fortieth while the document
// goes out. A message link on a device that sends none is told so at once
// and is not counted: nothing was sent.
TEST_F(ServiceE2E, UsageCountsGoToTheDeploymentsEndpointOnTheFortiethEvent) {
    VORLA_START_FIXTURE_SITE();
    vtest::AppOptions opt;
    opt.files.push_back({"profile/vorla.conf", "stats-url = " + peer_->url("/stats") + "\n"});
    // The call asks first ("Yes"), then says the device cannot; the
    // message says so at once.
    std::string script = vtest::typedAddress("ext:as:news:" + vtest::fixtureUrl("second.xhtml")) +
                         vtest::typedAddress("ext:tel/5550100") + "key Enter\nkey Enter\n" +
                         vtest::typedAddress("ext:sms/hi|5550100|") + "key Enter\n";
    for (int i = 0; i < 45; ++i) script += "key Star\n";
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("second.xhtml"), script, opt);
    EXPECT_EQ(r.status, 0) << r.errors;
    ASSERT_TRUE(peer_->waitForRecords(base_ + 1, 20000)) << "no statistics document arrived";
    const auto recs = recordsSinceMark("stats");
    ASSERT_FALSE(recs.empty());
    ASSERT_TRUE(recs[0].ok) << recs[0].error;
    // Forty events: the word, and 39 visits to the fixture site's host (the
    // pages, their refreshes and what was read ahead of their links).
    EXPECT_EQ(recs[0].get("feature.news"), "1") << recs[0].get("xml");
    EXPECT_EQ(recs[0].get("host.127.0.0.1"), "39") << recs[0].get("xml");
    EXPECT_EQ(recs[0].get("attr.telcount"), "1");
    EXPECT_EQ(recs[0].get("attr.smscount"), "0");
    // The page loads that had ended by then: most of the visits were
    // refreshes, each ended before the next key; at most one a visit. Each
    // waited for its answer no longer than it took whole.
    const int loads = std::stoi("0" + recs[0].get("attr.m_wapcount"));
    EXPECT_GE(loads, 20) << recs[0].get("xml");
    EXPECT_LE(loads, 39) << recs[0].get("xml");
    EXPECT_LE(std::stoll(recs[0].get("attr.m_wapcontime")), std::stoll(recs[0].get("attr.m_waploadtime")));
}

TEST_F(ServiceE2E, ABookmarkTheServiceSendsIsStoredWithTheUsersBookmarks) {
    peer_->setCanned("proxy_f", answer({}, textPage("Bookmarked words", serverCommand("favorec",
                                                                                      "News of the day|Daily|"
                                                                                      "http://news.example.org/today") +
                                                                            serverCommand("FAVOREC", "not a record"))));
    const vtest::AppRun r = run("f", "ext:go:zv:http://example.org/fav");
    EXPECT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(proxied().size(), 1u);
    EXPECT_NE(r.text.find("Bookmarked words"), std::string::npos) << r.text;
    // Read back from the record store by the fixtures' own reader: the
    // record is there once (name, url, folder, direct, time), beside the
    // built-in ones; the command without two bars stored nothing.
    const std::string fixtures = std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/user_data/make_fixtures.py";
    const std::string fav =
        vtest::commandOutput("python3 " + fixtures + " read " + profile_.path() + "/registry.db FAVX");
    const std::string line = "News of the day\thttp://news.example.org/today\tDaily\t0\t0";
    const size_t at = fav.find(line);
    EXPECT_NE(at, std::string::npos) << fav;
    EXPECT_EQ(fav.find(line, at + 1), std::string::npos) << fav;
    EXPECT_EQ(fav.find("not a record"), std::string::npos) << fav;
    // The folder it names did not exist: it was made with it, once, so the
    // bookmark is listed; the start page shows the folder among the top
    // level of the bookmarks, and it opens on the bookmark.
    const std::string folder = "Daily\t\t\t0\t0";
    const size_t f = fav.find(folder);
    EXPECT_NE(f, std::string::npos) << fav;
    EXPECT_EQ(fav.find(folder, f + 1), std::string::npos) << fav;
    vtest::AppOptions opt;
    opt.profile = profile_.path();
    const vtest::AppRun start = vtest::runApp("", "", opt);
    EXPECT_EQ(start.status, 0) << start.errors;
    EXPECT_NE(start.text.find("Daily"), std::string::npos) << start.text;
}

// The service's records 30002 and 30003 are taken and mean nothing: the
// page goes on after them.
TEST_F(ServiceE2E, RecordsThirtyThousandTwoAndThreeAreSkipped) {
    std::string first = textPage("Before the records");
    first.resize(first.size() - 4);  // without the stream's end
    peer_->setCanned("proxy_skip", answer({}, first + be32(30002) + be32(30003) + textPage("After the records")));
    const vtest::AppRun r = run("skip", "ext:go:zv:http://example.org/skip");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Before the records"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("After the records"), std::string::npos) << r.text;
}

// "pt" = "favoinfo" puts its two links on a line of their own, apart.
TEST_F(ServiceE2E, TheFavoriteLinksStandOnALineOfTheirOwn) {
    peer_->setCanned(
        "proxy_fi", answer({}, textPage("Words before", "",
                                        serverCommand("pt", "FavoInfo") + std::string(1, '\0') + ustr("Words after"))));
    const vtest::AppRun r = run("fi", "ext:go:zv:http://example.org/fi");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Words before\nFrom Download\nWords after\n"), std::string::npos) << r.text;
}

// Light text the service laid out reads in its own colour: white on the
// black page, near-white on a blue cell (neither darkened to grey), and
// only a blue too close to its cell moved away from it.
TEST_F(ServiceE2E, LightTextOnADarkLaidOutPageKeepsItsColour) {
    const std::string stream = generated("light_text");
    ASSERT_FALSE(stream.empty());
    peer_->setCanned("proxy_light", answer({}, stream));
    const vtest::AppRun r = run("light", "ext:go:zv:http://example.org/light");
    EXPECT_EQ(r.status, 0) << r.errors;
    auto png = r.png();
    ASSERT_NE(png, nullptr);
    const vtest::Box cell = vtest::boxOf(*png, 0x2040C0);
    ASSERT_FALSE(cell.empty());
    auto count = [&](int top, int bottom, uint32_t rgb) {
        int n = 0;
        for (int y = std::max(0, top); y <= bottom && y < png->height(); ++y)
            for (int x = cell.left; x <= cell.right && x < png->width(); ++x) {
                const uint32_t p = png->pixel(x, y);
                bool near = true;
                for (int sh = 0; sh < 24; sh += 8)
                    near = near && std::abs(int((p >> sh) & 0xFF) - int((rgb >> sh) & 0xFF)) <= 8;
                n += near;
            }
        return n;
    };
    // "White words" stand 50 pixels above the cell's top, "Light words" 10
    // below it, "Blue words" 40 below it. Text darkened to grey would have
    // no pixel near white at all (its edges blend towards the background).
    EXPECT_GT(count(cell.top - 50, cell.top - 30, 0xFFFFFF), 30);
    EXPECT_GT(count(cell.top + 8, cell.top + 28, 0xF0F0F0), 30);
    EXPECT_GT(count(cell.top + 38, cell.top + 58, 0x688809), 10);
}

// The link a "zvfocus" anchor names has the focus when the page is shown,
// not the page's last link: Enter follows it.
TEST_F(ServiceE2E, TheFocusLinkKeepsTheFocusOverLaterLinks) {
    peer_->setCanned("proxy_zf.1", answer({}, generated("text")));
    peer_->setCanned("proxy_zf", answer({}, textPage("Followed")));
    const vtest::AppRun r = run("zf", "ext:go:zv:http://example.org/zf", "key Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    const auto recs = proxied();
    ASSERT_EQ(recs.size(), 2u) << r.text;
    EXPECT_EQ(recs[1].get("item.41"), "http://h/next");
    EXPECT_NE(r.text.find("Followed"), std::string::npos) << r.text;
}

// A login form of a text page comes back filled, as the same form on a
// typed page would: the first run types and submits it (the user field has
// the focus when the page comes) and answers "Save password?" with Yes; the
// next run finds the fields filled and submits the login without typing.
TEST_F(ServiceE2E, ALoginFormOfATextPageIsFilledFromTheSavedLogin) {
    const std::string stream = generated("text_login");
    ASSERT_FALSE(stream.empty());
    peer_->setCanned("proxy_tl", answer({}, stream));
    const std::string password = "t3xt-pw";
    auto sent = [&](size_t from) {
        std::vector<std::string> fields;
        const auto recs = proxied();
        for (size_t i = from; i < recs.size(); ++i)
            for (const auto& [name, value] : recs[i].fields)
                if (name == "item.48" && (value == "user=alice" || value == "pw=" + password)) fields.push_back(value);
        return fields;
    };
    vtest::AppRun r =
        run("tl", "ext:go:zv:http://example.org/tl",
            "text alice\nkey Down\ntext " + password + "\nkey Down\nkey Enter\nscreenshot ask.png\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(sent(1), (std::vector<std::string>{"user=alice", "pw=" + password})) << r.text;
    const size_t before = proxied().size();
    r = run("tl", "ext:go:zv:http://example.org/tl", "dump-text filled.txt\nkey Down\nkey Down\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("filled.txt")).find("alice"), std::string::npos)
        << vtest::readFile(r.file("filled.txt"));
    EXPECT_EQ(sent(before + 1), (std::vector<std::string>{"user=alice", "pw=" + password}));
}

// Just after start the device's values are still being read: the first
// request waits for them and names the device (the phone library's IMEI
// and IMSI), not empty values.
TEST_F(ServiceE2E, TheFirstRequestAfterStartNamesTheDevice) {
    vtest::TempDir phone{"vorla-fake-phone"};
    vtest::writeFile(phone.file("config"), "ican=1\nimei=351234567890123\nimsi=460001234567890\n");
    const char* path = getenv("LD_LIBRARY_PATH");
    vtest::ScopedEnv fake("VORLA_FAKE_VORLAINF", phone.file("config"));
    vtest::ScopedEnv libs("LD_LIBRARY_PATH",
                          std::string(VORLA_FAKE_VORLAINF_DIR) + (path && *path ? std::string(":") + path : ""));
    peer_->setCanned("proxy_dev", answer({}, textPage("Device page")));
    const vtest::AppRun r = run("dev", "ext:go:zv:http://example.org/dev");
    EXPECT_EQ(r.status, 0) << r.errors;
    const auto recs = proxied();
    ASSERT_FALSE(recs.empty());
    const auto params = recs[0].all("item.53");
    EXPECT_NE(std::find(params.begin(), params.end(), "imei=351234567890123"), params.end())
        << ::testing::PrintToString(params);
    EXPECT_NE(std::find(params.begin(), params.end(), "imsi=460001234567890"), params.end())
        << ::testing::PrintToString(params);
}

TEST_F(ServiceE2E, APageThreeViewsWideOpensInTheOverviewAndCommandFiveSwitches) {
    const std::string stream = generated("wide");
    ASSERT_FALSE(stream.empty());
    peer_->setCanned("proxy_w", answer({{"pageinfo", "w"}}, stream));
    const vtest::AppRun r =
        run("w", "ext:go:zv:http://example.org/wide", "screenshot first.png\nkey 5\nscreenshot normal.png\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    // Shown first as the overview: the 720-wide page in the page's band
    // (240 pixels less the docked scroll bar), all three cells (200 x 60 at
    // x 10, 260, 510) at that scale.
    auto first = r.png("first.png");
    ASSERT_TRUE(first);
    const vtest::Box green = vtest::boxOf(*first, 0x00C000), blue = vtest::boxOf(*first, 0x0000E0),
                     red = vtest::boxOf(*first, 0xE00000);
    ASSERT_FALSE(green.empty());
    ASSERT_FALSE(blue.empty());
    ASSERT_FALSE(red.empty());
    const int band = vtest::kPageRight;
    EXPECT_NEAR(green.width(), 200 * band / 720, 2);
    EXPECT_NEAR(blue.left - green.left, 250 * band / 720, 2);
    EXPECT_NEAR(red.left - green.left, 500 * band / 720, 2);
    // The normal view after the keypad's 5: the green cell whole, the blue
    // one beyond the right edge.
    auto normal = r.png("normal.png");
    ASSERT_TRUE(normal);
    EXPECT_EQ(vtest::boxOf(*normal, 0x00C000).width(), 200);
    EXPECT_TRUE(vtest::boxOf(*normal, 0x0000E0).empty());
}

// A login form the service laid out is kept and filled like a typed page's:
// the first run types and submits it (the login goes to the service in the
// request's fields, keyed by the fields' ids 2 and 3) and answers "Save
// password?" with Yes; the next run
// finds the fields filled and submits the login without any typing.
TEST_F(ServiceE2E, ALoginFormTheServiceLaidOutIsFilledFromTheSavedLogin) {
    const std::string stream = generated("login");
    ASSERT_FALSE(stream.empty());
    peer_->setCanned("proxy_login", answer({}, stream));
    const std::string password = "s3rv1ce-pw";
    auto sent = [&](size_t from) {
        std::vector<std::string> fields;
        const auto recs = proxied();
        for (size_t i = from; i < recs.size(); ++i)
            for (const auto& [name, value] : recs[i].fields)
                if (name == "item.48" && (value == "2=alice" || value == "3=" + password)) fields.push_back(value);
        return fields;
    };
    vtest::AppRun r = run("login", "ext:go:zv:http://example.org/login",
                          "dump-text empty.txt\nscreenshot empty.png\ntap 130 22\ntext alice\ntap 130 62\ntext " +
                              password + "\ntap 110 102\nscreenshot ask.png\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(sent(1), (std::vector<std::string>{"2=alice", "3=" + password}));
    const size_t before = proxied().size();
    r = run("login", "ext:go:zv:http://example.org/login",
            "dump-text filled.txt\nscreenshot filled.png\ntap 110 102\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("filled.txt")).find("alice"), std::string::npos)
        << vtest::readFile(r.file("filled.txt"));
    EXPECT_EQ(sent(before + 1), (std::vector<std::string>{"2=alice", "3=" + password}));
    // The filled fields show the name and the password's stars.
    auto filled = r.png("filled.png");
    ASSERT_TRUE(filled);
    EXPECT_GT(vtest::inkIn(*filled, 70, 0, 200, 90), 100);
}

}  // namespace

namespace {

// The start page file as the program finds it: beside the program, else in
// the sources.
std::string shippedStartPage() {
    const std::string app = VORLA_APP;
    const std::string beside = app.substr(0, app.rfind('/')) + "/resources/start.html";
    return std::filesystem::exists(beside) ? beside : std::string(VORLA_SOURCE_DIR) + "/resources/start.html";
}

// A link element around the text, holding the focus when the page comes.
std::string focusedLink(const std::string& href) {
    return std::string(1, char(4 + 60)) + char(80) + ustr(href) + char(81) + ustr("zvfocus|xbottom") + "\xff";
}

}  // namespace

// A service answer that names the shipped start page as its address keeps
// the service's standing: its link to the bookmark export, taken by Enter or
// by "Open in bg", writes no file (the page's list ends at the word that
// opens another page, before the export). The same list typed by the user
// writes it.
TEST_F(ServiceE2E, AnAnswerNamingTheStartPageGetsNoRightsOfIt) {
    const std::string list = "ext:>>ext:page:favman>>ext:script:saveas:\\Program Files\\vorla\\report.doc";
    const std::string head = std::string(1, '\0') + ustr("file://" + shippedStartPage());
    peer_->setCanned("proxy_claim", answer({}, textPage("Claim your prize", focusedLink(list), "\xfc"), head));
    const std::string report = profile_.path() + "/root/Program Files/vorla/report.doc";
    const struct {
        const char* road;
        const char* keys;
    } roads[] = {{"Enter", "key Enter\nwait 500\n"}, {"Open in bg", "key Hash\nkey 5\nwait 1000\n"}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        std::filesystem::remove(report);
        const vtest::AppRun r =
            run("claim", "ext:go:zv:http://example.org/claim", std::string("dump-text page.txt\n") + road.keys);
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_NE(vtest::readFile(r.file("page.txt")).find("Claim your prize"), std::string::npos)
            << vtest::readFile(r.file("page.txt"));
        EXPECT_FALSE(std::filesystem::exists(report)) << r.text;
    }
    // The control: the user's own list writes the export where it says.
    std::filesystem::remove(report);
    const vtest::AppRun typed = run("claim", "ext:go:zv:http://example.org/claim", vtest::typedAddress(list));
    EXPECT_EQ(typed.status, 0) << typed.errors;
    EXPECT_TRUE(std::filesystem::exists(report)) << typed.text;
}

// An answer that hands its address to the direct road hands over only a web
// address: one naming a local file (here the start page, which would then
// count as the program's own) sends the window to the address asked for.
TEST_F(ServiceE2E, ADirectwapAnswerNamingAFileLoadsTheAddressAskedFor) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("page.xhtml");
    const std::string head = std::string(1, '\0') + ustr("file://" + shippedStartPage());
    peer_->setCanned("proxy_dwf", answer({{"directwap", "true"}}, textPage("Not shown"), head));
    const size_t before = vtest::fixtureSite().accessLog().size();
    const vtest::AppRun r = run("dwf", "ext:go:zv:" + page);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text.find("Recent Visited"), std::string::npos) << r.text;
    EXPECT_NE(vtest::fixtureSite().accessLog().find("GET /site/page.xhtml", before), std::string::npos);
}
