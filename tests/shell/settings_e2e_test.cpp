// The settings pages end to end: the real program, headless, driven by its
// scripted input, changes settings through the pages' own fields (keys on
// selects, check boxes and text fields), saves through the page menu, and
// the stored "USET" and "SCK" records are compared with records packed by
// Python's struct from the records' tables (tests/shell/uset_pack.py).
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include "common/regex.h"
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/peers.h"
#include "common/command_output.h"
#include "common/stored_settings.h"
#include "common/temp_dir.h"
#include "render/font.h"

namespace {

const std::string kPack = "python3 " + std::string(VORLA_SOURCE_DIR) + "/tests/shell/uset_pack.py ";

std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The stored record (hex) of a run's profile.
std::string stored(const vtest::AppRun& r, const std::string& key) {
    return vtest::commandOutput(kPack + "read " + r.file("profile") + "/registry.db " + key);
}

// A u32 of a hex record at a byte offset (little-endian).
uint32_t u32At(const std::string& hex, int offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint32_t(std::stoul(hex.substr(size_t(offset + i) * 2, 2), nullptr, 16));
    return v;
}

// Python's record: the defaults with these changes (and the stored day and
// stamp words, which depend on when the program ran).
std::string expectedUset(const vtest::AppRun& r, const std::string& got, const std::string& changes) {
    const std::string out = r.file("expected.bin");
    const std::string all = changes + (changes.empty() ? "" : ",") + "136=" + std::to_string(u32At(got, 136)) +
                            ",144=" + std::to_string(u32At(got, 144));
    EXPECT_EQ(std::system((kPack + "with:" + all + " " + out).c_str()), 0);
    return hexOf(vtest::readFile(out));
}

// HOME and the XDG folders on a temporary folder for the life of the
// object: Restore and Clear All give back the desktop's default browser, and
// that must not be this machine's own setting.
struct PrivateDesktop {
    vtest::TempDir home{"vorla-settings-home"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    PrivateDesktop() {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* v = getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    }
    ~PrivateDesktop() {
        for (const auto& [name, value] : saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }
};

std::string repeat(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

// The menu's items, by position (it opens with none chosen). The pen opens
// it on the bottom bar's Menu button (a soft key would also mark the soft
// keys as the user's in the stored record, against the records compared).
std::string menuItem(int n, int screenHeight = 320) {
    return "wait 400\ntap 21 " + std::to_string(screenHeight - 13) + "\n" + repeat("key Down\n", n) + "key Enter\n";
}
std::string down(int n) { return repeat("key Down\n", n); }

// Menu > Settings > General Settings. A menu asked for within 300 ms of the
// last one's closing is not shown: the user's pause before the page's menu.
const std::string kGeneralSettings = vtest::menuPath(6, {0}) + "wait 300\n";
// No menu row, key or link leads to the shortcut settings page or the
// system information page: their addresses are typed.
const std::string kShortcutSettings = vtest::typedAddress("ext:page:shortkeyset");

// Tall enough that every field of the pages is on the screen: each Down
// then moves the focus to the next field.
vtest::AppOptions tall() {
    vtest::AppOptions o;
    o.screen = "240x1400";
    return o;
}

}  // namespace

TEST(SettingsE2E, GeneralSettingsSavedFromTheFieldsMatchPythonsRecord) {
    // From the first field (focused when the page opens) down to each one
    // changed, with the keys a user presses: a select opens on Enter and
    // takes the arrows, a check box or radio button toggles, a text field
    // takes typed text.
    const std::string script = kGeneralSettings + down(2) +
                               "key Enter\nkey Up\nkey Enter\n" +                        // Page SubSection 100K -> 50K
                               down(2) + "key Enter\nkey Down\nkey Enter\n" +            // Image Quality High
                               down(2) + "key Enter\n" +                                 // Disable GIF animation
                               down(4) + "key Enter\nkey Down\nkey Down\nkey Enter\n" +  // User-Agent row 3
                               down(2) + "key Enter\n" +                                 // Default proxy 1
                               down(4) + "key Enter\n" +                                 // Save History off
                               down(4) + "key Enter\nkey Up\nkey Enter\n" +              // Cursor Efficiency 7
                               down(7) + "text Mu?sic/sub\n" +                           // the download folder
                               "key Down\ntext 99999999\n" +                             // Block Size(KB), over the cap
                               down(2) + "key Enter\nkey Down\nkey Down\nkey Enter\n" +  // Threads 3
                               "screenshot edited.png\n" + menuItem(1, 1400) +           // Save
                               "dump-text told.txt\nkey Enter\n";
    const vtest::AppRun r = vtest::runApp("", script, tall());
    ASSERT_EQ(r.status, 0) << r.errors;
    // Without a service the new Page SubSection changes nothing: the user
    // is told so (and closes the notice).
    EXPECT_NE(vtest::readFile(r.file("told.txt")).find("ZizidaVera"), std::string::npos)
        << vtest::readFile(r.file("told.txt"));
    const std::string got = stored(r, "USET");
    ASSERT_EQ(got.size(), 304u) << got;
    // The block size is held at 64 MB; the rest as chosen. The font size
    // select showed the menu font's size (14, option 5) for the stored 0,
    // and saving stores that option. The soft key that opened the menu on
    // the way is the first one used: it marks the soft keys as the user's (43).
    EXPECT_EQ(got, expectedUset(r, got, "28=3,24=4,36=1,18=3,64=1,47=1,92=7,84=67108864,78=3,22=5,43=1"));
    // The folder keeps only what a file name may hold, as a device path;
    // a "/" separates its folders.
    EXPECT_EQ(stored(r, "DLP"), hexOf(std::string("\\\0M\0u\0s\0i\0c\0\\\0s\0u\0b\0\\\0", 22)));
    EXPECT_EQ(stored(r, "DIALENTRY"), hexOf(std::string("D\0i\0r\0e\0c\0t\0", 12)));
    // Saving went back to the page before: the start page.
    EXPECT_NE(r.text.find("Enter URL"), std::string::npos) << r.text;
}

TEST(SettingsE2E, ShortcutKeysSavedFromTheSelectsMatchPythonsRecord) {
    const std::string script = kShortcutSettings + "key Enter\nkey Down\nkey Down\nkey Enter\n" +  // '0': action 1 -> 3
                               down(1) + "key Enter\nkey Up\nkey Enter\n" +                        // '1': action 2 -> 1
                               down(10) + "key Enter\nkey Up\nkey Enter\n" +  // interval 1.5 s -> 1 s
                               down(12) + "key Enter\nkey Down\nkey Down\nkey Down\nkey Enter\n" +  // '#' then '#'
                               menuItem(1, 1400);
    const vtest::AppRun r = vtest::runApp("", script, tall());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(
        stored(r, "SCK"),
        vtest::commandOutput(kPack + "sck 1000 11 15,16,17,18,19,20,21,22,23,24,25,29 3,1,3,4,5,6,7,8,9,10,11,0"));
    // Restore puts the defaults back at once, without a question.
    const vtest::AppRun again =
        vtest::runApp("", kShortcutSettings + menuItem(2, 1400) + "dump-text restored.txt\n", [&] {
            vtest::AppOptions o = tall();
            o.profile = r.file("profile");
            return o;
        }());
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(stored(r, "SCK"), vtest::commandOutput(kPack + "sck 1500 11 15,16,17,18,19,20,21,22,23,24,25,26 "
                                                             "1,2,3,4,5,6,7,8,9,10,11,0"));
    EXPECT_NE(vtest::readFile(again.file("restored.txt")).find("1.5 s"), std::string::npos);
}

TEST(SettingsE2E, RestoreKeepsTheSearchEngineAndBarsWhileClearAllResetsThem) {
    // The engine choice (124) and the bar switches (133, 135) differ from
    // their defaults, and so do fields of every group.
    const std::string changed = "124=2,133=1,135=1,28=1,56=9,0=1";
    PrivateDesktop desktop;
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "Clear All" : "Restore");
        vtest::TempDir profile("vorla-settings");
        vtest::storeSettings(profile.path(), changed);
        vtest::AppOptions o = tall();
        o.profile = profile.path();
        // The menu item, then Yes in the question.
        const vtest::AppRun r = vtest::runApp("", kGeneralSettings + menuItem(clear ? 2 : 3, 1400) + "key Enter\n", o);
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::string got = vtest::commandOutput(kPack + "read " + profile.path() + "/registry.db USET");
        ASSERT_EQ(got.size(), 304u) << got;
        EXPECT_EQ(got, expectedUset(r, got, clear ? "" : "124=2,133=1,135=1"));
    }
}

// The connection entry chosen on the page ("HTTP proxy", offered because
// the deployment names a proxy) is stored and carries the loads at once,
// and again after a restart: tinyproxy's log lists both pages.
TEST(SettingsE2E, TheProxyEntryChosenOnThePageCarriesLoadsNowAndAfterARestart) {
    VORLA_START_FIXTURE_SITE();
    vtest::TinyproxyPeer proxy;
    const vtest::PeerStart started = proxy.start();
    if (started == vtest::PeerStart::Missing) GTEST_SKIP() << proxy.error();
    ASSERT_EQ(started, vtest::PeerStart::Ok) << proxy.error();
    vtest::AppOptions o = tall();
    o.files.push_back({"profile/vorla.conf", "proxy = 127.0.0.1:" + std::to_string(proxy.port()) + "\n"});
    // The "Network Settings" select is the tenth field: its second entry.
    const vtest::AppRun r = vtest::runApp("",
                                          kGeneralSettings + down(9) + "key Enter\nkey Down\nkey Enter\n" +
                                              menuItem(1, 1400) + "open " + vtest::fixtureUrl("page.xhtml") + "\n",
                                          o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(stored(r, "DIALENTRY"), hexOf(std::string("H\0T\0T\0P\0 \0p\0r\0o\0x\0y\0", 20)));
    EXPECT_NE(proxy.log().find("/site/page.xhtml"), std::string::npos) << proxy.log();

    vtest::AppOptions again;
    again.profile = r.file("profile");
    const vtest::AppRun restarted = vtest::runApp(vtest::fixtureUrl("second.xhtml"), "", again);
    ASSERT_EQ(restarted.status, 0) << restarted.errors;
    EXPECT_NE(restarted.text.find("This is the second page."), std::string::npos) << restarted.text;
    EXPECT_NE(proxy.log().find("/site/second.xhtml"), std::string::npos) << proxy.log();
}

// The gateway typed on the system information page and saved carries the
// next load (tinyproxy's log lists it); cleared, the loads go direct again.
TEST(SettingsE2E, TheGatewaySavedOnTheSystemPageCarriesTheNextLoad) {
    VORLA_START_FIXTURE_SITE();
    vtest::TinyproxyPeer proxy;
    const vtest::PeerStart started = proxy.start();
    if (started == vtest::PeerStart::Missing) GTEST_SKIP() << proxy.error();
    ASSERT_EQ(started, vtest::PeerStart::Ok) << proxy.error();
    // The page's fields and buttons in order, the first focused: the user
    // agent's link, the dispatcher's field, "Save", "Default", the proxy's
    // field, "Save", "Clear". Its address is typed; its menu is its own, so
    // Back leaves it before the next address is typed.
    const std::string sysinfo = vtest::typedAddress("ext:page:sysinfo");
    const vtest::AppRun r = vtest::runApp(
        "",
        sysinfo + down(4) + "text 127.0.0.1:" + std::to_string(proxy.port()) + "\nkey Down\nkey Enter\nkey Back\n" +
            vtest::typedAddress(vtest::fixtureUrl("page.xhtml")) + sysinfo + down(6) + "key Enter\nkey Back\n" +
            vtest::typedAddress(vtest::fixtureUrl("second.xhtml")),
        tall());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text.substr(0, 25), "This is the second page.\n");
    EXPECT_NE(proxy.log().find("/site/page.xhtml"), std::string::npos) << proxy.log();
    EXPECT_EQ(proxy.log().find("/site/second.xhtml"), std::string::npos) << proxy.log();
}

namespace {

// The distance between the tops of the first and the fourth line of text
// in the page's left part, over three: the page's line pitch.
int linePitch(const platform::Surface& s) {
    std::vector<int> tops;
    bool inked = false;
    for (int y = 0; y < vtest::kPageBottom && tops.size() < 4; ++y) {
        const bool ink = vtest::inkIn(s, 0, y, 200, y + 1) > 0;
        if (ink && !inked) tops.push_back(y);
        inked = ink;
    }
    return tops.size() == 4 ? (tops[3] - tops[0]) / 3 : -1;
}

}  // namespace

// The font size and the user agent the settings hold take effect at start
// and as soon as the page saves them: the page's lines are the chosen
// font's cell height apart (14, the menu font's, by default; 18 chosen),
// and the site hears the chosen row.
TEST(SettingsE2E, TheFontSizeAndUserAgentTakeEffectAtStartAndOnSave) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("long.xhtml");
    const std::string smartphone = "Mozilla/4.0 (compatible; MSIE 4.01; Windows CE; Smartphone; 176x220)";

    const vtest::AppRun plain = vtest::runApp(page, "");
    ASSERT_EQ(plain.status, 0) << plain.errors;
    ASSERT_TRUE(plain.png());
    const int pitch = linePitch(*plain.png());
    ASSERT_GT(pitch, 14);
    EXPECT_EQ(vtest::fixtureAgents("/site/long.xhtml").back(), "Mozilla/4.0");

    // Stored before the start: size option 9 (18) and the fourth row.
    vtest::TempDir dir;
    vtest::AppOptions stored;
    stored.profile = dir.file("profile");
    vtest::storeSettings(stored.profile, "22=9,18=3");
    const vtest::AppRun big = vtest::runApp(page, "", stored);
    ASSERT_EQ(big.status, 0) << big.errors;
    ASSERT_TRUE(big.png());
    EXPECT_EQ(linePitch(*big.png()), pitch + 4);
    EXPECT_EQ(vtest::fixtureAgents("/site/long.xhtml").back(), smartphone);

    // Chosen on the page (the first field, four rows down from 14) and
    // saved: the next page is laid out in it.
    const vtest::AppRun chosen = vtest::runApp("", kGeneralSettings + "key Enter\n" + repeat("key Down\n", 4) +
                                                       "key Enter\n" + menuItem(1) + "open " + page + "\n");
    ASSERT_EQ(chosen.status, 0) << chosen.errors;
    ASSERT_TRUE(chosen.png());
    EXPECT_EQ(linePitch(*chosen.png()), pitch + 4);
}

// The largest size the page offers (36, the last of 28 options) chosen with
// keys from Menu > Settings > General Settings holds after a restart on the
// same profile: the page is laid out far larger than in the default size.
TEST(SettingsE2E, TheLargestFontSizeChosenHoldsAfterARestart) {
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("long.xhtml");
    const vtest::AppRun plain = vtest::runApp(page, "");
    ASSERT_EQ(plain.status, 0) << plain.errors;
    ASSERT_TRUE(plain.png());
    const int pitch = linePitch(*plain.png());

    vtest::TempDir dir;
    vtest::AppOptions same;
    same.profile = dir.file("profile");
    // The select opens on the default, 14 (option 5); 22 down is 36.
    const std::string choose = "wait 300\nkey SoftLeft\n" + repeat("key Down\n", 6) + "key Enter\nkey Enter\n" +
                               "key Enter\n" + repeat("key Down\n", 22) + "key Enter\n" +
                               "wait 300\nkey SoftLeft\nkey Down\nkey Enter\n";
    const vtest::AppRun chosen = vtest::runApp("", choose, same);
    ASSERT_EQ(chosen.status, 0) << chosen.errors;
    const vtest::AppRun restarted = vtest::runApp(page, "", same);
    ASSERT_EQ(restarted.status, 0) << restarted.errors;
    const std::string uset = vtest::commandOutput(kPack + "read " + same.profile + "/registry.db USET");
    ASSERT_EQ(uset.size(), 304u) << uset;
    EXPECT_EQ(u32At(uset, 20) >> 16, 27u);
    ASSERT_TRUE(restarted.png());
    // 36 against 14: each line takes well over twice the height.
    EXPECT_GT(linePitch(*restarted.png()), 2 * pitch) << pitch;
}

// Reached from the download list's menu ("Download Settings"), the page
// opens at its download block: five fields down is "Threads". Saving, and
// likewise its Back, return to the download list.
TEST(SettingsE2E, ReachedFromTheDownloadListItsSaveAndBackReturnThere) {
    // The list's menu: Open, New Task, Download Settings.
    const std::string listToSettings = "wait 400\nkey SoftLeft\n" + down(3) + "key Enter\nwait 500\n";
    // The list from the main menu: Actions > Download Manager.
    const std::string toSettings = menuItem(4) + "key Down\nkey Enter\n" + listToSettings;
    const std::string script = toSettings + down(5) + "key Enter\nkey Down\nkey Down\nkey Enter\n" + menuItem(1) +
                               "wait 500\ndump-text saved.txt\n" + listToSettings +
                               "key SoftRight\nwait 500\n"
                               "dump-text back.txt\n";
    const vtest::AppRun r = vtest::runApp("", script);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("saved.txt")), "Download(0)\nDownloaded(0)\n");
    EXPECT_EQ(vtest::readFile(r.file("back.txt")), "Download(0)\nDownloaded(0)\n");
    const std::string got = stored(r, "USET");
    ASSERT_EQ(got.size(), 304u) << got;
    // (The font size select shows the menu font's size for the stored 0:
    // saving stores that option, 5, as in the test above.)
    EXPECT_EQ(got, expectedUset(r, got, "78=3,22=5"));
}

// "Auto-Rotate screen" is offered only when the companion phone library
// says it can rotate the screen; ticked and saved, it is stored (offset
// 65) and the library hears it (invoke type 1 with 1).
TEST(SettingsE2E, AutoRotateOnlyWhenThePhoneCanRotate) {
    const vtest::AppRun plain = vtest::runApp("", kGeneralSettings + "dump-text page.txt\n", tall());
    ASSERT_EQ(plain.status, 0) << plain.errors;
    EXPECT_EQ(vtest::readFile(plain.file("page.txt")).find("Auto-Rotate"), std::string::npos);

    vtest::TempDir phone("vorla-fake-phone");
    vtest::writeFile(phone.file("config"), "ican=1\ninvoke2=1\nlog=" + phone.file("calls") + "\n");
    const char* old = getenv("LD_LIBRARY_PATH");
    const std::string saved = old ? old : "";
    setenv("VORLA_FAKE_VORLAINF", phone.file("config").c_str(), 1);
    setenv("LD_LIBRARY_PATH", (std::string(VORLA_FAKE_VORLAINF_DIR) + (saved.empty() ? "" : ":" + saved)).c_str(), 1);
    // The tenth field, after the page switching speed.
    const vtest::AppRun r = vtest::runApp(
        "", kGeneralSettings + "dump-text page.txt\n" + down(9) + "key Enter\n" + menuItem(1, 1400), tall());
    unsetenv("VORLA_FAKE_VORLAINF");
    if (old)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("page.txt")).find("Auto-Rotate screen"), std::string::npos);
    const std::string got = stored(r, "USET");
    ASSERT_EQ(got.size(), 304u) << got;
    EXPECT_EQ(got, expectedUset(r, got, "65=1,22=5,43=1"));  // 43: the soft key used, as above
    EXPECT_NE(vtest::readFile(phone.file("calls")).find("Invoke 0 1 1 "), std::string::npos)
        << vtest::readFile(phone.file("calls"));
}

// Clear All logs out: the window shows the start page with no history
// behind it, and the settings page with the old values is gone, so the
// menu there can no longer save them back.
TEST(SettingsE2E, ClearAllLogsOutToTheStartPageWithNoHistoryAndNothingToSaveBack) {
    VORLA_START_FIXTURE_SITE();
    PrivateDesktop desktop;
    vtest::TempDir profile("vorla-settings");
    vtest::storeSettings(profile.path(), "78=3,66=1");  // Threads 3, "Asked first"
    vtest::AppOptions o = tall();
    o.profile = profile.path();
    const std::string script = kGeneralSettings + menuItem(2, 1400) + "key Enter\n" +  // Clear All, Yes
                               "dump-text after.txt\nkey Back\ndump-text back.txt\n" + menuItem(1, 1400) +
                               "key Escape\n";  // the menu's first row, closed again
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("page.xhtml"), script, o);
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string after = vtest::readFile(r.file("after.txt"));
    EXPECT_NE(after.find("Enter URL"), std::string::npos) << after;
    EXPECT_EQ(after.find("General Settings"), std::string::npos) << after;
    // Back finds no page behind the start page: the fixture page is gone.
    const std::string back = vtest::readFile(r.file("back.txt"));
    EXPECT_EQ(back.find("Fixture page"), std::string::npos) << back;
    const std::string got = vtest::commandOutput(kPack + "read " + profile.path() + "/registry.db USET");
    ASSERT_EQ(got.size(), 304u) << got;
    EXPECT_EQ(got, expectedUset(r, got, ""));
}

// The download folder typed with "/" keeps it as the folder separator, and
// with the field still in its edit the left soft key's menu offers Save
// first, as it does anywhere on the page.
TEST(SettingsE2E, ASlashTypedInTheFolderSeparatesAndSaveIsOnTheSoftKeyFromTheField) {
    const std::string script = kGeneralSettings + down(27) + "text Down/sub\n" +  // the download folder
                               "key SoftLeft\ndump-text menu.txt\nkey Down\nkey Enter\n";
    const vtest::AppRun r = vtest::runApp("", script, tall());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("menu.txt")).rfind("Save\nClear All\nRestore\n", 0), 0u)
        << vtest::readFile(r.file("menu.txt"));
    EXPECT_EQ(stored(r, "DLP"), hexOf(std::string("\\\0D\0o\0w\0n\0\\\0s\0u\0b\0\\\0", 20)));
    EXPECT_NE(r.text.find("Enter URL"), std::string::npos) << r.text;
}

// A download folder that climbs out with ".." is not taken on Save: a box
// says why, and no folder is stored.
TEST(SettingsE2E, AFolderWithDotDotIsRefusedOnSaveWithAWord) {
    const std::string script = kGeneralSettings + down(27) + "text ../out\n" +  // the download folder
                               "key SoftLeft\nkey Down\nkey Enter\ndump-text told.txt\nkey Enter\n";
    const vtest::AppRun r = vtest::runApp("", script, tall());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("told.txt")),
              "Tips\nThe download folder was not changed:\nits path may not contain \"..\".\n\xD0\x9E\xD0\x9A\n");
    EXPECT_EQ(stored(r, "DLP"), "");
}

// The face chosen with keys under Font Style (its second row) holds after a
// restart: the page is drawn in it, not in the first face. Start-up opens
// only the first face; the list on the settings page, and a stored choice
// past the first, take every installed face.
TEST(SettingsE2E, TheSecondFontStyleChosenDrawsThePageAfterARestart) {
    if (MFontCache::instance().faces().size() < 2) GTEST_SKIP() << "one face installed";
    VORLA_START_FIXTURE_SITE();
    const std::string page = vtest::fixtureUrl("long.xhtml");
    const vtest::AppRun plain = vtest::runApp(page, "");
    ASSERT_EQ(plain.status, 0) << plain.errors;
    ASSERT_TRUE(plain.png());

    vtest::TempDir dir;
    vtest::AppOptions same;
    same.profile = dir.file("profile");
    // Font size is the page's first field and Font Style the next.
    const vtest::AppRun chosen =
        vtest::runApp("", kGeneralSettings + "key Down\nkey Enter\nkey Down\nkey Enter\n" + menuItem(1), same);
    ASSERT_EQ(chosen.status, 0) << chosen.errors;
    const vtest::AppRun restarted = vtest::runApp(page, "", same);
    ASSERT_EQ(restarted.status, 0) << restarted.errors;
    ASSERT_TRUE(restarted.png());
    const platform::SurfacePtr before = plain.png(), after = restarted.png();
    const platform::Surface& a = *before;
    const platform::Surface& b = *after;
    ASSERT_EQ(a.width(), b.width());
    int differ = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < a.width(); ++x) differ += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    EXPECT_GT(differ, 1000);
}
