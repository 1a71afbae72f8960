/*
 * Holds a page's regions, floating items and resources, finds them by place, name or kind, lays
 * them out and paints them. Builders append regions and register resources; the page owns them
 * from then on and deletes them in clear(). A layout pass replays the regions on an MReTypeset,
 * either whole or as a first screen whose rest stays pending and is carried on in slices. Taking
 * lock() ends a pending pass first, so code that must leave it pending, or means to drop it, takes
 * MPageLock on lock_ instead. After a change touch() makes the band index stale, and the next band
 * search, which paint relies on, rebuilds it.
 */
#include "layout/zv_page.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "layout/control.h"
#include "layout/page_skin.h"
#include "layout/string_region.h"
#include "layout/type_set_info.h"
#include "render/drawer.h"
#include "render/font.h"
#include "render/paint_record.h"
#include "support/log.h"
#include "support/name_value.h"
#include "support/shell_services.h"

namespace {
// Guards g_livePages, since pages may be made and destroyed on different threads.
std::mutex g_liveLock;
int g_livePages = 0;

// VORLA_LAYOUT_LOG=FILE: one line per whole-page layout pass (its number,
// the regions it walked, its time), for the benchmarks that count passes.
struct LayoutLog {
    // Null unless the variable names a file that opens; the passes are counted either way.
    std::FILE* file = nullptr;
    std::atomic<uint64_t> passes{0};
    std::mutex lock;
    LayoutLog() {
        if (const char* path = std::getenv("VORLA_LAYOUT_LOG"); path && *path) file = std::fopen(path, "w");
    }
    void note(size_t regions, std::chrono::steady_clock::duration took) {
        // Counted before the test for a file, so layoutPasses() is right with logging off.
        const uint64_t pass = ++passes;
        if (!file) return;
        std::lock_guard<std::mutex> g(lock);
        std::fprintf(file, "layout pass %llu: %zu regions, %.1f ms\n", static_cast<unsigned long long>(pass), regions,
                     std::chrono::duration<double, std::milli>(took).count());
        // Flushed line by line, so the lines of finished passes survive a process that ends
        // abruptly.
        std::fflush(file);
    }
};
LayoutLog& layoutLog() {
    // Never deleted, so a layout that runs while statics are being destroyed still finds it.
    static LayoutLog* log = new LayoutLog();
    return *log;
}

// Below this many regions a page is laid out whole even for the first
// screen: the rest would take less than the frame.
std::atomic<int> g_firstScreenMinRegions{20000};

// Walks from the item after (forward) or before *index to the first one pick
// answers non-null for, and moves *index there; nullptr at the end.
template <class List, class Pick>
auto stepTo(const List& items, int* index, bool forward, Pick pick) -> decltype(pick(items[0])) {
    // The walk starts beside *index, never on it: -1 forward begins at item 0, and items.size()
    // backward begins at the last item. When nothing is found *index keeps its value, so a caller
    // can tell where it stood.
    int n = int(items.size());
    for (int i = *index + (forward ? 1 : -1); i >= 0 && i < n; i += forward ? 1 : -1) {
        if (auto* found = pick(items[size_t(i)])) {
            *index = i;
            return found;
        }
    }
    return nullptr;
}
}  // namespace

bool MSelection::isValid() const {
    // Within one line the offsets must be in order, but an endOffset of -1 passes whatever
    // startOffset is. Across lines only the line numbers are tested, not their order.
    if (startLine > 0 && startLine == endLine) return endOffset == -1 || endOffset >= startOffset;
    return startLine >= 0 && endLine >= 0;
}

MZVPage::MZVPage() : MZoneView() {
    IUIApp& app = IUIApp::instance();
    RECT r{0, 0, app.getLayoutWidth(), app.getViewHeight()};
    // The rectangle comes before init(), whose layoutHeight() already compares with viewHeight()
    // and reads inner_.
    setRect(&r, 0);
    init();
}

MZVPage::MZVPage(const RECT& view) : MZoneView() {
    setRect(&view, 0);
    init();
}

void MZVPage::init() {
    floating_.reserve(1024);
    // At least 1, even when the application reports a font size of 0 or less.
    zoomD = std::max(1, IUIApp::instance().getPageFontSize());
    layoutHeight(true);
    std::lock_guard<std::mutex> g(g_liveLock);
    ++g_livePages;
}

MZVPage::~MZVPage() {
    // Runs while the lock, the pool and the lists are still alive; the members' own destructors
    // would not delete what the raw pointers hold.
    clear();
    // clear() leaves the script action alone, so a page that is emptied and filled again keeps it;
    // only the destructor lets it go.
    scriptAction_.reset();
    std::lock_guard<std::mutex> g(g_liveLock);
    --g_livePages;
}

int MZVPage::livePages() {
    std::lock_guard<std::mutex> g(g_liveLock);
    return g_livePages;
}

void MZVPage::closePopups() {
    auto g = lock();
    for (MResource* r : resources_) r->closePopup();
}

void MZVPage::clear() {
    // What a layout still had to do goes with the regions.
    MPageLock g(lock_);
    // Has to come before the deletes: the pending cursor works on these very regions. For the same
    // reason the method takes MPageLock and not lock(), which would first finish a layout that is
    // about to be thrown away.
    dropPendingLayout();
    background_.reset();
    // Every control closes its popup, not only the focused one: a popup left
    // open by a control that lost the focus would outlive its owner.
    for (MResource* r : resources_) r->closePopup();
    // A region must stand in just one of the three lists, or it would be deleted twice. Regions go
    // before the resources they point to.
    for (MRegion* r : regions_) delete r;
    for (MRegion* r : floating_) delete r;
    for (MRegion* r : openBlocks_) delete r;
    openBlocks_.clear();
    for (MResource* r : resources_) delete r;
    regions_.clear();
    floating_.clear();
    // The picture maps hold bare pointers to the regions deleted above; an image delivered later
    // would otherwise reach them.
    picturesByUrl_.clear();
    sharedText_.reset();
    // The box edges keep only a number into these records, so the records must outlast the
    // regions.
    styleRecords_.clear();
    // Regions and resources made by the typesetter live in the pool's memory, so their destructors
    // must all have run before it goes.
    pool_.reset();
    ++clears_;
    picturesById_.clear();
    resources_.clear();
    owned_.clear();
    menu_.reset();
    extraStrings[0].Empty();
    extraStrings[1].Empty();
    buttonBar_.reset();
    touch();
}

// Takes ownership and answers the region's index, the same numbering that focusIndex and the find
// methods use.
int MZVPage::addRegion(MRegion* region) {
    auto g = lock();
    regions_.push_back(region);
    notePicture(region);
    touch();
    return int(regions_.size()) - 1;
}

// Files a picture under its address and its request number, so that a delivered image finds its
// regions without a walk over the page. Both are read at this moment: one set on the region later
// is not picked up. The caller holds the lock.
void MZVPage::notePicture(MRegion* region) {
    if (!region) return;
    if (region->getKind() == REGION_IMAGE) {
        auto* image = static_cast<MImageRegion*>(region);
        // Several regions may show the same address, so each address keeps a list; an empty
        // address is not filed.
        if (!image->url().empty()) picturesByUrl_[image->url()].push_back(region);
        // A negative number means that no request was made for this region.
        if (image->requestId >= 0) picturesById_.emplace(image->requestId, region);
    } else if (region->getKind() == REGION_CSS_BACKGROUND) {
        auto* back = static_cast<MCSSBackground*>(region);
        if (!back->background().image.IsEmpty())
            picturesByUrl_[keepShared(back->background().image.view())].push_back(region);
    }
}

void MZVPage::addFloatingItem(MRegion* item) {
    auto g = lock();
    floating_.push_back(item);
    notePicture(item);
    touch();
}

// Takes the block off the list of open ones without deleting it, so whoever calls this must hand
// it to another owner, such as the floating items. A block that is not in the list is ignored. No
// lock is taken here.
void MZVPage::releaseOpenBlock(MRegion* block) {
    // The innermost block ends first: the search starts at the back.
    auto at = std::find(openBlocks_.rbegin(), openBlocks_.rend(), block);
    // A reverse iterator's base() lies one past its element, hence the step first: in A, B, C with
    // `at` on C, at.base() is the end and std::next(at).base() is C.
    if (at != openBlocks_.rend()) openBlocks_.erase(std::next(at).base());
}

size_t MZVPage::openBlockCount() const {
    auto g = lock();
    return openBlocks_.size();
}

size_t MZVPage::floatingCount() const {
    auto g = lock();
    return floating_.size();
}

void MZVPage::insertFloatingItem(size_t at, MRegion* item) {
    auto g = lock();
    // A position past the end appends: with 3 items, 7 becomes 3. The position matters because
    // paint() draws the floating items in this order, later ones over earlier ones.
    floating_.insert(floating_.begin() + std::ptrdiff_t(std::min(at, floating_.size())), item);
    notePicture(item);
    touch();
}

// Takes ownership. The order of registration decides which of several equal matches the field and
// resource searches return.
int MZVPage::registerResource(MResource* resource) {
    auto g = lock();
    resources_.push_back(resource);
    return int(resources_.size()) - 1;
}

void MZVPage::setSourceData(std::vector<uint8_t> data, const CString& type) {
    auto g = lock();
    // Shared and const: a reader that got the bytes from sharedSourceData() keeps them after the
    // page has moved on to other data, and no copy is made under the lock.
    sourceData_ = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    sourceType_ = type;
}

std::shared_ptr<const std::vector<uint8_t>> MZVPage::sharedSourceData() const {
    auto g = lock();
    return sourceData_;
}

CString MZVPage::sourceType() const {
    auto g = lock();
    return sourceType_;
}

void MZVPage::setBackground(std::unique_ptr<MBrush> brush) {
    auto g = lock();
    background_ = std::move(brush);
}

int MZVPage::regionCount() const {
    auto g = lock();
    return int(regions_.size());
}

// The caller holds the lock. An index out of range gives null, which covers a focusIndex of -1.
MRegion* MZVPage::regionAtLocked(int i) const {
    return i >= 0 && i < int(regions_.size()) ? regions_[size_t(i)] : nullptr;
}

// The lock is released on return, so the pointer is good only until the page is cleared.
MRegion* MZVPage::regionAt(int i) const {
    auto g = lock();
    return regionAtLocked(i);
}

int MZVPage::resourceCount() const {
    auto g = lock();
    return int(resources_.size());
}

MResource* MZVPage::resourceAt(int i) const {
    auto g = lock();
    return i >= 0 && i < int(resources_.size()) ? resources_[size_t(i)] : nullptr;
}

// ---- lookup ----

MRegion* MZVPage::getFocusedRegion() const {
    auto g = lock();
    return regionAtLocked(focusIndex);
}

MResource* MZVPage::getFocusedResource() const {
    auto g = lock();
    MRegion* r = regionAtLocked(focusIndex);
    return r ? r->getResource() : nullptr;
}

bool MZVPage::focusedResourceIsSet(MResource** out) const {
    *out = getFocusedResource();
    return *out != nullptr;
}

int MZVPage::findRegionAt(POINT pt, int kind) const {
    auto g = lock();
    // The lowest index wins here, whereas findFocusableAt() searches from the end.
    for (size_t i = 0; i < regions_.size(); ++i) {
        MRegion* r = regions_[i];
        if ((kind == -1 || r->getKind() == kind) && r->hitTest(pt)) return int(i);
    }
    return -1;
}

int MZVPage::findFocusableAt(POINT pt) const {
    auto g = lock();
    int imageLink = -1;
    // From the last region back, because paint() draws regions in ascending order: where two
    // overlap, the one drawn on top is found.
    for (int i = int(regions_.size()) - 1; i >= 0; --i) {
        MRegion* r = regions_[size_t(i)];
        MResource* res = r->getResource();
        if (!res || !r->hitTest(pt)) continue;
        auto* c = dynamic_cast<MControl*>(res);
        if (c && c->imageLinkMarker()) {
            imageLink = i;  // the lowest such index wins, and only as a fallback
            continue;
        }
        return i;
    }
    return imageLink;
}

// Any region order is allowed (table cells and server-positioned items break
// the top-to-bottom order): first is the first region whose running maximum
// bottom reaches the band, last the last one whose running minimum top (from
// the end) is inside it, so every region meeting the band is in between.
// Both running values are kept between calls, so a paint of an unchanged
// page finds its band in logarithmic time.
void MZVPage::findInRectStartEndIndex(int y, int height, int* first, int* last) const {
    auto g = lock();
    // Only the regions the current pass has reached count while a layout is pending; the places of
    // the others belong to an earlier layout.
    const size_t n = shownCountLocked();
    *first = *last = -1;
    if (n == 0) return;
    const size_t strides = (n + kBandStride - 1) / kBandStride;
    // The index is stale when the number of shown regions differs (a first screen, then the whole
    // page), when the page was touched since, or when it was never built.
    if (bandIndexCount_ != n || bandIndexCounter_ != getChangeCounter() || bandMaxBottom_.size() != strides)
        indexBands(nullptr);
    // In 64 bits, so a band near INT_MAX does not wrap; a negative height counts as 0.
    const int64_t bandBottom = int64_t(y) + std::max(0, height);
    // The first region whose running bottom reaches y: in the first stride
    // whose maximum does, at the first region there that reaches it (the
    // strides before all stay above y).
    const auto lo = std::lower_bound(bandMaxBottom_.begin(), bandMaxBottom_.end(), y);
    // The last region whose running top (from the end) is within the band:
    // in the last stride whose minimum is, at the last region there that is
    // (every later stride lies below the band).
    const auto hi = std::upper_bound(bandMinTop_.begin(), bandMinTop_.end(), bandBottom,
                                     [](int64_t v, int top) { return v < int64_t(top); });
    // Either every region ends above y or every region begins below the band.
    if (lo == bandMaxBottom_.end() || hi == bandMinTop_.begin()) return;
    // With a stride of 4 and running maxima 40, 90, 150, a y of 100 picks stride 2, so the search
    // starts at region 8. It must stop within that stride, because the maximum first reaches y
    // there.
    size_t a = size_t(lo - bandMaxBottom_.begin()) * kBandStride;
    while (regions_[a]->getBottom() < y) ++a;
    const size_t lastStride = size_t(hi - bandMinTop_.begin()) - 1;
    // The last stride may be short: 10 regions in strides of 4 end at min(10, 12) - 1 = 9.
    size_t b = std::min(n, (lastStride + 1) * kBandStride) - 1;
    while (int64_t(regions_[b]->y) > bandBottom) --b;
    // Happens when the band falls between two regions. If region 0 ends at 10 and region 1 begins
    // at 50, the band 20 to 30 gives a = 1 and b = 0, and both results stay -1.
    if (a > b) return;
    *first = int(a);
    *last = int(b);
}

// Rebuilds both running arrays in one walk and, when `right` is given, also finds the rightmost
// edge of the shown regions, which is never below 0.
void MZVPage::indexBands(int64_t* right) const {
    auto g = lock();
    const size_t n = shownCountLocked();
    const size_t strides = (n + kBandStride - 1) / kBandStride;
    // bandMaxBottom_[k]: the largest bottom in [0, end of stride k);
    // bandMinTop_[k]: the smallest top in [start of stride k, n), from the
    // smallest of each stride once the walk is done.
    bandMaxBottom_.assign(strides, 0);
    // INT_MAX is the neutral start for the minimum taken over each stride.
    bandMinTop_.assign(strides, INT_MAX);
    int maxBottom = INT_MIN;
    int64_t rightmost = 0;
    for (size_t i = 0; i < n; ++i) {
        const MRegion* r = regions_[i];
        maxBottom = std::max(maxBottom, r->getBottom());
        // The running maximum is written at the end of each stride, and at the last region for a
        // stride that is not full. It is not reset between strides, so the array ascends as
        // lower_bound needs.
        if (i % kBandStride == kBandStride - 1 || i == n - 1) bandMaxBottom_[i / kBandStride] = maxBottom;
        int& top = bandMinTop_[i / kBandStride];
        top = std::min(top, r->y);
        // Regions of zero width do not widen the page.
        if (right && r->width != 0) rightmost = std::max<int64_t>(rightmost, r->getRight());
    }
    // Carries the minima from the back to the front: 30, 10, 50 becomes 10, 10, 50, ascending as
    // upper_bound needs. With fewer than two strides the loop does not run.
    for (size_t k = strides; k-- > 1;) bandMinTop_[k - 1] = std::min(bandMinTop_[k - 1], bandMinTop_[k]);
    bandIndexCount_ = n;
    // The counter as it stands now, so a touch() after this call makes the index stale again.
    // Callers that change the page must touch it before they call.
    bandIndexCounter_ = getChangeCounter();
    if (right) *right = rightmost;
}

// Adds to `out` without emptying it, and tests every region, since it needs the whole rectangle
// and not only a band.
void MZVPage::collectRegionsInRect(const RECT& rect, bool withResourceOnly, std::vector<int>& out) const {
    auto g = lock();
    for (size_t i = 0; i < regions_.size(); ++i) {
        MRegion* r = regions_[i];
        if (withResourceOnly && !r->getResource()) continue;
        if (r->intersectsRect(rect)) out.push_back(int(i));
    }
}

MRegion* MZVPage::stepToRegionOfKind(int* index, int kind, bool forward) const {
    auto g = lock();
    return stepTo(regions_, index, forward,
                  [&](MRegion* r) { return kind == -1 || r->getKind() == kind ? r : nullptr; });
}

// The index counts regions, not resources. With controlKind -1 any resource will do, even one that
// is no control.
MResource* MZVPage::stepToResource(int* index, int controlKind, bool forward) const {
    auto g = lock();
    return stepTo(regions_, index, forward, [&](MRegion* r) -> MResource* {
        MResource* res = r->getResource();
        if (!res) return nullptr;
        auto* c = dynamic_cast<MControl*>(res);
        return controlKind == -1 || (c && c->controlKind() == controlKind) ? res : nullptr;
    });
}

// Here and in stepToField() the index counts registered resources, so it cannot be exchanged with
// an index into the regions.
MResource* MZVPage::stepToRegisteredResource(int* index, int kind, bool forward) const {
    auto g = lock();
    return stepTo(resources_, index, forward,
                  [&](MResource* res) { return kind == -1 || res->getResourceKind() == kind ? res : nullptr; });
}

MHtmlControl* MZVPage::stepToField(int* index, int type, bool forward) const {
    auto g = lock();
    return stepTo(resources_, index, forward, [&](MResource* res) -> MHtmlControl* {
        MHtmlControl* f = res->getField();
        return f && (type == -1 || f->getType() == type) ? f : nullptr;
    });
}

MControl* MZVPage::findControlByName(const CString& name) const {
    auto g = lock();
    for (MRegion* r : regions_)
        if (auto* c = dynamic_cast<MControl*>(r->rawResource()); c && c->getName() == name.view()) return c;
    return nullptr;
}

int MZVPage::findRegionIndexByName(const CString& name) const {
    auto g = lock();
    for (size_t i = 0; i < regions_.size(); ++i)
        if (MResource* res = regions_[i]->rawResource(); res && res->getName() == name.view()) return int(i);
    return -1;
}

MResource* MZVPage::findResourceByIdName(const CString& name) const {
    auto g = lock();
    for (MResource* r : resources_)
        if (r->getIdName() == name) return r;
    return nullptr;
}

template <class F>
MHtmlControl* MZVPage::findField(F&& pred) const {
    // The predicate runs with the page locked, and the first registered field it accepts is the
    // answer.
    auto g = lock();
    for (MResource* r : resources_)
        if (MHtmlControl* f = r->getField(); f && pred(f)) return f;
    return nullptr;
}

MHtmlControl* MZVPage::findResource(const CString& id) const {
    if (id.IsEmpty()) return nullptr;
    // All ids are tried before any name: if field 0 is named "a" and field 1 has the id "a",
    // asking for "a" gives field 1. An empty id is refused above because it would match a field
    // that has none.
    if (auto* f = findField([&](MHtmlControl* f) { return f->getIdString() == id.view(); })) return f;
    return findField([&](MHtmlControl* f) { return f->getName() == id.view(); });
}

// `skip` leaves out one field, so a caller can look for another of the same name; null leaves out
// none.
MHtmlControl* MZVPage::findResourceByName(const CString& name, const MHtmlControl* skip, bool nonEmptyOnly) const {
    return findField([&](MHtmlControl* f) {
        return f != skip && f->getName() == name.view() && (!nonEmptyOnly || !f->getValue().empty());
    });
}

MHtmlForm* MZVPage::findForm(const CString& key) const {
    MResource* r = findResourceByIdName(key);
    if (!r) return nullptr;
    // Only the first resource of that id name is looked at; the test of its kind is what makes the
    // cast below valid.
    if (r->getResourceKind() != RESOURCE_FORM) {
        MLog::instance()->printf(u"findForm: %s is no form\n", key);
        return nullptr;
    }
    return static_cast<MHtmlForm*>(r);
}

MHtmlControl* MZVPage::findFieldByValue(const CString& text) const {
    return findField([&](MHtmlControl* f) { return f->getValue() == text.view(); });
}

MHtmlControl* MZVPage::findFieldByActionId(const CString& id) const {
    return findField([&](MHtmlControl* f) {
        CString a;
        f->getActionId(a);
        return a == id;
    });
}

// `text` is compared with the controls' values, not with their names.
MHtmlForm* MZVPage::findFormOfField(const CString& text) const {
    auto g = lock();
    for (MResource* r : resources_) {
        auto* form = dynamic_cast<MHtmlForm*>(r);
        if (!form) continue;
        for (int i = 0; i < form->controlCount(); ++i)
            if (form->controlAt(i)->getValue() == text.view()) return form;
    }
    return nullptr;
}

MResource* MZVPage::findLastResourceByKey(int kind, int key) const {
    auto g = lock();
    // From the back, so the resource registered last wins when several share a key.
    for (auto it = resources_.rbegin(); it != resources_.rend(); ++it) {
        MResource* r = *it;
        if (r->getResourceKind() != kind) continue;
        auto* c = dynamic_cast<MControl*>(r);
        // The key means different things by type: a control is matched by its field state, other
        // resources by their id.
        if ((c ? c->getFieldState() : r->getId()) == key) return r;
    }
    return nullptr;
}

MControl* MZVPage::findLastControlByKey(int key) const {
    // Relies on every resource of kind RESOURCE_CONTROL being an MControl.
    return static_cast<MControl*>(findLastResourceByKey(RESOURCE_CONTROL, key));
}

// The argument is only compared, not followed, so it may point to a resource that is already gone.
// A resource that is registered but carried by no region is not found.
MResource* MZVPage::containsResource(const MResource* resource) const {
    auto g = lock();
    if (!resource) return nullptr;
    for (MRegion* r : regions_)
        if (r->rawResource() == resource) return r->rawResource();
    return nullptr;
}

bool MZVPage::getFieldState(const CString& id, uint8_t* state) const {
    MHtmlControl* f = findResource(id);
    if (!f) return false;
    // `state` may be null when the caller only asks whether the field exists.
    if (state) *state = uint8_t(f->getState());
    return true;
}

bool MZVPage::setControlValue(const CString& id, const CString& value) {
    MHtmlControl* f = findResource(id);
    if (!f) return false;
    f->setValue(value);
    return true;
}

bool MZVPage::getFieldValue(const CString& id, CString& out) const {
    MHtmlControl* f = findResource(id);
    if (!f) return false;
    out = f->getValue();
    return true;
}

// False only when there is no such field, with *out untouched. A value without leading digits
// gives 0 and true.
bool MZVPage::getFieldIntValue(const CString& id, int* out) const {
    CString v;
    if (!getFieldValue(id, v)) return false;
    // Leading blanks, a sign and decimal digits, as the C library reads them.
    const char16_t* p = v.GetString();
    while (*p == u' ' || *p == u'\t') ++p;
    bool neg = *p == u'-';
    if (*p == u'-' || *p == u'+') ++p;
    int64_t n = 0;
    while (*p >= u'0' && *p <= u'9') {
        // Stops at 2147483648, one more than INT32_MAX, so that the sign can still be applied:
        // "-99999999999" gives -2147483648, and without the sign the clamp below gives 2147483647.
        // The cap also keeps n * 10 within 64 bits.
        n = std::min<int64_t>(n * 10 + (*p - u'0'), int64_t(INT32_MAX) + 1);
        ++p;
    }
    if (out) *out = int(std::clamp<int64_t>(neg ? -n : n, INT32_MIN, INT32_MAX));
    return true;
}

MHtmlSelect* MZVPage::findSelectField(const CString& id) const {
    MHtmlControl* f = findResource(id);
    return f && f->getType() == MHtmlSelect::kType ? dynamic_cast<MHtmlSelect*>(f) : nullptr;
}

int MZVPage::getSelectedIndexByName(const CString& id) const {
    MHtmlSelect* s = findSelectField(id);
    return s ? s->getSelectedIndex() : -1;
}

int MZVPage::getCheckedValue(const CString& name, CString& out) const {
    // Radio buttons of one group share a name, so the search must also ask for the checked one.
    // With none checked the answer is 0 and `out` is left as it was.
    MHtmlControl* f = findField([&](MHtmlControl* f) {
        return f->getName() == name.view() && (f->getType() == FIELD_CHECKBOX || f->getType() == FIELD_RADIO) &&
               f->getState();
    });
    if (!f) return 0;
    out = f->getValue();
    return 1;
}

int MZVPage::findNextLabelledResource(int index, CString* label) const {
    auto g = lock();
    // An index of -1 or less starts at the first region.
    for (int i = std::max(0, index + 1); i < int(regions_.size()); ++i) {
        auto* c = dynamic_cast<MControl*>(regions_[size_t(i)]->getResource());
        if (!c) continue;
        if (const CString* l = c->labelQuery()) {
            if (label) *label = *l;
            return i;
        }
    }
    return -1;
}

// ---- layout and change ----

void MZVPage::layoutHeight(bool withWidth) {
    auto g = lock();
    // A page of fixed layout keeps the height and width it was given.
    if (fixedLayout) return;
    int64_t h = 0;
    int n = int(regions_.size());
    if (n > 0) {
        MRegion* last = regions_[size_t(n - 1)];
        h = last->getBottom();
        // Covers the last line, whose tallest item need not be the last one. With the last region
        // at y 500 ending at 520, one before it at y 500 ending at 560 and one at y 460 ending at
        // 480, the walk stops at the third and h is 560.
        for (int i = n - 2; i >= 0; --i) {
            MRegion* r = regions_[size_t(i)];
            h = std::max<int64_t>(h, r->getBottom());
            if (r->y < last->y) break;
        }
    }
    // Room below the last line, only on a page that scrolls: in a view of 600, a height of 600
    // stays and 601 becomes 626.
    if (h > viewHeight()) h += 25;
    contentHeight = int(std::clamp<int64_t>(h, 0, INT32_MAX));
    int64_t right = 0;
    if (withWidth) indexBands(&right);
    // Region places include the view's left edge, so it is taken off to get a width.
    contentWidth = int(std::clamp<int64_t>(right - inner_.left, 0, INT32_MAX));
}

uint64_t MZVPage::layoutPasses() { return layoutLog().passes.load(); }

void MZVPage::layout() {
    // Not lock(), which would first run to its end the very pass that is dropped next.
    MPageLock g(lock_);
    // A layout for another width still going on is begun again.
    dropPendingLayout();
    if (fixedLayout) {
        touch();
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<MReTypeset> rt = newRelayout();
    // With no limit in height or time advance() cannot stop early, so its answer is not needed.
    rt->advance(INT64_MAX, MReTypeset::Clock::time_point::max());
    endLayout(*rt, std::chrono::steady_clock::now() - started);
}

// Both the whole pass and the first-screen pass start from here, so that they lay out under the
// same settings.
std::unique_ptr<MReTypeset> MZVPage::newRelayout() {
    auto rt = std::make_unique<MReTypeset>(this);
    if (request_.fetchMode == fetch_mode::kProxied) rt->fitImages = 1;
    return rt;
}

// To be called once advance() has answered true and no pass is pending: layoutHeight() takes
// lock(), which would otherwise try to finish the pending one.
void MZVPage::endLayout(MReTypeset& rt, std::chrono::steady_clock::duration spent) {
    rt.finish();
    layoutLog().note(regions_.size(), spent);
    // The width these places are good for; layoutForRect() compares it to spare a pass.
    setOutWidth_ = viewWidth();
    // Changed before the walk, so the band index it makes stays good.
    touch();
    layoutHeight(true);
}

bool MZVPage::startLayoutFirstScreen() {
    // The caller holds the lock and has dropped any earlier pending pass. True means that a pass
    // is now pending.
    if (fixedLayout || regions_.size() < size_t(g_firstScreenMinRegions.load(std::memory_order_relaxed))) return false;
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<MReTypeset> rt = newRelayout();
    // The screen and one more below it: a key that scrolls finds its lines.
    const int64_t belowY = int64_t(scrollY) + 2 * int64_t(std::max(viewHeight(), 1));
    if (rt->advance(belowY, MReTypeset::Clock::time_point::max())) {
        endLayout(*rt, std::chrono::steady_clock::now() - started);
        return false;
    }
    // Blocks that reach past the last region laid out end with it for now; finish() lays them out
    // again in full.
    rt->layOutFloatingSoFar();
    // From here on the band search, and with it painting, stops at this region.
    shownLimit_ = rt->laidOut();
    // The page is at least as long as the part laid out; until the rest is,
    // the scroll bar keeps the length it had.
    const int64_t bottom = std::max<int64_t>(rt->y, rt->lineBottom) + 25;
    // Only ever grows here: a page of 9000 with 2825 laid out keeps 9000, while a page laid out
    // for the first time goes from 0 to 2825.
    contentHeight = int(std::clamp<int64_t>(std::max<int64_t>(contentHeight, bottom), 0, INT32_MAX));
    pendingLayout_ = std::move(rt);
    // Sums the slices alone, so the logged time leaves out the waits between them.
    pendingSpent_ = std::chrono::steady_clock::now() - started;
    layoutPending_.store(true, std::memory_order_relaxed);
    // Makes the band index stale, so that it is rebuilt over the shown regions only.
    touch();
    return true;
}

// The caller holds the lock. True while regions remain to be laid out; false when the pass has
// just ended or none was pending.
bool MZVPage::advancePendingLayout(MReTypeset::Clock::time_point until) {
    if (!pendingLayout_) return false;
    const auto started = std::chrono::steady_clock::now();
    if (!pendingLayout_->advance(INT64_MAX, until)) {
        pendingSpent_ += std::chrono::steady_clock::now() - started;
        return true;
    }
    // Taken off the page first: the end of the pass locks the page again.
    std::unique_ptr<MReTypeset> rt = std::move(pendingLayout_);
    // Cleared before endLayout(), so that the band index built there covers all regions and not
    // just the first shownLimit_.
    layoutPending_.store(false, std::memory_order_relaxed);
    endLayout(*rt, pendingSpent_ + (std::chrono::steady_clock::now() - started));
    return false;
}

bool MZVPage::continueLayout(int ms) {
    MPageLock g(lock_);
    // Even 0 or a negative time moves the pass on, since advance() looks at the clock only after
    // its first few hundred regions; repeated calls therefore come to an end.
    return advancePendingLayout(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0)));
}

void MZVPage::finishLayout() {
    MPageLock g(lock_);
    advancePendingLayout(MReTypeset::Clock::time_point::max());
}

void MZVPage::finishPendingLayout() const {
    // Called by lock() with the lock held and no ShownLock in it: the only
    // road on which a reader finds the pass half done, so it ends here.
    const_cast<MZVPage*>(this)->advancePendingLayout(MReTypeset::Clock::time_point::max());
}

// The regions already reached keep their new places and the others their old ones, so the caller
// must lay the page out again or delete its regions.
void MZVPage::dropPendingLayout() {
    pendingLayout_.reset();
    layoutPending_.store(false, std::memory_order_relaxed);
}

size_t MZVPage::shownCountLocked() const { return layoutPending() ? size_t(shownLimit_) : regions_.size(); }

int MZVPage::shownRegionCount() const {
    // MPageLock, because lock() would finish the pass and the answer would always be the full
    // count.
    MPageLock g(lock_);
    return int(shownCountLocked());
}

void MZVPage::setFirstScreenMinRegions(int n) { g_firstScreenMinRegions.store(n, std::memory_order_relaxed); }

// `before` is the rectangle from before the change and inner_ already holds the new one. True
// means that a layout is still pending.
bool MZVPage::layoutForRect(const RECT& before, bool firstScreen) {
    MPageLock g(lock_);
    // The same rectangle (every paint sets it again) leaves a layout going
    // on to go on; another one begins it again for the new width.
    if (inner_ == before) return layoutPending();
    // Read before the drop: after a pass that was cut short the places are a mix of two layouts,
    // so the shortcut below must not be taken.
    const bool wasPending = layoutPending();
    dropPendingLayout();
    // Only the bottom edge moved, as from 0, 0, 800, 600 to 0, 0, 800, 500. The lines stay where
    // they are unless something on the page depends on the height, so only the page's own height,
    // which is compared with the view, is worked out again.
    if (!wasPending && !fixedLayout && !heightDependent_ && setOutWidth_ == viewWidth() && inner_.left == before.left &&
        inner_.right == before.right && inner_.top == before.top) {
        // Before layoutHeight(), as in endLayout(), so that the band index made there stays valid.
        touch();
        layoutHeight(true);
        return false;
    }
    if (firstScreen && startLayoutFirstScreen()) return true;
    layout();
    return false;
}

int MZVPage::setDivVisible(const CString& name, bool visible) {
    auto g = lock();
    for (MRegion* r : regions_) {
        if (r->getKind() != REGION_DIV) continue;
        auto* d = static_cast<MDivRegion*>(r);
        if (d->id != name) continue;
        // The flag alone moves nothing; the layout that follows replays the regions with the
        // division hidden or shown. Only the first division with this id is changed, and the
        // answer is 1 even if it was in that state already.
        d->divHidden = visible ? 0 : 1;
        layout();
        return 1;
    }
    return 0;
}

int MZVPage::toggleDiv(const CString& name) {
    auto g = lock();
    for (MRegion* r : regions_) {
        if (r->getKind() != REGION_DIV) continue;
        auto* d = static_cast<MDivRegion*>(r);
        // A hidden division is made visible and a visible one hidden. setDivVisible() searches by
        // name again and stops at the same first match.
        if (d->id == name) return setDivVisible(name, d->divHidden != 0);
    }
    return 0;
}

void MZVPage::markPicturesLoaded() {
    auto g = lock();
    // A picture filed under both an address and a request number is told twice.
    for (auto& [url, list] : picturesByUrl_)
        for (MRegion* r : list) r->setLoaded();
    for (auto& [id, r] : picturesById_) r->setLoaded();
}

void MZVPage::deliverImageByUrl(const std::shared_ptr<MImage>& image, const CString& url) {
    auto g = lock();
    auto it = picturesByUrl_.find(url.view());
    if (it != picturesByUrl_.end())
        for (MRegion* r : it->second) r->setImageByUrl(image, url);
    touch();
}

void MZVPage::deliverImageById(const std::shared_ptr<MImage>& image, int requestId) {
    auto g = lock();
    // One request may serve several regions, so every entry under the number gets the image.
    auto [from, to] = picturesById_.equal_range(requestId);
    for (auto it = from; it != to; ++it) it->second->setImageById(image, requestId);
    touch();
}

int MZVPage::setLinkVisitState(const CString* url, int request) {
    if (!url) return 0;
    auto g = lock();
    bool any = false;
    for (MRegion* r : regions_) {
        if (r->getKind() != REGION_TEXT) continue;
        auto* link = asLinkControl(r->rawResource());
        if (!link || link->targetView() != url->view()) continue;
        any = true;
        // Requests 1, 2 and 3 set the state to 3, 2 and 0. Any other request changes no state, yet
        // a matching link still makes the answer 1.
        if (request == 1)
            link->state = 3;
        else if (request == 2)
            link->state = 2;
        else if (request == 3)
            link->state = 0;
    }
    if (any) touch();
    return any ? 1 : 0;
}

bool MZVPage::isEmpty() const {
    auto g = lock();
    return regions_.empty() && floating_.empty();
}

void MZVPage::collectChangedFields(NameValueList& list) {
    auto g = lock();
    for (MResource* r : resources_) {
        MHtmlControl* f = r->getField();
        if (!f) continue;
        CString key;
        // A field without a key cannot be named in the list, so it is logged and left out.
        if (!f->getKey(key)) {
            MLog::instance()->printf(u"changed fields: a field without a key\n");
            continue;
        }
        switch (f->getType()) {
        case FIELD_SERVER_TEXT:
        case FIELD_SERVER_PASSWORD:
        case FIELD_HIDDEN:
        case FIELD_BUTTON:
            if (f->isChanged()) list.add(key, f->getValue());
            break;
        case FIELD_CHECKBOX:
            // Sent both ways, "check" when switched on and "n" when switched off.
            if (f->isChanged()) list.add(key, f->getState() ? CString(u"check") : CString(u"n"));
            break;
        case FIELD_RADIO:
            // Only the button now chosen is sent; the one that lost the choice has changed too but
            // adds nothing.
            if (f->isChanged() && f->getState()) list.add(key, u"check");
            break;
        case FIELD_SELECT: {
            auto* s = dynamic_cast<MHtmlSelect*>(f);
            if (!s || !s->isAnyChanged()) break;
            CString v;
            // Options 0 and 2 give "0,2,", with a comma after each. A list changed to no selection
            // at all is added with an empty value.
            for (int i = 0; i < s->optionCount(); ++i)
                if (s->getOptionSelected(i)) v.AppendFormat(u"%d,", i);
            list.add(key, v);
            break;
        }
        case FIELD_SUBMIT:
        case FIELD_RESET:
        case FIELD_FILE:
        case FIELD_IMAGE_BUTTON:
        case FIELD_AREA: break;
        default: MLog::instance()->printf(u"changed fields: type %d\n", f->getType());
        }
    }
    // A second loop, so nothing is committed until the whole list is built. It reaches every
    // field, including those skipped above.
    for (MResource* r : resources_)
        if (MHtmlControl* f = r->getField()) f->commit();
}

int MZVPage::restoreFocusByCid(const MFocusRecord& record) {
    // A cid of "0" counts as none, just like an empty one.
    if (record.cid.IsEmpty() || record.cid == u"0") return 0;
    MLog::instance()->printf(u"****常试定位到 cid=%s\n", record.cid);
    auto g = lock();
    int i = findRegionIndexByName(record.cid);
    if (i < 0) {
        MLog::instance()->printf(u"定位失败\n");
        return 0;
    }
    focusIndex = i;
    setScrollY(record.scrollY);
    if (auto* c = dynamic_cast<MControl*>(regions_[size_t(i)]->rawResource())) {
        auto* sel = dynamic_cast<MHtmlSelect*>(c->getField());
        // Editing starts again in a text input, and in a select whose number of options is no
        // longer the recorded one.
        if (c->controlKind() == CONTROL_TEXT_INPUT ||
            (c->controlKind() == CONTROL_SELECT && sel && sel->optionCount() != record.optionCount))
            c->setEditing(1);
    }
    return 1;
}

bool MZVPage::getText(CString& out, int mode) const {
    auto g = lock();
    out.Empty();
    switch (mode) {
    case page_text::kWholePage:
        for (MRegion* r : regions_) out += r->getText();
        break;
    case page_text::kFocusedLink: {
        auto* link = dynamic_cast<MLinkControl*>(getFocusedResource());
        if (!link) return false;
        out = link->getTarget();
        // A picture outside any link is a link to itself: its own address.
        if (out.StartsWith(u"img:")) out = out.Mid(4);
        if (out.StartsWith(u"#")) {
            // A target that is only a fragment belongs to this page, so it replaces the page's own
            // fragment: "page#top" and "#end" give "page#end".
            CString base = request_.url;
            int hash = base.Find(u'#');
            if (hash >= 0) base.Truncate(hash);
            out = base + out;
        }
        break;
    }
    case page_text::kSelection: {
        MSelectionRecord s = selection;
        if (!s.isComplete()) return false;
        // w[0] and w[2] are the first and last region, w[1] and w[3] the first and last character
        // in them, both included.
        int a = s.w[0], b = s.w[2];
        for (int i = a; i <= b && i < int(regions_.size()); ++i) {
            MRegion* r = regions_[size_t(i)];
            if (r->isHidden()) continue;
            if (r->getKind() == REGION_TEXT) {
                CString t = r->getText();
                int from = i == a ? s.w[1] : 0;
                int to = i == b ? s.w[3] : t.GetLength() - 1;
                // Offsets 2 to 4 in one region give Mid(2, 3). An empty text has `to` at -1 and is
                // passed over.
                if (to >= from) out += t.Mid(from, to - from + 1);
            } else if (r->getKind() == REGION_COMMAND) {
                // Commands carry the line ends between the pieces of text.
                out += r->getText();
            }
        }
        break;
    }
    case page_text::kFocusedElement: {
        MResource* res = getFocusedResource();
        if (!res) return false;
        // One link or control may be spread over several regions that share its resource, so all
        // of them are joined.
        for (MRegion* r : regions_)
            if (r->getResource() == res) out += r->getText();
        break;
    }
    case page_text::kInView: {
        // Takes the first unbroken run of visible regions and stops at the first one out of view
        // after it.
        bool inView = false;
        for (MRegion* r : regions_) {
            bool v = isRegionVisible(r, true);
            if (v) {
                inView = true;
                out += r->getText();
            } else if (inView) {
                break;
            }
        }
        break;
    }
    case page_text::kPageAddress: out = request_.url; break;
    case page_text::kFocusedImage: {
        MRegion* r = getFocusedImageRegion();
        if (!r) return false;
        out = CString(static_cast<MImageRegion*>(r)->address());
        // Replaces the seven characters of the prefix and keeps the rest of the address.
        if (out.StartsWith(u"fullimg")) out = CString(u"http") + out.Mid(7);
        break;
    }
    default: return false;
    }
    // A mode that was carried out but found no text answers false as well.
    return !out.IsEmpty();
}

int MZVPage::paint(MDrawer* drawer, MPaintRecord* record) {
    if (!record) return 0;
    auto g = lock();
    int drew = 0;
    // Floating items come first and so lie beneath the regions. Backgrounds are drawn within the
    // clip and are not counted in the answer.
    for (MRegion* f : floating_) {
        if (const int kind = f->getKind(); kind == REGION_BACKGROUND || kind == REGION_CSS_BACKGROUND) {
            auto* b = static_cast<MBackground*>(f);
            if (b->intersectsRect(record->clip)) b->drawBackground(drawer, record->clip);
        } else {
            drew += f->paint(drawer, record) ? 1 : 0;
        }
    }
    int first, last;
    findInRectStartEndIndex(record->clip.top, record->clip.bottom - record->clip.top, &first, &last);
    // With nothing in the band both ends are -1 and the loop does not start. Regions in between
    // may lie outside the clip, since the range only promises to miss none.
    for (int i = first; i >= 0 && i <= last; ++i) drew += regions_[size_t(i)]->paint(drawer, record) ? 1 : 0;
    return drew;
}
