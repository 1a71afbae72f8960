// The typesetter's boxes, styled blocks and divisions (see type_set.h):
// a box opens and closes with an edge region that does its margins and
// padding; a block is a floating background over the regions it spans,
// given its end and height when it closes.
#include "layout/type_set.h"

#include <algorithm>

#include "layout/control.h"
#include "layout/region.h"
#include "layout/type_set_parts.h"

using typeset::log;

// ---- boxes and blocks ----

void MTypeSet::beginMarginPaddingBox(const MCSSMarginPaddingStyle& style) { openBox(style, false); }

void MTypeSet::endMarginPaddingBox() { closeBox(0); }

namespace {

// Where an edge's sides go in the typesetter's table of recent edges.
size_t recentSlot(const MCSSMarginPaddingStyle& saved, const MCSSMarginPaddingStyle& box, int gapAfter) {
    uint64_t h = uint64_t(uint32_t(gapAfter));
    for (const MCSSMarginPaddingStyle* s : {&saved, &box}) {
        h = h * 0x9E3779B97F4A7C15ull + s->opening + uint64_t(s->text.GetLength());
        for (int i = 0; i < 4; ++i)
            h = (h ^ uint32_t(s->padding[i])) * 0x100000001B3ull ^ uint32_t(s->margin[i]) ^
                uint64_t(uint32_t(s->insets[i])) << 32;
    }
    return size_t(h ^ (h >> 29));
}

}  // namespace

const MBoxEdgeStyle* MTypeSet::keepEdge(const MCSSMarginPaddingStyle& saved, const MCSSMarginPaddingStyle& box,
                                        int gapAfter) {
    // The records of the page as it is now (the typesetter's own without one).
    const uint32_t clears = page_ ? page_->clearCount() : 0;
    if (recentEdgesFor_ != page_ || recentEdgesClears_ != clears) {
        for (RecentEdge& e : recentEdges_) e.record = nullptr;
        recentEdgesFor_ = page_;
        recentEdgesClears_ = clears;
    }
    RecentEdge& slot = recentEdges_[recentSlot(saved, box, gapAfter) % recentEdges_.size()];
    if (slot.record && slot.gapAfter == gapAfter && slot.saved.sameAs(saved) && slot.box.sameAs(box))
        return slot.record;
    slot.record = shareEdge(saved, box, gapAfter);
    slot.saved = saved;
    slot.box = box;
    slot.gapAfter = gapAfter;
    return slot.record;
}

const MBoxEdgeStyle* MTypeSet::shareEdge(const MCSSMarginPaddingStyle& saved, const MCSSMarginPaddingStyle& box,
                                         int gapAfter) {
    return keepRecord(MBoxEdgeStyle{MTypesetMarginPaddingRegion::clamped(saved),
                                    MTypesetMarginPaddingRegion::clamped(box),
                                    box.opening ? 0 : std::clamp(gapAfter, 0, kMaxPageLength)});
}

template <class T>
const T* MTypeSet::keepRecord(const T& style) {
    if (!page_) return styles_.share(style).get();
    auto g = page_->lock();
    return page_->styleRecords().share(style).get();
}

void MTypeSet::openBox(const MCSSMarginPaddingStyle& style, bool block) {
    MCSSMarginPaddingStyle saved = *this;
    MCSSMarginPaddingStyle box = style;
    box.opening = 1;
    boxes_.emplace_back(saved, box);
    // The edge does the box's top margin and top padding after itself.
    const MBoxEdgeStyle* edge = keepEdge(saved, box, 0);
    if (block)
        placeRegion(make<MTypesetBlockEdgeRegion>(*edge));
    else
        placeEdge(*edge);
}

void MTypeSet::placeEdge(const MBoxEdgeStyle& style) {
    MTypesetRegion* lead = std::exchange(foldable_, nullptr);
    int leadCode = 0, leadRepeats = 0;
    if (lead && page_) {
        auto g = page_->lock();
        MRegionList& list = page_->regionsRef();
        const int at = int(list.size()) - 1;
        const bool blockStartsThere =
            !blocks_.empty() && (blockGone(blockClears_.back()) || blocks_.back()->first >= at);
        // Only a paragraph or line end of its own (not an edge's lead)
        // folds; the pool's last piece is the command's when nothing was
        // made since.
        const bool command = at >= 0 && list[size_t(at)] == lead && lead->getKind() == REGION_COMMAND &&
                             MTypesetMarginPaddingRegion::canLead(lead->code(), lead->repeats());
        if (command && !blockStartsThere && lead->inPool() && page_->pool().giveBack(lead, sizeof(MTypesetRegion))) {
            leadCode = lead->code();
            leadRepeats = lead->repeats();
            list.pop_back();
            page_->touch();
            delete lead;
        }
    }
    auto* edge = make<MTypesetMarginPaddingRegion>(style);
    if (edge && leadCode) edge->takeLead(leadCode, leadRepeats);
    placeRegion(edge);
}

void MTypeSet::closeBox(int gapAfter) {
    if (boxes_.empty()) {
        addVerticalGap(gapAfter);
        return;
    }
    auto [saved, box] = boxes_.back();
    boxes_.pop_back();
    saved.opening = box.opening = 0;
    placeEdge(*keepEdge(saved, box, gapAfter));
}

MCSSBackground* MTypeSet::makeBackground(const MCSSBoxStyle& box, const MCSSBKStyle& bk) {
    const int n = regionCountNow();
    return make<MCSSBackground>(n, n, keepRecord(MCSSBackground::clamped(box)), keepRecord(bk));
}

void MTypeSet::openStyledBlock(const MCSSBoxStyle& box, const MCSSBKStyle& bk) {
    auto* block = makeBackground(box, bk);
    block->x = left;
    block->width = width;
    block->y = y;
    if (!bk.image.IsEmpty()) {
        background_ = -1;
    } else if (bk.color >= 0) {
        background_ = bk.color;
    }
    pushBlock(block);
    int topGap = std::max(0, box.box.margin[kSideTop]);
    addVerticalGap(clampLength(int64_t(topGap) + 2));
    openBox(box.box, true);
}

void MTypeSet::openInlineBackground(const MCSSBoxStyle& box, const MCSSBKStyle& bk) {
    auto* block = makeBackground(box, bk);
    block->inlineBox = 1;
    block->x = x;
    block->width = 0;
    block->y = y;
    if (!bk.image.IsEmpty()) {
        background_ = -1;
    } else if (bk.color >= 0) {
        background_ = bk.color;
    }
    pushBlock(block);
}

void MTypeSet::addBoxedBlock(int color, int borderWidth, int borderStyle, int borderColor, int margin, int padding) {
    MCSSBoxStyle box;
    for (auto& side : box.border) {
        side.width = borderWidth >= 0 ? std::min(borderWidth, 100) : -1;
        side.color = borderColor;
        side.style = borderStyle;
        side.absent = borderWidth > 0 || borderColor >= 0 ? 0 : 1;
    }
    if (margin >= 0) box.box.setMargin(clampLength(margin));
    if (padding >= 0) box.box.setPadding(clampLength(padding));
    MCSSBKStyle bk;
    bk.color = color;
    openStyledBlock(box, bk);
}

void MTypeSet::endBlock() {
    if (blocks_.empty()) {
        background_ = !cellFills_.empty() && cellFills_.back().color >= 0 ? cellFills_.back().color : -1;
        return;
    }
    MBackground* block = blocks_.back();
    blocks_.pop_back();
    const size_t floatAt = blockFloatAt_.back();
    blockFloatAt_.pop_back();
    const uint64_t clears = blockClears_.back();
    blockClears_.pop_back();
    // The page was cleared under it: the page destroyed it with its pool.
    if (blockGone(clears)) return;
    if (clears != kOnHeap) {
        auto g = page_->lock();
        page_->releaseOpenBlock(block);
    }
    if (!blocks_.empty()) background_ = outerBlockColor();
    // Text after an inline element stands on what was behind it before.
    else if (block->getKind() == REGION_CSS_BACKGROUND && static_cast<MCSSBackground*>(block)->inlineBox)
        background_ = -1;
    // The last block opened inside a filled cell leaves the cell's fill.
    if (!cellFills_.empty() && blocks_.size() <= cellFills_.back().blocks && cellFills_.back().color >= 0)
        background_ = cellFills_.back().color;
    block->end = regionCountNow();
    bool styled = block->getKind() == REGION_CSS_BACKGROUND;
    if (!styled) {
        int outer = blocks_.empty() ? -1 : outerBlockColor();
        if (block->first == block->end || block->color == outer) {
            delete block;
            return;
        }
    } else if (!static_cast<MCSSBackground*>(block)->inlineBox) {
        // The closing edge does the gap under the box.
        auto* css = static_cast<MCSSBackground*>(block);
        closeBox(clampLength(int64_t(std::max(0, css->box().box.margin[kSideBottom])) + 2));
    }
    // Anchor: a command region closes the block so a replay finds its end.
    addTypesetRegion(TS_BLOCK_ANCHOR, 0);
    block->end = regionCountNow();
    block->height = hidingTest() ? 0 : std::max(0, lineBottom - block->y);
    // Under the blocks that opened inside it, which ended first.
    if (page_) page_->insertFloatingItem(floatAt, block);
}

// ---- divisions ----

void MTypeSet::beginDiv(const CString& caption, bool collapsible, const CString& id, bool visible) {
    addParagraph();
    bool captioned = !caption.IsEmpty() || collapsible;
    auto* marker = make<MDivRegion>(true, !visible, captioned && id.IsEmpty(), id);
    if (id.IsEmpty()) {
        marker->id = CString::formatted(u"%d", ++divCounter_);
        MDivControl* control = captioned ? new MDivControlEx(marker, caption, baseFont_) : new MDivControl(marker, 0);
        divControls_.push_back(control);
        addControl(control);
    } else {
        divControls_.push_back(nullptr);
    }
    divs_.push_back(marker);
    placeRegion(marker);
}

void MTypeSet::endDiv(const CString& id) {
    if (divs_.empty()) {
        log(u"\u7A7Adiv\n");
        return;
    }
    MDivRegion* opening = divs_.back();
    divs_.pop_back();
    MDivControl* control = divControls_.empty() ? nullptr : divControls_.back();
    if (!divControls_.empty()) divControls_.pop_back();
    auto* closing = make<MDivRegion>(false, opening->divHidden, opening->captioned, id.IsEmpty() ? opening->id : id);
    if (control) control->division = opening;
    placeRegion(closing);
    if (opening->captioned || !control || !page_) return;
    // The plain toggle shows how many lines the folded content takes, by a
    // rough estimate: 16 px per character, a line per break or block image.
    // (It has no caption to take a preview of the words.)
    auto g = page_->lock();
    auto& rs = page_->regionsRef();
    auto it = std::find(rs.begin(), rs.end(), static_cast<MRegion*>(opening));
    int lines = 1, sum = 0, inner = std::max(1, innerWidth());
    for (; it != rs.end(); ++it) {
        MRegion* r = *it;
        int kind = r->getKind();
        if (kind == REGION_TEXT) {
            CString t = r->getText();
            for (int i = 0; i < t.GetLength(); ++i) {
                sum += 16;
                if (sum > inner) {
                    ++lines;
                    sum = 0;
                }
            }
        } else if (kind == REGION_IMAGE) {
            auto* img = static_cast<MImageRegion*>(r);
            if (img->block) {
                ++lines;
                sum = 0;
            } else {
                sum += 30;
            }
        } else if (kind == REGION_COMMAND) {
            const auto* cmd = static_cast<MTypesetRegion*>(r);
            if (const int ends = cmd->code() == TS_LINE_BREAK ? 1 : cmd->lineEnds(); ends > 0) {
                lines += ends;
                sum = 0;
            }
        }
    }
    control->entries = lines;
}
