// The whole program against text browsers, like for like: each run starts a
// process cold (a fresh profile folder for ours), fetches one generated
// XHTML page (no images, so every side makes one request) from a loopback
// nginx that this program starts, lays it out, writes its text and ends.
// Ours is `vorla --headless --dump-text`; the references are `links2 -dump`,
// `w3m -dump` and `lynx -dump` (whichever are installed). Pages of 10 KB,
// 100 KB, 1 MB, 4 MB and 16 MB; the runs are interleaved (size by size, the
// tools in a rotating order) and the medians of wall time, CPU time (user +
// system, all threads) and peak resident memory are printed with their
// ratios, then the goals set for the program.
//
// VORLA_BENCH_RUNS sets the runs per tool and size (at least 7 by default);
// VORLA_BENCH_SIZES (e.g. "1,16", in MB; 0.01 for 10 KB) picks sizes.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_nginx.h"
#include "bench/bench_process.h"
#include "bench/bench_pages.h"

namespace fs = std::filesystem;

namespace {

using vbench::median;
using vbench::runOnce;
using vbench::Sample;

constexpr int kDefaultRuns = 7;

// The generated page of about `bytes`, written in pieces so that this
// program stays small (a forked child starts with its parent's resident pages).
void writePage(const std::string& path, size_t bytes) {
    std::mt19937 rng(3);
    std::ofstream out(path, std::ios::binary);
    std::string s = vbench::kPageHead;
    size_t written = 0;
    for (int n = 0; written + s.size() < bytes; ++n) {
        vbench::appendParagraph(s, n, rng);
        if (s.size() > 65536) {
            out << s;
            written += s.size();
            s.clear();
        }
    }
    out << s << vbench::kPageTail;
}


bool installed(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Tool {
    std::string name;
    std::vector<std::string> argsBeforeUrl;
    std::vector<double> wall, cpu, rss;
    int failed = 0;
    double mWall() const { return median(wall); }
    double mCpu() const { return median(cpu); }
    double mRss() const { return median(rss); }
};

std::string sizeName(double mb) {
    char b[32];
    if (mb < 1) std::snprintf(b, sizeof b, "%.0f KB", mb * 1000);
    else std::snprintf(b, sizeof b, "%.0f MB", mb);
    return b;
}

}  // namespace

int main() {
    int runs = kDefaultRuns;
    if (const char* r = std::getenv("VORLA_BENCH_RUNS"); r && std::atoi(r) > 0) runs = std::atoi(r);
    std::vector<double> sizesMb = {0.01, 0.1, 1, 4, 16};
    if (const char* s = std::getenv("VORLA_BENCH_SIZES"); s && *s) {
        sizesMb.clear();
        std::stringstream in(s);
        for (std::string part; std::getline(in, part, ',');)
            if (std::atof(part.c_str()) > 0) sizesMb.push_back(std::atof(part.c_str()));
    }
    std::vector<size_t> bytes;
    for (double mb : sizesMb) bytes.push_back(size_t(mb * 1024 * 1024));

    vbench::BenchNginx nginx;
    if (!nginx.start(" access_log off;\n types { application/xhtml+xml xhtml; }\n", [&](const std::string& d) {
            for (size_t i = 0; i < bytes.size(); ++i) writePage(d + "/page" + std::to_string(i) + ".xhtml", bytes[i]);
        })) {
        std::fprintf(stderr, "whole_program: nginx did not start\n");
        return 1;
    }
    const std::string work = nginx.dir.string();

    std::vector<std::string> refs;
    for (const char* t : {"links2", "w3m", "lynx"})
        if (installed(t)) refs.push_back(t);

    std::printf("whole program, cold, one generated XHTML page from a loopback nginx; medians of %d runs\n", runs);
    std::printf("(vorla --headless --screen 480x640 --dump-text, fresh profile each run; references: -dump)\n\n");
    std::printf("%-7s %-8s %9s %9s %9s   %-s\n", "page", "program", "wall s", "CPU s", "RSS MB",
                "vorla / it: wall  CPU  RSS");
    std::vector<std::vector<Tool>> results;
    for (size_t si = 0; si < bytes.size(); ++si) {
        const std::string url = nginx.url("/page" + std::to_string(si) + ".xhtml");
        std::vector<Tool> tools;
        tools.push_back({"vorla", {}, {}, {}, {}});
        for (const std::string& r : refs) tools.push_back({r, {r, "-dump"}, {}, {}, {}});
        for (int run = 0; run < runs; ++run) {
            for (size_t k = 0; k < tools.size(); ++k) {
                Tool& t = tools[(k + size_t(run)) % tools.size()];
                std::vector<std::string> args = t.argsBeforeUrl;
                const std::string profile = work + "/profile-" + std::to_string(run);
                if (t.name == "vorla") {
                    fs::remove_all(profile);
                    args = {VORLA_APP, "--headless", "--profile", profile, "--screen", "480x640", "--dump-text",
                            work + "/dump.txt", "--exit-when-loaded"};
                }
                args.push_back(url);
                Sample s;
                if (!runOnce(args, &s)) {
                    ++t.failed;
                    continue;
                }
                t.wall.push_back(s.wall);
                t.cpu.push_back(s.cpu);
                t.rss.push_back(s.rssMb);
                if (t.name == "vorla") fs::remove_all(profile);
            }
        }
        const Tool& ours = tools[0];
        for (const Tool& t : tools) {
            std::printf("%-7s %-8s %9.3f %9.3f %9.1f", sizeName(sizesMb[si]).c_str(), t.name.c_str(), t.mWall(),
                        t.mCpu(), t.mRss());
            if (&t != &ours && t.mWall() > 0)
                std::printf("   %21.2f %4.2f %4.2f", ours.mWall() / t.mWall(), ours.mCpu() / t.mCpu(),
                            ours.mRss() / t.mRss());
            if (t.failed) std::printf("   (%d runs failed)", t.failed);
            std::printf("\n");
        }
        std::fflush(stdout);
        results.push_back(std::move(tools));
    }

    // Start-up alone: --version against lynx's.
    Tool version{"vorla", {}, {}, {}, {}}, lynxVersion{"lynx", {}, {}, {}, {}};
    const bool haveLynx = installed("lynx");
    for (int run = 0; run < std::max(runs, 11); ++run) {
        Sample s;
        if (runOnce({VORLA_APP, "--version"}, &s)) version.wall.push_back(s.wall), version.rss.push_back(s.rssMb);
        if (haveLynx && runOnce({"lynx", "--version"}, &s))
            lynxVersion.wall.push_back(s.wall), lynxVersion.rss.push_back(s.rssMb);
    }
    std::printf("\n--version: vorla %.1f ms %.1f MB", version.mWall() * 1000, version.mRss());
    if (haveLynx)
        std::printf(", lynx %.1f ms %.1f MB, ratio %.2f (goal: at most 2)", lynxVersion.mWall() * 1000,
                    lynxVersion.mRss(), version.mWall() / lynxVersion.mWall());
    std::printf("\n");

    // The goals, where the sizes and links2 were measured.
    auto find = [&](double mb) -> const std::vector<Tool>* {
        for (size_t i = 0; i < sizesMb.size(); ++i)
            if (sizesMb[i] == mb) return &results[i];
        return nullptr;
    };
    auto links = [](const std::vector<Tool>& ts) -> const Tool* {
        for (const Tool& t : ts)
            if (t.name == "links2") return &t;
        return nullptr;
    };
    std::printf("goals:\n");
    for (double mb : {1.0, 16.0}) {
        const std::vector<Tool>* r = find(mb);
        const Tool* l = r ? links(*r) : nullptr;
        if (!l) continue;
        const Tool& o = (*r)[0];
        std::printf("  %-6s wall %.2fx links2, CPU %.2fx links2 (goal: at most 1)", sizeName(mb).c_str(),
                    o.mWall() / l->mWall(), o.mCpu() / l->mCpu());
        if (mb == 1.0) std::printf(", RSS %.2fx links2 (goal: at most 1)", o.mRss() / l->mRss());
        if (mb == 16.0)
            std::printf(", RSS %.1f bytes a page byte (goal: under 10)", o.mRss() * 1024 * 1024 / double(16 << 20));
        std::printf("\n");
    }
    return 0;
}
