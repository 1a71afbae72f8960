// The program itself in batch mode, for the end-to-end suites: run it
// headless on an address and read back its exit status, text dump and
// screenshot. Needs VORLA_APP (the program's path) from the build.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "common/peers.h"
#include "common/temp_dir.h"
#include "platform/png.h"

extern char** environ;

namespace vtest {

// Runs a program (looked up on PATH unless it has a '/') and waits for it;
// its standard output goes to `out` when given. The exit status, -1 when it
// did not start or did not exit.
inline int runProgram(const std::vector<std::string>& args, const std::string& out = "") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!out.empty()) posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct BatchRun {
    int status = -1;
    std::string text;
    platform::SurfacePtr png;
};

// vorla --headless on the address until it has loaded.
inline BatchRun batch(const std::string& address, const std::string& screen = "240x320") {
    TempDir dir("vorla-batch");
    BatchRun r;
    r.status = runProgram({VORLA_APP, "--headless", "--profile", dir.file("p"), "--screen", screen, "--screenshot",
                           dir.file("v.png"), "--dump-text", dir.file("v.txt"), "--exit-when-loaded", address});
    r.text = readFile(dir.file("v.txt"));
    const std::string png = readFile(dir.file("v.png"));
    r.png = platform::decodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    return r;
}

}  // namespace vtest

// Skips the test when the peer's program is not installed, fails it when
// the peer did not start.
#define VTEST_REQUIRE_PEER(start, peer)                                                     \
    do {                                                                                    \
        const vtest::PeerStart r_ = (start);                                                \
        if (r_ == vtest::PeerStart::Missing) GTEST_SKIP() << (peer).error();                \
        ASSERT_EQ(r_, vtest::PeerStart::Ok) << (peer).error();                              \
    } while (0)
