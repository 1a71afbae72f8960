/*
 * Places a page's regions and draws them. During layout each setLine reads the shared cursor in
 * MTypeSetInfo, sets the region's box, and where it takes up space moves the pen and raises the
 * line bottom for what follows. Backgrounds measure themselves from regions that already have
 * their boxes, so their setLine has to run after those of the regions they enclose. Painting goes
 * through paint and paintUpdate, which drop hidden, disabled and out-of-clip regions and set the
 * focus flag before calling draw or drawUpdate.
 */
#include "layout/region.h"

#include <algorithm>
#include <typeinfo>
#include <cstdlib>
#include <new>

#include "layout/control.h"
#include "layout/input_controls.h"
#include "layout/page_skin.h"
#include "layout/paint.h"
#include "layout/string_region.h"
#include "layout/type_set_info.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"
#include "render/paint_record.h"
#include "support/log.h"
#include "support/shell_services.h"

namespace {
// Edges count as part of both rectangles: one ending at 10 meets one starting at 10.
bool meets(const RECT& a, const RECT& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
}  // namespace

// Takes 64 bits so that callers can add lengths first and have the sum limited before it is
// narrowed to int.
int clampLength(int64_t v) { return int(std::clamp<int64_t>(v, 0, kMaxPageLength)); }

// ---- where regions live ----

using RegionPlacement = MPoolPlacement<MRegion>;

void* MRegion::operator new(size_t size) { return RegionPlacement::heapNew(size); }

static_assert(sizeof(MImageRegion) <= 96, "a long page shows a picture by the ten thousand");

void* MRegion::operator new(size_t size, MPagePool& pool) {
    return RegionPlacement::poolNew(size, pool, alignof(uint64_t));
}

// A destroying delete is entered with the object still alive, which is what lets inPool() be read
// here; the destructor has not run yet.
void MRegion::operator delete(MRegion* p, std::destroying_delete_t) { RegionPlacement::destroy(p, p && p->inPool()); }

void MRegion::operator delete(void* p) { std::free(p); }

// The language calls this form only when a constructor throws after the pool form of new. The
// memory belongs to the pool, so it must not reach std::free.
void MRegion::operator delete(void*, MPagePool&) { RegionPlacement::forget(); }

MRegion::MRegion() : MRegion(nullptr) {}

// One word holds both the resource pointer and the flag bits, so a resource's address must have
// those bits clear. The pool flag has to be set here, since operator delete later reads it to
// choose how to release the region.
MRegion::MRegion(MResource* resource) : word_(reinterpret_cast<uintptr_t>(resource)) {
    if (RegionPlacement::claim(this)) word_ |= kPooledBit;
}

void MRegion::setResource(MResource* r) {
    // With any of kOwnBits set the call leaves the region as it is; otherwise only the pointer
    // part changes and the flags stay.
    if (word_ & kOwnBits) return;
    word_ = reinterpret_cast<uintptr_t>(r) | (word_ & kFlagBits);
}

// ---- MRegion ----

bool MRegion::setImageById(const std::shared_ptr<MImage>&, int) { return false; }
bool MRegion::setImageByUrl(const std::shared_ptr<MImage>&, const CString&) { return false; }

// All four edges count as hits: with y 10 and height 20, a point at y 30 is still inside.
// Neighbours that share an edge therefore both answer true there.
bool MRegion::hitTest(POINT pt) const { return pt.x >= x && pt.x <= getRight() && pt.y >= y && pt.y <= y + height; }

// Gives the region an empty box at the pen without moving the pen. While the cursor is hiding, the
// region is also disabled, which makes paint skip it; a setLine that places it normally has to
// enable it again.
void MRegion::placeAtPen(MTypeSetInfo& c) {
    x = c.x;
    y = c.y;
    width = height = 0;
    setDisabled(c.hiding != 0);
}

void MRegion::setLine(MTypeSetInfo& c) { placeAtPen(c); }

int MRegion::draw(MDrawer*, MPaintRecord*) { return 0; }
int MRegion::drawUpdate(MDrawer*, MPaintRecord*) { return 0; }

void MRegion::setGeometry(int nx, int ny, int w, int h) {
    x = nx;
    y = ny;
    width = w;
    height = h;
}

bool MRegion::intersectsRect(const RECT& r) const { return meets(getBounds(), r); }

bool MRegion::isVisibleIn(const MPaintRecord& rec) const {
    // When the record asks for a single resource, the clip is not even looked at for regions of
    // other resources.
    if (rec.onlyOneResource && rawResource() != rec.resource) return false;
    return intersectsRect(rec.clip);
}

int MRegion::paint(MDrawer* drawer, MPaintRecord* rec) {
    if ((word_ & (kHiddenBit | kDisabledBit)) || !rec || !isVisibleIn(*rec)) return 0;
    // The hasResource test keeps a region without a resource from counting as focused when the
    // record's focusedResource is null too. The flag is rewritten for each region painted, so draw
    // must read it during this call.
    rec->focused = hasResource() && rawResource() == rec->focusedResource;
    // The overlay pass over cached tiles draws what the tiles cannot hold:
    // the focused control's look (its frame, an open list).
    if (rec->overlay && !rec->focused) return 0;
    return draw(drawer, rec);
}

// Same gate as paint but without the overlay test, so an update reaches unfocused regions as well.
int MRegion::paintUpdate(MDrawer* drawer, MPaintRecord* rec) {
    if ((word_ & (kHiddenBit | kDisabledBit)) || !rec || !isVisibleIn(*rec)) return 0;
    rec->focused = hasResource() && rawResource() == rec->focusedResource;
    return drawUpdate(drawer, rec);
}

// Draws two one-pixel frames outside r, leaving its inside untouched: for r from 10 to 20 they run
// from 9 to 21 and from 8 to 22. The pens are locals, so the drawer must let go of them before the
// return.
void MRegion::drawSelectFrame(const RECT& r, MDrawer* drawer) {
    if (!drawer) return;
    MPageSkin skin = MPageSkin::get();
    MPen p1(argb(skin.selectFramePen[0]), 1, 0), p2(argb(skin.selectFramePen[1]), 1, 0);
    drawer->selectPen(&p1);
    drawer->frameRect(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1, 0);
    drawer->selectPen(&p2);
    drawer->frameRect(r.left - 2, r.top - 2, r.right + 2, r.bottom + 2, 0);
    drawer->selectPen(nullptr);
}

// ---- MControlRegion ----

MControlRegion::MControlRegion(MControl* control, bool focusable, int reserve)
    : MRegion(control),
      rightReserve(std::clamp(reserve, 0, kMaxPageLength)),
      focusable(focusable ? 1 : 0),
      control_(control) {}

// The preferred width picks the layout: 0 takes a line of its own, a negative value asks for the
// whole inner width, and a positive one is a width in the line.
void MControlRegion::setLine(MTypeSetInfo& c) {
    if (c.hidingTest() || !control_) {
        placeAtPen(c);
        return;
    }
    setDisabled(false);
    SIZE pref = control_->getPreferredSize();
    int ph = clampLength(pref.cy);
    if (pref.cx == 0) {
        // A line of its own, drawn across the line gap.
        if (!c.atLineStart()) c.newLine();
        width = c.width;
        x = c.left;
        y = c.y;
        // With a preferred height of 30 and a gap of 2, the line bottom is raised by 28; then y
        // moves up 1 and the height becomes 30, so the drawn box covers the gap while the line
        // takes no extra space. The line bottom must be raised before y is shifted.
        height = std::max(0, ph - c.gap);
        c.x = c.lineRight();
        c.raiseLineBottom(y + height);
        y -= (c.gap + 1) / 2;
        height += c.gap;
        return;
    }
    int w = pref.cx < 0 ? c.innerWidth() : clampLength(pref.cx);
    int room = c.lineRight() - c.x;
    // Only a focusable control moves to a new line when it does not fit. With 100 wanted and 60
    // left, another control stays and is cut to 60. The room is worked out again because newLine
    // moves the pen.
    if (w > room && !c.atLineStart() && focusable) {
        c.newLine();
        room = c.lineRight() - c.x;
    }
    w = std::max(0, std::min(w, room));
    // A right reserve stretches the control over the rest of the line less that reserve: room 300
    // and reserve 40 give 260.
    width = rightReserve >= 1 ? std::max(0, room - rightReserve) : w;
    height = ph;
    y = c.y;
    // Right and centre alignment put the pen at the line's right edge, so the line counts as used
    // up; otherwise the pen moves just past the control.
    if (c.controlAlign == ALIGN_CONTROL_RIGHT) {
        x = c.lineRight() - w;
        c.x = c.lineRight();
    } else if (c.controlAlign == ALIGN_CONTROL_CENTER) {
        x = c.x + (c.innerWidth() - w) / 2;
        c.x = c.lineRight();
    } else {
        x = c.x;
        c.x += width + c.itemSpacing;
    }
    c.raiseLineBottom(getBottom());
    c.raiseMaxExtent(getRight());
}

int MControlRegion::draw(MDrawer* drawer, MPaintRecord* rec) {
    // A control squeezed to nothing by the line draws nothing and reports 0.
    if (!control_ || width <= 0 || height <= 0) return 0;
    // A drop-down list opens within the part of the page on the screen.
    if (auto* select = dynamic_cast<MSelectControl*>(control_); select && rec) select->shownArea = rec->clip;
    control_->draw(drawer, getRect(), rec && rec->focused);
    return 1;
}

int MControlRegion::drawUpdate(MDrawer* drawer, MPaintRecord* rec) {
    if (!control_ || width <= 0 || height <= 0) return 0;
    return control_->onTimer(drawer, getRect(), rec && rec->focused);
}

bool MControlRegion::isAnimated() const { return control_ && control_->isAnimated(); }

// ---- MImageRegion ----

MImageRegion::MImageRegion(const CString& url, const CString& alt, int w, int h, bool block, int requestId,
                           MResource* resource)
    : MImageRegion(KeptText{}, {}, {}, w, h, block, requestId, resource) {
    // Both texts go into one block, the address first and the alt text right behind it, with no
    // terminators, so they can be read only by their lengths. url_ is the start of the block and
    // the pointer the destructor frees; alt_ points into it and must not be freed.
    const size_t total = size_t(url.GetLength()) + size_t(alt.GetLength());
    if (total == 0) return;
    auto* text = new char16_t[total];
    std::char_traits<char16_t>::copy(text, url.GetString(), size_t(url.GetLength()));
    std::char_traits<char16_t>::copy(text + url.GetLength(), alt.GetString(), size_t(alt.GetLength()));
    ownsText_ = 1;
    url_ = text;
    urlLength_ = uint32_t(url.GetLength());
    alt_ = text + url.GetLength();
    altLength_ = uint32_t(alt.GetLength());
}

// Keeps the views' pointers without copying, so the text must outlive the region.
MImageRegion::MImageRegion(KeptText, std::u16string_view url, std::u16string_view alt, int w, int h, bool block,
                           int requestId, MResource* resource)
    : MRegion(resource),
      block(block ? 1 : 0),
      requestId(requestId),
      urlLength_(uint32_t(url.size())),
      altLength_(uint32_t(alt.size())),
      url_(url.data()),
      alt_(alt.data()),
      requestedWidth_(int16_t(clampLength(w))),
      requestedHeight_(int16_t(clampLength(h))) {
    // The size is explicit only when both numbers are positive; a width of 100 with height 0 still
    // takes the picture's own size once that is known.
    explicitSize = w > 0 && h > 0 ? 1 : 0;
    width = requestedWidth_;
    height = requestedHeight_;
}

// Cuts a size key off the end of an address: "a.png#120,80" gives "a.png". The last "#" must be
// followed by exactly two numbers, each with an optional minus; "a.png#top", "a.png#12" and
// "a.png#1,2,3" come back whole, so an ordinary fragment survives.
std::u16string_view MImageRegion::withoutSizeKey(std::u16string_view url) {
    // "#" then two whole numbers, as the typesetter writes them.
    const size_t hash = url.rfind(u'#');
    if (hash == std::u16string_view::npos) return url;
    std::u16string_view key = url.substr(hash + 1);
    int numbers = 0;
    for (size_t i = 0; i < key.size();) {
        size_t j = i;
        if (key[j] == u'-') ++j;
        const size_t digits = j;
        while (j < key.size() && key[j] >= u'0' && key[j] <= u'9') ++j;
        // No digits at this place, as in "#-,5", means the tail is not a size key.
        if (j == digits) return url;
        ++numbers;
        if (j == key.size()) break;
        if (key[j] != u',' || numbers == 2) return url;
        i = j + 1;
    }
    return numbers == 2 ? url.substr(0, hash) : url;
}

MImageRegion::~MImageRegion() {
    if (ownsText_) delete[] url_;
}

bool MImageRegion::setImageById(const std::shared_ptr<MImage>& image, int id) {
    // A negative requestId marks a region that accepts no picture by id, even if the same negative
    // id is passed.
    if (!image || requestId < 0 || id != requestId) return false;
    image_ = image;
    return true;
}

bool MImageRegion::setImageByUrl(const std::shared_ptr<MImage>& image, const CString& u) {
    // An empty address matches nothing. The comparison uses the whole stored address, including
    // any size key it carries.
    if (!image || url().empty() || u.view() != url()) return false;
    if (image_) MLog::instance()->printf(u"image delivered again: %s\n", u);
    image_ = image;
    return true;
}

void MImageRegion::setLine(MTypeSetInfo& c) {
    if (c.hidingTest()) {
        placeAtPen(c);
        return;
    }
    // The region may have been disabled by an earlier pass in which it lay in a hidden part.
    setDisabled(false);
    int w = requestedWidth_, h = requestedHeight_;
    int indicator = MPageSkin::get().indicatorSize;
    showingAlt = 0;
    if (!image_) {
        MFont* font = IUIApp::instance().getDefaultFont();
        if (altLength_ > 0 && font) {
            showingAlt = 1;
            // The alt text may wrap within half the inner width. With text measured at 80 by 14
            // and an indicator of 12 the box becomes 98 by 20, which leaves room for the icon, the
            // text that draw starts 15 to the right of x, and the margins.
            RECT r{0, 0, std::max(1, c.innerWidth() / 2), 0};
            font->measureString(&r, alt_, int(altLength_));
            w = clampLength(int64_t(r.right - r.left) + indicator + 6);
            h = clampLength(int64_t(std::max<int>(r.bottom - r.top, indicator + 2)) + 6);
        } else if (failed && (w == 0 || h == 0)) {
            // A picture that will not come and has no words to stand for
            // it keeps a frame with the "not available" icon, so a link
            // it carries can still be seen and tapped.
            w = h = indicator + 2;
        }
    } else if (!explicitSize) {
        // Starting at -1 tells an unfilled size from a real one. Until both are non-negative the
        // requested size stays and loaded is not set, so draw keeps showing the placeholder.
        int iw = -1, ih = -1;
        image_->getSize(&iw, &ih);
        if (iw >= 0 && ih >= 0) {
            w = clampLength(iw);
            h = clampLength(ih);
            loaded = 1;
        }
    }
    int inner = c.innerWidth();
    if (c.fitImages && w > inner && c.y > 20 && inner > 0) {
        // Scales to the inner width and keeps the proportions: 800 by 600 in an inner width of 400
        // becomes 400 by 300. The height must be computed first, while w still has the old width,
        // and in 64 bits so the product cannot overflow.
        h = int(int64_t(h) * inner / w);
        w = inner;
    }
    width = w;
    height = h;
    // A region first drawn before its picture came is shown once it has a size.
    if (width >= 1 && height != 0) setHidden(false);
    // Without a size the region takes a position but no space: the pen and the line bottom stay as
    // they were.
    if (width < 1 || height == 0) {
        x = c.x;
        y = c.y;
        return;
    }
    // A block picture starts its own line, is centred in it (width 100 in a room of 300 leaves 100
    // on each side) and uses the line up.
    if (block) {
        if (!c.atLineStart()) c.newLine();
        int room = c.lineRight() - c.x;
        x = width < room ? c.x + (room - width) / 2 : c.x;
        c.x = c.lineRight();
    } else {
        // A picture wider than a whole line stays where it is when already at the line start,
        // since another newLine would gain nothing; raiseMaxExtent then records how far it
        // reaches.
        if (width > c.lineRight() - c.x && !c.atLineStart()) c.newLine();
        x = c.x;
        c.x += width + c.itemSpacing;
    }
    y = c.y;
    c.raiseLineBottom(getBottom());
    c.raiseMaxExtent(getRight());
}

// Before the picture comes, a box larger than the indicator in either direction counts as
// animated, unless it shows alt text.
bool MImageRegion::isAnimated() const {
    if (width == 0 || height == 0 || showingAlt) return false;
    if (image_) return image_->isAnimated();
    int indicator = MPageSkin::get().indicatorSize;
    return width > indicator || height > indicator;
}

int MImageRegion::draw(MDrawer* drawer, MPaintRecord* rec) {
    if (width == 0 || height == 0) {
        // Hiding makes paint pass the region over until setLine finds a size and shows it again.
        setHidden(true);
        return 0;
    }
    if (!drawer) return 0;
    MPageSkin skin = MPageSkin::get();
    // A picture is drawn once its own size was read or the page gave one; until then the frame,
    // icon and alt text stand in for it.
    if (image_ && (loaded || explicitSize)) {
        drawer->drawStretchedImage(image_.get(), x, y, width, height, 0, 0, -1, -1, 255);
        // Remembered so that drawUpdate repaints only when the frame differs from the one shown
        // here.
        lastFrame_ = image_->currentFrame();
    } else {
        if (placeholderColor > 0) drawer->fillRectColor(getRect(), argb(placeholderColor));
        MFont* font = IUIApp::instance().getDefaultFont();
        int fontSize = font ? font->getSize() : 12;
        int icon = skin.indicatorSize;
        // The icon gives way only when alt text is shown in a very narrow box: with a font size of
        // 12, one under 16 wide.
        bool drawIcon = !(showingAlt && width < fontSize + 4);
        if (drawIcon) {
            MPen pen(argb(skin.borderColor), 1, 0);
            drawer->selectPen(&pen);
            drawer->frameRect(x + 1, y + 1, x + 1 + icon, y + 1 + icon, 0);
            drawer->selectPen(nullptr);
        }
        if (showingAlt && font) {
            drawer->setFont(font);
            drawer->setTextColor(argb(skin.textColor));
            // The stored alt text has no terminator, so it is copied into a CString before being
            // passed as a plain pointer.
            drawer->drawTextLines(CString(alt()).GetString(), RECT{x + 1 + icon + 2, y + 3, x + width, y + height});
        }
        MPen frame(argb(skin.borderColor), 1, 0);
        drawer->selectPen(&frame);
        drawer->frameRect(getRect(), 0);
        drawer->selectPen(nullptr);
    }
    if (rec && rec->focused) MControl::drawFocusFrame(getRect(), drawer);
    return 1;
}

int MImageRegion::drawUpdate(MDrawer* drawer, MPaintRecord*) {
    if (!image_ || !drawer || !image_->isAnimated() || width == 0 || height == 0) return 0;
    image_->tick();
    int frame = image_->currentFrame();
    // A tick need not move to another frame; returning 0 then tells the caller that nothing was
    // repainted.
    if (frame == lastFrame_) return 0;
    lastFrame_ = frame;
    drawer->drawStretchedImage(image_.get(), x, y, width, height, 0, 0, -1, -1, 255);
    return 1;
}

// ---- MLineRegion ----

MLineRegion::MLineRegion(int f, int s, int col) : flags(uint16_t(f)), size(clampLength(s)), color(col) {}

// A rule takes a line to itself across the full width, and leaves the pen at the right edge so
// that the line counts as used up.
void MLineRegion::setLine(MTypeSetInfo& c) {
    if (c.hidingTest()) {
        placeAtPen(c);
        return;
    }
    setDisabled(false);
    if (!c.atLineStart()) c.newLine();
    x = c.left;
    width = c.width;
    y = c.y;
    height = size;
    c.raiseLineBottom(getBottom());
    c.raiseMaxExtent(getRight());
    c.x = c.lineRight();
}

int MLineRegion::draw(MDrawer* drawer, MPaintRecord*) {
    if (!drawer) return 0;
    uint32_t col = argb(color < 0 ? MPageSkin::get().borderColor : color);
    // Thin rules, including size 0, are drawn with a one-pixel pen. INSET shortens them by 3 at
    // each end: from 0 to 100 becomes 3 to 97. Thicker ones are filled instead and ignore the
    // inset.
    if (size < 2) {
        int inset = flags & INSET ? 3 : 0;
        MPen pen(col, 1, flags & DOTTED ? 1 : 0);
        drawer->selectPen(&pen);
        drawer->drawLine(x + inset, y, x + width - inset, y);
        drawer->selectPen(nullptr);
    } else if (flags & DOTTED) {
        // Squares of the rule's size with equal gaps, as long as a whole one fits: size 4 over a
        // width of 20 gives squares at 0, 8 and 16. The size is at least 2 here, so the step
        // cannot be zero.
        for (int px = x; px + size <= x + width; px += 2 * size)
            drawer->fillRectColor(RECT{px, y, px + size, y + size}, col);
    } else {
        drawer->fillRectColor(getRect(), col);
    }
    return 1;
}

// ---- MDivRegion ----

MDivRegion::MDivRegion(bool open, bool hiddenDiv, bool cap, const CString& divId)
    : opening(open ? 1 : 0), divHidden(hiddenDiv ? 1 : 0), captioned(cap ? 1 : 0), id(divId) {}

void MDivRegion::setLine(MTypeSetInfo& c) {
    // Hiding follows the nesting: a division hides when it is collapsed or
    // lies inside a collapsed one; its end restores the mode from before.
    bool balancedClose = false;
    if (opening) {
        // Saves the mode in force before this division. For a collapsed division holding an open
        // one, 0 is saved, then 1; the inner end restores 1, so the text after it stays hidden,
        // and the outer end restores 0.
        c.openDivs.push_back({this, c.hiding});
        if (divHidden)
            c.hiding = 1;
        else if (!c.hiding)
            c.hidingLineEnded = 0;
    } else if (!c.openDivs.empty()) {
        auto open = c.openDivs.back();
        c.openDivs.pop_back();
        c.hiding = open.hidingBefore;
        if (!c.hiding) c.hidingLineEnded = 0;
        // Asks the opening region itself whether it widened the indents in this pass, so that
        // region must still exist when its end is laid out.
        balancedClose = open.marker->indentAdded;
    } else {
        // An end without an opening has no mode to restore, so hiding is switched off altogether.
        c.hiding = c.hidingLineEnded = 0;
    }
    if (c.hidingTest()) {
        placeAtPen(c);
        // Clears what an earlier pass may have left; otherwise the end of a division that is now
        // hidden could narrow indents that were not widened.
        if (opening) indentAdded = 0;
        return;
    }
    setDisabled(false);
    int delta = 0;
    if (opening) {
        delta = 5;
        indentAdded = 1;
    } else if (balancedClose) {
        // Only an end whose opening widened the indents narrows them again.
        delta = -5;
    }
    // Read before the paddings change, because they move the line start. A pen that stood at the
    // old start is carried to the new one; one in mid-line stays and the line is ended below.
    bool wasStart = c.atLineStart();
    c.padding[kSideLeft] += delta;
    c.padding[kSideRight] += delta;
    if (wasStart) c.x = c.lineStart();
    placeAtPen(c);
    if (!c.atLineStart()) c.newLine();
}

// ---- MBackground ----

void MBackground::setLine(MTypeSetInfo& c) {
    auto* rs = c.regions;
    int count = c.regionCount();
    x = c.left;
    width = c.width;
    // The range runs from first up to but not including end. An empty one, or one that starts past
    // the last region, gets height 0, which drawBackground takes as nothing to draw.
    if (first < 0 || end <= first || first >= count) {
        height = 0;
        y = c.y;
        return;
    }
    // An end past the list is cut to it: end 9 with 6 regions makes 5 the last index.
    int lastIndex = std::min(end, count) - 1;
    MRegion* firstR = (*rs)[size_t(first)];
    MRegion* lastR = (*rs)[size_t(lastIndex)];
    y = firstR->y;
    height = std::max(0, lastR->getBottom() - y);
    // A disabled last region has an empty box, so a height measured to it would mean nothing.
    if (lastR->isDisabled() || c.hidingTest()) height = 0;
}

void MBackground::drawBackground(MDrawer* drawer, const RECT&) {
    if (!drawer || height <= 0 || color < 0 || MPageSkin::get().suppressPageColors) return;
    drawer->fillRectColor(getRect(), argb(color));
}

// ---- MCSSBackground ----

MCSSBoxStyle MCSSBackground::clamped(MCSSBoxStyle b) {
    // Negative widths all become -1 rather than 0, so a width that was not given stays distinct
    // from a zero one.
    for (auto& side : b.border) side.width = side.width < 0 ? -1 : clampLength(side.width);
    return b;
}

// The styles are kept by pointer, not copied, so they must outlive this region; bk must not be
// null, as its colour is read right away.
MCSSBackground::MCSSBackground(int first, int end, const MCSSBoxStyle* b, const MCSSBKStyle* bk, int gradient)
    : MBackground(first, end, bk->color), gradientColor(gradient), box_(b), background_(bk) {}

static_assert(sizeof(MCSSBackground) <= 96, "a long page opens styled blocks by the ten thousand");

const std::vector<RECT>& MCSSBackground::fragments() const {
    // A shared empty list lets callers loop without a null test when no fragments were ever made.
    static const std::vector<RECT> none;
    return fragments_ ? *fragments_ : none;
}

bool MCSSBackground::setImageByUrl(const std::shared_ptr<MImage>& image, const CString& u) {
    const MCSSBKStyle& background = *background_;
    if (!image || background.image.IsEmpty() || u != background.image) return false;
    image_ = image;
    return true;
}

void MCSSBackground::setLine(MTypeSetInfo& c) {
    // Sets y and height, and zeroes the height for an empty or hidden range. What follows replaces
    // only x and width for a block, but the whole box for an inline one.
    MBackground::setLine(c);
    auto* rs = c.regions;
    const int count = c.regionCount();
    const int last = std::min(end, count);
    if (!inlineBox) {
        // The box the block opened (its paddings) comes first among what it
        // encloses: the block spans what the cursor held just outside it,
        // where the element's margins already stand. The edge is found by its
        // code and exact kind: a failing cast per block, over tens of
        // thousands of blocks a pass, was most of the walk's time.
        for (int i = first; i >= 0 && i < last && i < first + 3; ++i) {
            MRegion* r = (*rs)[size_t(i)];
            // The order of the tests matters: the kind must be known before the cast to
            // MTypesetRegion, and the exact type before the cast to the edge.
            auto* edge = r->getKind() == REGION_COMMAND && static_cast<MTypesetRegion*>(r)->code() == TS_BOX_EDGE &&
                                 typeid(*r) == typeid(MTypesetBlockEdgeRegion)
                             ? static_cast<MTypesetBlockEdgeRegion*>(r)
                             : nullptr;
            const MBoxEdgeStyle* record = edge ? edge->edge(c.styles) : nullptr;
            if (record && record->box.opening) {
                x = edge->outerLeft;
                width = std::max(0, edge->outerWidth);
                break;
            }
        }
        // If no opening edge was found, the block keeps the full line extent set by the base.
        return;
    }
    // Inline: the boxes of the text and pictures it holds, joined per line.
    if (!fragments_) fragments_ = std::make_unique<std::vector<RECT>>();
    std::vector<RECT>& fragments = *fragments_;
    // Layout can run again, so the boxes of the last pass must go first.
    fragments.clear();
    if (height <= 0) return;
    // Joins a box to the latest fragment when they overlap vertically and it does not start more
    // than 1 to the left. {10,0,50,16} and {50,2,90,16} become {10,0,90,16}; a box whose top is 18
    // starts a new fragment. Only the latest fragment is compared, so the boxes have to come in
    // reading order.
    auto add = [&](RECT r) {
        if (r.right <= r.left || r.bottom <= r.top) return;
        if (!fragments.empty()) {
            RECT& f = fragments.back();
            if (r.top < f.bottom && r.bottom > f.top && r.left >= f.left - 1) {
                f.right = std::max(f.right, r.right);
                f.top = std::min(f.top, r.top);
                f.bottom = std::max(f.bottom, r.bottom);
                return;
            }
        }
        fragments.push_back(r);
    };
    for (int i = std::max(0, first); i < last; ++i) {
        MRegion* r = (*rs)[size_t(i)];
        if (r->isHidden() || r->isDisabled()) continue;
        const int kind = r->getKind();
        if (kind == REGION_TEXT) {
            auto* run = static_cast<MStringRegion*>(r);
            // Wrapped text adds one box per line, which is how an inline element gets several
            // fragments.
            for (int k = 0; k < run->lineCount(); ++k) add(run->lineBox(k));
        } else if (kind == REGION_IMAGE || kind == REGION_CONTROL) {
            add(r->getRect());
        }
    }
    if (fragments.empty()) {
        height = 0;
        return;
    }
    // The region's own box becomes the union of the fragments; painting still uses them one by
    // one.
    RECT all = fragments[0];
    for (const RECT& f : fragments) {
        all.left = std::min(all.left, f.left);
        all.top = std::min(all.top, f.top);
        all.right = std::max(all.right, f.right);
        all.bottom = std::max(all.bottom, f.bottom);
    }
    x = all.left;
    y = all.top;
    width = all.right - all.left;
    height = all.bottom - all.top;
}

void MCSSBackground::drawBackground(MDrawer* drawer, const RECT&) {
    if (!drawer || height <= 0 || MPageSkin::get().suppressPageColors) return;
    if (!inlineBox) {
        paintBox(drawer, getRect());
        return;
    }
    // Each fragment is painted as a complete box, with its own background and all its borders.
    for (const RECT& f : fragments()) paintBox(drawer, f);
}

void MCSSBackground::paintBox(MDrawer* drawer, const RECT& r) {
    const MCSSBoxStyle& box = *box_;
    const MCSSBKStyle& background = *background_;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // A picture replaces the colour and gradient altogether; they are not painted beneath it.
    if (image_) {
        int iw = 0, ih = 0;
        image_->getSize(&iw, &ih);
        // With a picture 20 high, a box 31 high gets one strip of 20 at its top, stretched to the
        // box's width; a box of 30 or less has the picture stretched over all of it.
        if (background.repeat == kRepeatX && h > ih + 10) {
            drawer->drawStretchedImage(image_.get(), r.left, r.top, w, ih, 0, 0, -1, -1, 255);
        } else if (background.repeat == kRepeatNone) {
            // Keeps the picture off the side borders; a width of -1 counts as 0.
            int bl = std::max(0, box.left().width), br = std::max(0, box.right().width);
            drawer->drawTiledImage(image_.get(), RECT{r.left + bl, r.top, r.right - br, r.bottom});
        } else {
            drawer->drawStretchedImage(image_.get(), r.left, r.top, w, h, 0, 0, -1, -1, 255);
        }
    } else if (color >= 0) {
        if (gradientColor >= 0) {
            MBrush b;
            b.setGradient(uint32_t(color), uint32_t(gradientColor), true);
            drawer->fillWithBrush(r, &b);
        } else {
            drawer->fillRectColor(r, argb(color));
        }
    }
    for (int i = 0; i < 4; ++i) {
        const MCSSBorderStyle& s = box.border[i];
        // The width test also protects the dotted loop below, whose step would be zero for a width
        // of 0.
        if (s.absent || s.width < 1 || s.color < 0 || s.style == 0 || s.style == kBorderNone ||
            s.style == kBorderHidden)
            continue;
        const int bw = s.width;
        RECT strip = r;
        // Each strip lies inside the box and is cut to it, so a border wider than the box cannot
        // spill out: for a box from 0 to 100, a right border of 3 covers 97 to 100.
        switch (i) {
        case MCSSBoxStyle::kLeft: strip.right = std::min(r.right, r.left + bw); break;
        case MCSSBoxStyle::kTop: strip.bottom = std::min(r.bottom, r.top + bw); break;
        case MCSSBoxStyle::kRight: strip.left = std::max(r.left, r.right - bw); break;
        default: strip.top = std::max(r.top, r.bottom - bw); break;
        }
        if (s.style != kBorderDotted) {
            drawer->fillRectColor(strip, argb(s.color));
            continue;
        }
        bool across = i == MCSSBoxStyle::kTop || i == MCSSBoxStyle::kBottom;
        int from = across ? strip.left : strip.top, to = across ? strip.right : strip.bottom;
        // Whole squares only: a width of 3 from 0 to 20 gives dots at 0, 6 and 12, as one at 18
        // would end at 21.
        for (int p = from; p + bw <= to; p += 2 * bw)
            drawer->fillRectColor(
                across ? RECT{p, strip.top, p + bw, strip.bottom} : RECT{strip.left, p, strip.right, p + bw},
                argb(s.color));
    }
}

// ---- MCellRegion ----

int MCellRegion::draw(MDrawer* drawer, MPaintRecord* rec) {
    if (!drawer) return 0;
    if (backgroundColor >= 0) drawer->fillRectColor(getRect(), argb(backgroundColor));
    // The border value only switches the frame on; it is one pixel wide whatever the number. It
    // comes after the fill, which would cover it, and the focus frame goes on top of both.
    if (border > 0) frame(drawer, getRect(), MPageSkin::get().borderColor);
    if (rec && rec->focused) MControl::drawFocusFrame(getRect(), drawer);
    return 1;
}
