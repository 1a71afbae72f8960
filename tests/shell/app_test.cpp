// The program itself, headless: a batch run writes a PNG of the configured
// size, a second start hands its URL over and ends, bad options are refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/png.h"
#include "platform/files.h"

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, VORLA_APP, nullptr, nullptr, argv.data(), environ);
    return pid;
}

int waitExit(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int run(const std::vector<std::string>& args) { return waitExit(spawn(args)); }

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
        std::fclose(f);
    }
    return out;
}

}  // namespace

TEST(App, AHeadlessBatchRunWritesTheViewAsPng) {
    vtest::TempDir dir("vorla-app");
    const std::string shot = dir.file("view.png"), text = dir.file("page.txt");
    ASSERT_EQ(run({VORLA_APP, "--headless", "--profile", dir.file("p"), "--screen", "320x480", "--dpi", "160",
                   "--screenshot", shot, "--dump-text", text, "--exit-when-loaded"}),
              0);
    const std::vector<uint8_t> png = readFile(shot);
    platform::SurfacePtr s = platform::decodePng(png.data(), png.size());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width(), 320);
    EXPECT_EQ(s->height(), 480);
    EXPECT_EQ(s->pixel(100, 200) & 0xFFFFFFu, 0xFFFFFFu);  // the empty view is white
    EXPECT_TRUE(platform::pathExists(CString::fromUtf8(text)));
}

TEST(App, ASecondStartHandsOverAndEndsWhileTheFirstRuns) {
    vtest::TempDir dir("vorla-app");
    const std::string profile = dir.file("p");
    const pid_t first = spawn({VORLA_APP, "--headless", "--profile", profile});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(vtest::waitFor([&] { return platform::pathExists(CString::fromUtf8(profile + "/vorla.sock")); }));
    EXPECT_EQ(run({VORLA_APP, "--profile", profile, "http://a.example/"}), 0);
    kill(first, SIGTERM);
    EXPECT_EQ(waitExit(first), 0);
    EXPECT_FALSE(platform::pathExists(CString::fromUtf8(profile + "/vorla.sock")));  // cleaned up
}

TEST(App, BadOptionsAreRefused) {
    for (std::vector<std::string> args : {std::vector<std::string>{VORLA_APP, "--screen", "0x5"},
                                          {VORLA_APP, "--dpi", "x"},
                                          {VORLA_APP, "--nope"},
                                          {VORLA_APP, "--profile"}})
        EXPECT_EQ(run(args), 2) << args[1];
    EXPECT_EQ(run({VORLA_APP, "--version"}), 0);
}
