// Downloads started from a page in the real program, driven by its scripted
// input against nginx on loopback: the file lands whole in the download
// folder (its SHA-256 from sha256sum equals the served file's), the link's
// own answer is read on rather than asked for again, nginx saw every other
// byte asked for once in inclusive ranges, and a download cut by a killed
// program is still known to the next start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include "common/regex.h"
#include <set>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/png.h"
#include "platform/registry.h"
#include "support/sync_data_store.h"

namespace {

// The download list, as a user opens it: Menu > Actions > Download Manager;
// then a wait, as a menu asked for within 300 ms of the last one's closing
// is not shown (the list's own menus come next).
const std::string kDownloadList = vtest::menuPath(4, {1}) + "wait 400\n";
// The download window's menu with a task running: "New Task", "Download
// Settings", "Exit" (back to the browser window).
const std::string kLeaveDownloads = vtest::menuPath(3);

vtest::NginxPeer& nginx() {
    static vtest::NginxPeer peer(vtest::NginxPeer::Options{1024, ""});
    return peer;
}

std::string sha256Of(const std::string& path) {
    const std::string out = vtest::commandOutput("sha256sum '" + path + "'");
    return out.substr(0, out.find(' '));
}

// A page with one link to the file.
void writeLinkPage(const std::string& page, const std::string& href) {
    vtest::writeFile(nginx().docRoot() + "/" + page,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
                     "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n"
                     "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Files</title></head>"
                     "<body><p>Files to fetch</p><p><a href=\"" +
                         href + "\">Get the file</a></p></body></html>\n");
}

// The Range of every request nginx logged for the path, "-" for none.
std::vector<std::string> rangesFor(const std::string& path) {
    std::vector<std::string> out;
    const std::string log = nginx().accessLog();
    std::regex line("\"GET " + path + " HTTP/1.1\" \\d+ \\d+ range=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// The same, once nginx has logged at least n of them (it logs a request when
// its connection ends, which may come a moment after the program's end).
std::vector<std::string> rangesFor(const std::string& path, size_t n) {
    vtest::waitFor([&] { return rangesFor(path).size() >= n; });
    return rangesFor(path);
}

struct Range {
    long first, last;
};
std::vector<Range> rangesOf(const std::vector<std::string>& logged) {
    std::vector<Range> out;
    for (const std::string& r : logged) {
        long a = 0, b = 0;
        if (std::sscanf(r.c_str(), "bytes=%ld-%ld", &a, &b) == 2) out.push_back({a, b});
    }
    return out;
}

// The body bytes nginx sent for the path, all its requests together.
long sentFor(const std::string& path) {
    long total = 0;
    const std::string log = nginx().accessLog();
    std::regex line("\"GET " + path + " HTTP/1.1\" \\d+ (\\d+) range=");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        total += std::stol((*it)[1]);
    return total;
}

std::string downloaded(const vtest::AppRun& r, const std::string& name) {
    return r.file("profile") + "/root/My Documents/" + name;
}

TEST(DownloadE2E, ALinkToAFileDownloadsItWholeFromTheLinksOwnAnswerIntoTheDownloadFolder) {
    VORLA_START_PEER(nginx());
    const size_t size = 1000000;  // more than three segments of 307200 bytes
    vtest::writePatternFile(nginx().docRoot() + "/file.bin", size);
    writeLinkPage("files.xhtml", "file.bin");
    const vtest::AppRun r = vtest::runApp(nginx().url("/files.xhtml"), "key Down\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    // The download window came forward: its list has the finished task
    // (and the "Download Finished! Open it?" box may be up over it).
    EXPECT_EQ(r.text, "Download(0)\nDownloaded(1)\n");
    const platform::SurfacePtr shot = r.png();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixel(120, 33) & 0xFFFFFF, 0xD7F6E6u);  // the first header's upper tone
    // Under the box (rows 114 to 206 at most), nothing.
    EXPECT_EQ(vtest::inkIn(*shot, 0, 215, vtest::kPageRight, vtest::kPageBottom), 0);

    const std::string file = downloaded(r, "file.bin");
    ASSERT_TRUE(std::filesystem::exists(file)) << r.errors;
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_EQ(sha256Of(file), sha256Of(nginx().docRoot() + "/file.bin"));

    // The link's own request brought the whole file: it was read on, not
    // asked for again in ranges, and the server sent each byte once.
    ASSERT_TRUE(nginx().waitForConnectionsToEnd());  // every request of the ended program is logged
    EXPECT_EQ(rangesFor("/file.bin"), std::vector<std::string>{"-"});
    EXPECT_EQ(sentFor("/file.bin"), long(size));
}

// With three connections the link's answer fills the file from the front
// while the others ask for the segments from the back; no byte is asked
// for twice, the front is never asked for again, and the file comes out
// whole.
TEST(DownloadE2E, WithThreeConnectionsTheLinksAnswerFillsTheFrontAndRangesTheRest) {
    VORLA_START_PEER(nginx());
    const size_t size = 6000000;  // 20 segments of 307200 bytes
    vtest::writePatternFile(nginx().docRoot() + "/three.bin", size);
    writeLinkPage("three.xhtml", "three.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0,78=3");  // no notice when done; three connections
    const vtest::AppRun r = vtest::runApp(nginx().url("/three.xhtml"), "key Down\nkey Enter\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string file = opt.profile + "/root/My Documents/three.bin";
    ASSERT_TRUE(std::filesystem::exists(file)) << r.errors;
    EXPECT_EQ(sha256Of(file), sha256Of(nginx().docRoot() + "/three.bin"));

    ASSERT_TRUE(nginx().waitForConnectionsToEnd());
    const std::vector<std::string> all = rangesFor("/three.bin");
    EXPECT_EQ(std::count(all.begin(), all.end(), "-"), 1);
    std::vector<Range> asked = rangesOf(all);
    ASSERT_FALSE(asked.empty());
    std::sort(asked.begin(), asked.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    EXPECT_GT(asked.front().first, 0);
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_GT(asked[i].first, asked[i - 1].last) << i;
    EXPECT_EQ(asked.back().last, long(size) - 1);
    // The answer stops where the ranges begin: the server sent no more
    // than the file and what was on its way when the answer was dropped.
    EXPECT_LT(sentFor("/three.bin"), long(size) + (16L << 20));
}

TEST(DownloadE2E, AFinishedJavaDescriptorFetchesItsArchiveFromTheSameFolder) {
    VORLA_START_PEER(nginx());
    std::filesystem::create_directories(nginx().docRoot() + "/apps");
    vtest::writeFile(nginx().docRoot() + "/apps/game.jad",
                     "MIDlet-Name: Game\nMIDlet-Jar-URL:  game.jar \nMIDlet-Jar-Size: 400000\n");
    vtest::writePatternFile(nginx().docRoot() + "/apps/game.jar", 400000);
    writeLinkPage("apps/list.xhtml", "game.jad");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");  // no notice when done
    // Follow the link; once both are in, open the finished list.
    const vtest::AppRun r =
        vtest::runApp(nginx().url("/apps/list.xhtml"), "key Down\nkey Enter\nwait 2000\nkey Down\nkey Enter\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    // The page lists both, newest (the archive) first, each with its size,
    // one row of 22 pixels each under the headers.
    const std::string jadSize = std::to_string(std::filesystem::file_size(nginx().docRoot() + "/apps/game.jad")) + "B";
    EXPECT_EQ(r.text, "Download(0)\nDownloaded(2)\ngame.jar 390.6K\ngame.jad " + jadSize + "\n");
    const platform::SurfacePtr list = r.png();
    ASSERT_TRUE(list);
    EXPECT_GT(vtest::inkIn(*list, 0, 79, vtest::kPageRight, 101), 150);
    EXPECT_GT(vtest::inkIn(*list, 0, 101, vtest::kPageRight, 123), 150);
    EXPECT_EQ(vtest::inkIn(*list, 0, 130, vtest::kPageRight, vtest::kPageBottom), 0);
    const std::string folder = opt.profile + "/root/My Documents/";
    EXPECT_EQ(vtest::readFile(folder + "game.jad"), vtest::readFile(nginx().docRoot() + "/apps/game.jad"));
    const std::string jar = folder + "game.jar";
    ASSERT_TRUE(std::filesystem::exists(jar)) << r.errors;
    EXPECT_EQ(sha256Of(jar), sha256Of(nginx().docRoot() + "/apps/game.jar"));
    // The archive was asked for by its address next to the descriptor's.
    const std::vector<std::string> ranges = rangesFor("/apps/game.jar", 2);
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges[0], "bytes=0-307199");
}

// "ext:down:add:" links on a page: the name, address, cookie and referrer
// they carry start the download; the cookie goes along only when the file
// is on the page's own site (127.0.0.1 here; "localhost" is another site).
TEST(DownloadE2E, AnAddLinkDownloadsUnderItsNameAndItsCookieGoesOnlyToItsOwnSite) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/ours.bin", 30000);
    vtest::writePatternFile(nginx().docRoot() + "/theirs.bin", 40000);
    const std::string elsewhere = "http://localhost:" + std::to_string(nginx().port()) + "/theirs.bin";
    vtest::writeFile(nginx().docRoot() + "/add.xhtml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Add</title></head><body>"
                     "<p>Files to fetch</p><p><a href=\"ext:down:add:mine.bin|" +
                         nginx().url("/ours.bin") +
                         "|tok=ours|http://ref.test/a\">Ours</a></p>"
                         "<p><a href=\"ext:down:add:other.bin|" +
                         elsewhere + "|tok=theirs|\">Theirs</a></p></body></html>\n");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    // The first link has the focus when the page comes; each download asks
    // first, and Enter says yes.
    vtest::AppRun r = vtest::runApp(nginx().url("/add.xhtml"), "key Enter\nkey Enter\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    r = vtest::runApp(nginx().url("/add.xhtml"), "key Down\nkey Enter\nkey Enter\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text, "Download(0)\nDownloaded(2)\n");
    const std::string folder = opt.profile + "/root/My Documents/";
    EXPECT_EQ(sha256Of(folder + "mine.bin"), sha256Of(nginx().docRoot() + "/ours.bin"));
    EXPECT_EQ(sha256Of(folder + "other.bin"), sha256Of(nginx().docRoot() + "/theirs.bin"));
    rangesFor("/theirs.bin", 1);
    const std::string log = nginx().accessLog();
    // The Referer the page named is not sent.
    EXPECT_NE(log.find("\"GET /ours.bin HTTP/1.1\" 206 30000 range=\"bytes=0-307199\" cookie=\"tok=ours\" "
                       "referer=\"-\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"GET /theirs.bin HTTP/1.1\" 206 40000 range=\"bytes=0-307199\" cookie=\"-\""),
              std::string::npos)
        << log;
}

// A text record put into a profile's record store before the program starts.
void storeString(const std::string& profile, const char16_t* key, const char16_t* value) {
    ASSERT_TRUE(platform::registryOpen(profile + "/registry.db"));
    ASSERT_NE(MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB"), nullptr);
    EXPECT_TRUE(IDataStore::global()->setString(key, value));
    MSyncDataStore::destroy();
    platform::registryClose();
}

// A host the deployment names as the service's download host ("localhost"
// here) gets the client's "dn" (the service-assigned number), "ss" (the
// screen) and "pf" on every request (here the link's own, whose answer
// brings the whole file); the page's host and an address that has the name
// only in its path get none.
TEST(DownloadE2E, TheServiceDownloadHostGetsTheClientParametersAndNoOtherHostDoes) {
    VORLA_START_PEER(nginx());
    const std::string port = std::to_string(nginx().port());
    vtest::writePatternFile(nginx().docRoot() + "/svc.bin", 20000);
    std::filesystem::create_directories(nginx().docRoot() + "/localhost");
    vtest::writePatternFile(nginx().docRoot() + "/localhost/plain.bin", 10000);
    writeLinkPage("svc.xhtml", "http://localhost:" + port + "/svc.bin");
    writeLinkPage("plain.xhtml", "http://127.0.0.1:" + port + "/localhost/plain.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    storeString(opt.profile, u"DDN", u"D42");
    vtest::writeFile(opt.profile + "/vorla.conf", "download-host = localhost\n");
    vtest::AppRun r = vtest::runApp(nginx().url("/svc.xhtml"), "key Down\nkey Enter\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    r = vtest::runApp(nginx().url("/plain.xhtml"), "key Down\nkey Enter\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string folder = opt.profile + "/root/My Documents/";
    EXPECT_EQ(sha256Of(folder + "svc.bin"), sha256Of(nginx().docRoot() + "/svc.bin"));
    EXPECT_EQ(sha256Of(folder + "plain.bin"), sha256Of(nginx().docRoot() + "/localhost/plain.bin"));
    rangesFor("/localhost/plain.bin", 1);
    const std::string log = nginx().accessLog();
    const std::regex decorated("\"GET /svc\\.bin\\?dn=D42&ss=240x320&pf=[^ &\"]+ HTTP/1\\.1\" (\\d+)");
    std::vector<std::string> statuses;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), decorated); it != std::sregex_iterator(); ++it)
        statuses.push_back((*it)[1]);
    EXPECT_EQ(statuses, (std::vector<std::string>{"200"})) << log;  // the link's request
    EXPECT_EQ(log.find("\"GET /svc.bin HTTP"), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /svc.xhtml HTTP/1.1\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /localhost/plain.bin HTTP/1.1\" 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("/localhost/plain.bin?"), std::string::npos) << log;
}

TEST(DownloadE2E, ADownloadCutByAKilledProgramIsKnownToTheNextStart) {
    VORLA_START_PEER(nginx());
    const size_t size = 3 << 20;  // about twelve seconds at the paced rate
    vtest::writePatternFile(nginx().docRoot() + "/big.bin", size);
    writeLinkPage("big.xhtml", "/paced/big.bin");
    const std::string source = vtest::readFile(nginx().docRoot() + "/big.bin");

    // Killed part-way: SIGKILL once the file's first bytes are on disk.
    vtest::AppOptions opt;
    opt.killWhen = [&source](const std::string& dir) {
        const std::string part = vtest::readFile(dir + "/profile/root/My Documents/big.bin.part");
        return part.size() >= 16 && part.compare(0, 16, source, 0, 16) == 0;
    };
    const vtest::AppRun first = vtest::runApp(nginx().url("/big.xhtml"), "key Down\nkey Enter\n", opt);
    EXPECT_EQ(first.status, -1) << "the download should still have been running";
    // The unfinished bytes are beside the file's name, which stays free.
    EXPECT_FALSE(std::filesystem::exists(downloaded(first, "big.bin")));
    const std::string file = downloaded(first, "big.bin.part");
    const std::string part = vtest::readFile(file);
    ASSERT_GT(part.size(), 0u);
    // What is on disk is the start of the file (the rest not yet written, or
    // the file extended with zeros up to where a write began).
    size_t same = 0;
    while (same < part.size() && part[same] == source[same]) ++same;
    EXPECT_GT(same, 0u);
    EXPECT_LT(same, size);
    // The killed program's connections end for nginx when it next writes.
    auto count = [](bool ranged) {
        size_t n = 0;
        for (const std::string& r : rangesFor("/paced/big.bin")) n += (r == "-") != ranged;
        return n;
    };
    ASSERT_TRUE(nginx().waitForConnectionsToEnd());  // all of its connections
    const size_t rangedBefore = count(true), plainBefore = count(false);
    // The bytes came in the link's own answer.
    EXPECT_GE(plainBefore, 1u);

    // The next start knows the download: following the link again adds none
    // (no ranged request, no second file) and leaves the bytes as they were.
    opt.killWhen = nullptr;
    opt.profile = first.file("profile");
    const vtest::AppRun second = vtest::runApp(nginx().url("/big.xhtml"), "key Down\nkey Enter\n", opt);
    ASSERT_EQ(second.status, 0) << second.errors;
    ASSERT_TRUE(nginx().waitForConnectionsToEnd());
    EXPECT_EQ(count(false), plainBefore + 1);  // the link's own request
    EXPECT_EQ(count(true), rangedBefore);
    EXPECT_FALSE(std::filesystem::exists(first.file("profile") + "/root/My Documents/big(1).bin"));
    EXPECT_EQ(vtest::readFile(file), part);
}

}  // namespace

// ---- the Download Manager page

namespace {

platform::SurfacePtr pngOf(const std::string& path) {
    const std::string bytes = vtest::readFile(path);
    return platform::decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A size as the rows write it ("512B", "300.0K", "3.00M"), in bytes.
double sizeOf(const std::string& text) {
    const double v = std::stod(text);
    switch (text.back()) {
    case 'K': return v * 1024;
    case 'M': return v * 1048576;
    case 'G': return v * 1073741824;
    default: return v;
    }
}

// The dump's row of the file, "<name> <status> <done>/<total> [time]", as
// {whole, status, done, total}; empty when there is none.
std::vector<std::string> rowOf(const std::string& dump, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(dump, m, std::regex(name + " (\\S+) ([0-9.]+[BKMG])/([0-9.]+[BKMG])"))) return {};
    return {m[0], m[1], m[2], m[3]};
}

// The filled and empty runs of the progress bar on the first screen row
// that shows the bar's filled upper tone (0x8BB3F0) or, with nothing
// filled, its empty one (0xF2F2F2) after the row's own colours.
std::pair<int, int> barRuns(const platform::Surface& s) {
    for (int y = 20; y < s.height(); ++y) {
        int filled = 0, empty = 0;
        for (int x = 0; x < vtest::kPageRight; ++x) {
            const uint32_t p = s.pixel(x, y) & 0xFFFFFF;
            filled += p == 0x8BB3F0;
            empty += p == 0xF2F2F2;
        }
        if (filled + empty > 100) return {filled, empty};
    }
    return {0, 0};
}

}  // namespace

TEST(DownloadPagesE2E, TheListShowsProgressAndPausesAndResumesADownloadThroughItsMenu) {
    VORLA_START_PEER(nginx());
    const size_t size = 3 << 20;  // twelve seconds at the paced rate
    vtest::writePatternFile(nginx().docRoot() + "/watch.bin", size);
    writeLinkPage("watch.xhtml", "/paced/watch.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");  // no notice when done
    // Follow the link; watch; the row's menu (select key): "Pause"; watch
    // it stand still; the menu again: "Resume"; the run ends once done.
    const vtest::AppRun r = vtest::runApp(nginx().url("/watch.xhtml"),
                                          "key Down\nkey Enter\nwait 1500\n"
                                          "screenshot running.png\ndump-text running.txt\n"
                                          "key Down\nkey Enter\nkey Down\nscreenshot menu.png\nkey Enter\nwait 300\n"
                                          "screenshot paused.png\ndump-text paused.txt\nwait 1200\n"
                                          "dump-text still.txt\nkey Enter\nkey Down\nkey Enter\n",
                                          opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string running = vtest::readFile(r.file("running.txt"));
    const std::string paused = vtest::readFile(r.file("paused.txt"));

    // Running: under the open first header, the row with its speed, sizes
    // and the time left.
    EXPECT_NE(running.find("Download(1)"), std::string::npos) << running;
    EXPECT_TRUE(std::regex_search(running, std::regex("watch\\.bin [0-9]+\\.[0-9]{2}K/s [0-9.]+K/3\\.00M "
                                                      "[0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << running;
    // Paused: the state name, and nothing more arrives while it stands.
    const std::vector<std::string> p = rowOf(paused, "watch\\.bin");
    ASSERT_FALSE(p.empty()) << paused;
    EXPECT_EQ(p[1], "Paused");
    EXPECT_EQ(vtest::readFile(r.file("still.txt")), paused);
    const double done = sizeOf(p[2]), total = sizeOf(p[3]);
    EXPECT_GT(done, 100000);
    EXPECT_LT(done, 0.8 * size);
    // The bar is filled to that fraction.
    const platform::SurfacePtr shot = pngOf(r.file("paused.png"));
    ASSERT_TRUE(shot);
    const auto [filled, empty] = barRuns(*shot);
    ASSERT_GT(filled + empty, 100);
    EXPECT_NEAR(filled, (filled + empty) * done / total, 2.0);

    // The file is whole and no byte was asked for twice: the link's own
    // answer brought the front; the resumed request starts where the pause
    // left it, inside its segment, runs to that segment's end, and the
    // later segments follow, each once.
    const std::string file = opt.profile + "/root/My Documents/watch.bin";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(sha256Of(file), sha256Of(nginx().docRoot() + "/watch.bin"));
    const size_t segments = (size + 307199) / 307200, after = segments - size_t(done / 307200) - 1;
    const std::vector<std::string> logged = rangesFor("/paced/watch.bin", 2 + after);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "-"), 1);
    std::vector<Range> asked = rangesOf(logged);
    std::sort(asked.begin(), asked.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    ASSERT_EQ(asked.size(), 1 + after);
    EXPECT_NEAR(double(asked[0].first), done, 31 * 1024.0);
    EXPECT_EQ(asked[0].last, (asked[0].first / 307200 + 1) * 307200 - 1);
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i].first, asked[i - 1].last + 1) << i;
    EXPECT_EQ(asked.back().last, long(size) - 1);
    // At the end the list is empty of unfinished tasks.
    EXPECT_EQ(r.text, "Download(0)\nDownloaded(1)\n");
}

// Quit part-way (the menu's Exit, its box answered), start again, and resume
// from the Download Manager page: the second run asks only for the bytes
// the first did not write, and the file comes out whole.
TEST(DownloadPagesE2E, ADownloadLeftByQuittingResumesFromTheListAfterARestart) {
    VORLA_START_PEER(nginx());
    const size_t size = 3 << 20;
    vtest::writePatternFile(nginx().docRoot() + "/again.bin", size);
    writeLinkPage("again.xhtml", "/paced/again.bin");
    const std::string source = vtest::readFile(nginx().docRoot() + "/again.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    const vtest::AppRun first = vtest::runApp(
        nginx().url("/again.xhtml"),
        "key Down\nkey Enter\nwait 2000\n" + kLeaveDownloads + vtest::menuPath(7) + "screenshot quit.png\nkey Enter\n",
        opt);
    ASSERT_EQ(first.status, 0) << first.errors;
    // Left unfinished: the bytes under the partial name, none under the
    // file's own until it is whole.
    const std::string file = opt.profile + "/root/My Documents/again.bin";
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::string part = vtest::readFile(file + ".part");
    size_t written = 0;
    while (written < part.size() && part[written] == source[written]) ++written;
    EXPECT_EQ(written, part.size());  // one connection: the file is the written prefix
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, size);
    const size_t before = rangesFor("/paced/again.bin").size();

    // The list shows it paused; its menu resumes it.
    const vtest::AppRun second = vtest::runApp(nginx().url("/again.xhtml"),
                                               kDownloadList +
                                                   "dump-text list.txt\n"
                                                   "key Down\nkey Enter\nkey Down\nkey Enter\n",
                                               opt);
    ASSERT_EQ(second.status, 0) << second.errors;
    const std::vector<std::string> row = rowOf(vtest::readFile(second.file("list.txt")), "again\\.bin");
    ASSERT_FALSE(row.empty()) << vtest::readFile(second.file("list.txt"));
    EXPECT_EQ(row[1], "Paused");
    EXPECT_EQ(sha256Of(file), sha256Of(nginx().docRoot() + "/again.bin"));
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));
    // The page's own request, then ranges from the first unwritten byte on.
    const std::vector<std::string> all = rangesFor("/paced/again.bin", before + 2);
    const std::vector<Range> asked = rangesOf(std::vector<std::string>(all.begin() + long(before), all.end()));
    ASSERT_FALSE(asked.empty());
    long total = 0;
    for (const Range& a : asked) {
        EXPECT_GE(a.first, long(written));
        total += a.last - a.first + 1;
    }
    EXPECT_EQ(total, long(size - written));
    EXPECT_EQ(
        std::min_element(asked.begin(), asked.end(), [](const Range& a, const Range& b) { return a.first < b.first; })
            ->first,
        long(written));
}

// The list's main menu: "New Task" opens the new-download page; the
// address and referrer typed into its fields (blanks around them) start
// the download; then the finished list, the task's detail page through
// the main menu, and "Open file" through the row's menu, which starts the
// opener (a stub that logs its arguments) on the file.
TEST(DownloadPagesE2E, ANewTaskTypedOnItsPageDownloadsAndItsDetailAndFileOpen) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/typed.bin", 200000);
    vtest::TempDir dir;
    const std::string log = dir.file("opened.txt");
    const std::string stub = dir.file("opener.sh");
    vtest::writeFile(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + log + "'\n");
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    setenv("VORLA_OPENER", stub.c_str(), 1);
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    const std::string url = nginx().url("/typed.bin");
    const vtest::AppRun r = vtest::runApp("",
                                          kDownloadList +
                                              "dump-text empty.txt\n"
                                              // Menu: Open, New Task, ...
                                              "key SoftLeft\nkey Down\nkey Down\nkey Enter\nscreenshot new.png\n"
                                              "dump-text new.txt\n"
                                              "key Enter\ntext  " +
                                              url +
                                              " \nkey Down\ntext http://ref.test/a \n"
                                              // "ОК", at the left of the bar (tapped: the field
                                              // is still open, and the soft keys are its own).
                                              "tap 15 310\nwait 1500\ndump-text done.txt\n"
                                              // The second header opens the finished list.
                                              "key Down\nkey Enter\nkey Down\ndump-text finished.txt\n"
                                              // Menu: Open file, Open folder, Delete task, Restart, Task Detail
                                              "key SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\n"
                                              "key Enter\ndump-text detail.txt\n"
                                              // Back to the list (the page slides back first).
                                              "key SoftRight\nwait 500\n"
                                              // The row's menu: Open file
                                              "key Enter\nkey Down\nkey Enter\nwait 500\n",
                                          opt);
    unsetenv("VORLA_OPENER");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("empty.txt")), "Download(0)\nDownloaded(0)\n");
    EXPECT_NE(vtest::readFile(r.file("new.txt")).find("URL:"), std::string::npos) << vtest::readFile(r.file("new.txt"));
    EXPECT_EQ(vtest::readFile(r.file("done.txt")), "Download(0)\nDownloaded(1)\n");
    EXPECT_EQ(vtest::readFile(r.file("finished.txt")), "Download(0)\nDownloaded(1)\ntyped.bin 195.3K\n");
    const std::string file = opt.profile + "/root/My Documents/typed.bin";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(sha256Of(file), sha256Of(nginx().docRoot() + "/typed.bin"));
    // The typed address, trimmed, was fetched with the typed referrer.
    EXPECT_NE(nginx().accessLog().find("\"GET /typed.bin HTTP/1.1\" 206 200000 range=\"bytes=0-307199\" "
                                       "cookie=\"-\" referer=\"http://ref.test/a\""),
              std::string::npos)
        << nginx().accessLog();
    EXPECT_EQ(vtest::readFile(r.file("detail.txt")),
              "Task:\ntyped.bin\nSize:\n195.31k\nTarget Path\n\\My Documents\\typed.bin\nDownload Address:\n" + url +
                  "\nReference:\nhttp://ref.test/a\n");
    vtest::waitFor([&] { return !vtest::readFile(log).empty(); });
    EXPECT_EQ(vtest::readFile(log), "[" + file + "]\n");
}

// An OMA download descriptor served with its type: once it is in, the box
// shows the vendor, name and size it gives; "OK" fetches the object it
// names into the task (its file takes the descriptor's name, "&amp;" read
// as "&", and the extension of the object's type), and the descriptor's own
// bytes go.
TEST(DownloadPagesE2E, AnOmaDescriptorAsksAndThenFetchesTheObjectItNames) {
    VORLA_START_PEER(nginx());
    std::filesystem::create_directories(nginx().docRoot() + "/oma");
    vtest::writePatternFile(nginx().docRoot() + "/oma/song.mp3", 300000);
    vtest::writeFile(nginx().docRoot() + "/oma/song.dd",
                     "<?xml version=\"1.0\"?>\n<media xmlns=\"http://www.openmobilealliance.org/xmlns/dd\">"
                     "<type>audio/mpeg</type><size>300000</size><name>Tune &amp; Co</name><vendor>Acme</vendor>"
                     "<objectURI>" +
                         nginx().url("/oma/song.mp3") + "</objectURI></media>\n");
    writeLinkPage("oma/list.xhtml", "song.dd");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    const vtest::AppRun r = vtest::runApp(nginx().url("/oma/list.xhtml"),
                                          "key Down\nkey Enter\nwait 1000\nscreenshot ask.png\ndump-text ask.txt\n"
                                          "key Enter\n",
                                          opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const platform::SurfacePtr ask = pngOf(r.file("ask.png"));
    ASSERT_TRUE(ask);
    EXPECT_GT(vtest::inkIn(*ask, 8, 100, 232, 220), 2000);  // the box over the list
    const std::string asked = vtest::readFile(r.file("ask.txt"));
    for (const char* line : {"Download tips\n", "Name:Acme", "File name:Tune & Co\n", "File size:293.0 Kb\n"})
        EXPECT_NE(asked.find(line), std::string::npos) << line << "\n" << asked;
    const std::string folder = opt.profile + "/root/My Documents/";
    // The name as the descriptor means it, its entity resolved, with the
    // extension of the object's type (not the descriptor's).
    ASSERT_TRUE(std::filesystem::exists(folder + "Tune & Co.mp3")) << r.text;
    EXPECT_EQ(sha256Of(folder + "Tune & Co.mp3"), sha256Of(nginx().docRoot() + "/oma/song.mp3"));
    EXPECT_FALSE(std::filesystem::exists(folder + "song.dd"));
    EXPECT_FALSE(std::filesystem::exists(folder + "Tune & Co.dd"));
    EXPECT_FALSE(std::filesystem::exists(folder + "Tune & Co.mp3.part"));
    EXPECT_EQ(rangesFor("/oma/song.mp3", 1), std::vector<std::string>{"bytes=0-307199"});
    EXPECT_EQ(r.text, "Download(0)\nDownloaded(1)\n");

    // A descriptor naming something other than a web address: "OK" fetches
    // nothing, and the descriptor stays as it came.
    vtest::writeFile(nginx().docRoot() + "/oma/local.dd",
                     "<media><name>Local</name><objectURI>file:///etc/hostname</objectURI></media>\n");
    writeLinkPage("oma/local.xhtml", "local.dd");
    const vtest::AppRun local =
        vtest::runApp(nginx().url("/oma/local.xhtml"), "key Down\nkey Enter\nwait 1000\nkey Enter\nwait 300\n", opt);
    ASSERT_EQ(local.status, 0) << local.errors;
    EXPECT_EQ(vtest::readFile(folder + "local.dd"), vtest::readFile(nginx().docRoot() + "/oma/local.dd"));
    EXPECT_FALSE(std::filesystem::exists(folder + "Local.dd"));
    EXPECT_EQ(local.text, "Download(0)\nDownloaded(2)\n");

    // A descriptor that writes lines of its own (and turns text around with
    // a bidi control) into the box: its vendor and name show on their lines.
    vtest::writeFile(nginx().docRoot() + "/oma/lines.dd",
                     "<media><name>Tune\xE2\x80\xAE"
                     "3pm.exe</name><vendor>Acme\r\nSize:0\r\nOK</vendor>"
                     "<objectURI>" +
                         nginx().url("/oma/song.mp3") + "</objectURI></media>\n");
    writeLinkPage("oma/lines.xhtml", "lines.dd");
    const vtest::AppRun lines = vtest::runApp(nginx().url("/oma/lines.xhtml"),
                                              "key Down\nkey Enter\nwait 1000\ndump-text ask.txt\nkey Escape\n", opt);
    ASSERT_EQ(lines.status, 0) << lines.errors;
    const std::string box = vtest::readFile(lines.file("ask.txt"));
    EXPECT_NE(box.find("Name:Acme Size:0 OK"), std::string::npos) << box;
    EXPECT_EQ(box.find("\nSize:0"), std::string::npos) << box;
    EXPECT_NE(box.find("File name:Tune3pm.exe"), std::string::npos) << box;
    EXPECT_EQ(box.find("\xE2\x80\xAE"), std::string::npos) << box;
}

// With the setting that asks where to save: following the link opens the
// file manager on the download folder with a free name proposed (the file
// is there already); nothing is fetched until "ОК", and the download then
// goes to the chosen path.
TEST(DownloadPagesE2E, WhenTheSettingsAskTheDownloadWaitsForThePlaceChosen) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/asked.bin", 100000);
    writeLinkPage("asked.xhtml", "asked.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "66=1,68=0");  // ask for the path; no notice
    const std::string folder = opt.profile + "/root/My Documents/";
    std::filesystem::create_directories(folder);
    vtest::writeFile(folder + "asked.bin", "an older file");
    const vtest::AppRun r = vtest::runApp(nginx().url("/asked.xhtml"),
                                          "key Down\nkey Enter\ndump-text ask.txt\nscreenshot ask.png\n"
                                          // A row of the folder focused, then "ОК".
                                          "key Down\nkey SoftLeft\n",
                                          opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string ask = vtest::readFile(r.file("ask.txt"));
    EXPECT_NE(ask.find("asked(1).bin"), std::string::npos) << ask;
    // The link's own request only, before the answer.
    EXPECT_EQ(vtest::readFile(folder + "asked.bin"), "an older file");
    ASSERT_TRUE(std::filesystem::exists(folder + "asked(1).bin")) << r.text;
    EXPECT_EQ(sha256Of(folder + "asked(1).bin"), sha256Of(nginx().docRoot() + "/asked.bin"));
    EXPECT_EQ(rangesFor("/asked.bin", 2), (std::vector<std::string>{"-", "bytes=0-307199"}));
}

// On a fresh profile, where no download folder exists yet, the question
// opens on the download folder all the same (made for it), not on the root.
TEST(DownloadPagesE2E, AskedOnAFreshProfileTheExplorerOpensOnMyDocuments) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/fresh.bin", 1000);
    writeLinkPage("fresh.xhtml", "fresh.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "66=1,68=0");  // ask for the path; no notice
    const vtest::AppRun r =
        vtest::runApp(nginx().url("/fresh.xhtml"), "key Down\nkey Enter\ndump-text ask.txt\nkey Escape\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string ask = vtest::readFile(r.file("ask.txt"));
    EXPECT_EQ(ask.rfind("\\My Documents\\\n", 0), 0u) << ask;
    EXPECT_NE(ask.find("fresh.bin"), std::string::npos) << ask;
    EXPECT_TRUE(std::filesystem::is_directory(opt.profile + "/root/My Documents"));
}

// Pixels in the right soft key's place on the bar (its right end, right
// of the clock) that differ from the bar's own colour there: the label's.
int rightKeyInk(const platform::Surface& s) {
    const uint32_t bar = s.pixel(236, 316) & 0xFFFFFF;
    int n = 0;
    for (int y = 298; y < 318; ++y)
        for (int x = 196; x < 238; ++x) n += (s.pixel(x, y) & 0xFFFFFF) != bar;
    return n;
}

// The download window's right soft key reads "Back" and, with the list its
// first page, leaves the window: the key, Back, Escape and a tap on the
// label all go back to the page the user came from; so does the window
// that came forward by itself when a download started.
TEST(DownloadPagesE2E, BackEscapeAndTheRightSoftKeyLeaveTheDownloadWindow) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/leave.bin", 1000);
    writeLinkPage("leave.xhtml", "leave.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");  // no notice when done
    std::string script = kDownloadList + "screenshot list.png\n";
    const char* const leaves[] = {"key SoftRight\n", "key Back\n", "key Escape\n", "tap 222 308\n"};
    for (int i = 0; i < 4; ++i) {
        if (i) script += kDownloadList;
        script += std::string("dump-text in") + char('0' + i) + ".txt\n" + leaves[i] + "dump-text out" + char('0' + i) +
                  ".txt\n";
    }
    const vtest::AppRun r = vtest::runApp(nginx().url("/leave.xhtml"), script, opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    platform::SurfacePtr list = r.png("list.png");
    ASSERT_TRUE(list);
    EXPECT_GT(rightKeyInk(*list), 20);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(leaves[i]);
        const std::string in = vtest::readFile(r.file(std::string("in") + char('0' + i) + ".txt"));
        const std::string out = vtest::readFile(r.file(std::string("out") + char('0' + i) + ".txt"));
        EXPECT_NE(in.find("Download(0)"), std::string::npos) << in;
        EXPECT_NE(out.find("Files to fetch"), std::string::npos) << out;
    }

    // The window a started download brought forward.
    const vtest::AppRun started =
        vtest::runApp(nginx().url("/leave.xhtml"), "key Down\nkey Enter\nscreenshot list.png\nkey SoftRight\n", opt);
    ASSERT_EQ(started.status, 0) << started.errors;
    platform::SurfacePtr shown = started.png("list.png");
    ASSERT_TRUE(shown);
    EXPECT_GT(rightKeyInk(*shown), 20);
    EXPECT_NE(started.text.find("Files to fetch"), std::string::npos) << started.text;
}

// A page opened from the list and closed again (Back) leaves the list with
// a page ahead of it: the right soft key still leaves the window, as Back
// and Escape do, and does not open that page again. The list's menu with no
// task: "Open", "New Task", "Download Settings", "Exit".
TEST(DownloadPagesE2E, TheRightSoftKeyLeavesTheListAfterAPageOpenedFromIt) {
    VORLA_START_PEER(nginx());
    writeLinkPage("ahead.xhtml", "ahead.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    const char* const roads[] = {"key Down\nkey Down\nkey Down\nkey Enter\n",  // Download Settings
                                 "key Down\nkey Down\nkey Enter\n"};           // New Task
    std::string script;
    for (int i = 0; i < 2; ++i) {
        const std::string n(1, char('0' + i));
        script += kDownloadList + "wait 400\nkey SoftLeft\n" + roads[i] + "dump-text page" + n + ".txt\nkey Back\n" +
                  "dump-text back" + n + ".txt\nkey SoftRight\ndump-text out" + n + ".txt\n";
    }
    const vtest::AppRun r = vtest::runApp(nginx().url("/ahead.xhtml"), script, opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    for (int i = 0; i < 2; ++i) {
        const std::string n(1, char('0' + i));
        SCOPED_TRACE(i);
        const std::string page = vtest::readFile(r.file("page" + n + ".txt"));
        const std::string back = vtest::readFile(r.file("back" + n + ".txt"));
        const std::string out = vtest::readFile(r.file("out" + n + ".txt"));
        EXPECT_EQ(page.find("Download(0)"), std::string::npos) << page;  // the page, not the list
        EXPECT_NE(back.find("Download(0)"), std::string::npos) << back;
        EXPECT_NE(out.find("Files to fetch"), std::string::npos) << out;
    }
}

// The task detail page's "Menu" (the left soft key) offers "Back", which
// returns to the list.
TEST(DownloadPagesE2E, TheDetailPagesMenuOffersBackToTheList) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/detail.bin", 1000);
    writeLinkPage("detail.xhtml", "detail.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");  // no notice when done
    const vtest::AppRun r = vtest::runApp(nginx().url("/detail.xhtml"),
                                          "key Down\nkey Enter\nwait 1500\n"
                                          // The finished list, its row, then Menu > Task Detail.
                                          "key Down\nkey Enter\nkey Down\n"
                                          "key SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\n"
                                          "dump-text detail.txt\nwait 400\nkey SoftLeft\ndump-text menu.txt\n"
                                          "key Down\nkey Enter\nwait 500\n",
                                          opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("detail.txt")).rfind("Task:\ndetail.bin\n", 0), 0u)
        << vtest::readFile(r.file("detail.txt"));
    EXPECT_EQ(vtest::readFile(r.file("menu.txt")), "Back\n");
    EXPECT_NE(r.text.find("Downloaded(1)"), std::string::npos) << r.text;
}

namespace {

// A point in the first row under the two headers of a 240 x 320 screen.
constexpr int kRowY = 95;

using vtest::menuRowsAt;

std::string backspaces(int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "key Backspace\n";
    return keys;
}

}  // namespace

// The finished list's row menu, by a pen hold on the row: "Rename" through
// the rename page renames the file on disk; then the main menu's "Restart"
// fetches it again from byte 0 into the new name.
TEST(DownloadPagesE2E, AFinishedDownloadIsRenamedByItsRowMenuAndRestartedFromTheMainMenu) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/menu.bin", 200000);
    writeLinkPage("menu.xhtml", "menu.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    const std::string folder = opt.profile + "/root/My Documents/";
    const vtest::AppRun r = vtest::runApp(nginx().url("/menu.xhtml"),
                                          "key Down\nkey Enter\nwait 1500\n"
                                          // The finished list, its row focused.
                                          "key Down\nkey Enter\nkey Down\n"
                                          // Held: the row's menu; "Rename" is its third item.
                                          "hold 100 " +
                                              std::to_string(kRowY) +
                                              " 800\nscreenshot menu.png\n"
                                              "key Down\nkey Down\nkey Down\nkey Enter\ndump-text rename.txt\n"
                                              "key Enter\nkey End\n" +
                                              backspaces(8) +
                                              "text kept.bin\nkey SoftLeft\nwait 500\ndump-text renamed.txt\n"
                                              // The menu key's menu: "Restart" is its fourth item.
                                              "key SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\n",
                                          opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("rename.txt")), "New file name:\nmenu.bin\n");
    EXPECT_EQ(vtest::readFile(r.file("renamed.txt")), "Download(0)\nDownloaded(1)\nkept.bin 195.3K\n");
    // The finished row's menu (five items) opened where it was held.
    const platform::SurfacePtr menu = r.png("menu.png");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuRowsAt(*menu, 100, kRowY), 5);
    // Fetched again whole under the new name; the old name is gone.
    EXPECT_FALSE(std::filesystem::exists(folder + "menu.bin"));
    ASSERT_TRUE(std::filesystem::exists(folder + "kept.bin"));
    EXPECT_EQ(sha256Of(folder + "kept.bin"), sha256Of(nginx().docRoot() + "/menu.bin"));
    // The link's answer brought it first; the restart asked from byte 0.
    EXPECT_EQ(rangesFor("/menu.bin", 2), (std::vector<std::string>{"-", "bytes=0-307199"}));
    EXPECT_EQ(r.text, "Download(0)\nDownloaded(1)\n");
}

// A pen hold on a row that does not have the focus opens that row's menu,
// not the page's: the hold's point is read on the page below the window's
// tab bar, so the row under the pen takes the focus first.
TEST(DownloadPagesE2E, AHoldOnARowWithoutTheFocusOpensTheRowsMenu) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/held.bin", 40000);
    writeLinkPage("held.xhtml", "held.bin");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    const vtest::AppRun r = vtest::runApp(nginx().url("/held.xhtml"),
                                          "key Down\nkey Enter\nwait 1500\n"
                                          // The finished list opened; the focus stays on its header.
                                          "key Down\nkey Enter\ndump-text list.txt\n"
                                          "hold 100 " +
                                              std::to_string(kRowY) +
                                              " 800\ndump-text menu.txt\n"
                                              "screenshot menu.png\nkey Escape\n",
                                          opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("list.txt")), "Download(0)\nDownloaded(1)\nheld.bin 39.1K\n");
    // The finished row's five items, with "Rename" third (as its menu key
    // shows them), not the page's "Select All Text" and "Refresh".
    const std::string menu = vtest::readFile(r.file("menu.txt"));
    EXPECT_EQ(menu.find("Select All Text"), std::string::npos) << menu;
    EXPECT_NE(menu.find("Rename"), std::string::npos) << menu;
    const platform::SurfacePtr shot = r.png("menu.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(vtest::menuRowsAt(*shot, 100, kRowY), 5);
}

// "Delete task" from the row's menu (the select key on the row): "Delete
// task only" keeps the file, "Delete task and file" takes it too.
TEST(DownloadPagesE2E, TheRowMenuDeletesATaskWithOrWithoutItsFile) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/keep.bin", 50000);
    vtest::writePatternFile(nginx().docRoot() + "/drop.bin", 60000);
    vtest::writeFile(nginx().docRoot() + "/two.xhtml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Two</title></head><body>"
                     "<p><a href=\"keep.bin\">Keep</a></p><p><a href=\"drop.bin\">Drop</a></p></body></html>\n");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    const std::string folder = opt.profile + "/root/My Documents/";
    // Both links followed (the first has the focus when the page comes;
    // the second from the page again).
    vtest::AppRun r = vtest::runApp(nginx().url("/two.xhtml"), "key Enter\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    r = vtest::runApp(nginx().url("/two.xhtml"), "key Down\nkey Enter\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_TRUE(std::filesystem::exists(folder + "keep.bin") && std::filesystem::exists(folder + "drop.bin"));

    // The list (newest first: drop.bin, keep.bin); the first row's menu by
    // the select key: "Delete task" is its fourth item, then the choice.
    r = vtest::runApp("",
                      kDownloadList +
                          "key Down\nkey Enter\nkey Down\ndump-text list.txt\n"
                          "key Enter\nkey Down\nkey Down\nkey Down\nkey Down\nkey Enter\n"
                          "screenshot choice.png\nkey Down\nkey Enter\ndump-text one.txt\n"
                          // The row left, by a pen hold on it.
                          "hold 100 " +
                          std::to_string(kRowY) +
                          " 800\n"
                          "key Down\nkey Down\nkey Down\nkey Down\nkey Enter\nkey Enter\n"
                          "dump-text none.txt\n",
                      opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("list.txt")), "Download(0)\nDownloaded(2)\ndrop.bin 58.6K\nkeep.bin 48.8K\n");
    EXPECT_EQ(vtest::readFile(r.file("one.txt")), "Download(0)\nDownloaded(1)\nkeep.bin 48.8K\n");
    EXPECT_EQ(vtest::readFile(r.file("none.txt")), "Download(0)\nDownloaded(0)\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "drop.bin"));
    EXPECT_EQ(sha256Of(folder + "keep.bin"), sha256Of(nginx().docRoot() + "/keep.bin"));
    const platform::SurfacePtr choice = r.png("choice.png");
    ASSERT_TRUE(choice);
    EXPECT_GT(vtest::inkIn(*choice, 8, 100, 232, 220), 1000);  // the choice box over the list
}

// A download that cannot be finished says why on its row: a server that
// announces more than it sends, every time it is asked, leaves the task in
// Error with the task's own text in place of the sizes.
TEST(DownloadPagesE2E, AFailedDownloadShowsWhyOnItsRow) {
    VORLA_START_SCRIPT_PEER();
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");  // no notice when done
    vtest::scriptPeer().setCanned("cut.xhtml",
                                  vtest::xhtmlPage("Files",
                                                   "<p>Files</p><p><a href=\"/truncate?len=300000&amp;at=1000&amp;"
                                                   "type=application/octet-stream\">Get the file</a></p>"));
    const vtest::AppRun r =
        vtest::runApp(vtest::scriptPeer().url("/page/cut.xhtml"), "key Down\nkey Enter\nwait 15000\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    // The body was cut, and the retry's range came back whole: the row says why.
    EXPECT_NE(r.text.find("truncate Error The server "), std::string::npos) << r.text;
}

// A server whose answer head runs past the cap (300 KB of header lines) is
// asked once: the download stops in Error at once, and its row says the
// answer was too large, not that the network failed.
TEST(DownloadPagesE2E, AnAnswerHeadPastTheCapIsAskedForOnceAndTheRowSaysItWasTooLarge) {
    VORLA_START_SCRIPT_PEER();
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    for (int i = 0; head.size() < 300 * 1024; ++i)
        head += "X-Pad-" + std::to_string(i) + ": " + std::string(200, 'p') + "\r\n";
    vtest::scriptPeer().setCanned("e2e-bighead", head + "Content-Length: 10\r\nConnection: close\r\n\r\n0123456789");
    const std::string url = vtest::scriptPeer().url("/raw/e2e-bighead");
    vtest::scriptPeer().setCanned("bighead.xhtml", vtest::xhtmlPage("Files", "<p><a href=\"ext:down:add:bighead.bin|" +
                                                                                 url + "||\">Get the file</a></p>"));
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");  // no notice when done
    // The link has the focus; the download asks first, and Enter says yes.
    // The run ends once the download has (the list then in front).
    const vtest::AppRun r =
        vtest::runApp(vtest::scriptPeer().url("/page/bighead.xhtml"), "key Enter\nkey Enter\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("bighead.bin Error The server's answer was too large"), std::string::npos) << r.text;
    size_t asked = 0;
    for (const vtest::ScriptPeer::Request& q : vtest::scriptPeer().received()) asked += q.target == "/raw/e2e-bighead";
    EXPECT_EQ(asked, 1u);
}

// Killed part-way, the file then replaced on the server by another of the
// same size (a new ETag and date), and resumed from the list after a
// restart: the resumed request names the old version (If-Range), nginx
// answers with the new file whole, and the program says the file changed
// instead of joining the two; the row menu's Restart then fetches the new
// file, which comes out whole (its SHA-256 equal to the served file's).
TEST(DownloadPagesE2E, AFileReplacedAfterAKillIsNeverJoinedToTheOldBytes) {
    VORLA_START_PEER(nginx());
    const size_t size = 3 << 20;
    const std::string served = nginx().docRoot() + "/swap.bin";
    vtest::writePatternFile(served, size);
    writeLinkPage("swap.xhtml", "/paced/swap.bin");
    const std::string source = vtest::readFile(served);
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    const std::string file = opt.profile + "/root/My Documents/swap.bin";
    opt.killWhen = [&](const std::string&) {
        const std::string part = vtest::readFile(file + ".part");
        return part.size() >= 400000 && part.compare(0, 400000, source, 0, 400000) == 0;
    };
    const vtest::AppRun first = vtest::runApp(nginx().url("/swap.xhtml"), "key Down\nkey Enter\n", opt);
    EXPECT_EQ(first.status, -1) << "the download should still have been running";
    ASSERT_FALSE(std::filesystem::exists(file));

    // The new version: every byte changed, the length the same.
    std::string replaced = source;
    for (char& c : replaced) c = char(uint8_t(c) ^ 0x5A);
    vtest::writeFile(served + ".new", replaced);
    std::filesystem::last_write_time(served + ".new", std::filesystem::last_write_time(served) + std::chrono::hours(1));
    std::filesystem::rename(served + ".new", served);
    const std::string logged = nginx().accessLog();

    opt.killWhen = nullptr;
    const vtest::AppRun second =
        vtest::runApp(nginx().url("/swap.xhtml"),
                      kDownloadList +
                          // The row's menu: "Resume"; the box that tells why it stopped.
                          "key Down\nkey Enter\nkey Down\nkey Enter\nwait 2000\ndump-text box.txt\nkey Enter\n"
                          "dump-text list.txt\n"
                          // The row's menu again: "Restart".
                          "key Enter\nkey Down\nkey Down\nkey Enter\n",
                      opt);
    ASSERT_EQ(second.status, 0) << second.errors;
    EXPECT_NE(vtest::readFile(second.file("box.txt")).find("The file changed on the server."), std::string::npos)
        << vtest::readFile(second.file("box.txt"));
    // The row: the name, its state and the reason, cut to the row.
    EXPECT_NE(vtest::readFile(second.file("list.txt")).find("swap.bin Error The file changed"), std::string::npos)
        << vtest::readFile(second.file("list.txt"));
    // A resumed range named the old version: nginx answered it with the
    // new file whole (a 200), as it does for an If-Range that no longer holds.
    const std::string after = nginx().accessLog().substr(logged.size());
    EXPECT_TRUE(std::regex_search(after, std::regex("\"GET /paced/swap\\.bin HTTP/1\\.1\" 200 \\d+ range=\"bytes=")))
        << after;
    EXPECT_EQ(sha256Of(file), sha256Of(served));
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));
    EXPECT_EQ(second.text, "Download(0)\nDownloaded(1)\n");
}

// Without a kill: the link's answer is cut at 40 %, and the server serves
// another version from then on (a range of it, ignoring the If-Range). The
// program stops the download and says the file changed; no file takes the
// name until Restart fetches the new version whole.
TEST(DownloadPagesE2E, AFileThatChangesWhileItComesIsNeverJoined) {
    VORLA_START_SCRIPT_PEER();
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    vtest::scriptPeer().setCanned("versions.xhtml",
                                  vtest::xhtmlPage("Files",
                                                   "<p>Files</p><p><a href=\"/dl?len=2000000&amp;cut=800000&amp;"
                                                   "once=1&amp;versions=1&amp;name=two.bin\">Get the file</a></p>"));
    const std::string file = opt.profile + "/root/My Documents/two.bin";
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/versions.xhtml"),
                                          // Follow the link: the list comes, then the box.
                                          "key Down\nkey Enter\nwait 3000\ndump-text box.txt\nkey Enter\n"
                                          "dump-text list.txt\n"
                                          // The row's menu: "Restart".
                                          "key Down\nkey Enter\nkey Down\nkey Down\nkey Enter\n",
                                          opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("box.txt")).find("The file changed on the server."), std::string::npos)
        << vtest::readFile(r.file("box.txt"));
    // The row: the name, its state and the reason.
    EXPECT_NE(vtest::readFile(r.file("list.txt")).find("two.bin Error The file changed"), std::string::npos)
        << vtest::readFile(r.file("list.txt"));
    std::string second = vtest::patternBytes(2000000);
    for (char& c : second) c = char(uint8_t(c) ^ 0x5A);
    vtest::writeFile(dir.file("expected.bin"), second);
    EXPECT_EQ(sha256Of(file), sha256Of(dir.file("expected.bin")));
    EXPECT_EQ(r.text, "Download(0)\nDownloaded(1)\n");
}

// With the profile named relative to where the program started, the
// opener of a finished download still gets the file's whole path.
TEST(DownloadE2E, TheOpenerGetsAnAbsolutePathWithARelativeProfile) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/rel.bin", 5000);
    writeLinkPage("rel.xhtml", "/rel.bin");
    vtest::TempDir dir;
    const std::string log = dir.file("opened.txt");
    const std::string stub = dir.file("opener.sh");
    vtest::writeFile(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + log + "'\n");
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    setenv("VORLA_OPENER", stub.c_str(), 1);
    vtest::AppOptions opt;
    opt.profile = "profile";  // the run's folder is the program's working folder
    // Follow the link; "Download Finished! Open it?": OK.
    const vtest::AppRun r =
        vtest::runApp(nginx().url("/rel.xhtml"), "key Down\nkey Enter\nwait 1500\nkey Enter\nwait 1000\n", opt);
    unsetenv("VORLA_OPENER");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string whole =
        std::filesystem::weakly_canonical(r.file("profile")).string() + "/root/My Documents/rel.bin";
    EXPECT_EQ(vtest::readFile(log), "[" + whole + "]\n");
}

// The completion notice as the settings choose it, for a file whose address
// is given to the program: the download ends before the first page counts
// as in, so its box is up when the script's first line runs. "Prompts to
// complete" (1) only tells: the box names the file and the opener (a stub
// that logs what it was handed) is never run. "Optimized prompts" (3) asks
// to install a cab file and opens it on yes, not on no; any other file is
// neither asked about nor opened.
TEST(DownloadE2E, TheCompletionNoticeTellsOrOffersToInstallAsTheSettingSays) {
    VORLA_START_PEER(nginx());
    const struct {
        const char* setting;
        const char* file;
        const char* answer;
        const char* box;  // the box's text; "" for none
        bool opened;
    } cases[] = {
        {"68=1", "told.bin", "key Enter\n", "told.bin Download completed!", false},
        {"68=3", "yes.cab", "key Enter\n", "yes.cab download complete,continue to install?", true},
        {"68=3", "no.cab", "key Escape\n", "no.cab download complete,continue to install?", false},
        {"68=3", "plain.bin", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.file);
        vtest::writePatternFile(nginx().docRoot() + "/" + c.file, 5000);
        vtest::TempDir dir;
        const std::string log = dir.file("opened.txt");
        const std::string stub = dir.file("opener.sh");
        vtest::writeFile(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + log + "'\n");
        std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
        setenv("VORLA_OPENER", stub.c_str(), 1);
        vtest::AppOptions opt;
        opt.profile = dir.file("profile");
        vtest::storeSettings(opt.profile, c.setting);
        const vtest::AppRun r =
            vtest::runApp(nginx().url(std::string("/") + c.file), std::string("dump-text box.txt\n") + c.answer, opt);
        unsetenv("VORLA_OPENER");
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::string file = opt.profile + "/root/My Documents/" + c.file;
        ASSERT_TRUE(std::filesystem::exists(file)) << r.errors;
        std::string box = vtest::readFile(r.file("box.txt"));
        if (*c.box) {
            std::replace(box.begin(), box.end(), '\n', ' ');  // the box wraps its text at blanks
            EXPECT_NE(box.find(c.box), std::string::npos) << box;
        } else {
            EXPECT_EQ(box, "Download(0)\nDownloaded(1)\n");
        }
        EXPECT_EQ(vtest::readFile(log), c.opened ? "[" + std::filesystem::canonical(file).string() + "]\n" : "");
    }
}

// A download paused and resumed from its row's menu (opened with Enter),
// the window left by a tap on the bar's "Back", the page's field tapped:
// what is typed there next is whole. The Enter that opened the menu never
// came up to the page (the menu took it), and that must not cost the
// first character typed ("xyz" came in as "yz").
TEST(DownloadPagesE2E, TypingAfterADownloadResumedFromItsMenuKeepsTheFirstCharacter) {
    VORLA_START_PEER(nginx());
    vtest::writePatternFile(nginx().docRoot() + "/typed.bin", 2 << 20);  // eight seconds paced
    vtest::writeFile(nginx().docRoot() + "/typed.xhtml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Files</title></head><body>"
                     "<p><a href=\"/paced/typed.bin\">Get the file</a></p><form action=\"typed.xhtml\">"
                     "<p>Name: <input type=\"text\" name=\"n\" value=\"\" size=\"8\"/></p></form></body></html>\n");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    vtest::storeSettings(opt.profile, "68=0");
    const vtest::AppRun r = vtest::runApp(nginx().url("/typed.xhtml"),
                                          "key Enter\nwait 800\n"
                                          // The row's menu: "Pause"; again: "Resume".
                                          "key Down\nkey Enter\nkey Down\nkey Enter\nwait 300\n"
                                          "key Enter\nkey Down\nkey Enter\nwait 300\ndump-text resumed.txt\n"
                                          "tap 215 307\nwait 300\ntap 100 30\ntext xy\nkey z\ndump-text typed.txt\n",
                                          opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string resumed = vtest::readFile(r.file("resumed.txt"));
    EXPECT_TRUE(std::regex_search(resumed, std::regex("typed\\.bin [0-9]+\\.[0-9]{2}K/s"))) << resumed;
    EXPECT_EQ(vtest::readFile(r.file("typed.txt")), "Get the file\nName: xyz\n");
}

// Three slow downloads under the default limit of two tasks: the third
// waits. The list's menu > "Download Settings", Tasks set to 3 and saved:
// back in the list the waiting one runs at once. Then the program is quit
// (the box that asks answered).
TEST(DownloadPagesE2E, SavingAHigherTaskLimitStartsTheWaitingDownload) {
    VORLA_START_PEER(nginx());
    std::string links;
    for (const char* name : {"ta.bin", "tb.bin", "tc.bin"}) {
        vtest::writePatternFile(nginx().docRoot() + "/" + name, 3 << 20);
        links += std::string("<p><a href=\"/paced/") + name + "\">" + name + "</a></p>";
    }
    vtest::writeFile(nginx().docRoot() + "/three.xhtml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Files</title></head><body>" +
                         links + "</body></html>\n");
    vtest::TempDir dir;
    vtest::AppOptions opt;
    opt.profile = dir.file("profile");
    // Each link followed (the list comes forward), Back to the page.
    const std::string follow =
        "key Enter\nwait 300\nkey Back\nkey Down\nkey Enter\nwait 300\nkey Back\nkey Down\n"
        "key Enter\nwait 600\ndump-text before.txt\n";
    // The list's menu with tasks running: "New Task", "Download Settings",
    // "Exit". On the settings page Tasks is four fields down: 2 becomes 3;
    // the page's menu (the bar's left button): "Save".
    const std::string settings =
        "wait 400\nkey SoftLeft\nkey Down\nkey Down\nkey Enter\nwait 500\n"
        "key Down\nkey Down\nkey Down\nkey Down\nkey Enter\nkey Down\nkey Enter\n"
        "wait 400\ntap 21 307\nkey Down\nkey Enter\nwait 500\ndump-text after.txt\n";
    const vtest::AppRun r = vtest::runApp(
        nginx().url("/three.xhtml"), follow + settings + kLeaveDownloads + vtest::menuPath(7) + "key Enter\n", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string before = vtest::readFile(r.file("before.txt")), after = vtest::readFile(r.file("after.txt"));
    EXPECT_NE(before.find("tc.bin Wait"), std::string::npos) << before;
    for (const char* name : {"ta", "tb", "tc"})
        EXPECT_TRUE(std::regex_search(after, std::regex(std::string(name) + "\\.bin [0-9]+\\.[0-9]{2}K/s")))
            << name << "\n"
            << after;
}
