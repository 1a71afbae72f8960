// Cookies across the hosts of one site, in the real program driven as a user
// drives it. The profile's gateway (the proxy a user saves on the system
// information page) is the scripted peer on loopback: it answers a plain
// request for any host from its canned answers and tunnels a CONNECT to the
// local port named, so example.com and www.example.com are names the program
// hands to the proxy and never resolves itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/scoped_env.h"
#include "platform/registry.h"
#include "support/sync_data_store.h"

namespace {

// A profile whose saved gateway is the peer.
std::string proxiedProfile(const vtest::TempDir& dir, const vtest::ScriptPeer& proxy) {
    const std::string profile = dir.file("profile");
    std::filesystem::create_directories(profile);
    EXPECT_TRUE(platform::registryOpen(profile + "/registry.db"));
    EXPECT_NE(MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB"), nullptr);
    EXPECT_TRUE(
        IDataStore::global()->setString(u"MID", CString::fromUtf8("127.0.0.1:" + std::to_string(proxy.port()))));
    MSyncDataStore::destroy();
    platform::registryClose();
    return profile;
}

// A whole answer, head and page, that sets the cookies.
std::string pageSetting(const std::vector<std::string>& cookies, const std::string& title) {
    const std::string body = vtest::xhtmlPage(title, "<p>" + title + "</p>");
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/xhtml+xml; charset=utf-8\r\n";
    for (const std::string& c : cookies) head += "Set-Cookie: " + c + "\r\n";
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The Cookie lines of the requests the proxy got for the address, in order
// ("" for a request without one).
std::vector<std::string> cookiesSentTo(const vtest::ScriptPeer& proxy, const std::string& address) {
    std::vector<std::string> out;
    for (const vtest::ScriptPeer::Request& r : proxy.received())
        if (r.target == address) out.push_back(r.header("Cookie"));
    return out;
}

// A login answered by example.com for all of example.com is sent back to
// www.example.com (and to example.com itself), and to no other site.
TEST(CookieDomainsE2E, ALoginForTheParentDomainIsSentToItsSubdomain) {
    vtest::ScriptPeer proxy;
    VORLA_START_PEER(proxy);
    proxy.setCanned("login", pageSetting({"sid=4711; Domain=example.com; Path=/"}, "Signed in"));
    proxy.setCanned("home.xhtml", vtest::xhtmlPage("Home", "<p>Welcome back</p>"));
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = proxiedProfile(dir, proxy);
    const vtest::AppRun r = vtest::runApp("http://example.com/raw/login",
                                          vtest::typedAddress("http://www.example.com/page/home.xhtml") +
                                              vtest::typedAddress("http://example.com/page/home.xhtml") +
                                              vtest::typedAddress("http://www.example.org/page/home.xhtml"),
                                          opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(cookiesSentTo(proxy, "http://example.com/raw/login"), std::vector<std::string>{""});
    EXPECT_EQ(cookiesSentTo(proxy, "http://www.example.com/page/home.xhtml"), std::vector<std::string>{"sid=4711"});
    EXPECT_EQ(cookiesSentTo(proxy, "http://example.com/page/home.xhtml"), std::vector<std::string>{"sid=4711"});
    EXPECT_EQ(cookiesSentTo(proxy, "http://www.example.org/page/home.xhtml"), std::vector<std::string>{""});
}

// The secure login of https://www.example.com cannot be shadowed by a plain
// answer of example.com that sets a cookie of the same name for all of
// example.com: the secure host still gets its own value alone. Another name
// set by the same plain answer for the whole domain does arrive there, so a
// shadow that got through would be seen.
TEST(CookieDomainsE2E, APlainAnswerForTheParentDomainCannotShadowASecureCookie) {
    vtest::NginxPeer site(vtest::NginxPeer::Options{1024, "DNS:www.example.com"});
    VORLA_START_PEER(site);
    vtest::ScopedEnv ca("VORLA_EXTRA_CA_FILE", site.caFile());
    vtest::ScriptPeer proxy;
    VORLA_START_PEER(proxy);
    proxy.setCanned(
        "plain", pageSetting({"sid=evil; Domain=example.com; Path=/", "lang=en; Domain=example.com; Path=/"}, "Plain"));
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = proxiedProfile(dir, proxy);
    vtest::writeFile(site.docRoot() + "/home.xhtml", vtest::xhtmlPage("Home", "<p>Welcome back</p>"));
    const std::string secure = "https://www.example.com:" + std::to_string(site.tlsPort());
    const vtest::AppRun r = vtest::runApp(
        secure + "/setcookie-secure",
        vtest::typedAddress("http://example.com/raw/plain") + vtest::typedAddress(secure + "/home.xhtml"), opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    // Both secure pages went through the tunnel to the site.
    const std::string log = site.accessLogWith("\"GET /home.xhtml ");
    EXPECT_NE(log.find("\"GET /setcookie-secure HTTP/1.1\" 200"), std::string::npos) << log;
    const size_t home = log.find("\"GET /home.xhtml ");
    ASSERT_NE(home, std::string::npos) << log;
    const std::string line = log.substr(home, log.find('\n', home) - home);
    EXPECT_NE(line.find("cookie=\"sid=good; lang=en\""), std::string::npos) << line;
    // The plain answer's own request carried nothing secure.
    EXPECT_EQ(cookiesSentTo(proxy, "http://example.com/raw/plain"), std::vector<std::string>{""});
}

}  // namespace
