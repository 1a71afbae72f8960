/*
 * Typesets the search form and carries out its script words. buildPage loads the engine list and
 * the chosen index, and the later handlers work on these two members, so an engine number is valid
 * only for the list of the latest build. Choosing an engine or a recent word changes the controls
 * in place and repaints; clearing the history reloads the page. A search leaves by one of two
 * ways, depending on whether the session has a "cdkey": the template is filled here, or the
 * application context records the words and supplies the address.
 */
#include "pages/search_page.h"

#include "layout/input_controls.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/button_bar.h"
#include "render/skin.h"
#include "pages/block_controls.h"
#include "platform/command_ids.h"
#include "shell/page_host.h"
#include "pages/search_controls.h"
#include "profile/user_lists.h"
#include "profile/user_settings.h"
#include "support/shell_services.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

namespace {

// A missing session reads like a missing value, so callers test only for the empty string.
CString sessionValue(MPageSession* session, const char16_t* name) {
    return session ? session->getOrEmpty(CString(name)) : CString();
}

// Does nothing for a null host or one that is not an MPageHost.
void repaint(MZoneListener* host) {
    if (auto* ph = dynamic_cast<MPageHost*>(host)) ph->repaint();
}

}  // namespace

void MSearchPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->internalPage = 1;
    ts->setPageTitle(CString(u"Search"));
    if (std::shared_ptr<const MSkin> skin = MSkin::current())
        ts->setBackground(int(skin->colour(skin_group::kInternalPages, skin_value::internal_pages::kPageFill)));
    MPageSession* session = getSession();
    const CString cdkey = sessionValue(session, u"cdkey");
    if (cdkey.IsEmpty()) {
        engines_ = MAppContext::searchEngines();
        selected_ = int(MUserSettings::instance().fields().searchEngine);
    } else {
        engines_ = MAppContext::searchEngines(cdkey);
        selected_ = 0;
    }
    // The stored engine number may come from a longer list: 5 with three engines becomes 0. An
    // empty list also gives 0, so code that indexes engines_ must test for emptiness first.
    if (selected_ < 0 || selected_ >= int(engines_.size())) selected_ = 0;

    // A pointer from an earlier build must not survive, and the "searchtype" branch below makes no
    // new block. The engine change handler tests for null.
    block_ = nullptr;
    if (!sessionValue(session, u"searchtype").IsEmpty()) {
        ts->appendText(CString(u"Search the same file name"));
    } else {
        const CString name = engines_.empty() ? CString(kNoEngine) : engines_[size_t(selected_)].name;
        block_ = new MPageBlock(CString(u"engine"), name, IUIApp::instance().getPageFontSize(), 0x000000);
        ts->addControl(block_);
    }
    ts->newLine();
    ts->addVerticalGap(5);
    ts->addTextField(CString(u"txt"), CString(), 1, 256, false, -1);
    page->setControlValue(CString(u"txt"), sessionValue(session, u"text"));
    ts->newLine();

    ts->appendText(CString(u"Recently Input"));
    ts->newLine();
    ts->beginSelect(CString(u"search"), false);
    const std::vector<CString> words = MUserLists::searchWords();
    // Each recent word is both label and value, and picking one sends the word that makes onScript
    // copy it into the text field.
    for (size_t i = 0; i < words.size(); ++i)
        ts->setSelectOption(words[i], words[i], CString(u"ext:script:copysearchvalue"), false);
    ts->selectOptionsFromList(nullptr);
    ts->newLine();
    ts->addVerticalGap(5);

    // One group for all rows of this build, which makes them exclude one another; the controls
    // keep it alive after this function returns.
    auto group = std::make_shared<MSearchEngineControl::Group>();
    for (size_t i = 0; i < engines_.size(); ++i) {
        const MSearchEngine& e = engines_[i];
        // The key is the engine's index in decimal, so the third row reports
        // "ext:script:SearchEngineChange:2", which onScript turns back into an index.
        auto* c =
            new MSearchEngineControl(int(i) == selected_, e.name, CString::formatted(u"%d", int(i)), ts->currentFont(),
                                     group, e.icon.empty() ? nullptr : e.icon.data(), int(e.icon.size()));
        // Only the first row draws a top line; below it, each row's bottom line serves as the next
        // one's top, which avoids double lines.
        c->borderMask = MSearchEngineControl::kBorderLeft | MSearchEngineControl::kBorderRight |
                        MSearchEngineControl::kBorderBottom | (i == 0 ? MSearchEngineControl::kBorderTop : 0);
        ts->addControl(c);
        ts->newLine();
    }

    ts->beginMenu();
    ts->addMenuItem(CString(u"Search"), CString(u"ext:script:ok"));
    ts->addMenuCommand(CString(u"Clear search history"), cmd::kClearSearchHistory);
    ts->attachMenuToPage();
    static const MBtnItemRecord bar[] = {
        {u"Search", u"ext:script:ok", -1, -1, 2},
        {u"Back", nullptr, cmd::kBack, -1, 0},
        {nullptr, nullptr, 0, 0, 0},
    };
    ts->addButtonBarItems(bar, true);
}

void MSearchPage::onBuilt() {
    // The words are what the page is for: its field has the focus, so
    // that what is typed goes there.
    MZVPage* page = getPage();
    // Only the first build moves the focus, so a reload does not pull it away from where the user
    // put it.
    if (!page || buildCount() != 1) return;
    const int32_t was = page->focusIndex;
    // Walks the focusable items from the start, focusing each in turn in order to look at it, and
    // stops at the field "txt". The earlier focus is restored below if no such field turns up.
    for (int i = page->findNextFocusIndex(true, -1); i >= 0; i = page->findNextFocusIndex(true, i)) {
        page->focusIndex = i;
        if (auto* field = dynamic_cast<MTextInputControl*>(page->getFocusedResource());
            field && field->getName() == u"txt")
            return;
    }
    page->focusIndex = was;
}

// Returns 1 on each path, also when nothing could be searched, so the word "ok" counts as handled.
int MSearchPage::search(MZoneListener* host) {
    MZVPage* page = getPage();
    CString words;
    if (!page || !page->getFieldValue(CString(u"txt"), words)) return 1;
    // Must come before the indexing below: selected_ is 0 even for an empty list.
    if (engines_.empty()) {
        IUIApp::instance().messageBox(CString(kNoEngine), CString(u"Search"), BoxKind::kOk);
        return 1;
    }
    // With a "cdkey" the list is a special one, so the choice is not written to the settings,
    // where the number would refer to the ordinary list.
    if (!sessionValue(getSession(), u"cdkey").IsEmpty()) {
        const CString url = MAppContext::fillTemplate(engines_[size_t(selected_)].pattern, urlEncode(words.view()));
        if (host && !url.IsEmpty()) {
            // Back first: sent after the open, it would stop that load.
            host->sendCommand(cmd::kBack, 0);
            host->openUrl(url);
        }
        return 1;
    }
    MAppContext& context = MAppContext::instance();
    MUserSettings& settings = MUserSettings::instance();
    // The settings are saved and the start search refreshed only if the engine differs from the
    // stored one or no search text has been loaded yet. This has to precede saveSValue, which
    // builds the address through the same context.
    if (uint32_t(selected_) != settings.fields().searchEngine || context.startSearch().getText().IsEmpty()) {
        settings.update([chosen = uint32_t(selected_)](UserSettingsFields& f) { f.searchEngine = chosen; });
        settings.save();
        context.startSearchParam();
    }
    const CString url = context.saveSValue(words);
    if (host && !url.IsEmpty()) host->openUrl(url);
    return 1;
}

int MSearchPage::onScript(const CString& url, MZoneListener* host) {
    if (isScriptWord(url, u"ok")) return search(host);
    MZVPage* page = getPage();
    if (isScriptWord(url, u"copysearchvalue")) {
        CString value;
        // The select is looked up first, so a page without one leaves the text field as it was.
        if (page && page->findSelectField(CString(u"search")) && page->getFieldValue(CString(u"search"), value)) {
            page->setControlValue(CString(u"txt"), value);
            repaint(host);
        }
        return 1;
    }
    if (isScriptWord(url, u"SearchEngineChange")) {
        // The index follows the last colon: "ext:script:SearchEngineChange:2" gives "2".
        const CString number = url.Mid(url.ReverseFind(u':') + 1);
        const int64_t index = wtol(number.view());
        // A number from an address: only an engine of the list counts.
        if (index >= 0 && index < int64_t(engines_.size())) {
            // The choice is kept in the page alone until a search without "cdkey" stores it in the
            // settings.
            selected_ = int(index);
            if (block_) block_->text = engines_[size_t(selected_)].name;
            repaint(host);
        }
        return 1;
    }
    return -1;
}

int MSearchPage::onCommand(int id, intptr_t argument, MBrowserZone* window) {
    (void)argument, (void)window;
    // Other commands get -1, the same answer onScript gives to words it does not know.
    if (id != cmd::kClearSearchHistory) return -1;
    MUserLists::clearSearchWords();
    // The list of recent words was typeset from the old history, so the page has to be built again
    // to show it empty.
    reload();
    return 1;
}
