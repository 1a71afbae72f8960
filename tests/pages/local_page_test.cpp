// The local-page handler: "ext:page:" and "ext:file:" addresses from any web
// page, as one table, against a recording page host; command 1576's address
// against Python's urllib.parse.quote; and the page base's build and rebuild.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include "common/regex.h"
#include <string>
#include <vector>

#include "common/command_output.h"
#include "common/page_host_double.h"
#include "common/temp_dir.h"
#include "document/wap_session.h"
#include "layout/zv_page.h"
#include "platform/files.h"
#include "platform/command_ids.h"
#include "shell/local_page.h"
#include "shell/page_host.h"
#include "pages/test_page.h"
#include "shell/recording_host.h"

namespace {

// The text is placed between single quotes for the shell, so it must not contain one itself. With
// only "*" marked as safe, "/" is escaped too, which Python's default would leave alone: "a/b c"
// becomes "a%2fb%20c".
std::string pyQuote(const std::string& text) {
    // Lower-case escapes, as the program writes them.
    const std::string cmd =
        "python3 -c 'import sys,urllib.parse,re; s=sys.argv[1]; "
        "print(re.sub(\"%[0-9A-F]{2}\", lambda m: m.group(0).lower(), "
        "urllib.parse.quote(s, safe=\"*\")))' '" +
        text + "'";
    return vtest::commandOutput(cmd);
}

// The test page switch is static and outlives a test, so TearDown turns it off again for whatever
// runs next in the process.
struct LocalPages : ::testing::Test {
    vtest::TempDir temp{"vorla-local-page"};
    void SetUp() override {
        platform::setProfileFolder(temp.path());
        // The absolute path case below needs a real root folder under the profile.
        std::filesystem::create_directories(temp.path() + "/root");
        MLocalPageHandler::enableTestPage(true);
    }
    void TearDown() override { MLocalPageHandler::enableTestPage(false); }
};

TEST_F(LocalPages, AddressesFromWebPages) {
    // A native path is accepted when it lies under the profile's root, while /etc/x.zvd in the
    // table is not. The prefix "ext:file:open:" is 14 characters long, hence the substr(14) that
    // yields the expected address.
    const std::string inside = "ext:file:open:" + temp.path() + "/root/x.zvd";
    const struct {
        std::string url;
        int answer;
        int pages;           // pages handed to the window
        std::string opened;  // the address passed on, if any
    } cases[] = {
        {"ext:page:", -1, 0, ""},
        {"ext:page::", -1, 0, ""},
        {"ext:page:SysSet", -1, 0, ""},
        {"ext:page:sysset", 1, 1, ""},
        {"ext:page:favman", -1, 0, ""},  // no view here: the stored page's offer answers first
        {"ext:page:fav2", 1, 1, ""},
        {"ext:page:urlinput", 1, 1, ""},
        {"ext:page:clinet", -1, 0, ""},
        {"ext:page:nosuchpage:x", -1, 0, ""},
        {"ext:page:testpage", 1, 1, ""},
        {"ext:page:testpage:a:b?title=x>>y&q=%20", 1, 1, ""},
        {"ext:page:testpage:?q=" + std::string(9000, 'a'), -1, 0, ""},
        {"ext:pagetestpage", -1, 0, ""},
        {"ext:file:", -1, 0, ""},
        {"ext:file:open:", -1, 0, ""},
        {"ext:file:open:\\My Documents\\a.JPG", 1, 1, ""},  // the image viewer
        {"ext:page:help", 1, 1, ""},
        {"ext:page:sysinfo", 1, 1, ""},
        {"ext:page:properpage", 1, 1, ""},
        {"ext:page:httperror?code=404", 1, 1, ""},
        {"ext:page:errormsg", 1, 1, ""},
        {"ext:page:renamepage?org=a.txt", 1, 1, ""},
        {"ext:page:imgview", 1, 1, ""},
        {"ext:file:open:\\x.zvd", 1, 0, "file://\\x.zvd"},
        {"ext:file:open:\\d\\y.zvdata", 1, 0, "file://\\d\\y.zvdata"},
        {"ext:file:open:\\x.ZVD", -1, 0, ""},
        {"ext:file:open:\\x.txt", -1, 0, ""},
        {"ext:file:open:\\a\\..\\..\\x.zvd", -1, 0, ""},
        {"ext:file:open:..\\x.zvd", -1, 0, ""},
        {"ext:file:open:/etc/x.zvd", -1, 0, ""},
        {inside, 1, 0, "file://" + inside.substr(14)},
        {"ext:file:open:\\" + std::string(9000, 'b') + ".zvd", -1, 0, ""},
        {"ext:go:go:http://x/", -1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 80));
        // A fresh handler and host for each address, so the counts below belong to that address
        // alone.
        MLocalPageHandler handler;
        RecordingHost host;
        EXPECT_EQ(handler.handleUrl(CString::fromUtf8(c.url), &host), c.answer);
        EXPECT_EQ(int(host.pages.size()), c.pages);
        EXPECT_EQ(host.busy, c.pages);
        if (c.opened.empty())
            EXPECT_TRUE(host.opened.empty());
        else
            EXPECT_EQ(host.opened, std::vector<std::string>{c.opened});
        for (MZVPage* p : host.pages) EXPECT_NE(p, nullptr);
    }
    // Without the option there is no test page.
    MLocalPageHandler::enableTestPage(false);
    RecordingHost host;
    EXPECT_EQ(MLocalPageHandler().handleUrl(u"ext:page:testpage", &host), -1);
    // No host, no page.
    MLocalPageHandler::enableTestPage(true);
    // The option is switched back on first; otherwise the -1 could come from the missing test page
    // and not from the missing host.
    EXPECT_EQ(MLocalPageHandler().handleUrl(u"ext:page:testpage", nullptr), -1);
}

TEST_F(LocalPages, PageKeepsItsQueryAndRebuildsInPlace) {
    RecordingHost host;
    std::string many = "ext:page:testpage:more:text?title=a%3E%3Eb&q=x%20y";
    // With title and q this makes 202 pairs. The session is expected to stop at kMaxQueryPairs,
    // and the two pairs the test reads come first so that they are among those kept.
    for (int i = 0; i < 200; ++i) many += "&k" + std::to_string(i) + "=v";
    ASSERT_EQ(MLocalPageHandler().handleUrl(CString::fromUtf8(many), &host), 1);
    ASSERT_EQ(host.pages.size(), 1u);
    MZVPage* page = host.pages[0];
    auto* action = dynamic_cast<MTestPage*>(page->getScriptAction());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getPage(), page);
    MPageSession* session = action->getSession();
    // The session name is the address as given, still encoded and with its full query, while the
    // values read from it are decoded.
    EXPECT_EQ(session->sessionName.toUtf8(), many);
    EXPECT_EQ(session->getOrEmpty(u"title").toUtf8(), "a>>b");
    EXPECT_EQ(session->getOrEmpty(u"q").toUtf8(), "x y");
    EXPECT_EQ(session->count(), MLocalPageHandler::kMaxQueryPairs);
    EXPECT_EQ(page->title.toUtf8(), "a>>b");
    EXPECT_EQ(action->buildCount(), 1);

    EXPECT_EQ(action->doAction(u"ext:script:count", &host), 1);
    EXPECT_EQ(action->doEvent(MTestPage::kCommand, 3, nullptr), 1);
    EXPECT_EQ(action->doEvent(MTestPage::kCommand + 1, 3, nullptr), -1);
    EXPECT_EQ(action->doAction(u"ext:script:other", &host), -1);
    // One build on opening, one for the count script and one for the command event make 3; the two
    // calls answered with -1 built nothing.
    EXPECT_EQ(action->buildCount(), 3);
    // The view words rebuild through the base.
    EXPECT_EQ(action->doAction(u"ext:script:reload:pushview", &host), 1);
    EXPECT_EQ(action->viewDepth(), 1);
    EXPECT_EQ(action->doAction(u"ext:script:reload:popview", &host), 1);
    EXPECT_EQ(action->viewDepth(), 0);
    // Pushing and popping the view each rebuilt once, 3 + 2 = 5, and the depth is back at 0.
    EXPECT_EQ(action->buildCount(), 5);
    // Rebuilding refills the existing page, so a pointer to it held before the rebuilds is still
    // the right one.
    EXPECT_EQ(action->getPage(), page);
}

TEST_F(LocalPages, BookmarkCommandCarriesTheCurrentPageEncoded) {
    MLocalPageHandler handler;
    RecordingHost host;
    // The space, "&", "=" and "#" would break up the query of the new address if they went in
    // unencoded, and the two bytes of the non-ASCII letter must become two escapes, %c3%bc.
    const std::string url = "http://127.0.0.1:8080/a b?x=1&y=\xc3\xbc#f";
    const std::string title = "T\xc3\xabst >> page & more";
    auto* page = new MZVPage;
    page->request().url = CString::fromUtf8(url);
    page->title = CString::fromUtf8(title);
    page->request().fetchMode = 2;
    // The handler did not build this page; the host merely reports it as the current one, and the
    // command takes the address, title and fetch mode from it.
    host.current = page;
    EXPECT_EQ(handler.handleCommand(cmd::kBookmarks, 0, &host), 1);
    const std::string want = "ext:page:fav2:?url=" + pyQuote(url) + "&title=" + pyQuote(title) + "&wap=y";
    EXPECT_EQ(host.opened, std::vector<std::string>{want});

    // Only the fetch mode changes here: with 2 the address ended in "&wap=y", with 1 that part is
    // absent.
    page->request().fetchMode = 1;
    // The host's list grows with each command, so it is emptied before the next comparison.
    host.opened.clear();
    handler.handleCommand(cmd::kBookmarks, 0, &host);
    EXPECT_EQ(host.opened, std::vector<std::string>{"ext:page:fav2:?url=" + pyQuote(url) + "&title=" + pyQuote(title)});

    page->request().url = u"ext:page:testpage";
    host.opened.clear();
    handler.handleCommand(cmd::kBookmarks, 0, &host);
    // For one of the program's own pages no address or title is carried over, and the bookmarks
    // open without a query.
    EXPECT_EQ(host.opened, std::vector<std::string>{"ext:page:fav2:"});
    page->release();

    // The commands whose pages are not in the program yet, and a text edit
    // with no request.
    for (int id : {1540, 5895, 5899, 5917}) EXPECT_EQ(handler.handleCommand(id, 0, &host), -1) << id;
    EXPECT_EQ(handler.handleCommand(5907, 0, &host), 1);
}

}  // namespace
