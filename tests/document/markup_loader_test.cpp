// Markup pages end to end: the direct load job fetches from nginx on
// loopback, the real loaders build the page, and each case checks the page
// that results (its text as the page extracts it, its links, form fields,
// delivered images, the deck action's timer), the style sheet and image
// fetches in nginx's access log (a second load is served by the cache),
// and a style sheet that never answers.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/peers.h"
#include "common/regex.h"
#include "common/recording_sink.h"
#include "document/loader_test_util.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "document/cache_access.h"
#include "document/cache_engine.h"
#include "document/error_page_loader.h"
#include "document/loader_factory.h"
#include "document/local_bean.h"
#include "document/markup_loader.h"
#include "document/resource_request.h"
#include "document/wap_script_action.h"
#include "layout/control.h"
#include "layout/region.h"
#include "layout/zv_page.h"
#include "net/socket_connection.h"
#include "render/font.h"
#include "render/image.h"
#include "support/work_queue.h"

namespace {

using vtest::kPng;
using vtest::PageSink;
using vtest::TestApp;

struct Loaded {
    MZVPage* page = nullptr;
    CString text;
    std::vector<CString> links;
    int images = 0, delivered = 0;
    int elapsedMs = 0;
};

size_t count(const std::string& s, const std::string& needle) {
    size_t n = 0;
    for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
    return n;
}

class MarkupLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerMarkupLoader();
        registerNonMarkupLoaders();
        MSocketConnection::setRetryPauseMs(10);
    }
    static void TearDownTestSuite() {
        for (int k = 0; k < MPageLoaderFactory::kKindCount; ++k)
            MPageLoaderFactory::registerMaker(MPageLoaderFactory::Kind(k), nullptr);
        MSocketConnection::setRetryPauseMs(1000);
        MWMLPageLoader::setStyleSheetWaitMs(0);
    }
    void SetUp() override {
        cache = std::make_unique<MCacheEngine>(CString::fromUtf8(dir.path() + "/"));
        cache->open();
        setActiveCacheEngine(cache.get());
        MResourceSettings::global().preReadOff = true;
    }
    void TearDown() override {
        MResourceSettings::global().preReadOff = false;
        setActiveCacheEngine(nullptr);
    }
    static bool startSite() {
        static const bool ok = [] {
            if (nginx.start() != vtest::PeerStart::Ok) return false;
            const std::string root = nginx.docRoot() + "/m";
            std::filesystem::create_directories(root);
            vtest::writeFile(root + "/dot.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
            vtest::writeFile(root + "/s.css",
                             "@import \"more.css\";\n.red { color: #ff0000 } td { font-weight: bold }\n");
            vtest::writeFile(root + "/more.css", "p { margin: 2px }\n");
            vtest::writeFile(root + "/page.html",
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
                             "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n"
                             "<html><head><title>Page one</title><link rel=\"stylesheet\" href=\"s.css\"/></head>"
                             "<body><p class=\"red\">Hello <b>mobile</b> world</p>"
                             "<a href=\"next.html\">next</a> <img src=\"dot.png\" width=\"10\" height=\"10\"/>"
                             "<img src=\"dot.png\"/><form action=\"go\"><input name=\"q\" value=\"v\"/></form>"
                             "<table><tr><td>cell A</td><td>cell B</td></tr></table></body></html>");
            // Flowing text, boxes, lists and a form (no image: a delivered one
            // has the page laid out again); and the same with tables and an image.
            const std::string flow =
                "<h1>Title</h1><p>Words <b>bold</b> <a href=\"x.html\">a link</a> and more words to wrap around"
                " the small screen once or twice over</p><p align=\"center\">centred line</p>"
                "<p style=\"text-align: right\">right</p><div style=\"background-color: #eeeeee; margin: 4px;"
                " padding: 3px\">boxed <i>text</i><br/>after a break</div><ul><li>one</li><li>two</li></ul>"
                "<ol><li>first</li></ol><hr/><pre>pre  formatted\n  lines</pre><blockquote>quoted</blockquote>"
                "<form action=\"go\">"
                "<input name=\"a\" value=\"v\"/><select name=\"s\"><option>o1</option></select>"
                "<textarea name=\"t\">x</textarea><input type=\"submit\" value=\"Go\"/></form>";
            const std::string head =
                "<?xml version=\"1.0\"?><html><head><style>.box { border: 1px solid #000;"
                " padding: 2px }</style></head><body>";
            vtest::writeFile(root + "/flow.html", head + flow + "<p class=\"box\">in a box</p></body></html>");
            vtest::writeFile(root + "/tables.html",
                             head + flow +
                                 "<img src=\"dot.png\" width=\"30\" height=\"20\"/><table border=\"1\"><tr><td>a wide "
                                 "first cell</td><td>b</td></tr>"
                                 "<tr><td colspan=\"2\">both</td></tr></table><p>after</p>"
                                 "<table width=\"100%\"><tr><td><table><tr><td>inner cell</td></tr>"
                                 "</table></td><td>x</td></tr></table></body></html>");
            vtest::writeFile(root + "/pre.html",
                             "<?xml version=\"1.0\"?><html><body><p><a href=\"other.html\">"
                             "other</a> <a href=\"n2.html\">\u4e0b\u4e00\u9875</a></p>"
                             "</body></html>");
            vtest::writeFile(root + "/n2.html", "<html><body><p>two</p></body></html>");
            vtest::writeFile(root + "/other.html", "<html><body><p>other</p></body></html>");
            // GBK, named only in the XML declaration.
            vtest::writeFile(root + "/gbk.html",
                             "<?xml version=\"1.0\" encoding=\"gbk\"?><html><body><p>"
                             "\xd6\xd0\xce\xc4</p></body></html>");
            vtest::writeFile(root + "/deck.wml",
                             "<?xml version=\"1.0\"?><wml><template><do type=\"prev\" label=\"Back\"><prev/></do>"
                             "</template><card id=\"one\"><p>First card</p></card>"
                             "<card id=\"two\" ontimer=\"#one\"><timer value=\"50\"/><p>Second card $(missing)</p>"
                             "</card></wml>");
            vtest::writeFile(root + "/slowcss.html",
                             "<?xml version=\"1.0\"?><html><head><link rel=\"stylesheet\" href=\"" +
                                 odd().url("/stall-head") + "\"/></head><body><p>still shown</p></body></html>");
            return true;
        }();
        return ok;
    }
    static vtest::ScriptPeer& odd() {
        static vtest::ScriptPeer peer;
        static bool started = peer.start() == vtest::PeerStart::Ok;
        (void)started;
        return peer;
    }

    Loaded load(const std::string& url, PageSink& sink) {
        MPageRequest req;
        req.url = CString::fromUtf8(url);
        const auto t0 = std::chrono::steady_clock::now();
        vtest::runDirectJob(sink, req);
        Loaded out;
        out.elapsedMs =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        if (sink.pages.empty()) return out;
        out.page = sink.pages[0];
        out.page->getText(out.text, page_text::kWholePage);
        auto g = out.page->lock();
        for (int i = 0; i < out.page->resourceCount(); ++i)
            if (auto* l = dynamic_cast<MLinkControl*>(out.page->resourceAt(i))) out.links.push_back(l->getTarget());
        for (int i = 0; i < out.page->regionCount(); ++i) {
            if (out.page->regionAt(i)->getKind() != REGION_IMAGE) continue;
            ++out.images;
            out.delivered += static_cast<MImageRegion*>(out.page->regionAt(i))->image() != nullptr;
        }
        return out;
    }

    TestApp app;
    vtest::TempDir dir{"vorla-markup-cache"};
    std::unique_ptr<MCacheEngine> cache;
    static vtest::NginxPeer nginx;
};
vtest::NginxPeer MarkupLoaderTest::nginx;

TEST_F(MarkupLoaderTest, XhtmlPageWithSheetImagesFormAndTable) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PageSink sink;
        Loaded p = load(nginx.url("/m/page.html"), sink);
        ASSERT_TRUE(p.page);
        ASSERT_EQ(sink.pages.size(), 1u);
        for (const char16_t* t : {u"Hello mobile world", u"next", u"cell A", u"cell B"})
            EXPECT_GE(p.text.Find(t), 0) << CString(t) << "\n" << p.text;
        EXPECT_EQ(p.page->title, u"Page one");
        EXPECT_NE(std::find(p.links.begin(), p.links.end(), CString::fromUtf8(nginx.url("/m/next.html"))),
                  p.links.end());
        CString q;
        EXPECT_TRUE(p.page->getFieldValue(u"q", q));
        EXPECT_EQ(q, u"v");
        EXPECT_EQ(p.images, 2);
        EXPECT_EQ(p.delivered, 2) << "both sizes of the one image address got the picture";
    }
    // The second load took the sheet, the import and the image from the cache.
    // nginx writes its log line after the answer: the test's own request
    // after the loads shows when every line of theirs is there.
    ASSERT_TRUE(nginx.logSentinel());
    const std::string log = nginx.accessLog();
    EXPECT_EQ(count(log, "GET /m/page.html"), 2u);
    EXPECT_EQ(count(log, "GET /m/s.css"), 1u);
    EXPECT_EQ(count(log, "GET /m/more.css"), 1u);
    EXPECT_EQ(count(log, "GET /m/dot.png"), 1u);
}

// The page comes from the loader laid out for good: laying it out again at
// the same width moves nothing, on pages with and without tables. The load
// lays the whole page out again only for a picture that came after the page
// was read (its place holder was another size); tables are settled where
// they close, and a picture that comes while the page is read goes in then.
TEST_F(MarkupLoaderTest, TheLoadersLayoutIsFinal) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    // Empty lines take the page font's size, as in the program.
    struct SizedApp : TestApp {
        int getPageFontSize() override { return getPageFont()->getSize(); }
    } sized;
    // A page that comes in two parts 300 ms apart, its picture in the first
    // and a table in the second (the first part reaches past what the job
    // reads before it picks the loader, so the page is typeset as it comes).
    const std::string first = "<?xml version=\"1.0\"?><html><head><!-- " + std::string(2100, 'x') +
                              " --></head><body><p><img src=\"" + nginx.url("/m/dot.png") +
                              "\" alt=\"a dot\"/> words</p>";
    std::string second =
        "<table><tr><td>a wide first cell</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"
        "<p>after</p></body></html><!-- ";
    second += std::string(first.size() - second.size() - 4, 'y') + " -->";
    odd().setCanned("early.html", first + second);
    const struct {
        std::string url;
        uint64_t passes;  // at most: a picture that beats the page's end needs none
    } cases[] = {{nginx.url("/m/flow.html"), 0},
                 {nginx.url("/m/tables.html"), 1},
                 {odd().url("/slow-page/early.html?head=0&pieces=2&every=300"), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        PageSink sink;
        const uint64_t before = MZVPage::layoutPasses();
        Loaded p = load(c.url, sink);
        ASSERT_TRUE(p.page);
        EXPECT_LE(MZVPage::layoutPasses() - before, c.passes);
        EXPECT_EQ(p.delivered, p.images);
        auto geometry = [&] {
            std::vector<std::array<int, 4>> out;
            auto g = p.page->lock();
            for (int i = 0; i < p.page->regionCount(); ++i) {
                MRegion* r = p.page->regionAt(i);
                out.push_back({r->x, r->y, r->width, r->height});
            }
            for (MRegion* r : p.page->floatingRef()) out.push_back({r->x, r->y, r->width, r->height});
            out.push_back({p.page->contentWidth, p.page->contentHeight, 0, 0});
            return out;
        };
        const auto once = geometry();
        ASSERT_GT(once.size(), 10u);
        p.page->layout();
        const auto again = geometry();
        ASSERT_EQ(once.size(), again.size());
        for (size_t i = 0; i < once.size(); ++i)
            EXPECT_EQ(once[i], again[i]) << "region " << i << " of " << once.size();
    }
}

// The body's tags are gone once typeset, yet the next-page link is still
// read ahead (and only that link), as nginx's log shows.
TEST_F(MarkupLoaderTest, TheNextPageLinkIsReadAhead) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    MResourceSettings::global().preReadOff = false;
    PageSink sink;  // the page outlives the read-ahead, which reports to it
    Loaded p = load(nginx.url("/m/pre.html"), sink);
    ASSERT_TRUE(p.page);
    EXPECT_TRUE(vtest::waitFor([&] { return count(nginx.accessLog(), "GET /m/n2.html") == 1; }));
    tovalib::MWorkQueue* pool = tovalib::MWorkQueue::instance();
    EXPECT_TRUE(vtest::waitFor([&] { return pool->queuedCount() == 0 && pool->idleCount() == pool->workerCount(); }));
    EXPECT_EQ(count(nginx.accessLog(), "GET /m/other.html"), 0u);
}

TEST_F(MarkupLoaderTest, GbkNamedInTheDeclaration) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    PageSink sink;
    Loaded p = load(nginx.url("/m/gbk.html"), sink);
    ASSERT_TRUE(p.page);
    EXPECT_GE(p.text.Find(u"中文"), 0) << p.text;
}

// The charset named in the header or in the XML declaration, given by a
// byte-order mark, or nowhere (UTF-8 then): the page text is the same Chinese.
TEST_F(MarkupLoaderTest, CharsetsFromEveryPlace) {
    vtest::ScriptPeer& peer = odd();
    const std::string gbk = "\xd6\xd0\xce\xc4";  // 中文
    const std::string decl = "<?xml version=\"1.0\"?>";
    auto answer = [](const std::string& type, const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    std::u16string u16 = u"<?xml version=\"1.0\"?><html><body><p>中文</p></body></html>";
    std::string utf16 = "\xff\xfe";
    for (char16_t c : u16) utf16 += char(c & 0xff), utf16 += char(c >> 8);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"header", answer("text/html; charset=gbk", decl + "<html><body><p>" + gbk + "</p></body></html>")},
        {"declaration", answer("text/html", "<?xml version=\"1.0\" encoding=\"GB2312\"?><html><body><p>" + gbk +
                                                "</p></body></html>")},
        {"nowhere", answer("text/vnd.wap.wml", "<wml><card><p>\xe4\xb8\xad\xe6\x96\x87</p></card></wml>")},
        {"bom", answer("application/xhtml+xml", utf16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.setCanned(c.name, c.bytes);
        PageSink sink;
        Loaded p = load(peer.url(std::string("/raw/") + c.name), sink);
        ASSERT_TRUE(p.page);
        EXPECT_GE(p.text.Find(u"中文"), 0) << p.text;
    }
}

// An XHTML page is typeset as it is read: what came before the server
// stalled is on the announced page while the rest of the body is awaited.
TEST_F(MarkupLoaderTest, APageShowsWhatCameBeforeTheRestOfItsBody) {
    vtest::ScriptPeer& peer = odd();
    // Past the bytes the job looks at before it picks the loader.
    const std::string body = "<?xml version=\"1.0\"?><html><head><title>Streamed</title><!-- " +
                             std::string(2000, 'x') +
                             " --></head><body><p>First screen words</p><p>more <b>words</b></p><p>";
    peer.setCanned(
        "first",
        "HTTP/1.1 200 OK\r\nContent-Type: application/xhtml+xml; charset=utf-8\r\nContent-Length: 100000\r\n\r\n" +
            body);
    PageSink sink;
    MLocalBeanEx* job = vtest::startDirectJob(sink, peer.url("/raw-stall/first"));
    ASSERT_TRUE(job);
    const bool shown = vtest::waitFor([&] {
        std::lock_guard<std::mutex> g(sink.m);
        return !sink.pages.empty() && sink.text().Find(u"more words") >= 0;
    });
    EXPECT_TRUE(shown);
    {
        std::lock_guard<std::mutex> g(sink.m);
        EXPECT_FALSE(sink.finished);
        EXPECT_GE(sink.text().Find(u"First screen words"), 0) << sink.text();
    }
    job->cancel();
    {
        std::unique_lock<std::mutex> l(sink.m);
        EXPECT_TRUE(sink.cv.wait_for(l, std::chrono::seconds(60), [&] { return sink.finished; }));
    }
    vtest::releaseEndedJob(job);
}

// The page keeps the bytes it came as (for saving it, and a deck's other
// cards), whether its length was announced or it came in chunks; a page
// announced past what is kept keeps none.
TEST_F(MarkupLoaderTest, APageKeepsTheBytesItCameAs) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    const std::string small = vtest::readFile(nginx.docRoot() + "/m/page.html");
    std::string large = "<?xml version=\"1.0\"?><html><body><p>Large</p>";
    while (large.size() <= MWMLPageLoader::kMaxKeptDeck) large += "<p>more words of a long page</p>";
    large += "</body></html>";
    vtest::writeFile(nginx.docRoot() + "/m/large.html", large);
    std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < small.size(); at += 100) {
        const std::string piece = small.substr(at, 100);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    odd().setCanned("chunked-page", chunked + "0\r\n\r\n");
    struct Case {
        std::string url, kept;
    } cases[] = {
        {nginx.url("/m/page.html"), small}, {odd().url("/raw/chunked-page"), small}, {nginx.url("/m/large.html"), ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        PageSink sink;
        Loaded p = load(c.url, sink);
        ASSERT_TRUE(p.page);
        const std::vector<uint8_t>* bytes = p.page->getSourceData();
        EXPECT_EQ(bytes ? std::string(bytes->begin(), bytes->end()) : std::string(), c.kept);
    }
}

// A style element in the body that imports a sheet which never answers: the
// loader waits for it with the page let go, so the window can draw what is
// there meanwhile.
TEST_F(MarkupLoaderTest, ASheetImportedFromTheBodyIsAwaitedWithThePageLetGo) {
    vtest::ScriptPeer& peer = odd();
    MWMLPageLoader::setStyleSheetWaitMs(4000);
    peer.setCanned("import.xhtml",
                   "HTTP/1.1 200 OK\r\nContent-Type: application/xhtml+xml\r\n\r\n"
                   "<?xml version=\"1.0\"?><html><body><p>Before the sheet</p><style>@import \"" +
                       peer.url("/stall-head") + "\";</style><p>After the sheet</p></body></html>");
    const size_t asked = peer.requests().size();
    PageSink sink;
    MLocalBeanEx* job = vtest::startDirectJob(sink, peer.url("/raw/import.xhtml"));
    ASSERT_TRUE(job);
    auto importAsked = [&] {
        const std::vector<std::string> all = peer.requests();
        for (size_t i = asked; i < all.size(); ++i)
            if (all[i].find("stall-head") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(vtest::waitFor(importAsked));
    MZVPage* page = nullptr;
    {
        std::lock_guard<std::mutex> g(sink.m);
        ASSERT_FALSE(sink.pages.empty());
        EXPECT_FALSE(sink.finished) << "the import was still awaited";
        page = sink.pages[0];
    }
    EXPECT_TRUE(vtest::waitFor([&] { return page->tryLock().owns_lock(); }, 1000)) << "the page was held";
    {
        std::unique_lock<std::mutex> l(sink.m);
        EXPECT_TRUE(sink.cv.wait_for(l, std::chrono::seconds(60), [&] { return sink.finished; }));
        EXPECT_GE(sink.text().Find(u"After the sheet"), 0) << sink.text();
    }
    vtest::releaseEndedJob(job);
    MWMLPageLoader::setStyleSheetWaitMs(0);
}

TEST_F(MarkupLoaderTest, DeckShowsTheNamedCardAfterTheTemplate) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    PageSink sink;
    Loaded p = load(nginx.url("/m/deck.wml#two"), sink);
    ASSERT_TRUE(p.page);
    EXPECT_GE(p.text.Find(u"Second card"), 0) << p.text;
    EXPECT_LT(p.text.Find(u"First card"), 0) << p.text;
    EXPECT_LT(p.text.Find(u"$"), 0) << "an unknown variable vanishes in a deck";
    EXPECT_GE(p.text.Find(u"Back"), 0) << "the template's do comes first";
    auto* action = dynamic_cast<MWapScriptAction*>(p.page->getScriptAction());
    ASSERT_TRUE(action);
    EXPECT_EQ(action->timerValue(), 5000);
}

// A page cut short, by its byte cap or by the load's time running out
// while it is typeset, shows what it has and says so in its last line.
TEST_F(MarkupLoaderTest, ACutPageSaysSo) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    std::string big = "<?xml version=\"1.0\"?><html><body><p>Big start</p>";
    for (int i = 0; i < 300000; ++i) big += "<span>w</span>";
    vtest::writeFile(nginx.docRoot() + "/m/big.html", big + "<p>Big end</p></body></html>");
    struct Case {
        int64_t bytes;
        int timeMs;
    } cases[] = {{4000, 0}, {0, 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        MLocalBeanEx::setPageLimits(c.bytes, c.timeMs);
        // However fast this machine typesets, the time case reads a clock
        // an hour on: the cap has run out by the first look.
        if (c.timeMs)
            MWMLPageLoader::setTypesetClock([] { return std::chrono::steady_clock::now() + std::chrono::hours(1); });
        PageSink sink;
        Loaded p = load(nginx.url("/m/big.html"), sink);
        MLocalBeanEx::setPageLimits(0, 0);
        MWMLPageLoader::setTypesetClock(nullptr);
        ASSERT_TRUE(p.page);
        EXPECT_GE(p.text.Find(u"Big start"), 0);
        EXPECT_LT(p.text.Find(u"Big end"), 0);
        const int note = p.text.Find(MWMLPageLoader::kIncompleteNote);
        EXPECT_GE(note, 0);
        EXPECT_EQ(p.text.Mid(note).Trim(), CString(MWMLPageLoader::kIncompleteNote)) << "the last line";
        EXPECT_TRUE(p.page->incomplete);
        if (c.timeMs) {
            EXPECT_LT(p.elapsedMs, c.timeMs + 4000);
        }
    }
    // A whole page says nothing of the kind.
    PageSink sink;
    Loaded whole = load(nginx.url("/m/page.html"), sink);
    ASSERT_TRUE(whole.page);
    EXPECT_LT(whole.text.Find(MWMLPageLoader::kIncompleteNote), 0);
    EXPECT_FALSE(whole.page->incomplete);
}

// The load stopped once its bytes are all read but before its tags are all
// typeset (the typesetting clock, first read at the 256th tag, stops it):
// the page shows its start and says it was cut, a deck as a streamed page.
IPageLoader* g_stopAtFirstLook = nullptr;

TEST_F(MarkupLoaderTest, AStopWhileThePageIsTypesetLeavesItMarkedCut) {
    std::string lines;
    for (int i = 0; i < 400; ++i) lines += "<p>Line " + std::to_string(i) + "</p>";
    struct Case {
        const char* type;
        std::string markup;
    } cases[] = {
        {"text/vnd.wap.wml", "<wml><card id=\"c\">" + lines + "<p>Last line</p></card></wml>"},
        {"application/xhtml+xml", "<html><body>" + lines + "<p>Last line</p></body></html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        LoadResponse response;
        response.url = u"http://127.0.0.1/stopped";
        response.contentType = CString::fromUtf8(c.type);
        response.contentLength = int32_t(c.markup.size());
        MByteArrayStream bytes(c.markup.data(), int(c.markup.size()), true);
        MPageRequest request;
        request.url = response.url;
        PageSink sink;
        MWMLPageLoader loader;
        g_stopAtFirstLook = &loader;
        MWMLPageLoader::setTypesetClock([] {
            g_stopAtFirstLook->cancel();
            return std::chrono::steady_clock::now();
        });
        loader.load(&response, &bytes, &sink, &request);
        MWMLPageLoader::setTypesetClock(nullptr);
        ASSERT_EQ(sink.pages.size(), 1u);
        const CString text = sink.text();
        EXPECT_GE(text.Find(u"Line 0"), 0) << text;
        EXPECT_LT(text.Find(u"Last line"), 0) << text;
        EXPECT_GE(text.Find(MWMLPageLoader::kIncompleteNote), 0) << text;
        EXPECT_TRUE(sink.pages[0]->incomplete);
    }
}

TEST_F(MarkupLoaderTest, AStyleSheetThatNeverAnswersDoesNotHoldThePage) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    MWMLPageLoader::setStyleSheetWaitMs(1000);
    PageSink sink;
    Loaded p = load(nginx.url("/m/slowcss.html"), sink);
    MWMLPageLoader::setStyleSheetWaitMs(0);
    ASSERT_TRUE(p.page);
    EXPECT_GE(p.text.Find(u"still shown"), 0) << p.text;
    EXPECT_LT(p.elapsedMs, 4000);
}

}  // namespace

// A page's pictures from one host share connections: eight pictures asked
// at once take no more connections than the workers that fetch them, and
// each of them reaches the page.
TEST_F(MarkupLoaderTest, APagesPicturesShareConnections) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    std::string body = "<?xml version=\"1.0\"?><html><body><p>pictures</p>";
    for (int k = 0; k < 8; ++k) {
        const std::string name = "pic" + std::to_string(k) + ".png";
        vtest::writeFile(nginx.docRoot() + "/m/" + name, std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
        body += "<img src=\"" + name + "\" alt=\"p" + std::to_string(k) + "\"/>";
    }
    vtest::writeFile(nginx.docRoot() + "/m/pictures.html", body + "</body></html>");
    MSocketConnection::closeIdleConnections();
    PageSink sink;
    Loaded p = load(nginx.url("/m/pictures.html"), sink);
    ASSERT_TRUE(p.page);
    EXPECT_EQ(p.images, 8);
    EXPECT_EQ(p.delivered, 8);
    ASSERT_TRUE(nginx.logSentinel());
    const std::string log = nginx.accessLog();
    std::set<std::string> connections;
    size_t asked = 0;
    std::regex line("\"GET /m/pic\\d\\.png HTTP/1.1\" 200 [^\n]* conn=(\\d+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it, ++asked)
        connections.insert((*it)[1]);
    EXPECT_EQ(asked, 8u);
    EXPECT_GE(connections.size(), 1u);
    EXPECT_LE(connections.size(), size_t(tovalib::MWorkQueue::kPoolSize)) << log;
    MSocketConnection::closeIdleConnections();
}
