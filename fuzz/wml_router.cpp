// Arbitrary bytes as a WML deck: decoded as UTF-8, tokenized, routed into a
// deck; then every card is selected and substituted with variables that refer
// to themselves, as the loader would. The deck must stay within its caps and
// every task tag must carry a bounded task. Nothing is kept between inputs.
// Seeds: fuzz/seeds/wml_router (copies of the test decks in
// tests/fixtures/wml); give a scratch corpus folder first so that they stay
// as committed:
//   fuzz_wml_router /tmp/corpus fuzz/seeds/wml_router
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "document/tag_paster.h"
#include "document/wap_session.h"
#include "document/wml_deck.h"
#include "fuzz/piece_stream.h"
#include "support/text_decoder.h"

namespace {

void checkList(const NameValueList& list) {
    if (list.count() > IScriptTask::kMaxVars) abort();
    for (int i = 0; i < list.count(); ++i)
        if (list.nameAt(i).GetLength() > IScriptTask::kMaxTextLength ||
            list.valueAt(i).GetLength() > IScriptTask::kMaxTextLength)
            abort();
}

void checkCard(WmlCard& card, const NameValueList& vars) {
    int tasks = 0;
    for (int i = 0; i < card.tagCount(); ++i) {
        MTag* tag = card.tagAt(i);
        if (tag->id != MTag::kScriptTask) continue;
        IScriptTask* task = static_cast<MWAPScriptTag*>(tag)->task();
        if (!task || !task->address.StartsWith(u"ext:script:card")) abort();
        checkList(task->setvars);
        if (task->kind == IScriptTask::kGo) {
            auto* go = static_cast<MWAPGoTask*>(task);
            checkList(go->postfields);
            if (go->href.GetLength() > IScriptTask::kMaxTextLength) abort();
        }
        ++tasks;
    }
    if (tasks > WmlDeck::kMaxTasks) abort();
    card.substituteVars(&vars);
    for (int i = 0; i < card.tagCount(); ++i) {
        MTag* tag = card.tagAt(i);
        if (tag->text().GetLength() > WmlVars::kMaxResultLength) abort();
        for (int a = 0; a < tag->attributes.count(); ++a)
            if (tag->attributes.value(a).size() > size_t(WmlVars::kMaxResultLength)) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    FuzzPieces in(data, size);
    MStreamDecoderRader reader(&in, MStreamDecoderRader::decoderForCharset(u"utf-8"));
    WmlDeck deck;
    {
        MWAPTagRouter router(&deck);
        MTagPasterEx(&reader, &router).run();
    }  // the router's end closes a task left open
    if (deck.cardCount() > WmlDeck::kMaxCards || deck.taskCount > WmlDeck::kMaxTasks) abort();

    MWapSession vars(u"fuzz");
    vars.add(u"x", u"a$(x)$x");
    vars.add(u"y", u"$(x)$(y:e)$$");
    for (int i = 0; i < deck.cardCount(); ++i) {
        deck.setCard(deck.cardAt(i)->id);
        WmlCard* card = deck.currentCard();
        if (!card) abort();
        checkCard(*card, vars);
    }
    checkCard(deck.defaultCard(), vars);
    return 0;
}
