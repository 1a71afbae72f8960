// Search end to end: the real program, headless, with search engines from
// its deployment configuration (the profile's vorla.conf) pointing at an
// nginx location that echoes the query it received. The start page's search
// box leads to the search page; the typed words go out percent-encoded in
// place of the template's "%s" (other '%' of the template untouched), as
// nginx's access log and the echoed page show; nine searches leave the last
// eight in "SVALUE".
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <string>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/command_output.h"
#include "platform/png.h"

namespace {

// The page menu's items, by position: the left soft key opens the menu
// with none chosen.
std::string menuItem(int n) { return vtest::menuPath(n); }
// The start page opens with its search box focused: Enter opens the search
// page. From another page the keypad's 0 goes to the start page first.
const std::string kSearchPage = "key Enter\n";
const std::string kStartThenSearchPage = "key 0\n" + kSearchPage;

int logged(const std::string& request) {
    const std::string log = vtest::fixtureSite().accessLog();
    int n = 0;
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) ++n;
    return n;
}

vtest::AppOptions withEngines() {
    vtest::AppOptions o;
    o.files.push_back({"profile/vorla.conf",
                       "search-engine = Echo|" + vtest::fixtureSite().url("/echo-query?q=%s&x=100%25") +
                           "\nsearch-engine = Other|" + vtest::fixtureSite().url("/echo-query?other=%s") + "\n"});
    return o;
}

}  // namespace

TEST(SearchE2E, TheSearchBoxSendsTheWordsEncodedIntoTheEnginesTemplate) {
    VORLA_START_FIXTURE_SITE();
    const int before = logged("GET /echo-query?q=a%20b&x=100%25 ");
    // The start page opens with its search box focused: Enter opens the search page,
    // a tap puts the text field under edit; the page menu's first item searches.
    const std::string script =
        "key Enter\nscreenshot search.png\ndump-text search.txt\n"
        "tap 100 33\ntext a b\nkey Up\n" +
        menuItem(1);
    const vtest::AppRun r = vtest::runApp("", script, withEngines());
    ASSERT_EQ(r.status, 0) << r.errors;
    // (The program asks twice for a page of this location whether it is
    // searched or opened by its address; what counts is the form.)
    EXPECT_GT(logged("GET /echo-query?q=a%20b&x=100%25 "), before);
    EXPECT_EQ(r.text, "got q=a%20b&x=100%25\n");
    EXPECT_NE(vtest::readFile(r.file("search.txt")).find("Echo"), std::string::npos)
        << vtest::readFile(r.file("search.txt"));
}

TEST(SearchE2E, NineSearchesLeaveTheLastEightWords) {
    VORLA_START_FIXTURE_SITE();
    std::string script;
    for (int i = 1; i <= 9; ++i)
        // The results page is asked for twice (see above): the second
        // answer is waited for before the next search.
        script += (i == 1 ? kSearchPage : kStartThenSearchPage) + "tap 100 33\ntext w" + std::to_string(i) +
                  "\nkey Up\n" + menuItem(1) + "wait 1500\n";
    const vtest::AppRun r = vtest::runApp("", script, withEngines());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_GT(logged("GET /echo-query?q=w9&x=100%25 "), 0);
    EXPECT_EQ(r.text, "got q=w9&x=100%25\n");
    // "SVALUE" read back by Python: items of a 32-bit length and UTF-16LE.
    const std::string words = vtest::commandOutput(
        "python3 " + std::string(VORLA_SOURCE_DIR) + "/tests/shell/uset_pack.py read " + r.file("profile") +
        "/registry.db SVALUE | python3 -c 'import sys,struct; b=bytes.fromhex(sys.stdin.read().strip()); out=[]\n"
        "while b:\n n=struct.unpack_from(\"<I\",b)[0]; out.append(b[4:4+n].decode(\"utf-16-le\")); b=b[4+n:]\n"
        "print(\" \".join(out))'");
    EXPECT_EQ(words, "w2 w3 w4 w5 w6 w7 w8 w9");
}

// Tapping the second engine's selector makes it the chosen one: its name
// heads the page, its row takes the chosen row's fill, the search goes to
// its template, and the choice is kept in the settings (offset 124).
TEST(SearchE2E, TheEngineTappedCarriesTheSearchAndIsKept) {
    VORLA_START_FIXTURE_SITE();
    const int before = logged("GET /echo-query?other=a%20b ");
    // The two selectors' rows are at y = 97 and 122.
    const std::string script = kSearchPage +
                               "screenshot first.png\ntap 100 122\ndump-text chosen.txt\n"
                               "screenshot chosen.png\ntap 100 33\ntext a b\nkey Up\n" +
                               menuItem(1);
    const vtest::AppRun r = vtest::runApp("", script, withEngines());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("chosen.txt")).substr(0, 6), "Other\n") << vtest::readFile(r.file("chosen.txt"));
    platform::SurfacePtr first = r.png("first.png"), chosen = r.png("chosen.png");
    ASSERT_TRUE(first && chosen);
    const uint32_t chosenFill = first->pixel(200, 97) & 0xFFFFFF, plainFill = first->pixel(200, 122) & 0xFFFFFF;
    ASSERT_NE(chosenFill, plainFill);
    EXPECT_EQ(chosen->pixel(200, 122) & 0xFFFFFF, chosenFill);
    EXPECT_EQ(chosen->pixel(200, 97) & 0xFFFFFF, plainFill);
    EXPECT_GT(logged("GET /echo-query?other=a%20b "), before);
    const std::string uset =
        vtest::commandOutput("python3 " + std::string(VORLA_SOURCE_DIR) + "/tests/shell/uset_pack.py read " +
                             r.file("profile") + "/registry.db USET");
    ASSERT_EQ(uset.size(), 304u);
    EXPECT_EQ(uset.substr(248, 8), "01000000");
}
