// The real program against secure sites, as a user meets them: a site whose
// certificate is refused gets a page that says so and why (and no request),
// and a link on a secure page tells a plain site nothing of that page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/scoped_env.h"

namespace {

using Cert = vtest::NginxPeer::Options::Cert;

std::string logLineOf(const std::string& log, const std::string& request) {
    const size_t at = log.rfind(request);
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

TEST(SecureSites, ARefusedCertificateGetsAPageThatSaysWhy) {
    vtest::NginxPeer self(vtest::NginxPeer::Options{1024, "", Cert::SelfSigned});
    VORLA_START_PEER(self);
    vtest::NginxPeer expired(vtest::NginxPeer::Options{1024, "", Cert::Expired});
    VORLA_START_PEER(expired);
    vtest::NginxPeer misnamed(vtest::NginxPeer::Options{1024, "DNS:other.example"});
    VORLA_START_PEER(misnamed);
    // The test CA is trusted, so each refusal is for the certificate's own fault.
    vtest::ScopedEnv ca("VORLA_EXTRA_CA_FILE", vtest::testCertificates().caFile);
    struct Case {
        const vtest::NginxPeer& peer;
        const char* why;
    } cases[] = {
        {self, "Its certificate is self-signed: no trusted authority vouches for the site."},
        {expired, "Its certificate has expired."},
        {misnamed, "Its certificate is made out for another site than 127.0.0.1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const vtest::AppRun r = vtest::runApp(c.peer.tlsUrl("/text.txt"));
        EXPECT_EQ(r.status, 2) << r.errors;  // the run ended on an error page
        // The dump has a line per laid-out line: the sentences are read across them.
        std::string words = r.text;
        std::replace(words.begin(), words.end(), '\n', ' ');
        EXPECT_NE(words.find("The site's security certificate was refused, so the page was not opened"),
                  std::string::npos)
            << r.text;
        EXPECT_NE(words.find(c.why), std::string::npos) << r.text;
        EXPECT_EQ(r.text.find("network configuration"), std::string::npos) << r.text;
        EXPECT_EQ(c.peer.accessLog().find("text.txt"), std::string::npos) << c.peer.accessLog();
    }
}

// The secure page's address (its query and fragment too) stays with it when
// the user follows its link to a plain site; a link to another secure page
// names it, without the fragment.
TEST(SecureSites, ALinkFromASecurePageToAPlainSiteSendsNoReferer) {
    static vtest::NginxPeer secure;
    VORLA_START_PEER(secure);
    static vtest::NginxPeer plain;
    VORLA_START_PEER(plain);
    vtest::ScopedEnv ca("VORLA_EXTRA_CA_FILE", secure.caFile());
    auto page = [](const std::string& href) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Account</title></head><body>"
               "<p><a href=\"" +
               href + "\">Onwards to the next page</a></p></body></html>";
    };
    vtest::writeFile(secure.docRoot() + "/to-plain.xhtml", page(plain.url("/text.txt")));
    vtest::writeFile(secure.docRoot() + "/to-secure.xhtml", page(secure.tlsUrl("/text.txt")));

    vtest::AppRun r = vtest::runApp(secure.tlsUrl("/to-plain.xhtml?account=4711#statement"), "key Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    std::string line = logLineOf(plain.accessLog(), "\"GET /text.txt ");
    ASSERT_FALSE(line.empty()) << plain.accessLog();
    EXPECT_NE(line.find("referer=\"-\""), std::string::npos) << line;

    r = vtest::runApp(secure.tlsUrl("/to-secure.xhtml?account=4711#statement"), "key Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    line = logLineOf(secure.accessLog(), "\"GET /text.txt ");
    ASSERT_FALSE(line.empty()) << secure.accessLog();
    EXPECT_NE(line.find("referer=\"" + secure.tlsUrl("/to-secure.xhtml?account=4711") + "\""), std::string::npos)
        << line;
}

// A PIN typed into a secure deck stays with the secure site: a plain deck
// of the same host that reads $(pin) as it is entered (and sends it on)
// finds nothing. A secure deck of the same site reads it: the control.
TEST(SecureSites, APinTypedOnASecureDeckIsNotReadByAPlainDeckOfTheSameHost) {
    static vtest::NginxPeer site;
    VORLA_START_PEER(site);
    vtest::ScopedEnv ca("VORLA_EXTRA_CA_FILE", site.caFile());
    auto deck = [](const std::string& card) {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
               "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n<wml><card id=\"c\" title=\"Deck\">" +
               card + "</card></wml>";
    };
    // The reader sends what it finds to its own site as it is entered.
    const std::string reader =
        deck("<onevent type=\"onenterforward\"><go href=\"/text.txt?got=$(pin)\"/></onevent><p>Read: $(pin)</p>");
    vtest::writeFile(site.docRoot() + "/reader.wml", reader);
    int runs = 0;
    for (const std::string& to : {site.url("/reader.wml"), site.tlsUrl("/reader.wml")}) {
        const bool secure = to.rfind("https:", 0) == 0;
        SCOPED_TRACE(to);
        vtest::writeFile(site.docRoot() + "/pin.wml",
                         deck("<p>PIN: <input name=\"pin\" type=\"password\"/></p><p><anchor>Next<go href=\"" + to +
                              "\"/></anchor></p>"));
        const vtest::AppRun r = vtest::runApp(site.tlsUrl("/pin.wml"), "text 4711\nkey Down\nkey Enter\nwait 500\n");
        EXPECT_EQ(r.status, 0) << r.errors;
        const std::string log = site.accessLogWith("GET /text.txt?got=", ++runs);
        const std::string line = logLineOf(log, "\"GET /text.txt?got=");
        ASSERT_FALSE(line.empty()) << r.text << log;
        if (secure) {
            EXPECT_NE(line.find("got=4711 "), std::string::npos) << line;
        } else {
            EXPECT_NE(line.find("got= "), std::string::npos) << line;
        }
    }
}

}  // namespace
