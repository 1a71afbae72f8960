// The desktop integration judged by the freedesktop tools themselves, with
// HOME and the XDG folders on a temporary folder: desktop-file-validate
// accepts the entry (also for a program path with a space and a quote),
// xdg-mime names vorla.desktop as the opener of the ".zvd" type (whose
// glob is in the user's MIME database) and of the web schemes while it is
// the default browser, and the old handler again once it gives that back;
// a second registration writes nothing; nothing lands outside the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/stub_program.h"
#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "shell/desktop_integration.h"

namespace {

bool haveTools() {
    return std::system("command -v xdg-mime >/dev/null && command -v desktop-file-validate >/dev/null") == 0;
}

struct Desktop : ::testing::Test {
    vtest::TempDir temp{"vorla-desktop"};
    std::map<std::string, std::string> saved;
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "xdg-utils or desktop-file-utils missing (scripts/install-deps)";
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
                                 "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
            const char* v = std::getenv(name);
            saved[name] = v ? v : std::string("\x01");
        }
        std::filesystem::create_directories(temp.file("home"));
        std::filesystem::create_directories(temp.file("system/share"));
        std::filesystem::create_directories(temp.file("system/etc"));
        setenv("HOME", temp.file("home").c_str(), 1);
        setenv("XDG_DATA_HOME", temp.file("home/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", temp.file("home/config").c_str(), 1);
        // System folders of the test's own, so the machine's defaults do not answer.
        setenv("XDG_DATA_DIRS", temp.file("system/share").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", temp.file("system/etc").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        unsetenv("DESKTOP_SESSION");
        platform::setProfileFolder(temp.file("profile"));
        ASSERT_TRUE(platform::registryOpen(temp.file("registry.db")));
    }
    void TearDown() override {
        platform::registryClose();
        for (const auto& [name, value] : saved) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }
    std::string query(const std::string& type) {
        std::string out = vtest::commandOutput("xdg-mime query default " + type + " 2>/dev/null");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Every file below the home folder with its modification time.
    std::map<std::string, std::filesystem::file_time_type> files() {
        std::map<std::string, std::filesystem::file_time_type> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(temp.file("home")))
            if (e.is_regular_file()) out[e.path().string()] = e.last_write_time();
        return out;
    }
};

}  // namespace

TEST_F(Desktop, TheEntryAndTheSavedPageTypePassTheFreedesktopTools) {
    // xdg-mime names only entries whose program is there.
    const std::string program = temp.file("my \"programs\"/vorla");
    std::filesystem::create_directories(temp.file("my \"programs\""));
    ASSERT_TRUE(vtest::writeStubProgram(program));
    EXPECT_EQ(desktop::registerFileAssociation(program), 0);
    const std::string entry = temp.file("home/data/applications/vorla.desktop");
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(vtest::commandOutput("desktop-file-validate '" + entry + "' 2>&1; echo status $?"), "status 0");
    EXPECT_NE(vtest::readFile(entry).find("Exec=\"" + temp.file("my \\\\\"programs\\\\\"/vorla") + "\" %u\n"),
              std::string::npos)
        << vtest::readFile(entry);
    EXPECT_EQ(query(desktop::kZvdType), "vorla.desktop");
    EXPECT_NE(vtest::readFile(temp.file("home/data/mime/globs2")).find(":application/x-vorla-zvd:*.zvd"),
              std::string::npos);

    // A second start finds everything in place and writes nothing.
    const auto before = files();
    EXPECT_EQ(desktop::registerFileAssociation(program), 0);
    EXPECT_EQ(files(), before);
    // Nothing outside the user's folders.
    for (const auto& e : std::filesystem::recursive_directory_iterator(temp.file("system")))
        EXPECT_FALSE(e.is_regular_file()) << e.path();
}

// A start asked to register sets the saved-page type's opener once for its
// profile: the next start with that profile runs no xdg-mime at all.
TEST_F(Desktop, ARegistrationAsksTheDesktopOnceAProfile) {
    // xdg-mime itself, behind a stand-in that logs each call.
    const std::string real = vtest::commandOutput("command -v xdg-mime");
    std::filesystem::create_directories(temp.file("bin"));
    vtest::writeFile(temp.file("bin/xdg-mime"),
                     "#!/bin/sh\necho \"$*\" >> \"$0.calls\"\nexec " + real.substr(0, real.find('\n')) + " \"$@\"\n");
    ASSERT_EQ(chmod(temp.file("bin/xdg-mime").c_str(), 0755), 0);
    vtest::ScopedEnv path("PATH", temp.file("bin") + ":" + std::getenv("PATH"));
    vtest::AppOptions o;
    o.extraArgs = {"--register-desktop"};
    const vtest::AppRun first = vtest::runApp("", "", o);
    ASSERT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(query(desktop::kZvdType), "vorla.desktop");
    const std::string calls = vtest::readFile(temp.file("bin/xdg-mime.calls"));
    EXPECT_NE(calls.find("query default application/x-vorla-zvd"), std::string::npos) << calls;

    o.profile = first.file("profile");
    const vtest::AppRun second = vtest::runApp("", "", o);
    ASSERT_EQ(second.status, 0) << second.errors;
    EXPECT_EQ(vtest::readFile(temp.file("bin/xdg-mime.calls")), calls);
}

TEST_F(Desktop, TheDefaultBrowserRoleIsTakenAndGivenBack) {
    std::filesystem::create_directories(temp.file("bin"));
    ASSERT_TRUE(vtest::writeStubProgram(temp.file("bin/vorla")));
    ASSERT_EQ(desktop::registerFileAssociation(temp.file("bin/vorla")), 0);
    vtest::writeFile(temp.file("home/data/applications/old-browser.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Old\nExec=old %u\n"
                     "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    ASSERT_EQ(std::system("xdg-mime default old-browser.desktop x-scheme-handler/http x-scheme-handler/https"), 0);
    ASSERT_EQ(query("x-scheme-handler/http"), "old-browser.desktop");
    EXPECT_TRUE(desktop::setDefaultBrowser(true));
    for (const char* s : {"http", "https", "wsp"})
        EXPECT_EQ(query(std::string("x-scheme-handler/") + s), "vorla.desktop") << s;
    // Taking it twice keeps the first record of the old handlers.
    EXPECT_TRUE(desktop::setDefaultBrowser(true));
    EXPECT_TRUE(desktop::setDefaultBrowser(false));
    EXPECT_EQ(query("x-scheme-handler/http"), "old-browser.desktop");
    EXPECT_EQ(query("x-scheme-handler/https"), "old-browser.desktop");
    // No handler before: the default line is gone again (the entry itself
    // still says it can open the scheme).
    EXPECT_EQ(vtest::readFile(temp.file("home/config/mimeapps.list")).find("x-scheme-handler/wsp="), std::string::npos);
    EXPECT_EQ(query(desktop::kZvdType), "vorla.desktop");
}

// The settings page's "Default browser" box, driven in the real program:
// ticking it and saving takes the web schemes from the old browser; a
// later save with the box as it was writes nothing; clearing it and saving
// hands them back.
TEST_F(Desktop, TheSettingsBoxTakesTheRoleOnlyWhenItChanges) {
    // xdg-mime names only entries whose program is there.
    std::filesystem::create_directories(temp.file("bin"));
    ASSERT_TRUE(vtest::writeStubProgram(temp.file("bin/old")));
    vtest::writeFile(temp.file("home/data/applications/old-browser.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Old\nExec=" + temp.file("bin/old") +
                         " %u\n"
                         "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    ASSERT_EQ(std::system("xdg-mime default old-browser.desktop x-scheme-handler/http x-scheme-handler/https"), 0);
    // Every field on a tall screen: 21 Downs from the first reach the box
    // (after "Cursor Efficiency"); the page menu's first item saves.
    // Menu > Settings > General Settings, and a pause: a menu asked for
    // within 300 ms of the last one's closing is not shown.
    const std::string settings = vtest::menuPath(6, {0}) + "wait 300\n";
    std::string toBox = settings;
    for (int i = 0; i < 21; ++i) toBox += "key Down\n";
    const std::string save = vtest::menuPath(1);
    vtest::AppOptions o;
    o.screen = "240x1400";
    const vtest::AppRun taken = vtest::runApp("", toBox + "key Enter\n" + save, o);
    ASSERT_EQ(taken.status, 0) << taken.errors;
    for (const char* s : {"http", "https", "wsp"})
        EXPECT_EQ(query(std::string("x-scheme-handler/") + s), "vorla.desktop") << s;

    o.profile = taken.file("profile");
    // The desktop's files: the defaults list and the user's entries and types.
    auto desktopFiles = [&] {
        std::map<std::string, std::filesystem::file_time_type> out;
        for (const char* dir : {"home/config", "home/data"})
            for (const auto& e : std::filesystem::recursive_directory_iterator(temp.file(dir)))
                if (e.is_regular_file()) out[e.path().string()] = e.last_write_time();
        return out;
    };
    const auto before = desktopFiles();
    const vtest::AppRun kept = vtest::runApp("", settings + save, o);
    ASSERT_EQ(kept.status, 0) << kept.errors;
    EXPECT_EQ(desktopFiles(), before);
    EXPECT_EQ(query("x-scheme-handler/http"), "vorla.desktop");

    const vtest::AppRun given = vtest::runApp("", toBox + "key Enter\n" + save, o);
    ASSERT_EQ(given.status, 0) << given.errors;
    // The defaults list names the old browser again for both schemes.
    const std::string list = vtest::readFile(temp.file("home/config/mimeapps.list"));
    EXPECT_NE(list.find("x-scheme-handler/http=old-browser.desktop"), std::string::npos) << list;
    EXPECT_NE(list.find("x-scheme-handler/https=old-browser.desktop"), std::string::npos) << list;
    EXPECT_EQ(list.find("=vorla.desktop"), std::string::npos) << list;
}

namespace {

// A stand-in for xdg-mime on PATH that logs each call and answers after
// `seconds`; the scheme handler it names is vorla.desktop.
struct SlowMime {
    vtest::TempDir temp{"vorla-slow-mime"};
    std::string stub;
    vtest::ScopedEnv onPath, home, data, config;
    explicit SlowMime(int seconds)
        : stub(temp.file("bin/xdg-mime")),
          onPath("PATH", temp.file("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")),
          home("HOME", temp.file("home")),
          data("XDG_DATA_HOME", temp.file("home/data")),
          config("XDG_CONFIG_HOME", temp.file("home/config")) {
        std::filesystem::create_directories(temp.file("bin"));
        std::filesystem::create_directories(temp.file("home"));
        // The shell and its sleep note their ids, to be looked for after the run.
        vtest::writeFile(stub, "#!/bin/sh\necho \"$*\" >> \"$0.calls\"\nsleep " + std::to_string(seconds) +
                                   " &\necho $$ $! >> \"$0.pids\"\nwait\ndate +%s%N >> \"$0.end\"\n"
                                   "if [ \"$1\" = query ]; then echo vorla.desktop; fi\nexit 0\n");
        EXPECT_EQ(chmod(stub.c_str(), 0755), 0);
    }
    // The ids of every stub's shell and sleep still running (a zombie,
    // orphaned under an init that does not reap, is not), once the
    // killed ones had a moment to go.
    std::vector<std::string> running() {
        std::istringstream in(vtest::readFile(stub + ".pids"));
        std::vector<std::string> alive;
        for (std::string pid; in >> pid;) {
            for (int waited = 0;; waited += 10) {
                std::ifstream stat("/proc/" + pid + "/stat");
                std::string line;
                const bool gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
                if (gone) break;
                if (waited >= 5000) {
                    alive.push_back(pid);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return alive;
    }
    int calls() {
        std::istringstream in(vtest::readFile(stub + ".calls"));
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
};

// The main menu's "Settings", then its first row, "General Settings".
const char* kOpenSettings = "key SoftLeft\nkey Up\nkey Up\nkey Right\nkey Enter\n";

}  // namespace

// Opening the settings page does not wait for the desktop: with an xdg-mime
// that takes seconds to answer, the page, its default-browser row
// included, is written out by keys that opened it before that answer came.
TEST(DesktopRole, TheSettingsPageOpensWithoutWaitingForXdgMime) {
    // An answer far slower than the run, though within the program's own
    // deadline for xdg-mime: the program must not wait for it to show the
    // page, nor to end.
    SlowMime mime(15);
    const vtest::AppRun r = vtest::runApp("", std::string(kOpenSettings) + "dump-text page.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string page = vtest::readFile(r.file("page.txt"));
    EXPECT_NE(page.find("Appearance"), std::string::npos) << page;
    EXPECT_NE(page.find("Default browser"), std::string::npos) << page;
    // xdg-mime was asked, and the program had ended before it answered,
    // taking the question with it.
    EXPECT_GE(mime.calls(), 1) << "xdg-mime was never asked";
    EXPECT_FALSE(std::filesystem::exists(mime.stub + ".end")) << "the exit waited for the desktop's answer";
    EXPECT_EQ(mime.running(), std::vector<std::string>{}) << "left running after the program's end";
}

// The desktop's answer is kept from one run to the next: once the user has
// set the role, later runs open the settings page without asking again.
TEST(DesktopRole, TheRoleFoundOnceIsNotAskedForAgain) {
    SlowMime mime(0);
    // Every field on a tall screen: 21 Downs reach the "Default browser" box;
    // ticking it and saving is a change the exit waits for.
    std::string toBox = vtest::menuPath(6, {0}) + "wait 300\n";
    for (int i = 0; i < 21; ++i) toBox += "key Down\n";
    vtest::AppOptions o;
    o.screen = "240x1400";
    const vtest::AppRun first = vtest::runApp("", toBox + "key Enter\n" + vtest::menuPath(1), o);
    ASSERT_EQ(first.status, 0) << first.errors;
    const int asked = mime.calls();
    ASSERT_GE(asked, 1);

    o.profile = first.file("profile");
    const vtest::AppRun second = vtest::runApp("", std::string(kOpenSettings) + "dump-text page.txt\n", o);
    ASSERT_EQ(second.status, 0) << second.errors;
    EXPECT_NE(vtest::readFile(second.file("page.txt")).find("Default browser"), std::string::npos);
    EXPECT_EQ(mime.calls(), asked) << vtest::readFile(mime.stub + ".calls");
}
