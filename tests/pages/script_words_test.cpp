// Every "ext:script:" word of every page the page registry lists, offered to
// that page with no argument, an empty one, a very long one and malformed
// ones, the page made afresh for each; the script addresses the page opens
// come back to it, as in a window. The suite runs under the sanitizers:
// an overrun, a use after free or a runaway recursion ends it. After each
// word the page must still rebuild itself (its reload word) and answer again.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/page_host_double.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "layout/zv_page.h"
#include "platform/files.h"
#include "shell/browser_zone.h"
#include "shell/command_handler.h"
#include "shell/local_page.h"
#include "shell/page_services.h"

namespace {

// What follows the word: nothing, an empty value, one far longer than any
// field, numbers out of range, broken escapes, control and non-ASCII
// characters, separators with nothing between them.
const std::vector<std::string> kArguments = {
    "",
    ":",
    ":" + std::string(20000, 'x'),
    ":" + std::string(5000, '9'),
    ":-1",
    ":99999999999999999999",
    ":%",
    ":%zz%4",
    ":\x01\x7f\xc3\xa9\xe4\xb8\xad",
    "::::",
    ":=",
    ":0=",
    ":0=ext%3Ascript%3Aclickurl",
    ":1y",
    ":y-5",
    ":../../../../etc/passwd",
    ":\\..\\..\\x",
    "?a=b&&=&%=%",
    "x",
};

struct ScriptWords : ::testing::Test {
    vtest::TempDir temp{"vorla-script-words"};
    vtest::ScopedRecordStore profile{temp.path()};
    void SetUp() override {
        ASSERT_TRUE(profile.open());
        MLocalPageHandler::enableTestPage(true);
    }
    void TearDown() override {
        IPageServices::instance().stopPageWork();
        MLocalPageHandler::enableTestPage(false);
    }
};

// The window: the script addresses a page opens come back to the page
// shown, through the dispatch, as in the program.
struct Window : MBrowserZone {
    MZVPage* page = nullptr;
    MZoneListener* host = nullptr;
    MZVPage* currentPage() override { return page; }
    int handleExtUrl(const CString& url) override {
        IScriptAction* action = page && url.StartsWith(u"ext:script:") ? page->getScriptAction() : nullptr;
        return action ? action->doAction(url, host) : -1;
    }
};

struct Host : RecordingPageHost {
    Window window;
    Host() { window.host = this; }
    void openUrl(const CString& address) override {
        RecordingPageHost::openUrl(address);
        ::openUrl(address, &window);
    }
};

// Opens the page the way the registry says it is reached; null when its
// maker declined.
MZVPage* open(const MLocalPageHandler::ScriptPage& row, Host& host) {
    MCommandHandler* downloads = IPageServices::instance().downloadPageHandler();
    MLocalPageHandler pages;
    if (!row.address.IsEmpty()) {
        if (pages.handleUrl(row.address, &host) == -1 && downloads) downloads->handleUrl(row.address, &host);
    } else if (row.command != 0) {
        if (pages.handleCommand(row.command, 0, &host) == -1 && downloads)
            downloads->handleCommand(row.command, 0, &host);
    }
    host.current = host.window.page = host.latest();
    return host.current;
}

}  // namespace

TEST_F(ScriptWords, EveryWordOfEveryRegisteredPageTakesBadArguments) {
    const std::vector<MLocalPageHandler::ScriptPage> rows = MLocalPageHandler::scriptPages();
    std::set<std::string> opened, declined;
    int cases = 0;
    for (const auto& row : rows) {
        const std::string name = row.name.toUtf8();
        ASSERT_FALSE(row.words.empty()) << name;
        for (const CString& word : row.words)
            for (const std::string& argument : kArguments) {
                SCOPED_TRACE(name + " " + word.toUtf8() + argument.substr(0, 40));
                Host host;
                MZVPage* page = open(row, host);
                if (!page) {
                    declined.insert(name);
                    break;
                }
                opened.insert(name);
                IScriptAction* action = page->getScriptAction();
                ASSERT_NE(action, nullptr);
                action->doAction(CString(u"ext:script:") + word + CString::fromUtf8(argument), &host);
                ++cases;
                // Whatever the word did, the page is whole: it rebuilds and
                // takes a word again.
                if (page->getScriptAction() == action) {
                    EXPECT_EQ(action->doAction(CString(u"ext:script:reload"), &host), 1);
                    action->doAction(CString(u"ext:script:") + word, &host);
                }
                IPageServices::instance().stopPageWork();
            }
    }
    // A maker may decline in a suite (the bookmark page when the service
    // has one of its own): its words are then those of a page that opened.
    for (const std::string& name : declined) {
        bool shared = false;
        for (const auto& a : rows)
            for (const auto& b : rows)
                if (a.name.toUtf8() == name && opened.count(b.name.toUtf8()) && a.words == b.words) shared = true;
        EXPECT_TRUE(shared) << name << " did not open and no page with its words did";
    }
    EXPECT_GT(opened.size(), 15u);
    EXPECT_GT(cases, 1000);
}
