// Variable substitution over a WML card: 100 session variables and a card
// of 2,000 tags (text runs and attributes with references). Ours resolves
// every reference of every tag in one pass; the reference method replaces
// each variable in turn over the whole card and then removes what is left
// (one walk of the card per variable). Also routes the deck's tags. Prints
// the medians of the runs and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "document/tag_paster.h"
#include "document/wap_session.h"
#include "document/wml_deck.h"

namespace {

std::u16string deckText() {
    std::u16string s = u"<wml><card id=\"c\">";
    for (int i = 0; i < 500; ++i) {
        std::u16string n = CString::formatted(u"%d", i % 100).view().data();
        s += u"<p>Hello $(v" + n + u") and $v" + n + u", price $$5 </p>";
        s += u"<a href=\"next.wml?k=$(v" + n + u":e)\">more</a>";
    }
    return s + u"</card></wml>";
}

void route(const std::u16string& text, WmlDeck& deck) {
    MStringReader reader(text.data(), int(text.size()));
    MWAPTagRouter router(&deck);
    MTagPasterEx(&reader, &router).run();
}

// The reference: one pass over the card per variable, then a removal pass.
void perVariable(WmlCard& card, const NameValueList& vars) {
    for (int v = 0; v < vars.count(); ++v) {
        for (int i = 0; i < card.tagCount(); ++i) {
            MTag* tag = card.tagAt(i);
            if (tag->kind == MTag::kText) {
                auto* t = static_cast<MStringTag*>(tag);
                t->setText(WmlVars::replaceReference(t->text().view(), vars.nameAt(v), vars.valueAt(v)));
            } else {
                tag->attributes.rewrite(
                    [&](CString& s) { s = WmlVars::replaceReference(s.view(), vars.nameAt(v), vars.valueAt(v)); });
            }
        }
    }
    for (int i = 0; i < card.tagCount(); ++i) {
        MTag* tag = card.tagAt(i);
        if (tag->kind == MTag::kText) {
            auto* t = static_cast<MStringTag*>(tag);
            t->setText(WmlVars::removeReferences(t->text().view()));
        }
    }
}

template <class F>
double medianMs(int runs, F&& f) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    const std::u16string text = deckText();
    NameValueList vars;
    for (int i = 0; i < 100; ++i) vars.add(CString::formatted(u"v%d", i), CString::formatted(u"value %d", i));
    int tags = 0;
    {
        WmlDeck deck;
        route(text, deck);
        tags = deck.cardAt(0)->tagCount();
    }
    double routeMs = medianMs(15, [&] {
        WmlDeck deck;
        route(text, deck);
    });
    double ours = medianMs(15,
                           [&] {
                               WmlDeck deck;
                               route(text, deck);
                               deck.cardAt(0)->substituteVars(&vars);
                           }) -
                  routeMs;
    double reference = medianMs(15,
                                [&] {
                                    WmlDeck deck;
                                    route(text, deck);
                                    perVariable(*deck.cardAt(0), vars);
                                }) -
                       routeMs;
    std::printf("card of %d tags, %d variables, %zu chars\n", tags, vars.count(), text.size());
    std::printf("tokenize+route       %8.2f ms (median of 15)\n", routeMs);
    std::printf("one-pass substitute  %8.2f ms\n", ours);
    std::printf("per-variable passes  %8.2f ms  ratio %.1fx\n", reference, reference / ours);
    return 0;
}
