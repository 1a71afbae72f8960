// Starting other programs: a stub program logs what it was given. An
// argument full of what a shell would act on arrives as one argument, as
// it was; descriptors the browser holds open without close-on-exec (a
// file, a listening socket) do not reach the program; every program
// started is reaped (no zombie is left); a missing program is a failure.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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
