// What a hostile or odd server can do to the real program, driven as a user
// drives it against the scripted peer on loopback: a download bomb behind a
// page's refresh, names with direction controls, redirects (which lines go
// on, and where a chain may end), answers whose head is too large, and the
// error page's search. Each case has a control beside it that shows the
// harm would be seen.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"

namespace {

using Request = vtest::ScriptPeer::Request;

// A page that goes to `to` by itself a second after it is shown, with no
// tap (the user only waits: kWait).
constexpr const char* kWait = "wait 2500\n";
std::string refreshPage(const std::string& to) {
    return "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Wait</title>"
           "<meta http-equiv=\"refresh\" content=\"1;url=" +
           to + "\"/></head><body><p>Wait.</p></body></html>";
}

// The link fills the first line, where a tap at (30, 8) lands.
std::string linkPage(const std::string& href) {
    return vtest::xhtmlPage("Links", "<p><a href=\"" + href + "\">Go on to the next page</a></p>");
}
constexpr const char* kTap = "tap 30 8\nwait 1500\n";
// On the error page: "Try search", under the search box.
constexpr const char* kSearch = "tap 30 114\nwait 1500\n";

// The files in the run's download folder.
std::vector<std::string> downloads(const vtest::AppRun& r) {
    std::vector<std::string> out;
    const std::filesystem::path dir = r.file("profile") + "/root/My Documents";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file()) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string sha256Of(const std::string& path) {
    const std::string out = vtest::commandOutput("sha256sum '" + path + "'");
    return out.substr(0, out.find(' '));
}

// The requests the peer got whose target is `target`, from `from` on.
std::vector<Request> requestsFor(const std::string& target, size_t from = 0) {
    std::vector<Request> out;
    const std::vector<Request> all = vtest::scriptPeer().received();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].target == target) out.push_back(all[i]);
    return out;
}

// A download bomb: a refresh leads to 200 MB of zeros packed into some
// 200 KB. The download stops at its bound with a message and leaves no
// file; the same road to an ordinary log file sent gzip-packed (the
// control) brings it whole, byte for byte.
TEST(HostileServersE2E, ADownloadBombStopsAndLeavesNothingWhileAPackedFileArrivesWhole) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    std::string log;
    for (int i = 0; log.size() < 2000000; ++i)
        log += "line " + std::to_string(i) + " of the server log: GET /index.html HTTP/1.1 200 OK\n";
    peer.setCanned("server.log", log);
    vtest::TempDir here;
    vtest::writeFile(here.file("server.log"), log);

    peer.setCanned("packed.xhtml", refreshPage("/gzip-canned/server.log"));
    const vtest::AppRun packed = vtest::runApp(peer.url("/page/packed.xhtml"), kWait);
    ASSERT_EQ(packed.status, 0) << packed.errors;
    ASSERT_EQ(downloads(packed), std::vector<std::string>{"server.log"}) << packed.text;
    EXPECT_EQ(sha256Of(packed.file("profile") + "/root/My Documents/server.log"), sha256Of(here.file("server.log")));

    peer.setCanned("bomb.xhtml", refreshPage("/gzip-zeros?len=209715200"));
    const vtest::AppRun bomb = vtest::runApp(peer.url("/page/bomb.xhtml"), kWait);
    ASSERT_EQ(bomb.status, 0) << bomb.errors;
    EXPECT_NE(bomb.text.find("The file unpacks to far more than"), std::string::npos) << bomb.text;
    EXPECT_EQ(downloads(bomb), std::vector<std::string>{}) << bomb.text;
}

// The same without a length: a chunked bomb behind a refresh is held to a
// hundred times the packed bytes received so far, stops with the same
// message and leaves no file; an ordinary log file sent packed and chunked
// (the control) arrives whole.
TEST(HostileServersE2E, AChunkedDownloadBombStopsWhileAChunkedPackedFileArrivesWhole) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    std::string log;
    for (int i = 0; log.size() < 1000000; ++i)
        log += "line " + std::to_string(i) + " of the chunked log: GET /index.html HTTP/1.1 200 OK\n";
    peer.setCanned("chunked.log", log);
    vtest::TempDir here;
    vtest::writeFile(here.file("chunked.log"), log);

    peer.setCanned("chunkedpacked.xhtml", refreshPage("/gzip-canned/chunked.log?chunked=1"));
    const vtest::AppRun packed = vtest::runApp(peer.url("/page/chunkedpacked.xhtml"), kWait);
    ASSERT_EQ(packed.status, 0) << packed.errors;
    ASSERT_EQ(downloads(packed), std::vector<std::string>{"chunked.log"}) << packed.text;
    EXPECT_EQ(sha256Of(packed.file("profile") + "/root/My Documents/chunked.log"), sha256Of(here.file("chunked.log")));

    // 30 MB of zeros in some 30 KB of chunks.
    peer.setCanned("chunkedbomb.xhtml", refreshPage("/gzip-zeros?len=31457280&amp;chunked=1"));
    const vtest::AppRun bomb = vtest::runApp(peer.url("/page/chunkedbomb.xhtml"), kWait);
    ASSERT_EQ(bomb.status, 0) << bomb.errors;
    EXPECT_NE(bomb.text.find("The file unpacks to far more than"), std::string::npos) << bomb.text;
    EXPECT_EQ(bomb.text.find("Download Finished"), std::string::npos) << bomb.text;
    EXPECT_EQ(downloads(bomb), std::vector<std::string>{}) << bomb.text;
}

// A server's file name with a direction control (which would show
// "invoice...exe" as "...exe.pdf"-like text) loses it, and the encoded
// name (filename*=) wins over the plain one it comes with.
TEST(HostileServersE2E, AServersFileNameKeepsNoDirectionControlAndTheEncodedNameWins) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    peer.setCanned("named.bin",
                   "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 11\r\n"
                   "Content-Disposition: attachment; filename=\"plain.bin\"; "
                   "filename*=UTF-8''r%C3%A9sum%C3%A9%E2%80%AEfdp.exe\r\nConnection: close\r\n\r\nhello world");
    peer.setCanned("named.xhtml", linkPage("/raw/named.bin"));
    const vtest::AppRun r = vtest::runApp(peer.url("/page/named.xhtml"), kTap);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(downloads(r), std::vector<std::string>{"r\xc3\xa9sum\xc3\xa9"
                                                     "fdp.exe"})
        << r.text;
    EXPECT_EQ(vtest::readFile(r.file("profile") + "/root/My Documents/r\xc3\xa9sum\xc3\xa9"
                                                  "fdp.exe"),
              "hello world");
}

// A redirect keeps the browser's own lines (what it is, what it takes), on
// the road of a typed address (the socket transport) and of a link (the
// library's): the request after the redirect carries the same User-Agent
// and Accept lines as the one before it, which had them.
TEST(HostileServersE2E, ARedirectKeepsTheBrowsersOwnLinesOnBothRoads) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    peer.setCanned("landing.xhtml", vtest::xhtmlPage("Landing", "<p>Landed here.</p>"));
    peer.setCanned("landing2.xhtml", vtest::xhtmlPage("Landing", "<p>Landed here.</p>"));
    peer.setCanned("redirecting.xhtml", linkPage("/status/302?location=/page/landing2.xhtml"));
    struct Road {
        const char* name;
        std::string start, script, first, landing;
    } roads[] = {
        {"typed", peer.url("/status/302?location=/page/landing.xhtml"), "", "/status/302?location=/page/landing.xhtml",
         "/page/landing.xhtml"},
        {"link", peer.url("/page/redirecting.xhtml"), kTap, "/status/302?location=/page/landing2.xhtml",
         "/page/landing2.xhtml"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const size_t from = peer.received().size();
        const vtest::AppRun r = vtest::runApp(road.start, road.script);
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_NE(r.text.find("Landed here."), std::string::npos) << r.text;
        const std::vector<Request> first = requestsFor(road.first, from), landing = requestsFor(road.landing, from);
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(landing.empty());
        for (const char* name : {"User-Agent", "Accept", "Accept-Encoding", "Accept-Charset"}) {
            EXPECT_FALSE(first[0].header(name).empty()) << name;
            EXPECT_EQ(landing[0].header(name), first[0].header(name)) << name;
        }
    }
}

// A link's redirect whose small body comes 300 ms after its head is
// followed all the same, to a Location relative to the hop and to one on
// another site.
TEST(HostileServersE2E, ALinksRedirectWhoseBodyComesLateIsFollowed) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    peer.setCanned("late.xhtml", vtest::xhtmlPage("Landing", "<p>Landed here late.</p>"));
    const struct Case {
        const char* name;
        std::string location;
    } cases[] = {
        {"relative", "/page/late.xhtml?relative"},
        {"other site", peer.otherSiteUrl("/page/late.xhtml?other")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.setCanned("latelink.xhtml",
                       linkPage("/status/302?bodydelay=300&amp;body=moved&amp;location=" + c.location));
        const vtest::AppRun r = vtest::runApp(peer.url("/page/latelink.xhtml"), kTap);
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_NE(r.text.find("Landed here late."), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("Error code"), std::string::npos) << r.text;
    }
}

// A page of many large pictures, one of them still trickling in, holds the
// cache folder to its 2 MB while it loads: a picture over the size the
// cache keeps never reaches the folder, the files of pictures that came
// as pages (kept for their own request, never served) count all the same,
// and the small ones fill it up to the limit and no further (the control:
// they do reach it).
TEST(HostileServersE2E, APageOfManyLargePicturesHoldsTheCacheToItsLimitWhileItLoads) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    std::string body = "<p>Pictures</p><p>";
    for (int i = 0; i < 3; ++i)
        body += "<img src=\"/bytes?len=48000&amp;type=text/html&amp;page=" + std::to_string(i) + "\"/>";
    for (int i = 0; i < 10; ++i)
        body += "<img src=\"/bytes?len=307200&amp;type=image/png&amp;big=" + std::to_string(i) + "\"/>";
    for (int i = 0; i < 45; ++i)
        body += "<img src=\"/bytes?len=48000&amp;type=image/png&amp;small=" + std::to_string(i) + "\"/>";
    body += "<img src=\"/trickle?len=80&amp;delay=25&amp;type=image/png\"/></p>";
    peer.setCanned("pictures.xhtml", vtest::xhtmlPage("Pictures", body));
    // A listing is no snapshot: it can size a file that is evicted while
    // it runs and then the file written in its place. Only a listing that
    // the next one repeats name for name and byte for byte is counted.
    using Listing = std::map<std::string, int64_t>;
    auto list = [](const std::string& dir) {
        Listing held;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/profile/root/Program Files/vorla/Cache", ec)) {
            const uintmax_t size = e.file_size(ec);
            if (!ec && e.path().filename() != "index") held[e.path().filename().string()] = int64_t(size);
        }
        return held;
    };
    auto total = [](const Listing& l) {
        int64_t n = 0;
        for (const auto& [name, size] : l) n += size;
        return n;
    };
    int64_t most = 0;
    vtest::AppOptions o;
    o.killWhen = [&](const std::string& dir) {
        const Listing first = list(dir);
        if (list(dir) == first) most = std::max(most, total(first));
        return false;
    };
    const vtest::AppRun r = vtest::runApp(peer.url("/page/pictures.xhtml"), "", o);
    EXPECT_EQ(r.status, 0) << r.errors;
    most = std::max(most, total(list(r.file("."))));
    EXPECT_LE(most, 2 * 1024 * 1024);
    EXPECT_GT(most, 1024 * 1024);
}

// A redirect chain that ends in an address that is no web page shows the
// error page and brings no download forward; a link to a file (the
// control) does bring the download list.
TEST(HostileServersE2E, ARedirectToAnAddressThatIsNoWebPageShowsTheErrorPage) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    struct Case {
        const char* name;
        std::string start, script;
    } cases[] = {
        {"link to ftp", peer.url("/page/toftp.xhtml"), kTap},
        {"typed, to an unknown scheme", peer.url("/status/302?location=/status/302%3Flocation%3Dvorlax:open"), ""},
    };
    peer.setCanned("toftp.xhtml",
                   linkPage("/status/302?location=/status/301%3Flocation%3Dftp%253A%252F%252F127.0.0.1%252Ff.bin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vtest::AppRun r = vtest::runApp(c.start, c.script);
        EXPECT_EQ(r.status, 2) << r.errors;  // an error page is shown
        EXPECT_NE(r.text.find("Moved to an address this browser"), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("Download("), std::string::npos) << r.text;
        EXPECT_EQ(downloads(r), std::vector<std::string>{});
    }
    peer.setCanned("file.bin",
                   "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 5\r\n"
                   "Connection: close\r\n\r\nbytes");
    peer.setCanned("tofile.xhtml", linkPage("/status/302?location=/raw/file.bin"));
    const vtest::AppRun file = vtest::runApp(peer.url("/page/tofile.xhtml"), kTap);
    ASSERT_EQ(file.status, 0) << file.errors;
    EXPECT_NE(file.text.find("Download("), std::string::npos) << file.text;
}

// An answer whose head goes past its caps is asked for once and shown as
// too large, on both roads; a broken head (the control) is asked for again
// and blamed on the network.
TEST(HostileServersE2E, AnAnswerTooLargeIsAskedForOnceAndSaidToBeTooLarge) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    peer.setCanned("tobig.xhtml", linkPage("/endless-headers?link"));
    struct Case {
        const char* name;
        std::string start, script, target;
        bool tooLarge;
    } cases[] = {
        {"typed", peer.url("/endless-headers?typed"), "", "/endless-headers?typed", true},
        {"link", peer.url("/page/tobig.xhtml"), kTap, "/endless-headers?link", true},
        {"broken head", peer.url("/badstatus?typed"), "", "/badstatus?typed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t from = peer.received().size();
        const vtest::AppRun r = vtest::runApp(c.start, c.script);
        EXPECT_EQ(r.status, 2) << r.errors;
        const size_t asked = requestsFor(c.target, from).size();
        if (c.tooLarge) {
            EXPECT_EQ(asked, 1u);
            EXPECT_NE(r.text.find("answer was too large"), std::string::npos) << r.text;
            EXPECT_EQ(r.text.find("Please check the network"), std::string::npos) << r.text;
        } else {
            EXPECT_GT(asked, 1u);
            EXPECT_NE(r.text.find("Please check the network"), std::string::npos) << r.text;
        }
    }
}

// The error page's search goes to the search engine the deployment
// configures, with the box's text; with none configured the page offers
// no search at all.
TEST(HostileServersE2E, TheErrorPagesSearchUsesTheConfiguredEngineOrNone) {
    VORLA_START_SCRIPT_PEER();
    vtest::ScriptPeer& peer = vtest::scriptPeer();
    peer.setCanned("found.xhtml", vtest::xhtmlPage("Found", "<p>Search results.</p>"));
    vtest::AppOptions engine;
    engine.files.push_back({"profile/vorla.conf", "search-engine = Echo|" + peer.url("/page/found.xhtml?q=%s") + "\n"});
    const size_t from = peer.received().size();
    const vtest::AppRun with =
        vtest::runApp(peer.url("/status/404?body=gone"), "dump-text error.txt\n" + std::string(kSearch), engine);
    const std::string errorPage = vtest::readFile(with.file("error.txt"));
    EXPECT_NE(errorPage.find("Try search"), std::string::npos) << errorPage;
    EXPECT_NE(with.text.find("Search results."), std::string::npos) << with.text << with.errors;
    // The words are the failed address, encoded into the template.
    const std::vector<Request> all = peer.received();
    const bool searched = std::any_of(all.begin() + long(from), all.end(), [](const Request& q) {
        return q.target.starts_with("/page/found.xhtml?q=") && q.target.find("404") != std::string::npos;
    });
    EXPECT_TRUE(searched);

    const vtest::AppRun without = vtest::runApp(peer.url("/status/404?body=gone"), "");
    EXPECT_EQ(without.status, 2) << without.errors;
    EXPECT_NE(without.text.find("Not Found"), std::string::npos) << without.text;
    EXPECT_EQ(without.text.find("Try search"), std::string::npos) << without.text;
}

}  // namespace
