/*
 * Sorts a stream of tags into the cards of a deck and later puts variable values into the card to
 * be shown. Each tag enters through route(): while a task is open its contents are absorbed by
 * that task, otherwise the tag goes by its kind to a handler that may switch cards and then to
 * place(), which appends it to the current card. A finished task is placed too, wrapped in a
 * script tag. Once the tags are in, setCard() picks a card and WmlDeck::substituteVars() resolves
 * that card and the template.
 */
#include "document/wml_deck.h"

#include <algorithm>

#include "document/wap_session.h"
#include "platform/no_case.h"
#include "support/log.h"
#include "support/text_codec.h"
#include "support/string_utils.h"

namespace {

CString cut(const CString& text, int max) { return text.GetLength() > max ? text.Left(max) : text; }

}  // namespace

// ---- WmlCard ---------------------------------------------------------------------

MTag* WmlCard::nextTagWithId(int& index, int id) const {
    // The index is left one past the tag returned, so passing it back continues the search; an id
    // of -1 matches every tag.
    if (index < 0) index = 0;
    while (index < tagCount()) {
        MTag* tag = tags_[size_t(index++)].get();
        if (id == -1 || tag->id == uint32_t(id)) return tag;
    }
    return nullptr;
}

void WmlCard::replaceAll(const CString& from, const CString& to) {
    for (auto& tag : tags_) tag->replace(from, to);
}

void WmlCard::substituteVars(const NameValueList* vars, int64_t* budget) {
    // A card is resolved once: a second pass would read a "$" that came out of a variable's value
    // as a new reference.
    if (substituted_) return;
    substituted_ = true;
    // One string at a time, charged for what it grew by; once the budget is
    // spent the rest resolve against no variables, which never grows.
    auto resolve = [&](CString& s, WmlVars::Conversion unnamed) {
        if (s.Find(u'$') < 0) return;
        const bool spent = budget && *budget < 0;
        const int before = s.GetLength();
        s = WmlVars::substitute(s.view(), spent ? nullptr : vars, unnamed);
        // Shrinking earns nothing back. With a budget of 10, a string that grows from 5 to 20
        // characters is kept whole and leaves -5, and the strings after it resolve without
        // variables. A budget of exactly 0 still lets one more string grow.
        if (budget && !spent) *budget -= std::max(0, s.GetLength() - before);
    };
    for (auto& tag : tags_) {
        if (tag->kind == MTag::kText) {
            // The cast relies on every tag of kind kText being an MStringTag.
            auto* text = static_cast<MStringTag*>(tag.get());
            if (text->text().Find(u'$') >= 0) {
                CString t = text->text();
                resolve(t, WmlVars::kNone);
                text->setText(t);
            }
        } else if (tag->id == MTag::kCard && vars) {
            // The card's event addresses are %-decoded once more when the
            // card is laid out (all but a web address of the first two): a
            // value put in them is escaped twice, so that it comes out of
            // that decoding escaped, as in any other address.
            NameValueList escaped;
            for (int i = 0; i < vars->count(); ++i) escaped.add(vars->nameAt(i), urlEncode(vars->valueAt(i).view()));
            tag->attributes.rewriteValues([&](std::u16string_view name, CString& value) {
                const bool event = platform::equalsNoCase(name, u"onenterforward") ||
                                   platform::equalsNoCase(name, u"ontimer") ||
                                   platform::equalsNoCase(name, u"onenterbackward");
                const bool web = value.StartsWithNoCase(u"http:") || value.StartsWithNoCase(u"https:");
                if (!event || (web && !platform::equalsNoCase(name, u"onenterbackward"))) {
                    resolve(value, WmlVars::isAddressAttribute(name) ? WmlVars::kEscape : WmlVars::kNone);
                    return;
                }
                if (value.Find(u'$') < 0) return;
                const bool spent = budget && *budget < 0;
                const int before = value.GetLength();
                // The list already holds values escaped once and kEscape adds the second round:
                // "&" is "%26" in the list and "%2526" here, and the layout's decoding brings it
                // back to "%26".
                value = WmlVars::substitute(value.view(), spent ? nullptr : &escaped, WmlVars::kEscape);
                if (budget && !spent) *budget -= std::max(0, value.GetLength() - before);
            });
        } else if (tag->id != MTag::kScriptTask) {
            // Script task tags are passed over, because a task resolves its own references when it
            // runs, after its variables are set.
            tag->attributes.rewriteValues([&](std::u16string_view name, CString& value) {
                resolve(value, WmlVars::isAddressAttribute(name) ? WmlVars::kEscape : WmlVars::kNone);
            });
        }
    }
}

// ---- WmlDeck ---------------------------------------------------------------------

bool WmlDeck::isWmlContentType(const CString& contentType) {
    // A substring test, so parameters after the type, as in "text/vnd.wap.wml; charset=utf-8",
    // don't matter.
    return findNoCase(contentType.view(), u"/vnd.wap.wml") >= 0;
}

bool WmlDeck::substituteVars(const CString& contentType, const NameValueList* vars, int64_t maxGrowth) {
    if (!isWmlContentType(contentType)) return false;
    int64_t budget = maxGrowth;
    // The selected card is resolved and the others are left alone, so setCard() has to come before
    // this.
    currentCard()->substituteVars(vars, &budget);
    // The template draws on what the card left: of a growth limit of 100, a card that used 80
    // leaves it 20.
    if (WmlCard* tmpl = findCard(u"template")) tmpl->substituteVars(vars, &budget);
    if (budget < 0)
        MLog::instance()->printf(
            u"[WmlDeck::substituteVars] variables would grow the deck past %d characters: the rest show empty\n",
            int(maxGrowth));
    return true;
}

void WmlDeck::setCard(const CString& name) {
    MLog::instance()->printf(u"Set card %s\n", name);
    // A name that no card has selects the first card; among cards with the same id the first one
    // wins.
    selected_ = 0;
    for (size_t i = 0; i < cards_.size(); ++i) {
        if (cards_[i]->id == name) {
            selected_ = uint32_t(i);
            return;
        }
    }
}

WmlCard* WmlDeck::findCard(const CString& id) const {
    for (auto& card : cards_)
        if (card->id == id) return card.get();
    return nullptr;
}

// Moves the selection itself past templates, so in a deck of a template and then a card, index 0
// becomes 1. When nothing is left to select, the default card, which lives outside the list, is
// returned instead.
WmlCard* WmlDeck::currentCard() {
    while (selected_ < cards_.size() && cards_[selected_]->id == u"template") ++selected_;
    return selected_ < cards_.size() ? cards_[selected_].get() : &defaultCard_;
}

bool WmlDeck::addCard(std::unique_ptr<WmlCard> card) {
    if (!card || card.get() == &defaultCard_) return false;
    if (cardCount() >= kMaxCards) {
        // A full deck takes one card more, the wanted one, and that only if no card with its id
        // was kept before. Any other card is destroyed on return, so the caller's raw pointer to
        // it is dead.
        if (wantedKept_ || wantedCard.IsEmpty() || card->id != wantedCard) return false;
        wantedKept_ = true;
    } else if (!wantedCard.IsEmpty() && card->id == wantedCard) {
        wantedKept_ = true;
    }
    cards_.push_back(std::move(card));
    return true;
}

// ---- MWAPScriptTag ---------------------------------------------------------------

MWAPScriptTag::MWAPScriptTag(std::unique_ptr<IScriptTask> task)
    : MTag(kStartTag, kScriptTask, u""), task_(std::move(task)) {}

int MWAPScriptTag::substituteVars(const NameValueList* list) {
    if (!list || list->count() == 0) return 0;
    if (task_) task_->substituteVars(list);
    return 1;
}

int MWAPScriptTag::replace(const CString& from, const CString& to) {
    if (task_) task_->replaceValue(from, to);
    return 1;
}

// ---- MWAPTagRouter ---------------------------------------------------------------

MWAPTagRouter::MWAPTagRouter(WmlDeck* deck, MTagOutListener* listener)
    : deck_(deck), currentCard_(&deck->defaultCard()), defaultCard_(&deck->defaultCard()), listener_(listener) {}

// A task whose end tag never came is still placed here, so the deck must outlive the router. After
// an explicit finish() no task is open and this does nothing.
MWAPTagRouter::~MWAPTagRouter() { finish(); }

void MWAPTagRouter::finish() {
    if (openTask_) closeTask();
}

// The counter moves on at the end tag of an option, do, onevent or anchor, not when an address is
// made. That is how an element and the task inside it agree: in card "a" with the counter at 3, a
// do and its go both get "ext:script:carda:task3", and the do's end tag makes it 4.
CString MWAPTagRouter::makeTaskUrl() const {
    if (!currentCard_) return CString::formatted(u"ext:script:card%d:task%d", deck_->cardCount(), taskCounter_);
    return u"ext:script:card" + currentCard_->id + CString::formatted(u":task%d", taskCounter_);
}

// These tags close a task whose own end tag is missing. The end of the enclosing element does so,
// as does a card or template tag of either kind; the task's own end tag is handled in onTaskTag().
bool MWAPTagRouter::endsOpenTask(const MTag& tag) {
    switch (tag.id) {
    case MTag::kOption:
    case MTag::kDo:
    case MTag::kOnevent:
    case MTag::kAnchor: return tag.kind == MTag::kEndTag;
    case MTag::kCard:
    case MTag::kTemplate: return true;
    default: return false;
    }
}

int MWAPTagRouter::route(std::unique_ptr<MTag> tag) {
    if (!tag) return 0;
    if (openTask_) {
        if (!endsOpenTask(*tag)) {
            onTaskTag(std::move(tag));
            return 1;
        }
        // The task is placed before the tag that ended it is handled, while the current card is
        // still the one the task belongs to. That tag then goes on through the switch, so a do's
        // end tag still advances the counter.
        closeTask();
    }
    switch (tag->kind) {
    case MTag::kText: place(std::move(tag)); break;
    case MTag::kEndTag: onEndTag(std::move(tag)); break;
    case MTag::kEmptyTag: routeEmpty(std::move(tag)); break;
    case MTag::kStartTag: onStartTag(std::move(tag)); break;
    default: break;  // destroyed
    }
    return 1;
}

// Must stay in step with onEndTag() and onTaskTag(). If an empty do were folded into one tag, for
// instance, its end would not advance the counter and the next element would share its task
// address.
bool MWAPTagRouter::endDoesWork(uint32_t id) {
    switch (id) {
    case MTag::kOption:
    case MTag::kDo:
    case MTag::kOnevent:
    case MTag::kAnchor:
    case MTag::kCard:
    case MTag::kTemplate:
    case MTag::kBody:
    case MTag::kHead:
    case MTag::kGo:
    case MTag::kPrev:
    case MTag::kRefresh: return true;
    default: return false;
    }
}

// An empty element is routed as its start then its end. Where its end does
// nothing here and its start was kept as the card's last tag, that one tag
// stands for both (kind empty: its readers run the end themselves); else
// its end tag is made and routed as any other.
void MWAPTagRouter::routeEmpty(std::unique_ptr<MTag> tag) {
    const MTag* start = tag.get();
    const uint32_t id = tag->id;
    const char16_t* name = tag->canonicalName;
    tag->kind = MTag::kStartTag;
    // Cleared so that afterwards it can point only to something placed by this call. The tag may
    // be destroyed while being routed, so the saved start pointer is compared but not followed.
    lastPlaced_ = nullptr;
    route(std::move(tag));
    if (lastPlaced_ && lastPlaced_ == start && lastPlaced_->id == id && !openTask_ && !endDoesWork(id)) {
        lastPlaced_->kind = MTag::kEmptyTag;
        return;
    }
    route(std::make_unique<MTag>(MTag::kEndTag, id, name));
}

void MWAPTagRouter::place(std::unique_ptr<MTag> tag) {
    if (dropping_) return;
    if (deck_->tagCount >= deck_->maxTags) {
        // The rest of a page this large is cut, and the page says so.
        if (!deck_->cut)
            MLog::instance()->printf(u"[MWAPTagRouter] the page passed %d tags: the rest is cut\n", deck_->maxTags);
        deck_->cut = true;
        return;
    }
    // Counted before the check for an unshown card, so the content of cards that are not kept also
    // uses up the page's limit.
    ++deck_->tagCount;
    WmlCard* card = currentCard_ ? currentCard_ : defaultCard_;
    if (card == unshown_) return;
    lastPlaced_ = tag.get();
    card->addTag(std::move(tag));
}

void MWAPTagRouter::openCard(std::unique_ptr<WmlCard> card) {
    WmlCard* raw = card.get();
    bool shown = true;
    if (deck_->keepShownOnly && card->id != u"template") {
        // The first card keeps its content in case the wanted one never comes, since setCard()
        // then falls back to it. With cards a, b, c and c wanted, a and c are filled while b joins
        // the deck without its content.
        shown = !firstOpened_;
        firstOpened_ = true;
        if (!wantedOpened_ && !deck_->wantedCard.IsEmpty() && card->id == deck_->wantedCard)
            shown = wantedOpened_ = true;
    }
    // The raw pointer is used only when the deck accepted the card, as a refused card has already
    // been destroyed.
    if (deck_->addCard(std::move(card))) {
        currentCard_ = raw;
        dropping_ = false;
        unshown_ = shown ? nullptr : raw;
    } else {
        // The deck is full: this card's content goes nowhere.
        currentCard_ = nullptr;
        dropping_ = true;
        unshown_ = nullptr;
    }
}

void MWAPTagRouter::onStartTag(std::unique_ptr<MTag> tag) {
    switch (tag->id) {
    case MTag::kOption: {
        const CString pick = tag->getAttr(u"onpick");
        // When the task can't be kept, a non-empty onpick stays as the page wrote it.
        if (!pick.IsEmpty() && !dropping_ && deck_->taskCount < WmlDeck::kMaxTasks) {
            // An address to pick runs as a go task, as a "go" element would:
            // the select's variable is set from the choice before the
            // address is read and opened.
            auto go = std::make_unique<MWAPGoTask>(makeTaskUrl());
            go->href = IScriptTask::bounded(pick);
            // The option now points at the task by address. The task's script tag is placed first,
            // and the option itself follows at the end of this method.
            tag->setAttr(u"onpick", go->address);
            openTask(std::move(go));
            closeTask();
        } else if (pick.IsEmpty()) {
            tag->setAttr(u"onpick", makeTaskUrl());
        }
        break;
    }
    case MTag::kDo:
    case MTag::kOnevent:
    case MTag::kAnchor: tag->setAttr(u"TaskID", makeTaskUrl()); break;
    case MTag::kCard:
        if (!currentCard_ || !bodyIsCard_) {
            // Named before it is offered: a full deck still takes the card
            // the address asks for.
            auto card = std::make_unique<WmlCard>();
            card->id = cut(tag->getAttr(u"id"), WmlDeck::kMaxIdLength);
            card->title = cut(tag->getAttr(u"title"), WmlDeck::kMaxTitleLength);
            openCard(std::move(card));
        } else {
            currentCard_->id = cut(tag->getAttr(u"id"), WmlDeck::kMaxIdLength);
            currentCard_->title = cut(tag->getAttr(u"title"), WmlDeck::kMaxTitleLength);
        }
        cardSeen_ = true;
        break;
    case MTag::kPrev:
    case MTag::kGo:
    case MTag::kRefresh: onTaskTag(std::move(tag)); return;
    case MTag::kTemplate: {
        auto card = std::make_unique<WmlCard>();
        card->id = u"template";
        openCard(std::move(card));
        return;  // the template tag itself is not kept
    }
    case MTag::kBody:
        // A body outside any card is the page itself and fills the default card. That card takes
        // no place among the deck's cards, so dropping ends here even when the deck is full.
        if (!cardSeen_) {
            bodyIsCard_ = true;
            currentCard_ = defaultCard_;
            dropping_ = false;
        }
        break;
    case MTag::kHead:
        currentCard_ = defaultCard_;
        dropping_ = false;
        break;
    default: break;
    }
    place(std::move(tag));
}

void MWAPTagRouter::onEndTag(std::unique_ptr<MTag> tag) {
    if (dropping_) {
        // Tags are kept again after the dropped card ends; with no current card they go to the
        // default card until another opens.
        if (tag->id == MTag::kCard || tag->id == MTag::kTemplate) {
            dropping_ = false;
            cardSeen_ = false;
        }
        return;
    }
    if (!currentCard_) {
        place(std::move(tag));
        return;
    }
    switch (tag->id) {
    case MTag::kOption:
    case MTag::kDo:
    case MTag::kOnevent:
    case MTag::kAnchor:
        // Stops at INT32_MAX, because going past it would be signed overflow.
        if (taskCounter_ < INT32_MAX) ++taskCounter_;
        place(std::move(tag));
        break;
    case MTag::kCard:
        // Placed before the current card is cleared, or the end tag would land in the default
        // card.
        place(std::move(tag));
        cardSeen_ = false;
        currentCard_ = nullptr;
        break;
    case MTag::kTemplate: currentCard_ = nullptr; break;
    case MTag::kBody:
        place(std::move(tag));
        // A body that ends inside a card leaves that card open.
        if (!cardSeen_) currentCard_ = nullptr;
        break;
    case MTag::kHead:
        place(std::move(tag));
        currentCard_ = nullptr;
        break;
    default: place(std::move(tag)); break;
    }
}

void MWAPTagRouter::openTask(std::unique_ptr<IScriptTask> task) {
    openTask_ = std::move(task);  // a task it replaces is destroyed
}

void MWAPTagRouter::closeTask() {
    if (!openTask_) return;
    // Counted on closing, so a task replaced while still open doesn't use up the limit.
    ++deck_->taskCount;
    place(std::make_unique<MWAPScriptTag>(std::move(openTask_)));
    openTaskId_ = 0;
}

// Task elements and what they hold. Every tag that reaches here is destroyed
// after use: the task keeps what it needs.
void MWAPTagRouter::onTaskTag(std::unique_ptr<MTag> tag) {
    const uint32_t id = tag->id;
    const bool isTaskElement = id == MTag::kGo || id == MTag::kPrev || id == MTag::kRefresh;
    // A task element of another kind inside an open task, such as a prev within a go, fails this
    // test and is ignored below. A second start of the same kind replaces the open task.
    if (isTaskElement && (!openTask_ || id == openTaskId_)) {
        if (tag->kind == MTag::kEndTag) {
            closeTask();
            return;
        }
        if (dropping_ || deck_->taskCount >= WmlDeck::kMaxTasks) return;
        const CString address = makeTaskUrl();
        std::unique_ptr<IScriptTask> task;
        if (id == MTag::kGo) {
            auto go = std::make_unique<MWAPGoTask>(address);
            go->href = IScriptTask::bounded(tag->getAttr(u"href"));
            go->method = IScriptTask::bounded(tag->getAttr(u"method"));
            // Only "true", in any case, sends the referer; a missing attribute counts as no.
            go->sendreferer = tag->getAttr(u"sendreferer").CompareNoCase(u"true") == 0 ? 1 : 0;
            task = std::move(go);
        } else if (id == MTag::kPrev) {
            task = std::make_unique<MWAPPrevTask>(address);
        } else {
            task = std::make_unique<MWAPRefreshTask>(address);
        }
        openTask(std::move(task));
        openTaskId_ = id;
        // An empty element inside an open task of its kind ends at once.
        if (tag->kind == MTag::kEmptyTag) closeTask();
        return;
    }
    // Text and unknown elements inside a task match neither branch below and are dropped with
    // their tag.
    if (!openTask_ || tag->kind == MTag::kEndTag) return;
    if (id == MTag::kSetvar) {
        openTask_->addVar(tag->getAttr(u"name"), tag->getAttr(u"value"));
    } else if (id == MTag::kPostfield && openTask_->kind == IScriptTask::kGo) {
        // The kind test in the condition is what makes this cast valid; a postfield in a prev or
        // refresh is ignored.
        static_cast<MWAPGoTask*>(openTask_.get())->addPostfield(tag->getAttr(u"name"), tag->getAttr(u"value"));
    }
}
