// The program itself, headless: a batch run writes a PNG of the configured
// size, a second start hands its URL over and ends, bad options are refused.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/record_store.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/png.h"
#include "platform/files.h"
#include "support/records.h"
#include "support/reg_data_store.h"

// Xlib last: its macros (None, Status, ...) would shadow names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

// A test display has no session bus. Without an address, the bus library
// under SDL forks to start one; a fork while another thread holds the
// sanitizer's allocator lock leaves that child, and the program waiting on
// it, stuck for good. An address that cannot connect fails at once.
constexpr const char* kNoSessionBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent";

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
    ASSERT_TRUE(vtest::waitFor([&] { return platform::pathExists(CString::fromUtf8(profile + "/vorla.sock")); }));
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
    // The time-out only ends a run that hangs.
    const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + std::string(kNoSessionBus) +
                            " timeout 300 /usr/bin/xvfb-run -a -s '-noreset -screen 0 640x800x24' " +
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

namespace {

// Runs a shell command line in a process of its own (the command should
// `exec` the program, so that the process is the program).
std::string readText(const std::string& path) {
    const std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

pid_t spawnShell(const std::string& line) {
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    return pid;
}

// A command's standard output (through the shell).
std::string outputOf(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Probe points (every third pixel each way) where two pictures differ; -1
// when their sizes differ.
int differing(const platform::Surface& a, const platform::Surface& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); y += 3)
        for (int x = 0; x < a.width(); x += 3) n += (a.pixel(x, y) & 0xFFFFFFu) != (b.pixel(x, y) & 0xFFFFFFu);
    return n;
}

// An X display of the test's own, and the program in a window on it.
struct XRun {
    // One real X run at a time across the test programs ctest runs side by
    // side: two displays' windows and pointers racing each other made both
    // runs miss their screens.
    int lock = [] {
        const int fd = ::open("/tmp/vorla-x-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) ::flock(fd, LOCK_EX);
        return fd;
    }();
    vtest::TempDir dir{"vorla-x"};
    pid_t server = -1, app = -1;
    std::string display, window;

    ~XRun() {
        for (pid_t pid : {app, server})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitExit(pid);
            }
        if (lock >= 0) ::close(lock);
    }
    // Every X tool runs under `timeout`: one that hangs on a loaded display
    // costs a probe, never the whole test's time.
    std::string env() const { return "DISPLAY=" + display + " "; }
    // Xvfb chooses a free display number and writes it on the descriptor.
    bool startServer() {
        // -noreset: a server that resets when its last client goes drops a
        // client still connecting (the program, while a search disconnects).
        server = spawnShell("exec /usr/bin/Xvfb -noreset -displayfd 1 -screen 0 640x800x24 -nolisten tcp >" +
                            dir.file("display") + " 2>" + dir.file("xerr"));
        if (!vtest::waitFor([&] {
                std::ifstream in(dir.file("display"));
                int n = -1;
                return bool(in >> n) && n >= 0 && (display = ":" + std::to_string(n), true);
            }))
            return false;
        return true;
    }
    // Starts the program on the display and waits for its window. A program
    // that ends first (a crash, a fall-back to headless) fails at once with
    // what it wrote; the time-out only ends a start that hangs.
    bool startApp(const std::string& url = "") {
        // The display libraries SDL loads keep allocations for the process's life.
        app = spawnShell("exec env " + env() + "ASAN_OPTIONS=detect_leaks=0 " + kNoSessionBus + " " +
                         std::string(VORLA_APP) + " --profile " + dir.file("p") + " --screen 240x320 " + url + " 2>" +
                         dir.file("err"));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        // The window of this program (the shell execs it, so the pid is its
        // own), asked once a quarter second: one search never waits on its own.
        const std::string search =
            env() + "timeout 20 /usr/bin/xdotool search --onlyvisible --pid " + std::to_string(app) + " 2>/dev/null";
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(app, &status, WNOHANG) == app) {
                app = -1;
                startFailure = "the program ended before its window showed (status " + std::to_string(status) +
                               "): " + readText(dir.file("err"));
                return false;
            }
            window = outputOf(search);
            window = window.substr(0, window.find('\n'));
            if (!window.empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        startFailure = "no window in 180 s; the program wrote: " + readText(dir.file("err")) +
                       "\nwindows on the display:\n" +
                       outputOf(env() + "timeout 20 /usr/bin/xdotool search --name . 2>&1");
        return false;
    }
    std::string startFailure;
    // The window as it is now, read from the X server (null when it could
    // not be read). Straight from the server: an image tool started per
    // frame took seconds on a loaded machine.
    platform::SurfacePtr capture() {
        Display* d = XOpenDisplay(display.c_str());
        if (!d) return nullptr;
        platform::SurfacePtr out;
        const Window w = Window(std::stoul(window));
        // A window that went (the toolkit may replace the first one it
        // showed) is an error of the request, not of the test: Xlib's own
        // handler would end the test's process and leave the program
        // running. The capture fails, and the program's window is looked up
        // again for the next one.
        static bool failed;
        failed = false;
        const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) {
            failed = true;
            return 0;
        });
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, w, &a) && !failed && a.width > 0 && a.height > 0)
            if (XImage* img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
                out = platform::Surface::create(a.width, a.height);
                for (int y = 0; y < a.height; ++y)
                    for (int x = 0; x < a.width; ++x)
                        out->pixels()[size_t(y) * size_t(a.width) + size_t(x)] =
                            0xFF000000u | uint32_t(XGetPixel(img, x, y) & 0xFFFFFFu);
                XDestroyImage(img);
            }
        XSync(d, False);
        XSetErrorHandler(before);
        XCloseDisplay(d);
        if (failed) {
            const std::string found = outputOf(env() + "timeout 20 /usr/bin/xdotool search --onlyvisible --pid " +
                                               std::to_string(app) + " 2>/dev/null");
            if (!found.empty()) window = found.substr(0, found.find('\n'));
            return nullptr;
        }
        return out;
    }
    // Runs an xdotool command line on the display; true when it succeeded.
    bool xdotool(const std::string& args) {
        return std::system((env() + "timeout 30 /usr/bin/xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
    }
    // Captures the window until it shows `want` at every probe point.
    bool waitToShow(const platform::Surface& want, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            if (platform::SurfacePtr s = capture(); s && differing(*s, want) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
};

}  // namespace

// The same taps in a real X window (Xvfb, the pen from xdotool, the screen
// read back from the X server) show what the headless run shows: the start
// page, then the window list above the bottom bar after a tap on its
// window button.
TEST(App, TapsInTheWindowBackEndDoWhatTheyDoHeadless) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
        if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    const vtest::AppRun ref = vtest::runApp("", "screenshot before.png\ntap 216 307\nscreenshot after.png\n");
    ASSERT_EQ(ref.status, 0) << ref.errors;
    platform::SurfacePtr before = ref.png("before.png"), after = ref.png("after.png");
    ASSERT_TRUE(before && after);
    ASSERT_GT(differing(*before, *after), 100);  // the tap changes the screen

    XRun x;
    ASSERT_TRUE(x.startServer()) << readFile(x.dir.file("xerr")).size();
    ASSERT_TRUE(x.startApp()) << x.startFailure;
    EXPECT_TRUE(x.waitToShow(*before, 60000));
    ASSERT_EQ(
        std::system(
            (x.env() + "timeout 30 /usr/bin/xdotool mousemove --window " + x.window + " 216 307 click 1").c_str()),
        0);
    EXPECT_TRUE(x.waitToShow(*after, 60000));
    EXPECT_TRUE(readFile(x.dir.file("err")).empty());  // no fall-back to headless
    // The display goes away under the program: it ends by itself, and what
    // it frees on its way out was not freed before.
    kill(x.server, SIGTERM);
    waitExit(x.server);
    x.server = -1;
    int st = 0;
    ASSERT_TRUE(vtest::waitFor([&] { return waitpid(x.app, &st, WNOHANG) == x.app; }));
    x.app = -1;
    const std::vector<uint8_t> err = readFile(x.dir.file("err"));
    const std::string said(err.begin(), err.end());
    EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
}

// In a real X window (Xvfb) the desktop's own tools drive the program: a
// pen held on the fixture page's field (xdotool) opens its menu, whose
// "Paste" puts in what xclip put on the desktop's clipboard; xdotool then
// types after it, and Down and Enter send the form, which nginx receives
// as typed. On the page that comes, the menu key (F1) and the keys pick
// "Tools", "Copy", "Page URL", and xclip reads that address back from the
// clipboard.
TEST(App, InAWindowXdotoolAndXclipTypePasteAndPickFromTheMenu) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xclip"})
        if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("page.xhtml");
    const vtest::AppRun ref = vtest::runApp(page, "");
    ASSERT_EQ(ref.status, 0) << ref.errors;
    platform::SurfacePtr shown = ref.png();
    ASSERT_TRUE(shown);

    XRun x;
    ASSERT_TRUE(x.startServer()) << readFile(x.dir.file("xerr")).size();
    ASSERT_TRUE(x.startApp(page)) << x.startFailure;
    ASSERT_TRUE(x.waitToShow(*shown, 60000));
    // xclip serves the clipboard from a process of its own until the
    // display goes.
    ASSERT_EQ(
        std::system(("printf pasted | " + x.env() + "timeout 30 /usr/bin/xclip -selection clipboard -i >/dev/null 2>&1")
                        .c_str()),
        0);
    // Keys go to the window under the pointer.
    ASSERT_TRUE(x.xdotool("mousemove --window " + x.window + " 120 250"));
    ASSERT_TRUE(x.xdotool("windowfocus " + x.window));
    // The field ("Name:", at 85, 94): held until its menu ("Paste", "Copy")
    // shows below the point, then released.
    const int before = vtest::inkIn(*shown, 86, 100, 150, 135);
    ASSERT_TRUE(x.xdotool("mousemove --window " + x.window + " 85 94 mousedown 1"));
    EXPECT_TRUE(vtest::waitFor(
        [&] {
            platform::SurfacePtr now = x.capture();
            return now && vtest::inkIn(*now, 86, 100, 150, 135) > before + 40;
        },
        60000));
    ASSERT_TRUE(x.xdotool("mouseup 1"));
    ASSERT_TRUE(x.xdotool("key Down Return"));
    // Keys still queued when a menu closes are dropped with it: the typing
    // waits until it has gone.
    EXPECT_TRUE(vtest::waitFor(
        [&] {
            platform::SurfacePtr now = x.capture();
            return now && vtest::inkIn(*now, 86, 100, 150, 135) <= before + 10;
        },
        60000));
    ASSERT_TRUE(x.xdotool("type ' and typed'"));
    ASSERT_TRUE(x.xdotool("key Down Return"));
    const std::string sent = "GET /site/second.xhtml?n=pasted%20and%20typed ";
    EXPECT_TRUE(vtest::waitFor([&] { return vtest::fixtureSite().accessLog().find(sent) != std::string::npos; }, 60000))
        << vtest::fixtureSite().accessLog();

    // The second page's text shows (its top rows as a headless run draws
    // them); then the main menu's Tools, Copy, Page URL.
    const std::string second = vtest::fixtureUrl("second.xhtml?n=pasted%20and%20typed");
    const vtest::AppRun ref2 = vtest::runApp(second, "");
    platform::SurfacePtr next = ref2.png();
    ASSERT_TRUE(next);
    EXPECT_TRUE(vtest::waitFor(
        [&] {
            platform::SurfacePtr now = x.capture();
            if (!now || now->width() != next->width()) return false;
            for (int y = 0; y < 40; ++y)
                for (int xx = 0; xx < 220; ++xx)
                    if ((now->pixel(xx, y) & 0xFFFFFFu) != (next->pixel(xx, y) & 0xFFFFFFu)) return false;
            return true;
        },
        60000));
    ASSERT_TRUE(x.xdotool("key F1 Up Up Up Right Right Up Return"));
    std::string copied;
    EXPECT_TRUE(vtest::waitFor(
        [&] {
            copied = outputOf(x.env() + "timeout 10 /usr/bin/xclip -selection clipboard -o 2>/dev/null");
            return copied == second;
        },
        60000))
        << copied;
    EXPECT_TRUE(readFile(x.dir.file("err")).empty());  // no fall-back to headless, no sanitizer report
}

// The clipboard page's "Copy to system clipboard" (the fifth row of a
// row's held-pen menu, reached by Menu > Tools > Clipboard in a real X
// window) puts that row's text on the desktop's clipboard, where xclip
// reads it while the program runs on.
TEST(App, InAWindowTheClipboardPageCopiesARowToTheDesktopsClipboard) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xclip"})
        if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    XRun x;
    const std::string profile = x.dir.file("p");
    std::filesystem::create_directories(profile + "/root");
    {
        vtest::ScopedRecordStore store(profile);
        ASSERT_TRUE(store.open());
        RecordWriter w;
        writeStringList(w, {CString(u"first words"), CString(u"second words")});
        ASSERT_TRUE(IDataStore::global()->writeObject(u"CPD", w));
    }
    const std::string script = x.dir.file("steps.txt");
    std::ofstream(script) << "wait 300\nkey SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\n"
                             "key Down\nkey Enter\n"  // Menu > Tools > Clipboard
                             "hold 20 33 800\n"       // the second row (22 high)
                             "key Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\n";
    ASSERT_TRUE(x.startServer()) << readFile(x.dir.file("xerr")).size();
    ASSERT_TRUE(x.startApp("--input " + script)) << x.startFailure;
    std::string copied;
    EXPECT_TRUE(vtest::waitFor(
        [&] {
            copied = outputOf(x.env() + "timeout 10 /usr/bin/xclip -selection clipboard -o 2>/dev/null");
            return copied == "second words";
        },
        120000))
        << copied;
    EXPECT_TRUE(readFile(x.dir.file("err")).empty());  // no fall-back to headless, no sanitizer report
}

// Typed from the desktop's keyboard (xdotool) in a real X window: on the
// focused search field, whose editor is not open, the first letter opens
// the editor with that letter and a digit is typed like the rest rather
// than running its shortcut; Down and Enter send the form, and nginx
// receives what was typed.
TEST(App, InAWindowKeysTypedOnAFocusedFieldGoIntoIt) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
        if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("search.xhtml");
    const vtest::AppRun ref = vtest::runApp(page, "");
    ASSERT_EQ(ref.status, 0) << ref.errors;
    platform::SurfacePtr shown = ref.png();
    ASSERT_TRUE(shown);

    XRun x;
    ASSERT_TRUE(x.startServer()) << readFile(x.dir.file("xerr")).size();
    ASSERT_TRUE(x.startApp(page)) << x.startFailure;
    ASSERT_TRUE(x.waitToShow(*shown, 60000));
    ASSERT_TRUE(x.xdotool("mousemove --window " + x.window + " 120 250"));
    ASSERT_TRUE(x.xdotool("windowfocus " + x.window));
    ASSERT_TRUE(x.xdotool("type --delay 50 'tel 0'"));
    ASSERT_TRUE(x.xdotool("key Down Return"));
    const std::string sent = "GET /site/second.xhtml?q=tel%200 ";
    EXPECT_TRUE(vtest::waitFor([&] { return vtest::fixtureSite().accessLog().find(sent) != std::string::npos; }, 60000))
        << vtest::fixtureSite().accessLog();
    EXPECT_TRUE(readFile(x.dir.file("err")).empty());  // no fall-back to headless, no sanitizer report
}

TEST(App, BadOptionsAreRefused) {
    for (std::vector<std::string> args : {std::vector<std::string>{VORLA_APP, "--screen", "0x5"},
                                          {VORLA_APP, "--dpi", "x"},
                                          {VORLA_APP, "--nope"},
                                          {VORLA_APP, "--profile"}})
        EXPECT_EQ(run(args), 2) << args[1];
    EXPECT_EQ(run({VORLA_APP, "--version"}), 0);
}

// With no display to reach, SDL would settle for its driver that shows
// nothing, and the program would run on unseen. It says so and runs
// headless instead: the batch run still writes its view.
TEST(App, WithoutADisplayTheProgramSaysSoAndRunsHeadless) {
    vtest::TempDir dir("vorla-app");
    const std::string shot = dir.file("shot.png");
    const std::string cmd = "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:9876 ASAN_OPTIONS=detect_leaks=0 " +
                            std::string(kNoSessionBus) + " timeout 300 " + std::string(VORLA_APP) + " --profile " +
                            dir.file("p") + " --screen 240x320 --screenshot " + shot + " --exit-when-loaded 2>" +
                            dir.file("err");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_NE(readText(dir.file("err")).find("running headless"), std::string::npos) << readText(dir.file("err"));
    const std::vector<uint8_t> png = readFile(shot);
    platform::SurfacePtr view = platform::decodePng(png.data(), png.size());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width(), 240);
}
