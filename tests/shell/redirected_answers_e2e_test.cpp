// An answer belongs to the address that gave it. Two sites on one peer:
// 127.0.0.1 is another site, 127.0.0.2 (same port) the user's bank. The other
// site sends the user's browser to the bank through its own redirect, by a
// picture, a read-ahead "next page" link or a plain link; whatever the bank
// answered must never pass for the other site's page (its form posting the
// password there), a page fetched for a picture is never shown as a page,
// the bank's deck keeps its variables to itself, and a bookmark names the
// bank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/wait.h"

namespace {

const std::string kPin = "4711";

std::string port() { return std::to_string(vtest::scriptPeer().port()); }
std::string other(const std::string& path) { return "http://127.0.0.1:" + port() + path; }
std::string bank(const std::string& path) { return "http://127.0.0.2:" + port() + path; }

// The other site's redirect to the address, its query %-escaped.
std::string redirectTo(const std::string& address) {
    std::string escaped;
    for (char c : address) escaped += c == ':' ? "%3A" : c == '/' ? "%2F" : std::string(1, c);
    return "/status/302?location=" + escaped;
}

// The bank's sign-in: the password goes to a page relative to the form's.
void writeBankLogin(const std::string& name) {
    vtest::scriptPeer().setCanned("signed.xhtml", vtest::xhtmlPage("Signed", "<p>Signed in</p>"));
    vtest::scriptPeer().setCanned(
        name, vtest::xhtmlPage("Bank",
                               "<form action=\"signed.xhtml\" method=\"post\"><p>Password <input "
                               "type=\"password\" name=\"pw\"/></p><p><input type=\"submit\" value=\"Sign "
                               "in\"/></p></form>"));
}

std::vector<vtest::ScriptPeer::Request> requestsTo(const std::string& host, const std::string& target) {
    std::vector<vtest::ScriptPeer::Request> out;
    for (const vtest::ScriptPeer::Request& r : vtest::scriptPeer().received())
        if (r.header("Host") == host + ":" + port() && r.target.rfind(target, 0) == 0) out.push_back(r);
    return out;
}

std::string dump(const vtest::ScriptPeer::Request& r) { return r.method + " " + r.target + " " + r.body + "\n"; }

// The link fills the page's first line, where a tap at (30, 8) lands; the
// sign-in's password field has the focus when it comes.
TEST(RedirectedAnswersE2E, TheOtherSitesRedirectNeverShowsTheBanksPageUnderItsAddress) {
    VORLA_START_SCRIPT_PEER();
    struct Case {
        const char* name;
        const char* bankPage;
        std::string (*page)(const std::string& hop);
    } const cases[] = {
        {"a picture of the redirect", "login-p.xhtml",
         [](const std::string& hop) {
             return "<p><a href=\"" + hop + "\">Go on</a></p><p><img src=\"" + hop + "\" alt=\"pic\"/></p>";
         }},
        {"a next page link read ahead", "login-n.xhtml",
         [](const std::string& hop) { return "<p><a href=\"" + hop + "\">下一页</a></p>"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBankLogin(c.bankPage);
        const std::string hop = redirectTo(bank(std::string("/page/") + c.bankPage));
        const std::string page = std::string("from-") + c.bankPage;
        vtest::scriptPeer().setCanned(page, vtest::xhtmlPage("Offers", c.page(hop)));
        const size_t before = requestsTo("127.0.0.2", "/page/signed.xhtml").size();
        const vtest::AppRun r =
            vtest::runApp(other("/page/" + page), "tap 30 8\ntext " + kPin + "\nkey Down\nkey Enter\nkey Escape\n");
        EXPECT_EQ(r.status, 0) << r.errors;
        std::vector<vtest::ScriptPeer::Request> sent;
        vtest::waitFor([&] { return (sent = requestsTo("127.0.0.2", "/page/signed.xhtml")).size() > before; });
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().method, "POST");
        EXPECT_EQ(sent.back().body, "pw=" + kPin);
        std::string toOther;
        for (const vtest::ScriptPeer::Request& q : requestsTo("127.0.0.1", "/"))
            if (dump(q).find(kPin) != std::string::npos) toOther += dump(q);
        EXPECT_EQ(toOther, "");
        // What went to the bank first was the read ahead: it names the page
        // that asked for it, not the other site's redirect.
        const std::vector<vtest::ScriptPeer::Request> fetched =
            requestsTo("127.0.0.2", std::string("/page/") + c.bankPage);
        ASSERT_FALSE(fetched.empty());
        EXPECT_EQ(fetched[0].header("Referer"), other("/page/" + page));
    }
}

// The bank's page that came for a picture (through the other site's
// redirect) is not kept: the user's own link to the bank fetches it.
TEST(RedirectedAnswersE2E, APageThatCameForAPictureIsNeverShownAsAPage) {
    VORLA_START_SCRIPT_PEER();
    writeBankLogin("login-direct.xhtml");
    const std::string login = bank("/page/login-direct.xhtml");
    vtest::scriptPeer().setCanned(
        "pic-then-link.xhtml",
        vtest::xhtmlPage("Offers", "<p><a href=\"" + login + "\">Your bank</a></p><p><img src=\"" + redirectTo(login) +
                                       "\" alt=\"pic\"/></p>"));
    const size_t before = requestsTo("127.0.0.2", "/page/login-direct.xhtml").size();
    const vtest::AppRun r = vtest::runApp(other("/page/pic-then-link.xhtml"), "tap 30 8\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Password"), std::string::npos) << r.text;
    EXPECT_EQ(requestsTo("127.0.0.2", "/page/login-direct.xhtml").size(), before + 2);
}

// A deck reached through the other site's redirect: the PIN typed on its
// first card is what its second card reads, and the other site's deck
// reads nothing of it. A bookmark of the bank's page names the bank.
TEST(RedirectedAnswersE2E, TheBanksDeckAndBookmarkFollowTheAddressThatAnswered) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned(
        "bank.wml",
        "<?xml version=\"1.0\"?>\n<wml><card id=\"c1\"><p>PIN <input name=\"pin\"/></p>"
        "<p><a href=\"#c2\">Next</a></p></card><card id=\"c2\"><p>Read [$(pin)]</p></card></wml>\n");
    vtest::scriptPeer().setCanned("spy.wml",
                                  "<?xml version=\"1.0\"?>\n<wml><card id=\"s\"><p>Spy [$(pin)]</p></card></wml>\n");
    const vtest::AppRun deck = vtest::runApp(
        other(redirectTo(bank("/page/bank.wml"))),
        "text " + kPin + "\nkey Down\nkey Enter\ndump-text card2.txt\nopen " + other("/page/spy.wml") + "\n");
    EXPECT_EQ(deck.status, 0) << deck.errors;
    const std::string card2 = vtest::readFile(deck.file("card2.txt"));
    EXPECT_NE(card2.find("Read [" + kPin + "]"), std::string::npos) << card2;
    EXPECT_NE(deck.text.find("Spy []"), std::string::npos) << deck.text;

    // The main menu's "Bookmarks" offers the page shown: its edit page.
    vtest::scriptPeer().setCanned("mark.xhtml", vtest::xhtmlPage("Bank", "<p>Your bank</p>"));
    const vtest::AppRun mark = vtest::runApp(other(redirectTo(bank("/page/mark.xhtml"))),
                                             "wait 300\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Enter\n"
                                             "key Enter\n");
    EXPECT_EQ(mark.status, 0) << mark.errors;
    EXPECT_NE(mark.text.find(bank("/page/mark.xhtml")), std::string::npos) << mark.text;
    EXPECT_EQ(mark.text.find("127.0.0.1"), std::string::npos) << mark.text;
}

}  // namespace
