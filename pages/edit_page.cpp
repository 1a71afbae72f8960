/*
 * Shows a page with one text field and hands the edited text on when the user confirms. The
 * request supplies the title, the starting text and the way out: an address format to fill and
 * open, or a command to send. The OK button and the menu key both lead to the same script word, so
 * the answer leaves in onScript alone.
 */
#include "pages/edit_page.h"

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/button_bar.h"
#include "shell/browser_zone.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "shell/edit_box_handler.h"
#include "support/text_codec.h"
#include "support/shell_services.h"

// Puts the encoded text in place of the first "%s", or at the end when there is none: "x=%s&y=1"
// with "cat" gives "x=cat&y=1". The format is cut by hand, so other percent signs in it stay as
// they are.
CString MEditPage::fillFormat(const CString& format, const CString& text) {
    const CString encoded = urlEncode(text.view());
    const int at = format.Find(u"%s");
    if (at < 0) return format + encoded;
    return format.Left(at) + encoded + format.Mid(at + 2);
}

void MEditPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->localPage = 1;
    page->request().url = u"ext:page:editbox";
    ts->setPageTitle(request_.title.IsEmpty() ? CString(u"Edit") : request_.title);
    ts->appendText(request_.title.IsEmpty() ? CString(u"Edit") : request_.title);
    ts->newLine();
    ts->addTextField(CString(u"e"), request_.text, 0, kFieldSize, false, -1);
    static const MBtnItemRecord bar[] = {
        {u"Cancel", nullptr, cmd::kBack, 7, 2},
        {u"\u041E\u041A", u"ext:script:ok", -1, 6, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

int MEditPage::onCommand(int id, intptr_t, MBrowserZone* window) {
    if (id != cmd::kMenuKey || !window || !window->getHost()) return -1;
    window->getHost()->openUrl(CString(u"ext:script:ok"));
    return 1;
}

int MEditPage::onScript(const CString& url, MZoneListener* host) {
    if (url != u"ext:script:ok" || !host) return -1;
    CString text;
    if (MZVPage* page = getPage()) page->getFieldValue(CString(u"e"), text);
    // Everything the answer needs is copied first: going back may let the
    // page (and this object) go.
    const CString target = request_.urlFormat.IsEmpty() ? CString() : fillFormat(request_.urlFormat, text);
    const intptr_t command = request_.commandId;
    // From here on use locals and the host, no members.
    host->sendCommand(cmd::kBack, 0);
    // An address wins over a command; with neither set, confirming just goes back.
    if (!target.IsEmpty()) {
        host->openUrl(target);
    } else if (command != 0) {
        MEditClosedRecord closed{0, command, text};
        host->sendCommand(cmd::kEditClosed, commandArgument<cmd::kEditClosed>(&closed));
    }
    return 1;
}
