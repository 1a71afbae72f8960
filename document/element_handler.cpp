/*
 * Turns a page's tags into calls on the typesetter. onElement takes a tag, onOne settles the
 * blanks between inline elements, and handle passes it by id to the function of its family. Styled
 * elements go through styleStart, which matches the rules against the chain of open elements and
 * notes in a token what it pushed, and styleEnd, which undoes the tokens from the top. Styles,
 * quotes, definitions and tables share one count of open boxes, nesting_, so whoever raises it
 * must lower it again. A style sheet is parsed at its end tag and so reaches only the elements
 * after it. finish belongs after the last tag and closes what the page left open.
 */
#include "document/element_handler.h"

#include <atomic>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "document/auto_fill.h"
#include "document/tag.h"
#include "layout/control.h"
#include "layout/table.h"
#include "layout/type_set.h"
#include "support/log.h"
#include "support/string_utils.h"
#include "support/text_codec.h"

namespace {

bool equalsNoCase(const CString& s, std::u16string_view t) { return s.CompareNoCase(t) == 0; }

// The 64-bit result leaves room for sums such as the seconds times ten in meta(), before they are
// cut to a bound.
int64_t wtol64(const CString& s) { return wtol(s.view()); }

}  // namespace

MElementHandler::MElementHandler(MTypeSet* typesetter, const CString& baseUrl) : ts_(typesetter) {
    base_.parse(baseUrl);
    // The address is kept as text as well, because a refresh without a target in meta() loads the
    // page itself again.
    baseText_ = baseUrl;
}

MElementHandler::~MElementHandler() = default;

CString MElementHandler::resolve(const CString& link) const { return base_.resolve(link); }

// A small ring of addresses already resolved: a picture repeated on the page is found by its src
// text, and when the ring is full the slot filled longest ago is written over. The reference
// returned leads into a slot, so a caller that keeps the address must copy it.
const CString& MElementHandler::resolvePicture(std::u16string_view src) {
    for (const ResolvedPicture& p : pictures_)
        if (p.used && p.src.view() == src) return p.url;
    ResolvedPicture& slot = pictures_[nextPicture_];
    nextPicture_ = (nextPicture_ + 1) % pictures_.size();
    slot.used = true;
    slot.src = CString(src);
    slot.url = resolve(slot.src);
    return slot.url;
}

CString MElementHandler::linkTarget(const CString& href) const {
    // An empty result tells the caller to open no link; resolving an empty href could name the
    // page itself.
    if (href.IsEmpty()) return CString();
    if (href.StartsWith(u"ext:")) return href;
    // "tel:123" becomes "ext:tel/123". The counts 4 and 13 are the lengths of the prefixes tested,
    // so a changed prefix needs its count changed too.
    if (href.StartsWithNoCase(u"tel:")) return u"ext:tel/" + href.Mid(4);
    if (href.StartsWithNoCase(u"wtai://wp/mc;")) return u"ext:tel/" + href.Mid(13);
    return resolve(href);
}

// Requests an address once at most, however often the page shows it. Addresses beginning with
// "ext" are not fetched, and once the bound is reached further pictures are passed over.
void MElementHandler::image(const CString& url) {
    if (url.IsEmpty() || url.StartsWith(u"ext")) return;
    if (std::find(requested_.begin(), requested_.end(), url) != requested_.end()) return;
    if (requested_.size() >= kMaxImageRequests) return;
    requested_.push_back(url);
    if (requestImage_) requestImage_(url);
}

// Expects the element itself to be the last entry of the chain already. Its style and align
// attributes become a rule of their own, and styleStart tells from the growth of inlineRules_ that
// there was one.
MCSSUnit* MElementHandler::declarationsOf(MTag* tag) {
    MCSSUnit* inlineRule = nullptr;
    const CString& style = tag->getStyle();
    const CString& align = tag->getAttr(u"align");
    if (!style.IsEmpty() || !align.IsEmpty()) {
        auto rule = std::make_unique<MCSSUnit>();
        if (!style.IsEmpty()) CSSParser().parseInline(style, *rule);
        if (!align.IsEmpty()) rule->addProperty(MCSSDeclaration{u"text-align", align});
        inlineRule = rule.get();
        // inlineRules_ owns the rule from here on, so the plain pointer taken above stays good
        // after this function returns.
        inlineRules_.push_back(std::move(rule));
    }
    // Only the first chainDepth_ entries belong to open elements; those behind them are left over
    // from closed ones.
    return rules_->match(std::span<const MCSSElementContext>(chain_.data(), chainDepth_), inlineRule);
}

// Runs the readers over one rule and keeps their answers beside the records. The text record needs
// no flag of its own, since styleStart tests its fields one by one.
MElementHandler::Interpreted MElementHandler::interpret(MCSSUnit* rule) {
    Interpreted r;
    r.hasList = CSSParser::parseListStyle(rule, r.list);
    CSSParser::applyProperty(rule, r.text);
    r.hasBox = CSSParser::parseMarginPadding(rule, r.box);
    r.hasBorder = CSSParser::parseBorder(rule, r.borders);
    r.hasBackground = CSSParser::parseBackground(rule, r.background);
    r.hasDisplay = CSSParser::parseDisplay(rule, r.visible);
    return r;
}

const MElementHandler::Interpreted& MElementHandler::interpreted(MCSSUnit* rule, bool own) {
    // A rule with the element's own style attribute in it is its alone.
    if (own) return inlineReading_ = interpret(rule);
    // Shared rules are read once and found again by their address, so a rule must not change or be
    // freed while its reading is kept here.
    auto it = interpreted_.find(rule);
    if (it == interpreted_.end()) it = interpreted_.emplace(rule, interpret(rule)).first;
    return it->second;
}

// lookup puts the element on the chain, push gives it a token; the matching styleEnd must be
// called with the same pair of flags.
void MElementHandler::styleStart(MTag* tag, bool lookup, bool push) {
    if (!stylesOn_) return;
    if (lookup) pushContext(tag);
    if (!push) return;
    StyleToken token;
    token.id = tag->id;
    const size_t inlineBefore = inlineRules_.size();
    token.rule = declarationsOf(tag);
    MCSSUnit* rule = token.rule;
    if (rule) {
        const Interpreted& in = interpreted(rule, inlineRules_.size() != inlineBefore);
        // The style sheet's list type comes after the one listElement set from the attributes, and
        // so replaces it.
        if (in.hasList && in.list.type > 0) ts_->setListStyle(in.list.type, 1);
        const MCSSTextStyle& text = in.text;
        // Each push is noted in the token, and undo() pops by these notes alone. A push without
        // its note would leave the typesetter's stack one entry too high.
        if (text.color >= 0) {
            ts_->pushColor(text.color);
            token.color = true;
        }
        // Size, bold and italic go in one push, so one popFont takes them all back. A size of -1
        // says that the rule gave none.
        if (text.fontSize > 0 || text.weight >= 600 || text.italic) {
            uint32_t bits = (text.italic ? 0x20000000u : 0) | (text.weight >= 600 ? 0x10000000u : 0);
            int size = -1;
            // A percentage (or a size word) is of the page font the reader
            // chose, which already suits the screen: it is not doubled on
            // a large one as pixels are.
            const bool percent = text.fontSize > 0 && text.sizeIsPercent;
            // With a base font of 20, 120 percent gives 24. The product is formed in 64 bits so
            // that it cannot overflow before the division.
            if (text.fontSize > 0)
                size = percent ? int(int64_t(ts_->baseFontSize()) * text.fontSize / 100) : text.fontSize;
            ts_->setFontSizeStep(bits, size, !percent);
            token.font = true;
        }
        if (text.align != 0) {
            ts_->pushTextAlign(text.align);
            token.align = true;
        }
        // A link takes neither borders nor margins and paddings from its rule, but its background
        // is still drawn.
        const bool hasBorder = tag->id != MTag::kA && in.hasBorder;
        const bool decorated = hasBorder || in.hasBackground;
        const bool inlineElement = isInline(tag->id);
        // A block's margins stand outside its border and background, its
        // paddings inside them.
        MCSSMarginPaddingStyle inner;
        if (tag->id != MTag::kA && !inlineElement) {
            if (in.hasBox && !in.box.allUnset() && roomForBox()) {
                MCSSMarginPaddingStyle outer = in.box;
                // With a margin of 5 and a padding of 3, a bordered block gets a margin box of 5
                // and, inside it, a block padded by 3. Without border or background one box
                // carries both.
                if (decorated) {
                    for (int i = 0; i < 4; ++i) inner.padding[i] = in.box.padding[i];
                    outer.setPadding(-1);
                }
                // When the rule gave paddings only and they have moved inside, nothing is left for
                // an outer box and none is opened.
                if (!outer.allUnset()) {
                    ts_->beginMarginPaddingBox(outer);
                    token.box = true;
                    ++nesting_;
                }
            }
        } else if (tag->id != MTag::kA && in.hasBox && !in.box.allUnset() && roomForBox()) {
            ts_->beginMarginPaddingBox(in.box);
            token.box = true;
            ++nesting_;
        }
        // Room is asked for again because the margin box may just have taken the last place; the
        // border and background are then left out.
        if (decorated && roomForBox()) {
            // The block names its picture by the address it is fetched by.
            MCSSBKStyle background = in.background;
            if (!background.image.IsEmpty()) {
                // The same resolved address goes to the typesetter and into the request.
                background.image = resolve(background.image);
                image(background.image);
            }
            static const MCSSBoxStyle kNoBorders{};
            MCSSBoxStyle style = tag->id != MTag::kA ? in.borders : kNoBorders;
            if (inlineElement) {
                // Only behind the element's own text, not across its lines.
                ts_->openInlineBackground(style, background);
            } else {
                // For a decorated block, inner holds the paddings taken from the margin box above;
                // otherwise it is unset.
                style.box.mergePadding(inner);
                ts_->openStyledBlock(style, background);
            }
            // The colour of the body also becomes that of the page, as its bgcolor attribute does.
            if (tag->id == MTag::kBody && in.background.color >= 0) ts_->setBackground(in.background.color);
            token.decoration = true;
            ++nesting_;
        }
        if (in.hasDisplay && !in.visible) {
            // Mark 0 opens a hidden stretch and token.block has undo() end it with mark 1.
            ts_->addHideMark(0);
            token.block = true;
        }
    }
    // The token is pushed even when no rule matched, so that the element's end finds its own token
    // and does not unwind an outer element. The count per id must change together with the stack.
    styles_.push_back(token);
    ++openById_[token.id];
}

// Takes back what styleStart noted in the token. A token without a rule pushed nothing.
void MElementHandler::undo(const StyleToken& t) {
    if (!t.rule) return;
    if (t.color) ts_->popColor(false);
    if (t.font) ts_->popFont();
    if (t.align) ts_->popTextAlign();
    // The block inside its margins closes first.
    if (t.decoration) ts_->endBlock();
    if (t.box) ts_->endMarginPaddingBox();
    // A token holds none, one or two boxes, and gives back just as many places.
    nesting_ -= int(t.box) + int(t.decoration);
    if (t.block) {
        ts_->beginDiv(CString(), false, CString());
        ts_->addHideMark(1);
    }
}

void MElementHandler::styleEnd(MTag* tag, bool lookup, bool pop) {
    if (!stylesOn_) return;
    // The chain and the tokens are separate: the chain entry goes even when pop is false.
    if (lookup && chainDepth_ > 0) --chainDepth_;
    if (!pop || styles_.empty()) return;
    // Unwind down to this element's own token; an end without one pops
    // nothing. The count of open tokens per element tells a stray end at
    // once, so every token is looked at only when it is popped.
    auto open = openById_.find(tag->id);
    if (open == openById_.end() || open->second == 0) {
        if (!mismatchLogged_) MLog::instance()->printf(u"CSS不配对\n");
        mismatchLogged_ = true;
        return;
    }
    // The count above was over zero, so a token with this id is on the stack and the loop ends.
    // With a span left open in a div, the div's end pops the span's token first; a span end that
    // comes later finds no token and pops nothing.
    for (;;) {
        const StyleToken t = popStyle();
        if (t.id == tag->id) break;
    }
}

// Needs a stack that is not empty. The token is copied before it is removed, since undo() still
// reads it.
MElementHandler::StyleToken MElementHandler::popStyle() {
    StyleToken t = styles_.back();
    styles_.pop_back();
    --openById_[t.id];
    undo(t);
    return t;
}

// Closes what the page left open. It needs the typesetter still able to take calls, so it has to
// run before the page is completed there.
void MElementHandler::finish() {
    inCaption_ = false;
    // A table whose start was still held back is begun now; with no further tag to come, nothing
    // else would do it.
    beginPendingTable();
    closeHeaderCell();
    // Each entry is one open definition list; closeDefinition acts only if that list has an
    // indented definition open.
    while (!openDefinitions_.empty()) {
        closeDefinition();
        openDefinitions_.pop_back();
    }
    for (; quoteDepth_ > 0; --quoteDepth_) ts_->endMarginPaddingBox();
    while (!styles_.empty()) popStyle();
    chainDepth_ = 0;
    // The counts are set to zero outright because tables the page never closed still hold their
    // places in nesting_.
    nesting_ = tableDepth_ = flatQuotes_ = flatTables_ = 0;
    openTables_.clear();
}

// Only asks for room. The caller raises nesting_ when it opens the box and lowers it when it
// closes it, and lays its content out flat on false. The log line is written once, not for every
// box refused.
bool MElementHandler::roomForBox() {
    if (nesting_ < kMaxNesting) return true;
    if (!flatLogged_) MLog::instance()->printf(u"nesting deeper than %d boxes: laid out flat\n", kMaxNesting);
    flatLogged_ = true;
    return false;
}

// The open elements' entries stay in place when they close, and the next
// element at that depth writes over one: its name, id and classes reuse
// the strings already there.
void MElementHandler::pushContext(const MTag* tag) {
    // The list grows only when the page goes deeper than ever before, which keeps chainDepth_
    // within its size.
    if (chainDepth_ == chain_.size()) chain_.emplace_back();
    chain_[chainDepth_++].assign(tag->elementName() ? tag->elementName() : u"", tag->attr(u"id"), tag->attr(u"class"));
}

bool MElementHandler::isDisplayed(MTag* tag) {
    if (!stylesOn_) return true;
    // The element itself ends the chain the rules are matched against: a
    // rule on its id or class applies to it, not only its parents' rules.
    pushContext(tag);
    MCSSUnit* rule = declarationsOf(tag);
    // The element is on the chain for the match alone. It must come off again here, because no
    // styleEnd follows for it.
    --chainDepth_;
    uint8_t visible = 1;
    return !(rule && CSSParser::parseDisplay(rule, visible) && !visible);
}

void MElementHandler::input(MTag* tag) {
    const bool hidden = !isDisplayed(tag);
    // A field that is not displayed is still handed to the typesetter, between a pair of hide
    // marks, and not dropped.
    if (hidden) ts_->addHideMark(0);
    const CString& name = tag->getName();
    const CString& value = tag->getAttr(u"value");
    // -1 stands for "no limit given"; a limit that is given is held to 65535.
    int maxLength = tag->getAttr(u"maxlength").IsEmpty() ? -1 : clampSize(wtol64(tag->getAttr(u"maxlength")), 65535);
    CString type = tag->getAttr(u"type");
    // Lower case first, so that "SUBMIT" and "submit" are the same type in the comparisons below.
    type.MakeLower();
    if (type == u"file") {
        ts_->addFileInput(name, kFileInputMaxSize);
    } else if (type == u"submit" || type == u"reset" || type == u"button") {
        ts_->addSubmit(value, name, type == u"submit" ? FIELD_SUBMIT : type == u"reset" ? FIELD_RESET : FIELD_BUTTON);
    } else if (type == u"hidden") {
        ts_->addHiddenField(name, value);
    } else if (type == u"radio") {
        ts_->addCheckBox(name, value, tag->getAttr(u"checked") == u"checked", FIELD_RADIO);
    } else if (type == u"checkbox") {
        // A checkbox without a value counts as "on", as HTML has it.
        ts_->addCheckBox(name, value.IsEmpty() ? CString(u"on") : value, tag->getAttr(u"checked") == u"checked",
                         FIELD_CHECKBOX);
    } else if (type == u"image") {
        CString src = resolve(tag->getAttr(u"src"));
        image(src);
        ts_->addImageButton(src, value, name, 0, 0, tag->getAttr(u"alt"));
    } else {
        // Types not named above, and a missing one, end here as a text field; "password" differs
        // by one flag.
        int size = tag->getAttr(u"size").IsEmpty() ? -1 : clampSize(wtol64(tag->getAttr(u"size")), 1000);
        ts_->addTextField(name, value, FIELD_TEXT, maxLength, type == u"password", size);
    }
    if (hidden) ts_->addHideMark(1);
}

void MElementHandler::meta(MTag* tag) {
    const CString& equiv = tag->getAttr(u"http-equiv");
    CString content = tag->getAttr(u"content");
    if (equalsNoCase(equiv, u"refresh")) {
        // "5;url=next.wml" splits into the delay 5 and the target "url=next.wml"; without a
        // semicolon the whole content is the delay.
        int semi = content.Find(u';');
        int64_t delay = wtol64(semi < 0 ? content : content.Left(semi));
        CString target = semi < 0 ? CString() : content.Mid(semi + 1);
        target.Trim();
        if (target.IsEmpty()) target = baseText_;
        // A delay of zero or less, which is also what text without a number may give, starts no
        // timer.
        if (delay <= 0 || target.IsEmpty()) return;
        int eq = target.Find(u'=');
        // Only a short word before the "=" is cut off: in "url=next.wml" it stands at 3, so
        // "next.wml" remains. In "page.asp?id=3" it stands at 11, so the address is kept whole.
        if (eq >= 1 && eq <= 7) target = target.Mid(eq + 1);
        if (events_) {
            events_->setEventTask(u"ontimer", resolve(target));
            // Seconds to tenths in 64 bits, at most a day.
            events_->setTimerValue(int(std::min<int64_t>(delay * 10, kMaxTimerTenths)));
        }
    } else if (equalsNoCase(equiv, u"Cache-Control")) {
        content.MakeLower();
        // Without max-age the value found earlier stays. "max-age=600" gives 600, and a negative
        // number is raised to 0.
        if (content.Find(u"max-age=") < 0) return;
        int eq = content.Find(u'=');
        maxAge_ = std::clamp<int64_t>(wtol64(content.Mid(eq + 1)), 0, kMaxAgeSeconds);
    }
}

// This decides two things: whether a blank next to the element counts in onOne, and whether
// styleStart draws its background behind the text or opens a block. Id 0 is text.
bool MElementHandler::isInline(uint32_t id) {
    switch (id) {
    case 0:
    case MTag::kA:
    case MTag::kAnchor:
    case MTag::kImg:
    case MTag::kB:
    case MTag::kU:
    case MTag::kI:
    case MTag::kBig:
    case MTag::kSmall:
    case MTag::kFont:
    case MTag::kSpan:
    case MTag::kQ:
    case MTag::kPhrase:
    case MTag::kInput: return true;
    default: return false;
    }
}

// White space alone between two inline elements is one blank; anywhere else
// (at a block's start or end, between blocks) it is nothing.
void MElementHandler::onElement(MTag* tag) {
    if (!tag) return;
    onOne(tag);
    // handle() takes an empty tag for a start, so the end made here completes the pair that
    // styles, fonts and links rely on.
    if (tag->kind == MTag::kEmptyTag) {
        // An empty element ends where it starts.
        MTag end(MTag::kEndTag, tag->id, tag->canonicalName);
        onOne(&end);
    }
}

// Two flags carry the white space from tag to tag: inlineBefore_ says that something inline came
// last, endsBlank_ that the line already ends in a blank.
void MElementHandler::onOne(MTag* tag) {
    const bool inlineTag = isInline(tag->id) && tag->kind != MTag::kDeclaration;
    const bool textOut = !inTitle_ && !inStyle_;
    // In "<b>a</b> <i>b</i>" the blank before the i element is put out here. Inside a title or a
    // style sheet nothing is laid out, so no blank is either.
    if (inlineTag && tag->blankBefore && inlineBefore_ && !endsBlank_ && textOut) {
        ts_->appendText(CString(u" "));
        endsBlank_ = true;
    }
    if (tag->kind == MTag::kText && textOut) {
        const CString& text = tag->text();
        // Empty text changes neither flag, and the lines below need at least one character to look
        // at.
        if (text.IsEmpty()) return;
        // "a " followed by " b" loses the second blank, and a text that is one blank disappears.
        // In a pre element every blank counts, so nothing is dropped there.
        if (endsBlank_ && preDepth_ == 0 && text[0] == u' ') {
            // One blank where two would meet.
            if (text.GetLength() > 1) ts_->appendText(text.Mid(1));
        } else {
            handle(tag);
        }
        endsBlank_ = text[text.GetLength() - 1] == u' ';
        inlineBefore_ = true;
        return;
    }
    handle(tag);
    // A block forgets both flags, so white space at its start puts out nothing. Title and style
    // text fall through here and leave the flags alone, as they are not part of the line.
    if (!inlineTag) {
        inlineBefore_ = false;
        endsBlank_ = false;
    } else if (tag->kind != MTag::kText) {
        inlineBefore_ = true;
    }
}

// Opens the box but does not count it: the caller raises nesting_ and sees to the closing.
void MElementHandler::beginIndent() {
    MCSSMarginPaddingStyle box;
    box.margin[kSideLeft] = kIndent;
    ts_->beginMarginPaddingBox(box);
}

// Undoes what the th case pushed, in reverse order. The flag makes repeated calls harmless, which
// matters because a cell's end, the next cell, the row's end and the table's end all call it for
// pages that leave out </th>.
void MElementHandler::closeHeaderCell() {
    if (!headerCellOpen_) return;
    headerCellOpen_ = false;
    ts_->popTextAlign();
    ts_->popFont();
}

// Closes the indented definition of the innermost list, if one is open. The list's own entry
// stays; removing it is left to the caller.
void MElementHandler::closeDefinition() {
    if (openDefinitions_.empty() || !openDefinitions_.back()) return;
    openDefinitions_.back() = false;
    // The last line is finished while the indent still holds.
    ts_->skipToLineEnd();
    ts_->endMarginPaddingBox();
    --nesting_;
}

// A table's start is held back until something other than its caption arrives, so that the caption
// is laid out above the table and not inside it.
void MElementHandler::beginPendingTable() {
    if (!pendingTable_.open) return;
    pendingTable_.open = false;
    ts_->beginTable(pendingTable_.widthKind, pendingTable_.width, pendingTable_.background, pendingTable_.border);
}

// Text and its inline styles, line breaks and preformatted blocks.
void MElementHandler::textElement(MTag* tag, [[maybe_unused]] bool start, [[maybe_unused]] bool end) {
    switch (tag->id) {
    case 0:
        // Id 0 also comes with tags of other kinds; they carry no text to lay out.
        if (tag->kind != MTag::kText) return;
        if (inTitle_) {
            // A long title comes in several text pieces: they join, up to
            // a bound, never ending inside a surrogate pair.
            if (!titleFull_) {
                CString joined = title_ + tag->text();
                if (size_t(joined.GetLength()) > kMaxTitleText) {
                    int n = int(kMaxTitleText);
                    if (joined[n - 1] >= 0xD800 && joined[n - 1] <= 0xDBFF) --n;
                    joined = joined.Left(n);
                    titleFull_ = true;
                }
                title_ = joined;
            }
        } else if (inStyle_) {
            // A piece that would pass the bound is left out whole, so the sheet is not cut in the
            // middle of a piece.
            if (size_t(styleText_.GetLength()) + size_t(tag->text().GetLength()) <= kMaxStyleText)
                styleText_ += tag->text();
        } else {
            ts_->appendText(tag->text());
        }
        return;
    // This and the next four cases set one font at the start, which popFont takes off at the end.
    case MTag::kB:
        if (start)
            ts_->setBold();
        else if (end)
            ts_->popFont();
        return;
    case MTag::kU:
        if (start)
            ts_->setUnderline();
        else if (end)
            ts_->popFont();
        return;
    case MTag::kI:
        if (start)
            ts_->setItalic();
        else if (end)
            ts_->popFont();
        return;
    case MTag::kBig:
        if (start)
            ts_->setBig();
        else if (end)
            ts_->popFont();
        return;
    case MTag::kSmall:
        if (start)
            ts_->setSmall();
        else if (end)
            ts_->popFont();
        return;
    case MTag::kBr:
        if (start) ts_->newLine();
        return;
    case MTag::kFont:
        if (start) {
            // The colour is pushed even when the attribute is missing, because the end tag pops
            // one without knowing what the start had.
            ts_->pushColor(tag->getColorAttr(u"color"));
            static constexpr int sizes[] = {10, 12, 14, 16, 18, 20, 22};
            int n = tag->getIntAttr(u"size");
            // "+1" and "-1" are steps from the normal size 3, not the sizes
            // 1 and -1 (which would make "+1" the smallest text there is).
            const std::u16string_view given = tag->attr(u"size");
            // "+1" is read as 1 and becomes 3 + 1 = 4, the size 16 in the table; "-1" becomes 2,
            // the size 12. The clamp keeps large steps inside the table.
            if (!given.empty() && (given.front() == u'+' || given.front() == u'-')) n = std::clamp(3 + n, 1, 7);
            // A size missing or outside 1 to 7 gives 14, the same as the normal size 3.
            ts_->setFontSizeStep(0, n >= 1 && n <= 7 ? sizes[n - 1] : 14, true);
        } else if (end) {
            ts_->popFont();
            ts_->popColor(false);
        }
        return;
    case MTag::kQ:
        if (start || end) ts_->addText(u"\"");
        return;
    case MTag::kSpan:
        if (start)
            styleStart(tag, true, true);
        else if (end)
            styleEnd(tag, true, true);
        return;
    case MTag::kPre:
        if (start) {
            ts_->addParagraph();
            // While this count is above zero, onOne keeps blanks that would otherwise be merged.
            // An end tag without a start must not take it below zero.
            ++preDepth_;
        } else if (end && preDepth_ > 0) {
            ts_->skipToLineEnd();
            --preDepth_;
        }
        return;
    case MTag::kPhrase:
        if (start)
            styleStart(tag, true, true);
        else if (end)
            styleEnd(tag, true, true);
        return;
    default: return;
    }
}

// Blocks: paragraphs, headings, the body, rules and quotes.
void MElementHandler::structureElement(MTag* tag, [[maybe_unused]] bool start, [[maybe_unused]] bool end) {
    switch (tag->id) {
    case MTag::kP:
    case MTag::kDiv:
        if (start) {
            ts_->addParagraph();
            styleStart(tag, true, true);
        } else if (end) {
            // The last line is finished before the styles go, so that it is still set with the
            // paragraph's own alignment.
            ts_->skipToLineEnd();
            styleEnd(tag, true, true);
        }
        return;
    case MTag::kHr:
        if (start) ts_->addLineRegion(tag->getColorAttr(u"color"), 2);
        return;
    case MTag::kH1:
    case MTag::kH1 + 1:
        if (start) {
            ts_->addParagraph();
            // Two fonts are pushed here, below those of the style. The end therefore lets styleEnd
            // pop its own first and then calls popFont twice.
            ts_->setBold();
            ts_->setBig();
            styleStart(tag, true, true);
        } else if (end) {
            // The heading's last line is aligned while its own alignment
            // still holds.
            ts_->skipToLineEnd();
            styleEnd(tag, true, true);
            ts_->popFont();
            ts_->popFont();
        }
        return;
    case MTag::kH1 + 2:
    case MTag::kH1 + 3:
    case MTag::kH1 + 4:
    case MTag::kH6:
        if (start) {
            // These smaller headings push bold only, so one popFont answers at the end.
            ts_->setBold();
            ts_->addParagraph();
            styleStart(tag, true, true);
        } else if (end) {
            ts_->skipToLineEnd();
            styleEnd(tag, true, true);
            ts_->popFont();
        }
        return;
    case MTag::kBody:
        if (start) {
            int bg = tag->getColorAttr(u"bgcolor");
            if (bg >= 0) ts_->setBackground(bg);
            MCSSMarginPaddingStyle box;
            box.padding[kSideRight] = 0;
            box.padding[kSideLeft] = 0;
            box.margin[kSideLeft] = 3;
            box.insets[kSideRight] = 3;
            // This page margin lies outside the body's own styles, so it is opened before them and
            // closed after them. It takes no place in nesting_.
            ts_->beginMarginPaddingBox(box);
            styleStart(tag, true, true);
        } else if (end) {
            styleEnd(tag, true, true);
            ts_->endMarginPaddingBox();
        }
        return;
    case MTag::kBlockquote:
        if (start) {
            ts_->addParagraph();
            if (roomForBox()) {
                beginIndent();
                ++quoteDepth_;
                ++nesting_;
            } else {
                // A quote without room is only counted, so that its end tag does not close the box
                // of an outer quote.
                ++flatQuotes_;
            }
        } else if (end && flatQuotes_ > 0) {
            // Flat quotes lie inside the boxed ones, so end tags use them up first.
            --flatQuotes_;
            ts_->skipToLineEnd();
        } else if (end && quoteDepth_ > 0) {
            ts_->skipToLineEnd();
            ts_->endMarginPaddingBox();
            --quoteDepth_;
            --nesting_;
        }
        return;
    default: return;
    }
}

// The head's elements: style text, the title, the base and meta data.
void MElementHandler::headElement(MTag* tag, [[maybe_unused]] bool start, [[maybe_unused]] bool end) {
    switch (tag->id) {
    case MTag::kStyle:
        if (start) {
            inStyle_ = true;
        } else if (end) {
            // The text arrives in pieces and is parsed as a whole here. It is emptied afterwards,
            // or the next style element would add these rules a second time.
            if (!styleText_.IsEmpty()) {
                // What a comment hid the rules in: its markers are no CSS.
                styleText_.Replace(u"<!--", u" ");
                styleText_.Replace(u"-->", u" ");
                CSSParser(importListener_).parseSheet(styleText_, *rules_);
                styleText_.Empty();
            }
            inStyle_ = false;
        }
        return;
    case MTag::kTitle:
        if (tag->kind == MTag::kStartTag) {  // an empty <title/> holds no text
            inTitle_ = true;
            title_.Empty();  // the last title element names the page
            titleFull_ = false;
        } else if (end) {
            inTitle_ = false;
        }
        return;
    case MTag::kBase:
        if (start && !tag->getAttr(u"href").IsEmpty()) {
            // A relative href is resolved against the base in force so far, and the result becomes
            // the new base.
            baseText_ = resolve(tag->getAttr(u"href"));
            base_.parse(baseText_);
            // The addresses kept were resolved against the old base; a picture with the same src
            // may now lie elsewhere.
            pictures_ = {};
        }
        return;
    case MTag::kMeta:
        if (start) meta(tag);
        return;
    default: return;
    }
}

// Links: anchors, and the deck's do and anchor tasks.
void MElementHandler::linkElement(MTag* tag, [[maybe_unused]] bool start, [[maybe_unused]] bool end) {
    switch (tag->id) {
    case MTag::kA:
        if (start) {
            styleStart(tag, true, true);
            CString target = linkTarget(tag->getAttr(u"href"));
            // An anchor without an href opens no link and only marks a place. Its name and its id
            // each become a target for jumps within the page.
            if (!target.IsEmpty()) ts_->beginLink(target, CString(), false);
            if (!tag->getName().IsEmpty()) ts_->addInsideLink(CString(), tag->getName());
            if (!tag->getId().IsEmpty()) ts_->addInsideLink(CString(), tag->getId());
        } else if (end) {
            styleEnd(tag, true, true);
            ts_->endLink();
        }
        return;
    case MTag::kDo:
    case MTag::kAnchor:
        if (start) {
            // The target of these links is the task noted in the TaskID attribute, and it is used
            // as it stands, without being resolved.
            ts_->beginLink(tag->getAttr(u"TaskID"), CString(), false);
            if (tag->id == MTag::kDo && !tag->getAttr(u"label").IsEmpty()) ts_->appendText(tag->getAttr(u"label"));
        } else if (end) {
            ts_->endLink();
        }
        return;
    default: return;
    }
}

// Pictures: each its own link unless it sits inside one.
void MElementHandler::pictureElement(MTag* tag, [[maybe_unused]] bool start, [[maybe_unused]] bool end) {
    switch (tag->id) {
    case MTag::kImg: {
        if (!start) return;
        // Copied, because the slot behind the returned reference can be filled again by a later
        // picture.
        const CString src = resolvePicture(tag->attr(u"src"));
        // Asked before a link is opened and kept for the end: afterwards the answer would be yes
        // in both cases, and the link around the picture might be closed by mistake.
        const bool ownLink = !ts_->inLink();
        if (ownLink) ts_->beginLink(u"img:" + src, CString(), false);
        int64_t w = std::max(0, tag->getIntAttr(u"width")), h = std::max(0, tag->getIntAttr(u"height"));
        // The sides are doubled in 64 bits and held to the bound only afterwards, so the doubled
        // size keeps within it too.
        if (ts_->isLargeFontMode()) w *= 2, h *= 2;
        ts_->addLinkedImage(src, clampSize(w, kMaxImageSide), clampSize(h, kMaxImageSide), false, tag->getAttr(u"alt"));
        image(src);
        if (ownLink) ts_->endLink();
        return;
    }
    default: return;
    }
}

// Forms and their fields.
void MElementHandler::formElement(MTag* tag, [[maybe_unused]] bool start, [[maybe_unused]] bool end) {
    switch (tag->id) {
    case MTag::kSelect:
        if (start) {
            CString name = tag->getName().IsEmpty() ? tag->getAttr(u"iname") : tag->getName();
            // The initial choice can be applied only when the options exist, so it is kept until
            // the end tag. It is emptied there so that the next select does not inherit it.
            selectInitial_ = tag->getAttr(u"ivalue");
            const CString& multiple = tag->getAttr(u"multiple");
            // Both spellings count: "true" and the attribute's own name.
            ts_->beginSelect(name, multiple == u"true" || equalsNoCase(multiple, u"multiple"));
        } else if (end) {
            ts_->selectOptionsFromList(selectInitial_.IsEmpty() ? nullptr : &selectInitial_);
            selectInitial_.Empty();
        }
        return;
    case MTag::kInput:
        if (start) input(tag);
        return;
    case MTag::kOption:
        if (start) {
            // Picking the option opens its own address, or runs the task the
            // deck gave it ("ext:script:card..." stays as it is).
            const CString& pick = tag->getAttr(u"onpick");
            ts_->beginOption(tag->getAttr(u"value"), equalsNoCase(tag->getAttr(u"selected"), u"selected"),
                             pick.IsEmpty() || pick.StartsWith(u"ext:") ? pick : resolve(pick));
        } else if (end) {
            ts_->endOption();
        }
        return;
    case MTag::kForm:
        if (start) {
            ts_->addParagraph();
            ts_->beginForm(resolve(tag->getAttr(u"action")), equalsNoCase(tag->getAttr(u"method"), u"post"), CString(),
                           tag->getAttr(u"charset"), tag->getAttr(u"enctype"));
        } else if (end) {
            // Filling comes after the last field and before endForm, while this form is still the
            // current one.
            MAutoFill::instance().fillForm(ts_->currentForm(), ts_->getPage());
            ts_->endForm();
            ts_->skipToLineEnd();
        }
        return;
    case MTag::kTextarea:
        if (start)
            ts_->addTextArea(tag->getName(), CString(), clampSize(wtol64(tag->getAttr(u"row")), kMaxTextRows), -1);
        else if (end)
            ts_->clearTextTarget();
        return;
    case MTag::kOptgroup:
        if (start) ts_->addOptionGroup(tag->getAttr(u"label"));
        return;
    case MTag::kFieldset:
        if (start)
            ts_->addParagraph();
        else if (end)
            ts_->skipToLineEnd();
        return;
    default: return;
    }
}

// Lists: bulleted, numbered and definition lists.
void MElementHandler::listElement(MTag* tag, [[maybe_unused]] bool start, [[maybe_unused]] bool end) {
    switch (tag->id) {
    case MTag::kLi:
        if (start) {
            ts_->addParagraph();
            styleStart(tag, true, true);
            // The marker follows styleStart, so it is set in the item's own colour and font.
            ts_->addListMarker();
        } else if (end) {
            styleEnd(tag, true, true);
        }
        return;
    case MTag::kUl:
        if (start) {
            const CString& t = tag->getAttr(u"type");
            ts_->setListStyle(equalsNoCase(t, u"CIRCLE")   ? LIST_CIRCLE
                              : equalsNoCase(t, u"SQUARE") ? LIST_SQUARE
                                                           : LIST_DISC,
                              0);
            // The styles come after the type attribute, so a list type from the style sheet
            // overrides it.
            styleStart(tag, true, true);
        } else if (end) {
            styleEnd(tag, true, true);
        }
        return;
    case MTag::kOl:
        if (start) {
            const CString& t = tag->getAttr(u"type");
            // Here the case matters, unlike in the bulleted list: "a" numbers with small letters,
            // "A" with capitals.
            int style = t == u"a" ? LIST_LOWER : t == u"A" ? LIST_UPPER : LIST_NUMBER;
            const CString& first = tag->getAttr(u"start");
            ts_->setListStyle(style, first.IsEmpty() ? 1 : wtol(first.view()));
            styleStart(tag, true, true);
        } else if (end) {
            styleEnd(tag, true, true);
        }
        return;
    case MTag::kDl:
        if (start) {
            ts_->addParagraph();
            // The entry says whether a definition is open in this list; a new list has none. The
            // bound keeps a page of endless open lists from growing the stack.
            if (openDefinitions_.size() < 64) openDefinitions_.push_back(false);
        } else if (end && !openDefinitions_.empty()) {
            closeDefinition();
            openDefinitions_.pop_back();
            ts_->skipToLineEnd();
        }
        return;
    case MTag::kDt:
    case MTag::kLegend:
        // A line of its own.
        if (start && tag->id == MTag::kDt) closeDefinition();
        if (start || end) ts_->skipToLineEnd();
        return;
    case MTag::kDd:
        if (start) {
            // A definition may end without its tag, so the next one closes it first; otherwise the
            // indents would pile up.
            closeDefinition();
            ts_->skipToLineEnd();
            // Outside a list, or without room, the definition gets a line of its own but no
            // indent. The entry then stays false and closeDefinition closes nothing.
            if (!openDefinitions_.empty() && roomForBox()) {
                beginIndent();
                openDefinitions_.back() = true;
                ++nesting_;
            }
        } else if (end) {
            closeDefinition();
        }
        return;
    default: return;
    }
}

// Tables, their rows, cells and caption.
void MElementHandler::tableElement(MTag* tag, [[maybe_unused]] bool start, [[maybe_unused]] bool end) {
    switch (tag->id) {
    case MTag::kTable:
        // Once one table is laid out flat, the tables inside it are flat too, so that their end
        // tags can be matched by a simple count.
        if (start && (flatTables_ > 0 || !roomForBox())) {
            // Too deep for a table of its own: its cells go on lines of
            // their own in the box around it.
            ++flatTables_;
            ts_->addParagraph();
            return;
        }
        if (end && flatTables_ > 0) {
            --flatTables_;
            ts_->skipToLineEnd();
            return;
        }
        // A header cell left open must give back its font and alignment before the table closes.
        if (end) closeHeaderCell();
        if (start) {
            ++tableDepth_;
            ++nesting_;
            // Directly in a table, outside any cell: a cell of its own holds
            // it, or the outer table would lay out nothing and the next
            // lines would be drawn over it.
            const bool madeCell = !openTables_.empty() && !openTables_.back().cellOpen;
            if (madeCell) {
                ts_->addTableCell(1, 1, 0, 0, -1, -1);
                openTables_.back().cellOpen = true;
            }
            // The new table has no cell open yet; the second flag reminds its end tag to close the
            // cell made around it.
            openTables_.push_back({false, madeCell});
            MTag::Length w;
            tag->getLengthAttr(u"width", w);
            // border="0" asks for no frame at all.
            const int border = tag->getIntAttr(u"border");
            // Only noted here; beginPendingTable makes the call once the caption, if there is one,
            // is through.
            pendingTable_ = {true, w.kind, clampSize(w.value, kMaxImageSide), tag->getColorAttr(u"bgcolor"),
                             border == 0 ? -1 : clampSize(border, 100)};
        } else if (end) {
            // The two counts go down together and only for a table that was counted, so a stray
            // end tag cannot free a place it never took.
            if (tableDepth_ > 0) --tableDepth_, --nesting_;
            ts_->closeTable();
            if (!openTables_.empty()) {
                // Read before the entry is removed. The made cell belongs to the outer table,
                // which is the last entry after the removal.
                const bool madeCell = openTables_.back().inMadeCell;
                openTables_.pop_back();
                if (madeCell && !openTables_.empty()) {
                    ts_->endTableCell();
                    openTables_.back().cellOpen = false;
                }
            }
        }
        return;
    case MTag::kTd:
    case MTag::kTh:
        // Cells of a flat table must not reach the typesetter as cells, since they would land in
        // the table around them.
        if (flatTables_ > 0) {
            if (start || end) ts_->skipToLineEnd();
            return;
        }
        if (start) {
            // The cell before may be a th without an end tag; its bold type and centring would
            // otherwise run on into this one.
            closeHeaderCell();
            if (!openTables_.empty()) openTables_.back().cellOpen = true;
            MTag::Length w;
            tag->getLengthAttr(u"width", w);
            int colspan = tag->getIntAttr(u"colspan"), rowspan = tag->getIntAttr(u"rowspan");
            // A span that is missing or below 1 counts as 1, and large ones are held to kMaxSpan.
            ts_->addTableCell(rowspan < 1 ? 1 : clampSize(rowspan, kMaxSpan),
                              colspan < 1 ? 1 : clampSize(colspan, kMaxSpan), w.kind, clampSize(w.value, kMaxImageSide),
                              tag->getColorAttr(u"bgcolor"), -1);
            if (tag->id == MTag::kTh) {
                // A header cell: bold and centred.
                ts_->setBold();
                ts_->pushTextAlign(kAlignCenter);
                // The flag has closeHeaderCell undo exactly these two pushes.
                headerCellOpen_ = true;
            }
        } else if (end) {
            closeHeaderCell();
            ts_->endTableCell();
            if (!openTables_.empty()) openTables_.back().cellOpen = false;
        }
        return;
    case MTag::kTr:
        // The new row is asked for at the end of the one before it, so a row's start tag needs no
        // action.
        if (end && flatTables_ == 0) {
            closeHeaderCell();
            ts_->beginTableRow();
        }
        return;
    case MTag::kCaption:
        if (start) {
            // True only while the table's start is held back. Tags inside the caption then do not
            // set the table off; a caption after the first cell is laid out where it stands.
            inCaption_ = pendingTable_.open;
            ts_->skipToLineEnd();
            ts_->pushTextAlign(kAlignCenter);
        } else if (end) {
            ts_->skipToLineEnd();
            ts_->popTextAlign();
            inCaption_ = false;
        }
        return;
    default: return;
    }
}

// The card's events and timer, for the page's script object.
void MElementHandler::wmlTaskElement(MTag* tag, [[maybe_unused]] bool start, [[maybe_unused]] bool end) {
    switch (tag->id) {
    case MTag::kCard:
        if (start && events_) {
            for (const char16_t* ev : {u"onenterforward", u"ontimer", u"onenterbackward"}) {
                CString v = tag->getAttr(ev);
                if (v.IsEmpty()) continue;
                const bool web = v.StartsWithNoCase(u"http:") || v.StartsWithNoCase(u"https:");
                // The value is decoded unless it is a web address, whose escapes have to stay;
                // onenterbackward is decoded in either case.
                if (!(web && CString(ev) != u"onenterbackward")) v = urlDecode(v.view());
                events_->setEventTask(ev, resolve(v));
            }
        }
        return;
    case MTag::kOnevent:
        if (start && events_) events_->setEventTask(tag->getAttr(u"type"), tag->getAttr(u"TaskID"));
        return;
    case MTag::kTimer:
        if (start && events_) {
            // A negative value sets no timer; it must not become the shortest one.
            const int64_t value = wtol64(tag->getAttr(u"value"));
            // The value is taken as tenths already, so it is not multiplied as the seconds in
            // meta() are.
            events_->setTimerValue(value < 0 ? -1 : clampSize(value, kMaxTimerTenths));
        }
        return;
    default: return;
    }
}

// The browser's own page tags.
void MElementHandler::pageTagElement(MTag* tag, [[maybe_unused]] bool start, [[maybe_unused]] bool end) {
    switch (tag->id) {
    case MTag::kZvf:
        // The tag acts at its start only, and without a handler it does nothing.
        if (pageTags_ && start) pageTags_->handlePageTag(ts_, tag->getAttr(u"type"), tag->getAttr(u"value"));
        return;

    default: return;
    }
}

// Sends the tag to its family. A new element needs its id in the table below and a case in that
// family's function; with one of them missing it does nothing.
void MElementHandler::handle(MTag* tag) {
    // Whatever follows a table's start sets the held-back table off, except the caption's tags and
    // what stands between them.
    if (pendingTable_.open && !inCaption_ && tag->id != MTag::kCaption) beginPendingTable();
    const bool start = tag->kind == MTag::kStartTag || tag->kind == MTag::kEmptyTag;
    const bool end = tag->kind == MTag::kEndTag;
    // Element ids to the function of their family; ids no family takes
    // (and unknown ones) do nothing.
    using Family = void (MElementHandler::*)(MTag*, bool, bool);
    // Built once, at the first call, and only read after that. The ids listed must not exceed
    // kTableGroup, or the fill below would write past the array.
    static const auto kFamilies = [] {
        std::array<Family, MTag::kTableGroup + 1> table{};
        const struct {
            Family family;
            std::initializer_list<uint32_t> ids;
        } families[] = {
            {&MElementHandler::textElement,
             {0, MTag::kB, MTag::kU, MTag::kI, MTag::kBig, MTag::kSmall, MTag::kBr, MTag::kFont, MTag::kQ, MTag::kSpan,
              MTag::kPre, MTag::kPhrase}},
            {&MElementHandler::structureElement,
             {MTag::kP, MTag::kDiv, MTag::kHr, MTag::kH1, MTag::kH1 + 1, MTag::kH1 + 2, MTag::kH1 + 3, MTag::kH1 + 4,
              MTag::kH6, MTag::kBody, MTag::kBlockquote}},
            {&MElementHandler::headElement, {MTag::kStyle, MTag::kTitle, MTag::kBase, MTag::kMeta}},
            {&MElementHandler::linkElement, {MTag::kA, MTag::kDo, MTag::kAnchor}},
            {&MElementHandler::pictureElement, {MTag::kImg}},
            {&MElementHandler::formElement,
             {MTag::kSelect, MTag::kInput, MTag::kOption, MTag::kForm, MTag::kTextarea, MTag::kOptgroup,
              MTag::kFieldset}},
            {&MElementHandler::listElement,
             {MTag::kLi, MTag::kUl, MTag::kOl, MTag::kDl, MTag::kDt, MTag::kLegend, MTag::kDd}},
            {&MElementHandler::tableElement, {MTag::kTable, MTag::kTd, MTag::kTh, MTag::kTr, MTag::kCaption}},
            {&MElementHandler::wmlTaskElement, {MTag::kCard, MTag::kOnevent, MTag::kTimer}},
            {&MElementHandler::pageTagElement, {MTag::kZvf}},
        };
        for (const auto& f : families)
            for (uint32_t id : f.ids) table[id] = f.family;
        return table;
    }();
    // An id beyond the table is ignored, and so is one whose entry is still null.
    if (tag->id < kFamilies.size())
        if (Family family = kFamilies[tag->id]) (this->*family)(tag, start, end);
}

namespace {
// Null until a handler is registered, and only a pointer: the handler must live as long as it can
// still be fetched here.
std::atomic<IPageTagHandler*> gPageTags{nullptr};
}

// Acquire here pairs with release in registerHandler: a thread that sees the pointer also sees the
// handler as it was set up before it was registered.
IPageTagHandler* IPageTagHandler::instance() { return gPageTags.load(std::memory_order_acquire); }
void IPageTagHandler::registerHandler(IPageTagHandler* handler) { gPageTags.store(handler, std::memory_order_release); }
