// The program itself, headless: a batch run writes a PNG of the configured
// size, a second start hands its URL over and ends, bad options are refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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
    EXPECT_EQ(s->pixel(100, 300) & 0xFFFFFFu, 0xFFFFFFu);  // white below the start page's lines
    EXPECT_TRUE(platform::pathExists(CString::fromUtf8(text)));
}

TEST(App, ASecondStartHandsOverAndEndsWhileTheFirstRuns) {
    vtest::TempDir dir("vorla-app");
    const std::string profile = dir.file("p");
    const pid_t first = spawn({VORLA_APP, "--headless", "--profile", profile});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(vtest::waitFor([&] { return platform::pathExists(CString::fromUtf8(profile + "/vorla.sock")); }, 30000));
    EXPECT_EQ(run({VORLA_APP, "--profile", profile, "http://a.example/"}), 0);
    kill(first, SIGTERM);
    EXPECT_EQ(waitExit(first), 0);
    EXPECT_FALSE(platform::pathExists(CString::fromUtf8(profile + "/vorla.sock")));  // cleaned up
}

TEST(App, TheWindowBackEndShowsWhatTheHeadlessOneDraws) {
    if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
    vtest::TempDir dir("vorla-app");
    const std::string sdl = dir.file("sdl.png"), headless = dir.file("headless.png");
    // The display libraries SDL loads keep allocations for the process's life.
    const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 timeout 60 /usr/bin/xvfb-run -a -s '-screen 0 640x800x24' " +
                            std::string(VORLA_APP) + " --profile " + dir.file("p1") +
                            " --screen 240x320 --screenshot " + sdl + " --exit-when-loaded 2>" + dir.file("err");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile(dir.file("err")).size();
    EXPECT_TRUE(readFile(dir.file("err")).empty());  // no fall-back to headless
    ASSERT_EQ(run({VORLA_APP, "--headless", "--profile", dir.file("p2"), "--screen", "240x320", "--screenshot",
                   headless, "--exit-when-loaded"}),
              0);
    const std::vector<uint8_t> a = readFile(sdl), b = readFile(headless);
    platform::SurfacePtr sa = platform::decodePng(a.data(), a.size()), sb = platform::decodePng(b.data(), b.size());
    ASSERT_TRUE(sa && sb);
    ASSERT_EQ(sa->width(), sb->width());
    ASSERT_EQ(sa->height(), sb->height());
    EXPECT_TRUE(std::equal(sa->pixels(), sa->pixels() + size_t(sa->width()) * size_t(sa->height()), sb->pixels()));
}

TEST(App, BadOptionsAreRefused) {
    for (std::vector<std::string> args : {std::vector<std::string>{VORLA_APP, "--screen", "0x5"},
                                          {VORLA_APP, "--dpi", "x"},
                                          {VORLA_APP, "--nope"},
                                          {VORLA_APP, "--profile"}})
        EXPECT_EQ(run(args), 2) << args[1];
    EXPECT_EQ(run({VORLA_APP, "--version"}), 0);
}
