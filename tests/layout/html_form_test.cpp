// Form model semantics: keys, change tracking, selects and radio groups.
#include <gtest/gtest.h>

#include "common/fake_shell.h"
#include "layout/html_form.h"

namespace {

// A number above 0 wins and is given as decimal text, so 7 becomes "7"; 0 and -3 fall through to
// the name. An empty id falls through in the same way, and if the name is empty as well there is
// no key.
TEST(HtmlControl, KeyPrefersPositiveNumberThenIdThenName) {
    // Fields made by number (no id) and by id (number -1).
    struct Case {
        int number;
        const char16_t* id;  // null: made by number
        const char16_t* name;
        bool ok;
        const char16_t* key;
    } cases[] = {
        {7, nullptr, u"n", true, u"7"}, {0, nullptr, u"n", true, u"n"}, {-3, nullptr, u"n", true, u"n"},
        {0, nullptr, u"", false, u""},  {-1, u"q", u"n", true, u"q"},   {-1, u"", u"n", true, u"n"},
        {-1, u"", u"", false, u""},
    };
    for (auto& c : cases) {
        std::unique_ptr<MHtmlControl> f;
        if (c.id)
            f = std::make_unique<MHtmlControl>(c.name, u"v", CString(c.id), 0);
        else
            f = std::make_unique<MHtmlControl>(c.name, u"v", c.number, 0, 0);
        // Filled beforehand to show that a failing getKey leaves the caller's string alone.
        CString key(u"untouched");
        EXPECT_EQ(f->getKey(key), c.ok) << c.number;
        EXPECT_EQ(key, CString(c.ok ? c.key : u"untouched")) << c.number;
    }
}

TEST(HtmlControl, ChangeTrackingResetAndCommit) {
    MHtmlControl f(u"n", u"page", 1, 0, 1);
    EXPECT_FALSE(f.isChanged());
    f.setValue(u"page ");  // exact comparison: a trailing space is a change
    EXPECT_TRUE(f.isChanged());
    f.setValue(u"page");
    // The control was built with state 1, its last argument, so 0 is a change even though the
    // value is back to the page's.
    f.setState(0);
    EXPECT_TRUE(f.isChanged());  // same value, other state
    f.setValue(u"edited");
    f.reset();
    EXPECT_EQ(f.getValue(), CString(u"page"));
    EXPECT_EQ(f.getState(), 1);
    f.setValue(u"edited");
    // From here on reset() returns to "edited": commit makes the present value the new starting
    // point, and isChanged compares against that.
    f.commit();
    EXPECT_FALSE(f.isChanged());
    f.reset();
    EXPECT_EQ(f.getValue(), CString(u"edited"));
}

TEST(HtmlControl, ActionIdsAreDistinctAndFlagsIndependent) {
    auto a = std::make_unique<MHtmlControl>(u"a", u"", 1, 0, 0);
    CString idA, idB;
    a->getActionId(idA);
    a.reset();
    MHtmlControl b(u"b", u"", 1, 0, 0);
    b.getActionId(idB);
    EXPECT_NE(idA, idB);  // a later field never takes a dead one's id
    b.addFlags(FIELD_READ_ONLY);
    EXPECT_TRUE(b.isReadOnly());
    EXPECT_FALSE(b.isClientAction() || b.hasChangeAction() || b.isDisabled());
    // Blur and click are tracked apart, so marking one must not report the other.
    b.markBlurred();
    EXPECT_TRUE(b.hasBlurEvent());
    EXPECT_FALSE(b.hasClickEvent());
    b.clearPendingEvents();
    EXPECT_FALSE(b.hasPendingEvents());
}

// Option 0 gets the text "t0" and the value "v0", and so on, with no action. v and t end with each
// pass of the loop while the tests read the values later, so addOption cannot just keep the
// pointer to v.
std::unique_ptr<MHtmlSelect> makeSelect(int multiple, std::initializer_list<bool> selected) {
    auto s = std::make_unique<MHtmlSelect>(u"s", 3, multiple);
    int i = 0;
    for (bool on : selected) {
        CString v = CString::formatted(u"v%d", i), t = CString::formatted(u"t%d", i);
        s->addOption(t, &v, nullptr, on);
        ++i;
    }
    return s;
}

// A single select with nothing marked acts as if its first option were chosen, so index, value and
// text all come from option 0. A multiple select reports -1 and an empty value instead, and so
// does the index of a single select without options.
TEST(HtmlSelect, NothingSelected) {
    auto single = makeSelect(0, {false, false});
    EXPECT_EQ(single->getSelectedIndex(), 0);
    EXPECT_EQ(single->getValue(), CString(u"v0"));
    EXPECT_EQ(single->getDisplayText(), CString(u"t0"));
    auto multi = makeSelect(1, {false, false});
    EXPECT_EQ(multi->getSelectedIndex(), -1);
    EXPECT_EQ(multi->getValue(), CString());
    EXPECT_EQ(multi->getDisplayText(), CString(u"(Multiple)"));
    auto none = makeSelect(0, {});
    EXPECT_EQ(none->getSelectedIndex(), -1);
    EXPECT_EQ(none->getDisplayText(), CString());
    EXPECT_EQ(none->getType(), 10);
}

// Starting from options 0 and 2 on, index 1 leaves just option 1 on in a single select but is
// added to the others in a multiple one. -1 clears the selection. 3 and -2 are out of range and
// change nothing, not even the two marks that a single select holds here.
TEST(HtmlSelect, SetSelectedIndex) {
    struct Case {
        int multiple;
        int index;
        std::vector<bool> after;
    } cases[] = {
        {0, 1, {false, true, false}}, {1, 1, {true, true, true}},   {0, -1, {false, false, false}},
        {0, 3, {true, false, true}},  {0, -2, {true, false, true}},
    };
    for (auto& c : cases) {
        auto s = makeSelect(c.multiple, {true, false, true});
        s->setSelectedIndex(c.index);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s->getOptionSelected(i), c.after[size_t(i)]) << c.multiple << c.index;
    }
}

// The list passed to applySelections has one 0 or 1 for each option, not indexes: {1} turns option
// 0 on, and the missing second entry counts as 0.
TEST(HtmlSelect, ApplySelectionsAndChangeTracking) {
    auto s = makeSelect(0, {false, true});
    s->applySelections({0, 0});  // a single select with no choice keeps its own
    EXPECT_TRUE(s->getOptionSelected(1));
    EXPECT_FALSE(s->isAnyChanged());
    s->applySelections({1});  // a short list clears the rest
    EXPECT_TRUE(s->getOptionSelected(0));
    EXPECT_FALSE(s->getOptionSelected(1));
    EXPECT_TRUE(s->isAnyChanged());
    s->reset();
    EXPECT_EQ(s->getSelectedIndex(), 1);
    s->setSelectedIndex(0);
    s->commit();
    EXPECT_FALSE(s->isAnyChanged());
    s->reset();
    EXPECT_EQ(s->getSelectedIndex(), 0);
    auto m = makeSelect(1, {true, false});
    m->applySelections({0, 0});  // a multiple select may end with nothing chosen
    EXPECT_EQ(m->getSelectedIndex(), -1);
}

TEST(HtmlSelect, ListChoiceIgnoresNoChoice) {
    auto s = makeSelect(0, {false, true, false});
    EXPECT_FALSE(s->applyListChoice(-1));  // the list closed without a choice
    // The index 3 is one past the last of three options. A false result tells the caller that
    // nothing was taken, so there is no change to report.
    EXPECT_FALSE(s->applyListChoice(3));
    EXPECT_EQ(s->getSelectedIndex(), 1);
    EXPECT_FALSE(s->isAnyChanged());
    EXPECT_TRUE(s->applyListChoice(2));
    EXPECT_EQ(s->getSelectedIndex(), 2);
    EXPECT_FALSE(s->getOptionSelected(1));
}

// An optgroup's heading is a row of the list that no way of choosing picks.
TEST(HtmlSelect, GroupHeadingsAreNeverChosen) {
    // Headings take row numbers as well: Fruit is 0, Apple 1, More 2 and Pear 3. Indexes passed in
    // or returned are these rows, so code that counts only the real options would pick the wrong
    // one.
    MHtmlSelect s(u"s", 1, 0);
    s.addGroup(u"Fruit");
    const CString apple(u"apple"), pear(u"pear");
    s.addOption(u"Apple", &apple, nullptr, false);
    s.addGroup(u"More");
    s.addOption(u"Pear", &pear, nullptr, false);
    ASSERT_EQ(s.optionCount(), 4);
    EXPECT_EQ(s.getOptionText(0), CString(u"Fruit"));
    EXPECT_EQ(s.getSelectedIndex(), 1);  // the first choice, not the heading
    EXPECT_EQ(s.getValue(), apple);
    EXPECT_FALSE(s.applyListChoice(2));
    s.setSelectedIndex(2);
    EXPECT_EQ(s.getSelectedIndex(), 1);
    EXPECT_TRUE(s.applyListChoice(3));
    EXPECT_EQ(s.getValue(), pear);
    // Row 0 is the sole row marked, and it is a heading, so the single select keeps its choice
    // just as it does for a list of zeros.
    s.applySelections({1, 0, 0, 0});
    EXPECT_EQ(s.getValue(), pear);  // a heading alone is no choice
}

TEST(HtmlSelect, OnChangeOpensClientActionOrOptionAction) {
    // The select is given no sink; the addresses it opens are read back from app, which is
    // therefore created first.
    FakeUIApp app;
    MHtmlSelect s(u"s", 1, 0);
    CString act(u"http://x/a");
    s.addOption(u"a", nullptr, &act, false);
    s.addOption(u"b", nullptr, nullptr, false);
    EXPECT_EQ(s.getOptionValue(0), CString(u"a"));  // no value: the text
    EXPECT_EQ(s.onChange(), 1);                     // index 0 shown, its action opens
    s.setSelectedIndex(1);
    EXPECT_EQ(s.onChange(), 0);  // no action on option 1
    s.addFlags(FIELD_CLICK_ACTION);
    EXPECT_EQ(s.fireClientAction(), 1);
    EXPECT_FALSE(s.hasPendingEvents());
    CString id;
    s.getActionId(id);
    // Three calls but two addresses: option 1 has no action, so its onChange opened nothing and
    // returned 0.
    ASSERT_EQ(app.addresses().size(), 2u);
    EXPECT_EQ(app.addresses()[0], CString(u"http://x/a"));
    EXPECT_EQ(app.addresses()[1], CString(u"ext:script:clientaction:") + id);
}

TEST(HtmlForm, RadioGroupResetAndKinds) {
    MHtmlForm form(u"/go", true, u"", u"", false);
    EXPECT_EQ(form.getMethod(), CString(u"post"));
    EXPECT_EQ(form.getResourceKind(), 2);
    // The fourth argument is the field type, 3 for a radio button and 2 for a check box, and the
    // last is the starting state. The group is formed by type and name together, which box and
    // other each break in one way.
    MHtmlControl r1(u"r", u"1", 1, 3, 1), r2(u"r", u"2", 2, 3, 0), r3(u"r", u"3", 3, 3, 0);
    MHtmlControl box(u"r", u"x", 4, 2, 1), other(u"R", u"y", 5, 3, 1);
    for (auto* c : {&r1, &r2, &r3, &box, &other}) form.addControl(c);
    form.addControl(nullptr);
    EXPECT_EQ(form.controlCount(), 5);
    // With 0 the call must not turn r2 on; choosing it, and clearing the rest of its group, takes
    // a 1.
    form.checkRadio(0, &r2);
    EXPECT_EQ(r2.getState(), 0);
    form.checkRadio(1, &r2);
    EXPECT_EQ(r1.getState(), 0);
    EXPECT_EQ(r2.getState(), 1);
    EXPECT_EQ(r3.getState(), 0);
    EXPECT_EQ(box.getState(), 1);    // a check box of the same name is no radio
    EXPECT_EQ(other.getState(), 1);  // names compare exactly
    r1.setValue(u"edited");
    // The controls go back to their own starting value and state, so r1 is on again and r2 off
    // without another checkRadio call.
    form.reset();
    EXPECT_EQ(r1.getState(), 1);
    EXPECT_EQ(r2.getState(), 0);
    EXPECT_EQ(r1.getValue(), CString(u"1"));
    MHtmlForm off(u"", false, u"", u"", true);
    EXPECT_EQ(off.getResourceKind(), -1);
    EXPECT_EQ(off.getMethod(), CString(u"get"));
}

}  // namespace
