// The deck action runs the tasks of test decks (tests/fixtures/wml/), one
// behaviour per deck. Each test registers the card as the element handler
// does (events, timer, task tags with the page as base), then drives the
// action as the window would (offered addresses, one-second ticks) and
// checks what reached the window and the host's variables afterwards. The
// expected addresses and values are written by hand from WML's rules.
#include "document/wap_script_action.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "document/wap_session.h"
#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/zv_page.h"
#include "net/page_request.h"
#include "tests/common/fake_shell.h"
#include "tests/common/recording_sink.h"
#include "tests/document/loader_test_util.h"
#include "tests/document/wml_util.h"

namespace {

const CString kPageUrl = u"http://wap.example.com/dir/deck.wml";

using Sink = RecordingSink;

// A shell whose message box gives a fixed answer and counts the questions.
struct AnsweringUI : FakeUIApp {
    BoxAnswer answer = BoxAnswer::kYes;
    int asked = 0;
    BoxAnswer messageBox(const CString&, const CString&, BoxKind) override {
        ++asked;
        return answer;
    }
};

struct KindControl : MControl {
    int kind;
    KindControl(MHtmlControl* field, int k) : MControl(field), kind(k) {}
    int controlKind() const override { return kind; }
};

// One WML page: the deck, its page and its action over a private session map.
struct DeckPage {
    WmlDeck deck;
    MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
    MWapSessionMap sessions;
    MWapScriptAction action{page, &sessions};
    Sink sink;

    explicit DeckPage(const std::string& fixture, const CString& card = CString()) {
        page->request().url = kPageUrl;
        page->request().refererUrl = u"http://wap.example.com/dir/before.wml";
        parseDeck(readWmlFixture(fixture), deck);
        if (!card.IsEmpty()) deck.setCard(card);
        if (WmlCard* tmpl = deck.findCard(u"template")) registerCard(*tmpl);
        registerCard(*deck.currentCard());
    }
    ~DeckPage() { page->release(); }

    // What the element handler hands the action for these elements.
    void registerCard(const WmlCard& card) {
        for (int i = 0; i < card.tagCount(); ++i) {
            MTag* tag = card.tagAt(i);
            if (tag->kind == MTag::kEndTag) continue;
            if (tag->id == MTag::kOnevent) action.setEventTask(tag->getAttr(u"type"), tag->getAttr(u"TaskID"));
            if (tag->id == MTag::kTimer) action.setTimerValue(tag->getIntAttr(u"value"));
            if (tag->id == MTag::kScriptTask) {
                std::unique_ptr<IScriptTask> task = static_cast<MWAPScriptTag*>(tag)->task()->clone();
                if (task->kind == IScriptTask::kGo) static_cast<MWAPGoTask&>(*task).base = kPageUrl;
                action.addTask(*task);
            }
        }
    }
    CString var(const char16_t* name) {
        NameValueList vars;
        sessions.copyVariables(kPageUrl, vars);
        const CString* v = vars.find(name);
        return v ? *v : CString(u"<unset>");
    }
    void setVar(const char16_t* name, const CString& value) {
        NameValueList one;
        one.add(name, value);
        MWapSession::setVariables(sessions, kPageUrl, one);
    }
    int tick() { return action.onCardEnter(1000, &sink); }
};

TEST(WapScriptAction, TimerFiresOnceWhenItExpires) {
    DeckPage d("timer.wml");
    EXPECT_EQ(d.action.timerValue(), 5000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.tick(), 1);
    EXPECT_TRUE(d.sink.idle());
    d.tick();
    ASSERT_EQ(d.sink.loaded.size(), 1u);
    EXPECT_EQ(d.sink.loaded[0].url, u"http://wap.example.com/dir/next.wml");
    EXPECT_EQ(d.sink.loaded[0].fetchMode, 2);
    EXPECT_EQ(d.var(u"from"), u"timer");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(d.tick(), 0);
    EXPECT_EQ(d.sink.loaded.size(), 1u);
}

TEST(WapScriptAction, TimerValuesAreClampedIn64Bits) {
    const struct {
        int64_t tenths;
        int64_t ms;
    } cases[] = {
        {5, 2000},
        {50, 5000},
        {0, 2000},
        {-1, 0},
        {-2147483647, 0},
        {864000, 24LL * 3600 * 1000},  // a day exactly
        {2147483647, 24LL * 3600 * 1000},
        {INT64_MAX, 24LL * 3600 * 1000},
    };
    for (const auto& c : cases) {
        MWapScriptAction action(nullptr);
        action.setTimerValue(c.tenths);
        EXPECT_EQ(action.timerValue(), c.ms) << c.tenths;
    }
    // A timer address of no known sort stays and runs nothing.
    MWapScriptAction action(nullptr);
    Sink sink;
    action.setEventTask(u"ONTIMER", u"ftp://x/");
    action.setTimerValue(20);
    for (int i = 0; i < 5; ++i) action.onCardEnter(1000, &sink);
    EXPECT_TRUE(sink.idle());
    EXPECT_EQ(action.timerAddress(), u"ftp://x/");
}

TEST(WapScriptAction, EnterForwardRunsOnceWithItsVariables) {
    DeckPage d("onenterforward.wml");
    EXPECT_EQ(d.tick(), 1);
    ASSERT_EQ(d.sink.loaded.size(), 1u);
    // The href reads the variable its own setvar has just set.
    EXPECT_EQ(d.sink.loaded[0].url, u"http://wap.example.com/dir/welcome.wml?v=1");
    EXPECT_EQ(d.var(u"visits"), u"1");
    EXPECT_EQ(d.tick(), 0);
    EXPECT_EQ(d.sink.loaded.size(), 1u);

    // A refresh named by onenterforward runs once: it sets its variable and
    // reloads the card, marked so that the reloaded card does not run it
    // again (no reload loop).
    DeckPage again("onenterforward.wml", u"again");
    EXPECT_TRUE(again.action.hasDueEvent());
    EXPECT_EQ(again.tick(), 1);
    EXPECT_FALSE(again.action.hasDueEvent());
    ASSERT_EQ(again.sink.loaded.size(), 1u);
    EXPECT_EQ(again.var(u"visits"), u"2");
    const MPageRequest reload = again.sink.loaded[0];
    EXPECT_EQ(reload.url, kPageUrl);
    DeckPage reloaded("onenterforward.wml", u"again");
    reloaded.page->request() = reload;
    EXPECT_FALSE(reloaded.action.hasDueEvent());
    EXPECT_EQ(reloaded.tick(), 1);
    EXPECT_TRUE(reloaded.sink.idle());

    // A web address is loaded once, directly.
    MWapScriptAction web(nullptr);
    Sink sink;
    web.setEventTask(u"onenterforward", u"http://wap.example.com/in.wml");
    web.onCardEnter(1000, &sink);
    web.onCardEnter(1000, &sink);
    ASSERT_EQ(sink.loaded.size(), 1u);
    EXPECT_EQ(sink.loaded[0].url, u"http://wap.example.com/in.wml");
    EXPECT_EQ(sink.loaded[0].fetchMode, 2);
    EXPECT_TRUE(sink.opened.empty());

    // So is a file's, for a deck read from a file.
    MWapScriptAction file(nullptr);
    Sink fileSink;
    file.setEventTask(u"onenterforward", u"file:///decks/a.wml#two");
    file.onCardEnter(1000, &fileSink);
    ASSERT_EQ(fileSink.loaded.size(), 1u);
    EXPECT_EQ(fileSink.loaded[0].url, u"file:///decks/a.wml#two");
}

// Loads that entering cards start count one hop more than the page they run
// on; the one past the bound gets the redirect-loop error page instead. A
// timer's load or the user's starts again from none, so a card its timer
// refreshes for ever (a clock) keeps going.
TEST(WapScriptAction, EnterForwardChainsStopAtTheBoundWithTheErrorPage) {
    vtest::TestApp app;
    const int bound = MWapScriptAction::kMaxEnterHops;
    EXPECT_EQ(bound, 10);  // as many as the redirects one load follows
    struct Case {
        const char16_t* event;
        CString address;
        int pageHops;
        int loadedHops;  // -1: the error page instead
    } cases[] = {
        {u"onenterforward", u"http://wap.example.com/b.wml#b", 0, 1},
        {u"onenterforward", u"http://wap.example.com/b.wml#b", bound - 1, bound},
        {u"onenterforward", u"http://wap.example.com/b.wml#b", bound, -1},
        {u"onenterforward", u"ext:script:card0:task0", bound, -1},  // a go task
        {u"onenterforward", u"ext:script:card0:task1", bound, -1},  // a refresh task
        {u"ontimer", u"http://wap.example.com/clock.wml", bound, 0},
        {u"ontimer", u"ext:script:card0:task1", bound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.event) + u" " + c.address + CString::formatted(u" at %d", c.pageHops));
        MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
        page->request().url = kPageUrl;
        page->request().enterHops = c.pageHops;
        page->request().loadTicket = 7;
        MWapSessionMap sessions;
        MWapScriptAction action(page, &sessions);
        MWAPGoTask go(u"ext:script:card0:task0");
        go.href = u"b.wml#b";
        go.base = kPageUrl;
        action.addTask(go);
        action.addTask(MWAPRefreshTask(u"ext:script:card0:task1"));
        action.setEventTask(c.event, c.address);
        action.setTimerValue(20);
        vtest::PageSink sink;
        for (int i = 0; i < 3; ++i) action.onCardEnter(1000, &sink);
        if (c.loadedHops >= 0) {
            ASSERT_EQ(sink.loaded.size(), 1u);
            EXPECT_EQ(sink.loaded[0].enterHops, c.loadedHops);
            EXPECT_TRUE(sink.pages.empty());
        } else {
            EXPECT_TRUE(sink.loaded.empty());
            ASSERT_EQ(sink.pages.size(), 1u);
            const CString text = sink.text();
            for (const char16_t* p : {u"Open page error", u"Error code:-9008", u"ErrorMsg: too many redirects"})
                EXPECT_GE(text.Find(p), 0) << CString(p) << "\n" << text;
            // Shown whatever load the window has since started.
            EXPECT_EQ(sink.pages[0]->request().loadTicket, 0u);
        }
        page->release();
    }

    // The user's own go from a page deep in a chain starts it again.
    MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
    page->request().url = kPageUrl;
    page->request().enterHops = bound;
    MWapSessionMap sessions;
    MWapScriptAction action(page, &sessions);
    MWAPGoTask go(u"ext:script:card0:task0");
    go.href = u"#b";
    go.base = kPageUrl;
    action.addTask(go);
    Sink sink;
    EXPECT_EQ(action.handleScriptUrl(u"ext:script:card0:task0", &sink), 1);
    ASSERT_EQ(sink.loaded.size(), 1u);
    EXPECT_EQ(sink.loaded[0].enterHops, 0);
    page->release();
}

TEST(WapScriptAction, ACardReloadedByItsRefreshDoesNotEnterForwardAgain) {
    DeckPage d("setvar.wml");
    d.setVar(u"colour", u"red");
    ASSERT_EQ(d.action.handleScriptUrl(u"ext:script:cardset:task0", &d.sink), 1);
    ASSERT_EQ(d.sink.loaded.size(), 1u);
    const MPageRequest reload = d.sink.loaded[0];
    EXPECT_EQ(reload.url, kPageUrl);
    // Setvar values are read before any of them is set.
    EXPECT_EQ(d.var(u"colour"), u"blue");
    EXPECT_EQ(d.var(u"size"), u"red large");

    // The reloaded page: its enter-forward task stays quiet.
    DeckPage reloaded("onenterforward.wml");
    reloaded.page->request() = reload;
    EXPECT_EQ(reloaded.tick(), 1);
    EXPECT_TRUE(reloaded.sink.idle());
    EXPECT_EQ(reloaded.action.enterForwardAddress(), u"");
}

TEST(WapScriptAction, PrevGoesBackOrLoadsTheRefererWithItsVariables) {
    DeckPage d("setvar.wml");
    EXPECT_EQ(d.action.handleScriptUrl(u"ext:script:cardset:task2", &d.sink), 1);
    EXPECT_EQ(d.sink.commandIds(), std::vector<int>{519});
    EXPECT_TRUE(d.sink.loaded.empty());
    d.action.handleScriptUrl(u"ext:script:cardset:task1", &d.sink);
    ASSERT_EQ(d.sink.loaded.size(), 1u);
    EXPECT_EQ(d.sink.loaded[0].url, u"http://wap.example.com/dir/before.wml");
    EXPECT_EQ(d.var(u"note"), u"seen");
    EXPECT_EQ(d.action.handleScriptUrl(u"ext:script:cardset:task9", &d.sink), -1);
}

TEST(WapScriptAction, EnterBackwardIsKeptButNeverRun) {
    DeckPage d("onenterbackward.wml");
    EXPECT_EQ(d.action.enterBackwardAddress(), u"ext:script:cardback:task0");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.tick(), 0);
    EXPECT_TRUE(d.sink.idle());
}

TEST(WapScriptAction, OnpickRunsTheOptionsTask) {
    DeckPage d("onpick.wml");
    CString picked;
    int index = 0;
    while (MTag* option = d.deck.currentCard()->nextTagWithId(index, MTag::kOption))
        if (option->kind == MTag::kStartTag && option->getAttr(u"value") == u"w") picked = option->getAttr(u"onpick");
    EXPECT_EQ(d.action.handleScriptUrl(picked, &d.sink), 1);
    ASSERT_EQ(d.sink.loaded.size(), 1u);
    EXPECT_EQ(d.sink.loaded[0].url, u"http://wap.example.com/dir/weather.wml");
    EXPECT_EQ(d.var(u"city"), u"Oslo");
    // An option's own onpick address runs as a go task of its own.
    picked.Empty();
    index = 0;
    while (MTag* option = d.deck.currentCard()->nextTagWithId(index, MTag::kOption))
        if (option->kind == MTag::kStartTag && option->getAttr(u"value") == u"n") picked = option->getAttr(u"onpick");
    EXPECT_TRUE(picked.StartsWith(u"ext:script:cardmenu:")) << picked.toUtf8();
    EXPECT_EQ(d.action.handleScriptUrl(picked, &d.sink), 1);
    ASSERT_EQ(d.sink.loaded.size(), 2u);
    EXPECT_EQ(d.sink.loaded[1].url, u"http://wap.example.com/dir/news.wml");
}

TEST(WapScriptAction, PostfieldsAreResolvedOnceAndEncodedForTheQuery) {
    DeckPage d("postfield.wml");
    d.page->registerResource(new KindControl(new MHtmlControl(u"user", u"b&b $(user)", 1, 0, 0), CONTROL_TEXT_INPUT));
    d.action.handleScriptUrl(u"ext:script:cardlogin:task0", &d.sink);
    ASSERT_EQ(d.sink.loaded.size(), 1u);
    EXPECT_EQ(d.sink.loaded[0].url, u"http://wap.example.com/dir/find.wml?q=b%26b%20%24%28user%29&lang=en");
    EXPECT_EQ(d.var(u"user"), u"b&b $(user)");

    d.action.handleScriptUrl(u"ext:script:cardlogin:task1", &d.sink);
    ASSERT_EQ(d.sink.loaded.size(), 2u);
    const MPageRequest& post = d.sink.loaded[1];
    EXPECT_EQ(post.url, u"http://wap.example.com/dir/send.wml");
    EXPECT_EQ(post.method, u"post");
    EXPECT_EQ(post.flag9, 1);
    NameValueList expected;
    expected.add(u"who", u"b%26b%20%24%28user%29");  // the ":e" conversion
    expected.add(u"raw", u"$(user)");                // "$$" is one '$', not read again
    EXPECT_TRUE(post.postFields.equals(expected));
}

TEST(WapScriptAction, VariablesThatReferToThemselvesDoNotGrow) {
    DeckPage d("timer.wml");
    MWAPGoTask go(u"ext:script:cardwait:task7");
    go.href = u"x.wml?a=$(x)";
    go.addPostfield(u"p", u"$(x)");
    go.method = u"get";
    d.action.addTask(go);
    d.setVar(u"x", u"a$(x)$x");
    d.action.handleScriptUrl(u"ext:script:cardwait:task7", &d.sink);
    ASSERT_EQ(d.sink.loaded.size(), 1u);
    // The href's reference is escaped as an address's is; the postfield's
    // value is encoded as a field.
    EXPECT_EQ(d.sink.loaded[0].url, u"http://wap.example.com/dir/x.wml?a=a%24%28x%29%24x&p=a%24%28x%29%24x");
}

TEST(WapScriptAction, TemplateTasksRunBesideTheCardsOwn) {
    DeckPage d("template.wml");
    EXPECT_EQ(d.action.taskCount(), 3);
    d.action.handleScriptUrl(u"ext:script:cardfirst:task2", &d.sink);
    d.action.handleScriptUrl(u"ext:script:cardtemplate:task1", &d.sink);
    d.action.handleScriptUrl(u"ext:script:cardtemplate:task0", &d.sink);
    ASSERT_EQ(d.sink.loaded.size(), 2u);
    EXPECT_EQ(d.sink.loaded[0].url, u"http://wap.example.com/dir/card-help.wml");
    EXPECT_EQ(d.sink.loaded[1].url, u"http://wap.example.com/dir/help.wml");
    EXPECT_EQ(d.sink.commandIds(), std::vector<int>{519});
}

// Only a dial scheme at the start of the href dials, only when the user
// asked for the task, and only after the user says yes.
TEST(WapScriptAction, CallsNeedTheUserAndADialScheme) {
    const struct {
        const char16_t* href;
        BoxAnswer answer;
        const char16_t* opened;  // null: nothing opened
        const char16_t* loaded;  // null: nothing loaded
    } cases[] = {
        {u"wtai://wp/mc;12345", BoxAnswer::kYes, u"ext:tel/12345", nullptr},
        {u"WTAI://wp/mc;+4711;x", BoxAnswer::kYes, u"ext:tel/+4711", nullptr},
        {u"tel:0800*1#", BoxAnswer::kYes, u"ext:tel/0800*1#", nullptr},
        {u"tel:555", BoxAnswer::kNo, nullptr, nullptr},  // the user said no
        {u"tel:", BoxAnswer::kYes, nullptr, nullptr},
        {u"http://hotel:8080/x", BoxAnswer::kYes, nullptr, u"http://hotel:8080/x"},
        {u"page.wml?type=tel:5", BoxAnswer::kYes, nullptr, u"http://wap.example.com/dir/page.wml?type=tel:5"},
    };
    for (const auto& c : cases) {
        AnsweringUI ui;
        ui.answer = c.answer;
        DeckPage d("timer.wml");
        MWAPGoTask go(u"ext:script:cardwait:task5");
        go.href = c.href;
        d.action.addTask(go);
        d.action.handleScriptUrl(go.address, &d.sink);
        SCOPED_TRACE(CString(c.href).toUtf8());
        EXPECT_EQ(d.sink.opened, c.opened ? std::vector<CString>{c.opened} : std::vector<CString>{});
        ASSERT_EQ(d.sink.loaded.size(), c.loaded ? 1u : 0u);
        if (c.loaded) {
            EXPECT_EQ(d.sink.loaded[0].url, c.loaded);
        }
    }

    // A setvar of the task itself that makes the href a call still asks.
    {
        AnsweringUI ui;
        ui.answer = BoxAnswer::kNo;
        DeckPage d("timer.wml");
        MWAPGoTask go(u"ext:script:cardwait:task5");
        go.href = u"$(where:n)";  // a whole address: put in as it stands
        go.addVar(u"where", u"tel:999");
        d.action.addTask(go);
        d.action.handleScriptUrl(go.address, &d.sink);
        EXPECT_EQ(ui.asked, 1);
        EXPECT_TRUE(d.sink.idle());
    }

    // From a timer: no question, no call.
    AnsweringUI ui;
    DeckPage d("timer.wml");
    MWAPGoTask go(u"ext:script:cardwait:task0");
    go.href = u"wtai://wp/mc;112";
    MWapScriptAction action(d.page, &d.sessions);
    action.addTask(go);
    action.setEventTask(u"ontimer", go.address);
    action.setTimerValue(20);
    action.setEventTask(u"onenterforward", go.address);
    for (int i = 0; i < 4; ++i) action.onCardEnter(1000, &d.sink);
    EXPECT_EQ(ui.asked, 0);
    EXPECT_TRUE(d.sink.idle());
}

TEST(WapScriptAction, WithoutAShellNoCallIsMade) {
    DeckPage d("timer.wml");
    MWAPGoTask go(u"ext:script:cardwait:task5");
    go.href = u"tel:123";
    d.action.addTask(go);
    d.action.handleScriptUrl(go.address, &d.sink);
    EXPECT_TRUE(d.sink.idle());
}

TEST(WapScriptAction, GotoFillsFieldValuesIntoTheQuery) {
    DeckPage d("timer.wml");
    d.page->registerResource(new KindControl(new MHtmlControl(u"who", u"a b", 1, 0, 0), CONTROL_TEXT_INPUT));
    EXPECT_EQ(d.action.handleScriptUrl(u"ext:script:goto:http://x.example/s?u=$(who)&k=1&m=$nobody#f", &d.sink), 1);
    EXPECT_EQ(d.sink.opened, std::vector<CString>{u"ext:go:local:http://x.example/s?u=a%20b&k=1&m=#f"});
}

TEST(WapScriptAction, ClientActionSubmitsTheFormOfTheField) {
    DeckPage d("timer.wml");
    auto* form = new MHtmlForm(u"http://wap.example.com/submit", true, CString(), CString(), false);
    auto* name = new MHtmlControl(u"name", u"ann", 1, 0, 0);
    auto* off = new MHtmlControl(u"off", u"x", 2, 0, 0);
    off->addFlags(FIELD_DISABLED);
    auto* file = new MHtmlControl(u"doc", CString(), 3, 6, 0);
    file->setChosenFile(u"/tmp/a.txt");  // as the file explorer's answer sets it
    auto* pick = new MHtmlSelect(u"pick", 4, 1);
    pick->addOption(u"One", nullptr, nullptr, true);
    pick->addOption(u"Two", nullptr, nullptr, false);
    pick->addOption(u"Three", nullptr, nullptr, true);
    auto* button = new MHtmlControl(u"", u"key-7", u"btn", 0);
    for (MHtmlControl* c : {name, off, file, static_cast<MHtmlControl*>(pick), button}) {
        form->addControl(c);
        d.page->registerResource(new KindControl(c, CONTROL_TEXT_INPUT));
    }
    d.page->registerResource(form);

    EXPECT_EQ(d.action.handleScriptUrl(u"ext:script:clientaction:nothing-here", &d.sink), 0);
    EXPECT_EQ(d.action.handleScriptUrl(u"ext:script:clientaction:key-7", &d.sink), 1);
    ASSERT_EQ(d.sink.loaded.size(), 1u);
    const MPageRequest& post = d.sink.loaded[0];
    EXPECT_EQ(post.url, u"http://wap.example.com/submit");
    NameValueList fields;
    fields.add(u"name", u"ann");
    fields.add(u"pick", u"One");
    fields.add(u"pick", u"Three");
    fields.add(u"btn", u"key-7");
    EXPECT_TRUE(post.postFields.equals(fields));
    NameValueList uploads;
    uploads.add(u"doc", u"/tmp/a.txt");
    EXPECT_TRUE(post.uploadFiles.equals(uploads));

    auto* getForm = new MHtmlForm(u"http://wap.example.com/find", false, CString(), CString(), false);
    auto* q = new MHtmlControl(u"q", u"x y", 9, 0, 0);
    getForm->addControl(q);
    d.page->registerResource(new KindControl(q, CONTROL_TEXT_INPUT));
    d.page->registerResource(getForm);
    d.action.submitForm(getForm, &d.sink);
    EXPECT_EQ(d.sink.opened, std::vector<CString>{u"ext:go:local:http://wap.example.com/find?q=x%20y"});
}

// A submit button or a submitting link opens "ext:script:wml:<form>": the
// form goes out as a browser sends one (boxes only when checked, only the
// button that was pressed, never a reset), with the encoding it asked for.
TEST(WapScriptAction, SubmitAddressSendsTheFormByItsRules) {
    DeckPage d("timer.wml");
    auto* form = new MHtmlForm(u"http://wap.example.com/up", true, CString(), CString(), false);
    form->setEnctype(u"multipart/form-data");
    struct F {
        const char16_t *name, *value;
        int type, state;
        bool clicked;
    } fields[] = {
        {u"who", u"Ana", FIELD_TEXT, 0, false},    {u"c1", u"on", FIELD_CHECKBOX, 0, false},
        {u"c2", u"yes", FIELD_CHECKBOX, 1, false}, {u"r", u"a", FIELD_RADIO, 0, false},
        {u"r", u"b", FIELD_RADIO, 1, false},       {u"go", u"Send", FIELD_SUBMIT, 0, true},
        {u"other", u"No", FIELD_SUBMIT, 0, false}, {u"clear", u"Reset", FIELD_RESET, 0, false},
    };
    for (const F& f : fields) {
        auto* c = new MHtmlControl(f.name, f.value, u"", f.state);
        c->setType(f.type);
        if (f.clicked) c->markClicked();
        form->addControl(c);
        d.page->registerResource(new KindControl(c, CONTROL_BUTTON));
    }
    form->setId(d.page->registerResource(form));

    EXPECT_EQ(d.action.handleScriptUrl(u"ext:script:wml:id999", &d.sink), 0);
    EXPECT_TRUE(d.sink.loaded.empty());
    EXPECT_EQ(d.action.handleScriptUrl(u"ext:script:wml:" + form->getIdName(), &d.sink), 1);
    ASSERT_EQ(d.sink.loaded.size(), 1u);
    const MPageRequest& post = d.sink.loaded[0];
    EXPECT_EQ(post.url, u"http://wap.example.com/up");
    EXPECT_EQ(post.method, u"post");
    EXPECT_EQ(post.contentType, u"multipart/form-data");
    NameValueList expected;
    expected.add(u"who", u"Ana");
    expected.add(u"c2", u"yes");
    expected.add(u"r", u"b");
    expected.add(u"go", u"Send");
    EXPECT_TRUE(d.sink.loaded[0].postFields.equals(expected));
}

}  // namespace

namespace {

// The loader registers tasks on its thread while the shown page already
// takes offers and ticks on the UI thread.
TEST(WapScriptAction, RegistrationRacesWithOffersAndTicks) {
    MWapScriptAction action(nullptr);
    constexpr int kTasks = 1000;
    std::atomic<bool> done{false};
    Sink sink;
    int handled = 0;
    std::thread ui([&] {
        for (int i = 0; !done.load() || i < kTasks; ++i) {
            if (action.handleScriptUrl(CString::formatted(u"ext:script:cardc:task%d", i % kTasks), &sink) == 1)
                ++handled;
            action.onCardEnter(1000, &sink);
        }
    });
    action.setEventTask(u"ontimer", u"ext:script:cardc:task0");
    action.setTimerValue(20);
    for (int i = 0; i < kTasks; ++i) action.addTask(MWAPPrevTask(CString::formatted(u"ext:script:cardc:task%d", i)));
    done = true;
    ui.join();
    EXPECT_EQ(action.taskCount(), kTasks);
    // However the two threads were scheduled, every task is there now.
    for (int i = 0; i < kTasks; i += 97)
        if (action.handleScriptUrl(CString::formatted(u"ext:script:cardc:task%d", i), &sink) == 1) ++handled;
    EXPECT_GE(handled, (kTasks + 96) / 97);
    // Every handled offer and the one timer run went back once each.
    EXPECT_EQ(int(sink.commands.size()), handled + (action.timerAddress().IsEmpty() ? 1 : 0));
}

TEST(WapScriptAction, NoopIsNoTask) {
    WmlDeck deck;
    parseDeck("<card id=\"n\"><do type=\"prev\"><noop/></do></card>", deck);
    MTag* tag = deck.cardAt(0)->tagAt(1);
    ASSERT_EQ(tag->id, MTag::kDo);
    MWapScriptAction action(nullptr);
    Sink sink;
    EXPECT_EQ(action.handleScriptUrl(tag->getAttr(u"TaskID"), &sink), -1);
    EXPECT_TRUE(sink.idle());
}

}  // namespace

namespace {

// As the page's action, or as the child of a server page's action, the deck
// action answers through the action tree.
TEST(WapScriptAction, AnswersThroughTheActionTree) {
    DeckPage d("timer.wml");
    auto parent = std::make_shared<MSuperScriptAction>(d.page);
    auto child = std::make_unique<MWapScriptAction>(d.page, &d.sessions);
    MWapScriptAction* wml = child.get();
    MWAPPrevTask prev(u"ext:script:cardwait:task3");
    wml->addTask(prev);
    wml->setEventTask(u"ontimer", prev.address);
    wml->setTimerValue(20);
    parent->addChild(std::move(child));
    d.page->setScriptAction(parent);

    IScriptAction* action = d.page->getScriptAction();
    EXPECT_EQ(action->doAction(u"ext:script:cardwait:task3", &d.sink), 1);
    EXPECT_EQ(action->doAction(u"ext:script:cardwait:task4", &d.sink), -1);
    EXPECT_EQ(action->doEvent(519, 0, nullptr), -1);
    action->doNotify(1000, &d.sink);
    EXPECT_EQ(d.sink.commandIds(), std::vector<int>{519});
    action->doNotify(1000, &d.sink);
    EXPECT_EQ(d.sink.commandIds(), (std::vector<int>{519, 519}));
}

}  // namespace

// A go's setvars land in the session of the deck's own origin (where the
// deck came from, after a redirect), never in its target's: a deck of one
// origin plants nothing another origin's decks read.
TEST(WapScriptAction, AGoSetsItsVariablesInItsOwnOriginOnly) {
    const struct {
        const char16_t *asked, *answered, *href, *own, *other;
    } cases[] = {
        {u"https://wap.example.com/pin.wml", u"", u"http://wap.example.com/next.wml", u"https://wap.example.com/",
         u"http://wap.example.com/"},
        {u"http://wap.example.com/pin.wml", u"", u"https://wap.example.com:8443/next.wml", u"http://wap.example.com/",
         u"https://wap.example.com:8443/"},
        {u"http://wap.example.com/old.wml", u"https://wap.example.com/pin.wml", u"next.wml",
         u"https://wap.example.com/", u"http://wap.example.com/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.asked).toUtf8() + " to " + CString(c.href).toUtf8());
        MZVPage* page = new MZVPage(RECT{0, 0, 240, 320});
        page->request().url = c.asked;
        page->request().finalUrl = c.answered;
        MWapSessionMap sessions;
        MWapScriptAction action(page, &sessions);
        MWAPGoTask go(u"ext:script:card0:task0");
        go.href = c.href;
        go.setvars.add(u"pin", u"4711");
        action.addTask(go);
        Sink sink;
        EXPECT_EQ(action.handleScriptUrl(u"ext:script:card0:task0", &sink), 1);
        EXPECT_EQ(sink.loaded.size(), 1u);
        NameValueList vars;
        EXPECT_FALSE(sessions.copyVariables(c.other, vars));
        ASSERT_TRUE(sessions.copyVariables(c.own, vars));
        ASSERT_NE(vars.get(u"pin"), nullptr);
        EXPECT_EQ(*vars.get(u"pin"), CString(u"4711"));
        page->release();
    }
}
