// Starting other programs: a stub program logs what it was given. An
// argument full of what a shell would act on arrives as one argument, as
// it was; descriptors the browser holds open without close-on-exec (a
// file, a listening socket) do not reach the program; every program
// started is reaped (no zombie is left); a missing program is a failure;
// one given up on is killed with all it started.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/stub_program.h"
#include "common/temp_dir.h"
#include "platform/process.h"

namespace {

// The process's state letter from /proc, or 0 once it is gone.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return 0;
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// A zombie stays forever, so the deadline only bounds a failing run; a
// loaded machine may take seconds to start twenty interpreters.
constexpr int kGoneMs = 60000;

bool goneWithin(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (processState(pid) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(Process, OneArgumentNoShellOnlyTheStandardDescriptorsAndNoZombie) {
    vtest::TempDir temp("vorla-process");
    const std::string stub = temp.file("stub program");
    ASSERT_TRUE(vtest::writeStubProgram(stub));
    // Held open by "the browser" without close-on-exec.
    const int file = open(temp.file("held").c_str(), O_CREAT | O_WRONLY, 0600);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(file, 3);
    ASSERT_GE(listener, 3);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);

    const std::string marker = temp.file("made-by-a-shell");
    const std::string hostile = "http://h/a b?q=\"x\" 'y';touch " + marker + ";$(touch " + marker + ")`id` & | > <";
    const pid_t pid = platform::spawnProgram({stub, hostile, ""});
    ASSERT_GT(pid, 0);
    const auto starts = vtest::waitForStubStarts(stub, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].args, (std::vector<std::string>{hostile, ""}));
    EXPECT_EQ(starts[0].fds, "0 1 2");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(starts[0].cwd, cwd);
    EXPECT_TRUE(goneWithin(pid, kGoneMs)) << "state " << processState(pid);
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a shell read the argument";

    // Many starts, also failing ones: each is reaped.
    std::vector<pid_t> pids;
    setenv("STUB_EXIT", "3", 1);
    for (int i = 0; i < 20; ++i) pids.push_back(platform::spawnProgram({stub, std::to_string(i)}));
    unsetenv("STUB_EXIT");
    // Each stub logs before it exits, so once all are reaped the log is whole.
    for (pid_t p : pids) {
        ASSERT_GT(p, 0);
        EXPECT_TRUE(goneWithin(p, kGoneMs)) << p << " state " << processState(p);
    }
    EXPECT_EQ(vtest::stubStarts(stub).size(), 21u);
    close(file);
    close(listener);
}

TEST(Process, AMissingOrEmptyProgramIsNotStarted) {
    vtest::TempDir temp("vorla-process");
    EXPECT_EQ(platform::spawnProgram({temp.file("nothing-here")}), -1);
    EXPECT_EQ(platform::spawnProgram({"vorla-no-such-program-in-path"}), -1);
    EXPECT_EQ(platform::spawnProgram({}), -1);
    EXPECT_EQ(platform::spawnProgram({""}), -1);
    EXPECT_FALSE(platform::isExecutableFile(temp.path()));
    std::ofstream(temp.file("plain")) << "x";
    EXPECT_FALSE(platform::isExecutableFile(temp.file("plain")));
}

namespace {

// A shell that starts a sleep of its own, notes both ids in `pids` once it
// has, and waits.
std::string writeSleeper(vtest::TempDir& temp, const std::string& pids) {
    const std::string path = temp.file("sleeper");
    std::ofstream(path) << "#!/bin/sh\nsleep 60 &\necho $$ $! > '" << pids << ".tmp'\nmv '" << pids << ".tmp' '" << pids
                        << "'\nwait\n";
    chmod(path.c_str(), 0755);
    return path;
}

std::vector<pid_t> waitForPids(const std::string& file) {
    for (int waited = 0; waited < kGoneMs && access(file.c_str(), F_OK) != 0; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t p; in >> p;) pids.push_back(p);
    return pids;
}

// Killed and orphaned, a process may stay a zombie under an init that does
// not reap: dead either way.
bool deadWithin(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        const char s = processState(pid);
        if (s == 0 || s == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// A program runProgram gives up on, at its deadline or when the browser
// ends, goes with whatever it started; after the end nothing starts.
TEST(Process, AProgramGivenUpOnEndsWithItsChildren) {
    vtest::TempDir temp("vorla-process");
    const std::string late = temp.file("late-pids"), stopped = temp.file("stopped-pids");

    // The deadline: long enough for a loaded machine to start the shell.
    std::string out;
    EXPECT_EQ(platform::runProgram({writeSleeper(temp, late)}, 3000, &out), -1);
    const std::vector<pid_t> latePids = waitForPids(late);
    ASSERT_EQ(latePids.size(), 2u) << "the shell did not start in time";
    for (pid_t p : latePids) EXPECT_TRUE(deadWithin(p, 5000)) << p << " state " << processState(p);

    int status = 0;
    std::thread running([&] { status = platform::runProgram({writeSleeper(temp, stopped)}, kGoneMs); });
    const std::vector<pid_t> stoppedPids = waitForPids(stopped);
    ASSERT_EQ(stoppedPids.size(), 2u);
    const auto t0 = std::chrono::steady_clock::now();
    platform::stopRunningPrograms();
    running.join();
    EXPECT_EQ(status, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    for (pid_t p : stoppedPids) EXPECT_TRUE(deadWithin(p, 5000)) << p << " state " << processState(p);

    const std::string stub = temp.file("stub");
    ASSERT_TRUE(vtest::writeStubProgram(stub));
    EXPECT_EQ(platform::runProgram({stub}, kGoneMs), -1);
    EXPECT_TRUE(vtest::stubStarts(stub).empty());
}
