// Resource requests through a real cache folder against real peers: nginx
// for ordinary answers (a second request must be a cache hit, seen in the
// access log as one fetch only), the scripted server for caching headers
// and for bodies that lie, break or never end. Pre-reading follows
// next-page links of a real deck served by nginx.
#include "platform/command_ids.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "common/fake_shell.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "document/cache_access.h"
#include "document/cache_engine.h"
#include "document/resource_request.h"
#include "layout/zv_page.h"
#include "net/inet_connection.h"
#include "net/socket_connection.h"
#include "platform/tls.h"
#include "render/image.h"

namespace {

const char kCss[] = "p { color: #ff0000 }\n.note { font-weight: bold }\n";
// A 1x1 red PNG, made with Python's zlib and struct.
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                              0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92,
                              0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// nginx writes a log line after its answer: the count once a request of
// the test's own, made after the program's, is in the log, so that one
// line too many would show.
size_t logged(vtest::NginxPeer& nginx, const std::string& needle) {
    EXPECT_TRUE(nginx.logSentinel());
    return count(nginx.accessLog(), needle);
}

// The size of the picture a request delivered, "none" without one.
std::string deliveredSize(MImgRequest* request) {
    std::unique_ptr<MImage> picture = request->takeImage();
    if (!picture) return "none";
    int w = 0, h = 0;
    picture->getSize(&w, &h);
    return std::to_string(w) + "x" + std::to_string(h);
}

class ResourceRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        MSocketConnection::setRetryPauseMs(10);
        MWinInetConnection::setRetryPauseMs(10);
    }
    static void TearDownTestSuite() {
        MSocketConnection::setRetryPauseMs(1000);
        MWinInetConnection::setRetryPauseMs(1000);
    }
    void SetUp() override {
        cache = std::make_unique<MCacheEngine>(CString::fromUtf8(dir.path() + "/"));
        cache->open();
        setActiveCacheEngine(cache.get());
        auto& s = MResourceSettings::global();
        s.imageCacheOn = true;
        s.preReadOff = false;
        s.preReadImages = false;
        s.preReadDepth = 1;
    }
    void TearDown() override {
        tovalib::MWorkQueue::instance();  // requests posted by a test are done by now
        setActiveCacheEngine(nullptr);
        cache.reset();
    }
    static bool startSite() {
        static const bool ok = [] {
            if (nginx.start() != vtest::PeerStart::Ok) return false;
            platform::setTlsExtraCaFile(nginx.caFile());
            const std::string root = nginx.docRoot() + "/res";
            std::filesystem::create_directories(root);
            vtest::writeFile(root + "/a.css", kCss);
            vtest::writeFile(root + "/dot.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
            // The same picture with bytes after its end, more than the cache
            // keeps of one item.
            vtest::writeFile(root + "/big.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng) +
                                                    std::string(MCacheEngine::kSizeDropLimit + 1, '\0'));
            return true;
        }();
        return ok;
    }

    vtest::TempDir dir{"vorla-res-cache"};
    std::unique_ptr<MCacheEngine> cache;
    static vtest::NginxPeer nginx;
};
vtest::NginxPeer ResourceRequestTest::nginx;

TEST_F(ResourceRequestTest, StyleSheetsAndImagesAreCachedAndHitTheSecondTime) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    const CString css = CString::fromUtf8(nginx.url("/res/a.css"));
    MCSSLinkRequest* first = MCSSLinkRequest::create();
    first->setUrl(css, u"http://127.0.0.1/page");
    first->complete();
    EXPECT_EQ(first->state(), MFileDataResourceRequest::kStateDone);
    EXPECT_FALSE(first->cacheHit());
    EXPECT_EQ(first->text().toUtf8(), kCss);
    EXPECT_EQ(first->item()->status(), 200);
    first->release();
    MCSSLinkRequest* second = MCSSLinkRequest::create();
    second->setUrl(css, u"http://127.0.0.1/page");
    second->complete();
    EXPECT_TRUE(second->cacheHit());
    EXPECT_EQ(second->text().toUtf8(), kCss);
    second->release();
    EXPECT_EQ(logged(nginx, "GET /res/a.css"), 1u);

    const CString png = CString::fromUtf8(nginx.tlsUrl("/res/dot.png"));  // https: the socket transport
    for (bool expectHit : {false, true}) {
        MImgRequest* img = MImgRequest::create();
        img->setUrl(png, CString());
        img->complete();
        EXPECT_EQ(img->cacheHit(), expectHit);
        EXPECT_EQ(deliveredSize(img), "1x1");
        img->release();
    }
    EXPECT_EQ(logged(nginx, "GET /res/dot.png"), 1u);
}

// A picture larger than the cache keeps of one item is shown from the
// request's memory, and the cache folder holds no file of it.
TEST_F(ResourceRequestTest, APictureTheCacheDoesNotTakeIsStillDelivered) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    MImgRequest* img = MImgRequest::create();
    img->setUrl(CString::fromUtf8(nginx.url("/res/big.png")), CString());
    img->complete();
    EXPECT_TRUE(img->filePath().IsEmpty());
    ASSERT_TRUE(img->item());
    EXPECT_FALSE(img->item()->fileExists());
    EXPECT_EQ(deliveredSize(img), "1x1");
    img->release();
}

// A redirected picture is kept under the address that answered, in a file
// named for it, so a restart finds it there too; the address asked finds
// nothing, and a second redirect to the same place keeps no second copy.
TEST_F(ResourceRequestTest, ARedirectedPictureIsKeptUnderTheAddressThatAnswered) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    const CString target = CString::fromUtf8(nginx.url("/res/dot.png"));
    const CString asked[] = {CString::fromUtf8(nginx.url("/redirect-to?to=/res/dot.png")),
                             CString::fromUtf8(nginx.url("/redirect-to?to=/res/dot.png&again=1"))};
    for (const CString& url : asked) {
        MImgRequest* img = MImgRequest::create();
        img->setUrl(url, CString());
        img->complete();
        EXPECT_FALSE(img->cacheHit());
        EXPECT_TRUE(img->takeImage());
        EXPECT_EQ(img->finalUrl(), target);
        // The second copy is dropped in favour of the first.
        EXPECT_EQ(img->item()->deleted(), &url != asked);
        if (&url == asked) {
            EXPECT_EQ(img->item()->url(), target);
        }
        img->release();
        EXPECT_FALSE(cache->findByUrl(url, false));
    }
    int kept = 0;
    for (const MCacheIndexEntry& e : [&] {
             cache->writeIndex();
             std::string bytes = vtest::readFile(dir.path() + "/index");
             return MCacheEngine::parseIndex(bytes.data(), bytes.size());
         }())
        kept += e.url == target;
    EXPECT_EQ(kept, 1);

    setActiveCacheEngine(nullptr);
    cache = std::make_unique<MCacheEngine>(CString::fromUtf8(dir.path() + "/"));
    cache->open();
    setActiveCacheEngine(cache.get());
    MImgRequest* again = MImgRequest::create();
    again->setUrl(target, CString());
    again->complete();
    EXPECT_TRUE(again->cacheHit());
    EXPECT_TRUE(again->takeImage());
    again->release();
    EXPECT_FALSE(cache->findByUrl(asked[0], false));
}

// With the image cache off an image is fetched every time and what is
// stored expires at once.
TEST_F(ResourceRequestTest, ImageCacheOffAlwaysFetches) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    MResourceSettings::global().imageCacheOn = false;
    const std::string path = "/res/dot.png?off";
    for (int i = 0; i < 2; ++i) {
        MImgRequest* img = MImgRequest::create();
        img->setUrl(CString::fromUtf8(nginx.url(path)), CString());
        img->complete();
        EXPECT_FALSE(img->cacheHit());
        EXPECT_TRUE(img->takeImage());
        EXPECT_LE(img->item()->expiry(), MCacheInfo::now());
        img->release();
    }
    EXPECT_EQ(logged(nginx, "GET " + path), 2u);
}

// Expiry from the answer's headers, clamped to what the cache keeps.
TEST_F(ResourceRequestTest, ExpiryFollowsTheCachingHeaders) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    struct Case {
        const char* name;
        const char* headers;
        int64_t maxAge;
    } cases[] = {
        {"plain600", "Cache-Control: max-age=600\r\n", 600},
        // The number is read where "max-age=" stands first in the common form only.
        {"private", "Cache-Control: private, max-age=600\r\n", 0},
        {"year", "Cache-Control: max-age=31536000\r\n", MCacheInfo::kMaxAge},
        {"huge", "Cache-Control: max-age=99999999999999999999999\r\n", MCacheInfo::kMaxAge},
        {"pragma", "Pragma: No-Cache\r\n", 0},
        {"none", "", MCacheInfo::kDefaultLifetime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        odd.setCanned(c.name, std::string("HTTP/1.1 200 OK\r\nContent-Type: text/css\r\n") + c.headers +
                                  "Content-Length: 5\r\n\r\np{ }\n");
        MCSSLinkRequest* r = MCSSLinkRequest::create();
        r->setUrl(CString::fromUtf8(odd.url(std::string("/raw/") + c.name)), CString());
        const int64_t before = MCacheInfo::now();
        r->complete();
        ASSERT_TRUE(r->item());
        EXPECT_EQ(r->item()->status(), 200);
        EXPECT_EQ(r->text(), u"p{ }\n");
        EXPECT_GE(r->item()->expiry(), before + c.maxAge);
        EXPECT_LE(r->item()->expiry(), MCacheInfo::now() + c.maxAge);
        r->release();
    }
}

// Bodies that lie, break or pass the cap leave nothing in the cache, and a
// failed status is never taken as a hit.
TEST_F(ResourceRequestTest, BrokenOrOversizeBodiesAreNotCached) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    odd.setCanned("huge", "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 99999999999\r\n\r\np{}");
    const std::string cap = std::to_string(MFileDataResourceRequest::kMaxBodyBytes + 1);
    const std::string paths[] = {
        "/raw/huge",
        "/truncate?len=1000&at=500&type=text/css",
        "/truncate?len=1000&at=500&chunked=1&type=text/css",
        "/bytes?len=" + cap + "&chunked=1&type=text/css",
        "/bytes?len=" + cap + "&gzip=1&chunked=1&type=text/css",
        "/status/404",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        for (int round = 0; round < 2; ++round) {
            MCSSLinkRequest* r = MCSSLinkRequest::create();
            r->setUrl(CString::fromUtf8(odd.url(path)), CString());
            r->complete();
            EXPECT_EQ(r->state(), MFileDataResourceRequest::kStateDone);
            EXPECT_FALSE(r->cacheHit());
            EXPECT_TRUE(r->filePath().IsEmpty());
            EXPECT_TRUE(r->text().IsEmpty());
            ASSERT_TRUE(r->item());
            EXPECT_NE(r->item()->status(), 200);
            EXPECT_FALSE(r->item()->fileExists());
            r->release();
        }
    }
}

TEST_F(ResourceRequestTest, OnlyWebAddressesAreFetched) {
    vtest::TempDir files("vorla-res-file");
    vtest::writeFile(files.file("secret.css"), "x");
    for (const std::string& url :
         {"file://" + files.file("secret.css"), std::string("ext:page:setup"), std::string("ftp://127.0.0.1/x.css")}) {
        MCSSLinkRequest* r = MCSSLinkRequest::create();
        r->setUrl(CString::fromUtf8(url), CString());
        r->complete();
        EXPECT_TRUE(r->text().IsEmpty()) << url;
        EXPECT_FALSE(r->item()) << url;
        r->release();
    }
    EXPECT_EQ(cache->itemCount(), 0);
}

// A request finds the item another is still fetching and waits for it.
TEST_F(ResourceRequestTest, WaitsForAnItemBeingFetched) {
    const CString url = CString::fromUtf8("http://127.0.0.1:" + std::to_string(vtest::freePort()) + "/late.css");
    MCacheRef pending = MCacheInfo::create(1);
    pending->setUrl(url);
    pending->setStatus(MCacheInfo::kStatusFetching);
    pending->fileName(cache->directory());
    cache->addItem(pending.get());

    MCSSLinkRequest* r = MCSSLinkRequest::create();
    r->setUrl(url, CString());
    // The request has found the item (it holds a use of it) and waits.
    const int uses = pending->useCount();
    std::thread worker([r] { r->complete(); });
    EXPECT_TRUE(vtest::waitFor([&] { return pending->useCount() > uses; }));
    EXPECT_NE(r->state(), MFileDataResourceRequest::kStateDone);
    pending->setContentType(u"text/css");
    ASSERT_TRUE(pending->writeFile(kCss, int(strlen(kCss))));
    pending->setStatus(200);
    worker.join();
    EXPECT_TRUE(r->cacheHit());
    EXPECT_EQ(r->text().toUtf8(), kCss);
    r->release();
}

TEST_F(ResourceRequestTest, CancelStopsAStalledFetch) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    MImgRequest* r = MImgRequest::create();
    r->setUrl(CString::fromUtf8(odd.url("/stall-head")), CString());
    r->addRef();
    std::thread worker([r] {
        r->complete();
        r->release();
    });
    // The fetch is under way once the server holds its request.
    const bool asked = vtest::waitFor([&] { return !odd.requests().empty(); });
    const auto t0 = std::chrono::steady_clock::now();
    r->cancel();
    worker.join();
    ASSERT_TRUE(asked) << "the image was never asked for";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(r->state(), MFileDataResourceRequest::kStateDone);
    EXPECT_FALSE(r->takeImage());
    EXPECT_NE(r->item()->status(), MCacheInfo::kStatusFetching) << "a cancelled fetch must not stay busy";
    r->release();
}

TEST(PreRead, NextPageLinkText) {
    struct Case {
        const char16_t* text;
        bool next;
    } cases[] = {
        {u">", true},
        {u" 下一页 ", true},
        {u"后一页", true},
        {u"下页", true},
        {u"下一章>>", true},
        {u">>", true},
        {u"第2页下一页", true},
        {u"上一页", false},
        {u"next", false},
        {u"e>", false},
        {u"下一页下一页下一", false},
        {u"", false},
        // The scan gives up after the fifth wide character.
        {u"第一二三四下页", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MPerReadRequest::isNextPageLinkText(c.text), c.next) << CString(c.text);
}

// A pre-read follows the deck's next-page link (not its other links) to the
// configured depth, caches what it fetched, and tells the owner page.
TEST_F(ResourceRequestTest, PreReadFollowsNextPageLinks) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    const std::string root = nginx.docRoot() + "/res";
    vtest::writeFile(root + "/p1.wml",
                     "<?xml version=\"1.0\"?><wml><card id=\"a\"><p><a href=\"p2.wml\">下一页</a> "
                     "<a href=\"home.wml\">home</a></p></card><card id=\"b\"><p><a href=\"other.wml\">下一页</a>"
                     "</p></card></wml>");
    vtest::writeFile(root + "/p2.wml",
                     "<wml><card><p><a href=\"p3.wml\">&gt;</a><img src=\"dot.png\"/></p></card></wml>");
    vtest::writeFile(root + "/p3.wml", "<wml><card><p>end</p></card></wml>");
    vtest::writeFile(root + "/home.wml", "<wml/>");
    vtest::writeFile(root + "/other.wml", "<wml/>");
    FakeUIApp ui;
    // Depth 1: the page the owner links to, and one level of links from it.
    MResourceSettings::global().preReadDepth = 1;
    MZVPage* owner = new MZVPage(RECT{0, 0, 100, 100});
    MPerReadRequest::preReadLink({CString::fromUtf8(nginx.url("/res/p1.wml#a")), u"", u"", 0, owner});
    MPerReadRequest::preReadLink({u"ext:page:setup", u"", u"", 0, owner});

    auto cached = [&](const char* path) {
        MCacheRef item = cache->findByUrl(CString::fromUtf8(nginx.url(path)), false);
        return item && item->status() == 200;
    };
    EXPECT_TRUE(vtest::waitFor([&] { return cached("/res/p1.wml") && cached("/res/p2.wml"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // anything wrongly queued would be done by now
    EXPECT_FALSE(cached("/res/p3.wml")) << "depth 1 ends at p2";
    EXPECT_FALSE(cached("/res/home.wml"));
    EXPECT_FALSE(cached("/res/other.wml")) << "only the card the address names";
    EXPECT_FALSE(cached("/res/dot.png")) << "images are not pre-read unless asked";
    const std::string log = nginx.accessLog();
    EXPECT_EQ(log.find("ext:"), std::string::npos);

    // Only the first page had the owner; its notice carries a reference.
    int notices = 0;
    for (const auto& c : ui.commands()) {
        if (c.command != cmd::kPreReadDone) continue;
        auto* notice = reinterpret_cast<MPreReadNotice*>(c.argument);
        EXPECT_EQ(notice->owner, owner);
        EXPECT_EQ(notice->url.toUtf8(), nginx.url("/res/p1.wml"));
        notice->owner->release();
        delete notice;
        ++notices;
    }
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(vtest::waitFor([&] { return owner->refCount() == 1; })) << "every request gave its hold back";
    owner->release();
}

}  // namespace
