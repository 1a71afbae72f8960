// What the user kept survives a full disk, the end of the program and a
// second start, end to end on the real program: the profile on a small
// tmpfs the test mounts (skipped where it cannot be mounted) that a loopback
// site fills when the user types its address; a Set-Cookie, a bookmark
// added with "ОК", the settings' Save and "Replace saved password?" > Yes on
// the full disk keep the stored records byte for byte and show a box, as
// the visit of the page that filled it does; a cookie save that fails for
// another reason says that reason. A FIFO as the cache's index holds up
// neither the start nor the exit. After
// a normal exit registry.db alone holds the records (read with SQLite). A
// link or a folder in a record file's place is refused with a word, and a
// second start on a busy profile says what it did not do, or takes the
// profile when the first dies during the hand-over.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "common/app_run.h"
#include "common/temp_dir.h"
#include "common/wait.h"

namespace {

// A tmpfs of its own, filled to the last byte on demand.
struct SmallDisk {
    vtest::TempDir dir{"vorla-small-disk"};
    bool mounted = false;
    std::string why;
    SmallDisk() {
        if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=24m,mode=0700") == 0)
            mounted = true;
        else
            why = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + "): the full-disk cases need one";
    }
    ~SmallDisk() {
        if (mounted) umount2(dir.path().c_str(), MNT_DETACH);
    }
    std::string profile() const { return dir.file("profile"); }
    std::string ballast() const { return dir.file("ballast"); }
    // Writes until the file system refuses another byte.
    void fill() const {
        const int fd = open(ballast().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        std::vector<char> block(65536, 'x');
        for (size_t piece : {size_t(65536), size_t(4096), size_t(1)})
            while (write(fd, block.data(), piece) == ssize_t(piece)) {
            }
        close(fd);
    }
    void release() const { unlink(ballast().c_str()); }
};

#define VORLA_SMALL_DISK(disk) \
    SmallDisk disk;            \
    if (!disk.mounted) GTEST_SKIP() << disk.why;

// A loopback site: "/fill" fills the disk before it answers, "/cookie?v=X"
// sets the cookie k=X for a day, "/login" is a login form that posts to
// "/sent"; any other path is a plain page.
class FillingSite {
public:
    explicit FillingSite(const SmallDisk& disk) : disk_(disk) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FillingSite() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return port_ != 0; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            answer(c);
            close(c);
        }
    }
    void answer(int c) {
        std::string head;
        char buf[4096];
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            head.append(buf, size_t(n));
        }
        // A form's body is read too: a socket closed over unread bytes
        // would reset the answer.
        const size_t end = head.find("\r\n\r\n");
        const size_t cl = head.find("Content-Length: ");
        if (end != std::string::npos && cl != std::string::npos && cl < end) {
            const size_t want = end + 4 + size_t(std::atoi(head.c_str() + cl + 16));
            while (head.size() < want && std::chrono::steady_clock::now() < until) {
                pollfd p{c, POLLIN, 0};
                if (poll(&p, 1, 200) <= 0) continue;
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, size_t(n));
            }
        }
        const size_t sp = head.find(' ');
        const std::string target = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
        std::string extra, body;
        if (target == "/fill") {
            disk_.fill();
            body = vtest::xhtmlPage("Full", "<p>The disk is full.</p>");
        } else if (target.rfind("/cookie?v=", 0) == 0) {
            extra = "Set-Cookie: k=" + target.substr(10) + "; Max-Age=86400\r\n";
            body = vtest::xhtmlPage("Cookie", "<p>A cookie.</p>");
        } else if (target == "/login") {
            body = vtest::xhtmlPage("Login",
                                    "<form action=\"/sent\" method=\"post\"><p>User <input type=\"text\" "
                                    "name=\"user\"/></p><p>Password <input type=\"password\" name=\"pw\"/></p>"
                                    "<p><input type=\"submit\" value=\"Log in\"/></p></form>");
        } else {
            body = vtest::xhtmlPage("Page", "<p>A page.</p>");
        }
        const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/xhtml+xml; charset=utf-8\r\n" + extra +
                                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                body;
        [[maybe_unused]] const ssize_t n = send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }

    const SmallDisk& disk_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The data of every value of that name (or its pieces, "NAME:0" on) in the
// database, one after the other; "<none>" when there is none, "<no database>" when it cannot be read.
std::string stored(const std::string& db, const char* name) {
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return "<no database>";
    }
    sqlite3_stmt* q = nullptr;
    std::string out = "<none>";
    if (sqlite3_prepare_v2(h, "SELECT data FROM vals WHERE name = ?1 OR name LIKE ?1 || ':%' ORDER BY id", -1, &q,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(q, 1, name, -1, SQLITE_STATIC);
        bool any = false;
        while (sqlite3_step(q) == SQLITE_ROW) {
            if (!any) out.clear();
            any = true;
            out.append(static_cast<const char*>(sqlite3_column_blob(q, 0)), size_t(sqlite3_column_bytes(q, 0)));
        }
        sqlite3_finalize(q);
    }
    sqlite3_close(h);
    return out;
}

vtest::AppOptions on(const std::string& profile) {
    vtest::AppOptions o;
    o.profile = profile;
    return o;
}

const char kBoxTail[] = " could not be saved. The storage may be full; what was saved before is kept.";

}  // namespace

// Each record the user keeps, saved with the disk full: the stored record
// stays as it was (compared after the space is freed) and a box says the
// save failed.
TEST(ProfileRecordsE2E, SavesOnAFullDiskKeepTheOldRecordsAndSaySo) {
    VORLA_SMALL_DISK(disk);
    FillingSite site(disk);
    ASSERT_TRUE(site.ok());
    const std::string db = disk.profile() + "/registry.db";
    const std::string fill = vtest::typedAddress(site.url("/fill"));

    // The records as a first run leaves them: a cookie, the built-in
    // bookmarks, the settings and a saved login.
    // (The address is typed: the soft key that opens the menu marks the
    // soft keys as the user's in the settings, once.)
    vtest::AppRun r =
        vtest::runApp(site.url("/page"), vtest::typedAddress(site.url("/cookie?v=old")), on(disk.profile()));
    ASSERT_EQ(r.status, 0) << r.errors;
    r = vtest::runApp(site.url("/login"), "text alice\nkey Down\ntext old-pw\nkey Down\nkey Enter\nkey Enter\n",
                      on(disk.profile()));
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string cookies = vtest::readFile(disk.profile() + "/cookies.txt");
    ASSERT_NE(cookies.find("\tk\told\n"), std::string::npos) << cookies;
    const std::string favx = stored(db, "FAVX"), uset = stored(db, "USET"), auf = stored(db, "AUF");
    ASSERT_NE(favx, "<none>");
    ASSERT_NE(auf.find(std::string("o\0l\0d\0-\0p\0w\0", 12)), std::string::npos) << auf;

    struct Case {
        const char* what;
        std::string script;  // after the disk is full; ends with the box up
        const char* told;
    };
    const Case cases[] = {
        {"a Set-Cookie", vtest::typedAddress(site.url("/cookie?v=new")), "Cookies could not be saved."},
        // Menu > Bookmarks on the page: its offer, then the edit page's "ОК".
        {"a bookmark added with ОК", vtest::menuPath(3) + "key Enter\nkey SoftLeft\n", "The bookmarks"},
        // Menu > Settings > General Settings: a larger font size, then the
        // page's menu (the bottom bar's Menu button) > Save.
        {"the settings' Save",
         vtest::menuPath(6, {0}) + "wait 300\nkey Enter\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\n" +
             "wait 400\ntap 21 307\nkey Down\nkey Enter\n",
         "The settings"},
        // The filled login with a new password: "Replace saved password?" > Yes.
        {"a password replaced",
         vtest::typedAddress(site.url("/login")) + "key Down\ntext new-pw\nkey Down\nkey Enter\n" +
             "dump-text asked.txt\nkey Enter\n",
         "The password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The full page's visit is the first record the full disk refuses.
        r = vtest::runApp(site.url("/page"),
                          fill + "dump-text visit.txt\nkey Enter\n" + c.script + "dump-text box.txt\nkey Enter\n",
                          on(disk.profile()));
        disk.release();
        EXPECT_EQ(r.status, 0) << r.errors;
        std::string visit = vtest::readFile(r.file("visit.txt"));
        std::replace(visit.begin(), visit.end(), '\n', ' ');
        EXPECT_NE(visit.find(std::string("The visit") + kBoxTail), std::string::npos) << visit;
        std::string box = vtest::readFile(r.file("box.txt"));
        std::replace(box.begin(), box.end(), '\n', ' ');  // as the box wraps it
        EXPECT_NE(box.find(c.told), std::string::npos) << box;
        if (std::string(c.told) != "Cookies could not be saved.") {
            EXPECT_NE(box.find(kBoxTail), std::string::npos) << box;
        }
        if (c.script.find("new-pw") != std::string::npos) {
            EXPECT_NE(vtest::readFile(r.file("asked.txt")).find("Replace saved password?"), std::string::npos);
        }
        EXPECT_EQ(vtest::readFile(disk.profile() + "/cookies.txt"), cookies);
        EXPECT_FALSE(std::filesystem::exists(disk.profile() + "/cookies.txt.new"));
        EXPECT_EQ(stored(db, "FAVX"), favx);
        EXPECT_EQ(stored(db, "USET"), uset);
        EXPECT_EQ(stored(db, "AUF"), auf);
    }

    // With room again the same saves go through.
    r = vtest::runApp(site.url("/cookie?v=new"), "", on(disk.profile()));
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(disk.profile() + "/cookies.txt").find("\tk\tnew\n"), std::string::npos);
}

// A cookie save that fails with room to spare (a folder where its new file
// goes) says why, not that the storage may be full.
TEST(ProfileRecordsE2E, ACookieSaveFailingForAnotherReasonSaysWhy) {
    VORLA_SMALL_DISK(disk);
    FillingSite site(disk);
    ASSERT_TRUE(site.ok());
    std::filesystem::create_directories(disk.profile() + "/cookies.txt.new/kept");
    const vtest::AppRun r = vtest::runApp(
        site.url("/page"), vtest::typedAddress(site.url("/cookie?v=new")) + "dump-text box.txt\nkey Enter\n",
        on(disk.profile()));
    EXPECT_EQ(r.status, 0) << r.errors;
    std::string box = vtest::readFile(r.file("box.txt"));
    std::replace(box.begin(), box.end(), '\n', ' ');
    EXPECT_NE(box.find("Cookies could not be saved: File exists."), std::string::npos) << box;
    EXPECT_EQ(box.find("The storage may be full"), std::string::npos) << box;
}

// After a normal exit the log is back in the database: registry.db copied
// alone holds the records the run stored.
TEST(ProfileRecordsE2E, AfterANormalExitRegistryDbAloneHoldsTheRecords) {
    vtest::TempDir dir("vorla-exit-records");
    const vtest::AppRun r = vtest::runApp("", "", on(dir.file("profile")));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(dir.file("profile/registry.db-wal")) &&
                 std::filesystem::file_size(dir.file("profile/registry.db-wal")) > 0);
    std::filesystem::create_directories(dir.file("copy"));
    std::filesystem::copy_file(dir.file("profile/registry.db"), dir.file("copy/registry.db"));
    // The built-in bookmarks a first start stores, and the usage counts
    // saved last of all, as the program's statics go.
    const std::string favx = stored(dir.file("copy/registry.db"), "FAVX");
    EXPECT_NE(favx.find(std::string("W\0e\0b\0 \0s\0e\0a\0r\0c\0h\0", 20)), std::string::npos);
    EXPECT_NE(stored(dir.file("copy/registry.db"), "wapa"), "<none>");
}

// A folder or a link in a record file's place: the program says which and
// does not start; a link's target is neither changed nor replaced.
TEST(ProfileRecordsE2E, ALinkOrAFolderInARecordFilesPlaceIsRefused) {
    struct Case {
        const char* name;
        bool link;  // else a folder
    };
    for (const Case c : {Case{"registry.db", false}, Case{"registry.db-wal", false}, Case{"registry.db", true},
                         Case{"registry.db-wal", true}, Case{"cookies.txt", true}, Case{"cookies.txt", false}}) {
        SCOPED_TRACE(std::string(c.name) + (c.link ? " as a link" : " as a folder"));
        vtest::TempDir dir("vorla-record-links");
        const std::string profile = dir.file("profile"), place = profile + "/" + c.name;
        std::filesystem::create_directories(profile);
        const std::string target = dir.file("elsewhere");
        vtest::writeFile(target, "not the profile's");
        chmod(target.c_str(), 0644);
        if (c.link)
            std::filesystem::create_symlink(target, place);
        else
            std::filesystem::create_directories(place);
        const vtest::AppRun r = vtest::runApp("", "", on(profile));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(c.name), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("is a link or not a plain file"), std::string::npos) << r.errors;
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(vtest::readFile(target), "not the profile's");
        EXPECT_EQ(std::filesystem::is_symlink(place), c.link);
    }
}

// A FIFO where the page cache keeps its index: the program starts, shows
// its page and ends as ever (the cache starts empty), the FIFO left alone.
TEST(ProfileRecordsE2E, ACacheIndexThatIsAFifoBlocksNeitherStartNorExit) {
    vtest::TempDir dir("vorla-cache-fifo");
    const std::string profile = dir.file("profile"), cache = profile + "/root/Program Files/vorla/Cache";
    std::filesystem::create_directories(cache);
    ASSERT_EQ(mkfifo((cache + "/index").c_str(), 0600), 0);
    vtest::AppOptions o = on(profile);
    o.timeoutMs = 60000;  // a run blocked on the FIFO is killed
    const vtest::AppRun r = vtest::runApp("", "", o);
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Enter URL"), std::string::npos) << r.text;
    struct stat st {};
    ASSERT_EQ(lstat((cache + "/index").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A stand-in for the first program on a profile: it holds the profile's
// lock and listens on its socket; `answer` says whether it takes a line
// (the answer byte) or dies after the line's head came, without one.
class FirstProgram {
public:
    FirstProgram(const std::string& profile, bool answer) {
        std::filesystem::create_directories(profile);
        lock_ = open((profile + "/vorla.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        held = lock_ >= 0 && flock(lock_, LOCK_EX | LOCK_NB) == 0;
        sock_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        addr_.sun_family = AF_UNIX;
        std::snprintf(addr_.sun_path, sizeof addr_.sun_path, "%s", (profile + "/vorla.sock").c_str());
        held = held && bind(sock_, reinterpret_cast<sockaddr*>(&addr_), sizeof addr_) == 0 && listen(sock_, 4) == 0;
        if (held) thread_ = std::thread([this, answer] { serve(answer); });
    }
    ~FirstProgram() {
        if (thread_.joinable()) thread_.join();
        gone();
    }
    bool held = false;
    std::string line;  // what it took, UTF-16LE units as bytes

private:
    void serve(bool answer) {
        pollfd p{sock_, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) return;
        const int c = accept4(sock_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        uint8_t head[4] = {};
        if (recv(c, head, 4, MSG_WAITALL) == 4 && answer) {
            const size_t n = size_t(head[0] | head[1] << 8 | head[2] << 16 | uint32_t(head[3]) << 24) * 2;
            std::string body(n, '\0');
            if (n == 0 || recv(c, body.data(), n, MSG_WAITALL) == ssize_t(n)) {
                line = body;
                const uint8_t ack = 1;
                [[maybe_unused]] const ssize_t sent = send(c, &ack, 1, MSG_NOSIGNAL);
            }
        } else {
            gone();  // dies before its answer: its lock and socket go with it
        }
        close(c);
    }
    void gone() {
        if (lock_ >= 0) close(lock_);
        if (sock_ >= 0) {
            unlink(addr_.sun_path);
            close(sock_);
        }
        lock_ = sock_ = -1;
    }
    int lock_ = -1, sock_ = -1;
    sockaddr_un addr_{};
    std::thread thread_;
};

// A second start on a busy profile: with a script or output files it did
// not run or write, it says so and ends with status 1 (the first still gets
// the address).
TEST(ProfileRecordsE2E, ASecondStartWithWorkOfItsOwnSaysItWasNotDone) {
    vtest::TempDir dir("vorla-second-start");
    std::string line;
    {
        FirstProgram first(dir.file("profile"), true);
        ASSERT_TRUE(first.held);
        const vtest::AppRun r = vtest::runApp("http://a.example/", "key Down\n", on(dir.file("profile")));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find("--input, --dump-text and --screenshot were not done"), std::string::npos) << r.errors;
        EXPECT_FALSE(std::filesystem::exists(r.file("dump.txt")));
        line = first.line;  // the answer went out before the second ended
    }
    EXPECT_NE(line.find(std::string("a\0.\0e\0x\0a\0m\0p\0l\0e\0", 18)), std::string::npos);
}

// The first program dies while the second hands its address over (after
// the line's head came, before the answer): the second takes the profile
// and runs.
TEST(ProfileRecordsE2E, ASecondStartWhoseFirstDiesDuringTheHandOverTakesTheProfile) {
    vtest::TempDir dir("vorla-handover");
    FirstProgram first(dir.file("profile"), false);
    ASSERT_TRUE(first.held);
    const vtest::AppRun r = vtest::runApp("", "", on(dir.file("profile")));
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("Enter URL"), std::string::npos) << r.text;
}
