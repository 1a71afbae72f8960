#include "document/markup_loader.h"

#include <algorithm>
#include <atomic>

#include "document/auto_fill.h"
#include "document/element_handler.h"
#include "document/error_page_loader.h"
#include "document/loader_factory.h"
#include "document/resource_request.h"
#include "document/server_page_loader.h"
#include "document/tag.h"
#include "document/tag_paster.h"
#include "document/wap_script_action.h"
#include "document/wap_session.h"
#include "document/wml_deck.h"
#include "layout/region.h"
#include "layout/type_set.h"
#include "layout/zv_page.h"
#include "net/history_visit.h"
#include "net/page_request.h"
#include "net/service_context.h"
#include "platform/sync.h"
#include "profile/history_list.h"
#include "profile/user_settings.h"
#include "render/image.h"
#include "support/dictionary.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/stream.h"
#include "support/string_tokenizer.h"
#include "support/text_decoder.h"
#include "support/work_queue.h"

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<int> sheetWaitMs{MWMLPageLoader::kStyleSheetWaitMs};
std::atomic<Clock::time_point (*)()> typesetClock{nullptr};

// The card's events and timer go to the page's deck action.
class ActionEvents : public IElementEvents {
public:
    explicit ActionEvents(MWapScriptAction* action) : action_(action) {}
    void setEventTask(const CString& event, const CString& task) override { action_->setEventTask(event, task); }
    void setTimerValue(int tenths) override { action_->setTimerValue(tenths); }

private:
    MWapScriptAction* action_;
};

template <class R>
void dropAll(std::vector<R*>& requests) {
    for (R*& r : requests) {
        if (!r) continue;
        r->cancel();
        r->release();
        r = nullptr;
    }
    requests.clear();
}

}  // namespace

// Passes a stream's bytes on and keeps a copy of them, up to a limit; past
// it, nothing is kept.
class MKeepingStream : public MInputStream {
public:
    // `expected`: the length the answer announced (negative: none). One that
    // is past the cap is never kept; one within it is room taken at once,
    // not grown into piece by piece.
    MKeepingStream(MInputStream* inner, size_t cap, int64_t expected) : inner_(inner), cap_(cap) {
        if (expected > int64_t(cap_))
            keeping_ = false;
        else if (expected > 0)
            kept_.reserve(size_t(expected));
    }
    int read(uint8_t* buffer, int count) override {
        const int n = inner_->read(buffer, count);
        if (n > 0 && keeping_) {
            if (kept_.size() + size_t(n) > cap_) {
                keeping_ = false;
                std::vector<uint8_t>().swap(kept_);
            } else {
                kept_.insert(kept_.end(), buffer, buffer + n);
            }
        }
        return n;
    }
    void close() override { inner_->close(); }
    // The bytes read, all of them; empty when they went past the limit.
    std::vector<uint8_t> take() { return keeping_ ? std::move(kept_) : std::vector<uint8_t>(); }

private:
    MInputStream* inner_;
    size_t cap_;
    std::vector<uint8_t> kept_;
    bool keeping_ = true;
};

void registerMarkupLoader() { MPageLoaderFactory::registerMaker(MPageLoaderFactory::kMarkup, &MWMLPageLoader::create); }

void MWMLPageLoader::setStyleSheetWaitMs(int ms) { sheetWaitMs.store(ms > 0 ? ms : kStyleSheetWaitMs); }

void MWMLPageLoader::setTypesetClock(Clock::time_point (*now)()) { typesetClock.store(now); }

MWMLPageLoader::MWMLPageLoader() = default;

MWMLPageLoader::~MWMLPageLoader() {
    // A cancelled or timed-out load still gives back every request it made.
    dropAll(images_);
    dropAll(sheets_);
    handler_.reset();
    ownTs_.reset();
    if (page_) page_->release();
}

int MWMLPageLoader::onTagOut(MTag* tag) {
    delete tag;
    return 1;
}

Clock::time_point MWMLPageLoader::bounded(Clock::time_point t) const {
    if (response_ && response_->deadline != Clock::time_point{} && response_->deadline < t) return response_->deadline;
    return t;
}

bool MWMLPageLoader::beginLoad() {
    if (!source_) {
        cancel();
        return false;
    }
    // The bytes are kept (up to a cap) for every page: a deck's other cards
    // are read from them, and any page can be saved as it came.
    keeper_ = std::make_unique<MKeepingStream>(source_, kMaxKeptDeck, response_->contentLength);
    source_ = keeper_.get();
    decoder_ = MStreamDecoderRader::createReader(source_, response_->charset);
    if (!decoder_) cancel();
    return decoder_ != nullptr;
}

void MWMLPageLoader::createDocument() {
    page_ = newLoaderPage();
    action_ = std::make_shared<MWapScriptAction>(page_);
    page_->setScriptAction(action_);
}

bool MWMLPageLoader::waitFor(const std::vector<MCSSLinkRequest*>& requests, Clock::time_point until) {
    for (;;) {
        const uint64_t seen = MFileDataResourceRequest::doneCount();
        bool pending = false;
        for (MCSSLinkRequest* r : requests)
            if (r && r->state() != MFileDataResourceRequest::kStateDone) pending = true;
        if (!pending) return true;
        if (isCancelled() || Clock::now() >= until) return false;
        // Woken as soon as any request ends; the poll still looks at the
        // cancel flag and the deadline at least this often.
        MFileDataResourceRequest::waitDone(seen, kPollMs);
    }
}

void MWMLPageLoader::onCSSLink(const CString& url) {
    // Imports share the sheets' deadline and are bounded in number.
    if (isCancelled() || imports_ >= kMaxImports || url.IsEmpty()) return;
    ++imports_;
    MCSSLinkRequest* r = MCSSLinkRequest::create();
    r->setUrl(base_.resolve(url), CString());
    tovalib::MWorkQueue::instance()->post(r);
    // The page is not held while the sheet is on its way.
    const bool held = holdPage_.owns_lock();
    if (held) holdPage_.unlock();
    const bool came = waitFor({r}, sheetDeadline_);
    if (held) holdPage_.lock();
    if (came && !r->text().IsEmpty()) CSSParser().parseSheet(r->text(), deck_->rules);
    r->cancel();
    r->release();
}

namespace {

// Image quality "No Image": pages fetched here show no pictures either (the
// service leaves them out of the pages it sends).
bool picturesOff() { return MUserSettings::instance().fields().ps == 0; }

}  // namespace

void MWMLPageLoader::requestImage(const CString& url) {
    if (!fetchImages_ || url.StartsWith(u"ext") || picturesOff()) return;
    for (MImgRequest* r : images_)
        if (r && r->url() == url) return;
    MImgRequest* r = MImgRequest::create();
    r->setUrl(url, response_->url);
    tovalib::MWorkQueue::instance()->post(r);
    images_.push_back(r);
}

void MWMLPageLoader::indexImageRegions() {
    imageRegions_.clear();
    const MRegionList& regions = page_->regionsRef();
    for (size_t i = 0; i < regions.size(); ++i) {
        if (regions[i]->getKind() != REGION_IMAGE) continue;
        const std::u16string_view url = static_cast<MImageRegion*>(regions[i])->url();
        const size_t hash = url.rfind(u'#');
        if (hash != std::u16string_view::npos) imageRegions_[std::u16string(url.substr(0, hash))].push_back(int(i));
    }
    indexedRegions_ = regions.size();
}

std::shared_ptr<MImage> MWMLPageLoader::pictureOf(MImgRequest* request) {
    std::unique_ptr<MImage> taken = request->takeImage();
    // A picture that could not be had is delivered as a failure: its regions
    // show their alt text or the "not available" frame from then on.
    std::shared_ptr<MImage> image(taken.release());
    // Bytes that decode to no picture are no picture either: their regions
    // show the alt text in its place, not an empty space.
    if (image) {
        int w = 0, h = 0;
        image->getSize(&w, &h);
        if (w < 1 || h < 1) image.reset();
    }
    return image;
}

bool MWMLPageLoader::deliver(MImgRequest* request) {
    applyPicture(request->url(), pictureOf(request));
    return true;
}

int MWMLPageLoader::applyPicture(const CString& url, const std::shared_ptr<MImage>& image) {
    // Every region of this address takes it, whatever size the page gave it.
    const CString prefix = url + u"#";
    int changed = 0;
    auto g = page_->lock();
    const MRegionList& regions = page_->regionsRef();
    // Every region at an indexed place is checked again, so a page whose
    // regions changed since the index was made only costs a new index.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (indexedRegions_ != regions.size()) indexImageRegions();
        bool stale = false;
        auto it = imageRegions_.find(url.str());
        if (it != imageRegions_.end())
            for (int i : it->second) {
                MRegion* r = size_t(i) < regions.size() ? regions[size_t(i)] : nullptr;
                auto* img = r && r->getKind() == REGION_IMAGE ? static_cast<MImageRegion*>(r) : nullptr;
                if (img && img->url().starts_with(prefix.view()) &&
                    img->url().find(u'#', prefix.view().size()) == std::u16string_view::npos) {
                    // A region placed with the picture at hand has it already.
                    if (image && img->image() == image) continue;
                    ++changed;
                    if (image)
                        img->setImageByUrl(image, CString(img->url()));
                    else
                        img->failed = 1;
                } else
                    stale = true;
            }
        if (!stale) break;
        indexedRegions_ = size_t(-1);
    }
    // Style backgrounds of this address paint it behind their blocks.
    if (image)
        for (MRegion* r : page_->floatingRef())
            if (r->getKind() == REGION_CSS_BACKGROUND && r->setImageByUrl(image, url)) ++changed;
    page_->touch();
    return changed;
}

// Pictures that come while the page is still being typeset go in at once:
// the regions placed so far are laid out again (while the page is short, as
// they mostly come near its start) and those placed later show them from
// their first layout, so the page needs no re-layout for them at its end.
// Only while that pass is what a re-layout of the page would give (no table
// open, every table so far laid out for good) and the page is still short.
void MWMLPageLoader::deliverEarly() {
    const uint64_t done = MFileDataResourceRequest::doneCount();
    if (done == seenDone_ || !ts_->tablesSettled() || !ts_->passMatchesRelayout()) return;
    // Past this the page's one re-layout at its end costs less than one
    // per picture that still comes.
    if (page_->regionCount() > kMaxEarlyRegions) {
        deliversEarly_ = false;
        return;
    }
    seenDone_ = done;
    bool any = false;
    for (MImgRequest*& r : images_) {
        if (!r || r->state() != MFileDataResourceRequest::kStateDone) continue;
        std::shared_ptr<MImage> image = pictureOf(r);
        const CString url = r->url();
        r->release();
        r = nullptr;
        early_.emplace_back(url, image);
        if (!image) continue;  // a failure is shown with the page's re-layout
        earlyByAddress_[url.str()] = image;
        any |= applyPicture(url, image) > 0;
    }
    if (any) ts_->relayoutSoFar();
}

void MWMLPageLoader::recordVisit(const CString& title) {
    MHistoryList* history = IAppContext::instance().history();
    if (!history || !request_) return;
    MPageRequest visit = *request_;
    visit.finalUrl = response_->url;
    visit.title = title;
    addPageToHistory(*history, visit);
}

void MWMLPageLoader::finishLoad() {
    // Typesetting lays the page out once for good, tables aside: their
    // columns are settled only once every cell was measured, by a second pass.
    // Tables laid out for good where they closed need no second pass; the
    // page then ends as that pass would have ended it.
    const bool tables = page_->getFlagA();
    const bool provisional = tables && !ts_->tablesSettled();
    if (!provisional) ts_->finishFirstPass(tables);
    if (fetchImages_ && picturesOff()) {
        // Never asked for: each picture shows its alt text in its frame.
        auto g = page_->lock();
        for (MRegion* r : page_->regionsRef())
            if (r->getKind() == REGION_IMAGE) static_cast<MImageRegion*>(r)->failed = 1;
    }
    if (!MResourceSettings::global().imageWait.load()) {
        if (provisional) ts_->relayoutPage();
        return;
    }
    const int n = int(images_.size());
    int remaining = int(std::count_if(images_.begin(), images_.end(), [](MImgRequest* r) { return r != nullptr; }));
    const Clock::time_point until = bounded(Clock::time_point::max());
    // The page gets one re-layout at the end unless the last thing that
    // happened to it was already one (the last batch of images).
    bool laidOut = false;
    // Pictures that came while the page was typeset reach the regions that
    // did not take them then (in tables, failures): those need the re-layout.
    bool early = false;
    for (const auto& [url, image] : early_) early |= applyPicture(url, image) > 0;
    if (early) {
        ts_->relayoutPage();
        page_->layoutHeight(true);
        laidOut = true;
    }
    while (remaining > 0 && !isCancelled() && Clock::now() < until) {
        const uint64_t seen = MFileDataResourceRequest::doneCount();
        if (observer_) {
            observer_->setStatusText(CString::formatted(u"Loading image(%d/%d)", n - remaining, n));
            observer_->setLoadState(2);
            observer_->setProgress(0);
        }
        // Everything that came since the last look goes in with one
        // re-layout: a re-layout per image would replay the page per image.
        // The page's lock is taken once for all of them.
        bool delivered = false;
        {
            MPageLock g;
            for (MImgRequest*& r : images_) {
                if (isCancelled()) break;
                if (!r || r->state() != MFileDataResourceRequest::kStateDone) continue;
                if (!g.owns_lock()) g = page_->lock();
                delivered |= deliver(r);
                r->release();
                r = nullptr;
                --remaining;
            }
        }
        if (delivered) {
            ts_->relayoutPage();
            page_->layoutHeight(true);
            laidOut = true;
        }
        if (remaining > 0) MFileDataResourceRequest::waitDone(seen, kPollMs);
    }
    if (!laidOut && provisional) ts_->relayoutPage();
}

// A page cut short (its bytes, its time, or what one page may hold ran
// out) ends with a line that says so, and the window's status too.
void MWMLPageLoader::noteIncomplete() {
    response_->incomplete = true;
    ts_->addParagraph();
    ts_->appendText(CString(kIncompleteNote));
    ts_->addParagraph();
    {
        auto g = page_->lock();
        page_->incomplete = 1;
    }
    if (observer_) observer_->setStatusText(kIncompleteNote);
}

// The page's time cap ends typesetting too: what is set stays, and the page
// counts as cut. Looked at every 256 tags.
bool MWMLPageLoader::outOfTime(size_t n) {
    if (outOfTime_) return true;
    if ((n & 255) != 0) return false;
    Clock::time_point (*clock)() = typesetClock.load();
    if (bounded(Clock::time_point::max()) > (clock ? clock() : Clock::now())) return false;
    MLog::instance()->printf(u"[MWMLPageLoader] page time used up while typesetting\n");
    response_->incomplete = true;
    outOfTime_ = true;
    return true;
}

void MWMLPageLoader::typeset(const std::vector<MTag*>& tags) {
    size_t n = 0;
    for (MTag* tag : tags) {
        if (stoppedHere() || outOfTime(++n)) return;
        typesetOne(tag);
    }
}

// A stop leaves the tags not yet typeset out: the page shown is its start.
bool MWMLPageLoader::stoppedHere() {
    if (isCancelled()) stoppedShort_ = true;
    return stoppedShort_;
}

void MWMLPageLoader::typesetOne(MTag* tag) {
    if (tag->id == 26) {
        // A task the router folded: the deck action keeps it.
        auto* scriptTag = dynamic_cast<MWAPScriptTag*>(tag);
        IScriptTask* task = scriptTag ? scriptTag->task() : nullptr;
        if (!task || !action_) return;
        if (auto* go = dynamic_cast<MWAPGoTask*>(task)) go->base = handler_->baseUrl();
        action_->addTask(*task);
        return;
    }
    handler_->onElement(tag);
}

void MWMLPageLoader::setPageRecords() {
    if (request_) page_->request() = *request_;
    page_->request().postFields.clear();
    page_->request().uploadFiles.clear();
    page_->request().deckBytes.reset();
    page_->request().deckType.Empty();
    page_->request().finalUrl = response_->url;
    page_->title = deck_->currentCard()->title;
}

// A page opened from a stored link list ("ext:asb:WORD:URL") shows that list
// (the stored page WORD) above its own content, and is kept in the
// application context's dictionary, under its key text or else under WORD,
// so that "ext:lp:WORD" brings this page back.
void MWMLPageLoader::showStoredListAndKeep() {
    const CString& source = page_->request().sourceText;
    if (source.IsEmpty()) return;
    const FieldRecord f = splitFields(source, false);
    if (f.field[1] != CString(u"asb") || f.field[2].IsEmpty()) return;
    // Typeset into this page: no page of its own, and no reference to give back.
    MCDXHTMLPageLoader::loadStoredPageByKey(CString(MCDXHTMLPageLoader::kPrefix) + f.field[2], nullptr, ts_);
    MDictionary* kept = IAppContext::instance().dictionary();
    if (!kept) return;
    kept->put(page_->keyText.IsEmpty() ? f.field[2] : page_->keyText, page_);
}

// Between the tokenizer and the router: once an XHTML page's body begins,
// the loader typesets what the router places as it comes.
class MStreamFeed : public MTagOutListener {
public:
    MStreamFeed(MWAPTagRouter* router, MWMLPageLoader* loader) : router_(router), loader_(loader) {}
    int onTagOut(MTag* raw) override {
        std::unique_ptr<MTag> tag(raw);
        const bool bodyStart = loader_ && tag && tag->id == MTag::kBody && tag->kind != MTag::kEndTag;
        router_->route(std::move(tag));
        if (loader_) loader_->routed(bodyStart);
        return 1;
    }

private:
    MWAPTagRouter* router_;
    MWMLPageLoader* loader_;
};

// Everything the card needs before its first tag is typeset: the head's
// style sheets, the deck's variables, the page (announced to the observer),
// the element handler, then the head's metas and the template. False when
// the load was cancelled on the way.
bool MWMLPageLoader::prepare() {
    // Linked style sheets, on the pool, within one deadline.
    sheetDeadline_ = bounded(Clock::now() + std::chrono::milliseconds(sheetWaitMs.load()));
    if (!isCancelled()) {
        WmlCard& head = deck_->defaultCard();
        for (int i = 0; i < head.tagCount() && int(sheets_.size()) < kMaxStyleSheets; ++i) {
            MTag* t = head.tagAt(i);
            if (t->id != MTag::kLink || t->kind == MTag::kEndTag) continue;
            if (t->getAttr(u"rel").CompareNoCase(u"stylesheet") != 0 || t->attr(u"href").empty()) continue;
            MCSSLinkRequest* r = MCSSLinkRequest::create();
            r->setUrl(base_.resolve(t->getAttr(u"href")), response_->url);
            tovalib::MWorkQueue::instance()->post(r);
            sheets_.push_back(r);
        }
        waitFor(sheets_, sheetDeadline_);
        for (MCSSLinkRequest*& r : sheets_) {
            if (r->state() == MFileDataResourceRequest::kStateDone && !r->text().IsEmpty())
                CSSParser(this).parseSheet(r->text(), deck_->rules);
        }
        dropAll(sheets_);
    }

    // Variables: decks only, from a copy of the host's session.
    if (!isCancelled() && WmlDeck::isWmlContentType(response_->contentType)) {
        NameValueList vars;
        MWapSessionMap& map = MWapSessionMap::instance();
        {
            tovalib::MLockGuard g(map.lock());
            if (MWapSession* s = MWapSession::getSession(map, response_->url, false)) {
                for (int i = 0; i < s->count(); ++i) vars.add(s->nameAt(i), s->valueAt(i));
            }
        }
        deck_->substituteVars(response_->contentType, &vars);
    }
    if (isCancelled()) return false;

    createDocument();
    if (lent_) {
        ts_ = lent_;
    } else {
        ownTs_ = newTypeSet(page_);
        ts_ = ownTs_.get();
    }
    // A page typeset into another keeps the other's address, source and title.
    if (!lent_) {
        setPageRecords();
        // A re-layout of a page from the service fits its pictures to the
        // line, which its first pass does not: such a page keeps its re-layout.
        const bool ownPass = page_->request().fetchMode != fetch_mode::kProxied;
        ts_->settleTablesAtClose(ownPass && settlesTables_);
        deliversEarly_ = ownPass && fetchImages_ && !picturesOff() && MResourceSettings::global().imageWait.load();
        if (deliversEarly_)
            ts_->setPictureSource([this](std::u16string_view address) {
                auto it = earlyByAddress_.find(std::u16string(address));
                return it == earlyByAddress_.end() ? std::shared_ptr<MImage>() : it->second;
            });
        showStoredListAndKeep();
    }
    WmlCard* card = deck_->currentCard();

    if (observer_ && announce_) {
        announced_ = true;
        page_->addRef();  // the observer's; ours stays until the loader goes
        observer_->pageReady(page_, 1);
        observer_->setStatusText(u"Layouting");
    }

    handler_ = std::make_unique<MElementHandler>(ts_, response_->url);
    handler_->setRules(&deck_->rules);
    // A page's own style element may import sheets as a linked one does.
    handler_->setImportListener(this);
    // Markup typeset into another page has no deck action of its own.
    events_ = std::make_unique<ActionEvents>(action_.get());
    if (action_) handler_->setEvents(events_.get());
    handler_->setImageRequester([this](const CString& url) { requestImage(url); });
    if (IPageTagHandler* tags = IPageTagHandler::instance();
        tags && request_ && tags->trustsPage(*request_, response_->url))
        handler_->setPageTags(tags);

    std::vector<MTag*> metas;
    WmlCard& head = deck_->defaultCard();
    for (int i = 0; i < head.tagCount(); ++i)
        if (head.tagAt(i)->id == MTag::kMeta) metas.push_back(head.tagAt(i));
    typeset(metas);
    if (WmlCard* tpl = deck_->findCard(u"template"); tpl && tpl != card) {
        std::vector<MTag*> t;
        for (int i = 0; i < tpl->tagCount(); ++i) t.push_back(tpl->tagAt(i));
        typeset(t);
        ts_->addLineRegion(0, 2);
    }
    return true;
}

// One tag of the shown card, freed once typeset. The next-page pre-read
// keeps what it looks at: images, and the texts that read "next page" with
// the anchor around them (an anchor is held aside until such a text comes,
// and dropped at its end when none did).
void MWMLPageLoader::typesetCardTag(std::unique_ptr<MTag>& tag, bool metasDone) {
    if (stoppedHere() || outOfTime(++typesetCount_)) {
        tag.reset();
        return;
    }
    if (metasDone && tag->id == MTag::kMeta) {
        tag.reset();
        return;
    }
    {
        // The whole tag under one hold of the page it goes into: the
        // typesetter's own locks inside are then re-entries, not a fresh
        // acquisition for every region it places.
        struct Hold {
            MPageLock& hold;
            ~Hold() {
                if (hold.owns_lock()) hold.unlock();
            }
        } hold{holdPage_};
        if (MZVPage* into = ts_ ? ts_->getPage() : nullptr) holdPage_ = into->lock();
        typesetOne(tag.get());
        if (deliversEarly_) deliverEarly();
    }
    if (MResourceSettings::global().preReadOff.load()) {
        tag.reset();
        return;
    }
    if (tag->id == MTag::kA && tag->kind != MTag::kText) {
        const bool start = tag->kind == MTag::kStartTag;
        if (anchorKept_) {
            // After a kept anchor every anchor tag is kept, so the pre-read
            // sees where it ends.
            anchorKept_ = start;
            preReadTags_.push_back(std::move(tag));
        } else {
            openAnchor_.reset();
            if (start) openAnchor_ = std::move(tag);
        }
    } else if (tag->kind == MTag::kText) {
        if ((openAnchor_ || anchorKept_) && MPerReadRequest::isNextPageLinkText(tag->text())) {
            if (openAnchor_) preReadTags_.push_back(std::move(openAnchor_));
            anchorKept_ = true;
            preReadTags_.push_back(std::move(tag));
        }
    } else if (tag->id == MTag::kImg && (tag->kind == MTag::kStartTag || tag->kind == MTag::kEmptyTag)) {
        // The pre-read reads an image's address alone, once per address: a
        // page that shows a few pictures many times keeps one small tag each.
        const std::u16string_view src = tag->attr(u"src");
        if (!src.empty() && preReadImages_.insert(std::u16string(src)).second) {
            auto kept = std::make_unique<MTag>(tag->kind, tag->id, tag->canonicalName);
            kept->setAttr(CString(u"src"), CString(src));
            preReadTags_.push_back(std::move(kept));
        }
    }
    tag.reset();
}

// After each tag the router took. An XHTML page (no cards) starts being
// typeset at its body's start: its head is whole by then. From then on
// every tag the router places in the page's card is typeset and freed at
// once, so the page grows (and can be painted) while the rest is read. A
// card that opens after that is not shown: the body was.
void MWMLPageLoader::routed(bool bodyStart) {
    if (streamStopped_) return;
    if (!streaming_) {
        if (!bodyStart || deck_->cardCount() > 0) return;
        streaming_ = true;
        if (!prepare()) {
            streamStopped_ = true;
            return;
        }
    }
    // The head's metas went first.
    const bool head = !headTypeset_;
    deck_->defaultCard().takeEach([this, head](std::unique_ptr<MTag>& tag) { typesetCardTag(tag, head); });
    headTypeset_ = true;
}

bool MWMLPageLoader::load(LoadResponse* response, MInputStream* source, MZoneListener* observer,
                          MPageRequest* request) {
    if (!IPageLoader::load(response, source, observer, request)) return false;
    if (observer_) {
        observer_->setProgress(-1);
        observer_->setLoadState(1);
        observer_->setStatusText(u"Read data");
    }
    if (!beginLoad()) return false;

    // Parse into the deck; an XHTML page is typeset as it is parsed.
    deck_ = std::make_unique<WmlDeck>();
    deck_->address = response_->url;
    deck_->wantedCard = response_->anchor;
    // Only the card shown is typeset: the others are fetched again (or
    // parsed again from the kept bytes) when they are asked for.
    deck_->keepShownOnly = WmlDeck::isWmlContentType(response_->contentType);
    base_.parse(response_->url);
    const bool deck = WmlDeck::isWmlContentType(response_->contentType);
    {
        MWAPTagRouter router(deck_.get(), this);
        MStreamFeed feed(&router, deck ? nullptr : this);
        MTagPasterEx paster(decoder_.get(), &feed);
        paster.run();
        router.finish();
        if (streaming_) routed(false);
    }
    if (streamStopped_) return false;
    if (!streaming_ && !response_->anchor.IsEmpty()) deck_->setCard(response_->anchor);
    closeSource();
    // The card shown: a streamed page's body is in the default card.
    WmlCard* card = streaming_ ? &deck_->defaultCard() : deck_->currentCard();

    if (!streaming_ && !prepare()) return false;
    if (keeper_ && !lent_ && page_) {
        std::vector<uint8_t> bytes = keeper_->take();
        if (!bytes.empty() && !response_->incomplete) {
            CString type = response_->contentType;
            if (!response_->charset.IsEmpty() && type.Find(u"charset=") < 0) type += u"; charset=" + response_->charset;
            page_->setSourceData(std::move(bytes), type);
        }
    }
    if (!streaming_) {
        card = deck_->currentCard();
        // XHTML pages keep their body in the default card: its metas went first.
        std::vector<std::unique_ptr<MTag>> body = card->takeTags();
        const bool metasDone = card == &deck_->defaultCard();
        for (std::unique_ptr<MTag>& tag : body) typesetCardTag(tag, metasDone);
    }
    handler_->finish();
    // A login card gets the values saved for it.
    if (!lent_ && deck) MAutoFill::instance().fillSaved(page_);
    if (response_->incomplete || deck_->cut || outOfTime_ || stoppedShort_) noteIncomplete();
    handler_->setEvents(nullptr);
    if (!lent_ && !handler_->title().IsEmpty()) {
        // The window may read the title of the page it already shows.
        auto g = page_->lock();
        if (page_->title.IsEmpty()) page_->title = handler_->title();
    }
    if (observer_) observer_->notifyBusy(0, -1, 0);
    if (!isCancelled() && !lent_) {
        const WmlCard* shown = deck_->currentCard();
        recordVisit(!shown || shown->title.IsEmpty() ? handler_->title() : shown->title);
    }

    if (!isCancelled()) {
        page_->layoutHeight(false);
        finishLoad();
        // The page being built that lent its typesetter finishes it itself.
        if (!lent_) ts_->finishPage();
        page_->layoutHeight(true);
        // An address that names a place of the page (not a card) opens there.
        if (!response_->anchor.IsEmpty() && !deck_->findCard(response_->anchor))
            page_->restoreState(response_->anchor, 0);
    }
    decoder_.reset();
    if (!isCancelled() && fetchImages_ && !MResourceSettings::global().preReadOff.load()) {
        MPerReadRequest::Options options;
        options.owner = page_;
        std::vector<MTag*> tags;
        for (const std::unique_ptr<MTag>& t : preReadTags_) tags.push_back(t.get());
        MPerReadRequest::preReadDeck(options, tags, response_->url, 0);
    }
    return !isCancelled();
}
