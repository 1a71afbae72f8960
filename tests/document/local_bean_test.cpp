// The direct page-load job end to end against real peers on loopback: nginx
// serving a small site (statics, redirects, cookies, gzip and chunked
// bodies, error statuses) and the scripted server for what no real server
// sends on demand (lying lengths, cut and dripping bodies, missing types).
// A recording loader stands in for the page loaders, so each case checks
// which loader ran and the exact bytes it was fed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/peers.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "document/cache_access.h"
#include "document/cache_engine.h"
#include "document/loader_factory.h"
#include "document/loader_test_util.h"
#include "document/local_bean.h"
#include "net/cookies.h"
#include "net/download_record.h"
#include "net/inet_connection.h"
#include "net/request_params.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "net/socket_connection.h"
#include "support/shell_services.h"
#include "support/stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one loader saw.
struct Fed {
    int kind = -1;
    LoadResponse response;
    std::string body;
    bool hadSource = false;
};

std::mutex fedLock;
std::vector<Fed> fedLoads;

// A loader that has read `at` bytes waits there, once, until the test lets
// it read on: what the test does meanwhile lands between two reads.
struct ReadPause {
    std::mutex m;
    std::condition_variable cv;
    size_t at = 0;  // 0: no pause
    bool reached = false;
    bool resume = false;
    void arm(size_t bytes) {
        std::lock_guard<std::mutex> g(m);
        at = bytes, reached = resume = false;
    }
    void passing(size_t read) {
        std::unique_lock<std::mutex> l(m);
        if (at == 0 || reached || read < at) return;
        reached = true;
        cv.notify_all();
        cv.wait_for(l, std::chrono::seconds(60), [&] { return resume; });
    }
    bool waitReached() {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(60), [&] { return reached; });
    }
    void goOn() {
        std::lock_guard<std::mutex> g(m);
        resume = true;
        at = 0;
        cv.notify_all();
    }
} readPause;

template <int Kind>
class RecordingLoader : public IPageLoader {
public:
    bool load(LoadResponse* response, MInputStream* source, MZoneListener* observer, MPageRequest* request) override {
        if (!IPageLoader::load(response, source, observer, request)) return false;
        Fed f;
        f.kind = Kind;
        f.hadSource = source != nullptr;
        if (source) {
            uint8_t buf[4096];
            for (int n; (n = source->read(buf, sizeof buf)) > 0;) {
                f.body.append(reinterpret_cast<char*>(buf), size_t(n));
                readPause.passing(f.body.size());
            }
        }
        f.response = *response;  // after reading: a cut marks the response
        std::lock_guard<std::mutex> g(fedLock);
        fedLoads.push_back(f);
        return true;
    }
    static IPageLoader* make() { return new RecordingLoader<Kind>(); }
};

// The window's load sink: records what the job hands back and signals the end.
class Sink : public MZoneListener {
public:
    void setProgress(int) override {}
    void setStatusText(const CString&) override {}
    void setStatusDetail(const char16_t*) override {}
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage*, int) override {}
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {
        std::lock_guard<std::mutex> g(m);
        finished = true;
        cv.notify_all();
    }
    void loadRequest(MPageRequest* request) override {
        std::lock_guard<std::mutex> g(m);
        handedBack.push_back(*request);
    }
    void openUrl(const CString&) override {}
    intptr_t sendCommand(int command, intptr_t argument) override {
        std::lock_guard<std::mutex> g(m);
        if (command == cmd::kStartDownload) tooLarge.push_back(*reinterpret_cast<DownloadRecord*>(argument));
        return 0;
    }
    bool waitFinished(int ms) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return finished; });
    }

    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::vector<MPageRequest> handedBack;
    std::vector<DownloadRecord> tooLarge;
};

// The command chain: keeps the download records it is handed.
class Downloads : public IUIApp {
public:
    Downloads() { IUIApp::registerApp(this); }
    ~Downloads() override { IUIApp::registerApp(nullptr); }
    int handleCommand(int command, intptr_t argument, MZoneListener*) override {
        std::lock_guard<std::mutex> g(m);
        if (command == cmd::kDownloadCheck) records.push_back(*reinterpret_cast<DownloadRecord*>(argument));
        return 1;
    }
    void setStatusText(const CString& text, int) override {
        std::lock_guard<std::mutex> g(m);
        statusTexts.push_back(text);
    }
    std::mutex m;
    std::vector<DownloadRecord> records;
    std::vector<CString> statusTexts;
};

struct Outcome {
    std::vector<Fed> fed;
    std::vector<MPageRequest> handedBack;
    std::vector<DownloadRecord> tooLarge;
    bool socket = false;
    bool fromCache = false;
    int elapsedMs = 0;
};

const char kDeck[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
    "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n<wml><card id=\"c1\"><p>Hello deck</p></card></wml>\n";
// Mobile XHTML whose declaration ends the sniffing: the loader must still get it.
const char kMobile[] =
    "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
    "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n<html><head><title>m</title></head>"
    "<body><p>mobile</p></body></html>\n";
// A desktop page: no "<?" and no mobile doctype in its first 440 bytes.
const char kDesktop[] = "<!DOCTYPE html><html><head><title>desk</title></head><body><p>desktop</p></body></html>\n";

class LocalBeanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        MSocketConnection::setRetryPauseMs(10);
        MWinInetConnection::setRetryPauseMs(10);
        MPageLoaderFactory::registerMaker(MPageLoaderFactory::kImage,
                                          &RecordingLoader<MPageLoaderFactory::kImage>::make);
        MPageLoaderFactory::registerMaker(MPageLoaderFactory::kMarkup,
                                          &RecordingLoader<MPageLoaderFactory::kMarkup>::make);
        MPageLoaderFactory::registerMaker(MPageLoaderFactory::kError,
                                          &RecordingLoader<MPageLoaderFactory::kError>::make);
        cacheDir = new vtest::TempDir("vorla-bean-cache");
        cache = new MCacheEngine(CString::fromUtf8(cacheDir->path() + "/"));
        cache->open();
        setActiveCacheEngine(cache);
    }
    static void TearDownTestSuite() {
        setActiveCacheEngine(nullptr);
        delete cache;
        delete cacheDir;
        for (int k = 0; k < MPageLoaderFactory::kKindCount; ++k)
            MPageLoaderFactory::registerMaker(MPageLoaderFactory::Kind(k), nullptr);
        MSocketConnection::setRetryPauseMs(1000);
        MWinInetConnection::setRetryPauseMs(1000);
    }
    void SetUp() override {
        std::lock_guard<std::mutex> g(fedLock);
        fedLoads.clear();
    }
    void TearDown() override { MLocalBeanEx::setPageLimits(0, 0); }

    static bool startSite() {
        static const bool ok = nginx.start() == vtest::PeerStart::Ok;
        if (!ok) return false;
        const std::string root = nginx.docRoot() + "/site";
        std::filesystem::create_directories(root);
        vtest::writeFile(root + "/deck.wml", kDeck);
        vtest::writeFile(root + "/mobile.html", kMobile);
        vtest::writeFile(root + "/desktop.html", kDesktop);
        vtest::writeFile(root + "/pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really");
        vtest::writeFile(root + "/file.bin", "binary");
        return true;
    }

    Outcome run(MPageRequest request, int waitMs = 60000) {
        Sink sink;
        MLocalBeanEx* job = MLocalBeanEx::create();
        const auto t0 = Clock::now();
        job->open(&sink, request, 0);
        EXPECT_EQ(job->start(), 1);
        EXPECT_TRUE(sink.waitFinished(waitMs)) << "the job did not end";
        Outcome o;
        o.elapsedMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        o.socket = job->usedSocketTransport();
        o.fromCache = job->servedFromCache();
        vtest::releaseEndedJob(job);
        {
            std::lock_guard<std::mutex> g(fedLock);
            o.fed = fedLoads;
            fedLoads.clear();
        }
        std::lock_guard<std::mutex> g(sink.m);
        o.handedBack = sink.handedBack;
        o.tooLarge = sink.tooLarge;
        return o;
    }
    static MPageRequest typed(const std::string& url) {
        MPageRequest r;
        r.url = CString::fromUtf8(url);
        r.fetchMode = 2;
        return r;
    }
    static MPageRequest linked(const std::string& url) {
        MPageRequest r = typed(url);
        r.refererUrl = u"http://127.0.0.1/from";
        r.flag9 = 1;
        return r;
    }

    static vtest::NginxPeer nginx;
    static vtest::TempDir* cacheDir;
    static MCacheEngine* cache;
};
vtest::NginxPeer LocalBeanTest::nginx;
vtest::TempDir* LocalBeanTest::cacheDir = nullptr;
MCacheEngine* LocalBeanTest::cache = nullptr;

// Pages, images and errors, by either transport: which loader ran, on which
// bytes, with what the response record says.
TEST_F(LocalBeanTest, PicksTheLoaderAndFeedsItTheWholeBody) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    struct Case {
        const char* path;
        bool link;  // a link from a page (referer set): the library transport
        int kind;
        int status;
        const char* body;  // null: not checked
        const char* type;
        const char* charset;
    } cases[] = {
        {"/site/deck.wml", false, MPageLoaderFactory::kMarkup, 200, kDeck, "text/vnd.wap.wml", ""},
        {"/site/deck.wml", true, MPageLoaderFactory::kMarkup, 200, kDeck, "text/vnd.wap.wml", ""},
        {"/gzip/site/deck.wml", false, MPageLoaderFactory::kMarkup, 200, kDeck, "text/vnd.wap.wml", ""},
        {"/gzip/site/deck.wml", true, MPageLoaderFactory::kMarkup, 200, kDeck, "text/vnd.wap.wml", ""},
        {"/site/mobile.html", false, MPageLoaderFactory::kMarkup, 200, kMobile, "text/html", "gbk"},
        {"/gzip/site/mobile.html", true, MPageLoaderFactory::kMarkup, 200, kMobile, "text/html", "gbk"},
        {"/site/pic.png", false, MPageLoaderFactory::kImage, 200, nullptr, "image/png", ""},
        {"/status/404", false, MPageLoaderFactory::kError, 404, nullptr, "text/html", ""},
        {"/status/500", true, MPageLoaderFactory::kError, 500, nullptr, "text/html", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.link ? " linked" : " typed"));
        const std::string url = nginx.url(c.path);
        Outcome o = run(c.link ? linked(url + "#c1") : typed(url + "#c1"));
        EXPECT_EQ(o.socket, !c.link);
        ASSERT_EQ(o.fed.size(), 1u);
        const Fed& f = o.fed[0];
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.response.status, c.status);
        EXPECT_EQ(f.response.url.toUtf8(), url);
        EXPECT_EQ(f.response.anchor, u"c1");
        EXPECT_EQ(f.response.contentType.Left(int(strlen(c.type))).toUtf8(), c.type);
        EXPECT_EQ(f.response.charset.toUtf8(), c.charset);
        EXPECT_FALSE(f.response.incomplete);
        if (c.body) {
            EXPECT_EQ(f.body, c.body);
        }
        if (std::string(c.path).rfind("/gzip/", 0) == 0) {
            EXPECT_EQ(f.response.contentLength, -1);
        }
    }
}

// A redirect chain is followed; the loader learns the final URL and no anchor.
TEST_F(LocalBeanTest, FollowsRedirectsToTheFinalUrl) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    vtest::writeFile(nginx.docRoot() + "/text.txt", "hello\n");
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "linked" : "typed");
        // /chain1 -> /chain2 -> /chain3 -> /text.txt, a plain text answer: a download.
        Downloads downloads;
        Outcome o = run(link ? linked(nginx.url("/chain1#x")) : typed(nginx.url("/chain1#x")));
        EXPECT_TRUE(o.fed.empty()) << "a download runs no loader";
        ASSERT_EQ(downloads.records.size(), 1u);
        EXPECT_EQ(downloads.records[0].url.toUtf8(), nginx.url("/text.txt"));
        EXPECT_EQ(downloads.records[0].contentType.Left(10), u"text/plain");
    }
}

// A cookie set by one page goes out with the next, on either transport.
TEST_F(LocalBeanTest, CookieSetOnOnePageIsSentWithTheNext) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    MCookieStore::global().clear();
    Downloads downloads;  // /setcookie answers text/plain
    run(typed(nginx.url("/setcookie")));
    run(typed(nginx.url("/site/deck.wml?socket")));
    run(linked(nginx.url("/site/deck.wml?library")));
    // nginx writes its log line after the answer: wait for both.
    std::string log;
    vtest::waitFor([&] {
        log = nginx.accessLog();
        return log.find("deck.wml?socket") != std::string::npos && log.find("deck.wml?library") != std::string::npos;
    });
    for (const char* which : {"socket", "library"}) {
        size_t at = log.find(std::string("GET /site/deck.wml?") + which);
        ASSERT_NE(at, std::string::npos) << which;
        std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find("a=1"), std::string::npos) << line;
        EXPECT_NE(line.find("b=2"), std::string::npos) << line;
    }
    MCookieStore::global().clear();
}

// Answers that are not pages: other content types become downloads, plain
// desktop HTML goes back through the service, 413 asks the download manager.
TEST_F(LocalBeanTest, AnswersThatAreNotPagesAreHandedOn) {
    if (!startSite()) GTEST_SKIP() << nginx.error();
    {
        Downloads downloads;
        MPageRequest r = linked(nginx.url("/site/file.bin"));
        Outcome o = run(r);
        EXPECT_TRUE(o.fed.empty());
        ASSERT_EQ(downloads.records.size(), 1u);
        EXPECT_EQ(downloads.records[0].url.toUtf8(), nginx.url("/site/file.bin"));
        EXPECT_EQ(downloads.records[0].contentType, u"application/octet-stream");
        EXPECT_EQ(downloads.records[0].referer, u"http://127.0.0.1/from");
    }
    {
        // Only a service takes the page; the port it names is never dialled.
        MServerConfig& service = IAppContext::instance().serverConfig();
        service.setDefaultServer(CString(u"http://127.0.0.1:9/proxy"));
        Outcome o = run(typed(nginx.url("/site/desktop.html")));
        service.setDefaultServer(CString());
        EXPECT_TRUE(o.fed.empty());
        ASSERT_EQ(o.handedBack.size(), 1u);
        EXPECT_EQ(o.handedBack[0].fetchMode, 3);
        EXPECT_EQ(o.handedBack[0].url.toUtf8(), nginx.url("/site/desktop.html"));
    }
    {
        // With no service it would come back here: the answer in hand is the page.
        Outcome o = run(typed(nginx.url("/site/desktop.html")));
        EXPECT_TRUE(o.handedBack.empty());
        ASSERT_EQ(o.fed.size(), 1u);
        EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kMarkup);
    }
    {
        // Fetch mode 4 loads the same page directly, every byte of it.
        MPageRequest r = typed(nginx.url("/site/desktop.html"));
        r.fetchMode = 4;
        Outcome o = run(r);
        ASSERT_EQ(o.fed.size(), 1u);
        EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kMarkup);
        EXPECT_EQ(o.fed[0].body, kDesktop);
    }
    {
        Outcome o = run(typed(nginx.url("/status/413")));
        EXPECT_TRUE(o.fed.empty());
        ASSERT_EQ(o.tooLarge.size(), 1u);
        EXPECT_EQ(o.tooLarge[0].url.toUtf8(), nginx.url("/status/413"));
    }
}

TEST_F(LocalBeanTest, RefusedPortGivesTheErrorPage) {
    const int port = vtest::freePort();
    for (bool link : {false, true}) {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x.wml";
        Outcome o = run(link ? linked(url) : typed(url));
        ASSERT_EQ(o.fed.size(), 1u);
        EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kError);
        // The socket transport tries three times: "tries used up".
        EXPECT_TRUE(o.fed[0].response.status == -9002 || o.fed[0].response.status == -9008) << o.fed[0].response.status;
        EXPECT_FALSE(o.fed[0].hadSource);
    }
}

// Bodies that lie or break: the loader gets what arrived, marked incomplete,
// and the job ends within the page's time bound whatever the server does.
TEST_F(LocalBeanTest, BrokenBodiesEndMarkedIncomplete) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    const std::string wml = "Content-Type: text/vnd.wap.wml\r\n";
    odd.setCanned("lying", "HTTP/1.1 200 OK\r\n" + wml + "Content-Length: 5000\r\n\r\n<wml>short</wml>");
    odd.setCanned("huge", "HTTP/1.1 200 OK\r\n" + wml + "Content-Length: 99999999999\r\n\r\n<wml>short</wml>");
    odd.setCanned("cutchunk", "HTTP/1.1 200 OK\r\n" + wml +
                                  "Transfer-Encoding: chunked\r\n\r\n10\r\n<wml>short</wml>\r\n40\r\nonly");
    odd.setCanned("badgzip", "HTTP/1.1 200 OK\r\n" + wml +
                                 "Content-Encoding: gzip\r\nContent-Length: 12\r\n\r\n\x1f\x8b\x08\x00garbage!");
    odd.setCanned("notype", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    odd.setCanned("wrongtype",
                  "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\n<wml>short</wml>");
    struct Case {
        const char* path;
        const char* body;  // null: a download
        bool incomplete;
    } cases[] = {
        {"/raw/lying", "<wml>short</wml>", true},
        {"/raw/huge", "<wml>short</wml>", true},
        {"/raw/cutchunk", "<wml>short</wml>only", true},
        {"/raw/badgzip", "", true},
        {"/raw/notype", nullptr, false},
        {"/raw/wrongtype", nullptr, false},
    };
    for (bool link : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (link ? " linked" : " typed"));
            Downloads downloads;
            Outcome o = run(link ? linked(odd.url(c.path)) : typed(odd.url(c.path)));
            if (!c.body) {
                EXPECT_TRUE(o.fed.empty());
                EXPECT_EQ(downloads.records.size(), 1u);
                continue;
            }
            ASSERT_EQ(o.fed.size(), 1u);
            EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kMarkup);
            EXPECT_EQ(o.fed[0].body, c.body);
            EXPECT_EQ(o.fed[0].response.incomplete, c.incomplete);
        }
    }
}

TEST_F(LocalBeanTest, DrippingBodyEndsAtThePageTimeBound) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    MLocalBeanEx::setPageLimits(0, 2500);
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "linked" : "typed");
        // A byte every 2 s: no transport wait ever runs out.
        const std::string url = odd.url("/trickle?len=100&delay=2000&type=text/vnd.wap.wml");
        Outcome o = run(link ? linked(url) : typed(url));
        EXPECT_LT(o.elapsedMs, 2500 + 1500);
        ASSERT_EQ(o.fed.size(), 1u);
        EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kMarkup);
        EXPECT_TRUE(o.fed[0].response.incomplete);
        EXPECT_GE(o.fed[0].body.size(), 1u);
        EXPECT_LE(o.fed[0].body.size(), 3u);
        EXPECT_EQ(o.fed[0].body, vtest::patternBytes(o.fed[0].body.size()));
    }
}

// A server that takes the request and never answers: by either transport
// the page is asked for once (a second wait would only be as long again)
// and the error page says the server did not answer, whether the
// transport's wait for the answer or the page's own time ran out first.
TEST_F(LocalBeanTest, ASilentServerIsAskedOnceAndSaidNotToHaveAnswered) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    const struct {
        const char* what;
        bool link;
        int waitMs, pageMs;
    } cases[] = {
        // (The socket transport's wait is the request's own 45 s.)
        {"the library transport's wait runs out", true, 1500, 0},
        {"the page's time runs out, socket transport", false, 60000, 2500},
        {"the page's time runs out, library transport", true, 60000, 2500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MWinInetConnection::setDataWaitMs(c.waitMs);
        MLocalBeanEx::setPageLimits(0, c.pageMs);
        const size_t before = odd.requests().size();
        const std::string url = odd.url("/stall-head");
        Outcome o = run(c.link ? linked(url) : typed(url));
        ASSERT_EQ(o.fed.size(), 1u);
        EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kError);
        EXPECT_EQ(o.fed[0].response.status, kHttpServerSilent);
        EXPECT_EQ(odd.requests().size(), before + 1);
        EXPECT_LT(o.elapsedMs, 2500 + 2500);
    }
    MWinInetConnection::setDataWaitMs(MWinInetConnection::kDataWaitMs);
}

// The page's byte cap holds for plain and for gzip bodies (which the
// transports inflate without a bound of their own).
TEST_F(LocalBeanTest, PageBytesAreCapped) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    MLocalBeanEx::setPageLimits(100000, 0);
    for (const char* q :
         {"/bytes?len=300000&type=text/vnd.wap.wml", "/bytes?len=3000000&gzip=1&chunked=1&type=text/vnd.wap.wml"}) {
        SCOPED_TRACE(q);
        Outcome o = run(typed(odd.url(q)));
        ASSERT_EQ(o.fed.size(), 1u);
        EXPECT_EQ(o.fed[0].body, vtest::patternBytes(100000));
        EXPECT_TRUE(o.fed[0].response.incomplete);
    }
}

// Posted forms go over sockets with a well-formed head and the encoded fields.
TEST_F(LocalBeanTest, PostsFormFields) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    Downloads downloads;  // the echo answers text/plain
    MPageRequest r = linked(odd.url("/echo"));
    r.method = u"post";
    r.addField(u"q", u"a b&c");
    r.addField(u"名", u"值");
    Outcome o = run(r);
    EXPECT_TRUE(o.socket);
    auto reqs = odd.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const std::string& raw = reqs[0];
    EXPECT_EQ(raw.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << raw;
    EXPECT_NE(raw.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\nAccept-Encoding: gzip;q=1.0,identity;q=0.8\r\n"), std::string::npos) << raw;
    const size_t bodyAt = raw.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    EXPECT_EQ(raw.substr(bodyAt + 4), "q=a%20b%26c&%e5%90%8d=%e5%80%bc");
}

// Fetch mode 6 identifies the client to the site, in the standard header
// form; the lines stay with the site asked and do not follow a redirect to
// another host.
TEST_F(LocalBeanTest, ClientLinesInFetchModeSix) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    Downloads downloads;
    MRequestParams::set(u"ver", u"6.7.0.32");
    MRequestParams::set(u"dn", u"prod-7");
    MPageRequest r = typed(odd.url("/echo"));
    r.fetchMode = 6;
    run(r);
    // Encoded: the peer reads a target holding "://" as a proxy's absolute form.
    const std::string other = "http%3A%2F%2Flocalhost%3A" + std::to_string(odd.port()) + "%2Fecho";
    r = typed(odd.url("/status/302?location=" + other));
    r.fetchMode = 6;
    run(r);
    auto reqs = odd.requests();
    ASSERT_EQ(reqs.size(), 3u);
    for (const char* line :
         {"\r\nvendor: VORLA\r\n", "\r\nversion: 6.7.0.32\r\n", "\r\nproduct_id: prod-7\r\n", "\r\norig_client: "}) {
        EXPECT_NE(reqs[0].find(line), std::string::npos) << line << reqs[0];
        EXPECT_NE(reqs[1].find(line), std::string::npos) << line << reqs[1];
    }
    EXPECT_EQ(reqs[2].find("vendor"), std::string::npos) << reqs[2];
    EXPECT_NE(reqs[2].find("Host: localhost:"), std::string::npos) << reqs[2];
}

// A page the pre-reader left in the cache is served without the network
// (the address's port is closed); one whose fetch failed is not.
TEST_F(LocalBeanTest, ServesPreReadPagesFromTheCache) {
    const std::string url = "http://127.0.0.1:" + std::to_string(vtest::freePort()) + "/next.wml";
    {
        MCacheRef item = MCacheInfo::create(0);
        item->setUrl(CString::fromUtf8(url));
        item->setContentType(u"text/vnd.wap.wml; charset=utf-8");
        item->fileName(cache->directory());
        ASSERT_TRUE(item->writeFile(kDeck, int(strlen(kDeck))));
        item->setStatus(200);
        cache->addItem(item.get());
    }
    Outcome o = run(typed(url + "#c1"));
    EXPECT_TRUE(o.fromCache);
    ASSERT_EQ(o.fed.size(), 1u);
    EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kMarkup);
    EXPECT_EQ(o.fed[0].body, kDeck);
    EXPECT_EQ(o.fed[0].response.charset, u"utf-8");
    EXPECT_EQ(o.fed[0].response.url.toUtf8(), url);

    const std::string failed = "http://127.0.0.1:" + std::to_string(vtest::freePort()) + "/gone.wml";
    {
        MCacheRef item = MCacheInfo::create(0);
        item->setUrl(CString::fromUtf8(failed));
        item->setStatus(404);
        cache->addItem(item.get());
    }
    o = run(typed(failed));
    EXPECT_FALSE(o.fromCache);
    ASSERT_EQ(o.fed.size(), 1u);
    EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kError);
    EXPECT_LT(o.fed[0].response.status, -9000);
}

TEST_F(LocalBeanTest, LocalFiles) {
    vtest::TempDir dir("vorla-bean-file");
    vtest::writeFile(dir.path() + "/p.wml", kDeck);
    Outcome o = run(typed("file://" + dir.path() + "/p.wml"));
    ASSERT_EQ(o.fed.size(), 1u);
    EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kMarkup);
    EXPECT_EQ(o.fed[0].body, kDeck);
    // A deck by its name, so its variables work as over HTTP.
    EXPECT_EQ(o.fed[0].response.contentType, u"text/vnd.wap.wml");

    // The fragment names a card, not a part of the file name.
    o = run(typed("file://" + dir.path() + "/p.wml#c2"));
    ASSERT_EQ(o.fed.size(), 1u);
    EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kMarkup);
    EXPECT_EQ(o.fed[0].body, kDeck);
    EXPECT_EQ(o.fed[0].response.anchor, u"c2");
    EXPECT_EQ(o.fed[0].response.url.toUtf8(), "file://" + dir.path() + "/p.wml");

    // A missing file reaches the error page with its reason.
    o = run(typed("file://" + dir.path() + "/missing.wml"));
    ASSERT_EQ(o.fed.size(), 1u);
    EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kError);
    EXPECT_EQ(o.fed[0].response.message, u"File open failure");
}

// Another card of a deck in hand: the bytes the request carries, never the
// network (the address's port has nobody listening).
TEST_F(LocalBeanTest, AnotherCardOfTheDeckInHandIsReadFromTheRequest) {
    const std::string url = "http://127.0.0.1:" + std::to_string(vtest::freePort()) + "/d.wml";
    MPageRequest request = typed(url + "#c2");
    request.deckBytes = std::make_shared<const std::vector<uint8_t>>(kDeck, kDeck + strlen(kDeck));
    request.deckType = u"text/vnd.wap.wml; charset=UTF-8";
    Outcome o = run(request);
    ASSERT_EQ(o.fed.size(), 1u);
    EXPECT_EQ(o.fed[0].kind, MPageLoaderFactory::kMarkup);
    EXPECT_EQ(o.fed[0].body, kDeck);
    EXPECT_EQ(o.fed[0].response.status, 200);
    EXPECT_EQ(o.fed[0].response.anchor, u"c2");
    EXPECT_EQ(o.fed[0].response.charset, u"utf-8");
    EXPECT_EQ(o.fed[0].response.url.toUtf8(), url);
}

// A cancel from another thread stops a stalled exchange at once.
TEST_F(LocalBeanTest, CancelStopsAStalledLoad) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    Sink sink;
    MLocalBeanEx* job = MLocalBeanEx::create();
    job->open(&sink, typed(odd.url("/stall-head")), 0);
    ASSERT_EQ(job->start(), 1);
    // Stalled: the server holds the request.
    EXPECT_TRUE(vtest::waitFor([&] { return !odd.requests().empty(); }));
    const auto t0 = Clock::now();
    job->cancel();
    EXPECT_TRUE(sink.waitFinished(60000));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(job->state(), ILoadBean::kCancelled);
    vtest::releaseEndedJob(job);
    std::lock_guard<std::mutex> g(fedLock);
    EXPECT_TRUE(fedLoads.empty()) << "a cancelled job runs no loader";
}

// The user stops a page between two parts of its body: whichever way the
// transport ends the read it was waiting in, the page is marked cut short.
// One whose every byte had come before the stop is not.
TEST_F(LocalBeanTest, AStopBeforeTheBodysEndMarksItCut) {
    vtest::ScriptPeer odd;
    VORLA_START_PEER(odd);
    std::string deck = "<wml><card id=\"c\">";
    while (deck.size() < 3000) deck += "<p>A line of the deck.</p>";
    deck += "</card></wml>";
    odd.setCanned("part.wml", deck);
    odd.setCanned("whole.wml", deck);
    const size_t half = (deck.size() + 1) / 2;
    struct Case {
        std::string path;
        size_t stopAt;  // bytes the loader has read when the user stops
        bool cut;
    } cases[] = {
        // Two halves 30 s apart: the stop comes while the second is awaited.
        {"/slow-page/part.wml?head=0&pieces=2&every=30000", half, true},
        {"/page/whole.wml", deck.size(), false},
    };
    for (bool link : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path + (link ? " linked" : " typed"));
            Sink sink;
            readPause.arm(c.stopAt);
            MLocalBeanEx* job = MLocalBeanEx::create();
            job->open(&sink, link ? linked(odd.url(c.path)) : typed(odd.url(c.path)), 0);
            ASSERT_EQ(job->start(), 1);
            const bool reached = readPause.waitReached();
            job->cancel();
            readPause.goOn();
            EXPECT_TRUE(reached);
            EXPECT_TRUE(sink.waitFinished(60000));
            vtest::releaseEndedJob(job);
            std::lock_guard<std::mutex> g(fedLock);
            ASSERT_EQ(fedLoads.size(), 1u);
            EXPECT_EQ(fedLoads[0].body, deck.substr(0, c.stopAt));
            EXPECT_EQ(fedLoads[0].response.incomplete, c.cut);
            fedLoads.clear();
        }
    }
}

// The body stream met by a stop in the middle of a read (as a cancelled
// connection's read ends): cut short unless every announced byte came.
TEST(PageBodyStream, AStopDuringAReadEndsTheBodyCutUnlessItWasWhole) {
    // Hands out its bytes, then runs `atEnd` inside the read that ends them.
    struct Inner : MInputStream {
        std::string bytes;
        size_t pos = 0;
        std::function<void()> atEnd;
        int endValue = kStreamEnd;
        int read(uint8_t* buffer, int count) override {
            if (pos < bytes.size()) {
                const int n = std::min<int>(count, int(bytes.size() - pos));
                std::memcpy(buffer, bytes.data() + pos, size_t(n));
                pos += size_t(n);
                return n;
            }
            if (atEnd) atEnd();
            return endValue;
        }
    };
    struct Case {
        const char* name;
        int32_t announced;  // -1: no length
        bool stopBeforeFirstRead, stopInLastRead;
        int endValue;
        size_t read;
        bool cut;
    } cases[] = {
        {"no stop, the body's own end", -1, false, false, kStreamEnd, 5, false},
        {"a broken transfer", -1, false, false, kStreamError, 5, true},
        {"stopped in the read, no length", -1, false, true, kStreamEnd, 5, true},
        {"stopped in the read, short of the length", 9, false, true, kStreamEnd, 5, true},
        {"stopped in the read, every announced byte in", 5, false, true, kStreamEnd, 5, false},
        {"stopped before any read", 5, true, false, kStreamEnd, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadResponse response;
        response.contentLength = c.announced;
        MPageBodyStream body;
        Inner inner;
        inner.bytes = "hello";
        inner.endValue = c.endValue;
        if (c.stopInLastRead) inner.atEnd = [&] { body.stop(); };
        body.reset(&inner, &response, 1 << 20);
        if (c.stopBeforeFirstRead) body.stop();
        std::string got;
        uint8_t buf[2];
        for (int n; (n = body.read(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), size_t(n));
        EXPECT_EQ(got.size(), c.read);
        EXPECT_EQ(response.incomplete, c.cut);
        EXPECT_EQ(body.read(buf, sizeof buf), kStreamEnd) << "an ended body stays ended";
    }
}

}  // namespace

// A multipart body parts its fields with a line no field holds: a value that
// carries the usual boundary moves the boundary, so every part stays whole.
TEST(LocalBeanMultipart, TheBoundaryIsALineNoPartHolds) {
    const std::string usual = MLocalBeanEx::kBoundary;
    for (const std::string& value : {std::string("plain"), "a\r\n--" + usual + "\r\nb"}) {
        NameValueList fields;
        fields.add(u"one", CString::fromUtf8(value));
        fields.add(u"two", u"2");
        std::string body, boundary;
        ASSERT_TRUE(MLocalBeanEx::buildMultipart(fields, NameValueList(), body, boundary));
        EXPECT_EQ(boundary == usual, value == "plain");
        const std::string expected =
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"one\"\r\n\r\n" + value + "\r\n--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"two\"\r\n\r\n2\r\n--" + boundary + "--\r\n";
        EXPECT_EQ(body, expected);
        EXPECT_EQ(value.find(boundary), std::string::npos);
    }
}

// The pay step of fetch mode 6: a page with a "zvf" element of type
// "pay_mid_url" hands its value to the service as a new request and loads
// nothing; a page without one loads whole, the bytes the step read included.
TEST_F(LocalBeanTest, PayPagesHandTheirNextAddressToTheService) {
    ASSERT_TRUE(startSite());
    vtest::writeFile(nginx.docRoot() + "/site/pay.html",
                     "<html><body><zvf type=\"pay\" value=\"http://x/\"/><p>Pay</p>"
                     "<zvf type=\"pay_mid_url\" value=\"http://pay.example/next?a=1\"/></body></html>");
    MPageRequest r = typed(nginx.url("/site/pay.html"));
    r.fetchMode = 6;
    Outcome o = run(r);
    ASSERT_EQ(o.handedBack.size(), 1u);
    EXPECT_EQ(o.handedBack[0].url.toUtf8(), "http://pay.example/next?a=1");
    EXPECT_EQ(o.handedBack[0].fetchMode, 1);
    EXPECT_TRUE(o.fed.empty());

    r = typed(nginx.url("/site/mobile.html"));
    r.fetchMode = 6;
    o = run(r);
    EXPECT_TRUE(o.handedBack.empty());
    ASSERT_EQ(o.fed.size(), 1u);
    EXPECT_EQ(o.fed[0].body, kMobile);
}
