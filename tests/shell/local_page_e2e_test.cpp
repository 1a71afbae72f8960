// The program's own pages, end to end: the real program, headless, driven
// by its scripted input from a page on a loopback peer, opens the test page
// by "ext:page:", which answers scripts and commands, rebuilds with the view
// words, sits on the page stack (back returns to the peer's page), and is
// painted, in the Night skin's colours too; at start the context wrote "HOMEPATH" and "SN" into the profile's
// registry (read back with Python's sqlite3).
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "platform/png.h"

namespace {

std::string xhtml(const std::string& title, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" +
           title + "</title></head><body>" + body + "</body></html>";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int asked(const vtest::ScriptPeer& peer, const std::string& target) {
    int n = 0;
    for (const auto& r : peer.received()) n += r.target == target;
    return n;
}

// A registry value of HKLM "Software\DU_VUZ[\DB]" as text (UTF-16LE, NUL cut).
std::string regValue(const std::string& db, const std::string& key, const std::string& name) {
    const std::string cmd =
        "python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
        "r=c.execute(\"SELECT v.data FROM vals v JOIN keys k ON v.key=k.id WHERE k.name=? AND v.name=?\", "
        "(sys.argv[2], sys.argv[3])).fetchone(); "
        "print(\"<none>\" if r is None else bytes(r[0]).decode(\"utf-16-le\").rstrip(\"\\x00\"))' '" +
        db + "' '" + key + "' '" + name + "'";
    return vtest::commandOutput(cmd);
}

}  // namespace

TEST(LocalPageE2E, TestPageOpensAnswersRebuildsAndSitsOnThePageStack) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("start.xhtml", xhtml("Start", "<p>Start page words.</p>"));
    vtest::AppOptions opt;
    opt.extraArgs = {"--test-pages"};
    // The test page is the suites' own and no link leads to it: its address
    // is typed. The script and command lines it answers are what the page
    // under test is about, so the script sends them.
    const std::string script = vtest::typedAddress("ext:page:testpage:hello:world?title=Ta>>x&q=a%20b") +
                               "dump-text opened.txt\n"
                               "screenshot opened.png\n" +
                               // Night, then Black again: Menu > Settings > Skin.
                               vtest::menuPath(6, {2, 3}) + "screenshot night.png\n" + vtest::menuPath(6, {2, 0}) +
                               "open ext:script:count\n"
                               "command 7001 5\n"  // the test page's own command
                               "open ext:script:reload:pushview\n"
                               "open ext:script:reload:popview\n"
                               "open ext:script:stack\n"
                               "dump-text answered.txt\n"
                               "key Back\n";  // the phone's back key
    const vtest::AppRun r = vtest::runApp(peer.url("/page/start.xhtml"), script, opt);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(slurp(r.file("opened.txt")),
              "Test page hello:world\nTitle Ta>>x\nQuery a b\nBuilt 1 created 1\nScripts 0 commands 0 stack -1\n"
              "Count\n");
    // Count, the command, two view rebuilds and the stack: six builds.
    EXPECT_EQ(slurp(r.file("answered.txt")),
              "Test page hello:world\nTitle Ta>>x\nQuery a b\nBuilt 6 created 1\nScripts 1 commands 5 stack 2\n"
              "Count\n");
    // Back: the peer's page again, from the stack, not fetched anew.
    EXPECT_EQ(r.text, "Start page words.\n");
    EXPECT_EQ(asked(peer, "/page/start.xhtml"), 1);

    // The test page is painted: five lines of text and the focused link's
    // highlight under them; after back, only the peer page's one line.
    const std::string png = slurp(r.file("opened.png"));
    const platform::SurfacePtr opened = platform::decodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    ASSERT_TRUE(opened);
    for (int line = 0; line < 5; ++line)
        EXPECT_GT(vtest::inkIn(*opened, 0, line * 16, 120, line * 16 + 16), 20) << line;
    int highlight = 0;
    for (int y = 80; y < 98; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t p = opened->pixel(x, y);
            highlight += (p & 0xFF) > 0x90 && ((p >> 16) & 0xFF) < 0x80;  // blue, not red
        }
    EXPECT_GT(highlight, 200);
    // In the Night skin the page takes the skin's colours: its background
    // (resources/skins/3-night.txt, group FF00000B's first value) and light
    // text on it.
    const std::string nightPng = slurp(r.file("night.png"));
    const platform::SurfacePtr night =
        platform::decodePng(reinterpret_cast<const uint8_t*>(nightPng.data()), nightPng.size());
    ASSERT_TRUE(night);
    EXPECT_EQ(night->pixel(2, vtest::kPageBottom - 10) & 0xFFFFFF, 0x121417u);
    EXPECT_EQ(night->pixel(vtest::kPageRight - 3, 200) & 0xFFFFFF, 0x121417u);
    int light = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const uint32_t p = night->pixel(x, y);
            light += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0;
        }
    EXPECT_GT(light, 100);
    const platform::SurfacePtr back = r.png();
    ASSERT_TRUE(back);
    EXPECT_GT(vtest::inkIn(*back, 0, 0, 120, 16), 20);
    EXPECT_EQ(vtest::inkIn(*back, 0, 20, vtest::kPageRight, vtest::kPageBottom), 0);

    // The context's registry values.
    const std::string db = r.file("profile") + "/registry.db";
    const std::string exeDir = std::filesystem::path(VORLA_APP).parent_path().string() + "/";
    EXPECT_EQ(regValue(db, "DU_VUZ", "HOMEPATH"), exeDir);
    EXPECT_EQ(regValue(db, "DB", "SN"), "");
}

TEST(LocalPageE2E, WithoutTheOptionThereIsNoTestPage) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("start.xhtml", xhtml("Start", "<p>Start page words.</p>"));
    // What the address alone opens is the question here.
    const vtest::AppRun r = vtest::runApp(peer.url("/page/start.xhtml"), vtest::typedAddress("ext:page:testpage:x"));
    ASSERT_EQ(r.status, 0) << r.errors;
    // Said so, as for any internal address with no page.
    EXPECT_EQ(r.text.find("Start page words."), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("Not available"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("ext:page:testpage:x"), std::string::npos) << r.text;
}
