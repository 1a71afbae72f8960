// MElementHandler: where parsed markup becomes page content. The markup
// loader hands it every tag of the card being shown, in document order (an
// empty element's tag stands for its start and its end); per element id it drives
// the typesetter, applies the element's style (its style attribute, its
// align attribute and the style-sheet rules that match the chain of open
// elements), queues image requests, records the title, collects style
// text, and moves the base URL.
//
// Styles: each styled element start pushes a token recording what it
// changed (colour, font, alignment, box, block, hiding) and its end undoes
// exactly that. A misnested end (<b><p></b></p>) unwinds down to the
// element's own token, so state pushed by an element never outlives it.
//
// Numbers from attributes are clamped before they reach the typesetter
// (image sizes, table spans, text-area rows, timers, max-age), so no page
// can overflow an int or ask for an absurd layout. What the page's WML
// script object takes (card events, timers, tasks) goes through IElementEvents.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "document/css_parser.h"
#include "platform/cstring.h"
#include "support/url.h"

class MTag;
class MTypeSet;
class MPageRequest;

// The browser's own page tags: a "zvf" element asks for a locally built
// piece (a type and a value). Only pages the handler trusts get them; on
// any other page the element shows nothing. The shell registers the handler.
class IPageTagHandler {
public:
    virtual ~IPageTagHandler() = default;
    // 1 when the tag was handled.
    virtual int handlePageTag(MTypeSet* typeset, const CString& type, const CString& value) = 0;
    // Whether the page a load brought in (its request and the address it
    // came from) may carry these tags.
    virtual bool trustsPage(const MPageRequest& request, const CString& responseUrl) = 0;

    static IPageTagHandler* instance();
    static void registerHandler(IPageTagHandler* handler);
};

class IElementEvents {
public:
    virtual ~IElementEvents() = default;
    // A card event ("onenterforward", "ontimer", "onenterbackward", an
    // onevent type) and the task address it runs.
    virtual void setEventTask(const CString& event, const CString& task) = 0;
    // The card timer, in tenths of a second (already clamped); -1 for a
    // negative value, which sets no timer.
    virtual void setTimerValue(int tenths) = 0;
};

class MElementHandler {
public:
    static constexpr int kMaxImageSide = 4096;
    static constexpr int kMaxSpan = 1000;
    static constexpr int kMaxTextRows = 100;
    static constexpr int kMaxTimerTenths = 24 * 3600 * 10;  // a day
    static constexpr int64_t kMaxAgeSeconds = 2592000;      // 30 days
    static constexpr size_t kMaxStyleText = 256 * 1024;
    static constexpr size_t kMaxTitleText = 1024;
    static constexpr int kFileInputMaxSize = 307200;
    // Images one page fetches; further ones keep their place and alt text.
    static constexpr size_t kMaxImageRequests = 100;
    // Boxes open at once: indents (blockquote, dd, margins), framed or
    // coloured blocks and tables. Deeper ones are laid out flat inside the
    // innermost box (a table's cells as lines of their own), their text
    // still shown: a small screen has no room left for them.
    static constexpr int kMaxNesting = 16;

    MElementHandler(MTypeSet* typesetter, const CString& baseUrl);
    ~MElementHandler();

    // The deck's rules; style elements add theirs to it. Without one the
    // handler keeps its own.
    void setRules(CSSRuleList* rules) { rules_ = rules ? rules : &ownRules_; }
    CSSRuleList* rules() const { return rules_; }
    // Receives the "@import" addresses of the page's own style elements
    // (null: they are not followed).
    void setImportListener(ICSSParserEventListner* listener) { importListener_ = listener; }
    void setEvents(IElementEvents* events) { events_ = events; }
    // Called for every image URL the page needs (never one beginning "ext").
    void setImageRequester(std::function<void(const CString&)> request) { requestImage_ = std::move(request); }
    void setStylesOn(bool on) { stylesOn_ = on; }
    // The page-tag handler for this page; null (the default): "zvf" shows nothing.
    void setPageTags(IPageTagHandler* tags) { pageTags_ = tags; }

    void onElement(MTag* tag);
    // Indent of blockquote and dd, in pixels.
    static constexpr int kIndent = 12;
    // End of the card: undoes the styles of elements the markup never closed.
    void finish();

    const CString& title() const { return title_; }
    const CString& baseUrl() const { return baseText_; }
    // Set by a Cache-Control meta: seconds until the page expires (clamped).
    bool hasMaxAge() const { return maxAge_ >= 0; }
    int64_t maxAge() const { return maxAge_; }
    // Open style tokens (for tests: every element start has its end).
    size_t openStyles() const { return styles_.size(); }

    // Clamps used on attribute numbers.
    static int clampSize(int64_t v, int max) { return v < 0 ? 0 : (v > max ? max : int(v)); }
    // "tel:", "wtai://wp/mc;" and "ext:" links, else resolved on the base.
    CString linkTarget(const CString& href) const;

private:
    struct StyleToken {
        MCSSUnit* rule = nullptr;
        uint32_t id = 0;
        bool decoration = false, block = false, box = false, align = false, font = false, color = false;
    };
    void onOne(MTag* tag);
    // Dispatches the tag to its element family's function (a table by id).
    void handle(MTag* tag);
    void textElement(MTag* tag, bool start, bool end);
    void structureElement(MTag* tag, bool start, bool end);
    void headElement(MTag* tag, bool start, bool end);
    void linkElement(MTag* tag, bool start, bool end);
    void pictureElement(MTag* tag, bool start, bool end);
    void formElement(MTag* tag, bool start, bool end);
    void listElement(MTag* tag, bool start, bool end);
    void tableElement(MTag* tag, bool start, bool end);
    void wmlTaskElement(MTag* tag, bool start, bool end);
    void pageTagElement(MTag* tag, bool start, bool end);
    static bool isInline(uint32_t id);
    void beginIndent();
    void closeHeaderCell();
    void beginPendingTable();
    // Closes the open dd of the innermost list, when there is one.
    void closeDefinition();
    // What a rule's declarations say, as the styles of an element use them.
    struct Interpreted {
        bool hasList = false, hasBox = false, hasBorder = false, hasBackground = false, hasDisplay = false;
        MCSSListStyle list;
        MCSSTextStyle text;
        MCSSMarginPaddingStyle box;
        MCSSBoxStyle borders;
        MCSSBKStyle background;
        uint8_t visible = 1;
    };
    static Interpreted interpret(MCSSUnit* rule);
    // The rule's reading, kept per matched rule: the sheet's rules combine
    // into a few distinct sets that most elements share.
    const Interpreted& interpreted(MCSSUnit* rule, bool own);
    void styleStart(MTag* tag, bool lookup, bool push);
    void styleEnd(MTag* tag, bool lookup, bool pop);
    void undo(const StyleToken& token);
    StyleToken popStyle();
    MCSSUnit* declarationsOf(MTag* tag);
    bool isDisplayed(MTag* tag);
    void input(MTag* tag);
    void meta(MTag* tag);
    void image(const CString& url);
    CString resolve(const CString& link) const;
    // A picture's address resolved on the base: a page shows the same few
    // pictures many times, so the last few are kept.
    const CString& resolvePicture(std::u16string_view src);
    struct ResolvedPicture {
        bool used = false;
        CString src, url;
    };
    std::array<ResolvedPicture, 8> pictures_;
    size_t nextPicture_ = 0;

    MTypeSet* ts_;
    Url base_;
    CString baseText_;
    CSSRuleList ownRules_;
    CSSRuleList* rules_ = &ownRules_;
    ICSSParserEventListner* importListener_ = nullptr;
    IElementEvents* events_ = nullptr;
    std::function<void(const CString&)> requestImage_;
    std::vector<CString> requested_;
    bool stylesOn_ = true;
    IPageTagHandler* pageTags_ = nullptr;
    bool inTitle_ = false;
    bool titleFull_ = false;
    bool inStyle_ = false;
    CString styleText_;
    CString title_;
    CString selectInitial_;
    int64_t maxAge_ = -1;
    // Blanks between elements: the last thing handled was inline content,
    // and whether what it drew ends with a blank.
    bool inlineBefore_ = false;
    bool endsBlank_ = false;
    int preDepth_ = 0;
    bool headerCellOpen_ = false;
    // A table starts at its first row or cell, so that a caption before
    // them is a line of its own above the table.
    struct PendingTable {
        bool open = false;
        int widthKind = 0, width = 0, background = -1, border = 0;
    } pendingTable_;
    bool inCaption_ = false;
    // Indented boxes open: blockquotes, and per open dl whether a dd is.
    int quoteDepth_ = 0;
    // Boxes of every kind open (see kMaxNesting), tables among them, and
    // the blockquotes and tables opened past the cap, laid out flat.
    int nesting_ = 0;
    int tableDepth_ = 0;
    // Per table open (not laid out flat): whether a cell of it is open, and
    // whether the table itself stands in a cell opened for it (a table
    // placed directly in a table, outside any cell).
    struct OpenTable {
        bool cellOpen = false;
        bool inMadeCell = false;
    };
    std::vector<OpenTable> openTables_;
    int flatQuotes_ = 0;
    int flatTables_ = 0;
    bool flatLogged_ = false;
    // True when one more box fits; logs the first one that does not.
    bool roomForBox();
    std::vector<bool> openDefinitions_;
    std::deque<StyleToken> styles_;
    std::unordered_map<uint32_t, uint32_t> openById_;  // open tokens per element id
    bool mismatchLogged_ = false;                      // misnested ends: one log line a page
    // The open elements the rules are matched against: the first
    // chainDepth_ entries (see pushContext).
    std::vector<MCSSElementContext> chain_;
    size_t chainDepth_ = 0;
    void pushContext(const MTag* tag);
    std::deque<std::unique_ptr<MCSSUnit>> inlineRules_;             // kept: matched rules point into them
    std::unordered_map<const MCSSUnit*, Interpreted> interpreted_;  // sheet rules only
    Interpreted inlineReading_;                                     // the last element's own style
};
