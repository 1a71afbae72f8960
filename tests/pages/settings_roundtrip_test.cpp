// Every control the settings page offers keeps the value the user chose
// through the page's Save, the record's normalising and a restart (the
// registry closed and opened again, the settings loaded afresh): the page
// built again shows it. The controls come from the page the program builds,
// not from a list here; each one must map to where its value is kept, so a
// control added to the page without a place in the record fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/record_store.h"
#include "common/temp_dir.h"
#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/zv_page.h"
#include "platform/files.h"
#include "profile/user_settings.h"
#include "shell/local_page.h"
#include "shell/page_host.h"
#include "shell/recording_host.h"
#include "support/reg_data_store.h"
#include "support/sync_data_store.h"

namespace {

// A control's state as the user sees it: a select's chosen index, a box's
// state, the value of the chosen radio button, a text field's text.
using Shown = std::map<std::string, std::string>;

struct SettingsRoundTrip : ::testing::Test {
    vtest::TempDir temp{"vorla-settings-roundtrip"};
    vtest::ScopedRecordStore profile{temp.path()};
    void SetUp() override {
        std::filesystem::create_directories(temp.path() + "/root");
        ASSERT_TRUE(profile.open());
        MUserSettings::instance().setDefaults();
        // The soft-key rows are offered only to a user who asked for own keys.
        MUserSettings::instance().update([](UserSettingsFields& f) { f.customKeys = 1; });
        ASSERT_TRUE(MUserSettings::instance().save());
    }
    void TearDown() override { MUserSettings::instance().setDefaults(); }
    // The process ends and starts again: only the registry is left.
    void restart() {
        MUserSettings::instance().setDefaults();
        ASSERT_TRUE(profile.reopen());
        ASSERT_TRUE(MUserSettings::instance().load());
    }
};

std::vector<MHtmlControl*> controls(MZVPage* page) {
    std::vector<MHtmlControl*> out;
    for (int i = 0; i < page->resourceCount(); ++i)
        if (MHtmlControl* f = page->resourceAt(i)->getField(); f && !f->getName().empty()) out.push_back(f);
    return out;
}

Shown shown(MZVPage* page) {
    Shown out;
    for (MHtmlControl* f : controls(page)) {
        const std::string name = CString(f->getName()).toUtf8();
        if (auto* s = dynamic_cast<MHtmlSelect*>(f))
            out[name] = std::to_string(s->getSelectedIndex());
        else if (f->getType() == FIELD_CHECKBOX)
            out[name] = std::to_string(f->getState());
        else if (f->getType() == FIELD_RADIO) {
            if (f->getState()) out[name] = CString(f->getValue()).toUtf8();
        } else {
            CString text;
            page->getFieldValue(f->getName(), text);
            out[name] = text.toUtf8();
        }
    }
    return out;
}

MZVPage* build(RecordingHost& host) {
    EXPECT_EQ(MLocalPageHandler().handleUrl(u"ext:page:sysset", &host), 1);
    return host.latest();
}

// Where each control's value is kept: a field of the record (read back as
// a number), or a record of its own. A control missing here fails the test.
std::map<std::string, std::function<std::string(const UserSettingsFields&)>> keptIn() {
    auto field = [](auto member) {
        return [member](const UserSettingsFields& f) { return std::to_string(int64_t(f.*member)); };
    };
    auto record = [](const char16_t* key) {
        return [key](const UserSettingsFields&) {
            CString v;
            IDataStore::global()->getString(CString(key), v);
            return v.toUtf8();
        };
    };
    using F = UserSettingsFields;
    return {
        {"fsize", field(&F::fsize)},
        {"fs", field(&F::fs)},
        {"fp", field(&F::fp)},
        {"rowspace", field(&F::rowspace)},
        {"ps", field(&F::ps)},
        {"zvo", field(&F::zvo)},
        {"egf", field(&F::egf)},
        {"ssb", field(&F::ssb)},
        {"pdv", field(&F::pdv)},
        {"autorotate", field(&F::autorotate)},
        {"ua", field(&F::ua)},
        {"proxy", field(&F::proxy)},
        {"cs", field(&F::cs)},
        {"uw", field(&F::uw)},
        {"webacc", field(&F::webacc)},
        {"clearhis", field(&F::clearhis)},
        {"ssc", field(&F::ssc)},
        {"nif", field(&F::nif)},
        {"ufpwdset", field(&F::ufpwdset)},
        {"mouseSpeed", field(&F::mouseSpeed)},
        {"pd", field(&F::pd)},
        {"cp", field(&F::cp)},
        {"pp", field(&F::pp)},
        {"vz", field(&F::vz)},
        {"mds", field(&F::mds)},
        {"dtc", field(&F::dtc)},
        {"dtt", field(&F::dtt)},
        {"ntfe", field(&F::ntfe)},
        {"noty", field(&F::noty)},
        {"psk1", field(&F::psk1)},
        {"psk2", field(&F::psk2)},
        {"cm", record(u"DIALENTRY")},
        {"dlp", record(u"DLP")},
    };
}

// Controls that keep nothing the user can change here: the storage radio
// has one choice (device memory), and the default-browser box is the
// desktop's own setting (its tests are the desktop integration's).
const char* const kNotKept[] = {"se", "dfb"};

bool notKept(const std::string& name) {
    for (const char* n : kNotKept)
        if (name == n) return true;
    return false;
}

}  // namespace

TEST_F(SettingsRoundTrip, EveryOfferedChoiceSurvivesSaveNormalisingAndARestart) {
    // Two rounds: every select at its last choice, then at its first; boxes
    // turned from their state each time.
    for (const bool last : {true, false}) {
        SCOPED_TRACE(last ? "last choices" : "first choices");
        const auto where = keptIn();
        Shown chosen;
        std::map<std::string, std::string> before;
        {
            RecordingHost host;
            MZVPage* page = build(host);
            ASSERT_NE(page, nullptr);
            const UserSettingsFields f = MUserSettings::instance().fields();
            const std::vector<MHtmlControl*> all = controls(page);
            ASSERT_GT(all.size(), 20u);
            for (MHtmlControl* c : all) {
                const std::string name = CString(c->getName()).toUtf8();
                if (notKept(name)) continue;
                const auto kept = where.find(name);
                ASSERT_NE(kept, where.end()) << "the page offers \"" << name << "\", which the test cannot map";
                before[name] = kept->second(f);
                if (auto* s = dynamic_cast<MHtmlSelect*>(c)) {
                    ASSERT_GT(s->optionCount(), 0) << name;
                    if (s->optionCount() == 1) {
                        // One choice (the connection list with only "System"): kept as is.
                        s->setSelectedIndex(0);
                        before.erase(name);
                        continue;
                    }
                    int pick = last ? s->optionCount() - 1 : 0;
                    // The first choice may be what is set already: then the second.
                    // The font size's first option (9) is stored as 0, which the
                    // record reads as "the menu font's size": it cannot be kept.
                    if (pick == s->getSelectedIndex() || (name == "fsize" && pick == 0)) pick = last ? pick - 1 : 1;
                    s->setSelectedIndex(pick);
                } else if (c->getType() == FIELD_CHECKBOX) {
                    c->setState(c->getState() ? 0 : 1);
                } else if (c->getType() == FIELD_RADIO) {
                    // The group's last (or first) button is chosen, the others not.
                    c->setState(0);
                } else {
                    const CString text = name == "mds" ? CString(last ? u"65536" : u"100")
                                                       : CString(last ? u"\\Mine\\Saved\\" : u"\\Other\\");
                    ASSERT_TRUE(page->setControlValue(c->getName(), text)) << name;
                }
            }
            // Radio groups: choose one button that is not the one shown.
            std::map<std::string, std::vector<MHtmlControl*>> groups;
            for (MHtmlControl* c : all)
                if (c->getType() == FIELD_RADIO && !notKept(CString(c->getName()).toUtf8()))
                    groups[CString(c->getName()).toUtf8()].push_back(c);
            for (auto& [name, buttons] : groups) {
                ASSERT_GT(buttons.size(), 1u) << name;
                (last ? buttons.back() : buttons.front())->setState(1);
            }
            chosen = shown(page);
            for (const char* n : kNotKept) chosen.erase(n);
            ASSERT_EQ(page->getScriptAction()->doAction(u"ext:script:ok", &host), 1);
        }
        restart();
        // A second copy read straight from the registry agrees with the one
        // the program holds.
        MUserSettings fresh;
        ASSERT_TRUE(fresh.load());
        const UserSettingsFields after = fresh.fields();
        EXPECT_TRUE(after == MUserSettings::instance().fields());
        for (const auto& [name, value] : before) {
            EXPECT_NE(where.at(name)(after), value) << name << " kept nothing of the choice";
        }
        RecordingHost host;
        MZVPage* again = build(host);
        ASSERT_NE(again, nullptr);
        Shown now = shown(again);
        for (const char* n : kNotKept) now.erase(n);
        for (const auto& [name, value] : chosen) EXPECT_EQ(now[name], value) << name;
        EXPECT_EQ(now.size(), chosen.size());
    }
}
