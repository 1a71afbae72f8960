// Saved logins: the save and fill rules on typeset forms over a real record
// store (SQLite in a temporary profile), with the questions answered by a
// stand-in for the user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/command_output.h"
#include "../common/server_stream.h"
#include "../common/fake_shell.h"
#include "../common/record_store.h"
#include "../common/temp_dir.h"
#include "document/auto_fill.h"
#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/server_page_reader.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "render/font.h"
#include "support/stream.h"

namespace {

MFont* testFont() {
    static MFont font(10, 0, MFont::FixedMetrics{6, 10});
    return &font;
}

// The user: answers every question with `answer` and remembers it.
struct User : FakeUIApp {
    BoxAnswer messageBox(const CString& text, const CString&, BoxKind) override {
        asked.push_back(text.toUtf8());
        return answer;
    }
    std::vector<std::string> asked;
    BoxAnswer answer = BoxAnswer::kYes;
};

int g_policy = 0;

struct SavedLogins : ::testing::Test {
    vtest::TempDir temp{"vorla-auf"};
    vtest::ScopedRecordStore profile{temp.path()};
    User user;
    void SetUp() override {
        ASSERT_TRUE(profile.open());
        g_policy = 0;
        MSavedLogins::setPolicyReader([] { return g_policy; });
        MSavedLogins::instance().clearAll();
    }
    void TearDown() override {
        MSavedLogins::instance().clearAll();
        MSavedLogins::setPolicyReader(nullptr);
    }
};

// A page at `url` with a login form posting to `action`: the field names
// given, "pw" the password; `extra` adds a second password field.
struct LoginPage {
    LoginPage(const char16_t* url, const char16_t* action, std::vector<const char16_t*> names = {u"user", u"pw"},
              bool extra = false)
        : page(new MZVPage(RECT{0, 0, 240, 320})) {
        page->request().url = url;
        ts.begin(page, testFont(), 240, 2);
        ts.beginForm(action, true, u"", u"");
        for (const char16_t* n : names)
            fields.push_back(ts.addTextField(n, u"", FIELD_TEXT, -1, n == CString(u"pw"), -1));
        if (extra) fields.push_back(ts.addTextField(u"pw2", u"", FIELD_TEXT, -1, true, -1));
        form = ts.currentForm();
        ts.endForm();
    }
    ~LoginPage() { page->release(); }
    void type(std::vector<const char16_t*> values) {
        for (size_t i = 0; i < values.size(); ++i) fields[i]->getField()->setValue(values[i]);
    }
    std::string value(size_t i) const { return CString(fields[i]->getField()->getValue()).toUtf8(); }

    MZVPage* page;
    MTypeSet ts;
    MHtmlForm* form = nullptr;
    std::vector<MControl*> fields;
};

void submit(const char16_t* url, const char16_t* action, std::vector<const char16_t*> values,
            std::vector<const char16_t*> names = {u"user", u"pw"}) {
    LoginPage p(url, action, names);
    p.type(values);
    MAutoFill::instance().onFormSubmit(p.form, p.page);
}

}  // namespace

TEST_F(SavedLogins, SaveAsksAsTheSettingSaysAndKeepsOneEntryPerForm) {
    const char16_t* page = u"http://a.test:8080/login?x=1";
    const char16_t* action = u"http://a.test:8080/go?y=2";
    submit(page, action, {u"alice", u"one"});
    EXPECT_EQ(user.asked, std::vector<std::string>{"Save password?"});
    // The same values again: nothing asked, still one entry.
    submit(page, action, {u"alice", u"one"});
    EXPECT_EQ(user.asked.size(), 1u);
    ASSERT_EQ(MSavedLogins::instance().entries().size(), 1u);
    // Only the password changed: asked to replace; No keeps the old one.
    user.answer = BoxAnswer::kNo;
    submit(page, action, {u"alice", u"two"});
    EXPECT_EQ(user.asked.back(), "Replace saved password?");
    EXPECT_EQ(MSavedLogins::instance().entries()[0].fields.getOrEmpty(u"pw"), CString(u"one"));
    // Setting 1 saves a new form without asking but still asks to replace;
    // 2 never saves.
    g_policy = 1;
    user.asked.clear();
    submit(page, action, {u"alice", u"x"}, {u"user", u"pw", u"otp"});
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(MSavedLogins::instance().entries().size(), 2u);
    submit(page, action, {u"alice", u"three"});
    EXPECT_EQ(user.asked, std::vector<std::string>{"Replace saved password?"});
    g_policy = 2;
    submit(u"http://b.test/", action, {u"bob", u"pw"});
    EXPECT_EQ(MSavedLogins::instance().entries().size(), 2u);

    // A form with no or two password fields is never saved.
    g_policy = 1;
    {
        LoginPage p(page, action, {u"user", u"pw"}, true);
        p.type({u"u", u"p", u"q"});
        MAutoFill::instance().onFormSubmit(p.form, p.page);
        LoginPage q(page, action, {u"user", u"name"});
        q.type({u"u", u"n"});
        MAutoFill::instance().onFormSubmit(q.form, q.page);
    }
    EXPECT_EQ(MSavedLogins::instance().entries().size(), 2u);

    // At most 21 forms: the 22nd and 23rd distinct ones drop the two oldest.
    const CString oldest = MSavedLogins::instance().entries()[0].key,
                  second = MSavedLogins::instance().entries()[1].key;
    for (int i = 0; i < 21; ++i) {
        const CString url = CString::formatted(u"http://many%d.test/", i);
        submit(url.c_str(), action, {u"u", u"p"});
    }
    const std::vector<MAutoFillEntry> kept = MSavedLogins::instance().entries();
    ASSERT_EQ(kept.size(), 21u);
    for (const MAutoFillEntry& e : kept) EXPECT_TRUE(e.key != oldest && e.key != second);
    // The store reloads to the same list.
    MSavedLogins::instance().load();
    const std::vector<MAutoFillEntry> back = MSavedLogins::instance().entries();
    ASSERT_EQ(back.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(back[i].key, kept[i].key);
}

// A login with nothing in it is not offered for saving: no password, or
// no name in a form that asks for one. A password-only form is a login.
TEST_F(SavedLogins, AnEmptyLoginIsNotOffered) {
    const struct {
        std::vector<const char16_t*> names, values;
        bool asked;
    } cases[] = {
        {{u"user", u"pw"}, {u"", u""}, false},
        {{u"user", u"pw"}, {u"", u"secret"}, false},
        {{u"user", u"pw"}, {u"alice", u""}, false},
        {{u"user", u"pw"}, {u"alice", u"secret"}, true},
        {{u"user", u"domain", u"pw"}, {u"", u"corp", u"secret"}, true},
        {{u"pw"}, {u""}, false},
        {{u"pw"}, {u"1234"}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        user.asked.clear();
        const CString page = CString::formatted(u"http://empty%d.test/login", n++);
        submit(page.c_str(), u"http://auth.test/post", c.values, c.names);
        EXPECT_EQ(user.asked.size(), c.asked ? 1u : 0u) << CString(page).toUtf8();
    }
}

TEST_F(SavedLogins, AFormIsFilledOnlyOnItsOwnSiteAndNeverIntoPlainHttpFromHttps) {
    g_policy = 1;
    submit(u"http://a.test/login", u"http://auth.test/post", {u"alice", u"pw1"});
    submit(u"https://s.test/login", u"http://s.test/post", {u"sam", u"pw2"});
    submit(u"https://s.test/login2", u"https://s.test/post", {u"sue", u"pw3"});
    const struct {
        const char16_t* page;
        const char16_t* action;
        const char* user;  // "" = not filled
        const char* pw;
    } cases[] = {
        {u"http://a.test/login?again=1", u"http://auth.test/post?z=9", "alice", "pw1"},  // queries do not count
        {u"http://A.TEST:80/other", u"http://auth.test/post", "alice", "pw1"},           // origin, not path
        {u"http://evil.test/login", u"http://auth.test/post", "", ""},                   // another site
        {u"https://a.test/login", u"http://auth.test/post", "", ""},                     // another scheme
        {u"http://a.test:8080/login", u"http://auth.test/post", "", ""},                 // another port
        {u"https://s.test/login", u"http://s.test/post", "", ""},  // https login into a plain post
        {u"https://s.test/x", u"https://s.test/post", "sue", "pw3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.page).toUtf8());
        LoginPage p(c.page, c.action);
        MAutoFill::instance().fillForm(p.form, p.page);
        EXPECT_EQ(p.value(0), c.user);
        EXPECT_EQ(p.value(1), c.pw);
    }
    // A typed password is left alone; a form with another field is another form.
    LoginPage typed(u"http://a.test/login", u"http://auth.test/post");
    typed.type({u"me", u"mine"});
    MAutoFill::instance().fillForm(typed.form, typed.page);
    EXPECT_EQ(typed.value(0), "me");
    LoginPage more(u"http://a.test/login", u"http://auth.test/post", {u"user", u"pw", u"otp"});
    MAutoFill::instance().fillForm(more.form, more.page);
    EXPECT_EQ(more.value(0), "");
}

TEST_F(SavedLogins, AWmlTaskIsOfferedOnlyWhenItPostsThePasswordVariable) {
    auto card = [](const char16_t* url) {
        auto* p = new LoginPage(url, u"", {u"name", u"pw"});
        p->type({u"carol", u"wpw"});
        return std::unique_ptr<LoginPage>(p);
    };
    NameValueList other, posts;
    other.push(u"p", u"$(name)");
    posts.push(u"n", u"$name");
    posts.push(u"p", u"$(pw)");
    MAutoFill::instance().onLinkSubmit(card(u"http://w.test/deck.wml")->page, &other);
    MAutoFill::instance().onLinkSubmit(card(u"https://w.test/deck.wml")->page, &posts);
    EXPECT_TRUE(user.asked.empty());
    MAutoFill::instance().onLinkSubmit(card(u"http://w.test/deck.wml?s=1")->page, &posts);
    EXPECT_EQ(user.asked, std::vector<std::string>{"Save password?"});
    // A plain page whose query names a secure address is still a plain page.
    MAutoFill::instance().onLinkSubmit(card(u"http://w.test/login.wml?back=https://w.test/")->page, &posts);
    EXPECT_EQ(user.asked.size(), 2u);

    auto fresh =
        std::make_unique<LoginPage>(u"http://w.test/deck.wml", u"", std::vector<const char16_t*>{u"name", u"pw"});
    MAutoFill::instance().fillSaved(fresh->page);
    EXPECT_EQ(fresh->value(0), "carol");
    EXPECT_EQ(fresh->value(1), "wpw");
    auto named = std::make_unique<LoginPage>(u"http://w.test/deck.wml?back=https://w.test/", u"",
                                             std::vector<const char16_t*>{u"name", u"pw"});
    MAutoFill::instance().fillSaved(named->page);
    EXPECT_EQ(named->value(1), "wpw");
    auto secure =
        std::make_unique<LoginPage>(u"https://w.test/deck.wml", u"", std::vector<const char16_t*>{u"name", u"pw"});
    MAutoFill::instance().fillSaved(secure->page);
    EXPECT_EQ(secure->value(1), "");

    // Cleared: nothing left in memory or in the stored record.
    MSavedLogins::instance().clearAll();
    EXPECT_TRUE(MSavedLogins::instance().entries().empty());
    MSavedLogins::instance().load();
    EXPECT_TRUE(MSavedLogins::instance().entries().empty());
}

namespace {

// A service text page (a case of tests/peers/server_page_stream.py) built
// at `url` with the saved-login fill installed as the program installs it.
struct ServicePage {
    ServicePage(const char16_t* url, const char* stream) : page(new MZVPage(RECT{0, 0, 240, 320})) {
        page->request().url = url;
        const vtest::ServerStream s = vtest::generateServerStream(stream);
        ts.begin(page, testFont(), 240, 2);
        MServerPageReader reader(&ts);
        MByteArrayStream in(s.bytes.data(), int(s.bytes.size()), true);
        built = !s.bytes.empty() && reader.buildServerPage(in);
        ts.finishPage();
        for (int i = 0; i < page->resourceCount(); ++i)
            if (auto* c = dynamic_cast<MControl*>(page->resourceAt(i));
                c && c->getField() && c->getField()->getType() == FIELD_TEXT)
                values.push_back(CString(c->getField()->getValue()).toUtf8());
    }
    ~ServicePage() { page->release(); }
    MZVPage* page;
    MTypeSet ts;
    bool built = false;
    std::vector<std::string> values;
};

}  // namespace

// A login saved from a typed page comes back into the service's text pages:
// when the form closes, and (a login kept from a card's task) when a label
// around the fields closes. Without the fill installed nothing is filled.
TEST_F(SavedLogins, TheServicesTextPagesFillTheirFormsAndLabels) {
    g_policy = 1;  // kept without asking
    submit(u"http://example.org/login", u"http://example.org/check", {u"alice", u"pw1"});
    {
        auto card =
            std::make_unique<LoginPage>(u"http://example.org/label", u"", std::vector<const char16_t*>{u"user", u"pw"});
        card->type({u"bob", u"pw2"});
        NameValueList posts;
        posts.push(u"p", u"$(pw)");
        MAutoFill::instance().onLinkSubmit(card->page, &posts);
    }
    ASSERT_EQ(MSavedLogins::instance().entries().size(), 2u);

    ServicePage bare(u"http://example.org/login", "text_login");
    ASSERT_TRUE(bare.built);
    EXPECT_EQ(bare.values, (std::vector<std::string>{"", ""}));

    MServerLoginFill::install([](MHtmlForm* form, MZVPage* page) { MAutoFill::instance().fillForm(form, page); },
                              [](MZVPage* page) { MAutoFill::instance().fillSaved(page); });
    ServicePage form(u"http://example.org/login", "text_login");
    ServicePage label(u"http://example.org/label", "label_login");
    ServicePage elsewhere(u"http://other.test/label", "label_login");
    MServerLoginFill::install(nullptr, nullptr);
    EXPECT_EQ(form.values, (std::vector<std::string>{"alice", "pw1"}));
    EXPECT_EQ(label.values, (std::vector<std::string>{"bob", "pw2"}));
    EXPECT_EQ(elsewhere.values, (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(user.asked.empty());
}
