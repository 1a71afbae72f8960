// The download handler's address forms and file names, and opening a file
// with the desktop's opener (a stub program that writes down its arguments).
#include "platform/command_ids.h"
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/peers.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "download/download_manager.h"
#include "net/download_record.h"
#include "platform/files.h"
#include "pages/downloads/download_handler.h"
#include "shell/ui_app.h"
#include "profile/user_settings.h"
#include "support/file_request.h"
#include "support/shell_services.h"

namespace {

// The two accepted forms carry the same four fields in a different order: "ext:down:add:" puts the
// name before the address, "ext:zv_dw:" the address before the name, and cookie and referrer
// follow in both. A name may be empty, but an address without a target is refused, as in
// "ext:zv_dw:|name".
TEST(DownloadHandler, AddressFormsGiveTheSameRecordAndTrustACookieOnlyOnItsOwnSite) {
    const CString page = u"http://site.example/list.xhtml";
    struct Case {
        const char16_t* url;
        bool taken;
        const char16_t *name, *target, *cookie, *referrer;
        // Compares the target's site with the page's: site.example on both sides gives true,
        // other.example gives false. The cookie text is kept in either case, so the flag alone
        // tells the two apart.
        bool trusted;
    } cases[] = {
        {u"ext:down:add:a.bin|http://site.example/f/a.bin|k=1|http://r/", true, u"a.bin",
         u"http://site.example/f/a.bin", u"k=1", u"http://r/", true},
        {u"ext:zv_dw:http://site.example/f/a.bin|a.bin|k=1|http://r/", true, u"a.bin", u"http://site.example/f/a.bin",
         u"k=1", u"http://r/", true},
        // Another site's file: its cookie is not the page's to set.
        {u"ext:down:add:|http://other.example/b.bin|k=1|", true, u"", u"http://other.example/b.bin", u"k=1", u"",
         false},
        {u"ext:down:add:only-a-name", false, u"", u"", u"", u"", false},
        {u"ext:down:add:", false, u"", u"", u"", u"", false},
        {u"ext:zv_dw:|name", false, u"", u"", u"", u"", false},
        {u"ext:down:detail:?hashkey=1", false, u"", u"", u"", u"", false},
    };
    for (const Case& c : cases) {
        // A new record for each row, so that no field set by an earlier address can satisfy a
        // later check.
        DownloadRecord r;
        ASSERT_EQ(MDownloadPageHandler::parseDownloadUrl(c.url, page, r), c.taken) << CString(c.url);
        if (!c.taken) continue;
        EXPECT_EQ(r.fileName, CString(c.name)) << CString(c.url);
        EXPECT_EQ(r.url, CString(c.target)) << CString(c.url);
        EXPECT_EQ(r.cookies, CString(c.cookie)) << CString(c.url);
        EXPECT_EQ(r.referer, CString(c.referrer)) << CString(c.url);
        EXPECT_EQ(r.trustedCookie, c.trusted) << CString(c.url);
        // The third row has no name, so the flag must be false there although the address ends in
        // b.bin: parsing does not take a name from the address.
        EXPECT_EQ(r.nameGiven, !r.fileName.IsEmpty()) << CString(c.url);
    }
}

// With no name given, the address's last path part is used without query and fragment, so
// "/a/b.bin?x=1#f" gives b.bin, and "download" stands in when that part is empty. Separators
// inside a given name are dropped, not cut at: "a/b\c.txt" becomes abc.txt. A given ".." ends as
// "download" and does not fall back to the address's "x".
TEST(DownloadHandler, FileNamesAreOnePlainComponent) {
    struct Case {
        const char16_t *name, *url, *expected;
    } cases[] = {
        {u"", u"http://h/a/b.bin?x=1#f", u"b.bin"},
        {u"", u"http://h/", u"download"},
        {u"..\\..\\evil.bin", u"http://h/x", u"evil.bin"},
        {u"a/b\\c.txt", u"http://h/x", u"abc.txt"},
        {u"..", u"http://h/x", u"download"},
        {u"report.pdf", u"http://h/x", u"report.pdf"},
    };
    for (const Case& c : cases) {
        DownloadRecord r;
        r.fileName = c.name;
        r.url = c.url;
        EXPECT_EQ(MDownloadPageHandler::recordFileName(r), CString(c.expected))
            << CString(c.name) << " " << CString(c.url);
    }
}

TEST(DownloadHandler, OpenFileStartsTheOpenerWithThePathAsOneArgumentAndLeavesNoChild) {
    vtest::TempDir dir("vorla-open");
    const std::string log = dir.file("argv.txt");
    const std::string stub = dir.file("opener.sh");
    // Each argument gets its own bracketed line, so a path split at its spaces would show as
    // several lines in the log.
    vtest::writeFile(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + log + "'\n");
    // The stub is started as a program, so it needs the execute bit.
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    setenv("VORLA_OPENER", stub.c_str(), 1);
    // Spaces, a semicolon, a command substitution and quotes: if a shell ever parsed the path,
    // touch would create the file that is looked for below.
    const std::string name = "a b; $(touch " + dir.file("pwned") + ") 'q'.txt";
    const CString path = CString::fromUtf8(dir.path()) + u"\\" + CString::fromUtf8(name);
    vtest::writeFile(platform::nativePath(path), "x");
    ASSERT_TRUE(MDownloadPageHandler::shellOpenFile(path));
    // The redirection creates the log before the loop prints into it, so the wait is for content
    // and not for the file to exist.
    vtest::waitFor([&] { return !vtest::readFile(log).empty(); });
    EXPECT_EQ(vtest::readFile(log), "[" + platform::nativePath(path) + "]\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
    // The ended opener is reaped: no zombie child of this process remains.
    int zombies = -1;
    // The count starts again on each pass, because the child may be reaped between two scans. The
    // initial -1 makes the final check fail if no pass ever ran.
    vtest::waitFor([&] {
        zombies = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            std::string stat = vtest::readFile(e.path().string() + "/stat");
            // The program name stands in parentheses and may itself hold spaces or ")", so the
            // fields are counted from the last one. In "42 (a) b) Z 7" the state Z is two
            // characters after it and the parent's id 7 starts four after it.
            const size_t paren = stat.rfind(')');
            if (paren == std::string::npos || paren + 4 > stat.size()) continue;
            const char state = stat[paren + 2];
            const int ppid = std::atoi(stat.c_str() + paren + 4);
            zombies += state == 'Z' && ppid == getpid();
        }
        return zombies == 0;
    });
    EXPECT_EQ(zombies, 0);
    // A program that is not there is reported.
    setenv("VORLA_OPENER", dir.file("missing").c_str(), 1);
    EXPECT_FALSE(MDownloadPageHandler::shellOpenFile(path));
    // The environment belongs to the whole process, so a later test would otherwise inherit the
    // missing opener.
    unsetenv("VORLA_OPENER");
}

// With the setting that asks for the place but no page to ask on (nobody
// takes the question), the download goes to the place it would have
// proposed: the first free name in the download folder.
TEST(DownloadHandler, WithNoPageToAskTheProposedPlaceIsTaken) {
    // Stands in for the application: it notes each command sent and answers -1 to the file
    // question, which means that nobody took it, and 1 to the rest.
    struct NoPages : IUIApp {
        std::vector<int> sent;
        intptr_t sendCommand(int id, intptr_t, MBrowserZone*) override {
            sent.push_back(id);
            return id == cmd::kFileRequest ? -1 : 1;
        }
        int postCommand(int, intptr_t, MBrowserZone*) override { return 1; }
    } app;
    vtest::TempDir dir("vorla-noask");
    vtest::ScopedRecordStore profile(dir.path());
    ASSERT_TRUE(profile.open());
    UserSettingsFields f = MUserSettings::instance().fields();
    f.ntfe = 1;
    MUserSettings::instance().setFields(f);
    MUIApp::instance();  // made first: it registers itself, with no window
    IUIApp::registerApp(&app);
    // Occupies the name the address would give, so the first free one is a(1).bin.
    const std::string older = platform::nativePath(CString(u"\\My Documents\\a.bin"));
    std::filesystem::create_directories(std::filesystem::path(older).parent_path());
    vtest::writeFile(older, "older");

    MDownloadPageHandler handler;
    DownloadRecord record;
    record.url = u"http://127.0.0.1:1/a.bin";  // nothing listens: the task only has to exist
    EXPECT_EQ(handler.handleCommand(cmd::kStartDownload, intptr_t(&record), nullptr), 1);
    MDownloadManager& manager = MDownloadManager::instance();
    ASSERT_EQ(manager.count(), 1);
    EXPECT_EQ(manager.taskAt(0)->path(), CString(u"\\My Documents\\a(1).bin"));
    // The question was put before any other command, so the place was taken because nobody
    // answered and not because asking was skipped.
    EXPECT_EQ(app.sent.front(), cmd::kFileRequest);
    EXPECT_EQ(vtest::readFile(older), "older");
    // Tasks are closed while the stub application and the temporary profile still exist; both are
    // locals of this test.
    manager.closeDown();
    IUIApp::registerApp(nullptr);
}

}  // namespace
