// The player download page end to end: the real program, headless, follows
// a page's video link with no player installed, takes the offer to install
// one, and the page fetches the package whose address the service double
// gives from the fixture nginx (paced, so progress shows part-way) and
// hands the file to the desktop's opener (a stub program named by
// VORLA_OPENER), whose log says which file it got; the file is the package
// byte for byte. A package cut short by the scripted peer is not handed
// over; Cancel stops the download. Also the desktop registration of the
// real program (--register-desktop), judged by desktop-file-validate and
// xdg-mime with HOME and the XDG folders on a temporary folder.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/scoped_env.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/stub_program.h"
#include "common/temp_dir.h"
#include "platform/files.h"
#include "platform/png.h"
#include "platform/registry.h"
#include "support/shell_services.h"
#include "support/sync_data_store.h"

namespace {

std::string package(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

// The user's road to the player download: a page's video link, followed
// while no player is installed, asks whether to install one; on yes the
// page asks the update server (the service double, named in the record
// store as an earlier assignment left it) for the package's address, and
// the double answers with `packageUrl`.
struct VideoLink {
    static vtest::ServicePeer& service() {
        static vtest::ServicePeer s;
        return s;
    }
    static vtest::PeerStart started() {
        static const vtest::PeerStart once = service().start();
        return once;
    }
    vtest::TempDir dir{"vorla-player-road"};
    std::string profile = dir.file("profile");
    std::string page;

    explicit VideoLink(const std::string& packageUrl) {
        service().setCanned("update_player", "<VAZUZO UPD_RST=\"1\" URL1=\"" + packageUrl + "\"/>");
        std::filesystem::create_directories(profile);
        platform::setProfileFolder(profile);
        EXPECT_TRUE(platform::registryOpen(profile + "/registry.db"));
        EXPECT_NE(MSyncDataStore::create(u"Software\\DU_VUZ", u"Software\\DU_VUZ\\DB"), nullptr);
        IDataStore::global()->setString(u"DBKEY_UPDATA_URL", CString::fromUtf8(service().url("/update/player")));
        MSyncDataStore::destroy();
        platform::registryClose();
        const std::string site = vtest::fixtureSite().docRoot() + "/player";
        std::filesystem::create_directories(site);
        vtest::writeFile(site + "/video.xhtml", vtest::xhtmlPage("Video",
                                                                 "<p><a href=\"ext:zv:vazuzo:http://v.test/"
                                                                 "clip.3gp\">Clip</a></p>"));
        page = vtest::fixtureSite().url("/player/video.xhtml");
    }
    vtest::AppOptions options() const {
        vtest::AppOptions o;
        o.profile = profile;
        return o;
    }
    // The focused link, then Yes in the question, then `rest`.
    vtest::AppRun run(const std::string& rest) const {
        return vtest::runApp(page, "key Enter\nkey Enter\n" + rest, options());
    }
};

// Started once for the test program.
#define START_SERVICE()                                                                    \
    do {                                                                                   \
        const vtest::PeerStart r_ = VideoLink::started();                                  \
        if (r_ == vtest::PeerStart::Missing) GTEST_SKIP() << VideoLink::service().error(); \
        ASSERT_EQ(r_, vtest::PeerStart::Ok) << VideoLink::service().error();               \
    } while (0)

}  // namespace

TEST(PlayerDownloadE2E, ThePackageReachesTheOpenerWholeWithProgressOnTheWay) {
    START_SERVICE();
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir temp("vorla-player");
    const std::string stub = temp.file("opener");
    ASSERT_TRUE(vtest::writeStubProgram(stub));
    vtest::ScopedEnv opener("VORLA_OPENER", stub);
    const std::string body = package(1000000);
    std::filesystem::create_directories(vtest::fixtureSite().docRoot() + "/pkg");
    vtest::writeFile(vtest::fixtureSite().docRoot() + "/pkg/player.cab", body);
    // Paced at 256 KB/s: about four seconds; the query is no part of the name.
    const std::string url = vtest::fixtureSite().url("/paced/pkg/player.cab?v=2.1");
    const VideoLink road(url);
    const vtest::AppRun r =
        road.run("wait 1500\ndump-text mid.txt\nscreenshot mid.png\nwait 6000\nkey Enter\nwait 1500\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string mid = vtest::readFile(r.file("mid.txt"));
    EXPECT_EQ(mid.find(">> Downloading ZV player\n"), 0u) << mid;
    const size_t pc = mid.find('%');
    ASSERT_NE(pc, std::string::npos) << mid;
    const int percent = std::atoi(mid.substr(mid.rfind('\n', pc - 1) + 1).c_str());
    EXPECT_GT(percent, 0) << mid;
    EXPECT_LT(percent, 100) << mid;
    // The bar is filled as far as the figure says, across the page's width.
    const std::string png = vtest::readFile(r.file("mid.png"));
    const platform::SurfacePtr shot = platform::decodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    ASSERT_TRUE(shot);
    int filled = 0, row = -1;
    for (int y = 0; y < 60 && row < 0; ++y)
        if ((shot->pixel(4, y) & 0xFFFFFF) == 0x3C78D8) row = y;
    ASSERT_GE(row, 0);
    for (int x = 0; x < vtest::kPageRight; ++x) filled += (shot->pixel(x, row) & 0xFFFFFF) == 0x3C78D8;
    EXPECT_NEAR(filled * 100.0 / (vtest::kPageRight - 6), percent, 4.0) << filled;
    const auto starts = vtest::waitForStubStarts(stub, 1);
    ASSERT_EQ(starts.size(), 1u) << r.errors;
    ASSERT_EQ(starts[0].args.size(), 1u);
    const std::string handed = starts[0].args[0];
    EXPECT_EQ(handed, road.profile + "/root/Program Files/vorla/temp/temp.cab");
    EXPECT_TRUE(vtest::readFile(handed) == body) << "the file handed over is not the package";
    // The page went back once the opener had the file.
    EXPECT_EQ(r.text.find("Downloading"), std::string::npos) << r.text;
}

TEST(PlayerDownloadE2E, APackageCutShortIsNotHandedOverAndCancelStops) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    START_SERVICE();
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir temp("vorla-player");
    const std::string stub = temp.file("opener");
    ASSERT_TRUE(vtest::writeStubProgram(stub));
    vtest::ScopedEnv opener("VORLA_OPENER", stub);
    peer.setCanned("short.cab",
                   "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 5000\r\n"
                   "Connection: close\r\n\r\n" +
                       package(1000));
    const vtest::AppRun cut = VideoLink(peer.url("/raw/short.cab")).run("wait 2000\n");
    ASSERT_EQ(cut.status, 0) << cut.errors;
    EXPECT_EQ(cut.text, ">> The download failed\n");

    // Cancel, answered yes: back at once, and the download stops and its
    // part goes.
    std::filesystem::create_directories(vtest::fixtureSite().docRoot() + "/pkg");
    vtest::writeFile(vtest::fixtureSite().docRoot() + "/pkg/big.cab", package(3000000));
    const VideoLink big(vtest::fixtureSite().url("/paced/pkg/big.cab"));
    const vtest::AppRun stopped = big.run("wait 1000\nkey SoftRight\nkey Enter\nwait 3000\n");
    ASSERT_EQ(stopped.status, 0) << stopped.errors;
    EXPECT_EQ(stopped.text.find("Downloading"), std::string::npos) << stopped.text;
    // The part that came is not left behind.
    const std::string partial = big.profile + "/root/Program Files/vorla/temp/temp.cab";
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_TRUE(std::filesystem::is_directory(big.profile + "/root/Program Files/vorla/temp"));
    EXPECT_TRUE(vtest::stubStarts(stub).empty());
    // Refused: an address that is not a web address.
    const vtest::AppRun odd = VideoLink("file:///etc/passwd").run("dump-text odd.txt\n");
    EXPECT_EQ(vtest::readFile(odd.file("odd.txt")), ">> Cannot obtain ZUReziro's address\n");
}

TEST(DesktopE2E, TheProgramRegistersItselfOnceAndTheToolsAgree) {
    if (std::system("command -v xdg-mime >/dev/null && command -v desktop-file-validate >/dev/null") != 0)
        GTEST_SKIP() << "xdg-utils or desktop-file-utils missing (scripts/install-deps)";
    vtest::TempDir temp("vorla-desktop-e2e");
    for (const char* d : {"home", "sys/share", "sys/etc"}) std::filesystem::create_directories(temp.file(d));
    vtest::ScopedEnv home("HOME", temp.file("home"));
    vtest::ScopedEnv data("XDG_DATA_HOME", temp.file("home/data"));
    vtest::ScopedEnv config("XDG_CONFIG_HOME", temp.file("home/config"));
    vtest::ScopedEnv dataDirs("XDG_DATA_DIRS", temp.file("sys/share"));
    vtest::ScopedEnv configDirs("XDG_CONFIG_DIRS", temp.file("sys/etc"));
    vtest::AppOptions opt;
    opt.extraArgs = {"--register-desktop"};
    // Headless without the option: nothing is registered.
    ASSERT_EQ(vtest::runApp("", "").status, 0);
    EXPECT_FALSE(std::filesystem::exists(temp.file("home/data/applications/vorla.desktop")));
    const vtest::AppRun r = vtest::runApp("", "", opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string entry = temp.file("home/data/applications/vorla.desktop");
    EXPECT_EQ(vtest::commandOutput("desktop-file-validate '" + entry + "' 2>&1; echo status $?"), "status 0");
    EXPECT_NE(vtest::readFile(entry).find("Exec=" + std::string(VORLA_APP) + " %u\n"), std::string::npos)
        << vtest::readFile(entry);
    EXPECT_EQ(vtest::commandOutput("xdg-mime query default application/x-vorla-zvd"), "vorla.desktop");
    const auto stamp = std::filesystem::last_write_time(entry);
    ASSERT_EQ(vtest::runApp("", "", opt).status, 0);
    EXPECT_EQ(std::filesystem::last_write_time(entry), stamp);
}
