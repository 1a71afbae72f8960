// Runs the real program (the vorla binary of this build) headless, the way
// a user would meet it: a page address, a script of user actions fed
// through --input, and --exit-when-loaded, with the screenshot and the text
// dump written when it ends. A suite that uses this depends on the vorla
// target (tests/CMakeLists.txt gives it VORLA_APP).
//
//   vtest::AppRun r = vtest::runApp(peer.url("/page/a.xhtml"), "key Down\nkey Enter\n");
//   EXPECT_EQ(r.status, 0) << r.errors;
//   r.text (the dump), r.png() (the screenshot), r.file("shot.png") for a
//   "screenshot shot.png" line of the script (relative paths are in r.dir).
#pragma once

#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/peers.h"
#include "common/temp_dir.h"
#include "platform/gdi.h"

namespace vtest {

// The key presses of a road through the main menu: the row at `downs` Down
// presses (the menu opens with no row chosen), then in each submenu it opens
// the row at the next of `then` (a submenu opens on its first row). A wait
// first: a menu asked for within 300 ms of the last one's closing is not shown.
inline std::string menuPath(int downs, std::initializer_list<int> then = {}) {
    std::string s = "wait 400\nkey SoftLeft\n";
    for (int i = 0; i < downs; ++i) s += "key Down\n";
    s += "key Enter\n";
    for (int n : then) {
        for (int i = 0; i < n; ++i) s += "key Down\n";
        s += "key Enter\n";
    }
    return s;
}

// An address typed into the address entry: the menu's first row, "Open
// URL", whose entry holds the shown page's address selected, so the text
// typed replaces it; Enter goes there.
inline std::string typedAddress(const std::string& address) {
    return menuPath(1) + "text " + address + "\nkey Enter\n";
}

struct AppRun {
    int status = -1;               // the exit status, -1 when killed or not started
    std::string text;              // the --dump-text file at the end
    std::string errors;            // what the program wrote to stdout and stderr
    std::shared_ptr<TempDir> dir;  // the run's folder: profile, script, output files
    std::string file(const std::string& name) const { return dir->file(name); }
    std::string screenshotPath() const { return file("screen.png"); }
    // The --screenshot at the end, decoded (null when there is none).
    platform::SurfacePtr png() const;
    // A PNG the run wrote into its folder ("screenshot NAME"), decoded.
    platform::SurfacePtr png(const std::string& name) const;
};

struct AppOptions {
    std::string screen = "240x320";
    std::vector<std::string> extraArgs;  // more options before the address
    bool exitWhenLoaded = true;
    // Then the program is killed (status -1). It only ends a run that hangs:
    // a whole run under the address checker on a loaded machine can take
    // minutes, and a run that ends returns at once.
    int timeoutMs = 300000;
    // Asked again and again while the program runs, with the run's folder:
    // once it answers true the program is killed (status -1). For a test
    // that cuts a run at a point it watches for, never at a time.
    std::function<bool(const std::string& dir)> killWhen;
    std::string profile;  // "" = a fresh profile in the run's folder
    // Files written into the run's folder (where the program starts) first;
    // their folders are made as needed.
    std::vector<std::pair<std::string, std::string>> files;
};

// The script's lines go to <dir>/script.txt; a relative file name in a
// "screenshot" or "dump-text" line lands in the run's folder (the program
// runs there). An empty address starts the program without one.
AppRun runApp(const std::string& address, const std::string& script = "", const AppOptions& options = {});

// The fixture site: one nginx for the test program with tests/fixtures/site
// under /site/ (started on first use; VORLA_START_FIXTURE_SITE in a test).
NginxPeer& fixtureSite();
PeerStart startFixtureSite();
inline std::string fixtureUrl(const std::string& page) { return fixtureSite().url("/site/" + page); }
// The User-Agent values of the fixture site's log lines for a GET of the
// request ("/site/page.xhtml"), in order; "-" for none.
std::vector<std::string> fixtureAgents(const std::string& request);

// One scripted peer (tests/peers/script_server.py) for the whole test
// program, started by the first test that asks (VORLA_START_SCRIPT_PEER in
// a test); its canned pages are under /page/.
ScriptPeer& scriptPeer();
PeerStart startScriptPeer();
// The requests the peer got for /page/PAGE (and its queries), oldest
// first, leaving out the first `skip` of them.
std::vector<ScriptPeer::Request> pageRequests(const std::string& page, size_t skip = 0);
// An XHTML Mobile page with the title and body markup.
std::string xhtmlPage(const std::string& title, const std::string& body);

// The page's band of a 240 x 320 run: the docked scroll bar takes the 15
// pixels at the right and the bottom bar the 26 rows at the bottom.
inline constexpr int kPageRight = 240 - 15, kPageBottom = 320 - 26;

// Pixels of the surface in the box that are clearly not the white background.
int inkIn(const platform::Surface& s, int left, int top, int right, int bottom);

// The rows of a menu whose top left corner is at (x, y): its frame runs
// down the left edge, one pixel above and below 21 pixels a row; 0 when
// the pixel there is the page's white.
int menuRowsAt(const platform::Surface& s, int x, int y);

// The bounding box of the pixels of one colour 0xRRGGBB (each channel within
// 8 steps); empty (right < left) when there are none.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool empty() const { return right < left; }
};
Box boxOf(const platform::Surface& s, uint32_t rgb);

}  // namespace vtest

#define VORLA_START_SCRIPT_PEER()                                                             \
    do {                                                                                      \
        const ::vtest::PeerStart r_ = ::vtest::startScriptPeer();                             \
        if (r_ == ::vtest::PeerStart::Missing) GTEST_SKIP() << ::vtest::scriptPeer().error(); \
        ASSERT_EQ(r_, ::vtest::PeerStart::Ok) << ::vtest::scriptPeer().error();               \
    } while (0)

#define VORLA_START_FIXTURE_SITE()                                                             \
    do {                                                                                       \
        const ::vtest::PeerStart r_ = ::vtest::startFixtureSite();                             \
        if (r_ == ::vtest::PeerStart::Missing) GTEST_SKIP() << ::vtest::fixtureSite().error(); \
        ASSERT_EQ(r_, ::vtest::PeerStart::Ok) << ::vtest::fixtureSite().error();               \
    } while (0)
