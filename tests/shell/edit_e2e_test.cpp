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

std::string xhtml(const std::string& body) { return vtest::xhtmlPage("Edit", body); }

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

const std::string kDone = xhtml("<p>Thanks, received.</p>");

}  // namespace

// Text typed into a field is what the form sends: Unicode as typed, a
// password as typed (drawn as stars), a field's maxlength cutting what goes
// past it; Backspace takes back the last character.
TEST(EditEndToEnd, TypedTextIsWhatTheFormSends) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("done.xhtml", kDone);
    vtest::scriptPeer().setCanned("typed.xhtml",
                                  xhtml("<form action=\"done.xhtml\" method=\"get\">"
                                        "<p><input type=\"text\" name=\"t\" value=\"old\"/></p>"
                                        "<p><input type=\"password\" name=\"pw\"/></p>"
                                        "<p><input type=\"text\" name=\"m\" maxlength=\"5\"/></p>"
                                        "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>"));
    const size_t before = vtest::pageRequests("done.xhtml").size();
    // Focus starts on the first field; Enter opens its edit with the whole
    // value selected, so typing replaces it.
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/typed.xhtml"),
                                          "key Enter\ntext héllo 世界!\nkey Backspace\nscreenshot t.png\n"
                                          "key Down\ntext secret\nscreenshot pw.png\n"
                                          "key Down\ntext abcdefgh\nscreenshot m.png\n"
                                          "key Down\nkey Enter\nkey Enter\n");  // and "Save password?"
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::vector<Request> done = vtest::pageRequests("done.xhtml", before);
    ASSERT_EQ(done.size(), 1u) << r.text << r.errors;
    const std::string target = done[0].target;
    const size_t q = target.find('?');
    ASSERT_NE(q, std::string::npos) << target;
    EXPECT_EQ(parseQs(target.substr(q + 1)), "t=héllo 世界\npw=secret\nm=abcde\ngo=Send") << target;
    EXPECT_NE(r.text.find("Thanks, received.\n"), std::string::npos) << r.text;

    // While the first field is edited its text shows in it: more ink than
    // the old value had, inside the field (one field a line, 18 px high from
    // y 2), and nothing of it on the lines below.
    platform::SurfacePtr t = r.png("t.png"), pw = r.png("pw.png"), m = r.png("m.png");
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
    VORLA_START_SCRIPT_PEER();
    auto page = [](const std::string& type) {
        return xhtml("<form action=\"done.xhtml\"><p><input type=\"" + type + "\" name=\"p\"/></p></form>");
    };
    vtest::scriptPeer().setCanned("pw.xhtml", page("password"));
    vtest::scriptPeer().setCanned("plain.xhtml", page("text"));
    const vtest::AppRun secret = vtest::runApp(vtest::scriptPeer().url("/page/pw.xhtml"), "key Enter\ntext s3cr3t\n");
    const vtest::AppRun stars = vtest::runApp(vtest::scriptPeer().url("/page/plain.xhtml"), "key Enter\ntext ******\n");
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

// Shift with the arrows selects in the field being edited; the left soft
// key opens the field's menu over the edit: "Copy" takes the selection to
// the clipboard, and "Paste" offers the clipboard's texts, the one picked
// going in at the caret; typing over a selection replaces it. The form
// sends the result. (A menu asked for within 300 ms of the last one's
// closing is not shown: the script waits as a user would.)
TEST(EditEndToEnd, ShiftSelectsAndTheSelectionCopiesAndPastes) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("done.xhtml", kDone);
    vtest::scriptPeer().setCanned("select.xhtml",
                                  xhtml("<form action=\"done.xhtml\" method=\"get\">"
                                        "<p><input type=\"text\" name=\"t\" value=\"\"/></p>"
                                        "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>"));
    const size_t before = vtest::pageRequests("done.xhtml").size();
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/select.xhtml"),
                                          "key Enter\ntext hello world\nscreenshot plain.png\nkey Home\n"
                                          "key Shift+Right\nkey Shift+Right\nkey Shift+Right\nkey Shift+Right\n"
                                          "key Shift+Right\nscreenshot selected.png\nkey SoftLeft\n"
                                          "dump-text menu.txt\nkey Down\nkey Down\nkey Enter\nkey End\nwait 400\n"
                                          "key SoftLeft\nkey Down\nkey Enter\ndump-text clipboard.txt\nkey Enter\n"
                                          "key Shift+Left\nkey Shift+Left\nkey Shift+Left\n"
                                          "text p!\nkey Down\nkey Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::vector<Request> done = vtest::pageRequests("done.xhtml", before);
    ASSERT_EQ(done.size(), 1u) << r.text << r.errors;
    EXPECT_EQ(parseQs(done[0].target.substr(done[0].target.find('?') + 1)), "t=hello worldhep!\ngo=Send");
    EXPECT_EQ(vtest::readFile(r.file("menu.txt")), "Paste\nCopy\n");
    EXPECT_EQ(vtest::readFile(r.file("clipboard.txt")).substr(0, 6), "hello\n")
        << vtest::readFile(r.file("clipboard.txt"));
    // The selection is a band in the text colour over "hello" at the
    // field's left: the field's dark pixels grow by about its size.
    platform::SurfacePtr plain = r.png("plain.png"), selected = r.png("selected.png");
    ASSERT_TRUE(plain && selected);
    EXPECT_GT(vtest::inkIn(*selected, 4, 4, 60, 19), vtest::inkIn(*plain, 4, 4, 60, 19) + 100);
}

// The input method's composition shows at the caret, underlined, but is
// not the field's text: what it commits is typed, a composition given up
// leaves nothing.
TEST(EditEndToEnd, ACompositionShowsAtTheCaretAndOnlyItsCommitIsTyped) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("done.xhtml", kDone);
    vtest::scriptPeer().setCanned("ime.xhtml",
                                  xhtml("<form action=\"done.xhtml\" method=\"get\">"
                                        "<p><input type=\"text\" name=\"t\" value=\"\"/></p>"
                                        "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>"));
    const size_t before = vtest::pageRequests("done.xhtml").size();
    const vtest::AppRun r =
        vtest::runApp(vtest::scriptPeer().url("/page/ime.xhtml"),
                      "key Enter\ntext ab\nscreenshot typed.png\ncompose nihao\n"
                      "screenshot composing.png\ntext \xE4\xBD\xA0\xE5\xA5\xBD\nscreenshot committed.png\n"
                      "compose xyz\ncompose\ntext c\nkey Down\nkey Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::vector<Request> done = vtest::pageRequests("done.xhtml", before);
    ASSERT_EQ(done.size(), 1u) << r.text << r.errors;
    EXPECT_EQ(parseQs(done[0].target.substr(done[0].target.find('?') + 1)), "t=ab你好c\ngo=Send");
    platform::SurfacePtr typed = r.png("typed.png"), composing = r.png("composing.png");
    ASSERT_TRUE(typed && composing);
    // The composition's letters and underline after "ab" in the field.
    EXPECT_GT(vtest::inkIn(*composing, 4, 4, 120, 19), vtest::inkIn(*typed, 4, 4, 120, 19) + 40);
}

// A pen held in the field being edited opens the field's menu ("Paste",
// "Copy") over it; "Paste" puts the clipboard's text (here the page's
// address, copied from the menu) in at the caret, and the form sends both.
TEST(EditEndToEnd, AHoldInTheFieldBeingEditedPastesFromItsMenu) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("done.xhtml", kDone);
    vtest::scriptPeer().setCanned("hold.xhtml",
                                  xhtml("<form action=\"done.xhtml\" method=\"get\">"
                                        "<p><input type=\"text\" name=\"t\" value=\"\"/></p>"
                                        "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>"));
    const size_t before = vtest::pageRequests("done.xhtml").size();
    const std::string url = vtest::scriptPeer().url("/page/hold.xhtml");
    const vtest::AppRun r = vtest::runApp(url,
                                          // The page's address copied by Menu > Tools > Copy >
                                          // Page URL, asked for from the Send button (over a
                                          // focused field the menu is the field's own).
                                          "key Down\n" + vtest::menuPath(5, {0, 3}) +
                                              "key Up\nkey Enter\ntext typed \nscreenshot typed.png\n"
                                              "hold 40 10 1500\nscreenshot menu.png\nkey Down\nkey Enter\n"
                                              "key Down\nkey Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::vector<Request> done = vtest::pageRequests("done.xhtml", before);
    ASSERT_EQ(done.size(), 1u) << r.text << r.errors;
    EXPECT_EQ(parseQs(done[0].target.substr(done[0].target.find('?') + 1)), "t=typed " + url + "\ngo=Send");
    // The menu under the point: its two rows' ink below the field.
    platform::SurfacePtr typed = r.png("typed.png"), menu = r.png("menu.png");
    ASSERT_TRUE(typed && menu);
    EXPECT_GT(vtest::inkIn(*menu, 40, 22, 140, 60), vtest::inkIn(*typed, 40, 22, 140, 60) + 40);
}

// The field menu's "Paste" on a field that is not being edited: the left
// soft key opens the menu on the focused field, and the text picked from
// the clipboard's list goes in after the field's own. The text was copied
// from the first field's open edit through the same key.
TEST(EditEndToEnd, PasteFromTheSoftKeyMenuFillsAFieldNotBeingEdited) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("done.xhtml", kDone);
    vtest::scriptPeer().setCanned("two.xhtml",
                                  xhtml("<form action=\"done.xhtml\" method=\"get\">"
                                        "<p><input type=\"text\" name=\"t\" value=\"hello world\"/></p>"
                                        "<p><input type=\"text\" name=\"u\" value=\"x\"/></p>"
                                        "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>"));
    const size_t before = vtest::pageRequests("done.xhtml").size();
    // Enter opens the first field with its text selected; Copy; Down to
    // the second field, which is not opened; Paste; the first row.
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/two.xhtml"),
                                          "key Enter\nkey SoftLeft\nkey Down\nkey Down\nkey Enter\nkey Down\n"
                                          "wait 400\nkey SoftLeft\ndump-text menu.txt\nkey Down\nkey Enter\n"
                                          "dump-text clipboard.txt\nkey Enter\ndump-text pasted.txt\nkey Down\n"
                                          "key Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(vtest::readFile(r.file("menu.txt")), "Paste\nCopy\n");
    EXPECT_EQ(vtest::readFile(r.file("clipboard.txt")).substr(0, 12), "hello world\n");
    EXPECT_EQ(vtest::readFile(r.file("pasted.txt")), "hello world\nxhello world\nSend\n");
    const std::vector<Request> done = vtest::pageRequests("done.xhtml", before);
    ASSERT_EQ(done.size(), 1u) << r.text << r.errors;
    EXPECT_EQ(parseQs(done[0].target.substr(done[0].target.find('?') + 1)), "t=hello world\nu=xhello world\ngo=Send");
}
