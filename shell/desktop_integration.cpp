#include "shell/desktop_integration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/process.h"
#include "support/log.h"
#include "support/reg_data_store.h"

namespace desktop {

namespace {

constexpr const char* kPackageName = "vorla-zvd.xml";
constexpr const char16_t* kRecordKey = u"Software\\DU_VUZ\\DesktopHandlers";
const char* const kSchemes[] = {"http", "https", "wsp"};
// The program path for which the saved-page type's opener was set.
constexpr const char16_t* kOpenerValue = u"zvdOpener";

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? v : "";
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes through a temporary file and a rename; nothing when the file
// already holds exactly this.
bool writeIfDifferent(const std::string& path, const std::string& text) {
    if (std::filesystem::exists(path) && readAll(path) == text) return true;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.good()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string packageXml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"application/x-vorla-zvd\">\n"
           "    <comment>vorla saved page</comment>\n"
           "    <glob pattern=\"*.zvd\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

bool xdgMime(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv{"xdg-mime"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int status = platform::runProgram(argv, kToolTimeoutMs, out);
    if (status != 0)
        MLog::instance()->printf(u"[desktop] xdg-mime %s: status %d\n", CString::fromUtf8(args[0]), status);
    return status == 0;
}

// Drops "<type>=vorla.desktop" lines from the user's mimeapps.list.
bool forgetDefault(const std::string& type) {
    const std::string path = configHome() + "/mimeapps.list";
    std::istringstream in(readAll(path));
    std::string line, kept;
    bool changed = false;
    while (std::getline(in, line)) {
        if (line == type + "=" + kEntryName || line == type + "=" + kEntryName + ";") {
            changed = true;
            continue;
        }
        kept += line + "\n";
    }
    return !changed || writeIfDifferent(path, kept);
}

}  // namespace

std::string dataHome() {
    if (std::string x = env("XDG_DATA_HOME"); !x.empty()) return x;
    const std::string home = env("HOME");
    return home.empty() ? home : home + "/.local/share";
}

std::string configHome() {
    if (std::string x = env("XDG_CONFIG_HOME"); !x.empty()) return x;
    const std::string home = env("HOME");
    return home.empty() ? home : home + "/.config";
}

std::string execLine(const std::string& programPath) {
    // A path with a character the Exec format reserves is quoted: inside
    // the quotes '"', '`', '$' and '\' take a backslash. (A plain path stays
    // bare: xdg-mime's own reader takes the first word of Exec as it is.)
    // Then the whole value escapes '\' once more, and '%' is doubled.
    const bool plain = programPath.find_first_of(" \t\n\"'\\><~|&;$*?#()`=") == std::string::npos;
    std::string quoted = plain ? "" : "\"";
    for (char c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    if (!plain) quoted += "\"";
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        if (c == '%') value += '%';
        value += c;
    }
    return value + " %u";
}

std::string desktopEntry(const std::string& programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=vorla\n"
           "GenericName=Web Browser\n"
           "Comment=A small-screen WML and XHTML browser\n"
           "Exec=" +
           execLine(programPath) +
           "\n"
           "Terminal=false\n"
           "Categories=Network;WebBrowser;\n"
           "MimeType=application/x-vorla-zvd;x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/wsp;\n";
}

std::string defaultHandler(const std::string& mimeType) {
    std::string out;
    if (!xdgMime({"query", "default", mimeType}, &out)) return std::string();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

int registerFileAssociation(const std::string& programPath) {
    const std::string data = dataHome();
    if (data.empty() || programPath.empty()) return 1;
    if (!writeIfDifferent(data + "/applications/" + kEntryName, desktopEntry(programPath))) return 1;
    const std::string installed = data + "/mime/packages/" + kPackageName;
    if (!std::filesystem::exists(installed) || readAll(installed) != packageXml()) {
        // xdg-mime takes the vendor from the file's name: a folder of our own.
        char dir[] = "/tmp/vorla-mime-XXXXXX";
        if (!mkdtemp(dir)) return 2;
        const std::string file = std::string(dir) + "/" + kPackageName;
        const bool ok = writeIfDifferent(file, packageXml()) && xdgMime({"install", "--mode", "user", file});
        std::filesystem::remove_all(dir);
        if (!ok) return 2;
    }
    // Whether the type opens with this program is asked once a profile and
    // the answer kept: each xdg-mime run starts dozens of programs.
    MRegKey record;
    const bool haveRecord = record.create(kRecordKey);
    const CString path = CString::fromUtf8(programPath);
    CString opener;
    if (haveRecord && record.getString(CString(kOpenerValue), opener) && opener == path) return 0;
    if (defaultHandler(kZvdType) != kEntryName && !xdgMime({"default", kEntryName, kZvdType})) return 3;
    if (haveRecord) record.setString(CString(kOpenerValue), path);
    return 0;
}

namespace {

// What isDefaultBrowser last found (-1: not asked yet). xdg-mime takes about
// half a second, too long to ask each time the settings page is built; the
// role changes here, through setDefaultBrowser, which asks again next time.
std::mutex gRoleLock;
int gRoleCached = -1;

// What the user's thread shows: the last answer (from the registry until
// this run's query is in), and whether this run asked yet.
constexpr const char16_t* kRoleValue = u"role";
int gRoleShown = -2;  // -2: not read from the registry yet
bool gRoleAsked = false;

int storedRole() {
    MRegKey record;
    CString v;
    if (!record.create(kRecordKey) || !record.getString(CString(kRoleValue), v)) return -1;
    return v == u"1" ? 1 : v == u"0" ? 0 : -1;
}

void storeRole(int role) {
    MRegKey record;
    if (record.create(kRecordKey)) record.setString(CString(kRoleValue), CString(role == 1 ? u"1" : u"0"));
}

// One thread that runs xdg-mime for the user's thread, a job at a time in
// the order asked. Never destroyed: it may still be waiting when the
// program's statics go.
struct Worker {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<std::pair<std::function<void()>, bool>> jobs;  // the job, whether the user asked for it
    int pendingChanges = 0;
    bool started = false;
};

Worker& worker() {
    static Worker* w = new Worker;
    return *w;
}

// A change the user asked for is waited for at exit; a query is not.
void post(std::function<void()> job, bool change) {
    Worker& w = worker();
    {
        std::lock_guard<std::mutex> g(w.lock);
        w.jobs.push_back({std::move(job), change});
        if (change) ++w.pendingChanges;
        if (!w.started) {
            w.started = true;
            std::thread([&w] {
                for (;;) {
                    std::pair<std::function<void()>, bool> next;
                    {
                        std::unique_lock<std::mutex> l(w.lock);
                        w.cv.wait(l, [&] { return !w.jobs.empty(); });
                        next = std::move(w.jobs.front());
                        w.jobs.pop_front();
                    }
                    next.first();
                    {
                        std::lock_guard<std::mutex> g(w.lock);
                        if (next.second) --w.pendingChanges;
                    }
                    w.cv.notify_all();
                }
            }).detach();
        }
    }
    w.cv.notify_all();
}

// Counts the changes asked for: a query asked before the last change does
// not overwrite what that change made the role read.
int gRoleChanges = 0;

// Set once the program has stopped waiting for the worker: a query that
// ends after that no longer writes the registry, which is being closed.
// gStoreLock keeps a write that has begun ahead of the close.
std::mutex gStoreLock;
bool gClosing = false;

// On the worker: asks xdg-mime and keeps the answer for the user's thread
// and for the next run.
void refreshRole(int changes) {
    const int role = defaultHandler("x-scheme-handler/http") == kEntryName ? 1 : 0;
    {
        std::lock_guard<std::mutex> g(gRoleLock);
        gRoleCached = role;
        if (changes != gRoleChanges) return;
        gRoleShown = role;
    }
    std::lock_guard<std::mutex> g(gStoreLock);
    if (!gClosing) storeRole(role);
}

}  // namespace

bool setDefaultBrowser(bool enable) {
    MRegKey record;
    const bool haveRecord = record.create(kRecordKey);
    bool ok = true;
    for (const char* scheme : kSchemes) {
        const std::string type = std::string("x-scheme-handler/") + scheme;
        const CString name = CString::fromUtf8(scheme);
        if (enable) {
            const std::string old = defaultHandler(type);
            if (old == kEntryName) continue;
            if (haveRecord) record.setString(name, CString::fromUtf8(old));
            ok = xdgMime({"default", kEntryName, type}) && ok;
        } else {
            if (defaultHandler(type) != kEntryName) continue;
            CString old;
            if (haveRecord && record.getString(name, old) && !old.IsEmpty())
                ok = xdgMime({"default", old.toUtf8(), type}) && ok;
            else
                ok = forgetDefault(type) && ok;
        }
    }
    std::lock_guard<std::mutex> g(gRoleLock);
    gRoleCached = -1;
    return ok;
}

bool isDefaultBrowser() {
    std::lock_guard<std::mutex> g(gRoleLock);
    if (gRoleCached < 0) gRoleCached = defaultHandler("x-scheme-handler/http") == kEntryName ? 1 : 0;
    return gRoleCached == 1;
}

int defaultBrowserRole() {
    std::lock_guard<std::mutex> g(gRoleLock);
    if (gRoleShown == -2) {
        gRoleShown = storedRole();
        // An answer kept from an earlier run stands until the user changes
        // the role here: asking the desktop starts dozens of programs.
        if (gRoleShown >= 0) gRoleAsked = true;
    }
    if (!gRoleAsked) {
        gRoleAsked = true;
        const int changes = gRoleChanges;
        post([changes] { refreshRole(changes); }, false);
    }
    return gRoleShown;
}

void changeDefaultBrowser(bool enable) {
    int changes;
    {
        std::lock_guard<std::mutex> g(gRoleLock);
        gRoleShown = enable ? 1 : 0;
        gRoleAsked = true;  // the job asks again once it is done
        changes = ++gRoleChanges;
    }
    post(
        [enable, changes] {
            if (enable) registerFileAssociation(programPath());
            setDefaultBrowser(enable);
            refreshRole(changes);
        },
        true);
}

void giveBackDefaultBrowser() {
    int changes;
    {
        std::lock_guard<std::mutex> g(gRoleLock);
        gRoleShown = 0;
        gRoleAsked = true;
        changes = ++gRoleChanges;
    }
    post(
        [changes] {
            if (defaultHandler("x-scheme-handler/http") == kEntryName) setDefaultBrowser(false);
            refreshRole(changes);
        },
        true);
}

bool finishDesktopWork(int ms) {
    Worker& w = worker();
    bool done;
    {
        std::unique_lock<std::mutex> l(w.lock);
        done = w.cv.wait_for(l, std::chrono::milliseconds(std::max(ms, 0)), [&] { return w.pendingChanges == 0; });
    }
    {
        std::lock_guard<std::mutex> g(gStoreLock);
        gClosing = true;
    }
    // A query still running (xdg-mime and the programs it started) ends
    // with the browser rather than after it.
    platform::stopRunningPrograms();
    return done;
}

std::string programPath() {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

}  // namespace desktop
