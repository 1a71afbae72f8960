/*
 * Runs the program as a child process in a folder of its own and gathers what it left: exit
 * status, console output, text dump and screenshots. A run writes its files first, forks, polls
 * until the child ends, the deadline passes or the caller's condition holds, and reads the results
 * only once the child is gone. The two servers the tests browse are function-local statics, shared
 * by the whole test process. The pixel helpers at the end measure decoded screenshots.
 */
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include "common/app_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include "common/regex.h"
#include <thread>

#include "common/peers.h"
#include "platform/png.h"

#ifndef VORLA_APP
#define VORLA_APP "vorla"  // a build without the program: the one on PATH
#endif

namespace vtest {

platform::SurfacePtr AppRun::png() const { return png("screen.png"); }

platform::SurfacePtr AppRun::png(const std::string& name) const {
    const std::string bytes = readFile(file(name));
    if (bytes.empty()) return nullptr;
    return platform::decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

ScriptPeer& scriptPeer() {
    static ScriptPeer peer;
    return peer;
}

PeerStart startScriptPeer() {
    // The first call's result is kept, so a start that failed is reported again to later callers,
    // not retried.
    static const PeerStart result = scriptPeer().start();
    return result;
}

std::vector<ScriptPeer::Request> pageRequests(const std::string& page, size_t skip) {
    std::vector<ScriptPeer::Request> out;
    for (const ScriptPeer::Request& r : scriptPeer().received())
        if (r.target.rfind("/page/" + page, 0) == 0) out.push_back(r);
    // The match above is by prefix, so "a" also picks "/page/ab". A skip beyond the matches is
    // clamped: 3 of 2 gives an empty list.
    out.erase(out.begin(), out.begin() + ptrdiff_t(std::min(skip, out.size())));
    return out;
}

std::string xhtmlPage(const std::string& title, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
           "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" +
           title + "</title></head><body>" + body + "</body></html>";
}

AppRun runApp(const std::string& address, const std::string& script, const AppOptions& options) {
    AppRun r;
    r.dir = std::make_shared<TempDir>("vorla-app");
    std::vector<std::string> args = {
        VORLA_APP,     "--headless",      "--profile",    options.profile.empty() ? r.file("profile") : options.profile,
        "--screen",    options.screen,    "--screenshot", r.screenshotPath(),
        "--dump-text", r.file("dump.txt")};
    for (const auto& [name, bytes] : options.files) {
        std::filesystem::create_directories(std::filesystem::path(r.file(name)).parent_path());
        writeFile(r.file(name), bytes);
    }
    if (options.exitWhenLoaded) args.push_back("--exit-when-loaded");
    if (!script.empty()) {
        writeFile(r.file("script.txt"), script);
        args.push_back("--input");
        args.push_back(r.file("script.txt"));
    }
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    if (!address.empty()) args.push_back(address);

    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change from here on. Building
    // them before the fork leaves the child only system calls to make, as a fork of a threaded
    // process requires.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = r.file("output.txt");
    const std::string cwd = r.dir->path();
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before the prctl took effect would send no signal; the changed parent
        // id reveals that case.
        if (getppid() != parent) _exit(127);
        if (logFd >= 0) {
            dup2(logFd, 1);
            dup2(logFd, 2);
        }
        if (chdir(cwd.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process. A failed
        // chdir or exec thus shows as status 127, a failed fork as -1.
        _exit(127);
    }
    if (logFd >= 0) close(logFd);
    if (pid < 0) return r;
    int st = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    pid_t done = 0;
    while ((done = waitpid(pid, &st, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until &&
           !(options.killWhen && options.killWhen(cwd)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Zero means the child was still running at the deadline or when killWhen answered true. The
    // blocking wait reaps it, and status stays -1, as it does for a child ended by a signal.
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    } else if (done == pid && WIFEXITED(st)) {
        r.status = WEXITSTATUS(st);
    }
    r.text = readFile(r.file("dump.txt"));
    r.errors = readFile(log);
    return r;
}

NginxPeer& fixtureSite() {
    static NginxPeer nginx(NginxPeer::Options{1024, ""});
    return nginx;
}

PeerStart startFixtureSite() {
    // The fixtures are copied once, and only after a successful start. If the copy throws, the
    // static stays unset and the next call runs this again.
    static const PeerStart result = [] {
        const PeerStart r = fixtureSite().start();
        if (r == PeerStart::Ok)
            std::filesystem::copy(
                VORLA_FIXTURES "/site", fixtureSite().docRoot() + "/site",
                std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        return r;
    }();
    return result;
}

int menuRowsAt(const platform::Surface& s, int x, int y) {
    const uint32_t frame = s.pixel(x, y) & 0xFFFFFF;
    if (frame == 0xFFFFFF) return 0;
    int h = 0;
    while (y + h < s.height() && (s.pixel(x, y + h) & 0xFFFFFF) == frame) ++h;
    // Three rows make a run of 3 * 21 + 2 = 65 pixels, and (65 - 2) / 21 = 3.
    return (h - 2) / 21;
}

std::vector<std::string> fixtureAgents(const std::string& request) {
    std::vector<std::string> out;
    const std::string log = fixtureSite().accessLog();
    // The request enters the pattern unescaped, so its "." matches any character. [^\n]* keeps a
    // match within one log line.
    const std::regex line("\"GET " + request + " HTTP/1\\.[01]\"[^\n]* ua=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

int inkIn(const platform::Surface& s, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = std::max(0, top); y < bottom && y < s.height(); ++y)
        for (int x = std::max(0, left); x < right && x < s.width(); ++x) {
            const uint32_t p = s.pixel(x, y);
            const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
            // The channel sum must be below 480: pure red (255) counts, bright yellow (510) does
            // not. The right and bottom edges are exclusive.
            if (red + green + blue < 3 * 160) ++n;
        }
    return n;
}

Box boxOf(const platform::Surface& s, uint32_t rgb) {
    Box b;
    auto near = [](uint32_t a, uint32_t c) {
        // Channels are compared one by one: 0xFF against 0xF7 passes, against 0xF6 fails.
        for (int sh = 0; sh < 24; sh += 8)
            if (std::abs(int((a >> sh) & 0xFF) - int((c >> sh) & 0xFF)) > 8) return false;
        return true;
    };
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (near(s.pixel(x, y) & 0xFFFFFF, rgb)) {
                // The box starts inverted, so the first match sets all four edges; right and
                // bottom are inclusive.
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

}  // namespace vtest
