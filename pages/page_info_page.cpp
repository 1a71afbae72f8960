/*
 * Builds two internal pages purely from the parameters of their own address. The information page
 * lists three known addresses and can copy each one; a single table drives both the display and
 * the copying. The error page lists whatever names and values it was given. Both show values
 * through addValue, which decides between link and plain text.
 */
#include "pages/page_info_page.h"

#include "layout/popup_menu.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/button_bar.h"
#include "platform/command_ids.h"
#include "platform/command_payloads.h"
#include "pages/page_parts.h"
#include "shell/edit_box_handler.h"
#include "support/string_tokenizer.h"
#include "support/shell_services.h"

namespace {

// The verbs must match the menu addresses in buildPage, since onScript finds the parameter to copy
// by them.
const struct {
    const char16_t* heading;
    const char16_t* param;
    const char16_t* verb;
} kAddresses[] = {
    {u"Page URL:", u"pageurl", u"copypageurl"},
    {u"Image URL:", u"imgurl", u"copypicurl"},
    {u"Link URL:", u"linkurl", u"copylinkurl"},
};

// Values come from the address, which any page can make: only web addresses
// become links, anything else (the program's own "ext:" addresses among
// them) is shown as text.
void addValue(MTypeSet* ts, const CString& value, int color) {
    if (value.StartsWithNoCase(u"http://") || value.StartsWithNoCase(u"https://"))
        ts->addLink(value, value, color);
    else if (!value.IsEmpty()) {
        // Zero or a negative colour means the current one; push and pop share the test and so stay
        // balanced.
        if (color > 0) ts->pushColor(color);
        ts->appendText(value);
        if (color > 0) ts->popColor(false);
    }
}

}  // namespace

void MProperPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->localPage = 1;
    ts->setPageTitle(CString(u"Page information"));
    for (const auto& a : kAddresses) {
        ts->addVerticalGap(4);
        ts->addBoxedBlock(0xF4F4F4, 1, 1, 0xC8C8C8, 2, 4);
        ts->setBold();
        ts->appendText(CString(a.heading));
        ts->popFont();
        ts->addVerticalGap(2);
        ts->newLine();
        // A missing parameter gives an empty value, so its heading stands over a blank line.
        const CString& value = getSession()->getOrEmpty(CString(a.param));
        addValue(ts, value, -1);
        ts->newLine();
        ts->endBlock();
    }
    static const MPopupMenuRow menu[] = {
        {u"Copy Page URL", u"ext:script:copypageurl", kNoCommand},
        {u"Copy Image URL", u"ext:script:copypicurl", kNoCommand},
        {u"Copy Link URL", u"ext:script:copylinkurl", kNoCommand},
        {nullptr, nullptr, kNoCommand},
    };
    setPageMenu(ts, menu);
    addMenuAndBackBar(ts);
}

// Returns 1 for any address, matched or not.
int MProperPage::onScript(const CString& url, MZoneListener* host) {
    const FieldRecord f = splitFields(url, false);
    for (const auto& a : kAddresses)
        if (f.field[2] == a.verb && host) {
            CString text = getSession()->getOrEmpty(CString(a.param));
            // The argument points to a local string, so it is valid only while sendCommand runs.
            host->sendCommand(cmd::kCopyText, commandArgument<cmd::kCopyText>(&text));
        }
    return 1;
}

// Names pass through addValue too, so a name that is a web address becomes a link. Without
// parameters only the button bar is left.
void MErrorPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->localPage = 1;
    ts->setPageTitle(CString(u"Error"));
    const MPageSession* session = getSession();
    for (int i = 0; i < session->count(); ++i) {
        addValue(ts, session->nameAt(i), 0xFF0000);
        ts->appendText(CString(u": "));
        addValue(ts, session->valueAt(i), -1);
        ts->newLine();
    }
    static const MBtnItemRecord bar[] = {
        {u"Back", nullptr, cmd::kBack, -1, 0},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}
