// Forms end to end: the program itself, driven by a script of keys and taps
// against the scripted peer, which keeps what every request carried. Each
// case checks what reached the peer (method, target, content type, body),
// the text dump and pixels of the screenshots. The expected requests are
// written by hand from the rules of HTML forms and WML tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/app_run.h"
#include "common/peers.h"
#include "platform/png.h"

namespace {

using Request = vtest::ScriptPeer::Request;

std::string xhtml(const std::string& body) { return vtest::xhtmlPage("Form", body); }

std::string wml(const std::string& card) {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
           "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n<wml><card id=\"c\" title=\"Deck\">" +
           card + "</card></wml>";
}

// The page every submission in these tests lands on.
const std::string kDone = xhtml("<p>Thanks, received.</p>");

// Serves the page and done.xhtml, runs the script on the page, and keeps
// the requests that reached done.xhtml during the run.
struct Submission {
    vtest::AppRun run;
    std::vector<Request> done;
};

Submission submit(const std::string& name, const std::string& markup, const std::string& script) {
    vtest::scriptPeer().setCanned(name, markup);
    vtest::scriptPeer().setCanned("done.xhtml", kDone);
    const size_t before = vtest::pageRequests("done.xhtml").size();
    Submission s;
    s.run = vtest::runApp(vtest::scriptPeer().url("/page/" + name), script);
    s.done = vtest::pageRequests("done.xhtml");
    s.done.erase(s.done.begin(), s.done.begin() + std::min(before, s.done.size()));
    return s;
}

// The landing page is shown: its words in the dump, drawn at the top.
void expectLanded(const Submission& s) {
    EXPECT_EQ(s.run.status, 0) << s.run.errors;
    EXPECT_NE(s.run.text.find("Thanks, received.\n"), std::string::npos) << s.run.text;
    platform::SurfacePtr png = s.run.png();
    ASSERT_TRUE(png);
    EXPECT_GT(vtest::inkIn(*png, 0, 0, 240, 30), 40);
    EXPECT_EQ(vtest::inkIn(*png, 0, 60, vtest::kPageRight, vtest::kPageBottom), 0);
}

// The multipart body a browser sends for these fields, with the boundary
// the request's Content-Type names.
std::string multipartBody(const std::string& contentType,
                          const std::vector<std::pair<std::string, std::string>>& fields) {
    const std::string key = "boundary=";
    const size_t at = contentType.find(key);
    if (at == std::string::npos) return "(no boundary in \"" + contentType + "\")";
    const std::string boundary = contentType.substr(at + key.size());
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

// A form of a text field, two check boxes (one checked), a submit button and
// a reset button: focus starts on the field, three steps down is the button.
std::string boxesForm(const std::string& attributes) {
    return xhtml("<form action=\"done.xhtml\" " + attributes +
                 "><p>Name: <input type=\"text\" name=\"who\" value=\"Ana Bell\"/></p>"
                 "<p><input type=\"checkbox\" name=\"c1\"/> one <input type=\"checkbox\" name=\"c2\" value=\"yes\" "
                 "checked=\"checked\"/> two</p><p><input type=\"submit\" name=\"go\" value=\"Send\"/> "
                 "<input type=\"reset\" value=\"Clear\"/></p></form>");
}

// The first and the last column with ink in the box, -1 for none.
std::pair<int, int> inkColumns(const platform::Surface& s, int left, int top, int right, int bottom) {
    std::pair<int, int> span{-1, -1};
    for (int x = left; x < right; ++x)
        if (vtest::inkIn(s, x, top, x + 1, bottom) > 0) {
            if (span.first < 0) span.first = x;
            span.second = x;
        }
    return span;
}

}  // namespace

// A submit button sends its form on XHTML pages (GET, POST urlencoded, POST
// multipart), and a WML link or soft key runs its go task with postfields.
TEST(FormsEndToEnd, FormsSubmitOnEveryKindOfPage) {
    VORLA_START_SCRIPT_PEER();
    const std::string toButton = "key Down\nkey Down\nkey Down\nkey Enter\n";
    struct Case {
        const char* name;
        std::string page, script;
        std::string method, target, contentType, body;
    };
    const std::string urlencoded = "application/x-www-form-urlencoded";
    const Case cases[] = {
        {"get.xhtml", boxesForm("method=\"get\""), toButton, "GET", "/page/done.xhtml?who=Ana%20Bell&c2=yes&go=Send",
         "", ""},
        {"post.xhtml", boxesForm("method=\"post\""), toButton, "POST", "/page/done.xhtml", urlencoded,
         "who=Ana%20Bell&c2=yes&go=Send"},
        {"multipart.xhtml", boxesForm("method=\"post\" enctype=\"multipart/form-data\""), toButton, "POST",
         "/page/done.xhtml", "multipart/form-data", "(multipart)"},
        // A link that submits: the anchor's go task with its postfields, the
        // field's value read through its variable.
        {"anchor.wml",
         wml("<p>Name: <input name=\"n\" value=\"Bo\"/></p><p><anchor>Send it<go href=\"done.xhtml\" "
             "method=\"post\"><postfield name=\"n\" value=\"$(n)\"/><postfield name=\"k\" value=\"1\"/></go>"
             "</anchor></p>"),
         "key Down\nkey Enter\n", "POST", "/page/done.xhtml", urlencoded, "n=Bo&k=1"},
        // The card's soft key: a GET go task puts its postfields in the query.
        {"do.wml",
         wml("<do type=\"accept\" label=\"Search\"><go href=\"done.xhtml\"><postfield name=\"q\" value=\"x y\"/>"
             "</go></do><p>Words of the card.</p>"),
         "key Enter\n", "GET", "/page/done.xhtml?q=x%20y", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Submission s = submit(c.name, c.page, c.script);
        ASSERT_EQ(s.done.size(), 1u) << s.run.text << s.run.errors;
        const Request& r = s.done.back();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        const std::string type = r.header("Content-Type");
        EXPECT_EQ(type.substr(0, c.contentType.size()), c.contentType);
        if (c.contentType.empty()) {
            EXPECT_TRUE(r.body.empty()) << r.body;
        }
        if (c.body == "(multipart)")
            EXPECT_EQ(r.body, multipartBody(type, {{"who", "Ana Bell"}, {"c2", "yes"}, {"go", "Send"}}));
        else
            EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("Content-Length"), c.method == "POST" ? std::to_string(r.body.size()) : "");
        expectLanded(s);
    }
}

namespace {

// Two single selects, a multiple select, a check box and two radio buttons,
// one control a line, focus from the top down in that order.
const std::string kChoices = xhtml(
    "<form action=\"done.xhtml\" method=\"post\">"
    "<p><select name=\"colour\"><option>Red</option><option value=\"g\">Green</option><option>Blue</option>"
    "</select></p>"
    "<p><select name=\"day\"><option>Monday</option><option>Saturday</option><option>Sunday</option></select></p>"
    "<p><select name=\"tags\" multiple=\"multiple\"><option>a</option><option selected=\"selected\">b</option>"
    "<option>c</option></select></p>"
    "<p><input type=\"checkbox\" name=\"cb\" value=\"1\"/> box</p>"
    "<p><input type=\"radio\" name=\"r\" value=\"x\" checked=\"checked\"/> x</p>"
    "<p><input type=\"radio\" name=\"r\" value=\"y\"/> y</p>"
    "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>");

}  // namespace

// A single select's list takes the arrows, Enter and a tap on a row; a
// multiple select's check list takes two options; a check box and a radio
// switch; what the form sends is what was chosen.
TEST(FormsEndToEnd, ChoicesChangeAndTheFormSendsThem) {
    VORLA_START_SCRIPT_PEER();
    const Submission s = submit("choices.xhtml", kChoices,
                                "screenshot before.png\n"
                                "key Enter\nkey Down\nkey Down\nscreenshot list.png\nkey Enter\n"  // Blue
                                "key Down\nkey Enter\nscreenshot days.png\ntap 20 67\n"            // Saturday
                                "key Down\nkey Enter\n"  // the check list of the multiple select
                                "key Enter\nkey Down\nkey Enter\nkey Down\nkey Enter\n"  // a on, b off, c on
                                "screenshot checks.png\nkey SoftLeft\n"
                                "key Down\nkey Enter\n"                                   // the box
                                "key Down\nkey Down\nkey Enter\nscreenshot chosen.png\n"  // y
                                "dump-text chosen.txt\nkey Down\nkey Enter\n");
    ASSERT_EQ(s.done.size(), 1u) << s.run.text << s.run.errors;
    EXPECT_EQ(s.done[0].method, "POST");
    EXPECT_EQ(s.done[0].body, "colour=Blue&day=Saturday&tags=a&tags=c&cb=1&r=y&go=Send");
    expectLanded(s);
    // The boxes show the choices.
    const std::string chosen = vtest::readFile(s.run.file("chosen.txt"));
    for (const char* line : {"Blue\n", "Saturday\n", "a\n", "[x] box\n", "( ) x\n", "(*) y\n"})
        EXPECT_NE(chosen.find(line), std::string::npos) << chosen;

    // Pixels. The controls stand one a line: the selects' boxes 18 px high
    // from y 2, 22 and 42, the radios' 14 px boxes from y 78 and 94.
    platform::SurfacePtr before = s.run.png("before.png"), list = s.run.png("list.png"), days = s.run.png("days.png"),
                         after = s.run.png("chosen.png");
    ASSERT_TRUE(before && list && days && after);
    // The multiple select's check list covers the page, a row 22 pixels
    // high (the 14 px font and 8), its box 10 pixels from x 4: a and c
    // checked (a mark inside), b not; the soft keys' bar at the bottom.
    platform::SurfacePtr checks = s.run.png("checks.png");
    ASSERT_TRUE(checks);
    for (int row = 0; row < 3; ++row) {
        const int y = 22 * row + 11;
        const bool marked = (checks->pixel(9, y) & 0xFFFFFF) != (checks->pixel(6, y) & 0xFFFFFF);
        EXPECT_EQ(marked, row != 1) << row;
    }
    EXPECT_EQ(vtest::inkIn(*checks, 0, 70, 240, 290), 0);  // nothing of the page shows
    EXPECT_GT(vtest::inkIn(*checks, 0, 300, 240, 320), 1000);
    // The open list lies over what is below the box, its highlight on the
    // third row (Blue) after two steps down.
    EXPECT_NE(list->pixel(50, 65) & 0xFFFFFF, list->pixel(50, 47) & 0xFFFFFF);
    EXPECT_NE(list->pixel(50, 65) & 0xFFFFFF, before->pixel(50, 65) & 0xFFFFFF);
    // A checked radio shows its mark inside its box: first x, then y.
    EXPECT_GT(vtest::inkIn(*before, 5, 80, 15, 90), 8);
    EXPECT_EQ(vtest::inkIn(*before, 5, 96, 15, 106), 0);
    EXPECT_EQ(vtest::inkIn(*after, 5, 80, 15, 90), 0);
    EXPECT_GT(vtest::inkIn(*after, 5, 96, 15, 106), 8);
    // The day box shows "Saturday" whole: as wide as the open list shows it
    // on its row, clear of the box's arrow.
    const int boxRight = inkColumns(*after, 0, 22, vtest::kPageRight, 23).second;
    const auto inBox = inkColumns(*after, 5, 25, boxRight - 18, 38);
    const auto inList = inkColumns(*days, 5, 62, boxRight, 74);
    ASSERT_GE(inBox.first, 0);
    EXPECT_EQ(inBox.second - inBox.first, inList.second - inList.first);
}

// The check list by the pen: Cancel forgets a tap's change, Ok keeps the
// taps' changes; the select sends what was confirmed.
TEST(FormsEndToEnd, TheCheckListIsWorkedByThePenAndCancelKeepsTheChoice) {
    VORLA_START_SCRIPT_PEER();
    const std::string form = xhtml(
        "<form action=\"done.xhtml\" method=\"get\"><p><select name=\"tags\" multiple=\"multiple\">"
        "<option>a</option><option selected=\"selected\">b</option><option>c</option></select></p>"
        "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>");
    // Rows are 22 pixels high from the top; Ok is the left half of the
    // bottom bar, Cancel the right.
    const Submission s = submit("taps.xhtml", form,
                                "key Enter\ntap 100 33\nkey SoftRight\n"            // b off, cancelled
                                "key Enter\ntap 100 55\ntap 100 11\ntap 180 310\n"  // c on, a on, Cancel tapped
                                "key Enter\ntap 100 55\ntap 60 310\n"               // c on, Ok tapped
                                "key Down\nkey Enter\n");
    ASSERT_EQ(s.done.size(), 1u) << s.run.text << s.run.errors;
    EXPECT_EQ(s.done[0].target, "/page/done.xhtml?tags=b&tags=c&go=Send");
}

// F2 closes an open list and nothing else: the page stays, unchanged.
TEST(FormsEndToEnd, TheSoftKeyClosesTheListWithoutGoingBack) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("choices.xhtml", kChoices);
    vtest::scriptPeer().setCanned("first.xhtml", xhtml("<p>First page.</p>"));
    const vtest::AppRun r = vtest::runApp(
        vtest::scriptPeer().url("/page/first.xhtml"),
        "open " + vtest::scriptPeer().url("/page/choices.xhtml") + "\nkey Enter\nkey Down\nkey SoftRight\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.text.find("First page."), std::string::npos) << r.text;
    EXPECT_EQ(r.text.substr(0, 4), "Red\n") << r.text;
    EXPECT_EQ(vtest::pageRequests("first.xhtml").size(), 1u);  // no second visit: nothing went back
    platform::SurfacePtr png = r.png();
    ASSERT_TRUE(png);
    EXPECT_EQ(vtest::inkIn(*png, 0, 128, vtest::kPageRight, vtest::kPageBottom),
              0);  // no list left open below the form
}

// Enter opens a text field's editor without blanking the field; moving on by
// keys closes it (the field loses its focus as under a tap), and the form
// sends the value unchanged.
TEST(FormsEndToEnd, TextFieldsKeepTheirValue) {
    VORLA_START_SCRIPT_PEER();
    const std::string page = xhtml(
        "<form action=\"done.xhtml\" method=\"get\"><p><input type=\"text\" name=\"who\" value=\"Ana Bell\"/></p>"
        "<p><input type=\"text\" name=\"other\" value=\"Cy\"/></p>"
        "<p><input type=\"submit\" name=\"go\" value=\"Send\"/></p></form>");
    const Submission s = submit("text.xhtml", page,
                                "screenshot before.png\nkey Enter\nscreenshot editing.png\n"
                                "key Down\nscreenshot left.png\nkey Down\nkey Enter\n");
    ASSERT_EQ(s.done.size(), 1u) << s.run.text << s.run.errors;
    EXPECT_EQ(s.done[0].target, "/page/done.xhtml?who=Ana%20Bell&other=Cy&go=Send");
    expectLanded(s);
    // While the editor is open the edit box lies over the field, in its own
    // background, the value drawn selected in it (more ink than the value
    // alone); once the focus moved on, the field is drawn closed, in the
    // fill of a field never focused.
    platform::SurfacePtr before = s.run.png("before.png"), editing = s.run.png("editing.png"),
                         left = s.run.png("left.png");
    ASSERT_TRUE(before && editing && left);
    const int value = vtest::inkIn(*before, 4, 3, 230, 21);
    EXPECT_GT(value, 30);
    EXPECT_GT(vtest::inkIn(*editing, 4, 3, 230, 21), value);
    EXPECT_NE(editing->pixel(200, 10) & 0xFFFFFF, before->pixel(200, 10) & 0xFFFFFF);
    EXPECT_NE(before->pixel(100, 10) & 0xFFFFFF, before->pixel(100, 34) & 0xFFFFFF);  // focused, not focused
    EXPECT_EQ(left->pixel(100, 10) & 0xFFFFFF, before->pixel(100, 34) & 0xFFFFFF);
}

// Picking a WML option runs its onpick: the option's own address, or the go
// task of its onpick event. An option without one changes the choice only.
TEST(FormsEndToEnd, WmlOnpickRuns) {
    VORLA_START_SCRIPT_PEER();
    const std::string deck =
        wml("<p>Pick: <select name=\"s\"><option value=\"a\">Stay</option>"
            "<option value=\"b\" onpick=\"done.xhtml?via=own\">Own</option>"
            "<option value=\"c\"><onevent type=\"onpick\"><go href=\"done.xhtml\" method=\"post\">"
            "<postfield name=\"via\" value=\"task\"/></go></onevent>Task</option></select></p>");
    struct Case {
        const char* script;
        std::string method, target, body;
    } cases[] = {
        {"key Enter\nkey Down\nkey Enter\n", "GET", "/page/done.xhtml?via=own", ""},
        {"key Enter\nkey Down\nkey Down\nkey Enter\n", "POST", "/page/done.xhtml", "via=task"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const Submission s = submit("pick.wml", deck, c.script);
        ASSERT_EQ(s.done.size(), 1u) << s.run.text << s.run.errors;
        EXPECT_EQ(s.done.back().method, c.method);
        EXPECT_EQ(s.done.back().target, c.target);
        EXPECT_EQ(s.done.back().body, c.body);
        expectLanded(s);
    }
    // The first option only changes the choice: the deck stays, showing it.
    const Submission stay = submit("pick.wml", deck, "key Enter\nkey Down\nkey Up\nkey Enter\n");
    EXPECT_EQ(stay.run.status, 0) << stay.run.errors;
    EXPECT_NE(stay.run.text.find("Pick: Stay\n"), std::string::npos) << stay.run.text;
}

// An option's onpick that opens another card of the deck: the select's
// variable holds the choice when that card shows it, and an address of the
// onpick reads it too.
TEST(FormsEndToEnd, TheSelectsVariableIsSetBeforeItsOnpickRuns) {
    VORLA_START_SCRIPT_PEER();
    const std::string deck =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
        "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n<wml><card id=\"c\" title=\"Deck\">"
        "<p>Pick: <select name=\"s\"><option value=\"a\">Stay</option>"
        "<option value=\"red\" onpick=\"#shown\">Red</option>"
        "<option value=\"blue\" onpick=\"done.xhtml?got=$(s)\">Blue</option></select></p></card>"
        "<card id=\"shown\" title=\"Shown\"><p>You picked $(s).</p></card></wml>";
    const Submission card = submit("vars.wml", deck, "key Enter\nkey Down\nkey Enter\n");
    EXPECT_EQ(card.run.status, 0) << card.run.errors;
    EXPECT_EQ(card.run.text, "You picked red.\n");
    const Submission sent = submit("vars.wml", deck, "key Enter\nkey Down\nkey Down\nkey Enter\n");
    ASSERT_EQ(sent.done.size(), 1u) << sent.run.text << sent.run.errors;
    EXPECT_EQ(sent.done.back().target, "/page/done.xhtml?got=blue");
}

// A value put into an onpick or ontimer address is escaped as in any other
// address: its blank, '&' and '#' reach the server as one query value.
TEST(FormsEndToEnd, AVariableInAnOnpickOrOntimerAddressIsEscaped) {
    VORLA_START_SCRIPT_PEER();
    const std::string head =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
        "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n<wml>";
    const std::string pick = head +
                             "<card id=\"c\" title=\"Deck\"><p>Pick: <select name=\"s\">"
                             "<option value=\"a\">Stay</option>"
                             "<option value=\"x y&amp;z#w\" onpick=\"done.xhtml?got=$(s)\">Odd</option>"
                             "</select></p></card></wml>";
    // The link sets the variable and opens the card whose timer sends it.
    const std::string timer = head +
                              "<card id=\"c\" title=\"Deck\"><p><anchor>Wait<go href=\"#t\">"
                              "<setvar name=\"v\" value=\"x y&amp;z#w\"/></go></anchor></p></card>"
                              "<card id=\"t\" title=\"Timer\" ontimer=\"done.xhtml?got=$(v)\">"
                              "<timer value=\"5\"/><p>Soon.</p></card></wml>";
    const struct {
        const char* name;
        const std::string& deck;
        const char* script;
    } cases[] = {{"pickodd.wml", pick, "key Enter\nkey Down\nkey Enter\n"},
                 {"timer.wml", timer, "key Enter\nwait 2000\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Submission s = submit(c.name, c.deck, c.script);
        ASSERT_EQ(s.done.size(), 1u) << s.run.text << s.run.errors;
        EXPECT_EQ(s.done.back().target, "/page/done.xhtml?got=x%20y%26z%23w");
        expectLanded(s);
    }
}

// The deck's variables (what its fields hold) are there on its other card
// whichever road leads to it: a plain link, an anchor with a go task, the
// card's accept button.
TEST(FormsEndToEnd, AnotherCardOfTheDeckReadsTheFieldsWhicheverRoadLeadsThere) {
    VORLA_START_SCRIPT_PEER();
    const std::string fields =
        "<p>Name: <input name=\"name\"/><br/>Drink: <select name=\"choice\">"
        "<option value=\"tea\">Tea</option><option value=\"milk\">Milk</option></select><br/>";
    const std::string second = "<card id=\"second\" title=\"Second\"><p>Hello $(name), you chose $(choice).</p></card>";
    const std::string head =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
        "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n<wml><card id=\"first\" title=\"First\">";
    // Type the name, pick Milk, then go on by the road.
    const std::string fill = "text Bob\nkey Down\nkey Enter\nkey Down\nkey Enter\n";
    const struct {
        const char* name;
        std::string deck, script;
    } roads[] = {
        {"link.wml", head + fields + "<a href=\"#second\">Next</a></p></card>" + second + "</wml>",
         fill + "key Down\nkey Enter\n"},
        {"anchor.wml", head + fields + "<anchor>Next<go href=\"#second\"/></anchor></p></card>" + second + "</wml>",
         fill + "key Down\nkey Enter\n"},
        {"accept.wml",
         head + fields + "</p><do type=\"accept\" label=\"Next\"><go href=\"#second\"/></do></card>" + second +
             "</wml>",
         fill + "key Down\nkey Enter\n"},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        vtest::scriptPeer().setCanned(road.name, road.deck);
        const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/") + road.name, road.script);
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_NE(r.text.find("Hello Bob, you chose milk."), std::string::npos) << r.text;
    }
}

// Save Page is offered on an XHTML page as on a deck: its bytes are kept.
TEST(FormsEndToEnd, SavePageIsOfferedOnAnXhtmlPage) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("plain.xhtml", xhtml("<p>A page to keep.</p>"));
    // The menu on the soft key, its fifth row "Tools" and its submenu.
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/plain.xhtml"),
                                          "key SoftLeft\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\n"
                                          "key Enter\ndump-text menu.txt\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string menu = vtest::readFile(r.file("menu.txt"));
    EXPECT_NE(menu.find("\nSave Page\n"), std::string::npos) << menu;
}

// A POST whose answer is a plain HTML page (not mobile markup) is shown as
// it comes: the form is never sent a second time to fetch it again.
TEST(FormsEndToEnd, APostAnsweredWithPlainHtmlIsSentOnce) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned("plain.html", "<html><body><p>Plain answer.</p></body></html>");
    vtest::scriptPeer().setCanned("toplain.xhtml",
                                  xhtml("<form action=\"plain.html\" method=\"post\"><p><input type=\"text\" "
                                        "name=\"q\" value=\"once\"/><input type=\"submit\" value=\"Go\"/></p>"
                                        "</form>"));
    const vtest::AppRun r = vtest::runApp(vtest::scriptPeer().url("/page/toplain.xhtml"), "key Down\nkey Enter\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::vector<Request> posts = vtest::pageRequests("plain.html");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].body, "q=once");
    EXPECT_NE(r.text.find("Plain answer.\n"), std::string::npos) << r.text;
}

// A multiple select with nothing chosen reads "(Multiple)" whole: its box
// looks exactly as a single select's whose chosen option is that text.
TEST(FormsEndToEnd, AMultipleSelectWithNothingChosenShowsAllOfMultiple) {
    VORLA_START_SCRIPT_PEER();
    vtest::scriptPeer().setCanned(
        "multi-none.xhtml",
        xhtml("<form action=\"done.xhtml\"><p><select name=\"t\" multiple=\"multiple\"><option>a</option>"
              "<option>b</option></select></p></form>"));
    vtest::scriptPeer().setCanned("single-multi.xhtml",
                                  xhtml("<form action=\"done.xhtml\"><p><select name=\"t\"><option>(Multiple)</option>"
                                        "<option>b</option></select></p></form>"));
    const vtest::AppRun multi = vtest::runApp(vtest::scriptPeer().url("/page/multi-none.xhtml"));
    const vtest::AppRun single = vtest::runApp(vtest::scriptPeer().url("/page/single-multi.xhtml"));
    ASSERT_EQ(multi.status, 0) << multi.errors;
    ASSERT_EQ(single.status, 0) << single.errors;
    platform::SurfacePtr a = multi.png(), b = single.png();
    ASSERT_TRUE(a && b);
    int differ = 0, ink = 0;
    for (int y = 0; y < vtest::kPageBottom; ++y)
        for (int x = 0; x < vtest::kPageRight; ++x) {
            differ += (a->pixel(x, y) & 0xFFFFFF) != (b->pixel(x, y) & 0xFFFFFF);
            ink += (a->pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        }
    EXPECT_GT(ink, 100);  // the box is there
    EXPECT_EQ(differ, 0);
}

namespace {

// Pixels of the colour in the page's band (the bars left out).
int colourInPage(const platform::Surface& s, uint32_t rgb) {
    int n = 0;
    for (int y = 0; y < vtest::kPageBottom; ++y)
        for (int x = 0; x < vtest::kPageRight; ++x) n += (s.pixel(x, y) & 0xFFFFFF) == rgb;
    return n;
}

// The list's highlight in the default skin (its focused-row fill).
constexpr uint32_t kHighlight = 0x3366CC;

}  // namespace

// A select low on the screen opens its list upward: the highlight stays in
// view as the arrows move it down the options, Enter takes the one shown,
// and a tap on a row above the box takes that row. The same in Settings,
// where the right soft key's list stands at the foot of the page.
TEST(FormsEndToEnd, AListLowOnTheScreenOpensUpwardWithItsHighlightInView) {
    VORLA_START_FIXTURE_SITE();
    // The box stands at y 210 to 226 under 13 lines of text; the list, 7
    // rows of 18 px at most and its frame, lies from y 82 up to the box:
    // the second row ("Option 2") from y 101.
    const vtest::AppRun r = vtest::runApp(vtest::fixtureUrl("lowselect.xhtml"),
                                          "key Down\nkey Enter\nkey Down\nkey Down\nkey Down\nkey Down\nkey Down\n"
                                          "screenshot six.png\nkey Enter\ndump-text six.txt\n"
                                          "key Enter\ntap 40 110\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(vtest::readFile(r.file("six.txt")).find("Line 13\nOption 6\n"), std::string::npos)
        << vtest::readFile(r.file("six.txt"));
    EXPECT_NE(r.text.find("Line 13\nOption 2\n"), std::string::npos) << r.text;
    const platform::SurfacePtr six = r.png("six.png");
    ASSERT_TRUE(six);
    EXPECT_GT(colourInPage(*six, kHighlight), 500);

    // Settings > General Settings, the last select focused ("Right
    // Soft-Key"), opened: its highlighted row on the screen.
    std::string script = vtest::menuPath(6, {0});
    for (int i = 0; i < 80; ++i) script += "key Down\n";
    script += "key Enter\nkey Down\nscreenshot soft.png\nkey Escape\n";
    const vtest::AppRun s = vtest::runApp(vtest::fixtureUrl("second.xhtml"), script);
    ASSERT_EQ(s.status, 0) << s.errors;
    const platform::SurfacePtr soft = s.png("soft.png");
    ASSERT_TRUE(soft);
    EXPECT_GT(colourInPage(*soft, kHighlight), 500);
}
