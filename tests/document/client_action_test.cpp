// Forms typeset on a page and submitted through the page's client action:
// the fields, their order and their encoding; reset; file fields; client
// actions of server pages; the error page's search; reference substitution.
#include <gtest/gtest.h>

#include "../common/fake_shell.h"
#include "../common/recording_sink.h"
#include "document/client_action.h"
#include "document/loader_test_util.h"
#include "layout/control.h"
#include "layout/input_controls.h"
#include "layout/type_set.h"
#include "render/font.h"

namespace {

// Typesets small forms on a real page, activates the controls and reads what reaches a
// RecordingSink, where `opened` holds addresses and `loaded` holds whole page requests. FormPage
// ties together the page, its script action, the sink and the typesetter, so one press runs from
// the control through the page's action to the sink. Form tests lay out fields between beginForm()
// and endForm() before pressing anything. Other tests skip the press and hand ext:script: or
// ext:lp: addresses straight to the action.
MFont* testFont() {
    static MFont font(10, 0, MFont::FixedMetrics{6, 10});
    return &font;
}

struct FormPage {
    explicit FormPage(int fetchMode = 2) : page(new MZVPage(RECT{0, 0, 240, 320})) {
        page->request().url = u"http://h/page";
        page->request().fetchMode = fetchMode;
        action = MClientActionScriptEx::create(page);
        sink.page = page;
        ts.begin(page, testFont(), 240, 2);
    }
    ~FormPage() { page->release(); }
    void activate(MControl* c) { c->activate(&sink, 0); }

    MZVPage* page;
    MClientActionScriptEx* action;
    RecordingSink sink;
    MTypeSet ts;
};

// Holds only the controls that tests press or read back. The hidden field, the second check box,
// radio "a", both selects and the second submit button are checked through the submitted pairs
// alone.
struct EveryField {
    MControl *user, *pw, *check, *radioB, *submit, *reset, *file;
};

// One field of every kind; the page gives user "a b&c" and radio "a" on.
EveryField typesetForm(FormPage& f, bool post) {
    EveryField e{};
    MTypeSet& ts = f.ts;
    ts.beginForm(u"http://h/f", post, u"", u"");
    e.user = ts.addTextField(u"user", u"a b&c", FIELD_TEXT, -1, false, -1);
    e.pw = ts.addTextField(u"pw", u"", FIELD_TEXT, -1, true, 10);
    ts.addHiddenField(u"h", u"x/y");
    e.check = ts.addCheckBox(u"c1", u"on", false, FIELD_CHECKBOX);
    ts.addCheckBox(u"c2", u"on", false, FIELD_CHECKBOX);
    ts.addCheckBox(u"r", u"a", true, FIELD_RADIO);
    e.radioB = ts.addCheckBox(u"r", u"b", false, FIELD_RADIO);
    ts.beginSelect(u"s", false);
    ts.setSelectOption(u"One", u"1", u"", false);
    ts.setSelectOption(u"Two", u"2", u"", true);
    // With a null list the flags given to setSelectOption stand, so "Two" stays chosen and the
    // form sends s=2.
    ts.selectOptionsFromList(nullptr);
    ts.beginSelect(u"m", true);
    ts.setSelectOption(u"A", u"a", u"", false);
    ts.setSelectOption(u"B", u"b", u"", false);
    ts.setSelectOption(u"C", u"c", u"", false);
    // Positions are separated by ";" and count from 1, so "2;3" picks B and C and the form sends
    // m=b and then m=c.
    CString list(u"2;3");
    ts.selectOptionsFromList(&list);
    e.file = ts.addFileInput(u"up", 307200);
    // The label, which is also the submitted value, comes first and the name second, the reverse
    // of addTextField. Pressing this button therefore sends go=Go.
    e.submit = ts.addSubmit(u"Go", u"go", FIELD_SUBMIT);
    ts.addSubmit(u"Other", u"go2", FIELD_SUBMIT);
    e.reset = ts.addSubmit(u"", u"rs", FIELD_RESET);
    ts.endForm();
    return e;
}

// Copies the list in order with repeated names kept, so a comparison also catches a wrong order or
// a lost second "m", which a lookup by name would miss.
std::vector<std::pair<CString, CString>> pairs(const NameValueList& l) {
    std::vector<std::pair<CString, CString>> out;
    for (int i = 0; i < l.count(); ++i) out.emplace_back(l.nameAt(i), l.valueAt(i));
    return out;
}

using P = std::vector<std::pair<CString, CString>>;

// The user's edits: password typed, check box ticked, radio "b" chosen.
void edit(FormPage& f, EveryField& e) {
    // The "=" is there for the encoding checks: it must become %3d in a GET address and stay as
    // typed in a POST field.
    static_cast<MTextInputControl*>(e.pw)->applyText(u"s3=");
    f.activate(e.check);
    // Choosing "b" has to switch off "a", which the page had on; the expected results hold a
    // single r=b.
    f.activate(e.radioB);
}

}  // namespace

TEST(FormSubmit, GetOpensTheActionWithTheFieldsEncodedInOrder) {
    FormPage f;
    EveryField e = typesetForm(f, false);
    edit(f, e);
    f.activate(e.submit);
    ASSERT_EQ(f.sink.opened.size(), 1u);
    // A GET form goes out as an address to open, not as a request. The file field "up" is missing
    // from that address because no file was chosen.
    EXPECT_TRUE(f.sink.loaded.empty());
    // Written by hand: each name and value percent-encoded once (space as
    // %20, lower-case hex), unchecked boxes, the unpressed submit and the
    // reset button left out, one pair per chosen option of the multiple select.
    EXPECT_EQ(f.sink.opened[0],
              CString(u"ext:a:http://h/f?user=a%20b%26c&pw=s3%3d&h=x%2fy&c1=on&r=b&s=2&m=b&m=c&go=Go"));
}

TEST(FormSubmit, PostLoadsARequestWithTheRawFieldsAsItsBody) {
    FormPage f;
    EveryField e = typesetForm(f, true);
    edit(f, e);
    f.activate(e.submit);
    ASSERT_EQ(f.sink.loaded.size(), 1u);
    const MPageRequest& r = f.sink.loaded[0];
    EXPECT_EQ(r.url, CString(u"http://h/f"));
    EXPECT_EQ(r.method, CString(u"post"));
    EXPECT_EQ(r.fetchMode, 2);
    // Encoded once by the transport's body writer, so the fields stay raw.
    EXPECT_EQ(pairs(r.postFields), (P{{u"user", u"a b&c"},
                                      {u"pw", u"s3="},
                                      {u"h", u"x/y"},
                                      {u"c1", u"on"},
                                      {u"r", u"b"},
                                      {u"s", u"2"},
                                      {u"m", u"b"},
                                      {u"m", u"c"},
                                      {u"go", u"Go"}}));
    EXPECT_EQ(r.uploadFiles.count(), 0);
    // The press is spent: a later submit by link carries no button.
    f.sink.loaded.clear();
    // Submits the same form by its address, with no button pressed. If the earlier press were
    // still remembered, "go" would turn up again in the fields.
    f.sink.openUrl(formSubmitAddress(e.submit->form));
    ASSERT_EQ(f.sink.loaded.size(), 1u);
    EXPECT_EQ(f.sink.loaded[0].postFields.find(u"go"), nullptr);
}

TEST(FormSubmit, ResetRestoresThePageValuesAndNeverSubmits) {
    FormPage f;
    EveryField e = typesetForm(f, true);
    edit(f, e);
    static_cast<MTextInputControl*>(e.user)->applyText(u"changed");
    f.activate(e.reset);
    EXPECT_TRUE(f.sink.loaded.empty());
    EXPECT_TRUE(f.sink.opened.empty());
    EXPECT_EQ(e.user->getField()->getValue(), CString(u"a b&c"));
    EXPECT_EQ(e.pw->getField()->getValue(), CString(u""));
    EXPECT_EQ(e.check->getField()->getState(), 0);
    EXPECT_EQ(e.radioB->getField()->getState(), 0);
    // Submitting after the reset shows that the radio group and the multiple select went back too,
    // although no handle to them is kept. The lookup gives the first "m", which is b; c would
    // follow it.
    f.activate(e.submit);
    ASSERT_EQ(f.sink.loaded.size(), 1u);
    EXPECT_EQ(*f.sink.loaded[0].postFields.find(u"r"), CString(u"a"));
    EXPECT_EQ(*f.sink.loaded[0].postFields.find(u"m"), CString(u"b"));
}

TEST(FormSubmit, AFileFieldSendsOnlyTheChosenPath) {
    FormPage f;
    f.ts.beginForm(u"http://h/up", true, u"", u"");
    // The page's value for a file field is never taken.
    MControl* file = f.ts.addFileInput(u"doc", 307200);
    MControl* go = f.ts.addSubmit(u"", u"", FIELD_SUBMIT);
    f.ts.endForm();
    EXPECT_TRUE(file->getField()->getValue().empty());
    f.activate(go);
    ASSERT_EQ(f.sink.loaded.size(), 1u);
    EXPECT_EQ(f.sink.loaded[0].uploadFiles.count(), 0);  // nothing chosen: nothing sent
    // Plays the file chooser. The command's argument is a pointer to an MFileRequest, whose
    // `control` member holds the asking control as an integer, and the path is stored on that
    // control's field. It must be installed before the file control is activated, since that
    // activation raises the request.
    f.sink.onCommand = [](int command, intptr_t arg) -> intptr_t {
        if (command == cmd::kFileRequest)
            reinterpret_cast<MControl*>(reinterpret_cast<MFileRequest*>(arg)->control)
                ->getField()
                ->setChosenFile(u"/home/u/a.txt");
        return 1;
    };
    f.activate(file);
    f.activate(go);
    ASSERT_EQ(f.sink.loaded.size(), 2u);
    // The path travels in uploadFiles under the field's name, apart from the ordinary fields.
    // Those stay empty because the submit button has no name.
    EXPECT_EQ(pairs(f.sink.loaded[1].uploadFiles), (P{{u"doc", u"/home/u/a.txt"}}));
    EXPECT_EQ(f.sink.loaded[1].postFields.count(), 0);
}

TEST(ClientActions, AServerFieldPostsItsEventToThePageAddress) {
    struct Case {
        uint32_t events;
        const char16_t* expected;  // null: nothing loaded
    } cases[] = {
        {EVENT_CLICK, u"7.click"},
        {EVENT_CLICK | EVENT_BLUR, u"7.click"},
        {EVENT_BLUR, u"7.blur"},
        {0, nullptr},
    };
    // Each case gets a fresh page and field, so pending events and recorded loads can't leak into
    // the next. When click and blur are both pending, one event is posted and click wins:
    // "7.click".
    for (auto& c : cases) {
        FormPage f(1);
        auto* field = new MHtmlControl(u"n", u"v", 7, FIELD_BUTTON, 0);
        auto* control = new MButtonControl(field, u"B", testFont());
        f.page->registerResource(control);
        if (c.events & EVENT_CLICK) field->markClicked();
        if (c.events & EVENT_BLUR) field->markBlurred();
        CString id;
        field->getActionId(id);
        // A result of 1 means the address was recognised, not that something was loaded: the case
        // with no events also returns 1. An unknown script word gives -1.
        EXPECT_EQ(f.action->doAction(CString(u"ext:script:clientaction:") + id, &f.sink), 1);
        if (!c.expected) {
            EXPECT_TRUE(f.sink.loaded.empty());
            continue;
        }
        ASSERT_EQ(f.sink.loaded.size(), 1u);
        const MPageRequest& r = f.sink.loaded[0];
        EXPECT_EQ(r.url, CString(u"http://h/page"));
        EXPECT_EQ(pairs(r.postFields), (P{{u"clientAction", c.expected}}));
        EXPECT_EQ(r.focusCid, CString(u"7"));
        EXPECT_EQ(r.fetchMode, 1);
        // Posting uses up the pending events; otherwise the next action would send the same event
        // again.
        EXPECT_FALSE(field->hasPendingEvents());
    }
}

TEST(ClientActions, TheKeyNamesTheFieldObjectNotAValue) {
    FormPage f(1);
    auto* field = new MHtmlControl(u"n", u"v", 7, FIELD_BUTTON, 0);
    field->addFlags(FIELD_CLICK_ACTION);
    auto* decoy = new MHtmlControl(u"d", u"", 8, FIELD_TEXT, 0);
    f.page->registerResource(new MButtonControl(field, u"B", testFont()));
    f.page->registerResource(new MControl(decoy));
    CString id;
    field->getActionId(id);
    decoy->setValue(id);  // a field whose value looks like the key
    // The button was registered just before the decoy, so it is second from the end. Registering
    // another resource after them would make this index pick the wrong control.
    MButtonControl* button = static_cast<MButtonControl*>(f.page->resourceAt(f.page->resourceCount() - 2));
    // No markClicked() is needed here: with FIELD_CLICK_ACTION set, the activation itself produces
    // the click event.
    button->activate(&f.sink, 0);
    ASSERT_EQ(f.sink.loaded.size(), 1u);
    EXPECT_EQ(*f.sink.loaded[0].postFields.find(u"clientAction"), CString(u"7.click"));
    // A key that names nothing loads nothing.
    EXPECT_EQ(f.action->doAction(u"ext:script:clientaction:999999", &f.sink), 1);
    EXPECT_EQ(f.sink.loaded.size(), 1u);
}

TEST(ClientActions, FormWithEventsAndWmlReferences) {
    FormPage f(1);
    f.ts.beginForm(u"http://h/f", true, u"", u"");
    f.ts.beginSelect(u"m", true);
    f.ts.setSelectOption(u"A", u"a", u"", false);
    f.ts.setSelectOption(u"B", u"b", u"", false);
    f.ts.setSelectOption(u"C", u"", u"", false);  // an empty value
    CString list(u"2;3");
    f.ts.selectOptionsFromList(&list);
    MControl* ref = f.ts.addTextField(u"ref", u"[$(m)]", FIELD_TEXT, -1, false, -1);
    f.ts.addHiddenField(u"x", u"a$(x)");  // a value that names itself
    f.ts.addHiddenField(u"y", u"$(x)");
    MControl* button = f.ts.addSubmit(u"Go", u"go", FIELD_BUTTON);
    button->getField()->addFlags(FIELD_CLICK_ACTION);
    f.ts.endForm();
    f.activate(button);  // a client-action button of a form: submit with events
    ASSERT_EQ(f.sink.loaded.size(), 1u);
    // With wmlVariables still off, references such as $(m) are sent as plain text, and the option
    // with an empty value is sent as an empty "m". The event comes after all form fields.
    EXPECT_EQ(pairs(f.sink.loaded[0].postFields), (P{{u"m", u"b"},
                                                     {u"m", u""},
                                                     {u"ref", u"[$(m)]"},
                                                     {u"x", u"a$(x)"},
                                                     {u"y", u"$(x)"},
                                                     {u"go", u"Go"},
                                                     {u"clientAction", u"go.click"}}));
    // The WML rules: a reference gives the chosen values joined by ";", an
    // empty option value its index.
    f.action->wmlVariables = true;
    f.action->submitWmlForm(ref->form, &f.sink);
    ASSERT_EQ(f.sink.loaded.size(), 2u);
    // The chosen options are B, with value b, and C, whose value is empty. C is replaced by its
    // index counted from 0, which is 2, giving "b;2"; the selection list "2;3" above counts from
    // 1.
    EXPECT_EQ(*f.sink.loaded[1].postFields.find(u"ref"), CString(u"[b;2]"));
    // One pass: the field itself is never its own source, and an inserted
    // value is not scanned again.
    EXPECT_EQ(*f.sink.loaded[1].postFields.find(u"x"), CString(u"a"));
    // "y" receives the raw value of "x", not its substituted result "a", so the outcome doesn't
    // depend on which field is handled first.
    EXPECT_EQ(*f.sink.loaded[1].postFields.find(u"y"), CString(u"a$(x)"));
}

TEST(ClientActions, AreaAndSearchWords) {
    FakeUIApp app;
    FormPage f(1);
    EXPECT_EQ(f.action->doAction(u"ext:script:area:list", &f.sink), 1);
    ASSERT_EQ(f.sink.loaded.size(), 1u);
    EXPECT_EQ(pairs(f.sink.loaded[0].postFields), (P{{u"clientAction", u"list.click"}}));
    EXPECT_EQ(f.action->doAction(u"ext:script:nothing", &f.sink), -1);

    MWapErrorScriptAction error(f.page);
    vtest::SearchEngineContext engine(u"http://s/?q=%s");
    RecordingSink sink;
    // The search runs before any "sc" box exists, then with an empty box, then with "a b". The
    // first two both put an empty word in place of %s, and the third is percent-encoded to a%20b.
    EXPECT_EQ(error.doAction(u"ext:script:search", &sink), 1);
    MControl* box = f.ts.addTextField(u"sc", u"", FIELD_TEXT, -1, false, -1);
    EXPECT_EQ(error.doAction(u"ext:script:search", &sink), 1);
    box->getField()->setValue(u"a b");
    error.doAction(u"ext:script:search", &sink);
    EXPECT_EQ(sink.opened,
              (std::vector<CString>{u"ext:a:http://s/?q=", u"ext:a:http://s/?q=", u"ext:a:http://s/?q=a%20b"}));
    // The word must match as a whole; "searchx" merely starts with "search" and is refused.
    EXPECT_EQ(error.doAction(u"ext:script:searchx", &sink), -1);
}

TEST(ClientActions, RebuildWithoutAStoredPageLeavesItEmptyAndSaysSo) {
    FormPage f(1);
    f.ts.appendText(u"old");
    // No page service is registered yet, so the rebuild fails. The old text is still removed and
    // the request still takes the new address.
    EXPECT_FALSE(f.action->runAction(u"ext:lp:key1"));
    EXPECT_EQ(f.page->regionCount(), 0);
    EXPECT_EQ(f.page->request().url, CString(u"ext:lp:key1"));
    struct Pages : IServerPages {
        CString key;
        bool buildFromEntry(MZVPage*, MTypeSet* ts, const CString& k) override {
            key = k;
            ts->appendText(u"new");
            return true;
        }
        bool loadContainerEntry(MZVPage*, const CString&) override { return false; }
    } pages;
    IServerPages::registerService(&pages);
    EXPECT_TRUE(f.action->runAction(u"ext:lp:key2"));
    // `pages` is a local object, so it must be unregistered before the test ends or the registry
    // would keep a dangling pointer. Doing it ahead of the ASSERT below matters, because a failed
    // ASSERT returns at once.
    IServerPages::registerService(nullptr);
    EXPECT_EQ(pages.key, CString(u"key2"));
    ASSERT_EQ(f.page->regionCount(), 1);
    EXPECT_EQ(f.page->regionAt(0)->getText(), CString(u"new"));
}

TEST(FormSubmit, AnImageButtonSubmitsThroughItsImage) {
    FormPage f;
    f.ts.beginForm(u"http://h/i", true, u"", u"");
    f.ts.addHiddenField(u"k", u"1");
    // Value first, then name: the form sends pic=ok.
    MControl* img = f.ts.addImageButton(u"http://h/go.png", u"ok", u"pic", 20, 10);
    f.ts.endForm();
    // The image region carries the button: activating what it shows submits.
    MRegion* r = f.page->regionAt(f.page->regionCount() - 1);
    ASSERT_EQ(r->getKind(), REGION_IMAGE);
    ASSERT_EQ(r->getResource(), img);
    static_cast<MControl*>(r->getResource())->activate(&f.sink, 0);
    ASSERT_EQ(f.sink.loaded.size(), 1u);
    EXPECT_EQ(pairs(f.sink.loaded[0].postFields), (P{{u"k", u"1"}, {u"pic", u"ok"}}));
}
