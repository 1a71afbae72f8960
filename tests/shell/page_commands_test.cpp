// The page commands and the start-up of the real program, driven by its
// scripted input against a recording server on loopback: refresh in its four
// forms loads the page again, "open in a new window" without an address
// takes the focused link, the start page is the demo site, a second start
// without an address changes nothing, and a relative path opens that file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/wait.h"

namespace {

std::string xhtml(const std::string& title, const std::string& body, const std::string& head = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" +
           title + "</title>" + head + "</head><body>" + body + "</body></html>";
}

// How many requests the peer got for the path.
int asked(const vtest::ScriptPeer& peer, const std::string& target) {
    int n = 0;
    for (const auto& r : peer.received()) n += r.target == target;
    return n;
}

}  // namespace

// The commands and address words themselves are under test here, so the
// script sends them as the program's keys and pages do.
TEST(PageCommands, RefreshLoadsThePageAgainInEachForm) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("plain.xhtml", xhtml("Plain", "<p>Plain page words.</p>"));
    peer.setCanned("meta.xhtml",
                   xhtml("Meta", "<p>Meta page words.</p>", "<meta http-equiv=\"refresh\" content=\"2\"/>"));
    peer.setCanned("deck.wml",
                   "<?xml version=\"1.0\"?>\n<wml><card id=\"c\"><p>Deck words.</p>"
                   "<p><anchor>Reload<refresh/></anchor></p></card></wml>");
    const struct {
        const char* page;
        std::string script;
        int atLeast;  // requests for the page, the first load included
    } cases[] = {
        {"plain.xhtml", "command 514\n", 2},
        {"plain.xhtml", "command 514\ncommand 514\n", 3},
        {"plain.xhtml", "open ext:refresh\n", 2},
        // A meta refresh of 2 s with no address reloads the page itself.
        {"meta.xhtml", "wait 3500\n", 2},
        // A WML refresh task, run by the anchor that has the focus.
        {"deck.wml", "key Enter\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + ": " + c.script);
        const std::string target = std::string("/page/") + c.page;
        const int before = asked(peer, target);
        const vtest::AppRun r = vtest::runApp(peer.url(target), c.script);
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_GE(asked(peer, target) - before, c.atLeast);
        EXPECT_NE(r.text.find(" words.\n"), std::string::npos) << r.text;
    }
    // A refresh replaces the page in the history: back goes to the page before.
    peer.setCanned("first.xhtml", xhtml("First", "<p>First page words.</p>"));
    const int before = asked(peer, "/page/plain.xhtml");
    const vtest::AppRun r =
        vtest::runApp(peer.url("/page/first.xhtml"),
                      "open " + peer.url("/page/plain.xhtml") + "\ncommand 514\ncommand 514\ncommand 519\n");
    EXPECT_EQ(asked(peer, "/page/plain.xhtml") - before, 3);
    EXPECT_EQ(r.text, "First page words.\n");
    // The reloads asked past any cache.
    const std::vector<vtest::ScriptPeer::Request> got = peer.received();
    EXPECT_EQ(got.back().target, "/page/plain.xhtml");
    EXPECT_EQ(got.back().header("Cache-Control"), "no-cache");
}

TEST(PageCommands, ANewWindowWithoutAnAddressOpensTheFocusedLink) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("links.xhtml", xhtml("Links",
                                        "<p><a href=\"first.xhtml\">First link</a></p>"
                                        "<p><a href=\"second.xhtml\">Second link</a></p>"));
    peer.setCanned("first.xhtml", xhtml("First", "<p>First target.</p>"));
    peer.setCanned("second.xhtml", xhtml("Second", "<p>Second target.</p>"));
    // 773: the new window shows the link the focus is on.
    vtest::AppRun r = vtest::runApp(peer.url("/page/links.xhtml"), "key Down\ncommand 773\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(asked(peer, "/page/second.xhtml"), 1);
    EXPECT_EQ(asked(peer, "/page/first.xhtml"), 0);
    EXPECT_EQ(r.text, "Second target.\n");
    // 774: the link loads in a window behind this one; this one stays.
    r = vtest::runApp(peer.url("/page/links.xhtml"), "command 774\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(asked(peer, "/page/first.xhtml"), 1);
    EXPECT_NE(r.text.find("First link\nSecond link\n"), std::string::npos) << r.text;
    // The window list has the second window: showing it shows the link's page.
    r = vtest::runApp(peer.url("/page/links.xhtml"), "command 774\ncommand 1025\n");
    EXPECT_EQ(r.text, "First target.\n");
}

TEST(PageCommands, TheStartPageIsTheProgramsOwnPage) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("plain.xhtml", xhtml("Plain", "<p>Plain page words.</p>"));
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"start page", "command 513\n"},
        {"new window", "command 769\n"},
        {"the error page's Start Page link", "open ext:startpage\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vtest::AppRun r = vtest::runApp(peer.url("/page/plain.xhtml"), c.script);
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_NE(r.text.find("Demo site | About | WML deck\n"), std::string::npos) << r.text;
    }
    // From a missing page's error page, its "Start Page" link (after "Back"
    // and "Retry", the first focused) opens the same page (and no error
    // page loops on itself).
    const vtest::AppRun r = vtest::runApp(peer.url("/page/missing.xhtml"), "key Down\nkey Down\nkey Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Demo site | About | WML deck\n"), std::string::npos) << r.text;
}

TEST(StartUp, ARelativePathOpensThatFile) {
    vtest::AppOptions o;
    o.files = {{"local.xhtml", xhtml("Local", "<p>Words of the local file.</p>")}};
    const vtest::AppRun r = vtest::runApp("local.xhtml", "", o);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "Words of the local file.\n");
}

// A page with far more text than the dump writes out at once: every line
// comes out whole and in order, none lost or doubled where the pieces meet.
TEST(StartUp, TheTextDumpOfALongPageHasEveryLine) {
    std::string body, expected;
    for (int i = 0; i < 8000; ++i) {
        const std::string line = "Line " + std::to_string(i) + " of the page";
        body += "<p>" + line + "</p>";
        expected += line + "\n";
    }
    ASSERT_GT(expected.size(), 2 * 64 * 1024u);
    vtest::AppOptions o;
    o.files = {{"long.xhtml", xhtml("Long", body)}};
    const vtest::AppRun r = vtest::runApp("long.xhtml", "", o);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, expected);
}

TEST(StartUp, ASecondStartWithoutAnAddressChangesNothing) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("plain.xhtml", xhtml("Plain", "<p>Plain page words.</p>"));
    vtest::TempDir profile("vorla-profile");
    vtest::AppOptions o;
    o.profile = profile.path();
    // The first program waits long enough for the second to come and go.
    vtest::AppRun first;
    std::thread run([&] { first = vtest::runApp(peer.url("/page/plain.xhtml"), "wait 4000\n", o); });
    struct stat st;
    const bool listening = vtest::waitFor([&] { return stat(profile.file("vorla.sock").c_str(), &st) == 0; });
    vtest::AppOptions second = o;
    second.exitWhenLoaded = false;
    const vtest::AppRun r = listening ? vtest::runApp("", "", second) : vtest::AppRun{};
    run.join();
    ASSERT_TRUE(listening);
    // It handed the address over and said that its own outputs were not made.
    EXPECT_NE(r.errors.find("was handed the address"), std::string::npos) << r.errors;
    EXPECT_TRUE(vtest::readFile(r.screenshotPath()).empty());  // the second one ended at once
    EXPECT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(first.text, "Plain page words.\n");
    EXPECT_EQ(asked(peer, "/page/plain.xhtml"), 1);
}
