// MWMLPageLoader: one WML deck or XHTML page, from its bytes to a laid-out
// page, on the load job's thread.
//
//   decode (the response's charset, else detected) -> tokenize -> route into
//   the deck -> linked style sheets (and their imports) on the worker pool
//   -> WML variables (decks only) -> the page, handed to the observer ->
//   the element handler over the head's meta tags, the template and the
//   card -> images on the worker pool, delivered as they come -> pre-read
//   the card's next-page links.
//
// An XHTML page (no card before its body) takes those steps at its body's
// start tag, its head being whole by then: from there on each tag the
// router places is typeset and freed as it is read, so the page can be
// painted before the rest has come and the parsed page is never whole in
// memory. Tags of the shown card are freed as they are typeset in either
// case; the pre-read keeps only what it looks at.
//
// Every wait (style sheets, imports, images) polls with a cancel test and
// ends at the one deadline of the whole load (the job's, and at most 30 s
// for style sheets); a sheet may import at most kMaxImports others, a page
// fetch at most kMaxStyleSheets sheets. Every request the loader queued is
// cancelled and released before it returns, so none keeps its cache item
// busy. The page is the observer's from pageReady on; the loader keeps a
// reference while it typesets and delivers images.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/page_loader.h"
#include "layout/page_mutex.h"
#include "support/url.h"

class IElementEvents;
class IReader;
class MCSSLinkRequest;
class MElementHandler;
class MImgRequest;
class MTypeSet;
class MWapScriptAction;
class MZVPage;
class WmlDeck;

class MWMLPageLoader : public IPageLoader, public MTagOutListener, public ICSSParserEventListner {
public:
    static constexpr int kPollMs = 200;
    static constexpr int kStyleSheetWaitMs = 30000;
    static constexpr int kMaxStyleSheets = 8;
    static constexpr int kMaxImports = 8;
    // The last line of a page shown cut short.
    static constexpr const char16_t* kIncompleteNote = u"[Page incomplete: the rest was cut]";
    // A page at most this long is kept with it: a deck's other cards are
    // shown without fetching it again, and the page can be saved.
    static constexpr size_t kMaxKeptDeck = 256 * 1024;
    // A picture that comes while the page is typeset goes in at once (the
    // regions so far laid out again) until the page holds this many regions.
    static constexpr int kMaxEarlyRegions = 100000;

    static IPageLoader* create() { return new MWMLPageLoader(); }
    MWMLPageLoader();
    ~MWMLPageLoader() override;

    bool load(LoadResponse* response, MInputStream* source, MZoneListener* observer, MPageRequest* request) override;
    // The router never calls it (its switch stays off); answers 1.
    int onTagOut(MTag* tag) override;
    // An "@import" of a sheet being parsed: fetched now, within the load's
    // style-sheet deadline; imports of imports are not followed.
    void onCSSLink(const CString& url) override;

    // The three steps a loader of another source replaces: where the text
    // comes from, which page it goes into, and what happens to images once
    // the text is set.
    virtual bool beginLoad();
    virtual void createDocument();
    virtual void finishLoad();

    // Tests shorten the style-sheet wait.
    static void setStyleSheetWaitMs(int ms);
    // The clock typesetting reads against the load's deadline (null: the
    // steady clock); a test puts in one that runs late, as on a slow phone.
    static void setTypesetClock(std::chrono::steady_clock::time_point (*now)());
    // After each tag the router took; bodyStart when it was a body's start.
    void routed(bool bodyStart);

protected:
    std::unique_ptr<IReader> decoder_;
    // The typesetter the text goes through: the loader's own, or one lent to
    // it for one load (a stored page typeset into the page being built).
    MTypeSet* ts_ = nullptr;
    MTypeSet* lent_ = nullptr;
    std::shared_ptr<MWapScriptAction> action_;
    MZVPage* page_ = nullptr;  // one reference held while loading
    // Off: the observer never gets the page; the caller hands it on.
    bool announce_ = true;
    // Off: pictures are never fetched from the network.
    bool fetchImages_ = true;
    // Off: the load does not enter the visit history.
    bool recordsVisit_ = true;
    // Off: the loader lays the whole page out again at its end anyway, so
    // its tables are not laid out a second time where they close.
    bool settlesTables_ = true;

private:
    // The page's request, kept source and title from this load.
    void setPageRecords();
    void showStoredListAndKeep();
    bool waitFor(const std::vector<MCSSLinkRequest*>& requests, std::chrono::steady_clock::time_point until);
    void requestImage(const CString& url);
    // Under the page's lock.
    bool deliver(MImgRequest* request);
    // The request's picture, null when it could not be had or decodes to none.
    static std::shared_ptr<class MImage> pictureOf(MImgRequest* request);
    // Gives the picture (null: a failure) to the regions of its address and
    // the style backgrounds; answers how many changed.
    int applyPicture(const CString& url, const std::shared_ptr<class MImage>& image);
    void deliverEarly();
    void indexImageRegions();
    bool prepare();
    void typesetCardTag(std::unique_ptr<class MTag>& tag, bool metasDone);
    void typeset(const std::vector<class MTag*>& tags);
    void typesetOne(class MTag* tag);
    bool outOfTime(size_t n);
    bool stoppedHere();
    void noteIncomplete();
    // Offers the loaded page to the visit history, under its title.
    void recordVisit(const CString& title);
    bool outOfTime_ = false;
    bool stoppedShort_ = false;  // a cancel left tags of the page untypeset
    std::chrono::steady_clock::time_point bounded(std::chrono::steady_clock::time_point t) const;

    // Copies a deck's bytes as the decoder reads them (decks only).
    std::unique_ptr<class MKeepingStream> keeper_;
    std::unique_ptr<WmlDeck> deck_;
    std::unique_ptr<MTypeSet> ownTs_;
    std::unique_ptr<MElementHandler> handler_;
    std::unique_ptr<IElementEvents> events_;
    // An XHTML page is typeset while it is read, from its body's start.
    bool streaming_ = false;
    bool streamStopped_ = false;  // cancelled before its first tag
    bool headTypeset_ = false;
    // The anchor the tags being typeset are in, until a next-page text in it
    // has it kept; then anchorKept_ until its end.
    std::unique_ptr<class MTag> openAnchor_;
    bool anchorKept_ = false;
    size_t typesetCount_ = 0;
    // What the next-page pre-read looks at, kept past typesetting.
    std::vector<std::unique_ptr<class MTag>> preReadTags_;
    // The image addresses among them.
    std::unordered_set<std::u16string> preReadImages_;
    std::vector<MImgRequest*> images_;
    // Pictures delivered while the page was typeset (null: failed), and the
    // good ones by address for the regions placed after; the count of ended
    // requests last looked at.
    bool deliversEarly_ = false;
    std::vector<std::pair<CString, std::shared_ptr<class MImage>>> early_;
    std::unordered_map<std::u16string, std::shared_ptr<class MImage>> earlyByAddress_;
    uint64_t seenDone_ = 0;
    // The page being typeset, held for one tag at a time (typesetCardTag).
    MPageLock holdPage_;
    // Image regions by address (their url without the "#w,h" size), as
    // places in the page's region list, so that delivering an image does
    // not walk every region of a large page. Rebuilt whenever a place no
    // longer holds a matching region.
    std::unordered_map<std::u16string, std::vector<int>> imageRegions_;
    size_t indexedRegions_ = size_t(-1);
    std::vector<MCSSLinkRequest*> sheets_;
    Url base_;
    bool announced_ = false;
    int imports_ = 0;
    std::chrono::steady_clock::time_point sheetDeadline_{};
};

// Puts the markup loader into the loader factory.
void registerMarkupLoader();
