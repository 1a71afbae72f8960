// A hostile page's link taken by the user's own roads: a pen held on it and
// the link menu's rows, the shortcut key, a soft key set to "Open in bg".
// The link keeps the page's standing on every road: nothing of the machine
// is reached, nothing is written, nothing goes out but the page itself, and
// a call still asks first. What the user does with an address of their own
// (typing it) still works, and so do a page's links to other pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"

namespace {

vtest::NginxPeer& site() {
    static vtest::NginxPeer peer;
    return peer;
}

// The link fills the first line, where a tap at (30, 8) and a held pen land.
void writeLinkPage(const std::string& name, const std::string& href, const std::string& more = "") {
    vtest::writeFile(site().docRoot() + "/" + name,
                     vtest::xhtmlPage("Prize", "<p><a href=\"" + href + "\">Claim your prize now</a></p>" + more));
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The text with its laid-out lines joined again (a long line wraps).
std::string joined(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

bool refused(const std::string& text) { return text.find("Refused: This page tried to open an") != std::string::npos; }

struct Road {
    const char* name;
    const char* keys;      // what the user does with the link in view
    const char* settings;  // the stored settings the run starts with ("" none)
};

// "Open in nw" and "Open in bg" are the link menu's first two rows; '#'
// then '5' is "Open in bg" among the default shortcut keys; the left soft
// key's row 8 is "Open in bg". Down gives the link the focus first.
const Road kRoads[] = {
    {"held pen, Open in nw", "hold 30 8 800\nkey Down\nkey Enter\nwait 1000\n", ""},
    {"held pen, Open in bg", "hold 30 8 800\nkey Down\nkey Down\nkey Enter\nwait 1000\n", ""},
    {"shortcut key", "key Down\nkey Hash\nkey 5\nwait 1000\n", ""},
    {"soft key", "key Down\nkey SoftLeft\nwait 1000\n", "50=8"},
};

struct RoadRun {
    vtest::AppRun run;
    std::shared_ptr<vtest::TempDir> dir;  // holds the profile
    std::string profile() const { return dir->file("profile"); }
};

RoadRun runRoad(const Road& road, const std::string& page, const std::string& after) {
    RoadRun out;
    out.dir = std::make_shared<vtest::TempDir>("vorla-roads");
    vtest::AppOptions o;
    o.profile = out.profile();
    if (*road.settings) vtest::storeSettings(o.profile, road.settings);
    out.run = vtest::runApp(site().url("/" + page), std::string(road.keys) + after, o);
    return out;
}

TEST(HostileRoadsE2E, APagesLinkKeepsItsStandingOnEveryRoad) {
    VORLA_START_PEER(site());
    struct Attack {
        const char* name;
        const char* href;
    } const attacks[] = {
        // The bookmark export written over a file of the page's choosing.
        {"export", "ext:&gt;&gt;ext:page:favman&gt;&gt;ext:script:saveas:\\Program Files\\vorla\\report.doc"},
        {"local file", "file:///etc/passwd"},
        {"settings page", "ext:page:sysset"},
    };
    for (const Attack& a : attacks) {
        const std::string page = std::string("road-") + std::to_string(&a - attacks) + ".xhtml";
        writeLinkPage(page, a.href);
        for (const Road& road : kRoads) {
            SCOPED_TRACE(std::string(a.name) + " by " + road.name);
            const size_t before = count(site().accessLog(), "GET /");
            const RoadRun run = runRoad(road, page, "dump-text after.txt\n");
            const vtest::AppRun& r = run.run;
            EXPECT_EQ(r.status, 0) << r.errors;
            const std::string text = vtest::readFile(r.file("after.txt"));
            EXPECT_TRUE(refused(text)) << text;
            EXPECT_EQ(text.find("root:"), std::string::npos) << text;
            EXPECT_EQ(text.find("Network Settings"), std::string::npos) << text;
            EXPECT_EQ(text.find("/etc/passwd"), std::string::npos) << "a local path in the notice: " << text;
            const std::string root = run.profile() + "/root";
            EXPECT_FALSE(std::filesystem::exists(root + "/Program Files/vorla/report.doc"));
            // Only the page itself was fetched.
            EXPECT_EQ(count(site().accessLog(), "GET /"), before + 1) << site().accessLog();
        }
    }
}

TEST(HostileRoadsE2E, ACallLinkAsksOnEveryRoad) {
    VORLA_START_PEER(site());
    writeLinkPage("call.xhtml", "tel:5550100");
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        const vtest::AppRun r = runRoad(road, "call.xhtml", "dump-text box.txt\nkey Escape\n").run;
        EXPECT_EQ(r.status, 0) << r.errors;
        const std::string box = vtest::readFile(r.file("box.txt"));
        EXPECT_NE(box.find("Call 5550100?"), std::string::npos) << box;
    }
}

// The same roads with a page's link to another page open it; the user's
// own typed address to an internal page opens it.
TEST(HostileRoadsE2E, AllowedUsesStillWork) {
    VORLA_START_PEER(site());
    vtest::writeFile(site().docRoot() + "/next.xhtml", vtest::xhtmlPage("Next", "<p>The next page here.</p>"));
    writeLinkPage("onwards.xhtml", site().url("/next.xhtml"));
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        const size_t before = count(site().accessLog(), "GET /next.xhtml");
        const vtest::AppRun r = runRoad(road, "onwards.xhtml", "wait 500\n").run;
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(count(site().accessLogWith("GET /next.xhtml", int(before) + 1), "GET /next.xhtml"), before + 1);
    }
    // '#' then '1' is "Enter URL": the address typed there is the user's.
    writeLinkPage("settings.xhtml", "ext:page:sysset");
    const vtest::AppRun typed =
        vtest::runApp(site().url("/settings.xhtml"), "key Hash\nkey 1\ntext ext:page:sysset\nkey Enter\n");
    EXPECT_EQ(typed.status, 0) << typed.errors;
    EXPECT_NE(typed.text.find("Network Settings"), std::string::npos) << typed.text;
}

// A link that lists a question two thousand times raises one box; closed,
// the page is there again and its next box is not raised. A list of new
// windows opens one.
TEST(HostileRoadsE2E, APagesListRaisesOneBoxAndOneWindow) {
    VORLA_START_PEER(site());
    std::string boxes = "ext:";
    for (int i = 0; i < 2000; ++i) boxes += "&gt;&gt;ext:dlg:yesno:?msg=Again";
    writeLinkPage("boxes.xhtml", boxes, "<p><a href=\"ext:dlg:yesno:?msg=More%0AFake%20line\">Another</a></p>");
    const vtest::AppRun r = vtest::runApp(site().url("/boxes.xhtml"),
                                          "tap 30 8\ndump-text first.txt\nkey Escape\ndump-text after.txt\n"
                                          "key Down\nkey Down\nkey Enter\ndump-text silenced.txt\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("first.txt")).find("Again"), std::string::npos);
    EXPECT_NE(vtest::readFile(r.file("after.txt")).find("Claim your prize now"), std::string::npos)
        << vtest::readFile(r.file("after.txt"));
    EXPECT_EQ(vtest::readFile(r.file("silenced.txt")).find("More"), std::string::npos)
        << vtest::readFile(r.file("silenced.txt"));

    vtest::writeFile(site().docRoot() + "/won.xhtml", vtest::xhtmlPage("Won", "<p>Won.</p>"));
    std::string windows = "ext:";
    for (int i = 0; i < 300; ++i) windows += "&gt;&gt;ext:wo:" + site().url("/won.xhtml?n=" + std::to_string(i));
    writeLinkPage("windows.xhtml", windows);
    const vtest::AppRun w = vtest::runApp(site().url("/windows.xhtml"), "tap 30 8\nwait 1500\n");
    EXPECT_EQ(w.status, 0) << w.errors;
    const std::string log = site().accessLogWith("GET /won.xhtml?n=0 ");
    EXPECT_EQ(count(log, "GET /won.xhtml"), 1u) << log;
}

// A typed address goes out without a Referer; a page's link names the page.
TEST(HostileRoadsE2E, ATypedAddressSendsNoReferer) {
    VORLA_START_PEER(site());
    vtest::writeFile(site().docRoot() + "/typed.xhtml", vtest::xhtmlPage("Typed", "<p>Typed page.</p>"));
    writeLinkPage("from.xhtml", site().url("/typed.xhtml?by=link"));
    const vtest::AppRun r = vtest::runApp(
        site().url("/from.xhtml?secret=4711"),
        "key Hash\nkey 1\ntext " + site().url("/typed.xhtml?by=typing") + "\nkey Enter\nkey Back\ntap 30 8\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string log = site().accessLogWith("GET /typed.xhtml?by=link");
    const size_t typed = log.find("GET /typed.xhtml?by=typing");
    ASSERT_NE(typed, std::string::npos) << log;
    EXPECT_NE(log.find("referer=\"-\"", typed), std::string::npos) << log;
    EXPECT_LT(log.find("referer=\"-\"", typed), log.find('\n', typed)) << log;
    const size_t linked = log.find("GET /typed.xhtml?by=link");
    EXPECT_LT(log.find("secret=4711", linked), log.find('\n', linked)) << log;
}

// The start page opens from a web page's link and from the error page's
// own "Start Page"; a web page's download asks first, naming the file and
// the address, and fetches nothing on a no.
TEST(HostileRoadsE2E, StartPageOpensAndADownloadAsksFirst) {
    VORLA_START_PEER(site());
    writeLinkPage("start.xhtml", "ext:startpage");
    // "Start Page" is the third link on the error page's fourth line.
    const struct {
        const char* page;
        const char* keys;
    } starts[] = {{"/start.xhtml", "tap 30 8\nwait 500\n"}, {"/missing.xhtml", "tap 110 76\nwait 500\n"}};
    for (const auto& s : starts) {
        const vtest::AppRun r = vtest::runApp(site().url(s.page), s.keys);
        EXPECT_EQ(r.status, 0) << s.page << r.errors;
        EXPECT_FALSE(refused(r.text)) << r.text;
        EXPECT_NE(r.text.find("Recent Visited"), std::string::npos) << s.page << "\n" << r.text;
    }

    vtest::writeFile(site().docRoot() + "/prize.txt", "prize\n");
    writeLinkPage("down.xhtml", "ext:down:add:prize.txt|" + site().url("/prize.txt") + "||http://elsewhere.test/");
    const vtest::AppRun d =
        vtest::runApp(site().url("/down.xhtml"), "tap 30 8\ndump-text ask.txt\nkey Escape\nwait 500\n");
    EXPECT_EQ(d.status, 0) << d.errors;
    const std::string ask = vtest::readFile(d.file("ask.txt"));
    EXPECT_NE(joined(ask).find("Download \"prize.txt\" from " + site().url("/prize.txt") + "?"), std::string::npos)
        << ask;
    EXPECT_EQ(site().accessLog().find("GET /prize.txt"), std::string::npos) << site().accessLog();
    // A yes fetches it, without the Referer the page chose.
    const vtest::AppRun yes = vtest::runApp(site().url("/down.xhtml"), "tap 30 8\nkey Enter\nwait 1000\n");
    EXPECT_EQ(yes.status, 0) << yes.errors;
    const std::string log = site().accessLogWith("GET /prize.txt");
    EXPECT_NE(log.find("GET /prize.txt"), std::string::npos) << log;
    EXPECT_EQ(log.find("elsewhere.test"), std::string::npos) << log;
}

}  // namespace
