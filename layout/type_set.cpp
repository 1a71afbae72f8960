#include "layout/type_set.h"

#include <algorithm>

#include "layout/control.h"
#include "layout/html_form.h"
#include "layout/input_controls.h"
#include "layout/page_skin.h"
#include "layout/paint.h"
#include "layout/string_region.h"
#include "layout/table.h"
#include "layout/type_set_parts.h"
#include "layout/zv_page.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/image.h"
#include "support/shell_services.h"

namespace {
constexpr int kMaxFontSize = 200;
}  // namespace

CString listMarkerText(int style, int64_t n) {
    switch (style) {
    case LIST_UPPER:
    case LIST_LOWER: {
        // Beyond Z the letters carry on as AA, AB, ... (bijective base 26);
        // 0 and below give the number itself.
        if (n < 1) return CString::fromLatin1(std::to_string(n) + ".");
        char16_t base = style == LIST_UPPER ? u'A' : u'a';
        std::u16string s;
        for (int64_t v = n; v > 0; v = (v - 1) / 26) s.insert(s.begin(), char16_t(base + (v - 1) % 26));
        return CString(s);
    }
    case LIST_NUMBER: return CString::fromLatin1(std::to_string(n) + ".");
    case LIST_DISC: return CString(u"\u25CF");
    case LIST_SQUARE: return CString(u"\u25A1");
    default: return CString(u"\u25CB");
    }
}

MTypeSet::MTypeSet() = default;

MTypeSet::~MTypeSet() {
    // A text area or select still open keeps nothing alive here: fields
    // given to controls belong to the page. A block is the page's only once
    // it ends: one the markup never closed is still ours. A link still open
    // (a load stopped inside it) goes to the page: its regions, and maybe the
    // page's focus, already point at it.
    registerOpenLink();
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blockGone(blockClears_[i])) continue;
        if (blockClears_[i] != kOnHeap) {
            auto g = page_->lock();
            page_->releaseOpenBlock(blocks_[i]);
        }
        delete blocks_[i];
    }
    // Last: the open link above lives in the page's pool.
    if (page_) page_->release();
}

bool MTypeSet::isLargeFontMode() const { return IUIApp::instance().isLargeFontMode(); }

MFont* MTypeSet::fontOf(int size, uint32_t style) const {
    return MFontCache::getFont(std::clamp(size, 1, kMaxFontSize), style);
}

int MTypeSet::baseFontSize() const { return baseFont_ ? baseFont_->getSize() : IUIApp::instance().getPageFontSize(); }

int MTypeSet::regionCountNow() const { return page_ ? page_->regionCount() : 0; }

// ---- lifecycle ----

void MTypeSet::begin(MZVPage* page, MFont* font, int w, int g) {
    // A link left open belongs to the page its regions are on.
    registerOpenLink();
    // The typesetter holds its page: a link it has open lives in the page's
    // pool, so the page must outlast it, whoever releases the page first.
    if (page) page->addRef();
    if (page_) page_->release();
    page_ = page;
    listStyle_ = LIST_CIRCLE;
    listCounter_ = 1;
    plainLinks_ = 0;
    beginLine(0, 0, w, 3, g);
    currentFont_ = baseFont_ = font;
    emptyLineHeight = IUIApp::instance().getPageFontSize();
    fonts_.assign(1, font);
    color_ = -1;
    background_ = -1;
    cellFills_.clear();
    form_ = nullptr;
    defaultResource_ = nullptr;
    openButton_ = nullptr;
    openOption_.reset();
    pool = page ? &page->pool() : nullptr;
    styles = page ? &page->styleRecords() : &styles_;
    if (!page) return;
    auto g2 = page->lock();
    regions = &page->regionsRef();
    setOutAt_ = w;
    if (page->regionCount() == 0)
        page->noteSetOutWidth(w);
    else if (page->setOutWidth() != w)
        page->noteSetOutWidth(-1);
    if (page->regionCount() == 0) {
        auto form = std::make_unique<MHtmlForm>(CString(), false, CString(), CString(), false);
        defaultForm_ = form.get();
        defaultForm_->setId(page->registerResource(form.release()));
    } else {
        MRegion* last = lastRegion();
        y = lineTop = last->y;
        lineBottom = last->getBottom();
        x = last->getRight();
    }
    page->setPageFont(font);
}

void MTypeSet::pushBlock(MBackground* block) {
    blocks_.push_back(block);
    blockFloatAt_.push_back(page_ ? page_->floatingCount() : 0);
    if (page_ && block->inPool()) {
        auto g = page_->lock();
        page_->holdOpenBlock(block);
        blockClears_.push_back(page_->clearCount());
    } else {
        blockClears_.push_back(kOnHeap);
    }
}

bool MTypeSet::blockGone(uint64_t clears) const {
    return clears != kOnHeap && (!page_ || page_->clearCount() != clears);
}

int MTypeSet::outerBlockColor() const { return blockGone(blockClears_.back()) ? -1 : blocks_.back()->getBlockColor(); }

void MTypeSet::beginBackground(int color, bool closePrevious) {
    if (closePrevious && !blocks_.empty()) endBlock();
    background_ = color < 1 ? 0xFFFFFF : color;
    int n = regionCountNow();
    auto* block = new MBackground(n, n, background_);
    block->x = left;
    block->width = width;
    block->y = y;
    pushBlock(block);
}

void MTypeSet::restartAtWidth(int w) {
    if (!page_) return;
    auto g = page_->lock();
    RECT r = page_->getViewRect();
    RECT nr{r.left, r.top, r.left + clampLength(w), r.bottom};
    page_->setRect(&nr, 0);
    beginLine(r.left, top, clampLength(w), 3, MPageSkin::get().lineGap);
}

void MTypeSet::relayoutPage() {
    if (!page_) return;
    page_->layout();
    // This cursor stands where its own pass left it, not where the page's
    // re-layout did: a page still being typeset keeps its re-layout at the end.
    tableUnsettled_ = true;
}

void MTypeSet::finishFirstPass(bool asRelayout) {
    if (!page_) return;
    auto g = page_->lock();
    regionIndex = page_->regionCount();
    if (asRelayout)
        MTypeSetInfo::newLine();
    else
        newLine();
    const RECT r = page_->getViewRect();
    const int savedLeft = left, savedWidth = width;
    left = r.left;
    width = r.right - r.left;
    for (MRegion* f : page_->floatingRef()) f->setLine(*this);
    left = savedLeft;
    width = savedWidth;
}

int MTypeSet::relayoutLineHeight() const {
    MFont* f = page_ ? page_->getPageFont() : nullptr;
    return f ? f->getSize() : IUIApp::instance().getPageFontSize();
}

bool MTypeSet::passMatchesRelayout() const {
    return page_ && !lineHeightChanged_ && emptyLineHeight == relayoutLineHeight() && setOutAt_ == page_->viewWidth() &&
           page_->setOutWidth() == setOutAt_;
}

void MTypeSet::relayoutFrom(const MTypeSetInfo& start, int from) {
    auto g = page_->lock();
    static_cast<MTypeSetInfo&>(*this) = start;
    MRegionList& rs = page_->regionsRef();
    const int n = int(rs.size());
    for (int i = from; i < n; ++i) {
        regionIndex = i;
        rs[size_t(i)]->setLine(*this);
    }
    regionIndex = n;
    page_->touch();
}

void MTypeSet::relayoutSoFar() {
    if (!page_ || !tables_.empty()) return;
    relayoutFrom(MReTypeset(page_), 0);
}

void MTypeSet::finishPage() {
    if (!page_) return;
    auto g = page_->lock();
    page_->markPicturesLoaded();
    // The view's width changed while this pass was still adding lines at the
    // width it began at: set the whole page out again at the view's width.
    if (page_->setOutWidth() != setOutAt_ || setOutAt_ != page_->viewWidth()) page_->layout();
}

MRegion* MTypeSet::lastRegion() const {
    if (!page_) return nullptr;
    int n = page_->regionCount();
    return n > 0 ? page_->regionAt(n - 1) : nullptr;
}

// ---- placing ----

void MTypeSet::placeRegion(MRegion* region, MResource* resource) {
    foldable_ = nullptr;
    if (!region) return;
    if (!page_) {
        delete region;
        return;
    }
    auto g = page_->lock();
    if (resource) page_->registerResource(resource);
    // As in a re-layout, the region's index stands one past the line so far,
    // so that line ends align the line's regions on this first pass too.
    // The page's lock is held: its list is read without taking it again.
    const MRegionList& list = page_->regionsRef();
    regionIndex = int(list.size());
    region->setLine(*this);
    page_->addRegion(region);
    regionIndex = int(list.size());
}

void MTypeSet::addTypesetRegion(int code, int value) { placeRegion(make<MTypesetRegion>(code, value)); }

bool MTypeSet::repeatLastCommand(int code) {
    if (!page_) return false;
    auto g = page_->lock();
    const MRegionList& list = page_->regionsRef();
    if (list.empty() || list.back()->getKind() != REGION_COMMAND) return false;
    // Box edges are commands of their own code, so the code tells them apart.
    auto* last = static_cast<MTypesetRegion*>(list.back());
    return last->code() == code && last->repeat();
}

void MTypeSet::skipToLineEnd() {
    if (repeatLastCommand(TS_SKIP_TO_LINE_END)) return;
    auto* command = make<MTypesetRegion>(TS_SKIP_TO_LINE_END, 0);
    placeRegion(command);
    foldable_ = page_ ? command : nullptr;
}

// ---- text ----

void MTypeSet::appendText(const CString& text) {
    if (openSelect_ && openOption_) {
        openOption_->text = text;
        return;
    }
    if (textTarget_) {
        // The page's text is the field's default too, so a reset gives it back.
        textTarget_->setValue(CString(textTarget_->getValue()) + text);
        textTarget_->commit();
        return;
    }
    if (openButton_) {
        openButton_->caption = text;
        return;
    }
    MResource* res = openLink() ? static_cast<MResource*>(openLink()) : defaultResource_;
    addStringRegion(text, res);
}

MStringRegion* MTypeSet::makeRun(std::u16string_view text, MResource* resource) {
    if (!page_) return MStringRegion::create(nullptr, text, currentFont_, color_, resource, background_, false);
    auto g = page_->lock();
    return MStringRegion::create(&page_->pool(), text, currentFont_, color_, resource, background_, false);
}

void MTypeSet::addStringRegion(const CString& text, MResource* resource) {
    placeRegion(makeRun(text.view(), resource));
}

void MTypeSet::addInsideLink(const CString& text, const CString& id) { placeRegion(make<MInsideLinkRegion>(text, id)); }

// ---- layout commands ----

void MTypeSet::newLine() {
    addTypesetRegion(TS_LINE_BREAK, 0);
    if (page_) page_->contentHeight = y;
}

void MTypeSet::addParagraph() {
    if (afterListMarker() || repeatLastCommand(TS_PARAGRAPH)) return;
    auto* command = make<MTypesetRegion>(TS_PARAGRAPH, 0);
    placeRegion(command);
    foldable_ = page_ ? command : nullptr;
    if (page_ && y > 800) page_->contentHeight = y;
}

// ---- style stacks ----

void MTypeSet::pushFont(MFont* f) {
    if (!f) return;
    fonts_.push_back(f);
    currentFont_ = f;
}

void MTypeSet::setFont(MFont* f) {
    if (!f) return;
    currentFont_ = baseFont_ = f;
    fonts_.push_back(f);
    if (f->getSize() != emptyLineHeight && regionCountNow() > 0) lineHeightChanged_ = true;
    emptyLineHeight = f->getSize();
    if (page_) page_->setPageFont(f);
}

void MTypeSet::setFontSize(int size) {
    MFont* top = fonts_.empty() ? baseFont_ : fonts_.back();
    pushFont(fontOf(size, top ? top->getStyle() : 0));
}

void MTypeSet::pushFontStyle(uint32_t bits, int delta) {
    MFont* top = fonts_.empty() ? baseFont_ : fonts_.back();
    if (!top) return;
    int size = delta != 0 ? emptyLineHeight + delta : top->getSize();
    pushFont(fontOf(size, top->getStyle() | bits));
}

void MTypeSet::setFontSizeStep(uint32_t bits, int size, bool doubleInLarge) {
    MFont* top = fonts_.empty() ? baseFont_ : fonts_.back();
    if (!top) return;
    if (doubleInLarge && isLargeFontMode()) size = std::min(size, kMaxFontSize) * 2;
    if (size < 1) size = currentFont_ ? currentFont_->getSize() : top->getSize();
    pushFont(fontOf(size, top->getStyle() | bits));
}

void MTypeSet::setBig() { pushFontStyle(0, isLargeFontMode() ? 6 : 2); }
void MTypeSet::setSmall() { pushFontStyle(0, isLargeFontMode() ? -4 : -2); }

void MTypeSet::popFont() {
    if (!fonts_.empty()) fonts_.pop_back();
    if (fonts_.empty()) fonts_.push_back(baseFont_);
    currentFont_ = fonts_.back();
}

void MTypeSet::pushColor(int c) {
    color_ = c;
    colors_.push_back(c);
}

void MTypeSet::popColor(bool reset) {
    if (!colors_.empty()) colors_.pop_back();
    color_ = reset || colors_.empty() ? -1 : colors_.back();
}

void MTypeSet::pushTextAlign(int a) {
    textAligns_.push_back(textAlign);
    addTypesetRegion(TS_TEXT_ALIGN, a);
}

void MTypeSet::popTextAlign() {
    if (textAligns_.empty()) {
        addTypesetRegion(TS_TEXT_ALIGN, 0);
        return;
    }
    int saved = textAligns_.back();
    addTypesetRegion(TS_TEXT_ALIGN, saved);
    textAligns_.pop_back();
}

void MTypeSet::pushAlign(int a) {
    aligns_.push_back(a);
    addTypesetRegion(TS_ALIGNMENT, a);
}

void MTypeSet::popAlign() {
    if (aligns_.empty()) return;
    aligns_.pop_back();
    addTypesetRegion(TS_ALIGNMENT, aligns_.empty() ? 0 : aligns_.back());
}

// ---- links ----

MLinkControl* MTypeSet::openLink() const {
    return openLink_ && page_ && page_->clearCount() == openLinkClears_ ? openLink_ : nullptr;
}

MLinkControl* MTypeSet::newLink(const CString& url) {
    if (!page_) return new MLinkControl(url);
    auto g = page_->lock();
    return new (page_->pool()) MLinkControl(MLinkControl::KeptText{}, page_->keepAddress(url.view()));
}

void MTypeSet::registerOpenLink() {
    if (openLink()) {
        page_->registerResource(openLinkOwner_.release());
    } else if (openLinkOwner_ && openLinkPooled_) {
        // The page was cleared under it: its memory went with the page's
        // pool (so the link itself is not read to ask).
        (void)openLinkOwner_.release();
    }
    openLinkOwner_.reset();
    openLink_ = nullptr;
}

void MTypeSet::beginLink(const CString& url, const CString& target, bool inside) {
    (void)target;
    if (inside) {
        registerOpenLink();
        openLinkOwner_.reset(newLink(url));
        openLinkOwner_->kind = 1;
        openLink_ = openLinkOwner_.get();
        openLinkClears_ = page_ ? page_->clearCount() : 0;
        openLinkPooled_ = openLink_->isPooled();
        return;
    }
    if (url.IsEmpty()) return;
    if (openLink()) {
        registerOpenLink();
        if (!plainLinks_) popFont();
    } else {
        registerOpenLink();
    }
    openLinkOwner_.reset(newLink(url));
    openLink_ = openLinkOwner_.get();
    openLinkClears_ = page_ ? page_->clearCount() : 0;
    openLinkPooled_ = openLink_->isPooled();
    if (!plainLinks_) pushFontStyle(0x40000000u, 0);
}

void MTypeSet::endLink() {
    MLinkControl* link = openLink();
    if (!link) {
        registerOpenLink();
        return;
    }
    if (bindLinksToForm_) link->form = form_ ? form_ : defaultForm_;
    registerOpenLink();
    if (!plainLinks_) popFont();
}

void MTypeSet::addLink(const CString& text, const CString& url, int color) { addPlainLink(text, url, color, true); }

void MTypeSet::addPlainLink(const CString& text, const CString& url, int color, bool underline) {
    if (underline) pushFontStyle(0x40000000u, 0);
    if (color > 0) pushColor(color);
    MLinkControl* link = nullptr;
    if (!url.IsEmpty() && page_) {
        link = newLink(url);
        page_->registerResource(link);
    }
    placeRegion(makeRun(text.view(), link));
    if (color > 0) popColor(false);
    if (underline) popFont();
}

bool MTypeSet::addPayLink(CString& name, const CString&) {
    name.MakeLower();
    if (name == u"pay_wap_url") paymentForm = 1;
    return false;
}

// ---- lists ----

void MTypeSet::setListStyle(int style, int first) {
    listStyle_ = style;
    listCounter_ = first;
}

void MTypeSet::addListMarker() {
    addParagraph();
    // A space keeps the item's first word off its marker ("1. First", not
    // "1.First"); it goes in the marker's run, one region less per item.
    appendText(listMarkerText(listStyle_, listCounter_) + CString(u" "));
    listMarker_ = page_ && !page_->regionsRef().empty() ? page_->regionsRef().back() : nullptr;
    if (listMarker_ && listMarker_->getKind() == REGION_TEXT) static_cast<MStringRegion*>(listMarker_)->setListMarker();
    // Numbers go on past the 32-bit start values and stop at the top of
    // the counter's range instead of wrapping.
    if (listCounter_ < INT64_MAX) ++listCounter_;
}

bool MTypeSet::afterListMarker() const {
    // Only blanks and zero-width commands other than breaks since the
    // marker: a block that opens the item goes on the marker's line.
    if (!listMarker_ || !page_) return false;
    // At most the last 64 layout items, a box edge counting with the gaps
    // it does.
    auto& rs = page_->regionsRef();
    size_t budget = 64;
    for (size_t i = rs.size(); i-- > 0;) {
        MRegion* r = rs[i];
        // Only layout commands are of the command kind: the kind spares a
        // failing cast per text run on every paragraph.
        const int kind = r->getKind();
        auto* cmd = kind == REGION_COMMAND ? static_cast<MTypesetRegion*>(r) : nullptr;
        auto* edge = cmd ? dynamic_cast<MTypesetMarginPaddingRegion*>(cmd) : nullptr;
        const size_t cost = (cmd ? size_t(cmd->standsFor()) : 1) + size_t(edge ? edge->carriedGaps(styles) : 0);
        if (cost > budget) return false;
        budget -= cost;
        if (r == listMarker_) return true;
        if (cmd) {
            if (cmd->code() == TS_LINE_BREAK || cmd->paragraphs() > 0) return false;
            continue;
        }
        const CString t = kind == REGION_TEXT ? r->getText() : CString(u"x");
        for (int k = 0; k < t.GetLength(); ++k)
            if (t[k] != u' ' && t[k] != u'\n' && t[k] != u'\r' && t[k] != u'\t') return false;
    }
    return false;
}

// ---- page-level ----

void MTypeSet::setBackground(int c) {
    if (page_) {
        auto brush = std::make_unique<MBrush>();
        if (brush->setSolidColor(argb(c))) page_->setBackground(std::move(brush));
    }
    background_ = c;
}

void MTypeSet::setGradientBackground(int c1, int c2, bool vertical) {
    if (!page_) return;
    auto brush = std::make_unique<MBrush>();
    if (brush->setGradient(uint32_t(c1) & 0xFFFFFFu, uint32_t(c2) & 0xFFFFFFu, vertical))
        page_->setBackground(std::move(brush));
}

void MTypeSet::setPageTitle(const CString& t) {
    if (page_) page_->title = t;
}

void MTypeSet::addButtonBarItems(const MBtnItemRecord* rows, bool replace) {
    if (!page_) return;
    if (replace || !page_->getButtonBar()) page_->setButtonBar(std::make_shared<MBtnBar>());
    page_->getButtonBar()->addItems(rows);
}

MPopupMenu& MTypeSet::menu() {
    if (!menu_) menu_ = std::make_unique<MPopupMenu>();
    return *menu_;
}

void MTypeSet::beginMenu() { menu_ = std::make_unique<MPopupMenu>(); }

void MTypeSet::addMenuItem(const CString& label, const CString& url) { menu().addItem(label, url); }

void MTypeSet::addMenuItemPair(const CString& label, const CString& text) { menu().addSubmenu(label, text); }

void MTypeSet::addMenuCommand(const CString& label, int command) { menu().addCommand(label, command); }

void MTypeSet::assignMenu(const MPopupMenuRow* rows) { menu().assign(rows); }

void MTypeSet::attachMenuToPage() {
    if (!menu_) return;
    if (page_) page_->setMenu(std::shared_ptr<MPopupMenu>(menu_.release()));
    menu_.reset();
}

void MTypeSet::deliverImageById(const std::shared_ptr<MImage>& image, int requestId) {
    if (page_) page_->deliverImageById(image, requestId);
}

void MTypeSet::deliverImageByUrl(const std::shared_ptr<MImage>& image, const CString& url) {
    if (page_) page_->deliverImageByUrl(image, url);
}

// ---- images and rules ----

void MTypeSet::addImageFromBuffer(const uint8_t* data, int size, bool block) {
    if (!data || size <= 0 || !page_) return;
    addImage(std::shared_ptr<MImage>(MImage::createFromBuffer(data, size, 100, 100)), block);
}

void MTypeSet::addImage(std::shared_ptr<MImage> image, bool block) {
    if (!image || !page_) return;
    // The region takes its image by address: a name of its own that no
    // fetched image can have.
    const CString name = CString::formatted(u"inline:%d", ++inlineImages_);
    auto* r = new MImageRegion(name, CString(), 0, 0, block, -1, openLink());
    r->setImageByUrl(image, name);
    page_->addOwnedObject(std::make_unique<std::shared_ptr<MImage>>(image));
    placeRegion(r);
}

void MTypeSet::addImageRegion(const CString& source, int w, int h, MResource* resource, bool ignoreSize, bool block,
                              const CString& alt) {
    if (source.IsEmpty() || w < 0 || h < 0) return;
    int rw = ignoreSize ? 0 : clampLength(w), rh = ignoreSize ? 0 : clampLength(h);
    CString url = source + CString::formatted(u"#%d,%d", rw, rh);
    if (!page_) return;
    MImageRegion* region = nullptr;
    {
        // A page shows a few pictures many times: the regions share one
        // copy of each address and of each alternative text.
        auto g = page_->lock();
        const std::u16string_view keptUrl = page_->keepShared(url.view());
        const std::u16string_view keptAlt = page_->keepShared(alt.view());
        region = make<MImageRegion>(MImageRegion::KeptText{}, keptUrl, keptAlt, rw, rh, block, -1, resource);
    }
    // A table lays its cells out again where it closes, from what they took
    // the first time: its pictures come with the page's re-layout.
    if (pictures_ && tables_.empty())
        if (std::shared_ptr<MImage> image = pictures_(source.view()))
            region->setImageByUrl(image, CString(region->url()));
    placeRegion(region);
}

void MTypeSet::addLinkedImage(const CString& source, int w, int h, bool ignoreSize, const CString& alt) {
    addImageRegion(source, w, h, openLink() ? static_cast<MResource*>(openLink()) : defaultResource_, ignoreSize, false,
                   alt);
}

void MTypeSet::addLineRegion(int flags, int size, int color) {
    placeRegion(make<MLineRegion>(flags, std::clamp(size, 0, 100), color));
}

std::unique_ptr<MTypeSet> newTypeSet(MZVPage* page) {
    auto ts = std::make_unique<MTypeSet>();
    MFont* font = IUIApp::instance().getPageFont();
    if (!font) font = page ? page->getPageFont() : nullptr;
    ts->begin(page, font, page ? page->viewWidth() : 0, MPageSkin::get().lineGap);
    return ts;
}
