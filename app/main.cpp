// vorla: the browser's entry point.
//
// Reads the options, settles the profile folder (one running program per
// profile: a second start hands its URL to the first and ends), opens the
// window (SDL when a display is there, else headless) and runs the shell's
// loop. Headless runs with --screenshot, --dump-text or --exit-when-loaded
// wait until the engine is idle with nothing loading, paint once, write
// what was asked and end. With --input the user's actions of a script run
// once the first page has loaded, each after the one before has settled;
// a batch run ends after the last.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/https_channel.h"
#include "net/load_bean.h"
#include "platform/clock.h"
#include "platform/cstring.h"
#include "platform/files.h"
#include "platform/record_file.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "layout/zv_page.h"
#include "shell/local_page.h"
#include "pages/init_page.h"
#include "profile/favorite_store.h"
#include "render/font.h"
#include "shell/app_env.h"
#include "shell/batch_run.h"
#include "shell/browser_window.h"
#include "shell/browser_zone.h"
#include "shell/command_handler.h"
#include "platform/command_ids.h"
#include "shell/desktop_integration.h"
#include "shell/main_handler.h"
#include "pages/page_registry.h"
#include "shell/script_input.h"
#include "shell/single_instance.h"
#include "pages/start_page.h"
#include "shell/ui_app.h"
#include "shell/vorla_view.h"
#include "support/work_queue.h"

namespace {

const char kUsage[] =
    "Usage: vorla [options] [URL]\n"
    "\n"
    "Options:\n"
    "  --profile DIR        keep settings, bookmarks, cache and cookies in DIR\n"
    "                       (default $XDG_DATA_HOME/vorla, else ~/.local/share/vorla)\n"
    "  --screen WxH         screen size in pixels (default 240x320)\n"
    "  --dpi N              screen resolution (default 96)\n"
    "  --headless           run without a window\n"
    "  --screenshot FILE    headless: write the view as PNG when the page is loaded\n"
    "  --dump-text FILE     write the loaded page's text to FILE\n"
    "  --exit-when-loaded   quit once the page has loaded (and the --input script has run)\n"
    "  --input FILE         run the user's actions listed in FILE once the page has loaded\n"
    "  --test-pages         offer the test page \"ext:page:testpage\" (for the test suites)\n"
    "  --register-desktop   headless too: register with the desktop (vorla.desktop, the .zvd type)\n"
    "  --help               show this help\n"
    "  --version            show the version\n";

// How long the end of the program waits for cancelled loads to stop.
constexpr uint32_t kStopWaitMs = 5000;

struct Options {
    std::string profile;
    int width = 240, height = 320, dpi = 96;
    bool headless = false;
    std::string screenshot, dumpText;
    bool exitWhenLoaded = false;
    bool registerDesktop = false;
    std::string input;
    std::string url;
};

std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

bool parseInt(const std::string& s, int lo, int hi, int* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || errno || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

// 0: go on; otherwise the exit status + 1.
int parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], value;
        const size_t eq = a.find('=');
        const bool takesValue = a == "--profile" || a == "--screen" || a == "--dpi" || a == "--screenshot" ||
                                a == "--dump-text" || a == "--input" ||
                                (a.rfind("--", 0) == 0 && eq != std::string::npos);
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
        } else if (takesValue) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vorla: %s needs a value\n", a.c_str());
                return 3;
            }
            value = argv[++i];
        }
        if (a == "--version") {
            std::printf("vorla 0.1.0\n");
            return 1;
        } else if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 1;
        } else if (a == "--headless") {
            o->headless = true;
        } else if (a == "--test-pages") {
            MLocalPageHandler::enableTestPage(true);
        } else if (a == "--exit-when-loaded") {
            o->exitWhenLoaded = true;
        } else if (a == "--register-desktop") {
            o->registerDesktop = true;
        } else if (a == "--profile") {
            o->profile = value;
        } else if (a == "--screenshot") {
            o->screenshot = value;
        } else if (a == "--dump-text") {
            o->dumpText = value;
        } else if (a == "--input") {
            o->input = value;
        } else if (a == "--dpi") {
            if (!parseInt(value, 1, 2000, &o->dpi)) {
                std::fprintf(stderr, "vorla: --dpi wants a number from 1 to 2000\n");
                return 3;
            }
        } else if (a == "--screen") {
            const size_t x = value.find('x');
            if (x == std::string::npos || !parseInt(value.substr(0, x), 16, 4096, &o->width) ||
                !parseInt(value.substr(x + 1), 16, 4096, &o->height)) {
                std::fprintf(stderr, "vorla: --screen wants WxH, each from 16 to 4096\n");
                return 3;
            }
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "vorla: unknown option %s\n\n%s", a.c_str(), kUsage);
            return 3;
        } else {
            o->url += (o->url.empty() ? "" : " ") + a;
        }
    }
    return 0;
}

std::string defaultProfile() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/vorla";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/vorla";
}

bool makeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            if (mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
    return true;
}

// A file the program ships (under resources/): next to the program when
// installed, else in the source tree it was built from.
std::string shippedFile(const char* installed, const char* inSource) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, size_t(n));
        dir = dir.substr(0, dir.rfind('/'));
        for (const std::string& rel :
             {std::string("/resources/") + inSource, std::string("/../share/vorla/") + installed}) {
            const std::string path = dir + rel;
            if (access(path.c_str(), R_OK) == 0) return path;
        }
    }
    return std::string(VORLA_SOURCE_DIR) + "/resources/" + inSource;
}

// The profile: its folder made and made absolute (paths made from it go to
// other programs, the opener of a downloaded file, which need not share
// this working folder), then given to the platform. False when the folder
// cannot be made.
bool settleProfileFolder(Options& opt) {
    if (opt.profile.empty()) opt.profile = defaultProfile();
    if (!makeFolders(opt.profile)) {
        std::fprintf(stderr, "vorla: cannot create the profile folder %s\n", opt.profile.c_str());
        return false;
    }
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(opt.profile, ec);
    if (!ec) opt.profile = whole.lexically_normal().string();
    platform::setProfileFolder(opt.profile);
    return true;
}

// One running program per profile: -1 when this one is the first and goes
// on, else the status to end with (the address handed to the running one,
// or a failure).
int claimProfile(MSingleInstance& single, const Options& opt, const CString& commandLine) {
    std::string error;
    switch (single.acquire(opt.profile, commandLine, &error)) {
    case MSingleInstance::kForwarded:
        // The running program has the address; what only this run would
        // have done (a script, its output files) was not done.
        if (!opt.input.empty() || !opt.dumpText.empty() || !opt.screenshot.empty()) {
            std::fprintf(stderr,
                         "vorla: another vorla runs on the profile %s and was handed the address; "
                         "--input, --dump-text and --screenshot were not done\n",
                         opt.profile.c_str());
            return 1;
        }
        return 0;
    case MSingleInstance::kFailed: std::fprintf(stderr, "vorla: %s\n", error.c_str()); return 1;
    case MSingleInstance::kFirst: break;
    }
    return -1;
}

// The stored records: a profile whose records cannot be kept (a link or a
// folder in a record file's place) is refused, not run empty. False when
// refused.
bool openRecords(const std::string& profile) {
    const std::string cookies = profile + "/cookies.txt";
    bool exists = false;
    if (!platform::isPlainFile(cookies, &exists) && exists) {
        std::fprintf(stderr, "vorla: %s is a link or not a plain file; not using this profile\n", cookies.c_str());
        return false;
    }
    if (!platform::registryOpen(profile + "/registry.db")) {
        std::fprintf(stderr, "vorla: cannot keep records in this profile: %s\n", platform::registryOpenError().c_str());
        return false;
    }
    // At a normal exit the log goes back into the database, so that
    // registry.db alone holds every record. Registered before anything
    // that saves from a static's destructor is made, it runs after them.
    std::atexit([] {
        if (!platform::registryCheckpoint())
            std::fprintf(stderr, "vorla: the registry's log could not be written back\n");
        platform::registryClose();
    });
    return true;
}

// The window: SDL when a display is there and one is wanted, else headless.
std::unique_ptr<platform::UiWindow> openWindow(const Options& opt) {
    std::unique_ptr<platform::UiWindow> window;
    if (!opt.headless) {
        std::string error;
        const char* x = std::getenv("DISPLAY");
        const char* wl = std::getenv("WAYLAND_DISPLAY");
        if ((x && *x) || (wl && *wl))
            window = platform::UiWindow::createSdl(opt.width, opt.height, "vorla", &error);
        else
            error = "no display";
        if (!window) std::fprintf(stderr, "vorla: %s; running headless\n", error.c_str());
    }
    if (!window) window = platform::UiWindow::createHeadless(opt.width, opt.height);
    return window;
}

// The desktop learns of the program (and its saved-page type) at windowed
// starts, beside the start-up; a start that finds it all in place writes
// nothing. The thread, or none.
std::thread registerWithDesktop(const platform::UiWindow& window, const Options& opt) {
    if (window.isHeadless() && !opt.registerDesktop) return std::thread();
    return std::thread([] {
        if (const int step = desktop::registerFileAssociation(desktop::programPath()); step != 0)
            std::fprintf(stderr, "vorla: desktop registration stopped at step %d\n", step);
    });
}

void setUpProcess() {
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    signal(SIGPIPE, SIG_IGN);
    // Tests: the HTTPS channel's CONNECT names this port in place of 443, so
    // that a loopback peer can stand behind the gateway.
    if (const char* p = std::getenv("VORLA_TUNNEL_PORT")) {
        int port = 0;
        if (parseInt(p, 1, 65535, &port)) MHttpsChannel::setTunnelPort(port);
    }
}

// The shell on the window until the user or the batch run ends it; the
// status to end with.
int runLoop(platform::UiWindow& window, const CString& commandLine, MSingleInstance& single,
            std::vector<ScriptStep> script, const Options& opt) {
    registerInternalPages();
    startAppServices();
    MAppMainEnv env;
    CVorlaView view(window, commandLine, &env);
    platform::UiWindow* w = &window;
    std::string error;
    if (!single.listen(
            [w](const CString& line) {
                auto* copy = new CString(line);
                if (!w->post(CVorlaView::kMsgRemoteLine, intptr_t(copy))) delete copy;
            },
            &error))
        std::fprintf(stderr, "vorla: %s (a second start will not reach this one)\n", error.c_str());
    window.invalidate();  // the first paint starts the engine
    MBatchRun::Outputs outputs;
    outputs.input = opt.input;
    outputs.screenshot = opt.screenshot;
    outputs.dumpText = opt.dumpText;
    outputs.exitWhenLoaded = opt.exitWhenLoaded;
    const int status = MBatchRun(window, view, std::move(script), outputs, g_stop).run();
    single.stop();
    return status;
}

// The end: the desktop's work, the services and the loads stop; the status
// to end with. A load that does not stop in time ends the process here.
int shutDown(int status, std::thread& registration, platform::UiWindow* window) {
    // The registration asked for ends first; then a default-browser change
    // still running, before the settings it writes are closed (xdg-mime
    // runs have their own deadline), and a query is stopped.
    if (registration.joinable()) registration.join();
    if (!desktop::finishDesktopWork(3 * desktop::kToolTimeoutMs))
        std::fprintf(stderr, "vorla: the desktop's default-browser work did not end\n");
    stopAppServices();
    // The windows have cancelled their loads; a load thread still ending
    // calls into the shell, so the program's statics stay until it has.
    if (!finishBackgroundWork(kStopWaitMs, true, window)) {
        std::fprintf(stderr, "vorla: a page load did not stop; leaving without it\n");
        platform::registryCheckpoint();  // what is stored so far, into registry.db
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A page load allocates and frees millions of small tags and regions in
    // turns; without the fast bins the allocator keeps its free chunks
    // merged instead of consolidating them in bursts (measured: an eighth
    // less CPU time on a large page, and a smaller peak).
    mallopt(M_MXFAST, 0);
    // One arena for every thread. With one per thread, each thread that
    // allocates (the loader, the socket readers, the picture fetchers)
    // starts a heap of its own in fresh pages, and what one thread frees
    // another cannot reuse: a page with pictures cost a tenth more CPU and
    // more page faults that way, and no thread here allocates enough at
    // once to wait on another for long.
    mallopt(M_ARENA_MAX, 1);
    Options opt;
    if (int r = parse(argc, argv, &opt)) return r - 1;
    // The whole script is read and checked before anything runs.
    std::vector<ScriptStep> script;
    if (!opt.input.empty()) {
        std::string why;
        if (!readScriptFile(opt.input, &script, &why)) {
            std::fprintf(stderr, "vorla: %s\n", why.c_str());
            return 2;
        }
    }
    if (!settleProfileFolder(opt)) return 1;
    // With no address a new user sees the start page, which every new
    // window shows first and which links into the demo site (the portal
    // bookmark names that site). A second start without one only brings
    // the running program to the front.
    const bool noAddress = opt.url.empty();
    MStartPageTags::setStartPageFile(shippedFile("start.html", "start.html"));
    MInitPage::setInitFile(shippedFile("e.html", "e.html"));
    MFavoriteStore::setPortalAddress(
        CString::fromUtf8("file://" + shippedFile("demo/index.xhtml", "demo/index.xhtml")));
    const CString commandLine = noAddress ? CString() : commandLineTarget(opt.url);
    MSingleInstance single;
    if (const int end = claimProfile(single, opt, commandLine); end >= 0) return end;
    if (!openRecords(opt.profile)) return 1;

    // The first face is found (fontconfig's configuration read, candidate
    // families tried until one passes) beside the rest of the start-up; the
    // first paint takes it, waiting for it if need be.
    std::jthread faceList([] {
        int first = 0;
        MFontCache::instance().faceNameFor(&first);
    });
    MUIApp::instance().configureScreen(opt.width, opt.height, opt.dpi);
    std::unique_ptr<platform::UiWindow> window = openWindow(opt);
    std::thread registration = registerWithDesktop(*window, opt);
    setUpProcess();
    const int status = runLoop(*window, commandLine, single, std::move(script), opt);
    return shutDown(status, registration, window.get());
}
