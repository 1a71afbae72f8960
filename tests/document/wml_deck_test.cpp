// The router files WML markup into cards and task tags. Expected card
// contents are written by hand from the routing rules: task addresses from
// the card id and the count of task-bearing elements closed so far, task
// elements folded with their setvars and postfields, unbalanced task
// markup closed by the element around it.
#include "document/wml_deck.h"

#include <gtest/gtest.h>

#include "document/wap_session.h"
#include "tests/document/wml_util.h"

namespace {

TEST(WmlDeck, TemplateAndCardSelection) {
    WmlDeck deck;
    parseDeck(readWmlFixture("template.wml"), deck);
    ASSERT_EQ(deck.cardCount(), 3);
    EXPECT_EQ(deck.cardAt(0)->id, u"template");
    EXPECT_EQ(deck.cardAt(1)->title, u"First");
    EXPECT_EQ(describeCard(*deck.cardAt(0)),
              "<do type=prev name=back label=Back TaskID=ext:script:cardtemplate:task0>"
              "[prev @ext:script:cardtemplate:task0]</do>"
              "<do type=options name=help label=Help TaskID=ext:script:cardtemplate:task1>"
              "[go href=help.wml @ext:script:cardtemplate:task1]</do>");
    // The card's own "help" keeps a number of its own, so the window can tell
    // it from the template's.
    EXPECT_EQ(describeCard(*deck.cardAt(1)),
              "<card id=first title=First>"
              "<do type=options name=help label=Card help TaskID=ext:script:cardfirst:task2>"
              "[go href=card-help.wml @ext:script:cardfirst:task2]</do><p>'First card'</p></card>");

    deck.setCard(u"second");
    EXPECT_EQ(deck.selectedIndex(), 2u);
    deck.setCard(u"nowhere");
    EXPECT_EQ(deck.selectedIndex(), 0u);
    EXPECT_EQ(deck.currentCard()->id, u"first");
    EXPECT_EQ(deck.selectedIndex(), 1u);
    EXPECT_EQ(deck.findCard(u"second"), deck.cardAt(2));
    EXPECT_EQ(deck.findCard(u"Second"), nullptr);
    EXPECT_EQ(deck.defaultCard().tagCount(), 0) << describeCard(deck.defaultCard());
}

TEST(WmlDeck, TasksFoldTheirPostfieldsAndSetvars) {
    WmlDeck deck;
    parseDeck(readWmlFixture("postfield.wml"), deck);
    ASSERT_EQ(deck.cardCount(), 1);
    EXPECT_EQ(describeCard(*deck.cardAt(0)),
              "<card id=login><p>'Name:'<input name=user value=ann/>"
              "<anchor TaskID=ext:script:cardlogin:task0>'Search'"
              "[go href=find.wml method=get post:q=$(user),lang=en @ext:script:cardlogin:task0]</anchor>"
              "<do type=accept label=Send TaskID=ext:script:cardlogin:task1>"
              "[go href=send.wml method=post sendreferer post:who=$(user:e),raw=$$(user) "
              "@ext:script:cardlogin:task1]</do></p></card>");
    EXPECT_EQ(deck.taskCount, 2);

    WmlDeck setvars;
    parseDeck(readWmlFixture("setvar.wml"), setvars);
    EXPECT_EQ(describeCard(*setvars.cardAt(0)),
              "<card id=set><p><anchor TaskID=ext:script:cardset:task0>'Remember'"
              "[refresh set:colour=blue,size=$(colour) large @ext:script:cardset:task0]</anchor>"
              "<anchor TaskID=ext:script:cardset:task1>'Back with a note'"
              "[prev set:note=seen @ext:script:cardset:task1]</anchor>"
              "<anchor TaskID=ext:script:cardset:task2>'Back'[prev @ext:script:cardset:task2]</anchor></p></card>");
}

TEST(WmlDeck, OptionsKeepTheirOwnOnpick) {
    WmlDeck deck;
    parseDeck(readWmlFixture("onpick.wml"), deck);
    EXPECT_EQ(describeCard(*deck.cardAt(0)),
              "<card id=menu><p><select name=choice>"
              "[go href=news.wml @ext:script:cardmenu:task0]"
              "<option value=n onpick=ext:script:cardmenu:task0>'News'</option>"
              "<option value=w onpick=ext:script:cardmenu:task1>'Weather'"
              "<onevent type=onpick TaskID=ext:script:cardmenu:task1>"
              "[go href=weather.wml set:city=Oslo @ext:script:cardmenu:task1]</onevent></option>"
              "</select></p></card>");
}

TEST(WmlDeck, PagesWithoutCardsFillTheDefaultCard) {
    WmlDeck deck;
    parseDeck(
        "<html><head><title>T</title><link rel=\"stylesheet\" href=\"s.css\"/></head>"
        "<body><p>Price $100</p><a href=\"x\">x</a></body></html>",
        deck);
    EXPECT_EQ(deck.cardCount(), 0);
    EXPECT_EQ(describeCard(deck.defaultCard()),
              "<head><title>'T'</title><link rel=stylesheet href=s.css/></head>"
              "<body><p>'Price $100'</p><a href=x>'x'</a></body>");
    EXPECT_EQ(deck.currentCard(), &deck.defaultCard());
    // Tasks outside any card are numbered by the count of cards.
    WmlDeck bare;
    parseDeck("<prev/>", bare);
    EXPECT_EQ(describeCard(bare.defaultCard()), "[prev @ext:script:card:task0]");
}

// An empty element is kept as one tag, unless the router acts on its end:
// then it stays a start and an end tag, and the task count moves as before.
TEST(WmlDeck, EmptyElementsAreOneTagUnlessTheirEndCounts) {
    WmlDeck deck;
    parseDeck(
        "<wml><card id=\"a\"><p>x<br/><img src=\"i.png\"/><select><option/></select><anchor/>"
        "<do type=\"options\"/>y</p></card><card id=\"b\"/></wml>",
        deck);
    ASSERT_EQ(deck.cardCount(), 2);
    EXPECT_EQ(describeCard(*deck.cardAt(0)),
              "<card id=a><p>'x'<br/><img src=i.png/><select><option onpick=ext:script:carda:task0></option>"
              "</select><anchor TaskID=ext:script:carda:task1></anchor><do type=options TaskID=ext:script:carda:task2>"
              "</do>'y'</p></card>");
    EXPECT_EQ(describeCard(*deck.cardAt(1)), "<card id=b></card>");
}

// A deck parsed for showing keeps the tags of the cards it may show only:
// the first, the one the address names, and the template. The others keep
// their ids, and the shown cards' task addresses are those of a full parse.
TEST(WmlDeck, ADeckForShowingKeepsOnlyTheCardsItMayShow) {
    const std::string wml =
        "<wml><template><do type=\"prev\"><prev/></do></template>"
        "<card id=\"a\"><p><anchor>A<go href=\"x\"/></anchor></p></card>"
        "<card id=\"b\"><p><anchor>B<go href=\"y\"/></anchor><br/></p></card>"
        "<card id=\"c\" title=\"C\"><p><anchor>C<go href=\"z\"/></anchor></p></card></wml>";
    for (const char* wanted : {"c", "", "nowhere"}) {
        SCOPED_TRACE(wanted);
        WmlDeck deck;
        deck.keepShownOnly = true;
        deck.wantedCard = CString::fromUtf8(wanted);
        parseDeck(wml, deck);
        ASSERT_EQ(deck.cardCount(), 4);
        EXPECT_EQ(describeCard(*deck.findCard(u"template")),
                  "<do type=prev TaskID=ext:script:cardtemplate:task0>"
                  "[prev @ext:script:cardtemplate:task0]</do>");
        EXPECT_EQ(describeCard(*deck.findCard(u"a")),
                  "<card id=a><p><anchor TaskID=ext:script:carda:task1>'A'[go href=x @ext:script:carda:task1]"
                  "</anchor></p></card>");
        EXPECT_EQ(deck.findCard(u"b")->tagCount(), 0);
        const std::string c = describeCard(*deck.findCard(u"c"));
        if (std::string(wanted) == "c") {
            EXPECT_EQ(
                c,
                "<card id=c title=C><p><anchor TaskID=ext:script:cardc:task3>'C'[go href=z @ext:script:cardc:task3]"
                "</anchor></p></card>");
        } else {
            EXPECT_EQ(c, "");
        }
        EXPECT_EQ(deck.findCard(u"c")->title, u"C");
    }
}

// Task markup that never closes: the enclosing element or the end of input
// ends the task, a second start replaces it, and what follows is kept.
TEST(WmlDeck, UnclosedTasksEndInAFiniteDeck) {
    WmlDeck deck;
    parseDeck(readWmlFixture("unclosed.wml"), deck);
    ASSERT_EQ(deck.cardCount(), 2);
    EXPECT_EQ(describeCard(*deck.cardAt(0)),
              "<card id=a><p><anchor TaskID=ext:script:carda:task0>'One'"
              "[go href=one.wml post:x=1 @ext:script:carda:task0]</anchor>'after one'</p>"
              "<do type=accept TaskID=ext:script:carda:task1>[go href=three.wml @ext:script:carda:task1]</do>"
              "<p>'still here'</p></card>");
    EXPECT_EQ(describeCard(*deck.cardAt(1)),
              "<card id=b><onevent type=onenterforward TaskID=ext:script:cardb:task2>"
              "[refresh set:k=v @ext:script:cardb:task2]");

    // A new card closes a task left open in the card before it.
    WmlDeck next;
    parseDeck("<card id=\"p\"><go href=\"g\"><card id=\"q\"><p>q</p></card>", next);
    ASSERT_EQ(next.cardCount(), 2);
    EXPECT_EQ(describeCard(*next.cardAt(0)), "<card id=p>[go href=g @ext:script:cardp:task0]");
    EXPECT_EQ(describeCard(*next.cardAt(1)), "<card id=q><p>'q'</p></card>");
}

TEST(WmlDeck, CountsAreCapped) {
    std::string markup;
    for (int i = 0; i < WmlDeck::kMaxCards + 10; ++i)
        markup += "<card id=\"c" + std::to_string(i) + "\"><p>t" + std::to_string(i) + "</p></card>";
    markup += "<p>after</p>";
    WmlDeck deck;
    parseDeck(markup, deck);
    EXPECT_EQ(deck.cardCount(), WmlDeck::kMaxCards);
    EXPECT_EQ(deck.cardAt(WmlDeck::kMaxCards - 1)->id, u"c255");
    // Content of the cards beyond the cap is dropped, not mixed into another card.
    EXPECT_EQ(describeCard(deck.defaultCard()), "<p>'after'</p>");

    // What one page keeps is bounded in tags too; the deck says it was cut.
    WmlDeck small;
    small.maxTags = 100;
    parseDeck(markup, small);
    EXPECT_EQ(small.tagCount, 100);
    EXPECT_TRUE(small.cut);
    int kept = 0;
    for (int i = 0; i < small.cardCount(); ++i) kept += small.cardAt(i)->tagCount();
    EXPECT_EQ(kept + small.defaultCard().tagCount(), 100);
    EXPECT_FALSE(deck.cut);

    // The card the address names is kept wherever it stands, once.
    std::string longer;
    for (int i = 0; i < 400; ++i)
        longer += "<card id=\"c" + std::to_string(i) + "\"><p>t" + std::to_string(i) + "</p></card>";
    WmlDeck asked;
    asked.wantedCard = u"c300";
    parseDeck(longer + "<card id=\"c300\"><p>again</p></card>", asked);
    EXPECT_EQ(asked.cardCount(), WmlDeck::kMaxCards + 1);
    asked.setCard(u"c300");
    EXPECT_EQ(describeCard(*asked.currentCard()), "<card id=c300><p>'t300'</p></card>");

    std::string vars = "<card id=\"v\"><go href=\"x\">";
    for (int i = 0; i < 100; ++i) vars += "<setvar name=\"n\" value=\"v\"/><postfield name=\"p\" value=\"v\"/>";
    vars += "</go>";
    for (int i = 0; i < WmlDeck::kMaxTasks + 50; ++i) vars += "<anchor><prev/></anchor>";
    vars += "</card>";
    WmlDeck many;
    parseDeck(vars, many);
    auto* go = static_cast<MWAPScriptTag*>(many.cardAt(0)->tagAt(1));
    ASSERT_EQ(go->id, MTag::kScriptTask);
    EXPECT_EQ(go->task()->setvars.count(), IScriptTask::kMaxVars);
    EXPECT_EQ(static_cast<MWAPGoTask*>(go->task())->postfields.count(), IScriptTask::kMaxVars);
    EXPECT_EQ(many.taskCount, WmlDeck::kMaxTasks);
    int index = 0, tasks = 0;
    while (many.cardAt(0)->nextTagWithId(index, MTag::kScriptTask)) ++tasks;
    EXPECT_EQ(tasks, WmlDeck::kMaxTasks);
}

TEST(WmlDeck, VariablesAreSubstitutedOnceInWmlOnly) {
    struct TypeCase {
        const char16_t* type;
        bool wml;
    };
    for (const TypeCase& c :
         {TypeCase{u"text/vnd.wap.wml", true}, TypeCase{u"TEXT/VND.WAP.WML; charset=utf-8", true},
          TypeCase{u"application/vnd.wap.xhtml+xml", false}, TypeCase{u"text/html", false}, TypeCase{u"", false}})
        EXPECT_EQ(WmlDeck::isWmlContentType(c.type), c.wml) << CString(c.type).toUtf8();

    WmlDeck deck;
    parseDeck(readWmlFixture("variables.wml"), deck);
    NameValueList vars;
    vars.add(u"user", u"Bob");
    vars.add(u"q", u"a b&c");
    vars.add(u"enc", u"x%20y");
    vars.add(u"id", u"$(user)");  // inserted text is not read again
    WmlCard* card = deck.currentCard();
    card->substituteVars(&vars);
    EXPECT_EQ(describeCard(*card),
              "<card id=vars><p>'Hello Bob! [Bob] [a%20b%26c] [a%20b%26c] [x y] [a b&c] [$user] [] $ 5 and $1'</p>"
              // An address escapes a reference with no conversion of its own.
              "<p><a href=page.wml?id=%24%28user%29&q=a%20b%26c>'link'</a></p></card>");

    // Once only: a second run must not read "$$" or inserted text again.
    card->substituteVars(&vars);
    EXPECT_GE(card->tagAt(2)->text().Find(u"[$user]"), 0);

    // With no session, references vanish and "$$" still gives one '$'.
    WmlDeck bare;
    parseDeck(readWmlFixture("variables.wml"), bare);
    EXPECT_TRUE(bare.substituteVars(u"text/vnd.wap.wml", nullptr));
    EXPECT_EQ(describeCard(*bare.currentCard()),
              "<card id=vars><p>'Hello ! [] [] [] [] [] [$user] [] $ 5 and $1'</p>"
              "<p><a href=page.wml?id=&q=>'link'</a></p></card>");
}

// Other pages keep their '$' text as written, and so does the template of a
// deck given the wrong type.
TEST(WmlDeck, OnlyWmlDecksHaveVariables) {
    WmlDeck page;
    parseDeck("<html><body><p>Price $100, $(x) or $$</p><input name=\"n\" value=\"$5\"/></body></html>", page);
    NameValueList vars;
    vars.add(u"x", u"X");
    EXPECT_FALSE(page.substituteVars(u"application/vnd.wap.xhtml+xml", &vars));
    EXPECT_EQ(describeCard(page.defaultCard()), "<body><p>'Price $100, $(x) or $$'</p><input name=n value=$5/></body>");

    WmlDeck deck;
    parseDeck(
        "<wml><template><do type=\"t\" label=\"$(x)\"><prev/></do></template>"
        "<card id=\"a\"><p>$(x)</p></card></wml>",
        deck);
    EXPECT_TRUE(deck.substituteVars(u"text/vnd.wap.wml", &vars));
    EXPECT_EQ(describeCard(*deck.cardAt(0)),
              "<do type=t label=X TaskID=ext:script:cardtemplate:task0>[prev @ext:script:cardtemplate:task0]</do>");
    EXPECT_EQ(describeCard(*deck.cardAt(1)), "<card id=a><p>'X'</p></card>");
}

// What substitution adds to a deck is bounded: past the budget the
// remaining references show nothing, while text already resolved stays.
TEST(WmlDeck, SubstitutionGrowthIsBounded) {
    std::string markup = "<wml><card id=\"a\">";
    for (int i = 0; i < 6; ++i) markup += "<p title=\"$(big)\" id=\"$(big)\">[$(big)]</p>";
    markup += "</card></wml>";
    NameValueList vars;
    vars.add(u"big", CString(u'x', 1000));
    struct Case {
        int64_t budget;
        int fullStrings;  // strings of 1000 characters after the run
    } cases[] = {{1 << 20, 18}, {2500, 3}, {0, 1}};
    for (const Case& c : cases) {
        WmlDeck deck;
        parseDeck(markup, deck);
        EXPECT_TRUE(deck.substituteVars(u"text/vnd.wap.wml", &vars, c.budget));
        int full = 0, empty = 0;
        WmlCard& card = *deck.cardAt(0);
        for (int i = 0; i < card.tagCount(); ++i) {
            MTag* t = card.tagAt(i);
            std::vector<CString> strings;
            if (t->kind == MTag::kText)
                strings.push_back(t->text());
            else if (t->id == MTag::kP && t->kind == MTag::kStartTag)
                strings = {t->getAttr(u"title"), t->getAttr(u"id")};
            for (const CString& v : strings) {
                const int n = v.GetLength() - (v.StartsWith(u"[") ? 2 : 0);
                EXPECT_TRUE(n == 1000 || n == 0) << n;
                full += n == 1000, empty += n == 0;
            }
        }
        EXPECT_EQ(full, c.fullStrings) << c.budget;
        EXPECT_EQ(full + empty, 18);
    }
}

TEST(WmlDeck, TaskTagsKeepTheirReferencesForRunTime) {
    WmlDeck deck;
    parseDeck(
        "<card id=\"c\"><anchor><go href=\"$(next)\"><postfield name=\"a\" value=\"$(v)\"/>"
        "<setvar name=\"s\" value=\"$x\"/></go></anchor></card>",
        deck);
    NameValueList vars;
    vars.add(u"next", u"n.wml");
    vars.add(u"v", u"1");
    deck.cardAt(0)->substituteVars(&vars);
    deck.cardAt(0)->replaceAll(u"$(v)", u"1");
    EXPECT_EQ(describeCard(*deck.cardAt(0)),
              "<card id=c><anchor TaskID=ext:script:cardc:task0>"
              "[go href=$(next) post:a=$(v) set:s=$x @ext:script:cardc:task0]</anchor></card>");
}

}  // namespace
