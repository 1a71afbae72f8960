// What a user meets on a page, in the real program driven by scripted input
// against nginx on loopback: pictures that come late or never, links to
// named places of the page, the card events of WML decks (over HTTP and from
// files) and inputs hidden by a style rule. Each check reads what nginx
// logged (which requests came), the text dump and the screenshot's pixels.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "platform/png.h"

namespace {

vtest::NginxPeer& site() { return vtest::fixtureSite(); }

std::string url(const std::string& page) { return vtest::fixtureUrl(page); }
std::string fileUrl(const std::string& page) { return std::string("file://") + VORLA_FIXTURES "/site/" + page; }

// Requests nginx logged for the path ("GET /site/x.wml ").
int logged(const std::string& request) {
    const std::string log = site().accessLog();
    int n = 0;
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) ++n;
    return n;
}

platform::SurfacePtr decodeFile(const std::string& path) {
    const std::string bytes = vtest::readFile(path);
    return platform::decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Pixels of exactly this colour. pic.png is sky blue (120, 170, 230) over
// grass green (60, 150, 60).
constexpr uint32_t kSky = 0x78AAE6, kGrass = 0x3C963C;
int pixelsOf(const platform::Surface& s, uint32_t rgb) {
    int n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) n += (s.pixel(x, y) & 0xFFFFFF) == rgb;
    return n;
}
int skyPixels(const platform::Surface& s) { return pixelsOf(s, kSky); }

bool has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

}  // namespace

// A picture without a size that comes seconds after its page still shows; a
// failed one keeps its alt text in its frame, or a bare frame, and both stay
// links a tap follows.
TEST(PageRoad, PicturesShowAndFailedOnesStayTappableLinks) {
    VORLA_START_FIXTURE_SITE();
    const int slow = logged("GET /slow/site/pic.png "), second = logged("GET /site/second.xhtml ");
    const vtest::AppRun r = vtest::runApp(url("images.xhtml"),
                                          "screenshot shown.png\n"
                                          "dump-text shown.txt\n"
                                          "tap 9 100\n"  // the bare frame of the second failed picture
                                          "dump-text second.txt\n"
                                          "key Back\n"  // back
                                          "dump-text back.txt\n"
                                          "tap 20 12\n");  // the alt text of the first
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(logged("GET /slow/site/pic.png "), slow + 1);
    const std::string shown = vtest::readFile(r.file("shown.txt"));
    EXPECT_EQ(shown,
              "Broken picture link\n"
              "A slow picture without a size:\n"
              "Below: a broken picture without words.\n")
        << shown;
    const platform::SurfacePtr png = decodeFile(r.file("shown.png"));
    ASSERT_TRUE(png);
    EXPECT_GT(skyPixels(*png), 600);
    EXPECT_GT(pixelsOf(*png, kGrass), 300);
    // The frames: the alt text's at the top, the bare one under the last line.
    EXPECT_GT(vtest::inkIn(*png, 0, 0, 130, 25), 200);
    EXPECT_GT(vtest::inkIn(*png, 0, 92, 20, 110), 20);
    EXPECT_EQ(vtest::inkIn(*png, 25, 92, vtest::kPageRight, vtest::kPageBottom), 0);

    EXPECT_TRUE(has(vtest::readFile(r.file("second.txt")), "This is the second page."));
    EXPECT_TRUE(has(vtest::readFile(r.file("back.txt")), "Broken picture link"));
    EXPECT_TRUE(has(r.text, "This is the second page.")) << r.text;
    EXPECT_GE(logged("GET /site/second.xhtml "), second + 1);
}

// A link to a named place of the page scrolls there without a request, back
// returns to where the page stood; an address with a fragment opens there.
TEST(PageRoad, AnchorsScrollWithoutARequestAndBackReturns) {
    VORLA_START_FIXTURE_SITE();
    const int pages = logged("GET /site/anchors.xhtml ");
    // The page opens with its first link, "Jump to the end", focused.
    vtest::AppRun r = vtest::runApp(url("anchors.xhtml"),
                                    "screenshot top.png\n"
                                    "key Enter\n"
                                    "screenshot jumped.png\n"
                                    "key Back\n"  // back
                                    "screenshot back.png\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(logged("GET /site/anchors.xhtml "), pages + 1) << site().accessLog();
    const platform::SurfacePtr top = decodeFile(r.file("top.png")), jumped = decodeFile(r.file("jumped.png")),
                               back = decodeFile(r.file("back.png"));
    ASSERT_TRUE(top && jumped && back);
    // The picture at the end shows only once the page went there.
    EXPECT_EQ(skyPixels(*top), 0);
    EXPECT_GT(skyPixels(*jumped), 600);
    EXPECT_EQ(skyPixels(*back), 0);
    EXPECT_GT(vtest::inkIn(*back, 0, 0, 240, 30), 200);  // the heading is back at the top
    EXPECT_TRUE(vtest::readFile(r.file("back.png")) == vtest::readFile(r.file("top.png")));

    r = vtest::runApp(url("anchors.xhtml#end"));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(logged("GET /site/anchors.xhtml "), pages + 2);
    const platform::SurfacePtr opened = r.png();
    ASSERT_TRUE(opened);
    EXPECT_GT(skyPixels(*opened), 600);
}

// Card events of decks over HTTP and from files: the enter-forward task (as
// an onevent and as the card's attribute) runs before the run ends, a go to
// "#card" shows that card without fetching the deck again and with the
// variables its setvar set, an enter-forward refresh shows the value it set,
// the timer fires once its time has passed, and a negative timer never does.
TEST(PageRoad, CardEventsRunOnDecksFromTheNetworkAndFromFiles) {
    VORLA_START_FIXTURE_SITE();
    struct Case {
        std::string page;
        std::string script;
        std::string shows, gone;
        int fetches;  // requests nginx gets for the deck (0 from a file)
    } cases[] = {
        {"enter.wml", "", "Set by the entry task.", "Card one words.", 1},
        {"enterattr.wml", "", "Card two entered.", "Card one words.", 1},
        {"refresh.wml", "", "Mood: refreshed.", "Mood: .", 2},  // the refresh reloads
        {"timer.wml", "wait 3000\n", "The timer went off.", "Waiting for the timer.", 1},
        {"negtimer.wml", "wait 3000\n", "No timer here.", "The timer went off.", 1},
        // The user's own go to another card: the deck is not fetched again.
        {"deck.wml", "key Enter\n", "Second card words.", "First card words.", 1},
    };
    for (const bool fromFile : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE((fromFile ? "file " : "http ") + c.page);
            const std::string request = "GET /site/" + c.page + " ";
            const int before = logged(request);
            const vtest::AppRun r = vtest::runApp(fromFile ? fileUrl(c.page) : url(c.page), c.script);
            ASSERT_EQ(r.status, 0) << r.errors;
            EXPECT_TRUE(has(r.text, c.shows)) << r.text;
            EXPECT_EQ(r.text.find(c.gone), std::string::npos) << r.text;
            EXPECT_EQ(logged(request), before + (fromFile ? 0 : c.fetches)) << site().accessLog();
            const platform::SurfacePtr png = r.png();
            ASSERT_TRUE(png);
            EXPECT_GT(vtest::inkIn(*png, 0, 0, 240, 20), 50);
            EXPECT_EQ(vtest::inkIn(*png, 0, 60, vtest::kPageRight, vtest::kPageBottom), 0);
        }
    // Without time passing the timer has not fired: the run ends on the card.
    const vtest::AppRun early = vtest::runApp(url("timer.wml"));
    EXPECT_TRUE(has(early.text, "Waiting for the timer.")) << early.text;
}

// An input hidden by a rule on its id or its class is neither drawn nor in
// the page's text; the one no rule hides is.
TEST(PageRoad, AStyleRuleOnAnInputsIdOrClassHidesIt) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(url("hidden.xhtml"));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "Fields:\nShown value\n");
    const platform::SurfacePtr png = r.png();
    ASSERT_TRUE(png);
    EXPECT_GT(vtest::inkIn(*png, 0, 15, 240, 40), 200);                              // the shown field
    EXPECT_EQ(vtest::inkIn(*png, 0, 42, vtest::kPageRight, vtest::kPageBottom), 0);  // nothing under it
}

// Cards that send each other on as they are entered (two cards of one deck,
// or two decks over HTTP) stop after as many loads as a redirect chain may
// take, on the error page a redirect loop gets; the program then ends by
// itself and fetches nothing more while it waits, and Back shows a card that
// stays put. A clock card its timer keeps refreshing, reached at the end of
// a long chain, ticks on.
TEST(PageRoad, CardsThatSendEachOtherOnStopOnTheRedirectLoopError) {
    VORLA_START_FIXTURE_SITE();
    vtest::AppOptions options;  // a loop left running is killed (status -1)
    const int a = logged("GET /site/loopa.wml "), b = logged("GET /site/loopb.wml ");
    vtest::AppRun r = vtest::runApp(url("loopa.wml"),
                                    "wait 3000\n"
                                    "dump-text error.txt\n"
                                    "key Back\n"
                                    "wait 3000\n",
                                    options);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string error = vtest::readFile(r.file("error.txt"));
    EXPECT_TRUE(has(error, "Open page error")) << error;
    EXPECT_NE(error.find("too many redirects"), std::string::npos) << error;
    // The first load and ten hops: six of deck A, five of deck B, and none later.
    EXPECT_EQ(logged("GET /site/loopa.wml ") - a, 6) << site().accessLog();
    EXPECT_EQ(logged("GET /site/loopb.wml ") - b, 5) << site().accessLog();
    EXPECT_TRUE(has(r.text, "Deck A card.")) << r.text;  // the last one reached

    const int decks = logged("GET /site/loop.wml ");
    r = vtest::runApp(url("loop.wml"), "", options);
    ASSERT_EQ(r.status, 2) << r.errors;  // the run ended by itself, on an error page
    EXPECT_TRUE(has(r.text, "Open page error")) << r.text;
    EXPECT_EQ(logged("GET /site/loop.wml ") - decks, 1);  // the cards come from the deck in hand

    // Nine hops to the clock card, then its timer refreshes it every two
    // seconds: the timer's loads are no hops, so no error comes.
    const int clock = logged("GET /site/clock.wml ");
    r = vtest::runApp(url("clock.wml"), "wait 7000\n", options);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(has(r.text, "Clock card.")) << r.text;
    EXPECT_GE(logged("GET /site/clock.wml ") - clock, 1 + 3) << site().accessLog();
}

// A picture and a style sheet fresh for a day are fetched once: the next
// start of the program serves both from its cache (nginx logs no second
// request), as it shows them.
TEST(PageRoad, FreshPicturesAndSheetsComeFromTheCacheAfterARestart) {
    VORLA_START_FIXTURE_SITE();
    const std::string dir = site().docRoot() + "/daycache";
    std::filesystem::create_directories(dir);
    vtest::writeFile(dir + "/sheet.css", "p.note { color: #C02020; }\n");
    vtest::writeFile(
        dir + "/page.xhtml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Day</title>"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"/daylong/daycache/sheet.css\"/></head>"
        "<body><p class=\"note\">Red words.</p>"
        "<p><img src=\"/daylong/site/pic.png\" alt=\"pic\" width=\"48\" height=\"32\"/></p></body></html>");
    const std::string picture = "GET /daylong/site/pic.png ", sheet = "GET /daylong/daycache/sheet.css ";
    const int pictures = logged(picture), sheets = logged(sheet);
    vtest::TempDir profile("vorla-day-cache");
    vtest::AppOptions o;
    o.profile = profile.path();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const vtest::AppRun r = vtest::runApp(site().url("/daycache/page.xhtml"), "", o);
        ASSERT_EQ(r.status, 0) << r.errors;
        auto png = r.png();
        ASSERT_TRUE(png);
        EXPECT_GT(skyPixels(*png), 100);
        EXPECT_GT(pixelsOf(*png, 0xC02020), 10);
        EXPECT_EQ(logged(picture) - pictures, 1) << site().accessLog();
        EXPECT_EQ(logged(sheet) - sheets, 1) << site().accessLog();
    }
}

// A picture opened as a page that cannot be decoded shows its address in
// its place; a good one shows the picture.
TEST(PageRoad, AnUndecodablePictureOpenedAsAPageShowsItsAddress) {
    VORLA_START_FIXTURE_SITE();
    const std::string dir = site().docRoot() + "/daycache";
    std::filesystem::create_directories(dir);
    vtest::writeFile(dir + "/broken.png", "these bytes are no picture at all");
    const std::string address = site().url("/daycache/broken.png");
    const vtest::AppRun r = vtest::runApp(address);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find(address), std::string::npos) << r.text;
    const vtest::AppRun good = vtest::runApp(url("pic.png"));
    ASSERT_EQ(good.status, 0) << good.errors;
    auto png = good.png();
    ASSERT_TRUE(png);
    EXPECT_GT(skyPixels(*png), 100);
}

// A picture over plain http goes out like the page's own request would: the
// page as its Referer, the program's User-Agent, the cookie the page's answer
// set. It shows, and the program does not open the libcurl transport for it
// (the dynamic linker's own log of what it loads says so).
TEST(PageRoad, AnHttpPictureIsFetchedWithThePagesCookieWithoutTheTransportLibrary) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    const std::string markup = vtest::xhtmlPage(
        "Pic", "<p>Over http</p><p><img src=\"/page/road-pic.png\" alt=\"pic\" width=\"48\" height=\"32\"/></p>");
    peer.setCanned("road-page",
                   "HTTP/1.1 200 OK\r\nContent-Type: application/xhtml+xml\r\nSet-Cookie: road=pic42; Path=/\r\n"
                   "Content-Length: " +
                       std::to_string(markup.size()) + "\r\nConnection: close\r\n\r\n" + markup);
    peer.setCanned("road-pic.png", vtest::readFile(VORLA_FIXTURES "/site/pic.png"));
    const size_t before = vtest::pageRequests("road-pic.png").size();
    const std::string page = peer.url("/raw/road-page");
    vtest::AppRun r;
    {
        vtest::ScopedEnv linkerLog("LD_DEBUG", "files");
        r = vtest::runApp(page);
    }
    ASSERT_EQ(r.status, 0) << r.errors;
    auto png = r.png();
    ASSERT_TRUE(png);
    EXPECT_GT(skyPixels(*png), 100);
    const auto requests = vtest::pageRequests("road-pic.png", before);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Referer"), page);
    EXPECT_EQ(requests[0].header("Cookie"), "road=pic42");
    EXPECT_NE(requests[0].header("User-Agent"), "");
    ASSERT_NE(r.errors.find("file=libc.so.6"), std::string::npos) << "no log of the dynamic linker";
    EXPECT_EQ(r.errors.find("libcurl"), std::string::npos);
}
