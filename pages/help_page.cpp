/*
 * Fills the help page from top to bottom: logo, version, gesture and feature rows, then the
 * contacts. Fixed texts go through row, while the two contacts come from setting and are tested
 * before anything is added for them. The type set works as a stack of fonts and colours, so what
 * is pushed for one piece of text has to be popped before the next.
 */
#include "pages/help_page.h"

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/button_bar.h"
#include "render/ui_resources.h"
#include "platform/command_ids.h"
#include "pages/start_page.h"
#include "support/reg_data_store.h"
#include "support/shell_services.h"

namespace {

constexpr int kLogoImage = 8;

// Stays empty if the key cannot be had. Trimming makes a value of blanks count as unset, and keeps
// a stray space from failing the tests in buildPage.
CString setting(const char16_t* name) {
    MRegKey key;
    CString value;
    if (key.create(MRegKey::kDefaultSubkey)) key.getString(CString(name), value);
    value.Trim();
    return value;
}

// Digits, '+', '*', '#' and '-' only: the number becomes a dialling address.
bool dialable(const CString& number) {
    // An empty number is refused, which hides the whole contact block when none is set. "800-100"
    // passes; "800 100" does not, because of the space.
    if (number.IsEmpty() || number.GetLength() > 32) return false;
    for (char16_t c : number.view())
        if (!(c >= u'0' && c <= u'9') && c != u'+' && c != u'*' && c != u'#' && c != u'-') return false;
    return true;
}

// Only the term is bold and coloured: font and colour are both popped before the text is added,
// and a missing pop would carry the style into all later rows.
void row(MTypeSet* ts, const char16_t* term, const char16_t* text, int colour) {
    ts->pushColor(colour);
    ts->setBold();
    ts->appendText(CString(term));
    ts->popFont();
    ts->popColor(false);
    ts->newLine();
    ts->appendText(CString(text));
    ts->newLine();
}

}  // namespace

void MHelpPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->localPage = 1;
    page->request().url = u"ext:page:help";
    ts->setPageTitle(CString(u"System Help"));
    const MUiResourceEntry& logo = MUiResources::instance().entry(kLogoImage);
    // Without image data the page simply starts with the version line.
    if (logo.png) ts->addImageFromBuffer(logo.png, int(logo.size), false);
    ts->setBold();
    ts->newLine();
    ts->appendText(CString(u"Version:") + kFullVersion);
    ts->popFont();
    ts->newLine();
    ts->addLineRegion(0, 1);
    row(ts, u"Slide to the left", u"Back", 0x005CDC);
    row(ts, u"Slide to the right", u"Forward", 0x005CDC);
    row(ts, u"Long by page", u"Shortcut menu", 0x005CDC);
    row(ts, u"Bookmark succession", u"Imports the shortcuts of your desktop folder", 0x029609);
    row(ts, u"Synchronization Manager", u"From the local to the server bookmarks", 0x029609);
    row(ts, u"Pen selection Mode", u"In this mode, the page text can be selected", 0x029609);
    const CString helpUrl = setting(kHelpUrlValue);
    const CString phone = setting(kPhoneValue);
    // The scheme is compared without regard to case. An address with no scheme, or another one,
    // gets no link.
    if (helpUrl.StartsWithNoCase(u"http://") || helpUrl.StartsWithNoCase(u"https://")) {
        ts->addLink(CString(u"More help "), helpUrl, 0x0000FF);
        ts->newLine();
    }
    // Label, number and service hours depend on this one test, so the hours never appear without a
    // number to call.
    if (dialable(phone)) {
        ts->appendText(CString(u"Contact Customer Service"));
        ts->newLine();
        ts->appendText(CString(u"Phone "));
        ts->addLink(phone, CString(u"ext:tel/") + phone, -1);
        ts->newLine();
        ts->addLineRegion(0, 1);
        ts->pushColor(0x7D7D7D);
        ts->appendText(CString(u"Time 9:00 - 22:00"));
        ts->popColor(false);
    }
    static const MBtnItemRecord bar[] = {
        {u"Back", nullptr, cmd::kBack, -1, 0},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}
