/*
 * Builds the general settings form and reads it back, both driven by one static table of rows.
 * buildPage walks the table to add controls filled from the user settings, and save walks it again
 * to copy the controls into a fresh copy of those settings, store it and tell the running
 * application. onScript turns the page menu's links and the form's own actions into calls to save,
 * restore, clearAll, leave and chooseStorage. The download folder, the connection entry and the
 * default browser role live outside the settings record, so their rows and the reset paths handle
 * them separately. A session flag decides where leaving the page leads.
 */
#include "pages/settings_page.h"

#include <algorithm>

#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/user_agent.h"
#include "platform/registry.h"
#include "render/font.h"
#include "render/render_env.h"
#include "render/skin.h"
#include "shell/app_context.h"
#include "platform/command_ids.h"
#include "shell/companion_library.h"
#include "shell/connection_setting.h"
#include "shell/deployment.h"
#include "shell/desktop_integration.h"
#include "pages/page_forms.h"
#include "shell/page_host.h"
#include "shell/ui_app.h"
#include "profile/save_failure.h"
#include "profile/user_settings.h"
#include "net/server_config.h"
#include "support/file_utils.h"
#include "support/reg_data_store.h"
#include "support/string_utils.h"
#include "support/shell_services.h"
#include "support/string_tokenizer.h"
#include "view/soft_key_bars.h"

using namespace page_forms;

namespace {

constexpr const char16_t* kFromDown = u"fromdown";

// An empty stored string counts as not set, so it gives the fallback just as a missing key or a
// missing store does.
CString storedString(const char16_t* key, const CString& fallback) {
    CString v;
    IDataStore* db = IDataStore::global();
    if (db && db->getString(CString(key), v) && !v.IsEmpty()) return v;
    return fallback;
}

// The folder is kept twice, in the data store and in the registry. Each write is skipped by itself
// when its store cannot be opened, and storedString reads back only the data store's copy.
void setFolder(const CString& folder) {
    if (IDataStore* db = IDataStore::global()) db->setString(CString(u"DLP"), folder);
    platform::RegistryKey key;
    if (key.create(platform::RegRoot::LocalMachine, MAppContext::kAppKey)) key.setString(u"ULP", folder);
}

// The record and the connection it names, at once.
void setDialEntry(const CString& name) {
    if (IDataStore* db = IDataStore::global()) db->setString(CString(u"DIALENTRY"), name);
    MConnectionSetting::instance().setName(name);
}

// After every change to the display settings.
void settingsApplied(const UserSettingsFields& f) {
    // The field means "disabled" while the command carries "enabled", hence the flip: egf 0 sends
    // 1 and any other value sends 0.
    MUIApp::instance().sendCommand(cmd::kAnimationSetting, f.egf == 0 ? 1 : 0, nullptr);
    MUIApp::instance().sendCommand(cmd::kSettingsApplied, 0, nullptr);
}

// Only an explicit Yes counts; any other answer leaves the caller's action undone.
bool confirmed(MZVPage* page, const char16_t* question) {
    return askForPage(page, CString(question), CString(u"Tips"), BoxKind::kYesNo) == BoxAnswer::kYes;
}

// A boxed block with its title.
void beginBlock(MTypeSet* ts, const char16_t* title, int fill, int frame) {
    // The block is left open on return, so each call needs a matching endBlock(): from a kEnd row,
    // or from the custom row that opened the block itself.
    ts->addBoxedBlock(fill, 1, 1, frame, 2, 2);
    ts->addHorizontalGap(4);
    ts->setBold();
    ts->appendText(CString(title));
    ts->popFont();
    ts->addHorizontalGap(2);
    ts->newLine();
    ts->addHorizontalGap(3);
}

// The blocks' frames, in the skin's colour.
int frameColour() {
    // The local shared_ptr keeps the skin alive while its colour is read. With no skin loaded a
    // fixed grey stands in, so the page can still be built.
    std::shared_ptr<const MSkin> skin = MSkin::current();
    return skin ? int(skin->colour(skin_group::kScrollBars, skin_value::scroll_bars::kFramePen)) : 0x808080;
}

void label(MTypeSet* ts, const char16_t* text) { ts->appendText(CString(text)); }

// Both ends are included: 6 to 10 gives five strings. A range with from above to gives an empty
// list, so callers that overwrite element 0 need at least one number in the range.
std::vector<CString> numbered(int from, int to, const char16_t* format) {
    std::vector<CString> out;
    for (int i = from; i <= to; ++i) out.push_back(CString::formatted(format, i));
    return out;
}

}  // namespace

// Control characters go first, then slashes are unified, and only then are the outer separators
// added and the elements checked. For example "a/b" becomes "a\b" and then "\a\b\".
CString MSysSetPage::cleanFolder(const CString& text) {
    CString out;
    for (char16_t c : text.view())
        if (c >= 0x20 && c != 0x7F) out += c;
    // A "/" typed is a folder separator too, not a character to drop.
    out.Replace(u"/", u"\\");
    // This has to follow the replacement above, or a typed "/" could be lost as a character that
    // file names cannot hold.
    out = sanitizeFileName(out);
    // Text with nothing left in it becomes a single "\" here, and the next test then adds no
    // second one. An empty result from this function therefore means refusal, not empty input.
    if (out.Left(1) != u"\\") out = CString(u"\\") + out;
    if (out.Right(1) != u"\\") out += u"\\";
    // Every element: none may climb out of the device root.
    for (int start = 1; start < out.GetLength();) {
        int end = out.Find(u'\\', start);
        if (end < 0) end = out.GetLength();
        CString element = out.Mid(start, end - start);
        // Trimmed before the comparison, so ".. " with a trailing blank is refused as well. Only
        // the test copy is trimmed; the returned path keeps its blanks.
        element.Trim();
        if (element == u"..") return CString();
        start = end + 1;
    }
    return out;
}

// One row of the page: what it shows, built from the settings, and what
// a save reads back from it. Blocks open and close between rows.
struct MSysSetPage::Row {
    // kBegin and kEnd must come in pairs around the rows of a block. kSelect and kCheck need name,
    // text, get and put; kCustom needs build. The table uses designated initialisers, which must
    // follow the order in which the members are declared here, so moving a member means reordering
    // the table entries too.
    enum Kind { kBegin, kEnd, kSelect, kCheck, kCustom } kind;
    // The control's name; a block's title.
    const char16_t* name = nullptr;
    // The label before a select, or a box's own text.
    const char16_t* text = nullptr;
    // A select's choices; the stored value is the index plus `offset`.
    std::vector<const char16_t*> choices = {};
    // With offset 1 a stored 2 selects index 1, and index 1 is saved as 2 again. buildPage
    // subtracts the offset and save adds it.
    int offset = 0;
    // A box that is ticked when its field is 0.
    bool inverted = false;
    // get and put are plain function pointers, so only lambdas without captures fit. They serve
    // kSelect and kCheck rows; the other kinds leave them null, and the two loops do not call them
    // there.
    int (*get)(const UserSettingsFields&) = nullptr;
    void (*put)(UserSettingsFields&, int) = nullptr;
    // Rows of their own kind; `save` may be null (nothing to read back).
    void (*build)(MSysSetPage&, MTypeSet*, const UserSettingsFields&) = nullptr;
    // Gets the working copy of the settings, not the stored one. What it writes there takes effect
    // only when the save loop is over and the copy is handed back.
    void (*save)(MSysSetPage&, MZVPage*, UserSettingsFields&) = nullptr;
};

// Fills get and put for one settings field. put casts to the field's own type through decltype, so
// the same macro works for flags and for integers of different widths.
#define SETTINGS_FIELD(m)                                        \
    .get = [](const UserSettingsFields& f) { return int(f.m); }, \
    .put = [](UserSettingsFields& f, int v) { f.m = decltype(f.m)(v); }

// Built once, on the first call, and shared by every instance of the page. For that reason the
// lambdas capture nothing and receive the page as an argument. The order here is the order on
// screen and also the order in which save reads the rows.
const std::vector<MSysSetPage::Row>& MSysSetPage::rows() {
    static const std::vector<Row> kRows = {
        {.kind = Row::kBegin, .name = u"Appearance"},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 MUIApp& app = MUIApp::instance();
                 const int menuSize = app.getMenuFontSize();
                 // The limit itself is not offered: a VGA screen gets sizes 9 to 59, HVGA 9 to 46
                 // and the others 9 to 36.
                 const int limit = app.getScreenClass() == SCREEN_VGA    ? 60
                                   : app.getScreenClass() == SCREEN_HVGA ? 47
                                                                         : 37;
                 std::vector<CString> sizes;
                 int selected = -1;
                 for (int size = 9; size < limit; ++size) {
                     CString text = CString::formatted(u"%d", size);
                     if (size == menuSize) text += CString::formatted(u"(%s)", CString(u"Default"));
                     sizes.push_back(text);
                     // The field holds the distance from size 9, except that 0 stands for the
                     // menu's own size. So 5 selects size 14, while 0 with a menu size of 16
                     // selects index 7, the entry marked as default.
                     if ((f.fsize == 0 && size == menuSize) || (f.fsize != 0 && size - 9 == f.fsize))
                         selected = size - 9;
                 }
                 label(ts, u"Font size: ");
                 addSelect(ts, CString(u"fsize"), sizes, selected);
                 ts->newLine();
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 int i = 0;
                 if (selectedIndex(page, u"fsize", &i)) f.fsize = uint16_t(i);
             }},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 label(ts, u"Font Style: ");
                 const std::vector<CString>& faces = MFontCache::instance().faces();
                 // A stored index beyond the faces now present selects nothing (-1) instead of
                 // pointing past the list.
                 addSelect(ts, CString(u"fs"), faces, f.fs < faces.size() ? f.fs : -1);
                 ts->newLine();
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 int i = 0;
                 if (selectedIndex(page, u"fs", &i)) f.fs = uint16_t(i);
             }},
        {.kind = Row::kSelect,
         .name = u"fp",
         .text = u"Page SubSection: ",
         .choices = {u"Off", u"8K", u"15K", u"50K", u"100K", u"200K"},
         SETTINGS_FIELD(fp)},
        {.kind = Row::kSelect,
         .name = u"rowspace",
         .text = u"Text Space: ",
         .choices = {u"Default", u"1", u"2", u"3", u"4", u"5"},
         SETTINGS_FIELD(rowspace)},
        {.kind = Row::kSelect,
         .name = u"ps",
         .text = u"Image Quality: ",
         .choices = {u"No Image", u"Micro", u"Low", u"Normal", u"High"},
         SETTINGS_FIELD(ps)},
        {.kind = Row::kCheck, .name = u"zvo", .text = u"Content Folding", SETTINGS_FIELD(zvo)},
        {.kind = Row::kCheck, .name = u"egf", .text = u"Disable GIF animation", SETTINGS_FIELD(egf)},
        {.kind = Row::kCheck, .name = u"ssb", .text = u"Hide Scroll Bar", SETTINGS_FIELD(ssb)},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 static const char16_t* const kSpeeds[] = {u"Disabled", u"Fast", u"Faster",    u"Normal",
                                                           u"Slower",   u"Slow", u"Very slow", u"Super slow"};
                 std::vector<CString> labels, values;
                 int selected = -1;
                 // The option values are steps of 40 from 0 to 280, so "Normal" is 120. A stored
                 // value that is not one of these steps leaves selected at -1.
                 for (int i = 0; i < 8; ++i) {
                     labels.emplace_back(kSpeeds[i]);
                     values.push_back(CString::formatted(u"%d", i * 40));
                     if (f.pdv == i * 40) selected = i;
                 }
                 label(ts, u"Page switching speed: ");
                 addSelect(ts, CString(u"pdv"), labels, selected, values);
                 ts->newLine();
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 int i = 0;
                 // Reads the option's value, not its index, and the upper bound matches the last
                 // option, 7 * 40. Keep the clamp in step if the list of speeds grows.
                 if (number(page, u"pdv", &i)) f.pdv = uint16_t(std::clamp(i, 0, 280));
             }},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 // The box exists only when the companion library answers with a positive number.
                 // The save below writes the field only if checked() reports a box, so the stored
                 // choice is meant to survive on devices without the row.
                 if (MCompanionLibrary::instance().invoke2() > 0)
                     addCheck(ts, u"autorotate", u"Auto-Rotate screen", f.autorotate != 0);
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 bool b = false;
                 if (checked(page, u"autorotate", &b)) f.autorotate = b;
             }},
        {.kind = Row::kEnd},

        {.kind = Row::kBegin, .name = u"Network Settings"},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields&) {
                 // With an active network reported there is no connection list at all, which is
                 // why the save half looks for the select before reading it.
                 if (MCompanionLibrary::instance().hasActiveNetwork()) return;
                 const CString chosen = storedString(u"DIALENTRY", CString());
                 std::vector<CString> labels, values;
                 int selected = -1;
                 for (const CString& name : MConnectionManager::instance().listNames()) {
                     // The index is taken before the push, so it is the position this name is
                     // about to get. With nothing stored, chosen is empty and matches a nameless
                     // connection, the one shown as "System".
                     if (name == chosen) selected = int(values.size());
                     values.push_back(name);
                     labels.push_back(name.IsEmpty() ? CString(u"System") : name);
                 }
                 label(ts, u"Network Settings: ");
                 addSelect(ts, CString(u"cm"), labels, selected, values);
                 ts->newLine();
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields&) {
                 CString value;
                 // An empty value is a valid answer here, since it is what the "System" label
                 // stands for; the test is therefore whether the field exists, not whether it has
                 // text. The entry is switched at once, while the rows are still being read.
                 if (page->findSelectField(CString(u"cm")) && page->getFieldValue(CString(u"cm"), value)) {
                     setDialEntry(value);
                 }
             }},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 std::vector<CString> agents;
                 // The list follows the numbering of UserAgent row for row, so the selected index
                 // can be stored and passed to setIndex without translation.
                 for (int i = 0; i < UserAgent::kRows; ++i) agents.push_back(UserAgent::label(i));
                 label(ts, u"User-Agent: ");
                 addSelect(ts, CString(u"ua"), agents, f.ua);
                 ts->newLine();
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 int i = 0;
                 if (selectedIndex(page, u"ua", &i)) {
                     f.ua = uint16_t(i);
                     // The choice is handed to the running user agent as well as to the settings
                     // copy, and this happens before the settings are written.
                     UserAgent::setIndex(i);
                 }
             }},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 label(ts, u"User-Agent settings:");
                 ts->newLine();
                 for (int v = 0; v < 2; ++v) {
                     // Both buttons share the name "proxy", which makes them one group; their
                     // values "0" and "1" are what the save half turns back into a flag.
                     MControl* radio =
                         ts->addCheckBox(CString(u"proxy"), CString::formatted(u"%d", v), f.proxy == v, FIELD_RADIO);
                     // The control and its field are both tested for null before the flag is set.
                     if (radio && radio->getField()) radio->getField()->addFlags(FIELD_CLICK_ACTION);
                     label(ts, v == 0 ? u"Disabled" : u"Default proxy 1");
                     ts->newLine();
                 }
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 CString value;
                 // Without a checked button there is no value and the field keeps what it had.
                 if (page->getCheckedValue(CString(u"proxy"), value)) f.proxy = wtol(value.view()) != 0;
             }},
        {.kind = Row::kEnd},

        {.kind = Row::kBegin, .name = u"Browser Settings"},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 std::vector<CString> values = numbered(6, 10, u"%d");
                 label(ts, u"Cache Pages: ");
                 // The list starts at 6, so a stored 8 selects index 2. A stored count outside 6
                 // to 10 selects nothing, and the values list carries the real counts for the
                 // save.
                 addSelect(ts, CString(u"cs"), numbered(6, 10, u"%d Pages"), f.cs >= 6 && f.cs <= 10 ? f.cs - 6 : -1,
                           values);
                 ts->newLine();
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 int i = 0;
                 if (number(page, u"cs", &i)) f.cs = uint16_t(std::clamp(i, 6, 10));
             }},
        {.kind = Row::kCheck, .name = u"uw", .text = u"WAP compression", .inverted = true, SETTINGS_FIELD(uw)},
        {.kind = Row::kCheck, .name = u"webacc", .text = u"WEB accelerate", SETTINGS_FIELD(webacc)},
        {.kind = Row::kCheck, .name = u"clearhis", .text = u"Save History", .inverted = true, SETTINGS_FIELD(clearhis)},
        {.kind = Row::kCheck, .name = u"ssc", .text = u"Smooth Scrolling", SETTINGS_FIELD(ssc)},
        {.kind = Row::kCheck, .name = u"nif", .text = u"Allow Pop-Ups", SETTINGS_FIELD(nif)},
        {.kind = Row::kSelect,
         .name = u"ufpwdset",
         .text = u"Password: ",
         .choices = {u"Save Tip", u"Auto-save", u"Not save"},
         SETTINGS_FIELD(ufpwdset)},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 std::vector<CString> labels = numbered(1, 10, u"%d"), values = numbered(1, 10, u"%d");
                 // Only the label changes; the value behind it stays "1".
                 labels[0] = u"System speed";
                 label(ts, u"Cursor Efficiency: ");
                 // The field counts from 1 and the list from 0. The save adds the 1 back, so the
                 // fifth entry, index 4, is stored as 5.
                 addSelect(ts, CString(u"mouseSpeed"), labels, int(f.mouseSpeed) - 1, values);
                 ts->newLine();
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 int i = 0;
                 if (selectedIndex(page, u"mouseSpeed", &i)) f.mouseSpeed = uint32_t(i + 1);
             }},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage& self, MTypeSet* ts, const UserSettingsFields&) {
                 // Known or not, the row is there at once; an answer still to
                 // come fills it in (onTimer).
                 self.defaultBrowserShown_ = desktop::defaultBrowserRole() == 1;
                 addCheck(ts, u"dfb", u"Default browser", self.defaultBrowserShown_);
             },
         .save =
             [](MSysSetPage& self, MZVPage* page, UserSettingsFields&) {
                 // The desktop's default browser changes only when the box did.
                 bool b = false;
                 // The baseline is the state last put in the box by the page itself, so an
                 // untouched box never reaches the desktop, even if onTimer has corrected it since
                 // the page was built.
                 if (checked(page, u"dfb", &b) && b != self.defaultBrowserShown_) desktop::changeDefaultBrowser(b);
             }},
        {.kind = Row::kEnd},

        {.kind = Row::kBegin, .name = u"Pre-load Settings"},
        {.kind = Row::kCheck, .name = u"pd", .text = u"On", .inverted = true, SETTINGS_FIELD(pd)},
        {.kind = Row::kCheck, .name = u"cp", .text = u"Image Cache", SETTINGS_FIELD(cp)},
        {.kind = Row::kCheck, .name = u"pp", .text = u"Image Pre-load", SETTINGS_FIELD(pp)},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 // Four labels, "Simple" and then "2 Levels" to "4 Levels", over the values 1 to
                 // 4. The save reads the value, so no offset is needed there.
                 std::vector<CString> labels = numbered(1, 4, u"%d Levels"), values = numbered(1, 4, u"%d");
                 labels[0] = u"Simple";
                 label(ts, u"Pre-load levels: ");
                 addSelect(ts, CString(u"vz"), labels, int(f.vz) - 1, values);
                 ts->newLine();
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 int i = 0;
                 if (number(page, u"vz", &i)) f.vz = uint32_t(std::clamp(i, 1, 4));
             }},
        {.kind = Row::kEnd},

        // Where "godownset" places the page.
        {.kind = Row::kCustom,
         .build = [](MSysSetPage&, MTypeSet* ts,
                     const UserSettingsFields&) { ts->addInsideLink(CString(), CString(u"godownset")); }},
        {.kind = Row::kBegin, .name = u"Upload/Download Settings"},
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 // Shows the folder from the data store, or the default one when none is stored.
                 const CString folder = storedString(u"DLP", CString(kDefaultFolder));
                 label(ts, u"Default Path");
                 ts->newLine();
                 MControl* radio = ts->addCheckBox(CString(u"se"), CString(u"0"), true, FIELD_RADIO);
                 // The click action lets a press on this button reach chooseStorage, which
                 // recognises it by the name "se".
                 if (radio && radio->getField()) radio->getField()->addFlags(FIELD_CLICK_ACTION);
                 label(ts, u"Device Memory");
                 ts->newLine();
                 ts->addTextField(CString(u"dlp"), folder, FIELD_TEXT, 260, false, -1);
                 ts->newLine();
                 label(ts, u"Block Size(KB)");
                 ts->newLine();
                 // The field is kept in bytes and shown in KB: 307200 >> 10 gives 300. A remainder
                 // below 1024 bytes is dropped from the display.
                 ts->addTextField(CString(u"mds"), CString::formatted(u"%d", int(f.mds >> 10)), FIELD_TEXT, 8, false,
                                  -1);
                 ts->newLine();
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 // The block size in KB: bounded before it becomes bytes, so it
                 // can neither wrap nor make segments too small to end.
                 int i = 0;
                 // A typed 300 becomes 307200 bytes, and 5 is raised to 100 KB first. The largest
                 // value, 65536 KB, makes 67108864 bytes and still fits the 32-bit field.
                 if (number(page, u"mds", &i)) f.mds = uint32_t(std::clamp(i, kMinBlockKb, kMaxBlockKb)) << 10;
                 CString value;
                 if (page->getFieldValue(CString(u"dlp"), value)) {
                     const CString folder = cleanFolder(value);
                     // A refused path leaves the old folder in both stores, and the loop goes on,
                     // so the other settings on the form are still saved.
                     if (!folder.IsEmpty())
                         setFolder(folder);
                     else if (!value.IsEmpty())
                         AppMessageBox(CString(kFolderRefused), CString(u"Tips"), BoxKind::kOk);
                 }
             }},
        {.kind = Row::kSelect,
         .name = u"dtc",
         .text = u"Tasks: ",
         .choices = {u"1", u"2", u"3"},
         .offset = 1,
         SETTINGS_FIELD(dtc)},
        {.kind = Row::kSelect,
         .name = u"dtt",
         .text = u"Threads: ",
         .choices = {u"1", u"2", u"3"},
         .offset = 1,
         SETTINGS_FIELD(dtt)},
        {.kind = Row::kSelect,
         .name = u"ntfe",
         .text = u"Prompts begins: ",
         .choices = {u"Off", u"Asked first"},
         SETTINGS_FIELD(ntfe)},
        {.kind = Row::kSelect,
         .name = u"noty",
         .text = u"Prompts done: ",
         .choices = {u"Off", u"Prompts to complete", u"Asked to open file", u"Optimized prompts"},
         SETTINGS_FIELD(noty)},
        {.kind = Row::kEnd},

        // Offered only to a user who asked for keys of their own.
        {.kind = Row::kCustom,
         .build =
             [](MSysSetPage&, MTypeSet* ts, const UserSettingsFields& f) {
                 // The whole block depends on this test, so the row opens and closes it itself;
                 // separate kBegin and kEnd rows would draw an empty frame for other users.
                 if (!f.customKeys) return;
                 beginBlock(ts, u"Soft-Keys settings", 0xFFFFFF, frameColour());
                 std::vector<CString> actions;
                 // The loop variable hides the label() helper, but only inside this loop; the
                 // calls below reach the helper again.
                 for (const char16_t* label : kSoftKeyLabels) actions.emplace_back(label);
                 label(ts, u"Left Soft-Key");
                 addSelect(ts, CString(u"psk1"), actions, f.psk1);
                 ts->newLine();
                 label(ts, u"Right Soft-Key");
                 addSelect(ts, CString(u"psk2"), actions, f.psk2);
                 ts->newLine();
                 ts->endBlock();
             },
         .save =
             [](MSysSetPage&, MZVPage* page, UserSettingsFields& f) {
                 // The working copy started from the stored settings, so this asks the same
                 // question as the build half and skips two selects that were not drawn.
                 if (!f.customKeys) return;
                 int i = 0;
                 if (selectedIndex(page, u"psk1", &i)) f.psk1 = uint16_t(i);
                 if (selectedIndex(page, u"psk2", &i)) f.psk2 = uint16_t(i);
             }},
    };
    return kRows;
}

#undef SETTINGS_FIELD

// Runs each time the page is laid out and takes the values from the settings afresh, so a reload
// after a restore shows the defaults.
void MSysSetPage::buildPage(MTypeSet* ts) {
    MZVPage* page = ts->getPage();
    page->request().url = u"ext:page:syssetx";
    page->internalPage = 1;
    ts->setPageTitle(CString(u"General Settings"));
    std::shared_ptr<const MSkin> skin = MSkin::current();
    const int background =
        skin ? int(skin->colour(skin_group::kInternalPages, skin_value::internal_pages::kPageFill)) : 0xFFFFFF;
    ts->setBackground(background);

    MUserSettings& settings = MUserSettings::instance();
    UserSettingsFields f = settings.fields();
    // A segment size under the minimum is replaced by 307200 bytes, which is 300 KB, before the
    // rows show it. The correction goes into the shared settings in memory; nothing is written to
    // storage here.
    if (f.mds < MUserSettings::kMinSegment) {
        f.mds = 307200;
        settings.setFields(f);
    }
    const int frame = frameColour();
    for (const Row& row : rows()) {
        switch (row.kind) {
        case Row::kBegin: beginBlock(ts, row.name, 0xFFFFFF, frame); break;
        case Row::kEnd: ts->endBlock(); break;
        case Row::kSelect: {
            std::vector<CString> labels;
            for (const char16_t* choice : row.choices) labels.emplace_back(choice);
            label(ts, row.text);
            // A stored value below the row's offset gives a negative index: with offset 1, a
            // stored 0 asks for -1.
            addSelect(ts, CString(row.name), labels, row.get(f) - row.offset);
            ts->newLine();
            break;
        }
        // An inverted row is ticked when its field is 0, and save applies the same flip in the
        // other direction. Changing one side alone would turn the setting round at each save.
        case Row::kCheck: addCheck(ts, row.name, row.text, row.inverted ? row.get(f) == 0 : row.get(f) != 0); break;
        case Row::kCustom: row.build(*this, ts, f); break;
        }
    }

    ts->beginMenu();
    // The last word of each link is the verb that onScript compares, so the two must be changed
    // together.
    ts->addMenuItem(CString(u"Save"), CString(u"ext:script:ok"));
    ts->addMenuItem(CString(u"Clear All"), CString(u"ext:script:clear"));
    ts->addMenuItem(CString(u"Restore"), CString(u"ext:script:reset"));
    ts->attachMenuToPage();
}

// Returns 1 on every path, whether or not the settings could be stored. The page is left only
// after a successful save.
int MSysSetPage::save(MZoneListener* host) {
    MZVPage* page = getPage();
    if (!page) return 1;
    MUserSettings& settings = MUserSettings::instance();
    // Starts from the current settings, so fields without a control on the form pass through
    // unchanged.
    UserSettingsFields f = settings.fields();
    for (const Row& row : rows()) {
        int i = 0;
        bool b = false;
        switch (row.kind) {
        case Row::kSelect:
            // The field is written only when the control reports a selection. A list shown with
            // nothing selected therefore need not overwrite the stored value.
            if (selectedIndex(page, row.name, &i)) row.put(f, i + row.offset);
            break;
        case Row::kCheck:
            if (checked(page, row.name, &b)) row.put(f, row.inverted ? !b : b);
            break;
        case Row::kCustom:
            // These rows may act beyond the working copy: the connection, the user agent, the
            // folder and the default browser are set from here, ahead of the settings save below.
            if (row.save) row.save(*this, page, f);
            break;
        default: break;
        }
    }
    // The form's own choices are 0 to 5, so this catches an out-of-range value that was already in
    // the settings.
    if (f.rowspace > 10) f.rowspace = 2;
    // The service cuts pages into parts; without it a new choice would
    // change nothing the user could see.
    const bool subSectionChosen = f.fp != settings.fields().fp;
    // The comparison above has to come first: after this call the settings hold the new value and
    // no change could be seen.
    settings.setFields(f);
    if (!settings.save()) {
        // This run goes on with what is stored, as the next would; the
        // page stays for another try.
        settings.load();
        tellSaveFailed(u"The settings");
        return 1;
    }
    // Reached only when the save succeeded, so the application is not told to apply values that
    // were rolled back.
    settingsApplied(settings.fields());
    if (subSectionChosen && !IAppContext::instance().serverConfig().configured())
        AppMessageBox(CString(u"Page SubSection works on pages that come through the ZizidaVera service only"),
                      CString(u"Tips"), BoxKind::kOk);
    leave(host, u"downsetok");
    return 1;
}

// The word is appended to the list page's reload script: "downsetok" after a save, "return" after
// a plain Back. Without a host nothing happens.
void MSysSetPage::leave(MZoneListener* host, const char16_t* word) {
    if (!host) return;
    // Back to the download pages when it was reached from them.
    if (getSession()->getOrEmpty(CString(kFromDown)) == u"true")
        host->openUrl(CString(u"ext:>>ext:back>>ext:script:reloadlist:") + word);
    else
        host->sendCommand(cmd::kBack, 0);
}

int MSysSetPage::restore(MZoneListener* host) {
    // Declining still counts as handled, and nothing has been touched at that point.
    if (!confirmed(getPage(), u"Restore all the default settings? \nYour own settings will be cleared.")) return 1;
    MUserSettings& settings = MUserSettings::instance();
    settings.defaultsB();
    settings.defaultsC();
    settings.defaultsA();
    // A failed save is reported but does not stop the reset; the defaults stay in force in memory
    // and the steps below still run.
    if (!settings.save()) tellSaveFailed(u"The default settings");
    // The folder, the browser role and the connection entry are not part of the settings record,
    // so they are reset one by one.
    setFolder(CString(kDefaultFolder));
    giveBackDefaultBrowser();
    setDialEntry(CString(u"System"));
    settingsApplied(settings.fields());
    // The page is rebuilt only after all values are back to their defaults, because buildPage and
    // its rows read them again. The repaint then shows the new controls.
    reload();
    if (auto* ph = dynamic_cast<MPageHost*>(host)) ph->repaint();
    return 1;
}

// Used by restore and clearAll, which hand the role back whatever the box shows. A save goes
// through the "dfb" row instead and follows the box.
void MSysSetPage::giveBackDefaultBrowser() { desktop::giveBackDefaultBrowser(); }

// Returns 1 only when the box was changed, otherwise 0.
int MSysSetPage::onTimer(int elapsed, MZoneListener* host) {
    (void)elapsed;
    // The desktop's answer came after the page was built: the box shows it,
    // unless the user has changed the box meanwhile.
    const int role = desktop::defaultBrowserRole();
    MZVPage* page = getPage();
    // A negative role means there is no answer yet. An answer that agrees with what is shown needs
    // no work either, so on most ticks this is the way out.
    if (role < 0 || (role == 1) == defaultBrowserShown_ || !page) return 0;
    MHtmlControl* box = page->findResource(CString(u"dfb"));
    // If the box no longer matches what the page put there, the user has clicked it, and that
    // choice wins over the late answer.
    if (!box || (box->getState() != 0) != defaultBrowserShown_) return 0;
    box->setState(role == 1 ? 1 : 0);
    // The baseline moves with the box. If it stayed false after the box was ticked here, the next
    // save would take the tick for the user's wish and change the desktop's default browser.
    defaultBrowserShown_ = role == 1;
    if (auto* ph = dynamic_cast<MPageHost*>(host)) ph->repaint();
    return 1;
}

// Goes further than restore: besides the settings it clears the search history, resets the
// application context and its server configuration, and ends by opening the logout page instead of
// rebuilding this one.
int MSysSetPage::clearAll(MZoneListener* host) {
    if (!confirmed(getPage(), u"Are you sure to clear all your personal settings and data?")) return 1;
    MUserSettings& settings = MUserSettings::instance();
    settings.setDefaults();
    // As in restore, a failure is only reported; the rest of the clearing goes on.
    if (!settings.save()) tellSaveFailed(u"The cleared settings");
    settingsApplied(settings.fields());
    MUIApp::instance().sendCommand(cmd::kClearSearchHistory, 1, nullptr);
    giveBackDefaultBrowser();
    setDialEntry(CString(u"System"));
    MAppContext& context = MAppContext::instance();
    context.reset();
    context.serverConfig().reset();
    // Comes last, so the logout page opens on a context that has already been reset. Without a
    // host the data is cleared all the same.
    if (host) host->openUrl(CString(u"ext:logout"));
    return 1;
}

// Rewrites only the text in the path field. The folder itself changes when the form is saved and
// the text has passed through cleanFolder.
int MSysSetPage::chooseStorage(const CString& value, MZoneListener* host) {
    MZVPage* page = getPage();
    MHtmlControl* field = page ? page->findFieldByActionId(value) : nullptr;
    // Other controls on the form carry a click action too, such as the "proxy" buttons, so the
    // name decides whether this click concerns the path.
    if (!field || field->getName() != u"se") return -1;
    // The only storage is the device's own memory: the path keeps its part
    // from the first "\".
    CString path;
    page->getFieldValue(CString(u"dlp"), path);
    const int slash = path.Find(u'\\');
    // "Card\Music\" becomes "\Music\". Text without any "\", such as "Music", becomes "Music\"
    // here and gets its leading "\" from the next line; an empty field ends up as "\".
    path = slash < 0 ? path + u"\\" : path.Mid(slash);
    if (path.Left(1) != u"\\") path = CString(u"\\") + path;
    page->setControlValue(CString(u"dlp"), path);
    if (auto* ph = dynamic_cast<MPageHost*>(host)) ph->repaint();
    return -1;
}

int MSysSetPage::onScript(const CString& url, MZoneListener* host) {
    if (!url.StartsWith(u"ext:script:")) return -1;
    // The link is split at its colons: "ext:script:ok" has the verb "ok" in field 2, and for
    // "clientaction" field 3 names the control that was clicked.
    const FieldRecord f = splitFields(url, false);
    const CString& verb = f.field[2];
    if (verb == u"ok") return save(host);
    if (verb == u"reset") return restore(host);
    if (verb == u"clear") return clearAll(host);
    if (verb == u"back") {
        // Back saves nothing; edits on the form are dropped.
        leave(host, u"return");
        return -1;
    }
    if (verb == u"godownset") {
        // Set before the page is placed, and whether or not the placing works, so a later Save or
        // Back returns to the download pages by way of leave.
        getSession()->set(CString(kFromDown), CString(u"true"));
        // The page places itself at its download block. Not as a jump the
        // window records: Back and Save must leave the page for the
        // download list, not undo the jump.
        if (MZVPage* page = getPage(); page && page->restoreState(CString(u"godownset"), 0))
            if (auto* ph = dynamic_cast<MPageHost*>(host)) ph->repaint();
        return -1;
    }
    if (verb == u"clientaction") return chooseStorage(f.field[3], host);
    return -1;
}
