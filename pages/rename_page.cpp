/*
 * Shows a one-field form filled with the session's "org" name and turns the OK word into a rename
 * address for the page behind it. The name is checked when OK is chosen, not while it is typed,
 * and a refused name leaves the form open.
 */
#include "pages/rename_page.h"

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/button_bar.h"
#include "platform/command_ids.h"
#include "pages/page_parts.h"
#include "shell/ui_app.h"
#include "support/text_codec.h"
#include "support/shell_services.h"

namespace {
// Cyrillic letters, so this label does not compare equal to a Latin "OK".
constexpr const char16_t* kOk = u"\u041E\u041A";
}

bool MRenamePage::acceptableName(const CString& name) {
    // The length is counted in UTF-16 units, the same limit the text field is given.
    if (name.IsEmpty() || name.GetLength() > kMaxName || name == u"." || name == u"..") return false;
    for (char16_t c : name.view())
        if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'/' || c == u'>' || c == u'<' || c == u':' || c == u'*' ||
            c == u'?' || c == u'"' || c == u'|')
            return false;
    return true;
}

void MRenamePage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->localPage = 1;
    ts->setPageTitle(CString(u"Rename"));
    ts->appendText(CString(u"New file name:"));
    ts->newLine();
    ts->addTextField(CString(u"name"), getSession()->getOrEmpty(CString(u"org")), 0, kMaxName, false, -1);
    static const MPopupMenuRow menu[] = {
        {kOk, u"ext:script:ok", kNoCommand},
        {u"Cancel", u"ext:script:cancel", kNoCommand},
        {nullptr, nullptr, kNoCommand},
    };
    setPageMenu(ts, menu);
    static const MBtnItemRecord bar[] = {
        {kOk, u"ext:script:ok", -1, 6, 2},
        {u"Cancel", nullptr, cmd::kBack, 7, 2},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

int MRenamePage::onScript(const CString& url, MZoneListener* host) {
    if (!url.StartsWith(u"ext:script:") || !host) return -1;
    CString name;
    if (url == u"ext:script:ok" && getPage()) getPage()->getFieldValue(CString(u"name"), name);
    const CString original = getSession()->getOrEmpty(CString(u"org"));
    // Cancel and an unchanged name both end here, before the check, so an old name that would be
    // refused can still be kept.
    if (url != u"ext:script:ok" || name == original) {
        host->sendCommand(cmd::kBack, 0);
        return 1;
    }
    if (!acceptableName(name)) {
        AppMessageBox(CString(u"The file name cannot contain \\ / : * ? \" < > | or be . or .."), CString(u"Tips"),
                      BoxKind::kOk);
        return 1;
    }
    // Encoded so that characters such as '%' or a space survive inside the address.
    host->openUrl(CString(u"ext:>>ext:back>>ext:script:rename:") + urlEncode(name.view()));
    return 1;
}
