// MZVPage: one laid-out document and the state of its display.
//
// The page holds the flow of regions in typesetting order, the floating
// items laid out after them (background blocks, server-positioned items),
// the resources the regions carry (forms, links, controls; owned here),
// objects that only need to live as long as the page, and the display state:
// scroll position, focus, zoom, selection, content size.
//
// Threads: a page is built on a load thread and shown on the UI thread, and
// both may touch it at once (progressive display: the page is handed over
// before typesetting ends, and image delivery re-lays it out on the load
// thread). Every public operation therefore takes the page lock, a recursive
// mutex: the typesetter holds it while it appends or re-lays out, the UI
// while it paints or lays out. Code that walks regionsRef() or
// floatingRef() itself must hold lock() for the whole walk. The lock is never
// held while calling out to the shell.
//
// Ownership: reference counted (MRefData, count 1 at construction); the
// loader's reference goes to the shell with pageReady, and the page stack
// holds it afterwards. The destructor clears the page.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/html_form.h"
#include "layout/page_mutex.h"
#include "layout/region.h"
#include "layout/region_list.h"
#include "layout/shared_text.h"
#include "net/page_request.h"
#include "render/display_zone.h"

class MBrush;
class MControl;
class MFont;
class MImage;
class MStringRegion;
class MTypeSet;
class MBtnBar;
class MPopupMenu;
class MReTypeset;
class IScriptAction;
class NameValueList;

// What MZVPage::getText reads from the page.
namespace page_text {
inline constexpr int kWholePage = 0;       // the text of every region in order
inline constexpr int kFocusedLink = 1;     // the focused link's address, a "#" target joined to the page's
inline constexpr int kSelection = 2;       // the selected text
inline constexpr int kFocusedElement = 3;  // the text of the regions that carry the focused element
inline constexpr int kInView = 4;          // the text of the regions on screen
inline constexpr int kPageAddress = 5;     // the page's address
inline constexpr int kFocusedImage = 6;    // the focused image's address
}  // namespace page_text

// A text selection range: (start line, start offset, end line, end offset).
struct MSelection {
    int32_t startLine = 0, startOffset = 0, endLine = 999999, endOffset = -1;
    void reset() { *this = MSelection(); }
    bool isValid() const;
    bool isComplete() const { return startLine >= 0 && startOffset >= 0 && endLine >= 0 && endOffset >= 0; }
};

// The page's selection and find record: start region, start offset, end
// region, end offset, the two pen points (x, y each) and two spare words.
struct MSelectionRecord {
    int32_t w[10] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0};
    int32_t& startRegion() { return w[0]; }
    int32_t& startOffset() { return w[1]; }
    int32_t& endRegion() { return w[2]; }
    int32_t& endOffset() { return w[3]; }
    void clear() {
        for (int i = 0; i < 8; ++i) w[i] = -1;
    }
    bool isComplete() const { return w[0] >= 0 && w[1] >= 0 && w[2] >= 0 && w[3] >= 0; }
};

// Saved position of a page: scroll y, scroll x, focus index.
struct MScrollState {
    int32_t scrollY = 0, scrollX = 0, focusIndex = 0;
};

// What restoreFocusByCid needs of a stacked request.
struct MFocusRecord {
    CString cid;
    int32_t scrollY = 0;
    int32_t optionCount = 0;
};

class MZVPage : public MZoneView {
public:
    MZVPage();
    // Pages made for tests and tools: a given view rectangle.
    explicit MZVPage(const RECT& view);
    ~MZVPage() override;

    // The page's lock. A layout for a new width that laid out only the part
    // on screen (layoutForRect with firstScreen) is finished first: whoever
    // takes the lock sees every region where it belongs, unless it is inside
    // a ShownLock of the same thread.
    MPageLock lock() const {
        MPageLock g(lock_);
        if (layoutPending_.load(std::memory_order_relaxed) && shownOnly_ == 0) finishPendingLayout();
        return g;
    }
    // The lock when no other thread holds it, else a guard that owns
    // nothing: whether the page is free now. It leaves a layout going on as
    // it is, so what it guards reads no region.
    MPageLock tryLock() const { return MPageLock(lock_, std::try_to_lock); }
    // The lock for what only shows the part on screen (a paint, the scroll
    // bar): a layout still going on is left as it is, and every lock() the
    // same thread takes inside it too. What it reads must keep to the laid
    // out part: shownRegionCount(), the band lookup and the content height
    // do.
    class ShownLock {
    public:
        explicit ShownLock(const MZVPage& page) : page_(page), g_(page.lock_) { ++page_.shownOnly_; }
        ~ShownLock() { unlock(); }
        ShownLock(const ShownLock&) = delete;
        ShownLock& operator=(const ShownLock&) = delete;
        void unlock() {
            if (!g_.owns_lock()) return;
            --page_.shownOnly_;
            g_.unlock();
        }

    private:
        const MZVPage& page_;
        MPageLock g_;
    };
    // Number of pages alive in the process.
    static int livePages();
    static uint64_t nextSerial() {
        static std::atomic<uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    // ---- construction and ownership ----
    void clear();
    int addRegion(MRegion* region);
    // Where the page's regions and their text are made (new (page->pool())
    // ...): given back as a whole when the page is cleared or goes. Only
    // the code that fills the page takes from it, under lock().
    MPagePool& pool() { return pool_; }
    // A copy in the pool of text the page repeats (addresses, captions):
    // the same copy each time it comes again soon. Under lock().
    std::u16string_view keepShared(std::u16string_view text) { return sharedText_.keep(pool_, text); }
    // The same for a link's address, one byte a character when it is ASCII.
    MAddressView keepAddress(std::u16string_view text) { return sharedText_.keepAddress(pool_, text); }
    // The style records of the page's box edges: one a distinct style, kept
    // until the page is cleared, so the edges point at them. Under lock().
    MStyleRecords& styleRecords() { return styleRecords_; }
    // Goes up with every clear(): whoever holds something made in the pool
    // across calls sees that it is gone.
    uint32_t clearCount() const { return clears_; }
    // Styled blocks a typesetter made in the pool and has not ended yet: a
    // clear() destroys them before their memory goes with the pool (the
    // typesetter sees the clear count move and forgets them). Under lock().
    void holdOpenBlock(MRegion* block) { openBlocks_.push_back(block); }
    void releaseOpenBlock(MRegion* block);
    size_t openBlockCount() const;
    void addFloatingItem(MRegion* item);
    // Puts the item at `at` (at most the end) among the floating items, so
    // a block that ends after the blocks it encloses is still painted under
    // them.
    void insertFloatingItem(size_t at, MRegion* item);
    size_t floatingCount() const;
    int registerResource(MResource* resource);
    // Keeps any object alive as long as the page, apart from the resources
    // (lookups over resources never meet it).
    template <class T>
    void addOwnedObject(std::unique_ptr<T> object) {
        if (!object) return;
        auto g = lock();
        owned_.push_back(std::shared_ptr<void>(std::move(object)));
    }
    // The bytes the page was made from, with their content type.
    void setSourceData(std::vector<uint8_t> data, const CString& type = CString());
    const std::vector<uint8_t>* getSourceData() const {
        return sourceData_ && !sourceData_->empty() ? sourceData_.get() : nullptr;
    }
    std::shared_ptr<const std::vector<uint8_t>> sharedSourceData() const;
    CString sourceType() const;
    void setButtonBar(std::shared_ptr<MBtnBar> bar) { buttonBar_ = std::move(bar); }
    MBtnBar* getButtonBar() const { return buttonBar_.get(); }
    void setMenu(std::shared_ptr<MPopupMenu> menu) { menu_ = std::move(menu); }
    MPopupMenu* getMenu() const { return menu_.get(); }
    void setBackground(std::unique_ptr<MBrush> brush);
    MBrush* getBackground() const { return background_.get(); }
    void setScriptAction(std::shared_ptr<IScriptAction> action) { scriptAction_ = std::move(action); }
    IScriptAction* getScriptAction() const { return scriptAction_.get(); }
    bool getFlagA() const { return flagA_; }
    void setFlagA(bool v) { flagA_ = v; }
    bool getFlagB() const { return flagB_; }
    void setFlagB(bool v) { flagB_ = v; }
    MFont* getPageFont() const { return pageFont_; }
    void setPageFont(MFont* font) { pageFont_ = font; }
    MPageRequest& request() { return request_; }
    const MPageRequest& request() const { return request_; }
    uint32_t getChangeCounter() const { return changeCounter_.load(std::memory_order_acquire); }
    void touch() { changeCounter_.fetch_add(1, std::memory_order_acq_rel); }

    // The region vectors; hold lock() while walking them.
    MRegionList& regionsRef() { return regions_; }
    std::vector<MRegion*>& floatingRef() { return floating_; }
    // The resources in registration order; hold lock() while walking them
    // (resourceAt takes the lock on every call).
    const MBlockList<MResource>& resourcesRef() const { return resources_; }
    int regionCount() const;
    MRegion* regionAt(int i) const;
    int resourceCount() const;
    MResource* resourceAt(int i) const;
    // Where the content shows: the rectangle the page was given less what
    // its own docked zones (a side bar) take.
    const RECT& getViewRect() const { return inner_; }
    int viewWidth() const { return inner_.right - inner_.left; }
    int viewHeight() const { return inner_.bottom - inner_.top; }

    // ---- lookup ----
    MRegion* getFocusedRegion() const;
    MResource* getFocusedResource() const;
    int findRegionAt(POINT pt, int kind) const;
    int findFocusableAt(POINT pt) const;
    void findInRectStartEndIndex(int y, int height, int* first, int* last) const;
    void collectRegionsInRect(const RECT& rect, bool withResourceOnly, std::vector<int>& out) const;
    MRegion* stepToRegionOfKind(int* index, int kind, bool forward) const;
    MResource* stepToResource(int* index, int controlKind, bool forward) const;
    MResource* stepToRegisteredResource(int* index, int kind, bool forward) const;
    MHtmlControl* stepToField(int* index, int type, bool forward) const;
    MControl* findControlByName(const CString& name) const;
    int findRegionIndexByName(const CString& name) const;
    MResource* findResourceByIdName(const CString& name) const;
    MHtmlControl* findResource(const CString& id) const;
    MHtmlControl* findResourceByName(const CString& name, const MHtmlControl* skip, bool nonEmptyOnly) const;
    MHtmlForm* findForm(const CString& key) const;
    MHtmlControl* findFieldByValue(const CString& text) const;
    // The field whose action id ("ext:script:clientaction:<id>") is this.
    MHtmlControl* findFieldByActionId(const CString& id) const;
    MHtmlForm* findFormOfField(const CString& text) const;
    MResource* findLastResourceByKey(int kind, int key) const;
    MControl* findLastControlByKey(int key) const;
    MResource* containsResource(const MResource* resource) const;
    bool getFieldState(const CString& id, uint8_t* state) const;
    bool setControlValue(const CString& id, const CString& value);
    bool getFieldValue(const CString& id, CString& out) const;
    bool getFieldIntValue(const CString& id, int* out) const;
    MHtmlSelect* findSelectField(const CString& id) const;
    int getSelectedIndexByName(const CString& id) const;
    int16_t getSelectedIndexByName16(const CString& id) const { return int16_t(getSelectedIndexByName(id)); }
    int getCheckedValue(const CString& name, CString& out) const;
    int findNextLabelledResource(int index, CString* label) const;

    // ---- layout and change ----
    void layoutHeight(bool withWidth);
    // Whole-page layout passes (layout()) so far, of every page.
    static uint64_t layoutPasses();
    void layout();
    // After the view rect changed from `before`: lays the page out again
    // when the regions move (a new width, left or top, or a page whose
    // controls size themselves by the view's height); a new height alone
    // (a bar that went away when the load ended) only sets the content
    // height again.
    // With firstScreen, a long page is laid out only as far as the screen
    // and one more below it ask; the rest waits for continueLayout (or the
    // next lock()). True when some is left.
    bool layoutForRect(const RECT& before, bool firstScreen = false);
    // Lays out more of the rest for up to `ms` (0: a few hundred regions);
    // true while some is left.
    bool continueLayout(int ms);
    // Lays out all of the rest now (for a reader inside a ShownLock that
    // needs a region beyond the part laid out).
    void finishLayout();
    bool layoutPending() const { return layoutPending_.load(std::memory_order_relaxed); }
    // The regions laid out where they belong: all but while a layout goes on.
    int shownRegionCount() const;
    // Pages with fewer regions are always laid out whole (tests set it).
    static void setFirstScreenMinRegions(int n);
    // A control whose size follows the view's height (a tall text area).
    void setHeightDependent() { heightDependent_ = true; }
    // The width the regions were set out at: a loader's typesetter notes the
    // width it began at, a full layout the view's width. A loader that kept
    // adding at its own width after the view's width changed under it left
    // lines of two widths; -1 when that is not known.
    int setOutWidth() const { return setOutWidth_; }
    void noteSetOutWidth(int w) { setOutWidth_ = w; }
    int toggleDiv(const CString& name);
    int setDivVisible(const CString& name, bool visible);
    // The load is over: every picture shows as it is (no longer as still
    // coming). Only the regions that show one are visited.
    void markPicturesLoaded();
    void deliverImageByUrl(const std::shared_ptr<MImage>& image, const CString& url);
    void deliverImageById(const std::shared_ptr<MImage>& image, int requestId);
    int setLinkVisitState(const CString* url, int request);
    bool isEmpty() const;
    void collectChangedFields(NameValueList& list);
    int restoreFocusByCid(const MFocusRecord& record);
    // mode: one of page_text; false when the mode gave nothing.
    bool getText(CString& out, int mode) const;
    bool extractText(CString& out, int mode) const { return getText(out, mode); }
    // Draws the regions of the band [clip.top, clip.bottom] (page units)
    // under the lock; answers how many drew.
    int paint(MDrawer* drawer, MPaintRecord* record);

    // ---- focus, scrolling and zoom ----
    bool isZoomActive() const { return fixedLayout && !zoomSuspended && zoomN != 0; }
    bool isZoomed() const { return fixedLayout && !zoomSuspended; }
    bool isZoomSuspended() const { return fixedLayout && zoomSuspended; }
    void resumeZoom() { zoomSuspended = 0; }
    bool isTall() const { return int64_t(contentWidth) * 2 > int64_t(viewWidth()) * 3; }
    void suspendZoomIfTall();
    bool isScrollable() const { return contentHeight > viewHeight(); }
    bool isScrollableX() const { return contentWidth > viewWidth(); }
    // Sets n (pixels taken off the base size d); kept in [0, d - 1].
    void setZoom(int n);
    int getMaxScrollY() const;
    int getMaxScrollX() const;
    int setScrollY(int y);
    int setScrollX(int x);
    bool isAtTop() const;
    POINT toZoomed(POINT pt) const;
    POINT fromZoomed(POINT pt) const;
    RECT toViewRect(const RECT& r) const;
    bool isRegionVisible(const MRegion* region, bool verticalOnly) const;
    bool isRegionWellInView(const MRegion* region, bool check) const;
    int scrollRegionIntoView(int index);
    void revealFocusedInput();
    int findNextFocusIndex(bool forward, int from) const;
    int findNextFocusFromFocus(bool forward) const;
    int focusLast();
    MRegion* getFocusedImageRegion() const;
    int findNearestCell(int x, int top, int bottom) const;
    // The same over a band given as a rectangle (x2 is not used).
    int findNearestCell(int x, int y, int x2, int y2) const { return (void)x2, findNearestCell(x, y, y2); }
    void closeFocusedPopup();
    // Every control closes its popup (an open editor, a list).
    void closePopups();
    const CString* queryFocusedResource() const;
    void updateSelection();
    // Selects the text of every shown text run, from the first to the last.
    void selectAllText();
    void revealSelection(const MSelectionRecord& record, int margin = 4);
    void clearScrollFlag() { scrollFlag = 0; }
    int findText(const CString& text, MSelectionRecord& record, bool forward);
    // Scrolls so that the region stands at the top of the view (mode 2), one
    // view height above it (3) or centred (4); 0 for another mode or index.
    int placeRegion(int index, int mode);
    // The shell's saved positions: the scroll state, and scrolling to an
    // in-page anchor by its id (non-zero when it did).
    void recordPosition(MScrollState& out) const { out = getScrollState(); }
    int restoreState(const CString& target, int flag);
    MScrollState getScrollState() const { return {scrollY, scrollX, focusIndex}; }
    void setScrollState(const MScrollState& s);

    // ---- fields the view engines and the shell read and write ----
    int32_t scrollY = 0;
    int32_t scrollX = 0;
    int32_t focusIndex = 0;
    // Unique for the process, unlike the page's address, which a later page
    // may reuse: what "the same page as before" is compared by.
    const uint64_t serial = nextSerial();
    int32_t zoomN = 0;  // pixels the zoom takes off the base size
    int32_t zoomD = 1;  // the page font size at creation
    int32_t zoomMax = 0;
    int32_t rememberedScrollY = 0;
    int32_t fixedScrollY = 0;
    uint8_t zoomSuspended = 0;  // also "in the overview"
    // Set (under the lock) by the job that built a server page: the window
    // shows it in the overview first when it is wide (and clears the flag).
    uint8_t overviewFirst = 0;
    uint8_t fixedLayout = 0;  // server-given geometry: never re-laid out
    uint8_t scrollFlag = 0;
    MSelectionRecord selection;
    int32_t contentHeight = 0;
    int32_t contentWidth = 0;
    RECT spareRect{-1, -1, -1, -1};
    uint8_t spareRectFlag = 0;
    CString extraStrings[2];
    CString strings[2];

    CString title;
    // The page shows only part of what was sent (its body, time or size
    // was cut); it says so in its last line.
    uint8_t incomplete = 0;
    uint8_t internalPage = 0, internalScriptPage = 0, serverFormat = 0;
    uint8_t localPage = 0, reusable = 0, overlay = 0, command2573 = 0, scrollBar = 0;
    uint32_t reuseDeadline = 0;
    CString keyText, nameText, tagText, siteKey, siteAddress;
    int32_t refreshInterval = 0, refreshElapsed = 0;
    CString refreshTarget;
    // The user closed a question box this page raised without answering
    // it: the page raises no more, so one that keeps asking can be left.
    bool boxesSilenced = false;
    uint32_t paintCounter = 0;
    CString softKeyCaption, barName;
    int32_t viewMode = 0;  // 1 zoomable, 2 no image zoom
    uint8_t animatedContent = 0;
    int32_t overviewOffsetX = 0, overviewOffsetY = 0;
    POINT pointer{-1, -1};
    POINT penDown{-1, -1};
    int32_t scrollAtPenDown = 0;
    uint8_t fullDraw = 0, busy = 0, noSwipe = 0, wrapAround = 0, plainDrawing = 0;
    bool getFlag108() const { return fullDraw; }
    bool getFlag109() const { return busy; }
    void setFlag109(bool v) { busy = v; }
    const CString& getAddress() const { return request_.url; }

private:
    void init();
    bool focusedResourceIsSet(MResource** out) const;
    MRegion* regionAtLocked(int i) const;
    // Visits every field of the registered resources.
    template <class F>
    MHtmlControl* findField(F&& pred) const;

    mutable MPageMutex lock_;
    MPagePool pool_;
    MSharedText sharedText_;
    MStyleRecords styleRecords_;
    uint32_t clears_ = 0;
    std::vector<MRegion*> openBlocks_;
    MBlockList<MResource> resources_{512};  // a long page holds a link by the hundred thousand
    bool heightDependent_ = false;
    int setOutWidth_ = -1;
    std::vector<std::shared_ptr<void>> owned_;
    std::shared_ptr<const std::vector<uint8_t>> sourceData_;
    CString sourceType_;
    bool flagA_ = false;
    bool flagB_ = false;
    MFont* pageFont_ = nullptr;
    std::atomic<uint32_t> changeCounter_{0};
    MRegionList regions_{4096};
    // For findInRectStartEndIndex: the running maximum of the regions'
    // bottoms from the first, and the running minimum of their tops from the
    // last, both only growing with the index, kept at every kBandStride-th
    // region: a band is a binary search in each and a short walk inside one
    // stride. Made again when the change counter or the region count moved.
    static constexpr size_t kBandStride = 32;
    mutable std::vector<int> bandMaxBottom_, bandMinTop_;
    mutable uint32_t bandIndexCounter_ = 0;
    mutable size_t bandIndexCount_ = 0;
    // Makes the band index for the page as it stands, in the same walk the
    // right edge of the content (regions with a width) when asked: a walk
    // of a long page costs its cache misses, so the re-layout takes one.
    void indexBands(int64_t* right) const;
    // A layout for a new width that has laid out the regions on screen and
    // not yet the rest (see layoutForRect). The regions before shownLimit_
    // and the floating items are where they belong; contentHeight is a
    // guess until it ends.
    std::unique_ptr<MReTypeset> pendingLayout_;
    mutable std::atomic<bool> layoutPending_{false};
    int shownLimit_ = 0;
    // ShownLocks the owner of the lock holds: only ever changed under it.
    mutable int shownOnly_ = 0;
    // The pass started with its time so far, for the layout log.
    std::chrono::steady_clock::duration pendingSpent_{};
    void finishPendingLayout() const;
    // Until `until`; ends the pass when it gets through. False when nothing
    // is left. Under the lock.
    bool advancePendingLayout(std::chrono::steady_clock::time_point until);
    std::unique_ptr<MReTypeset> newRelayout();
    void endLayout(MReTypeset& rt, std::chrono::steady_clock::duration spent);
    // The regions laid out where they belong. Under the lock.
    size_t shownCountLocked() const;
    void dropPendingLayout();
    bool startLayoutFirstScreen();
    std::vector<MRegion*> floating_;
    // The regions that show a picture, by the address and by the request
    // number it comes under, so that a delivered picture finds its regions
    // without a walk over the page.
    // The address keys are the regions' own text or copies in the pool; one
    // list per address, as a page shows a few pictures many times.
    std::unordered_map<std::u16string_view, std::vector<MRegion*>> picturesByUrl_;
    std::unordered_multimap<int, MRegion*> picturesById_;
    void notePicture(MRegion* region);
    std::shared_ptr<MBtnBar> buttonBar_;
    std::unique_ptr<MBrush> background_;
    std::shared_ptr<MPopupMenu> menu_;
    MPageRequest request_;
    std::shared_ptr<IScriptAction> scriptAction_;
};
