// Time from opening a page to its first paint, for the whole program: the
// browser started headless on a 1 MB XHTML page served by a loopback nginx
// that this program starts, until it has shown the page and written the
// view as PNG, against `w3m -dump` of the same URL (a text browser that
// also fetches, parses and lays the page out) in the same run. Both are
// cold process starts, interleaved; the median of the runs is printed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_nginx.h"
#include "bench/bench_pages.h"
#include "platform/socket.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 7;
constexpr size_t kPageBytes = 1 << 20;

std::string bigPage() {
    std::mt19937 rng(3);
    std::string s = vbench::kPageHead;
    for (int n = 0; s.size() < kPageBytes; ++n) vbench::appendParagraph(s, n, rng);
    return s + vbench::kPageTail;
}

struct Nginx : vbench::BenchNginx {
    bool start() {
        return BenchNginx::start(
            " access_log off;\n types { application/xhtml+xml xhtml; }\n",
            [](const std::string& d) { std::ofstream(d + "/big.xhtml", std::ios::binary) << bigPage(); });
    }
    std::string url() const { return BenchNginx::url("/big.xhtml"); }
};

// Wall time of one run of the program in ms, its output thrown away; -1 when it failed.
double timeRun(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? ms : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    Nginx nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "first_paint: nginx did not start\n");
        return 1;
    }
    const std::string profile = (nginx.dir / "profile").string(), shot = (nginx.dir / "view.png").string();
    std::vector<double> ours, w3m;
    for (int i = 0; i < kRuns; ++i) {
        const double a = timeRun({VORLA_APP, "--headless", "--profile", profile, "--screen", "480x640", "--screenshot",
                                  shot, "--exit-when-loaded", nginx.url()});
        const double b = timeRun({"w3m", "-dump", nginx.url()});
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "first_paint: a run failed (vorla %.0f, w3m %.0f)\n", a, b);
            return 1;
        }
        ours.push_back(a);
        w3m.push_back(b);
    }
    const double mo = median(ours), mw = median(w3m);
    std::printf("open to first paint, 1 MB XHTML page at 480x640, median of %d cold starts:\n", kRuns);
    std::printf("  vorla --headless --screenshot  %8.1f ms\n", mo);
    std::printf("  w3m -dump (reference)          %8.1f ms\n", mw);
    std::printf("  ratio vorla / w3m              %8.2f\n", mo / mw);
    return 0;
}
