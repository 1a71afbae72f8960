// An in-process profiling aid, not the like-for-like comparison (that is
// bench_whole_program: the real program, cold, against the dumps): the
// loader alone in a forked child, with no start-up or exit, a fixed-metric
// font and pre-reading off, so its ratios read kinder than the program's.
// Run it under perf or callgrind to see where a load goes.
//
// A whole direct page load against text browsers dumping the same URL, in
// the same run: a generated 1 MB XHTML page with 100 images, served by a
// loopback nginx that this program starts. Ours goes from the load job to a
// laid-out page with every image fetched and delivered (a cold cache each
// run); the references are `links2 -dump`, `w3m -dump` and `lynx -dump`
// (whichever are installed). Each load runs in a child process of its own,
// so its peak memory is that child's; runs are interleaved, and the program
// prints the median time and peak memory of each and their ratios to ours.
//
// The dumps fetch the page alone, no images. So that the comparison shows
// what each side did, every run asks for the page with a query of its own,
// and nginx's log (request and referrer) gives each run's requests and
// bytes. Ours is also timed without waiting for its images ("page only":
// the load ends once the page is laid out; the image requests are queued
// but not waited for), which is the figure to set against the dumps.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_nginx.h"
#include "document/cache_access.h"
#include "document/cache_engine.h"
#include "document/error_page_loader.h"
#include "document/local_bean.h"
#include "document/markup_loader.h"
#include "document/resource_request.h"
#include "layout/zv_page.h"
#include "platform/socket.h"
#include "render/font.h"
#include "render/image.h"
#include "support/shell_services.h"

namespace fs = std::filesystem;

namespace {

// VORLA_BENCH_RUNS overrides it on a busy machine.
constexpr int kRuns = 5;
constexpr int kImages = 100;

const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                              0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92,
                              0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// About 1 MB of mobile XHTML from a fixed seed: paragraphs with links and
// inline markup, a table now and then, and the 100 images spread through.
std::string generatePage() {
    std::mt19937 rng(13);
    const char* words[] = {"mobile", "page", "news", "sport", "weather", "link", "more", "today", "story", "next"};
    std::string s =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
        "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n<html><head><title>Bench</title>"
        "<style>p.a { color: #333333 } .b { font-weight: bold }</style></head><body>\n";
    int image = 0, para = 0;
    while (s.size() < (1u << 20)) {
        s += para % 3 ? "<p class=\"a\">" : "<p>";
        for (int w = 0; w < 40; ++w) {
            s += words[rng() % 10];
            s += ' ';
            if (rng() % 12 == 0) s += "<a href=\"p" + std::to_string(rng() % 1000) + ".html\">go</a> ";
            if (rng() % 15 == 0) s += "<b class=\"b\">bold</b> ";
        }
        s += "</p>\n";
        if (para % 25 == 0) s += "<table><tr><td>cell</td><td>cell</td></tr></table>\n";
        if (image < kImages && para % 20 == 0) s += "<img src=\"i" + std::to_string(image++) + ".png\"/>\n";
        ++para;
    }
    while (image < kImages) s += "<img src=\"i" + std::to_string(image++) + ".png\"/>\n";
    return s + "</body></html>\n";
}

struct Nginx : vbench::BenchNginx {
    bool start() {
        return BenchNginx::start(
            " log_format runs '$request_uri $http_referer $body_bytes_sent';\n access_log @DIR@/access.log runs;\n"
            " types { text/html html; image/png png; }\n",
            [](const std::string& d) {
                std::ofstream(d + "/page.html", std::ios::binary) << generatePage();
                for (int i = 0; i < kImages; ++i)
                    std::ofstream(d + "/i" + std::to_string(i) + ".png", std::ios::binary)
                        .write(reinterpret_cast<const char*>(kPng), sizeof kPng);
            });
    }
    std::string url(const std::string& run) const { return BenchNginx::url("/page.html?run=" + run); }
};

// Requests and body bytes of the log lines that name a run (in the page's
// address, or as the referrer of what the page asked for).
struct Fetched {
    long requests = 0, bytes = 0;
};
Fetched fetchedBy(const fs::path& log, const std::string& run) {
    Fetched f;
    std::ifstream in(log);
    const std::string key = "run=" + run + " ";
    const std::string keyEnd = "run=" + run;
    for (std::string line; std::getline(in, line);) {
        const size_t last = line.rfind(' ');
        if (last == std::string::npos) continue;
        const std::string head = line.substr(0, last);
        if (head.find(key) == std::string::npos && !head.ends_with(keyEnd)) continue;
        ++f.requests;
        f.bytes += std::atol(line.c_str() + last + 1);
    }
    return f;
}

struct App : IUIApp {
    MFont* getPageFont() override {
        static MFont font(12, 0, MFont::FixedMetrics{7, 12});
        return &font;
    }
    int getLayoutWidth() override { return 240; }
    int getViewHeight() override { return 320; }
};

struct Sink : MZoneListener {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    MZVPage* page = nullptr;
    void setProgress(int) override {}
    void setStatusText(const CString&) override {}
    void setStatusDetail(const char16_t*) override {}
    void notifyBusy(int, int, int) override {}
    void pageReady(MZVPage* p, int) override { page = p; }
    int onLoadStarted(MPageRequest*, ILoadBean*) override { return 1; }
    void onLoadFinished(ILoadBean*, MPageRequest*) override {
        std::lock_guard<std::mutex> g(m);
        done = true;
        cv.notify_all();
    }
    void loadRequest(MPageRequest*) override {}
    void openUrl(const CString&) override {}
    intptr_t sendCommand(int, intptr_t) override { return 0; }
};

// Run by "--once" before the load's _exit: stops nginx, removes its folder.
std::function<void()> beforeExit;

// The child's whole work for our loader; exit status 0 when a laid-out page
// with every image came back.
int loadOurs(const std::string& url, const std::string& cacheDir, bool waitImages) {
    App app;
    IUIApp::registerApp(&app);
    registerMarkupLoader();
    registerNonMarkupLoaders();
    MResourceSettings::global().preReadOff = true;
    MResourceSettings::global().imageWait = waitImages ? 1 : 0;
    MCacheEngine cache(CString::fromUtf8(cacheDir + "/"));
    cache.open();
    setActiveCacheEngine(&cache);
    Sink sink;
    MPageRequest req;
    req.url = CString::fromUtf8(url);
    MLocalBeanEx* job = MLocalBeanEx::create();
    job->open(&sink, req, 0);
    job->start();
    {
        std::unique_lock<std::mutex> l(sink.m);
        sink.cv.wait_for(l, std::chrono::seconds(120), [&] { return sink.done; });
    }
    const bool ok = sink.done && sink.page && sink.page->regionCount() > 1000;
    if (beforeExit) {
        std::ifstream st("/proc/self/status");
        for (std::string line; std::getline(st, line);)
            if (line.starts_with("VmHWM") || line.starts_with("Rss") || line.starts_with("Threads"))
                std::fprintf(stderr, "%s\n", line.c_str());
        if (std::getenv("VORLA_BENCH_MAPS")) {
            std::ifstream maps("/proc/self/smaps");
            std::string name;
            for (std::string line; std::getline(maps, line);) {
                if (!line.empty() && std::isxdigit((unsigned char)line[0]) && line.find('-') < 16)
                    name = line.size() > 73 ? line.substr(73) : "[anon]";
                else if (line.starts_with("Rss:") && std::atol(line.c_str() + 4) >= 256)
                    std::fprintf(stderr, "%8ld kB %s\n", std::atol(line.c_str() + 4), name.c_str());
            }
        }
        beforeExit();
    }
    if (!waitImages) _exit(ok ? 0 : 1);
    _exit(ok ? 0 : 1);  // leave the pool's threads and the cache as they are
}

struct Sample {
    double ms = 0;
    double cpuMs = 0;  // user and system time: steadier than the wall on a busy machine
    long maxRssKb = 0;
    bool ok = false;
};

template <class F>
Sample inChild(F work) {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(work());
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Sample s;
    s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    s.maxRssKb = ru.ru_maxrss;
    s.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

Sample runTool(const std::vector<std::string>& argv) {
    return inChild([&] {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        return 127;
    });
}

bool installed(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

template <class T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    Nginx nginx;
    if (!nginx.start()) {
        std::fprintf(stderr, "page_load: nginx did not start\n");
        return 1;
    }
    // "--once": one load of ours in this very process, for a profiler.
    if (argc > 1 && std::string(argv[1]) == "--once") {
        fs::create_directories(nginx.dir / "cache");
        beforeExit = [&nginx] { nginx.stop(); };
        return loadOurs(nginx.url("once"), (nginx.dir / "cache").string(), true);
    }
    struct Tool {
        const char* name;
        const char* command;  // null: ours
        bool waitImages = true;
        std::vector<double> ms, cpu;
        std::vector<long> kb;
    };
    std::vector<Tool> tools;
    tools.push_back({"vorla", nullptr, true, {}, {}, {}});
    tools.push_back({"vorla page only", nullptr, false, {}, {}, {}});
    if (installed("links2")) tools.push_back({"links2 -dump", "links2", true, {}, {}, {}});
    if (installed("w3m")) tools.push_back({"w3m -dump", "w3m", true, {}, {}, {}});
    if (installed("lynx")) tools.push_back({"lynx -dump", "lynx", true, {}, {}, {}});

    const int runs = std::getenv("VORLA_BENCH_RUNS") ? std::max(1, std::atoi(std::getenv("VORLA_BENCH_RUNS"))) : kRuns;
    for (int run = 0; run < runs; ++run) {
        for (size_t i = 0; i < tools.size(); ++i) {
            Tool& t = tools[i];
            const std::string url = nginx.url(std::to_string(i) + "-" + std::to_string(run));
            Sample s;
            if (!t.command) {
                const std::string cacheDir =
                    (nginx.dir / ("cache" + std::to_string(i) + "-" + std::to_string(run))).string();
                fs::create_directories(cacheDir);
                s = inChild([&] { return loadOurs(url, cacheDir, t.waitImages); });
            } else {
                s = runTool({t.command, "-dump", url});
            }
            if (!s.ok) std::fprintf(stderr, "page_load: %s failed in run %d\n", t.name, run);
            t.ms.push_back(s.ms);
            t.cpu.push_back(s.cpuMs);
            t.kb.push_back(s.maxRssKb);
        }
    }
    usleep(300000);  // nginx writes a log line after its answer
    const double oursMs = median(tools[0].ms), pageOnlyMs = median(tools[1].ms);
    const long oursKb = median(tools[0].kb), pageOnlyKb = median(tools[1].kb);
    std::printf("1 MB XHTML page, %d images, loopback nginx; median of %d runs\n", kImages, runs);
    std::printf("(the dumps fetch no images: compare them with \"vorla page only\" as well)\n");
    std::printf("%-16s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", "", "requests", "KB got", "time ms", "cpu ms", "peak KB",
                "t/vorla", "m/vorla", "t/page", "m/page");
    for (size_t i = 0; i < tools.size(); ++i) {
        const Tool& t = tools[i];
        const Fetched f = fetchedBy(nginx.dir / "access.log", std::to_string(i) + "-0");
        const double ms = median(t.ms);
        const long kb = median(t.kb);
        std::printf("%-16s %9ld %9ld %9.1f %9.1f %9ld %9.2f %9.2f %9.2f %9.2f\n", t.name, f.requests, f.bytes / 1024,
                    ms, median(t.cpu), kb, ms / oursMs, double(kb) / double(oursKb), ms / pageOnlyMs,
                    double(kb) / double(pageOnlyKb));
    }
    return 0;
}
