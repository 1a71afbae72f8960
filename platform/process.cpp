#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// Waits for the child on a thread of its own; the thread ends with it.
void reap(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

namespace {

// posix_spawnp with only descriptors 0 to 2 (0 from /dev/null, 1 from
// `out` when it is 0 or more) in a session of its own; -1 on failure.
pid_t start(const std::vector<std::string>& argv, int out) {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 (out < 0 || posix_spawn_file_actions_adddup2(&actions, out, 1) == 0) &&
                 posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    // A session of its own: the program outlives a terminal the browser
    // was started from, and signals to our process group miss it. The
    // signal mask and dispositions are the defaults, not ours.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ready = ready && posix_spawnattr_setsigmask(&attr, &none) == 0 && posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = -1;
    if (ready && posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

pid_t spawnProgram(const std::vector<std::string>& argv) {
    const pid_t pid = start(argv, -1);
    if (pid > 0) reap(pid);
    return pid;
}

namespace {

// The programs runProgram waits for, by their session (each leads its own,
// so its id names the group of all it started); none is started once the
// program has stopped them. Never destroyed: a thread still waiting on a
// program when the process ends reads it after the statics are gone.
struct RunningPrograms {
    std::mutex lock;
    std::set<pid_t> running;
    bool stopped = false;
};

RunningPrograms& runningPrograms() {
    static RunningPrograms* programs = new RunningPrograms;
    return *programs;
}

}  // namespace

int runProgram(const std::vector<std::string>& argv, int timeoutMs, std::string* output) {
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) return -1;
    pid_t pid = -1;
    {
        RunningPrograms& p = runningPrograms();
        std::lock_guard<std::mutex> g(p.lock);
        if (!p.stopped) pid = start(argv, pipeFd[1]);
        if (pid > 0) p.running.insert(pid);
    }
    close(pipeFd[1]);
    if (pid <= 0) {
        close(pipeFd[0]);
        return -1;
    }
    // One deadline for the whole run: a program that trickles output
    // cannot keep it going.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string kept;
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFd[0], POLLIN, 0};
        const int n = poll(&p, 1, int(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            timedOut = n == 0;
            break;
        }
        char buf[4096];
        const ssize_t got = read(pipeFd[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (kept.size() < kMaxOutput) kept.append(buf, std::min(size_t(got), kMaxOutput - kept.size()));
    }
    close(pipeFd[0]);
    {
        // The whole group: a script's own children (xdg-mime's greps) go
        // with it. Still unreaped, the id cannot have been given to another.
        RunningPrograms& p = runningPrograms();
        std::lock_guard<std::mutex> g(p.lock);
        if (timedOut) kill(-pid, SIGKILL);
        p.running.erase(pid);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = kept;
    if (timedOut || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void stopRunningPrograms() {
    RunningPrograms& p = runningPrograms();
    std::lock_guard<std::mutex> g(p.lock);
    p.stopped = true;
    for (pid_t pid : p.running) kill(-pid, SIGKILL);
}

std::string fileOpener() {
    const char* e = std::getenv("VORLA_OPENER");
    return e && *e ? e : "xdg-open";
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace platform
