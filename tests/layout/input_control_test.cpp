// Input controls: sizes, what activation asks of the shell, the select box's
// own drop-down list, and what a choice reports.
#include "platform/command_ids.h"
#include <gtest/gtest.h>

#include "common/fake_shell.h"
#include "common/recording_sink.h"
#include "layout/input_controls.h"
#include "layout_fixture.h"
#include "render/drawer.h"

using namespace layout_test;

namespace {
MHtmlSelect* selectOf(std::initializer_list<const char16_t*> texts, bool multiple, int selected = -1) {
    auto* s = new MHtmlSelect(u"s", u"", multiple ? 1 : 0);
    int i = 0;
    for (auto* t : texts) s->addOption(t, nullptr, nullptr, i++ == selected);
    return s;
}
}  // namespace

TEST(TextInput, PreferredSizes) {
    MFont* font = fixedFont(12);
    struct Case {
        int size, rows, w, h;
    } cases[] = {
        {20, 1, -1, 18},    // a long one-line field fills the line
        {10, 1, 120, 18},   // below 11 characters: size x font size
        {11, 1, -1, 18},    // 11 is no longer below: the line
        {-1, 1, -1, 18},    // no size: the line
        {20, 3, 240, 42},   // several rows: size x font size, rows x font size + 6
        {5, 100, 60, 300},  // many rows: at most the view height (320) - 20
    };
    for (auto& c : cases) {
        MTextInputControl t(new MHtmlControl(u"t", u"", u"", 0), font, false, c.size, c.rows);
        SIZE s = t.getPreferredSize();
        EXPECT_EQ(s.cx, c.w) << c.size << "x" << c.rows;
        EXPECT_EQ(s.cy, c.h) << c.size << "x" << c.rows;
    }
}

TEST(TextInput, ShownTextAndEditing) {
    MTextInputControl pw(new MHtmlControl(u"p", u"abc", u"", 0), fixedFont(), true, 10);
    EXPECT_EQ(pw.displayText(), CString(u"***"));
    MTextInputControl line(new MHtmlControl(u"l", u"a\r\nb", u"", 0), fixedFont(), false, 10);
    EXPECT_EQ(line.displayText(), CString(u"a b"));

    RecordingSink sink;
    MEditorRecord seen;
    sink.onCommand = [&](int command, intptr_t arg) -> intptr_t {
        if (command == cmd::kOpenEditor) seen = *reinterpret_cast<MEditorRecord*>(arg);
        return 1;
    };
    pw.getField()->addFlags(FIELD_CLICK_ACTION | FIELD_CHANGE_ACTION);
    pw.activate(&sink, 0);
    EXPECT_TRUE(pw.isOpen());
    EXPECT_EQ(seen.inputMode, 2);
    EXPECT_EQ(seen.value, CString(u"abc"));
    EXPECT_FALSE(seen.multiLine);
    MEditedText other{&line, u"zz"};
    EXPECT_EQ(pw.onCommand(cmd::kEditChanged, reinterpret_cast<intptr_t>(&other)), -1);
    MEditedText mine{&pw, u"new"};
    EXPECT_EQ(pw.onCommand(cmd::kEditChanged, reinterpret_cast<intptr_t>(&mine)), 1);
    EXPECT_EQ(pw.getField()->getValue(), CString(u"new"));
    EXPECT_EQ(pw.getField()->getDefaultValue(), CString(u"abc"));  // an edit is not the page's value
    pw.activate(&sink, 0);                                         // finishing the edit
    EXPECT_FALSE(pw.isOpen());
    ASSERT_EQ(sink.opened.size(), 2u);  // the click, then the blur of a non-empty value
    CString id;
    pw.getField()->getActionId(id);
    EXPECT_EQ(sink.opened[0], CString(u"ext:script:clientaction:") + id);
    EXPECT_EQ(sink.commands.back().first, cmd::kCloseEditor);

    MTextInputControl ro(new MHtmlControl(u"r", u"x", u"", 0), fixedFont(), false, 5);
    ro.getField()->addFlags(FIELD_READ_ONLY);
    size_t before = sink.commands.size();
    ro.activate(&sink, 0);
    EXPECT_EQ(sink.commands.size(), before);
}

TEST(CheckAndButton, Activation) {
    RecordingSink sink;
    MHtmlForm form(u"/f", true, u"", u"", false);
    form.setId(4);
    std::vector<std::unique_ptr<MCheckControl>> radios;
    for (int i = 0; i < 3; ++i) {
        radios.push_back(std::make_unique<MCheckControl>(new MHtmlControl(u"r", u"v", u"", i == 0), fixedFont()));
        radios.back()->getField()->setType(FIELD_RADIO);
        radios.back()->form = &form;
        form.addControl(radios.back()->getField());
    }
    radios[1]->activate(&sink, 0);
    EXPECT_EQ(radios[0]->getFieldState(), 0);
    EXPECT_EQ(radios[1]->getFieldState(), 1);
    radios[1]->activate(&sink, 0);  // a radio stays on
    EXPECT_EQ(radios[1]->getFieldState(), 1);

    MCheckControl box(new MHtmlControl(u"c", u"on", u"", 0), fixedFont());
    box.getField()->setType(FIELD_CHECKBOX);
    box.activate(&sink, 0);
    EXPECT_EQ(box.getFieldState(), 1);
    box.getField()->addFlags(FIELD_DISABLED);
    box.activate(&sink, 0);
    EXPECT_EQ(box.getFieldState(), 1);
    MCheckControl none(nullptr, fixedFont());
    none.activate(&sink, 0);
    EXPECT_EQ(box.getPreferredSize().cx, 10);
    EXPECT_TRUE(sink.opened.empty());  // no client-action flags anywhere

    MButtonControl plain(nullptr, u"Go", fixedFont());
    plain.form = &form;
    plain.activate(&sink, 0);
    MButtonControl link(nullptr, u"Go", fixedFont(), u"http://x/");
    link.activate(&sink, 0);
    EXPECT_EQ(sink.opened, (std::vector<CString>{u"ext:script:wml:id4", u"http://x/"}));
    EXPECT_EQ(plain.getPreferredSize().cx, 12 + 12);
    EXPECT_EQ(plain.getPreferredSize().cy, 10 + 4);
}

TEST(SelectBox, DropDownListChoosesAndReports) {
    FakeUIApp app;
    MSelectControl empty(new MHtmlSelect(u"e", u"", 0), fixedFont());
    EXPECT_EQ(empty.getPreferredSize().cx, 40);
    MSelectControl none(nullptr, fixedFont());
    none.activate(nullptr, 0);
    EXPECT_FALSE(none.isOpen());

    MSelectControl sel(selectOf({u"One", u"Two", u"Three"}, false, 1), fixedFont());
    sel.getField()->addFlags(FIELD_CLICK_ACTION);
    // "Three" fits between the 3 px inset and the arrow (as wide as the box
    // is high less 4, with 2 px either side and the frame).
    EXPECT_EQ(sel.getPreferredSize().cx, 3 + 5 * 6 + 2 + 10 + 2 + 2);
    MSelectControl wide(selectOf({std::u16string(100, u'W').c_str()}, false, 0), fixedFont());
    EXPECT_EQ(wide.getPreferredSize().cx, 240);  // no wider than the screen
    // Options that come after the box was measured widen it.
    MSelectControl growing(selectOf({u"Four"}, false, 0), fixedFont());
    EXPECT_EQ(growing.getPreferredSize().cx, 3 + 4 * 6 + 2 + 10 + 2 + 2);
    growing.select()->addOption(u"Seventeen", nullptr, nullptr, false);
    EXPECT_EQ(growing.getPreferredSize().cx, 3 + 9 * 6 + 2 + 10 + 2 + 2);
    sel.activate(nullptr, 0);
    ASSERT_TRUE(sel.isOpen());
    sel.activate(nullptr, 0);  // a second activation closes without a change
    EXPECT_FALSE(sel.isOpen());
    EXPECT_EQ(sel.select()->getSelectedIndex(), 1);
    EXPECT_TRUE(app.addresses().empty());

    sel.activate(nullptr, 0);
    sel.choose(-1);  // the list's "no choice": ignored, nothing fired
    EXPECT_EQ(sel.select()->getSelectedIndex(), 1);
    EXPECT_TRUE(app.addresses().empty());
    EXPECT_FALSE(sel.isOpen());

    sel.activate(nullptr, 0);
    EXPECT_TRUE(sel.onListKey(0x28));
    EXPECT_TRUE(sel.onListKey(0x0D));
    EXPECT_EQ(sel.select()->getSelectedIndex(), 2);
    sel.activate(nullptr, 0);
    sel.choose(2);  // the same option again still reports
    EXPECT_EQ(app.addresses().size(), 2u);

    sel.activate(nullptr, 0);
    EXPECT_TRUE(sel.onListKey(113));  // F2 closes and is consumed
    EXPECT_FALSE(sel.isOpen());
    EXPECT_FALSE(sel.onListKey(113));
    sel.activate(nullptr, 0);
    EXPECT_EQ(sel.onNotify(cmd::kKeyPress, 55, nullptr), 0);  // swallowed while open
    EXPECT_EQ(sel.onNotify(cmd::kKeyPress, VK_SOFT_RIGHT, nullptr), 0);
    EXPECT_FALSE(sel.isOpen());
    EXPECT_EQ(sel.onNotify(cmd::kKeyPress, VK_SOFT_RIGHT, nullptr), -1);
}

TEST(SelectBox, OpenListIsDrawnBelowTheBoxAndTakesTaps) {
    FakeUIApp app;
    MSelectControl sel(selectOf({u"One", u"Two", u"Three"}, false, 0), fixedFont());
    MDrawer d(RECT{0, 0, 120, 200});
    d.fillRectColor(RECT{0, 0, 120, 200}, 0xFFFFFFFF);
    RECT box{10, 10, 110, 24};
    sel.draw(&d, box, true);
    EXPECT_EQ(sel.listShown, 0);
    sel.activate(nullptr, 0);
    sel.draw(&d, box, true);
    EXPECT_EQ(sel.listShown, 1);
    RECT lr = sel.listRect();
    EXPECT_EQ(lr.top, 24);
    EXPECT_EQ(lr.bottom - lr.top, 3 * 14 + 2);
    int ink = 0;
    for (int y = lr.top; y < lr.bottom; ++y)
        for (int x = lr.left; x < lr.right; ++x)
            if ((d.getSurface()->pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++ink;
    EXPECT_GT(ink, 100);
    EXPECT_FALSE(sel.onListTap(POINT{200, 200}));
    EXPECT_TRUE(sel.onListTap(POINT{50, lr.top + 1 + 14 * 2 + 3}));
    EXPECT_EQ(sel.select()->getSelectedIndex(), 2);
}

// Near the bottom of the part of the page on the screen the list opens
// upward, as long as that room holds it, and its rows take taps there; with
// little room either way it shows the whole rows that fit, the highlight
// always among them.
TEST(SelectBox, TheListOpensWhereTheScreenHasRoomForIt) {
    FakeUIApp app;
    MSelectControl sel(selectOf({u"1", u"2", u"3", u"4", u"5", u"6"}, false, 0), fixedFont());
    MDrawer d(RECT{0, 0, 120, 300});
    // Rows 14 px: the whole list is 6 * 14 + 2 = 86 px.
    struct Case {
        RECT shown, box;
        int top, bottom;
    } cases[] = {
        {{0, 0, 120, 300}, {10, 10, 110, 24}, 24, 110},         // room below
        {{0, 0, 120, 300}, {10, 250, 110, 264}, 164, 250},      // 36 px below: upward
        {{0, 400, 120, 700}, {10, 650, 110, 664}, 564, 650},    // the same, scrolled down the page
        {{0, 0, 120, 60}, {10, 20, 110, 34}, 34, 34 + 14 + 2},  // 26 px below, 20 above: one row below
        {{0, 0, 120, 0}, {10, 250, 110, 264}, 264, 350},        // nothing known of the screen: below
    };
    for (const Case& c : cases) {
        sel.closePopup();
        sel.activate(nullptr, 0);
        sel.shownArea = c.shown;
        sel.draw(&d, c.box, true);
        const RECT lr = sel.listRect();
        EXPECT_EQ(lr.top, c.top) << c.box.top;
        EXPECT_EQ(lr.bottom, c.bottom) << c.box.top;
    }
    // Upward: the highlight moves through rows on the screen, and a tap on
    // the third row from the list's top chooses the third option.
    sel.closePopup();
    sel.activate(nullptr, 0);
    sel.shownArea = RECT{0, 0, 120, 300};
    sel.draw(&d, RECT{10, 250, 110, 264}, true);
    EXPECT_TRUE(sel.onListTap(POINT{50, 164 + 1 + 14 * 2 + 3}));
    EXPECT_EQ(sel.select()->getSelectedIndex(), 2);
    // One row of room: Down shows the highlighted option in it.
    sel.activate(nullptr, 0);
    sel.shownArea = RECT{0, 0, 120, 60};
    sel.draw(&d, RECT{10, 20, 110, 34}, true);
    EXPECT_TRUE(sel.onListKey(0x28));
    EXPECT_TRUE(sel.onListTap(POINT{50, 34 + 1 + 3}));
    EXPECT_EQ(sel.select()->getSelectedIndex(), 3);
}

TEST(SelectBox, MultipleSelectAsksTheListDialog) {
    RecordingSink sink;
    MMultiSelectRecord seen;
    sink.onCommand = [&](int command, intptr_t arg) -> intptr_t {
        if (command == cmd::kSelectList) seen = *reinterpret_cast<MMultiSelectRecord*>(arg);
        return 1;
    };
    MSelectControl sel(selectOf({u"a", u"b", u"c"}, true, 1), fixedFont());
    sel.activate(&sink, 0);
    EXPECT_EQ(seen.count, 3);
    EXPECT_EQ(seen.multiple, 1);
    EXPECT_EQ(seen.selected, (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(seen.texts[2], CString(u"c"));
    EXPECT_FALSE(sel.isOpen());

    // Without a dialog in the shell the drop-down opens instead; Enter and
    // taps toggle the option under them and the list stays open.
    RecordingSink bare;
    bare.onCommand = [](int, intptr_t) -> intptr_t { return -1; };
    MSelectControl own(selectOf({u"a", u"b", u"c"}, true, 1), fixedFont());
    own.activate(&bare, 0);
    ASSERT_TRUE(own.isOpen());
    auto chosen = [&] {
        std::vector<int> on;
        for (int i = 0; i < 3; ++i) on.push_back(own.select()->getOptionSelected(i));
        return on;
    };
    // The list starts on the chosen "b": Enter takes it off, Down and Enter
    // put "c" on, a tap on the first row puts "a" on.
    EXPECT_EQ(own.onNotify(cmd::kKeyPress, 0x0D, nullptr), 0);
    EXPECT_EQ(own.onNotify(cmd::kKeyPress, 0x28, nullptr), 0);
    EXPECT_EQ(own.onNotify(cmd::kKeyPress, 0x0D, nullptr), 0);
    EXPECT_TRUE(own.isOpen());
    EXPECT_EQ(chosen(), (std::vector<int>{0, 0, 1}));
    own.draw(nullptr, RECT{0, 0, 60, 14}, true);
    EXPECT_TRUE(own.onListTap(POINT{5, 14 + 1 + 3}));
    EXPECT_EQ(chosen(), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(own.onNotify(cmd::kKeyPress, VK_SOFT_RIGHT, nullptr), 0);
    EXPECT_FALSE(own.isOpen());

    MOptionListControl list(selectOf({u"a", u"b", u"c", u"d"}, true), fixedFont(12));
    EXPECT_EQ(list.getPreferredSize().cy, 56);
    EXPECT_EQ(list.getPreferredSize().cx, -1);
}
