// Saved logins end to end: the real program, driven by its scripted input,
// on an HTML form and a WML card served by nginx that post a password to
// the script peer's echo. The first run types and submits and answers
// "Save password?" with Yes; the next run on the same profile finds the
// fields filled (the echo receives the login without any typing); the same
// form on nginx's TLS port (another origin) stays empty; after "Clear saved
// passwords" no byte of the database or its log holds the password, and the
// profile is its owner's alone. The stored record is read by the fixture
// script's own decoder.
#include "vtest_paths.h"  // where the sources, fixtures and programs are
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "platform/png.h"

namespace {

const std::string kAuf = std::string(VORLA_FIXTURES) + "/saved_logins/auf.py";
const std::string kPassword = "pa55-w0rd-17";

vtest::ScriptPeer& echo() {
    static vtest::ScriptPeer p;
    return p;
}

int mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

std::vector<std::string> echoes() {
    std::vector<std::string> bodies;
    for (const vtest::ScriptPeer::Request& q : echo().received())
        if (q.target == "/echo") bodies.push_back(q.body);
    return bodies;
}

// The body of the first request the echo got after `before` of them (the
// peer may note a request just after answering it); empty when none came.
std::string echoAfter(size_t before) {
    std::vector<std::string> bodies;
    vtest::waitFor([&] { return (bodies = echoes()).size() > before; });
    return bodies.size() > before ? bodies[before] : std::string();
}

void writePage(const std::string& name, const std::string& bytes) {
    const std::string dir = vtest::fixtureSite().docRoot() + "/auf";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

}  // namespace

TEST(SavedLoginsE2E, AFormLoginIsOfferedKeptFilledOnItsSiteOnlyAndCleared) {
    VORLA_START_FIXTURE_SITE();
    const vtest::PeerStart started = echo().start();
    if (started == vtest::PeerStart::Missing) GTEST_SKIP() << echo().error();
    ASSERT_EQ(started, vtest::PeerStart::Ok) << echo().error();
    setenv("VORLA_EXTRA_CA_FILE", vtest::fixtureSite().caFile().c_str(), 1);

    const std::string action = echo().url("/echo");
    writePage(
        "login.xhtml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
        "<title>Login</title></head><body><form action=\"" +
            action +
            "\" method=\"post\">"
            "<p>User <input type=\"text\" name=\"user\"/></p><p>Password <input type=\"password\" name=\"pw\"/></p>"
            "<p><input type=\"submit\" value=\"Log in\"/></p></form></body></html>");
    writePage("login.wml",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
              "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n<wml><card id=\"c\" title=\"Card\">"
              "<p>User <input name=\"who\"/></p><p>Password <input name=\"secret\" type=\"password\"/></p>"
              "<p><anchor>Log in<go href=\"" +
                  action +
                  "\" method=\"post\"><postfield name=\"who\" value=\"$(who)\"/>"
                  "<postfield name=\"secret\" value=\"$(secret)\"/></go></anchor></p></card></wml>");

    vtest::TempDir run("vorla-auf-e2e");
    vtest::AppOptions o;
    o.profile = run.file("profile");
    const std::string html = vtest::fixtureSite().url("/auf/login.xhtml");
    const std::string card = vtest::fixtureSite().url("/auf/login.wml");

    // Typed, submitted, "Save password?" answered Yes.
    size_t sent = echoes().size();
    vtest::AppRun r =
        vtest::runApp(html, "text alice\nkey Down\ntext " + kPassword + "\nkey Down\nkey Enter\nkey Enter\n", o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(echoAfter(sent), "user=alice&pw=" + kPassword);
    sent = echoes().size();
    r = vtest::runApp(card, "text carol\nkey Down\ntext " + kPassword + "\nkey Down\nkey Enter\nkey Enter\n", o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(echoAfter(sent), "who=carol&secret=" + kPassword);
    const std::string db = o.profile + "/registry.db";
    const std::string stored = vtest::commandOutput("python3 " + kAuf + " read " + db);
    EXPECT_NE(stored.find("\tuser=alice\tpw=" + kPassword + "\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\twho=carol\tsecret=" + kPassword), std::string::npos) << stored;

    // Revisited: filled, so the echo gets the login without typing.
    sent = echoes().size();
    r = vtest::runApp(html, "dump-text form.txt\nscreenshot form.png\nkey Down\nkey Down\nkey Enter\n", o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("form.txt")).find("alice"), std::string::npos)
        << vtest::readFile(r.file("form.txt"));
    EXPECT_EQ(echoAfter(sent), "user=alice&pw=" + kPassword);
    const std::string filledShot = vtest::readFile(r.file("form.png"));
    sent = echoes().size();
    r = vtest::runApp(card, "key Down\nkey Down\nkey Enter\n", o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(echoAfter(sent), "who=carol&secret=" + kPassword);

    // The same form from the TLS port is another origin: empty (what it
    // posts is offered for saving as a new login: declined).
    sent = echoes().size();
    r = vtest::runApp(vtest::fixtureSite().tlsUrl("/auf/login.xhtml"),
                      "dump-text form.txt\nscreenshot form.png\nkey Down\nkey Down\nkey Enter\nkey Back\n", o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("form.txt")).find("alice"), std::string::npos);
    EXPECT_NE(vtest::readFile(r.file("form.txt")).find("User"), std::string::npos);
    EXPECT_EQ(echoAfter(sent), "user=&pw=");
    // The filled form shows its text in the fields; the empty one does not.
    auto decode = [](const std::string& png) {
        return platform::decodePng(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    };
    platform::SurfacePtr filled = decode(filledShot), empty = decode(vtest::readFile(r.file("form.png")));
    ASSERT_TRUE(filled && empty);
    EXPECT_GT(vtest::inkIn(*filled, 0, 0, vtest::kPageRight, 120),
              vtest::inkIn(*empty, 0, 0, vtest::kPageRight, 120) + 40);

    // Before clearing, the scan finds the password where it is kept.
    const std::string files = db + " " + db + "-wal " + db + "-shm";
    EXPECT_NE(vtest::commandOutput("python3 " + kAuf + " scan " + kPassword + " " + files), "");
    // Menu > Settings > Clear > Login History, then Yes (from the form's
    // button: the menu over a focused field is the field's own).
    r = vtest::runApp(html, "key Down\nkey Down\n" + vtest::menuPath(6, {3, 2}) + "key Enter\n", o);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::commandOutput("python3 " + kAuf + " read " + db), "");
    EXPECT_EQ(vtest::commandOutput("python3 " + kAuf + " scan " + kPassword + " " + files), "");
    EXPECT_EQ(mode(o.profile), 0700);
    EXPECT_EQ(mode(db), 0600);
    for (const char* log : {"-wal", "-shm"})
        if (std::filesystem::exists(db + log)) {
            EXPECT_EQ(mode(db + log), 0600) << log;
        }
    unsetenv("VORLA_EXTRA_CA_FILE");
}
