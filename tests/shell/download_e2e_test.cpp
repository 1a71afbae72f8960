// Downloads started from a page in the real program, driven by its scripted
// input against nginx on loopback: the file lands whole in the download
// folder (its SHA-256 from sha256sum equals the served file's), nginx saw
// every byte asked for in inclusive ranges, and a download cut by a killed
// program is still known to the next start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"

namespace {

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
                     "<body><p>Files to fetch</p><p><a href=\"" + href + "\">Get the file</a></p></body></html>\n");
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
    for (int i = 0; i < 250 && rangesFor(path).size() < n; ++i) usleep(20000);
    return rangesFor(path);
}

std::string downloaded(const vtest::AppRun& r, const std::string& name) {
    return r.file("profile") + "/root/My Documents/" + name;
}

TEST(DownloadE2E, ALinkToAFileDownloadsItWholeInRangesIntoTheDownloadFolder) {
    VORLA_START_PEER(nginx());
    const size_t size = 1000000;  // more than three segments of 307200 bytes
    vtest::writePatternFile(nginx().docRoot() + "/file.bin", size);
    writeLinkPage("files.xhtml", "file.bin");
    const vtest::AppRun r = vtest::runApp(nginx().url("/files.xhtml"), "key Down\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    // The page stays: the answer was a file, not a page.
    EXPECT_NE(r.text.find("Get the file"), std::string::npos) << r.text;
    const platform::SurfacePtr shot = r.png();
    ASSERT_TRUE(shot);
    EXPECT_GT(vtest::inkIn(*shot, 0, 0, 240, 80), 100);  // its two lines of text
    EXPECT_EQ(vtest::inkIn(*shot, 0, 120, 240, 320), 0);  // and nothing else: no error page

    const std::string file = downloaded(r, "file.bin");
    ASSERT_TRUE(std::filesystem::exists(file)) << r.errors;
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_EQ(sha256Of(file), sha256Of(nginx().docRoot() + "/file.bin"));

    // The link's own request (no range), then the segments, each once, both
    // ends inclusive, together the whole file.
    const std::vector<std::string> ranges = rangesFor("/file.bin", 5);
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "-");
    EXPECT_EQ(ranges[1], "bytes=0-307199");
    std::set<std::string> asked(ranges.begin() + 1, ranges.end());
    const std::set<std::string> segments = {"bytes=0-307199", "bytes=307200-614399", "bytes=614400-921599",
                                            "bytes=921600-999999"};
    EXPECT_EQ(asked, segments);
    EXPECT_EQ(ranges.size(), 1 + segments.size());
}

TEST(DownloadE2E, AFinishedJavaDescriptorFetchesItsArchiveFromTheSameFolder) {
    VORLA_START_PEER(nginx());
    std::filesystem::create_directories(nginx().docRoot() + "/apps");
    vtest::writeFile(nginx().docRoot() + "/apps/game.jad",
                     "MIDlet-Name: Game\nMIDlet-Jar-URL:  game.jar \nMIDlet-Jar-Size: 400000\n");
    vtest::writePatternFile(nginx().docRoot() + "/apps/game.jar", 400000);
    writeLinkPage("apps/list.xhtml", "game.jad");
    const vtest::AppRun r = vtest::runApp(nginx().url("/apps/list.xhtml"), "key Down\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(downloaded(r, "game.jad")), vtest::readFile(nginx().docRoot() + "/apps/game.jad"));
    const std::string jar = downloaded(r, "game.jar");
    ASSERT_TRUE(std::filesystem::exists(jar)) << r.errors;
    EXPECT_EQ(sha256Of(jar), sha256Of(nginx().docRoot() + "/apps/game.jar"));
    // The archive was asked for by its address next to the descriptor's.
    const std::vector<std::string> ranges = rangesFor("/apps/game.jar", 2);
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges[0], "bytes=0-307199");
}

TEST(DownloadE2E, ADownloadCutByAKilledProgramIsKnownToTheNextStart) {
    VORLA_START_PEER(nginx());
    const size_t size = 3 << 20;  // about twelve seconds at the paced rate
    vtest::writePatternFile(nginx().docRoot() + "/big.bin", size);
    writeLinkPage("big.xhtml", "/paced/big.bin");
    const std::string source = vtest::readFile(nginx().docRoot() + "/big.bin");

    // Killed part-way (SIGKILL once its time is up).
    vtest::AppOptions opt;
    opt.timeoutMs = 6000;
    const vtest::AppRun first = vtest::runApp(nginx().url("/big.xhtml"), "key Down\nkey Enter\n", opt);
    EXPECT_EQ(first.status, -1) << "the download should still have been running";
    const std::string file = downloaded(first, "big.bin");
    const std::string part = vtest::readFile(file);
    ASSERT_GT(part.size(), 0u);
    // What is on disk is the start of the file (the rest not yet written, or
    // the file extended with zeros up to where a write began).
    size_t same = 0;
    while (same < part.size() && part[same] == source[same]) ++same;
    EXPECT_GT(same, 0u);
    EXPECT_LT(same, size);
    // The killed program's connection ends for nginx when it next writes.
    auto count = [](bool ranged) {
        size_t n = 0;
        for (const std::string& r : rangesFor("/paced/big.bin")) n += (r == "-") != ranged;
        return n;
    };
    usleep(1000000);
    const size_t rangedBefore = count(true), plainBefore = count(false);
    EXPECT_GE(rangedBefore, 1u);

    // The next start knows the download: following the link again adds none
    // (no ranged request, no second file) and leaves the bytes as they were.
    opt.timeoutMs = 60000;
    opt.profile = first.file("profile");
    const vtest::AppRun second = vtest::runApp(nginx().url("/big.xhtml"), "key Down\nkey Enter\n", opt);
    ASSERT_EQ(second.status, 0) << second.errors;
    rangesFor("/paced/big.bin", rangedBefore + plainBefore + 1);
    usleep(300000);  // nothing more comes
    EXPECT_EQ(count(false), plainBefore + 1);  // the link's own request
    EXPECT_EQ(count(true), rangedBefore);
    EXPECT_FALSE(std::filesystem::exists(first.file("profile") + "/root/My Documents/big(1).bin"));
    EXPECT_EQ(vtest::readFile(file), part);
}

}  // namespace
