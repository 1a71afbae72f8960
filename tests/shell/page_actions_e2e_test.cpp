// The page actions of the menus and the soft keys, walked as a user walks
// them: the real program, headless, keys and the pen only, against the
// fixture site's nginx, the service double (for what goes to the service)
// and the stand-in phone library (for the text message).
//
// - Settings > Browse Mode > Zoom / Adaptive: the mode is stored, and the
//   page comes again from the service asked for in that mode.
// - The soft key set to "No images/standard quality": the user is told the
//   new image quality, and the service is asked for pages in it.
// - Tools > Save to ZizidaVera: the service gets the page's address and the
//   focused link's.
// - Actions > Send page URL: a text message with the address as its body;
//   a local network address is refused.
// - The link menu's "Save as": the link's target is downloaded whole into
//   the download folder, not opened.
// - The picture menu's "Image Zoom": on a page the service rendered, the
//   chosen size goes to the service with the picture's address; on a page
//   fetched directly the user is told why nothing happens.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/service_fixture.h"
#include "common/scoped_env.h"
#include "common/server_stream.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "shell/page_action_handler.h"
#include "support/sync_data_store.h"

#ifndef VORLA_FAKE_VORLAINF_DIR
#define VORLA_FAKE_VORLAINF_DIR ""
#endif

namespace {

namespace fs = std::filesystem;

std::string down(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "key Down\n";
    return s;
}
// The main menu by its left soft key, the row n down (none is chosen when
// it opens); Enter opens a submenu with its first row chosen.
std::string mainMenu(int row) { return "wait 300\nkey SoftLeft\n" + down(row) + "key Enter\n"; }
// Settings > Browse Mode > Zoom (row 0) or Adaptive (row 1).
std::string browseMode(int row) { return mainMenu(6) + down(1) + "key Enter\n" + down(row) + "key Enter\n"; }

// A service answer without meta pairs or head records, of the rendered
// page stream the generator writes for the case.
std::string serviceAnswer(const std::string& streamCase) {
    const vtest::ServerStream s = vtest::generateServerStream(streamCase);
    return std::string(4, '\0') + "\xff" + std::string(s.bytes.begin(), s.bytes.end());
}

std::string dumped(const vtest::AppRun& r, const std::string& name) { return vtest::readFile(r.file(name)); }

std::string sha256Of(const std::string& path) {
    const std::string out = vtest::commandOutput("sha256sum '" + path + "'");
    return out.substr(0, out.find(' '));
}

// The stored settings' 16-bit field at the offset (little-endian), read
// back from the profile's record store by the record's own packer.
int storedU16(const std::string& profile, int offset) {
    const std::string pack = std::string(VORLA_SOURCE_DIR) + "/tests/shell/uset_pack.py";
    const std::string hex = vtest::commandOutput("python3 " + pack + " read " + profile + "/registry.db USET");
    if (hex.size() < size_t(offset * 2 + 4)) return -1;
    return std::stoi(hex.substr(size_t(offset) * 2, 2), nullptr, 16) +
           256 * std::stoi(hex.substr(size_t(offset) * 2 + 2, 2), nullptr, 16);
}

class PageActionsE2E : public vtest::SharedServicePeer<PageActionsE2E> {
protected:
    // Runs the program on the profile whose server is "/proxy/<name>".
    vtest::AppRun run(const std::string& name, const std::string& address, const std::string& script) {
        vtest::writeServiceProfile(profile_.path(), {{u"MID1", peer_->url("/proxy/" + name)}});
        vtest::AppOptions opt;
        opt.profile = profile_.path();
        return vtest::runApp(address, script, opt);
    }
    std::vector<vtest::ServicePeer::Record> proxied() const { return recordsSinceMark("proxy"); }
    static bool hasField(const vtest::ServicePeer::Record& r, const std::string& field) {
        for (const std::string& f : r.all("item.48"))
            if (f == field) return true;
        return false;
    }

    vtest::TempDir profile_{"vorla-page-actions"};
};

}  // namespace

// Zoom, then (after a restart) Adaptive: each is stored and the page the
// service renders is asked for again in that mode.
TEST_F(PageActionsE2E, BrowseModeIsStoredAndThePageComesAgainInThatMode) {
    const vtest::AppRun zoom = run("bm", "ext:go:zv:http://example.org/bm", browseMode(0) + "wait 500\n");
    ASSERT_EQ(zoom.status, 0) << zoom.errors;
    auto recs = proxied();
    ASSERT_EQ(recs.size(), 2u) << zoom.errors;
    EXPECT_EQ(recs[0].get("item.35"), "0");  // a fresh profile is adaptive
    EXPECT_EQ(recs[1].get("item.35"), "1");
    EXPECT_EQ(recs[1].get("item.41"), "http://example.org/bm");
    EXPECT_EQ(storedU16(profile_.path(), 20), 1);

    base_ = peer_->records().size();
    const vtest::AppRun adaptive = run("bm", "ext:go:zv:http://example.org/bm", browseMode(1) + "wait 500\n");
    ASSERT_EQ(adaptive.status, 0) << adaptive.errors;
    recs = proxied();
    ASSERT_EQ(recs.size(), 2u) << adaptive.errors;
    EXPECT_EQ(recs[0].get("item.35"), "1");  // the stored mode, after the restart
    EXPECT_EQ(recs[1].get("item.35"), "0");
    EXPECT_EQ(storedU16(profile_.path(), 20), 0);
}

// The right soft key set to "No images/standard quality" (row 7 of the
// action table): no images, then normal quality again, each said in a box;
// the page opened between them is asked for without images.
TEST_F(PageActionsE2E, TheImageModeSoftKeyTogglesTheQualityTheServiceIsAskedFor) {
    vtest::storeSettings(profile_.path(), "52=7");
    const std::string script = "wait 300\nkey SoftRight\ndump-text none.txt\nkey Enter\n" + mainMenu(1) +
                               "text http://example.org/second\nkey SoftLeft\nwait 500\n"
                               "key SoftRight\ndump-text normal.txt\nkey Enter\n";
    const vtest::AppRun r = run("im", "ext:go:zv:http://example.org/first", script);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(dumped(r, "none.txt").find("Image quality is no image now!!"), std::string::npos)
        << dumped(r, "none.txt");
    EXPECT_NE(dumped(r, "normal.txt").find("Image quality is normal now!!"), std::string::npos)
        << dumped(r, "normal.txt");
    const auto recs = proxied();
    ASSERT_GE(recs.size(), 2u) << r.errors;
    EXPECT_EQ(recs[0].get("item.32"), "3");
    EXPECT_EQ(recs[1].get("item.41"), "http://example.org/second");
    EXPECT_EQ(recs[1].get("item.32"), "0");
}

// The picture menu's "Image Zoom" on a page the service rendered, "Size x2"
// chosen: the service is asked for the picture at twice its size.
TEST_F(PageActionsE2E, ImageZoomAsksTheServiceForThePictureAtTheChosenSize) {
    peer_->setCanned("proxy_iz.1", serviceAnswer("linked_image"));
    const vtest::AppRun r = run("iz", "ext:go:zv:http://example.org/pictures",
                                "wait 300\nscreenshot page.png\nhold 30 38 800\ndump-text menu.txt\nkey Down\n"
                                "key Enter\ndump-text sizes.txt\nkey Enter\nwait 500\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dumped(r, "menu.txt").rfind("Image Zoom\n", 0), 0u) << dumped(r, "menu.txt");
    EXPECT_NE(dumped(r, "sizes.txt").find("Size x2\nSize x3\nSize x5\nOrginal size\nAdaptive Mode\nBack"),
              std::string::npos)
        << dumped(r, "sizes.txt");
    const auto recs = proxied();
    ASSERT_EQ(recs.size(), 2u) << r.errors;
    EXPECT_EQ(recs[1].all("item.48"),
              (std::vector<std::string>{"command=fullimg", "url=http://h/photo.png", "zoom=2"}));
}

// Tools > Save to ZizidaVera on a page fetched directly, its link focused:
// the service is asked to keep the page's and the link's addresses, and
// its answer is shown.
TEST_F(PageActionsE2E, SaveToTheServiceSendsThePagesAndTheFocusedLinksAddresses) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("roads/words.xhtml");
    const vtest::AppRun r = run("save", "ext:go:local:" + page, mainMenu(5) + down(4) + "key Enter\nwait 500\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto recs = proxied();
    ASSERT_EQ(recs.size(), 1u) << r.errors;
    EXPECT_TRUE(hasField(recs[0], "command=saveto")) << ::testing::PrintToString(recs[0].all("item.48"));
    EXPECT_TRUE(hasField(recs[0], "page_url=" + page)) << ::testing::PrintToString(recs[0].all("item.48"));
    bool link = false;
    for (const std::string& f : recs[0].all("item.48")) link |= f.rfind("link_url=http", 0) == 0;
    EXPECT_TRUE(link) << ::testing::PrintToString(recs[0].all("item.48"));
    EXPECT_NE(r.text.find("Hello"), std::string::npos) << r.text;  // the double's answer
}

// Which addresses the page's address may go out in a message: not the
// program's own pages, not a host of the local network, not the service's
// command pages; an address that only names one of them elsewhere goes.
TEST(PageActions, AnAddressIsKeptFromAMessageByItsHostNotByItsText) {
    const struct {
        const char16_t* address;
        bool sent;
    } cases[] = {
        {u"http://a.test/p", true},
        {u"ext:page:help", false},
        {u"http://192.168.1.20/router", false},
        {u"https://192.168.0.1:8443/", false},
        {u"http://command/ask?x=1", false},
        {u"HTTP://COMMAND/", false},
        {u"http://a.test/?via=192.168.1.1", true},
        {u"http://192.168.example.test/", true},  // a name, not the local network
        {u"http://a.test/go?to=http://command/x", true},
        {u"https://command/", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MPageActionHandler::mayBeSent(c.address), c.sent) << CString(c.address).toUtf8();
}

// Actions > Send page URL: the address goes to the phone as a message body
// with no number; an address that only names a local one in its query goes
// too.
TEST(PageActionsSmsE2E, SendPageUrlPutsTheAddressInATextMessageUnlessItIsLocal) {
    VORLA_START_FIXTURE_SITE();
    vtest::TempDir phone{"vorla-fake-phone"};
    vtest::writeFile(phone.file("config"), "ican=1\nlog=" + phone.file("calls") + "\n");
    const char* path = getenv("LD_LIBRARY_PATH");
    vtest::ScopedEnv fake("VORLA_FAKE_VORLAINF", phone.file("config"));
    vtest::ScopedEnv libs("LD_LIBRARY_PATH",
                          std::string(VORLA_FAKE_VORLAINF_DIR) + (path && *path ? std::string(":") + path : ""));
    const std::string send = mainMenu(4) + down(4) + "key Enter\ndump-text box.txt\nkey Enter\n";

    const std::string page = vtest::fixtureUrl("roads/words.xhtml");
    const vtest::AppRun sent = vtest::runApp(page, send);
    ASSERT_EQ(sent.status, 0) << sent.errors;
    const std::string calls = vtest::readFile(phone.file("calls"));
    EXPECT_NE(calls.find("SendSMS |" + page + " (vorla)\n"), std::string::npos) << calls;

    // An address with bars in it cannot name a receiver: the bars stay part
    // of the address (escaped), and no number is asked about.
    fs::remove(phone.file("calls"));
    const vtest::AppRun barred = vtest::runApp(page + "?x=|0900555|", send);
    ASSERT_EQ(barred.status, 0) << barred.errors;
    EXPECT_NE(dumped(barred, "box.txt").find("Send a message to ?"), std::string::npos) << dumped(barred, "box.txt");
    EXPECT_EQ(dumped(barred, "box.txt").find("0900555?"), std::string::npos) << dumped(barred, "box.txt");
    const std::string barredCalls = vtest::readFile(phone.file("calls"));
    EXPECT_NE(barredCalls.find("SendSMS |" + page + "?x=%7C0900555%7C (vorla)\n"), std::string::npos) << barredCalls;

    fs::remove(phone.file("calls"));
    const vtest::AppRun named = vtest::runApp(page + "?via=192.168.1.1", send);
    ASSERT_EQ(named.status, 0) << named.errors;
    EXPECT_EQ(dumped(named, "box.txt").find("Send this page URL is not allowed!"), std::string::npos)
        << dumped(named, "box.txt");
    const std::string namedCalls = vtest::readFile(phone.file("calls"));
    EXPECT_NE(namedCalls.find("SendSMS |" + page + "?via=192.168.1.1 (vorla)\n"), std::string::npos) << namedCalls;
}

// The link menu (a pen hold on the link), "Save as": the page the link
// names lands whole in the download folder, and the page stays.
TEST(PageActionsDownloadE2E, SaveAsInTheLinkMenuDownloadsTheLinksTarget) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r =
        vtest::runApp(vtest::fixtureUrl("menus.xhtml"), "hold 20 9 800\n" + down(3) + "key Enter\nwait 1000\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string target = r.file("profile") + "/root/My Documents/";
    ASSERT_TRUE(fs::exists(target)) << r.errors;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(target)) files.push_back(e.path().filename().string());
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_EQ(sha256Of(target + files[0]),
              sha256Of(std::string(VORLA_SOURCE_DIR) + "/tests/fixtures/site/" + files[0]));
}

// The picture menu's "Image Zoom" on a page fetched directly: the service
// would make the larger picture, so the user is told so.
TEST(PageActionsImageE2E, ImageZoomOnADirectPageSaysWhyNothingHappens) {
    VORLA_START_FIXTURE_SITE();
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("menus.xhtml"),
                                          "hold 25 35 800\nkey Down\nkey Enter\ndump-text box.txt\nkey Enter\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(dumped(r, "box.txt").find("ZizidaVera service only"), std::string::npos) << dumped(r, "box.txt");
}

// Without a service, each row that only the service can carry out tells the
// user so when picked: no error page, no silence, the page stays.
TEST(PageActionsNoServiceE2E, RowsThatNeedTheServiceSaySo) {
    VORLA_START_FIXTURE_SITE();
    // The bookmarks page (main menu, third row); its menu's "Advanced" is
    // the fifth row, its submenu opens on "Synchronise".
    const std::string bookmarks = "key SoftLeft\nkey Down\nkey Down\nkey Down\nkey Enter\n";
    const struct {
        const char* row;
        std::string road;
    } rows[] = {
        {"Settings > Browse Mode > Zoom", browseMode(0)},
        {"Settings > Browse Mode > Adaptive", browseMode(1)},
        {"Tools > Save to ZizidaVera", mainMenu(5) + down(4) + "key Enter\n"},
        {"Settings > Check for Update", mainMenu(6) + down(4) + "key Enter\n"},
        {"Bookmarks > Advanced > Synchronise",
         bookmarks + "wait 400\nkey SoftLeft\n" + down(5) + "key Enter\nkey Enter\n"},
        // Below the page's own rows ("Add the current page", "Recent
        // Visited"), the first bookmark: the built-in one.
        {"the Web search bookmark", bookmarks + "key Down\nkey Down\nkey Enter\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const vtest::AppRun r =
            vtest::runApp(vtest::fixtureUrl("menus.xhtml"), row.road + "dump-text box.txt\nkey Enter\n");
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_NE(dumped(r, "box.txt").find("ZizidaVera"), std::string::npos) << dumped(r, "box.txt");
        EXPECT_EQ(r.text.find("Open page error"), std::string::npos) << r.text;
    }
}
