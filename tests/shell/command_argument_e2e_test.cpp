// A script's `command N ARG` against every command whose argument is an
// object: a number, a word or nothing where an object belongs is refused,
// and the program goes on to the next line and ends normally; one that is
// told to end while such a line ran ends.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <type_traits>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/command_payloads.h"
#include "platform/cstring.h"
#include "platform/files.h"
#include "shell/page_action_handler.h"
#include "shell/ui_app.h"
#include "support/file_request.h"
#include "view/soft_key_bars.h"

extern char** environ;

namespace {

// A sender can hand a command only the type its kind names.
static_assert(std::is_invocable_v<decltype(&commandArgument<cmd::kCopyText>), const CString*>);
static_assert(!std::is_invocable_v<decltype(&commandArgument<cmd::kPreReadDone>), const CString*>);
static_assert(!std::is_invocable_v<decltype(&commandArgument<cmd::kPageReady>), MPreReadNotice*>);
static_assert(std::is_invocable_v<decltype(&commandArgument<cmd::kChoiceBox>), MChoiceBox*>);
static_assert(!std::is_invocable_v<decltype(&commandArgument<cmd::kChoiceBox>), MFileRequest*>);
static_assert(!std::is_invocable_v<decltype(&commandArgument<cmd::kFileAnswer>), const MFileRequest*>);
static_assert(!std::is_invocable_v<decltype(&commandArgument<cmd::kContextMenu>), const RECT*>);
// The records nested in the bar and in the page actions are named where
// those classes are, and their commands take only them.
static_assert(std::is_invocable_v<decltype(&commandArgument<cmd::kFindText>), const MChildBarView::FindRequest*>);
static_assert(!std::is_invocable_v<decltype(&commandArgument<cmd::kFindText>), const CString*>);
static_assert(std::is_invocable_v<decltype(&commandArgument<cmd::kImageZoom>), MPageActionHandler::ZoomRequest*>);
static_assert(!std::is_invocable_v<decltype(&commandArgument<cmd::kImageZoom>), const MChildBarView::FindRequest*>);

bool exists(const std::string& path) { return platform::pathExists(CString::fromUtf8(path)); }

TEST(CommandArgumentEndToEnd, EveryObjectCommandOutlivesANumberAWordAndNothing) {
    // Each command's three lines, then a screenshot: the program answered
    // the line after them.
    std::string script;
    for (const CommandPayload& p : kCommandPayloads) {
        const std::string n = std::to_string(p.command);
        script +=
            "command " + n + " 4096\ncommand " + n + " hello\ncommand " + n + "\nscreenshot after-" + n + ".png\n";
    }
    const vtest::AppRun r = vtest::runApp("", script);
    EXPECT_EQ(r.status, 0) << r.errors;
    for (const CommandPayload& p : kCommandPayloads)
        EXPECT_TRUE(exists(r.file("after-" + std::to_string(p.command) + ".png"))) << "after command " << p.command;
}

TEST(CommandArgumentEndToEnd, TheProgramEndsWhenToldAfterAWrongArgument) {
    vtest::TempDir dir("vorla-command-argument");
    const std::string script = dir.file("script.txt"), after = dir.file("after.png");
    // The wait only keeps the program running until it is told to end.
    std::ofstream(script) << "command " << cmd::kPreReadDone << " hello\ncommand " << cmd::kPreReadDone
                          << " 4096\nscreenshot " << after << "\nwait 120000\n";
    std::vector<std::string> args = {VORLA_APP, "--headless", "--profile", dir.file("p"), "--input", script};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, VORLA_APP, nullptr, nullptr, argv.data(), environ), 0);
    const bool answered = vtest::waitFor([&] { return exists(after); });
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    const bool ended = vtest::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(answered) << "the line after the commands never ran";
    EXPECT_TRUE(ended) << "still running after SIGTERM";
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
}

}  // namespace
