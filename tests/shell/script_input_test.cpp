// The scripted input of headless runs: the file format (every action, the
// key names, and bad lines refused with their number), and the real program
// driven by it against real servers on loopback: keys move the focus and
// Enter follows a link, a tap follows one, a drag scrolls, "open" and
// "command" reach the window, and a bad script runs nothing at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/peers.h"
#include "platform/png.h"
#include "platform/ui.h"
#include "shell/script_input.h"

using namespace platform;

TEST(ScriptInput, EveryActionReadsAsWritten) {
    const std::string script =
        "# a comment\n"
        "\n"
        "key Down\n"
        "  key Enter  \r\n"
        "key SoftRight\n"
        "key 7\n"
        "key a\n"
        "key #\n"
        "text  héllo wörld \n"
        "tap 10 20\n"
        "hold 5 6 700\n"
        "drag 1 2 3 -4 250\n"
        "command 514\n"
        "command 773 http://h/x y\n"
        "command 4865 -1\n"
        "open http://127.0.0.1:1/a b\n"
        "wait 1500\n"
        "screenshot out dir/a.png\n"
        "dump-text t.txt\n"
        "nowait open http://h/slow\n"
        "nowait text  a b\n"
        "resize 1 4096\n";
    std::vector<ScriptStep> s;
    std::string error;
    ASSERT_TRUE(parseScript(script, &s, &error)) << error;
    ASSERT_EQ(s.size(), 20u);
    for (size_t i = 0; i < 17; ++i) EXPECT_TRUE(s[i].settle) << i;
    // "nowait" lets the next line run at once; the line itself is as written.
    EXPECT_EQ(s[17].kind, ScriptStep::kOpen);
    EXPECT_EQ(s[17].arg, CString(u"http://h/slow"));
    EXPECT_FALSE(s[17].settle);
    EXPECT_EQ(s[18].kind, ScriptStep::kText);
    EXPECT_EQ(s[18].text, u" a b");
    EXPECT_FALSE(s[18].settle);
    EXPECT_EQ(s[19].kind, ScriptStep::kResize);
    EXPECT_EQ(s[19].v[0], 1);
    EXPECT_EQ(s[19].v[1], 4096);
    EXPECT_EQ(s[0].kind, ScriptStep::kKey);
    EXPECT_EQ(s[0].line, 3);
    EXPECT_EQ(s[0].key, 0x28);
    EXPECT_EQ(s[0].ch, 0);
    EXPECT_EQ(s[1].key, 0x0D);
    EXPECT_EQ(s[1].line, 4);
    EXPECT_EQ(s[2].key, 0x71);
    EXPECT_EQ(s[3].key, '7');
    EXPECT_EQ(s[3].ch, u'7');
    EXPECT_EQ(s[4].key, 'A');
    EXPECT_EQ(s[4].ch, u'a');
    EXPECT_EQ(s[5].key, 0x78);  // '#' as the phone sends it
    EXPECT_EQ(s[6].kind, ScriptStep::kText);
    EXPECT_EQ(s[6].text, u" héllo wörld ");  // all after the one blank, inner blanks kept
    EXPECT_EQ(s[7].kind, ScriptStep::kTap);
    EXPECT_EQ(s[7].v[0], 10);
    EXPECT_EQ(s[7].v[1], 20);
    EXPECT_EQ(s[8].kind, ScriptStep::kHold);
    EXPECT_EQ(s[8].v[2], 700);
    EXPECT_EQ(s[9].kind, ScriptStep::kDrag);
    EXPECT_EQ(s[9].v[3], -4);
    EXPECT_EQ(s[9].v[4], 250);
    EXPECT_EQ(s[10].kind, ScriptStep::kCommand);
    EXPECT_EQ(s[10].v[0], 514);
    EXPECT_FALSE(s[10].hasNumber || s[10].hasText);
    EXPECT_TRUE(s[11].hasText);
    EXPECT_EQ(s[11].arg, CString(u"http://h/x y"));
    EXPECT_TRUE(s[12].hasNumber);
    EXPECT_EQ(s[12].number, -1);
    EXPECT_EQ(s[13].kind, ScriptStep::kOpen);
    EXPECT_EQ(s[13].arg, CString(u"http://127.0.0.1:1/a b"));
    EXPECT_EQ(s[14].kind, ScriptStep::kWait);
    EXPECT_EQ(s[14].v[0], 1500);
    EXPECT_EQ(s[15].path, "out dir/a.png");
    EXPECT_EQ(s[16].kind, ScriptStep::kDumpText);
    EXPECT_EQ(s[16].line, 19);
}

TEST(ScriptInput, KeyNamesGiveThePhonesKeys) {
    const struct {
        const char* name;
        int key;
    } cases[] = {
        {"Up", 0x26},    {"Down", 0x28}, {"Left", 0x25},      {"Right", 0x27},
        {"Enter", 0x0D}, {"Back", 0x08}, {"SoftLeft", 0x70},  {"SoftRight", 0x71},
        {"Star", 0x77},  {"Hash", 0x78}, {"Backspace", 0x08}, {"Delete", 0x2E},
        {"Home", 0x24},  {"End", 0x23},  {"Escape", 0x1B},    {"0", '0'},
        {"9", '9'},      {"z", 'Z'},     {"*", 0x77},         {" ", 0x20},
        {"é", 0},  // a character without a key is typed only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int key = -1;
        char16_t ch = 0;
        ASSERT_TRUE(scriptKey(c.name, &key, &ch));
        EXPECT_EQ(key, c.key);
    }
    int key;
    char16_t ch;
    for (const char* bad : {"up", "F1", "ab", "", "\x01"}) EXPECT_FALSE(scriptKey(bad, &key, &ch)) << bad;
}

TEST(ScriptInput, ABadLineIsRefusedWithItsNumber) {
    const struct {
        const char* script;
        const char* error;  // the start of the message
    } cases[] = {
        {"key Down\nkey Sideways\n", "line 2: unknown key \"Sideways\""},
        {"# one\n\nkey\n", "line 3: wants one key name"},
        {"jump 1 2\n", "line 1: unknown action \"jump\""},
        {"tap 1\n", "line 1: wants X Y"},
        {"tap 1 2 3\n", "line 1: wants X Y"},
        {"tap 1 40000\n", "line 1: \"40000\" is not a number"},
        {"tap x 2\n", "line 1: \"x\" is not a number"},
        {"hold 1 2 -5\n", "line 1: \"-5\" is not a number from 0"},
        {"drag 1 2 3 4 9999999\n", "line 1: \"9999999\" is not a number"},
        {"wait\n", "line 1: wants a time"},
        {"wait 1e3\n", "line 1: wants a time"},
        {"command\n", "line 1: wants a command id"},
        {"command 70000\n", "line 1: wants a command id"},
        {"open\n", "line 1: wants an address"},
        {"screenshot   \n", "line 1: wants a file name"},
        {"text\n", "line 1: wants the text"},
        {"text \xff\xfe\n", "line 1: the line is not UTF-8"},
        {"nowait\n", "line 1: wants a line to run"},
        {"resize 0 10\n", "line 1: wants W H"},
        {"resize 10 4097\n", "line 1: wants W H"},
        {"resize 10\n", "line 1: wants W H"},
        {"nowait tap 1\n", "line 1: wants X Y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<ScriptStep> s;
        std::string error;
        EXPECT_FALSE(parseScript(c.script, &s, &error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_TRUE(s.empty());
    }
    // Too long a script is refused whole, before any line is looked at.
    std::vector<ScriptStep> s;
    std::string error;
    EXPECT_FALSE(parseScript(std::string(kMaxScriptBytes + 1, '#'), &s, &error));
    std::string many;
    for (size_t i = 0; i <= kMaxScriptSteps; ++i) many += "wait 0\n";
    EXPECT_FALSE(parseScript(many, &s, &error));
    EXPECT_NE(error.find("line " + std::to_string(kMaxScriptSteps + 1) + ":"), std::string::npos) << error;
}

// ---- the real program, driven by the script

namespace {

vtest::NginxPeer& site() { return vtest::fixtureSite(); }
#define START_SITE() VORLA_START_FIXTURE_SITE()

// The requests of the access log whose line holds the text.
int logged(const std::string& text) {
    const std::string log = site().accessLog();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// A page whose link fills the top of the screen in large letters.
const char kLinkPage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Links</title></head><body>"
    "<p><a href=\"target.xhtml\">Target link words go here</a></p>"
    "<p>Words under the link.</p>"
    "<p><a href=\"other.xhtml\">The other link</a></p></body></html>";
const char kTargetPage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Target</title></head><body>"
    "<p>The target page.</p></body></html>";

}  // namespace

TEST(ScriptedRun, KeysMoveTheFocusAndEnterFollowsTheLink) {
    START_SITE();
    const int before = logged("GET /site/second.xhtml ");
    // The link has the focus when the page shows; Down moves it on to the
    // picture and Up brings it back.
    const vtest::AppRun r = vtest::runApp(site().url("/site/page.xhtml"), "key Down\nkey Up\nkey Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(logged("GET /site/second.xhtml "), before + 1) << site().accessLog();
    // The followed link names the page it was on.
    const std::string log = site().accessLog();
    const size_t at = log.rfind("GET /site/second.xhtml ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("referer=\"" + site().url("/site/page.xhtml") + "\""), std::string::npos) << line;
    EXPECT_NE(r.text.find("This is the second page.\n"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("Fixture page"), std::string::npos) << r.text;
    const platform::SurfacePtr png = r.png();
    ASSERT_TRUE(png);
    EXPECT_GT(vtest::inkIn(*png, 0, 0, 240, 40), 100);
}

TEST(ScriptedRun, ATapFollowsTheLinkUnderIt) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("links.xhtml", kLinkPage);
    peer.setCanned("target.xhtml", kTargetPage);
    // A tap below the words hits nothing; one on the words follows the link.
    const vtest::AppRun r = vtest::runApp(peer.url("/page/links.xhtml"),
                                          "tap 200 300\n"
                                          "screenshot before.png\n"
                                          "dump-text before.txt\n"
                                          "tap 20 10\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::vector<vtest::ScriptPeer::Request> got = peer.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].target, "/page/links.xhtml");
    EXPECT_EQ(got[1].method, "GET");
    EXPECT_EQ(got[1].target, "/page/target.xhtml");
    EXPECT_NE(vtest::readFile(r.file("before.txt")).find("Words under the link.\n"), std::string::npos);
    EXPECT_EQ(r.text, "The target page.\n");
    // The screenshot line wrote the page as it was then.
    const std::string shot = vtest::readFile(r.file("before.png"));
    const platform::SurfacePtr before = platform::decodePng(reinterpret_cast<const uint8_t*>(shot.data()), shot.size());
    ASSERT_TRUE(before);
    EXPECT_GT(vtest::inkIn(*before, 0, 0, 240, 20), 50);
}

TEST(ScriptedRun, DownMovesTheFocusToTheNextLink) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("links.xhtml", kLinkPage);
    peer.setCanned("other.xhtml", kTargetPage);
    const vtest::AppRun r = vtest::runApp(peer.url("/page/links.xhtml"), "key Down\nkey Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::vector<vtest::ScriptPeer::Request> got = peer.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].target, "/page/other.xhtml");
    EXPECT_EQ(r.text, "The target page.\n");
}

// A hold shorter than the view's hold time is a tap; a longer one asks for
// the context menu instead of following the link.
TEST(ScriptedRun, AShortHoldIsATapAndALongOneIsNot) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("links.xhtml", kLinkPage);
    peer.setCanned("target.xhtml", kTargetPage);
    vtest::AppRun r = vtest::runApp(peer.url("/page/links.xhtml"), "hold 20 10 900\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(peer.received().size(), 1u);
    EXPECT_NE(r.text.find("Words under the link.\n"), std::string::npos) << r.text;
    r = vtest::runApp(peer.url("/page/links.xhtml"), "hold 20 10 100\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(peer.received().size(), 3u);
    EXPECT_EQ(peer.received()[2].target, "/page/target.xhtml");
    EXPECT_EQ(r.text, "The target page.\n");
}

TEST(ScriptedRun, OpenCommandsAndADragReachTheWindow) {
    START_SITE();
    const int before = logged("GET /site/second.xhtml ");
    const vtest::AppRun r = vtest::runApp(site().url("/site/long.xhtml"),
                                          "screenshot top.png\n"
                                          "drag 120 280 120 80 300\n"
                                          "screenshot dragged.png\n"
                                          "open " +
                                              site().url("/site/second.xhtml") +
                                              "\n"
                                              "dump-text second.txt\n"
                                              "wait 100\n"
                                              "command 519\n");  // back
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(logged("GET /site/second.xhtml "), before + 1);
    EXPECT_NE(vtest::readFile(r.file("second.txt")).find("This is the second page.\n"), std::string::npos);
    EXPECT_NE(r.text.find("Line 1 of a long page.\n"), std::string::npos) << r.text;
    const std::string a = vtest::readFile(r.file("top.png")), b = vtest::readFile(r.file("dragged.png"));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);  // the page moved with the pen
}

TEST(ScriptedRun, ABadLineRunsNothing) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("links.xhtml", kLinkPage);
    const vtest::AppRun r =
        vtest::runApp(peer.url("/page/links.xhtml"), "key Down\n# fine so far\ntap 10\nkey Enter\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.errors.find("script.txt: line 3: wants X Y"), std::string::npos) << r.errors;
    EXPECT_TRUE(peer.received().empty());  // the page was never asked for
    EXPECT_TRUE(vtest::readFile(r.screenshotPath()).empty());
}
