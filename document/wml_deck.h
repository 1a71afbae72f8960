// The WML deck and the router that files the flat tag stream into it.
//
// The router opens a card on each card element, keeps the deck template as
// a card of its own ("template"), gives every task-bearing element (option,
// do, onevent, anchor) a script address, and folds each task element (go,
// prev, refresh) with the setvar and postfield elements inside it into one
// task carried by a task tag (id 26). Head content and every tag outside a
// card go to the deck's default card, so XHTML pages pass the same way.
//
// An empty element is kept as one tag of kind empty, unless the router acts
// on its end (cards, tasks and what holds them), when it is kept as a start
// and an end tag.
//
// Unbalanced markup ends in a finite deck: an open task is closed (and
// placed) by the end tag of the element that encloses it, by a new card or
// template, or at the end of input (finish); a second start of the same
// task replaces the open one. The deck keeps at most kMaxCards cards (the
// content of further cards is dropped), plus the card the address names
// (wantedCard) wherever it stands, and kMaxTasks task tags.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "document/css_parser.h"
#include "document/page_loader.h"
#include "document/tag.h"
#include "document/wml_task.h"
#include "platform/cstring.h"

class WmlCard {
public:
    WmlCard() = default;
    WmlCard(const WmlCard&) = delete;
    WmlCard& operator=(const WmlCard&) = delete;

    void addTag(std::unique_ptr<MTag> tag) { tags_.push_back(std::move(tag)); }
    // Hands every tag over and leaves the card empty.
    std::vector<std::unique_ptr<MTag>> takeTags() { return std::exchange(tags_, {}); }
    // Hands every tag to `f` in order, then empties the card (keeping its
    // room for the tags to come).
    template <class F>
    void takeEach(F&& f) {
        for (std::unique_ptr<MTag>& tag : tags_) f(tag);
        tags_.clear();
    }
    // From `index` on, the first tag (with that id unless id is -1); the
    // index moves past it. Null, the index at the end, when none is left.
    MTag* nextTagWithId(int& index, int id) const;
    int tagCount() const { return int(tags_.size()); }
    MTag* tagAt(int i) const { return i >= 0 && i < tagCount() ? tags_[size_t(i)].get() : nullptr; }

    // replace(from, to) on every tag.
    void replaceAll(const CString& from, const CString& to);
    // Resolves every variable reference of the card's element and text tags
    // in one pass: a name the list holds gives its value (sessions follow
    // their chains), any other name gives nothing, "$$" gives '$'. A null
    // list resolves every name to nothing. Task tags keep their references
    // for the task to resolve when it runs. Run once per card: the result
    // is not substituted again: later calls do nothing. `budget` is what
    // the text may still grow by (in characters); once it is spent the
    // remaining references resolve to nothing, and the budget is left
    // negative so the caller can tell.
    void substituteVars(const NameValueList* vars, int64_t* budget = nullptr);
    // substituteVars with no variables.
    void clearUnresolvedVars() { substituteVars(nullptr); }

    CString id;
    CString title;

private:
    std::vector<std::unique_ptr<MTag>> tags_;
    bool substituted_ = false;
};

class WmlDeck {
public:
    static constexpr int kMaxCards = 256;
    static constexpr int kMaxTasks = 1024;
    static constexpr int kMaxIdLength = 256;
    static constexpr int kMaxTitleLength = 1024;
    // What variable substitution may add to one deck's text, in characters:
    // as many bytes as the page's body cap. A deck that would grow further
    // shows its remaining references empty (and the log says so).
    static constexpr int64_t kMaxSubstitutedChars = 16 << 20;
    // Tags one page keeps (start, end and text tags of every card: a 16 MB
    // page of short elements holds about two million); the
    // rest of a larger page is dropped and the deck marked cut.
    static constexpr int kMaxTags = 1 << 22;

    WmlDeck() = default;
    WmlDeck(const WmlDeck&) = delete;
    WmlDeck& operator=(const WmlDeck&) = delete;

    // Variables belong to WML decks only: a content type holding
    // "/vnd.wap.wml" (any case). Other pages keep their '$' text as written.
    static bool isWmlContentType(const CString& contentType);

    // The loader's variable step: for a WML deck, the current card and the
    // template resolve their references once against the host's variables
    // (null: none, so every reference vanishes). False, nothing changed,
    // for any other content type.
    bool substituteVars(const CString& contentType, const NameValueList* vars,
                        int64_t maxGrowth = kMaxSubstitutedChars);

    // Selects the first card whose id is `name`, or index 0.
    void setCard(const CString& name);
    WmlCard* findCard(const CString& id) const;
    // The card to show: from the selected index, cards named "template" are
    // skipped (the index moves past them); the default card when none is
    // left. Never null.
    WmlCard* currentCard();
    // Appends; false (the card destroyed) when the deck is full, unless it
    // is the first card named wantedCard.
    bool addCard(std::unique_ptr<WmlCard> card);
    int cardCount() const { return int(cards_.size()); }
    WmlCard* cardAt(int i) const { return i >= 0 && i < cardCount() ? cards_[size_t(i)].get() : nullptr; }
    WmlCard& defaultCard() { return defaultCard_; }
    uint32_t selectedIndex() const { return selected_; }

    // Task tags made so far (the router stops making them at kMaxTasks).
    int taskCount = 0;
    CString address;
    // The card the address's fragment names, set before parsing.
    CString wantedCard;
    // Set before parsing when only the card that will be shown matters: the
    // first card, the one named wantedCard and the template keep their
    // tags; every other card is kept with its id and title only (its tags
    // are routed as ever, so task addresses stay the same, then dropped).
    bool keepShownOnly = false;
    // Tags placed in the cards, and whether more came than maxTags.
    int maxTags = kMaxTags;
    int tagCount = 0;
    bool cut = false;
    CSSRuleList rules;

private:
    uint32_t selected_ = 0;
    bool wantedKept_ = false;
    std::vector<std::unique_ptr<WmlCard>> cards_;
    WmlCard defaultCard_;
};

// A tag that carries one task; kind start tag, id 26.
class MWAPScriptTag : public MTag {
public:
    explicit MWAPScriptTag(std::unique_ptr<IScriptTask> task);

    // 0 when the list is null or empty; else the task's (no-op) operation.
    int substituteVars(const NameValueList* list) override;
    int replace(const CString& from, const CString& to) override;

    IScriptTask* task() const { return task_.get(); }

private:
    std::unique_ptr<IScriptTask> task_;
};

class MWAPTagRouter : public MTagOutListener {
public:
    // The deck is not owned and must outlive the router. The listener is
    // kept but never called: placed tags go only to the cards.
    explicit MWAPTagRouter(WmlDeck* deck, MTagOutListener* listener = nullptr);
    MWAPTagRouter(const MWAPTagRouter&) = delete;
    MWAPTagRouter& operator=(const MWAPTagRouter&) = delete;
    // Closes a task still open (finish).
    ~MWAPTagRouter() override;

    // Takes the tag; 0 for a null tag, else 1.
    int route(std::unique_ptr<MTag> tag);
    int onTagOut(MTag* tag) override { return route(std::unique_ptr<MTag>(tag)); }
    // End of input: a task still open is placed as if its end tag came.
    void finish();

    // "ext:script:card<id>:task<n>": the current card's id, or the number of
    // cards when there is no current card.
    CString makeTaskUrl() const;
    int taskCounter() const { return taskCounter_; }

private:
    void place(std::unique_ptr<MTag> tag);
    void routeEmpty(std::unique_ptr<MTag> tag);
    // Elements whose end tag the router acts on.
    static bool endDoesWork(uint32_t id);
    void onStartTag(std::unique_ptr<MTag> tag);
    void onEndTag(std::unique_ptr<MTag> tag);
    void onTaskTag(std::unique_ptr<MTag> tag);
    void openTask(std::unique_ptr<IScriptTask> task);
    void closeTask();
    void openCard(std::unique_ptr<WmlCard> card);
    // An end tag of an element that may hold a task, or a new card: the
    // open task cannot go on past it.
    static bool endsOpenTask(const MTag& tag);

    bool bodyIsCard_ = false;
    bool cardSeen_ = false;
    bool dropping_ = false;  // inside a card the full deck could not take
    WmlDeck* deck_;
    WmlCard* currentCard_;
    std::unique_ptr<IScriptTask> openTask_;
    uint32_t openTaskId_ = 0;  // the element id of the open task
    WmlCard* defaultCard_;
    MTagOutListener* listener_;
    MTag* lastPlaced_ = nullptr;  // the tag place() kept last
    // With keepShownOnly: the card whose tags are dropped, and whether the
    // first card and the wanted one were opened yet.
    WmlCard* unshown_ = nullptr;
    bool firstOpened_ = false;
    bool wantedOpened_ = false;
    bool listenerOn_ = false;
    int32_t taskCounter_ = 0;
};
