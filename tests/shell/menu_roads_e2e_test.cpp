// Menu rows, soft keys and settings walked as a user walks them: the real
// program, headless, driven only by keys, typed text and the pen (and the
// address it starts with), against nginx serving tests/fixtures/site or a
// listener that never answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/scoped_env.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/gdi.h"

namespace {

std::string repeat(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}
std::string down(int n) { return repeat("key Down\n", n); }

// The main menu by its left soft key, then the row n down (none is chosen
// when it opens); Enter opens a submenu with its first row chosen.
std::string mainMenu(int row) { return "wait 300\nkey SoftLeft\n" + down(row) + "key Enter\n"; }
// Menu > Open URL, the address typed into the entry bar.
std::string typeAddress(const std::string& address) { return mainMenu(1) + "text " + address + "\n"; }

// Menu > Settings > General Settings, the check box `n` fields below the
// first toggled, and the page menu's Save. On a tall screen every field is
// in view, so Down steps field by field: the pre-load group's "On" is 22
// down, "Image Cache" 23.
std::string settingsBox(int n) {
    return mainMenu(6) + "key Enter\n" + down(n) + "key Enter\nwait 300\nkey SoftLeft\nkey Down\nkey Enter\n";
}
vtest::AppOptions tall() {
    vtest::AppOptions o;
    o.screen = "240x1400";
    return o;
}

std::string dumped(const vtest::AppRun& r, const std::string& name) { return vtest::readFile(r.file(name)); }

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A TCP listener on loopback that takes connections and never answers.
struct SilentPeer {
    int fd = -1;
    int port = 0;
    SilentPeer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~SilentPeer() {
        if (fd >= 0) close(fd);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

}  // namespace

// The entry bar's left soft key reads "ОК" and opens what was typed.
TEST(MenuRoadsE2E, TheAddressEntrysLeftSoftKeyOpensTheTypedAddress) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp("", typeAddress(vtest::fixtureUrl("roads/words.xhtml")) + "key SoftLeft\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Blue whales"), std::string::npos) << r.text;
}

// While a page loads from a server that never answers, the bar's refresh
// button reads "Stop"; the right soft key, Escape or a tap on "Stop" end
// the load at once and the page before stays. (Without a stop the line
// would not settle: status 3, and later the error page.)
TEST(MenuRoadsE2E, ALoadThatHangsIsStoppedByTheRightSoftKeyEscapeOrTheStopButton) {
    SilentPeer silent;
    ASSERT_GT(silent.port, 0);
    for (const char* stop : {"key SoftRight", "key Escape", "tap 177 307"}) {
        const std::string script = typeAddress(silent.url("/never.xhtml")) +
                                   "nowait key SoftLeft\nnowait screenshot loading.png\n" + stop + "\n";
        const vtest::AppRun r = vtest::runApp("", script);
        ASSERT_EQ(r.status, 0) << stop << "\n" << r.errors;
        EXPECT_NE(r.text.find("Enter URL"), std::string::npos) << stop << "\n" << r.text;
        EXPECT_EQ(r.text.find("Open page error"), std::string::npos) << stop;
        // The word "Stop" stood where the refresh picture is again.
        const platform::SurfacePtr loading = r.png("loading.png"), after = r.png();
        ASSERT_TRUE(loading && after);
        int changed = 0;
        for (int y = 296; y < 320; ++y)
            for (int x = 150; x < 205; ++x)
                changed += (loading->pixel(x, y) & 0xFFFFFF) != (after->pixel(x, y) & 0xFFFFFF);
        EXPECT_GT(changed, 40) << stop;
    }
}

// A page that streams in slowly is shown part by part; all the while the
// bar reads "Stop", and the right soft key (or Escape) stops the load: the
// part shown stays, no menu opens, and the server sees the connection
// closed long before the page would have been whole (30 s). So too when its
// type names no charset (its XML declaration does).
TEST(MenuRoadsE2E, AStreamingPageShownInPartIsStoppedAndItsConnectionCut) {
    VORLA_START_SCRIPT_PEER();
    std::string body;
    for (int i = 1; i <= 120; ++i) body += "<p>Line " + std::to_string(i) + " of the news.</p>";
    const struct {
        const char* stop;
        const char* name;
        const char* type;  // "" for the page type with its charset
    } runs[] = {
        {"key SoftRight", "streama.xhtml", ""},
        {"key Escape", "streamb.xhtml", ""},
        {"key SoftRight", "streamc.xhtml", "&type=application/xhtml%2Bxml"},
    };
    for (const auto& run : runs) {
        const char* const stop = run.stop;
        SCOPED_TRACE(run.name);
        const std::string name = run.name;
        vtest::scriptPeer().setCanned(name, vtest::xhtmlPage("Stream", body));
        const std::string closed = vtest::scriptPeer().dir() + "/closed-" + name;
        // 60 parts half a second apart; the user looks at the first ones.
        const std::string address =
            vtest::scriptPeer().url("/slow-page/" + name + "?head=0&pieces=60&every=500" + run.type);
        std::string typed = vtest::typedAddress(address);
        typed.replace(typed.rfind("key Enter"), 9, "nowait key Enter");
        // The user waits until the first lines are on the screen: a loaded
        // machine may take longer than usual to show them, so a run whose
        // page was not up yet is tried again with a longer wait (the page
        // needs 30 s to be whole).
        vtest::AppRun r;
        std::chrono::steady_clock::time_point start;
        int waited = 0;
        for (int waitMs : {2500, 6000, 12000}) {
            waited = waitMs;
            const std::string script = typed + "nowait wait " + std::to_string(waitMs) +
                                       "\nnowait dump-text part.txt\nnowait screenshot part.png\n" + stop + "\n";
            std::filesystem::remove(closed);
            start = std::chrono::steady_clock::now();
            r = vtest::runApp("", script);
            if (dumped(r, "part.txt").find("Line 1 of the news.") != std::string::npos) break;
        }
        // Stopped, the page shown is cut short (status 4).
        const std::string part = dumped(r, "part.txt");
        ASSERT_EQ(r.status, 4) << r.errors << "\nwhile loading:\n" << part << "\nat the end:\n" << r.text;
        EXPECT_NE(part.find("Line 1 of the news."), std::string::npos) << part;
        EXPECT_EQ(part.find("Line 120 of the news."), std::string::npos) << part;
        // The part stays, no menu over it.
        EXPECT_NE(r.text.find("Line 1 of the news."), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("Open URL"), std::string::npos) << r.text;
        // The refresh button's place read "Stop" while the part was shown,
        // and no longer does.
        const platform::SurfacePtr during = r.png("part.png"), after = r.png();
        ASSERT_TRUE(during && after);
        int changed = 0;
        for (int y = 296; y < 320; ++y)
            for (int x = 150; x < 205; ++x)
                changed += (during->pixel(x, y) & 0xFFFFFF) != (after->pixel(x, y) & 0xFFFFFF);
        EXPECT_GT(changed, 40);
        EXPECT_TRUE(vtest::waitFor([&] { return !vtest::readFile(closed).empty(); })) << "connection left open";
        EXPECT_LT(std::stoi("0" + vtest::readFile(closed)), 60);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(waited + 22500));
    }
}

// Menu > Search and the link's "Quick Search" open the search page with
// the words of the focused link.
TEST(MenuRoadsE2E, SearchFromTheMenuAndTheLinkMenuCarriesTheLinksWords) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("roads/words.xhtml");
    // The page opens with its link focused; the link menu's last row but one.
    const vtest::AppRun fromMenu = vtest::runApp(page, mainMenu(2));
    const vtest::AppRun fromLink = vtest::runApp(page, "hold 40 10 1000\nkey Up\nkey Up\nkey Enter\n");
    for (const vtest::AppRun* r : {&fromMenu, &fromLink}) {
        ASSERT_EQ(r->status, 0) << r->errors;
        EXPECT_NE(r->text.find("Recently Input"), std::string::npos) << r->text;
        EXPECT_NE(r->text.find("Blue whales"), std::string::npos) << r->text;
    }
}

// Menu > Settings > Auto Refresh on a page fetched directly asks for the
// interval; once chosen, the row is "Disable Auto Refresh", which gives
// "Auto Refresh" back.
TEST(MenuRoadsE2E, AutoRefreshIsChosenAndDisabledFromTheMenu) {
    VORLA_START_FIXTURE_SITE();
    // Settings is the sixth row; Auto Refresh follows the fixed rows of its
    // submenu (General Settings, Browse Mode, Skin, Clear, Check for
    // Update, Inicialization, Show Window Bar).
    const std::string settings = "wait 300\nkey SoftLeft\n" + down(6) + "key Enter\n";
    const std::string script = settings + "dump-text before.txt\n" + down(7) + "key Enter\n" +
                               "dump-text box.txt\nkey Enter\n" + settings + "dump-text after.txt\n" + down(7) +
                               "key Enter\n" + settings + "dump-text again.txt\nkey Escape\nkey Escape\n";
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("roads/words.xhtml"), script);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(dumped(r, "before.txt").find("\nAuto Refresh\n"), std::string::npos) << dumped(r, "before.txt");
    EXPECT_NE(dumped(r, "box.txt").find("300 s"), std::string::npos) << dumped(r, "box.txt");
    EXPECT_NE(dumped(r, "after.txt").find("\nDisable Auto Refresh\n"), std::string::npos) << dumped(r, "after.txt");
    EXPECT_NE(dumped(r, "again.txt").find("\nAuto Refresh\n"), std::string::npos) << dumped(r, "again.txt");
}

// Auto Refresh on a page the user typed the address of (fetched directly,
// as every page is without a service): 30 s is chosen, and the page is
// fetched again and again at that pace while it stays shown, the server
// counting. The run ends once the server has seen two refreshes. The
// windows' ten-second tick runs five times sooner (VORLA_TIMER_SCALE): the
// refresh still counts its 30 s in three ticks.
TEST(MenuRoadsE2E, AutoRefreshRefetchesATypedPageAtTheChosenInterval) {
    VORLA_START_SCRIPT_PEER();
    const int scale = 5;
    vtest::ScopedEnv sooner("VORLA_TIMER_SCALE", std::to_string(scale));
    vtest::scriptPeer().setCanned("auto.xhtml", vtest::xhtmlPage("Auto", "<p>Fresh news.</p>"));
    const size_t before = vtest::pageRequests("auto.xhtml").size();
    const std::string settings = "wait 300\nkey SoftLeft\n" + down(6) + "key Enter\n";
    // The box's first row is "30 s".
    const std::string script = vtest::typedAddress(vtest::scriptPeer().url("/page/auto.xhtml")) + settings + down(7) +
                               "key Enter\ndump-text box.txt\nkey Enter\nwait 150000\n";
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> seen;
    vtest::AppOptions o;
    // The user then only watches; the run is cut once the server has
    // counted the refreshes.
    o.timeoutMs = 180000;
    o.killWhen = [&](const std::string&) {
        const size_t n = vtest::pageRequests("auto.xhtml", before).size();
        while (seen.size() < n) seen.push_back(Clock::now());
        return n >= 3;
    };
    const vtest::AppRun r = vtest::runApp("", script, o);
    EXPECT_NE(dumped(r, "box.txt").find("30 s"), std::string::npos) << dumped(r, "box.txt") << r.errors;
    ASSERT_EQ(seen.size(), 3u) << "requests for the page: " << seen.size() << "\n" << r.errors;
    // The window counts in ten-second ticks: a refresh comes 30 to 40 s
    // after the last (of the scaled clock).
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(seen[2] - seen[1]).count();
    EXPECT_GE(gap, 29000 / scale);
    EXPECT_LE(gap, 45000 / scale);
    // Each refresh asked anew: nothing came from a cache.
    for (const auto& q : vtest::pageRequests("auto.xhtml", before)) EXPECT_EQ(q.method, "GET");
}

// "#" then "*" switches the image quality to "No Image" and says so; the
// next page is then shown without its pictures: they are not even asked
// for. Switched back, the picture is fetched again.
TEST(MenuRoadsE2E, NoImageFromTheShortcutLeavesTheNextPagesPicturesOut) {
    VORLA_START_FIXTURE_SITE();
    VORLA_START_SCRIPT_PEER();
    const std::string toggle = "key Hash\nkey Star\ndump-text box.txt\nkey Enter\n";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::string picture = "pic.png?noimage=" + std::to_string(round);
        const std::string name = "pics" + std::to_string(round) + ".xhtml";
        vtest::scriptPeer().setCanned(
            name, vtest::xhtmlPage("Pictures", "<p>Pictures below.</p><p><img src=\"" + vtest::fixtureUrl(picture) +
                                                   "\" alt=\"a picture\" width=\"48\" height=\"32\"/></p>"));
        // The second round switches twice: off, then on again.
        const std::string script =
            toggle + (round == 2 ? toggle : "") + vtest::typedAddress(vtest::scriptPeer().url("/page/" + name));
        const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("menus.xhtml"), script);
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_NE(r.text.find("Pictures below."), std::string::npos) << r.text;
        const std::string box = dumped(r, "box.txt");
        EXPECT_NE(box.find(round == 1 ? "Image quality is no image now!!" : "Image quality is normal now!!"),
                  std::string::npos)
            << box;
        // The log line of a picture fetched is written once it has gone out.
        const std::string log =
            round == 1 ? vtest::fixtureSite().accessLog() : vtest::fixtureSite().accessLogWith("/site/" + picture);
        EXPECT_EQ(log.find("/site/" + picture) != std::string::npos, round == 2) << log;
    }
}

// Internal addresses this program has no page for say so, typed into the
// address entry and sent with its GO button.
TEST(MenuRoadsE2E, InternalAddressesWithoutAPageSaySo) {
    for (const char* address : {"ext:page:login", "ext:page:recom", "ext:page:setup"}) {
        const vtest::AppRun r = vtest::runApp("", typeAddress(address) + "tap 210 281\n");
        ASSERT_EQ(r.status, 0) << address << "\n" << r.errors;
        EXPECT_NE(r.text.find("Not available"), std::string::npos) << address << "\n" << r.text;
        EXPECT_NE(r.text.find(address), std::string::npos) << r.text;
    }
}

// Menu > Tools > Clipboard with nothing in it: "New used phrase" from the
// page's menu, typed, then ОК (or Cancel) comes back to the list, which
// shows the phrase (or stays empty).
TEST(MenuRoadsE2E, ANewPhraseOnAnEmptyClipboardComesBackToTheList) {
    const std::string clipboard = mainMenu(5) + "key Down\nkey Enter\n";
    const std::string newPhrase = "wait 300\nkey SoftLeft\n" + down(4) + "key Enter\ntext hello\nkey Enter\n";
    const vtest::AppRun ok = vtest::runApp("", clipboard + newPhrase + "key SoftRight\n");
    ASSERT_EQ(ok.status, 0) << ok.errors;
    EXPECT_EQ(ok.text, "hello\n");
    const vtest::AppRun cancel = vtest::runApp("", clipboard + newPhrase + "key SoftLeft\n");
    ASSERT_EQ(cancel.status, 0) << cancel.errors;
    EXPECT_EQ(cancel.text, "");
    ASSERT_TRUE(cancel.png());
    // The empty list, not the start page: nothing on the page band.
    EXPECT_EQ(vtest::inkIn(*cancel.png(), 0, 20, vtest::kPageRight, vtest::kPageBottom), 0);
}

// A page whose link reads ">" is fetched ahead unless the user turned
// pre-load off on the settings page (its "On" box, the pre-load group).
TEST(MenuRoadsE2E, PreLoadOffOnTheSettingsPageStopsFetchingAhead) {
    VORLA_START_FIXTURE_SITE();
    const std::string chapter = vtest::fixtureUrl("roads/chapter1.xhtml");
    const std::string ahead = "GET /site/roads/chapter2.xhtml ";
    const int before = count(vtest::fixtureSite().accessLog(), ahead);
    const vtest::AppRun off =
        vtest::runApp("",
                      settingsBox(22) + typeAddress(chapter) + "key SoftLeft\n" +
                          typeAddress(vtest::fixtureUrl("roads/elsewhere.xhtml")) + "key SoftLeft\n",
                      tall());
    ASSERT_EQ(off.status, 0) << off.errors;
    EXPECT_NE(off.text.find("Another page."), std::string::npos) << off.text;
    EXPECT_EQ(count(vtest::fixtureSite().accessLogWith("GET /site/roads/elsewhere.xhtml "), ahead), before);

    const vtest::AppRun on = vtest::runApp(chapter, "");
    ASSERT_EQ(on.status, 0) << on.errors;
    EXPECT_EQ(count(vtest::fixtureSite().accessLogWith(ahead, before + 1), ahead), before + 1);
}

// With the image cache on, a picture that may be kept (max-age) is fetched
// once for two visits of its page; turned off on the settings page, it is
// fetched for each.
TEST(MenuRoadsE2E, ImageCacheOffOnTheSettingsPageFetchesThePictureEachTime) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("keep/pic.xhtml");
    const std::string pic = "GET /site/keep/pic.png ", again = "GET /site/keep/pic.xhtml?again=1 ";
    // The page's link, focused when it opens, shows the page again.
    int before = count(vtest::fixtureSite().accessLog(), pic);
    int visits = count(vtest::fixtureSite().accessLog(), again);
    const vtest::AppRun on = vtest::runApp(page, "key Enter\n");
    ASSERT_EQ(on.status, 0) << on.errors;
    EXPECT_EQ(count(vtest::fixtureSite().accessLogWith(again, visits + 1), pic), before + 1);

    before = count(vtest::fixtureSite().accessLog(), pic);
    visits = count(vtest::fixtureSite().accessLog(), again);
    const vtest::AppRun off =
        vtest::runApp("", settingsBox(23) + typeAddress(page) + "key SoftLeft\nkey Enter\n", tall());
    ASSERT_EQ(off.status, 0) << off.errors;
    EXPECT_EQ(count(vtest::fixtureSite().accessLogWith(again, visits + 1), pic), before + 2);
}

// Menu > Settings > Skin > Night, then Menu > Actions > Download Manager:
// the group headings keep their light ground, so their words are dark ink
// on it (a dark skin's own text colour is light and would not show).
TEST(MenuRoadsE2E, TheDownloadManagersHeadingsReadInTheNightSkin) {
    const std::string night = mainMenu(6) + down(2) + "key Enter\n" + down(3) + "key Enter\n";
    const std::string downloads = mainMenu(4) + "key Down\nkey Enter\n";
    const vtest::AppRun r = vtest::runApp("", night + downloads);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "Download(0)\nDownloaded(0)\n");
    ASSERT_TRUE(r.png());
    // The inside of the first heading, right of its arrow: the label.
    EXPECT_GT(vtest::inkIn(*r.png(), 24, 33, 110, 44), 20);
}
