// Pages the service stored, and server-format pages, in the real program:
// headless, driven by its scripted input. A stored page opens by "ext:lp:"
// from the store's file in the profile (written by protoc through
// tests/peers/stored_page.py) with its logo from the container and nothing
// fetched from the peer; a server page three views wide is shown by the
// server-page engine, switched to the overview by the keypad's 5, moved by the
// pen and left for the normal view by a tap. Pixels are read from the
// screenshots at the places the streams put things.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"
#include "platform/png.h"

namespace {

// A profile whose server parameter store holds the generator's entry CASE
// under KEY (the store is the data folder of the program's install root).
std::shared_ptr<vtest::TempDir> profileWith(const std::string& gencase, const std::string& key,
                                            const std::string& base = "") {
    auto dir = std::make_shared<vtest::TempDir>("vorla-profile");
    const std::string store = dir->path() + "/root/Program Files/vorla/CDDATA";
    std::filesystem::create_directories(store);
    const std::string cmd = "/usr/bin/python3 " VORLA_SOURCE_DIR "/tests/peers/stored_page.py " + gencase + " '" +
                            store + "/" + key + "' " + base + " > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return dir;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

platform::SurfacePtr png(const vtest::AppRun& r, const std::string& name) { return r.png(name); }

using vtest::Box;
using vtest::boxOf;

}  // namespace

TEST(StoredPageE2E, StoredPageOpensWithItsLogoAndFetchesNothing) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("start.xhtml",
                   "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Start</title>"
                   "</head><body><p>Start words</p></body></html>");
    vtest::AppOptions opt;
    auto profile = profileWith("logo", "lp_logo", peer.url("/img/"));
    opt.profile = profile->path();
    const std::string script = vtest::typedAddress("ext:lp:lp_logo") +
                               "dump-text stored.txt\n"
                               "screenshot stored.png\n" +
                               vtest::typedAddress("ext:lp:nothing") +
                               "dump-text after-missing.txt\n"
                               "key Back\n"  // the phone's back key
                               "dump-text back.txt\n" +
                               vtest::menuPath(4, {3}) +  // Menu > Actions > History
                               "dump-text history.txt\n";
    const vtest::AppRun r = vtest::runApp(peer.url("/page/start.xhtml"), script, opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string stored = slurp(r.file("stored.txt"));
    EXPECT_NE(stored.find("Stored page text"), std::string::npos) << stored;
    EXPECT_NE(stored.find("After the logo"), std::string::npos) << stored;
    // A key the store does not hold leaves the stored page shown.
    EXPECT_EQ(slurp(r.file("after-missing.txt")), stored);
    // Back goes to the page before it; only that page entered the history.
    EXPECT_EQ(slurp(r.file("back.txt")), "Start words\n");
    EXPECT_EQ(slurp(r.file("history.txt")), "Start\n");
    // The logo is the container's 40 x 20 red picture, below the first line;
    // as the page's first link-like resource it has the focus, whose frame
    // covers its outermost pixels.
    auto shot = png(r, "stored.png");
    ASSERT_TRUE(shot);
    const Box logo = boxOf(*shot, 0xFF0000);
    EXPECT_EQ(logo.width() + 2, 40);
    EXPECT_EQ(logo.height() + 2, 20);
    const uint32_t frame = shot->pixel(logo.left - 1, logo.top + 5) & 0xFFFFFF;
    EXPECT_NE(frame, 0xFFFFFFu);
    EXPECT_NE(frame, 0xFF0000u);
    EXPECT_GT(logo.top, 10);
    // Only the start page was asked for: neither picture was fetched.
    for (const auto& q : peer.received()) EXPECT_EQ(q.target, "/page/start.xhtml");
}

TEST(StoredPageE2E, ServerPageScrollsAndSwitchesToTheOverviewAndBack) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("start.xhtml",
                   "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Start words</p>"
                   "</body></html>");
    vtest::AppOptions opt;
    opt.extraArgs = {"--test-pages"};
    auto profile = profileWith("wide", "lp_wide");
    opt.profile = profile->path();
    const std::string script = vtest::typedAddress("ext:testserver:lp_wide") +
                               "screenshot normal.png\n"
                               "dump-text normal.txt\n"
                               "key 5\n"  // the overview
                               "screenshot overview.png\n"
                               // A tap on the right third of the overview: after the pause the
                               // normal view opens there.
                               "tap 200 30\n"
                               "wait 600\n"
                               "screenshot back.png\n"
                               // One zoom step in: the page at 17/16 of its size (no key or button
                               // steps the zoom: only the command does).
                               "command 4865 0\n"
                               "screenshot zoomed.png\n"
                               // Afresh, the horizontal scroll bar's right arrow (the bar along
                               // the bottom of the page's band, left of the corner square).
                               + vtest::typedAddress("ext:testserver:lp_wide") +
                               "tap 217 286\n"
                               "screenshot stepped.png\n";
    const vtest::AppRun r = vtest::runApp(peer.url("/page/start.xhtml"), script, opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string text = slurp(r.file("normal.txt"));
    EXPECT_NE(text.find("Wide left"), std::string::npos) << text;
    EXPECT_NE(text.find("Wide right"), std::string::npos) << text;

    // Normal view at the page's own size: the green cell (10, 40, 200 x 60)
    // whole, the blue one (260, 40) beyond the right edge.
    auto normal = png(r, "normal.png");
    ASSERT_TRUE(normal);
    const Box green = boxOf(*normal, 0x00C000);
    ASSERT_FALSE(green.empty());
    EXPECT_EQ(green.width(), 200);
    EXPECT_EQ(green.height(), 60);
    EXPECT_TRUE(boxOf(*normal, 0x0000E0).empty());
    const int viewLeft = green.left - 10, viewTop = green.top - 40;

    // The overview: the 720-wide page in the page's band (the screen less
    // the docked scroll bar, 225 pixels); all three cells show, and the
    // window frame covers the part the normal view shows.
    auto over = png(r, "overview.png");
    ASSERT_TRUE(over);
    const Box g2 = boxOf(*over, 0x00C000), b2 = boxOf(*over, 0x0000E0), r2 = boxOf(*over, 0xE00000);
    ASSERT_FALSE(g2.empty());
    ASSERT_FALSE(b2.empty());
    ASSERT_FALSE(r2.empty());
    const int band = vtest::kPageRight;
    EXPECT_NEAR(g2.left, viewLeft + 10 * band / 720, 1);
    EXPECT_NEAR(g2.width(), 200 * band / 720, 2);
    EXPECT_NEAR(b2.left, viewLeft + 260 * band / 720, 1);
    EXPECT_NEAR(r2.left, viewLeft + 510 * band / 720, 1);
    EXPECT_NEAR(g2.top, viewTop + 40 * band / 720, 1);
    const Box frame = boxOf(*over, 0x3366CC);
    ASSERT_FALSE(frame.empty());
    EXPECT_NEAR(frame.left, viewLeft - 1, 1);
    EXPECT_NEAR(frame.width(), band * band / 720 + 2, 2);
    // The overview's own scroll bar: docked at the right of the screen,
    // framed in the skin's frame pen (Black: 808080).
    EXPECT_EQ(over->pixel(band, 0) & 0xFFFFFF, 0x808080u);

    // Back in the normal view, centred where the tap was: the red cell
    // (510..710) is in view and the green one is not.
    auto back = png(r, "back.png");
    ASSERT_TRUE(back);
    EXPECT_TRUE(boxOf(*back, 0x00C000).empty());
    const Box red = boxOf(*back, 0xE00000);
    EXPECT_EQ(red.width(), 200);

    // Zoomed in one step (n = -1 of the page font size d = 16): the red
    // cell is 200 x 17 / 16 wide as far as the view shows it.
    auto zoomed = png(r, "zoomed.png");
    ASSERT_TRUE(zoomed);
    const Box red3 = boxOf(*zoomed, 0xE00000);
    ASSERT_FALSE(red3.empty());
    EXPECT_GT(red3.width(), 200);
    EXPECT_NEAR(red3.height(), std::min(60 * 17 / 16, red.height() * 17 / 16 + 2), 3);

    // The page wider than its view has a horizontal bar too; its arrow
    // scrolls the page one bar width (15 pixels) sideways.
    auto stepped = png(r, "stepped.png");
    ASSERT_TRUE(stepped);
    EXPECT_EQ(normal->pixel(vtest::kPageRight, 0) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(normal->pixel(0, vtest::kPageBottom - 15) & 0xFFFFFF, 0x808080u);
    const Box green4 = boxOf(*stepped, 0x00C000);
    ASSERT_FALSE(green4.empty());
    EXPECT_EQ(green4.right, green.right - 15);
    EXPECT_EQ(green4.top, green.top);
}

// The pointer: Down from the middle of the view snaps it to the link just
// below and focuses it; Enter opens the link, which the peer then serves.
// A drag to the left scrolls the wide page sideways.
TEST(StoredPageE2E, ServerPagePointerOpensALinkAndADragScrollsSideways) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    const std::string page = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>";
    peer.setCanned("start.xhtml", page + "Start words</p></body></html>");
    peer.setCanned("linked.xhtml", page + "Linked words</p></body></html>");
    vtest::AppOptions opt;
    opt.extraArgs = {"--test-pages"};
    auto profile = profileWith("wide", "lp_wide", peer.url("/page/"));
    opt.profile = profile->path();
    // The pointer's geometry below is that of the whole 240 x 320 screen:
    // no bottom bar (hidden with the input panel) and overlay scroll bars.
    vtest::storeSettings(profile->path(), "132=0,135=1");
    const std::string script = vtest::typedAddress("ext:testserver:lp_wide") +
                               "screenshot before.png\n"
                               "drag 200 150 40 150 300\n"
                               "wait 800\n"
                               "screenshot dragged.png\n" +
                               vtest::typedAddress("ext:testserver:lp_wide") +
                               "key Down\n"
                               "screenshot pointer.png\n"
                               "key Enter\n";
    const vtest::AppRun r = vtest::runApp(peer.url("/page/start.xhtml"), script, opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "Linked words\n");
    int linked = 0;
    for (const auto& q : peer.received()) linked += q.target == "/page/linked.xhtml";
    EXPECT_EQ(linked, 1);

    auto before = png(r, "before.png"), dragged = png(r, "dragged.png"), pointer = png(r, "pointer.png");
    ASSERT_TRUE(before && dragged && pointer);
    const Box green = boxOf(*before, 0x00C000);
    ASSERT_FALSE(green.empty());
    const int viewLeft = green.left - 10, viewTop = green.top - 40;
    // Dragged 160 px to the left (and flicked on): the blue cell is in view.
    const Box blue = boxOf(*dragged, 0x0000E0);
    ASSERT_FALSE(blue.empty());
    EXPECT_LT(blue.left, viewLeft + 260 - 150);
    EXPECT_EQ(blue.top, green.top);  // no vertical move
    // The focused link is drawn with the focus colour over the tiles, at
    // the place the stream gave it.
    const Box focus = boxOf(*pointer, 0x3366CC);
    ASSERT_FALSE(focus.empty());
    EXPECT_NEAR(focus.left, viewLeft + 100, 2);
    EXPECT_NEAR(focus.top, viewTop + 175, 3);
    EXPECT_TRUE(boxOf(*before, 0x3366CC).empty());
}
