// Closing a window, or the whole program, while a text field on its page is
// being edited: the page tells the window its editor closes as it goes, so
// the window's pages go before the host they call (the sanitizers of this
// build end the program with a report, and a non-zero status, otherwise).
#include <gtest/gtest.h>

#include "common/app_run.h"
#include "common/peers.h"

namespace {

const char kFieldPage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Field</title></head><body>"
    "<p><a href=\"field.xhtml\">A link first</a></p>"
    "<form action=\"field.xhtml\"><p>Name: <input type=\"text\" name=\"n\" value=\"Ana\"/></p></form>"
    "<p><a href=\"field.xhtml\">A link after</a></p></body></html>";

}  // namespace

TEST(WindowTeardown, AFieldBeingEditedOutlivesNothingItCalls) {
    static vtest::ScriptPeer peer;
    VORLA_START_PEER(peer);
    peer.setCanned("field.xhtml", kFieldPage);
    const std::string page = peer.url("/page/field.xhtml");
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        // The editor is open when the program ends.
        {"quit while editing", "key Down\nkey Enter\n"},
        // Edit, move on, quit.
        {"edit, move on, quit", "key Down\nkey Enter\nkey Down\n"},
        // A second window edits its field and is closed; the first goes on.
        // The window opens from the bottom bar's window button ("New window",
        // the list's last row, starts selected), the page from the address
        // entry (Menu > Open URL, "OK"); the list's second row's close square
        // closes it.
        {"close the window while editing",
         "tap 216 307\nkey Enter\n" + vtest::menuPath(1) + "text " + page +
             "\nkey SoftLeft\nkey Down\nkey Enter\ntap 216 307\ntap 230 258\ndump-text after.txt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vtest::AppRun r = vtest::runApp(page, c.script);
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(r.errors.find("AddressSanitizer"), std::string::npos) << r.errors;
        EXPECT_NE(r.text.find("A link after\n"), std::string::npos) << r.text;
    }
}
