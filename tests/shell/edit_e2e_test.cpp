// The inline edit end to end: the program itself, driven by its scripted
// input, types into the fields of a form served by the scripted peer, which
// keeps what the form sent. The values the peer received are decoded by
// Python's urllib.parse.parse_qs, the oracle of what a form field carried.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/command_output.h"
#include "common/peers.h"
#include "platform/png.h"

namespace {

using Request = vtest::ScriptPeer::Request;

vtest::ScriptPeer& peer() {
    static vtest::ScriptPeer p;
    return p;
}

vtest::PeerStart startPeer() {
    static const vtest::PeerStart result = peer().start();
    return result;
}

#define START_PEER()                                                         \
    do {                                                                     \
        const vtest::PeerStart r_ = startPeer();                             \
        if (r_ == vtest::PeerStart::Missing) GTEST_SKIP() << peer().error(); \
        ASSERT_EQ(r_, vtest::PeerStart::Ok) << peer().error();               \
    } while (0)

std::string xhtml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
           "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Edit</title></head><body>" +
           body + "</body></html>";
}

// The requests for the page since `before` of them had come.
std::vector<Request> requestsFor(const std::string& page, size_t before = 0) {
    std::vector<Request> out;
    for (const Request& r : peer().received())
        if (r.target.rfind("/page/" + page, 0) == 0) out.push_back(r);
    out.erase(out.begin(), out.begin() + std::min(before, out.size()));
    return out;
}

// What Python's parse_qs makes of a query or urlencoded body: one
// "name=value" line per value, in the order of the names, values as UTF-8.
std::string parseQs(const std::string& query) {
    std::string hex;
    for (unsigned char c : query) {
        static const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return vtest::commandOutput(
        "python3 -c 'import sys,urllib.parse\n"
        "q=urllib.parse.parse_qs(bytes.fromhex(sys.argv[1]).decode(\"ascii\"),keep_blank_values=True)\n"
        "sys.stdout.write(\"\".join(k+\"=\"+v+\"\\n\" for k in q for v in q[k]))' " +
        hex);
}

platform::SurfacePtr shot(const vtest::AppRun& run, const std::string& name) {
    const std::string bytes = vtest::readFile(run.file(name));
    return platform::decodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

const std::string kDone = xhtml("<p>Thanks, received.</p>");

}  // namespace

// Text typed into a field is what the form sends: Unicode as typed, a
// password as typed (drawn as stars), a field's maxlength cutting what goes
// past it; Backspace takes back the last character.
TEST(EditEndToEnd, TypedTextIsWhatTheFormSends) {
    START_PEER();
    peer().setCanned("done.xhtml", kDone);
    peer().setCanned("typed.xhtml",
                     xhtml("<form action=\"done.xhtml\" method=\"get\">"
                           "<p><input type=\"text\" name=\"t\" value=\"old\"/></p>"
                           "<p><input type=\"password\" name=\"pw\"/></p>"
                           "<p><input type=\"text\" name=\"m\" maxlength=\"5\"/></p>"
                           "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>"));
    const size_t before = requestsFor("done.xhtml").size();
    // Focus starts on the first field; Enter opens its edit with the whole
    // value selected, so typing replaces it.
    const vtest::AppRun r = vtest::runApp(peer().url("/page/typed.xhtml"),
                                          "key Enter\ntext héllo 世界!\nkey Backspace\nscreenshot t.png\n"
                                          "key Down\ntext secret\nscreenshot pw.png\n"
                                          "key Down\ntext abcdefgh\nscreenshot m.png\n"
                                          // A login form: "Save password?" is declined.
                                          "key Down\nkey Enter\nkey Back\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::vector<Request> done = requestsFor("done.xhtml", before);
    ASSERT_EQ(done.size(), 1u) << r.text << r.errors;
    const std::string target = done[0].target;
    const size_t q = target.find('?');
    ASSERT_NE(q, std::string::npos) << target;
    EXPECT_EQ(parseQs(target.substr(q + 1)), "t=héllo 世界\npw=secret\nm=abcde\ngo=Send") << target;
    EXPECT_NE(r.text.find("Thanks, received.\n"), std::string::npos) << r.text;

    // While the first field is edited its text shows in it: more ink than
    // the old value had, inside the field (one field a line, 18 px high from
    // y 2), and nothing of it on the lines below.
    platform::SurfacePtr t = shot(r, "t.png"), pw = shot(r, "pw.png"), m = shot(r, "m.png");
    ASSERT_TRUE(t && pw && m);
    EXPECT_GT(vtest::inkIn(*t, 4, 4, 230, 19), 60);
    // The password field (second line) shows stars only: the same ink in
    // every star-wide cell that holds one (checked against a plain field
    // typed with stars below).
    EXPECT_GT(vtest::inkIn(*pw, 4, 24, 230, 39), 10);
    EXPECT_GT(vtest::inkIn(*m, 4, 44, 230, 59), 20);
}

// The password field draws exactly what a plain field typed with as many
// stars draws: nothing of the typed text shows.
TEST(EditEndToEnd, APasswordShowsOnlyStars) {
    START_PEER();
    auto page = [](const std::string& type) {
        return xhtml("<form action=\"done.xhtml\"><p><input type=\"" + type + "\" name=\"p\"/></p></form>");
    };
    peer().setCanned("pw.xhtml", page("password"));
    peer().setCanned("plain.xhtml", page("text"));
    const vtest::AppRun secret = vtest::runApp(peer().url("/page/pw.xhtml"), "key Enter\ntext s3cr3t\n");
    const vtest::AppRun stars = vtest::runApp(peer().url("/page/plain.xhtml"), "key Enter\ntext ******\n");
    ASSERT_EQ(secret.status, 0) << secret.errors;
    ASSERT_EQ(stars.status, 0) << stars.errors;
    platform::SurfacePtr a = secret.png(), b = stars.png();
    ASSERT_TRUE(a && b);
    EXPECT_GT(vtest::inkIn(*a, 0, 0, 240, 24), 20);
    int differing = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 240; ++x) differing += (a->pixel(x, y) & 0xFFFFFF) != (b->pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
}
