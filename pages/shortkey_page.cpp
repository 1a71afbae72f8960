/*
 * Shows the shortcut key form and stores it in the shared shortcut record. buildPage draws one
 * action list per key, first for single presses and then for combinations with the prefix key, and
 * names each list after its key number. onScript finds the lists again by those names, copies the
 * selections into the record and saves it, or puts the defaults back.
 */
#include "pages/shortkey_page.h"

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/skin.h"
#include "platform/command_ids.h"
#include "pages/page_forms.h"
#include "shell/page_host.h"
#include "profile/shortcut_keys.h"

using namespace page_forms;

namespace {

// The position in this list is the action number kept in the record: base actions first, extra
// ones after them. With 20 base actions, the first extra one would be number 20. Changing the
// order would give stored keys other actions.
std::vector<CString> actionLabels() {
    std::vector<CString> out;
    for (int i = 0; i < MShortcutKeys::baseActionCount(); ++i)
        out.push_back(CString::formatted(u"%s ", CString(MShortcutKeys::baseActionLabel(i))));
    for (int i = 0; i < MShortcutKeys::extraActionCount(); ++i) out.emplace_back(MShortcutKeys::extraActionLabel(i));
    return out;
}

// The name is the only link between this row and the save, which looks the list up by the same
// text.
void keyRow(MTypeSet* ts, int index, const CString& name, const std::vector<CString>& actions, int selected) {
    ts->addHorizontalGap(15);
    ts->appendText(CString(MShortcutKeys::keyLabel(index)));
    ts->addHorizontalGap(4);
    addSelect(ts, name, actions, selected);
    ts->newLine();
}

void rule(MTypeSet* ts) {
    std::shared_ptr<const MSkin> skin = MSkin::current();
    ts->addLineRegion(0, 1,
                      skin ? int(skin->colour(skin_group::kScrollBars, skin_value::scroll_bars::kFramePen)) : 0x808080);
}

}  // namespace

void MShortKeySetPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->request().url = u"ext:page:shortkeyset";
    page->internalPage = 1;
    ts->setPageTitle(CString(u"Shortcuts Settings"));
    const MShortcutKeys::Record& r = MShortcutKeys::instance().record();
    const std::vector<CString> actions = actionLabels();

    ts->setBold();
    ts->appendText(CString(u"Key settings"));
    ts->popFont();
    rule(ts);
    ts->newLine();
    // Eleven single keys, 0 to 10, are offered here. The save loop tries every slot up to
    // kKeyCount and skips names that have no list.
    for (int i = 0; i <= 10; ++i) keyRow(ts, i, CString::formatted(u"single_key%d", i), actions, r.single[i]);

    ts->newLine();
    rule(ts);
    ts->setBold();
    ts->appendText(CString(u"Combination with #"));
    ts->popFont();
    ts->newLine();
    ts->addHorizontalGap(8);
    ts->appendText(CString(u"interval:"));
    ts->addHorizontalGap(4);
    // Starts at the last entry, "Off", and keeps it when the stored interval equals none of the
    // first four.
    int interval = 4;
    for (int i = 0; i < 4; ++i)
        if (r.interval == uint32_t(kIntervals[i])) interval = i;
    ts->beginSelect(CString(u"itime"), false);
    static const char16_t* const kLabels[5] = {u"0.5 s", u"1 s", u"1.5 s", u"2 s", u"Off"};
    for (int i = 0; i < 5; ++i)
        ts->setSelectOption(CString(kLabels[i]), CString::formatted(u"%d", kIntervals[i]), CString(), i == interval);
    ts->selectOptionsFromList(nullptr);
    ts->newLine();
    for (int i = 0; i < MShortcutKeys::kKeyCount; ++i)
        keyRow(ts, i, CString::formatted(u"key%d", i), actions, r.combination[i]);

    ts->beginMenu();
    ts->addMenuItem(CString(u"Save"), CString(u"ext:script:ok"));
    ts->addMenuItem(CString(u"Restore"), CString(u"ext:script:reset"));
    ts->attachMenuToPage();
}

int MShortKeySetPage::onScript(const CString& url, MZoneListener* host) {
    MShortcutKeys& keys = MShortcutKeys::instance();
    // Whole words only: another page's word that holds the letters (a
    // download list's refresh, say) is not a save.
    if (isScriptWord(url, u"ok")) {
        MZVPage* page = getPage();
        if (!page) return 1;
        // This is a reference to the shared record, so the selections take effect in memory
        // straight away; keys.save() then stores them.
        MShortcutKeys::Record& r = keys.record();
        int i = 0;
        // Entries 0 to 3 store their interval, and entry 4, "Off", stores 0.
        if (selectedIndex(page, u"itime", &i)) r.interval = i >= 0 && i < 4 ? uint32_t(kIntervals[i]) : 0;
        // The prefix key has no control on the form; each save sets it to the same key.
        r.prefixKey = MShortcutKeys::keyIndex(120);
        for (int k = 0; k < MShortcutKeys::kKeyCount; ++k)
            if (selectedIndex(page, CString::formatted(u"key%d", k).GetString(), &i)) r.combination[k] = i;
        // Slots past the page's keys keep their actions.
        for (int k = 0; k < MShortcutKeys::kKeyCount; ++k)
            if (selectedIndex(page, CString::formatted(u"single_key%d", k).GetString(), &i)) r.single[k] = i;
        keys.save();
        if (host) host->sendCommand(cmd::kBack, 0);
        return 1;
    }
    if (isScriptWord(url, u"reset")) {
        // The defaults are set and stored before the reload, so the rebuilt lists show them.
        keys.setDefaults();
        keys.save();
        reload();
        if (auto* ph = dynamic_cast<MPageHost*>(host)) ph->repaint();
        return 1;
    }
    return -1;
}
