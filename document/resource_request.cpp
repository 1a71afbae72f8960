#include "document/resource_request.h"

#include "platform/command_ids.h"
#include "platform/command_payloads.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>

#include "document/cache_access.h"
#include "document/page_loader.h"
#include "document/tag.h"
#include "document/tag_paster.h"
#include "layout/zv_page.h"
#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "net/usage_stats.h"
#include "platform/sync.h"
#include "render/image.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/stream.h"
#include "support/text_decoder.h"
#include "support/url.h"

namespace {

CString charsetOf(const CString& contentType) {
    CString lower = contentType;
    lower.MakeLower();
    int at = lower.Find(u"charset=");
    if (at < 0) return CString();
    CString cs = lower.Mid(at + 8);
    int end = cs.FindOneOf(u"; ");
    if (end >= 0) cs = cs.Left(end);
    return cs;
}

// Decodes bytes in memory to text (the charset named, else detected).
CString decodeText(const std::string& bytes, const CString& charset) {
    MByteArrayStream stream(bytes.data(), int(bytes.size()), false);
    auto reader = MStreamDecoderRader::createReader(&stream, charset);
    std::u16string out;
    char16_t buf[1024];
    for (int n; (n = reader->readMany(buf, 1024)) > 0;) out.append(buf, size_t(n));
    return CString(std::move(out));
}

// Keeps the tags the tokenizer hands out, up to a count.
class TagCollector : public MTagOutListener {
public:
    int onTagOut(MTag* tag) override {
        std::unique_ptr<MTag> owned(tag);
        if (int(tags.size()) < MPerReadRequest::kMaxTags) tags.push_back(std::move(owned));
        return 1;
    }
    std::vector<std::unique_ptr<MTag>> tags;
};

}  // namespace

namespace {
std::mutex doneLock;
std::condition_variable doneCv;
// Changed under the lock (for the waiters), read without it: the loader
// asks after every tag whether a picture came.
std::atomic<uint64_t> doneCounter{0};
}  // namespace

uint64_t MFileDataResourceRequest::doneCount() { return doneCounter.load(std::memory_order_acquire); }

uint64_t MFileDataResourceRequest::waitDone(uint64_t seen, int ms) {
    std::unique_lock<std::mutex> l(doneLock);
    doneCv.wait_for(l, std::chrono::milliseconds(ms), [&] { return doneCounter.load() != seen; });
    return doneCounter.load();
}

MResourceSettings& MResourceSettings::global() {
    static MResourceSettings settings;
    return settings;
}

// ---- the base request ---------------------------------------------------------

MFileDataResourceRequest::~MFileDataResourceRequest() = default;

void MFileDataResourceRequest::setUrl(const CString& url, const CString& referrer) {
    url_ = url;
    referrer_ = referrer;
}

bool MFileDataResourceRequest::isFetchableUrl(const CString& url) {
    return url.StartsWithNoCase(u"http://") || url.StartsWithNoCase(u"https://");
}

int64_t MFileDataResourceRequest::cacheControlMaxAge(const CString& value) {
    CString lower = value;
    lower.MakeLower();
    if (lower.Find(u"max-age") < 0) return 0;
    int64_t v = 0;
    for (int i = 8; i < lower.GetLength() && lower[i] >= u'0' && lower[i] <= u'9'; ++i) {
        v = v * 10 + (lower[i] - u'0');
        if (v > MCacheInfo::kMaxAge) return MCacheInfo::kMaxAge;  // the cache keeps nothing longer
    }
    return v;
}

bool MFileDataResourceRequest::isPageType(const CString& contentType) {
    CString type = contentType;
    type.MakeLower();
    return type.Find(u"/vnd.wap.wml") >= 0 || type.Find(u"xhtml+xml") >= 0 || type.Find(u"/html") >= 0;
}

void MFileDataResourceRequest::complete() {
    state_.store(kStateRunning, std::memory_order_release);
    if (!isCancelled()) checkCache();
    if (!isCancelled() && filePath_.IsEmpty()) fetch();
    if (!isCancelled() && (!filePath_.IsEmpty() || bodyHeld_)) onComplete();
    std::string().swap(held_);
    bodyHeld_ = false;
    state_.store(kStateDone, std::memory_order_release);
    {
        std::lock_guard<std::mutex> g(doneLock);
        doneCounter.fetch_add(1, std::memory_order_release);
    }
    doneCv.notify_all();
}

void MFileDataResourceRequest::cancel() {
    cancelled_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> g(connLock_);
    if (conn_) conn_->cancel();
}

void MFileDataResourceRequest::checkCache() {
    MCacheEngine* cache = activeCacheEngine();
    if (!cache) return;
    MCacheRef found = cache->findByUrl(url_, true);
    if (!found) return;
    bool hit = found->status() == 200 && acceptContentType(found->contentType());
    if (!hit) {
        MLog::instance()->printf(u"Waiting for the completion of pre-reading of%d...\r\n", found->status());
        for (int waits = 0; waits < kCacheWaits && !isCancelled(); ++waits) {
            const int st = found->status();
            if (st != MCacheInfo::kStatusNew && st != MCacheInfo::kStatusFetching) break;
            platform::sleepMs(kCacheWaitMs);
        }
        hit = found->status() == 200 && acceptContentType(found->contentType());
    }
    // The fetch waited for may have ended elsewhere (a redirect moves the
    // item to the address that answered) or not be kept at all.
    if (!hit || found->deleted() || found->url() != url_) return;
    found->touch();
    MLog::instance()->printf(u"[MFileDataResourceRequest]命中cache[%s]...\n", url_);
    if (!found->fileExists()) {
        MLog::instance()->printf(u"cache文件不存在\n");
        return;
    }
    filePath_ = found->filePath();
    contentType_ = found->contentType();
    cacheHit_ = true;
    // Held until the request goes, so its file outlives every read of it.
    item_ = std::move(found);
}

void MFileDataResourceRequest::fetch() {
    try {
        MCacheEngine* cache = activeCacheEngine();
        if (!item_) {
            if (!isFetchableUrl(url_) || !cache) {
                MLog::instance()->printf(u"[MFileDataResourceRequest] not fetched [%s]\n", url_);
                return;
            }
            MCacheRef fresh = MCacheInfo::create(1);
            fresh->setStatus(MCacheInfo::kStatusFetching);
            fresh->setUrl(url_);
            fresh->setReferrer(referrer_);
            fresh->fileName(cache->directory());
            cache->addItem(fresh.get());
            item_ = std::move(fresh);
        } else {
            url_ = item_->url();
            referrer_ = item_->referrer();
        }
        if (!fetchInto(item_.get())) {
            // Whatever came is not kept: a later lookup must not take it.
            if (item_->status() == 200 || item_->status() == MCacheInfo::kStatusFetching)
                item_->setStatus(kHttpBodyIncomplete);
            item_->removeFile();
        } else if (cache) {
            // Complete now: the next start finds it in the index.
            cache->noteChanged();
        }
    } catch (...) {
        MLog::instance()->printf(u"<catch>图片获取出除了\n");
        if (item_ && item_->status() == MCacheInfo::kStatusFetching) item_->setStatus(kHttpNoAnswer);
    }
}

bool MFileDataResourceRequest::fetchInto(MCacheInfo* item) {
    if (!isFetchableUrl(url_)) {
        item->setStatus(MCacheInfo::kStatusNoData);
        return false;
    }
    // Both schemes go over the socket transport: it sends the same headers
    // and cookies, follows redirects and retries within its own bounds, and
    // a page's first http picture does not open the transport library (and
    // the dozens of libraries it brings) for one small body. The worker
    // receives the body itself, and the connection serves the page's next
    // picture from the same host.
    std::unique_ptr<MHttpConnection> conn(newSharedSocketConnection());
    if (!conn) return false;
    struct Unregister {
        MFileDataResourceRequest* self;
        ~Unregister() {
            std::lock_guard<std::mutex> g(self->connLock_);
            self->conn_ = nullptr;
        }
    } unregister{this};
    {
        std::lock_guard<std::mutex> g(connLock_);
        conn_ = conn.get();
    }
    if (isCancelled()) return false;

    MHttpRequestInfo request;
    request.url = url_;
    request.referer = referrer_;
    // Wherever a redirect leads, the next host hears of the page, not of
    // the address that redirected.
    request.keepRefererOnRedirect = true;
    // Pragma and Cache-Control set the item's expiry.
    request.collectHeaders = true;
    MHttpResponseInfo response;
    const int ok = conn->execute(nullptr, &request, &response, nullptr);
    if (isCancelled() || !ok || response.status != 200) {
        item->setStatus(response.status == MCacheInfo::kStatusFetching ? kHttpNoAnswer : response.status);
        return false;
    }
    finalUrl_ = response.finalUrl.IsEmpty() ? url_ : response.finalUrl;
    // An answer belongs to the address that gave it: a redirected one is
    // kept under the address it ended on, never under the one asked for.
    // Both happen before the item is complete, so whoever waits for it
    // sees where it went.
    if (finalUrl_ != url_) {
        MCacheEngine* cache = activeCacheEngine();
        if (!cache) {
            item->setDeleted();
        } else if (!cache->moveItem(item, finalUrl_) && !item->deleted()) {
            return false;  // no file for the new address
        }
    }
    // A page that came for a picture or a style sheet is not kept where a
    // page load would show it.
    if (!keepsPages() && isPageType(response.contentType)) item->setDeleted();
    if (response.contentLength > kMaxBodyBytes) {
        MLog::instance()->printf(u"[MFileDataResourceRequest] too large [%s]\n", url_);
        return false;
    }
    // Streamed in pieces up to the cap, however long the answer says it is.
    std::string body;
    std::vector<uint8_t> piece(kReadPiece);
    int n = 0;
    while ((n = conn->read(piece.data(), kReadPiece)) > 0) {
        if (body.size() + size_t(n) > size_t(kMaxBodyBytes)) {
            MLog::instance()->printf(u"[MFileDataResourceRequest] too large [%s]\n", url_);
            return false;
        }
        body.append(reinterpret_cast<const char*>(piece.data()), size_t(n));
    }
    if (n == kStreamError || isCancelled()) return false;
    MCacheEngine* cache = activeCacheEngine();
    if (!cache || !cache->admit(item, int64_t(body.size()))) {
        // More than the cache keeps: this request reads it from memory, and
        // the cache folder never holds it.
        item->removeFile();
        item->setStatus(MCacheInfo::kStatusNoData);
        held_ = std::move(body);
        bodyHeld_ = true;
        contentType_ = response.contentType;
        return true;
    }
    if (!item->writeFile(body.data(), int(body.size()))) {
        item->setStatus(MCacheInfo::kStatusNoData);
        return false;
    }
    filePath_ = item->filePath();
    held_ = std::move(body);
    bodyHeld_ = true;

    CString value;
    if (response.get(u"Pragma", value) && value.CompareNoCase(u"no-cache") == 0) {
        MLog::instance()->printf(u"不缓存\n");
        item->setMaxAge(0);
    }
    if (response.get(u"Cache-Control", value)) item->setMaxAge(cacheControlMaxAge(value));
    if (!isCacheable()) item->setMaxAge(0);
    contentType_ = response.contentType;
    item->setContentType(response.contentType);
    item->setStatus(200);
    return true;
}

// ---- style sheets and images ---------------------------------------------------

bool MFileDataResourceRequest::readBody(std::string& out) const {
    if (bodyHeld_) {
        out = held_;
        return true;
    }
    return item_ && item_->readFile(out);
}

bool MCSSLinkRequest::onComplete() {
    std::string bytes;
    if (!readBody(bytes)) return false;
    text_ = decodeText(bytes, charsetOf(contentType_));
    return true;
}

MImgRequest::~MImgRequest() = default;

void MImgRequest::checkCache() {
    if (MResourceSettings::global().imageCacheOn.load()) MFileDataResourceRequest::checkCache();
}

bool MImgRequest::isCacheable() { return MResourceSettings::global().imageCacheOn.load(); }

bool MImgRequest::onComplete() {
    std::string bytes;
    if (!readBody(bytes) || bytes.empty()) return false;
    image_ = MImage::create(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
    return image_ != nullptr;
}

std::unique_ptr<MImage> MImgRequest::takeImage() { return std::move(image_); }

// ---- pre-reading -------------------------------------------------------------

MPerReadRequest::~MPerReadRequest() {
    if (owner_) owner_->release();
}

void MPerReadRequest::init(const CString& url, const CString& referrer, int depth, MZVPage* owner) {
    url_ = url;
    referrer_ = referrer;
    depth_ = depth;
    owner_ = owner;
    if (owner_) owner_->addRef();
    MCacheEngine* cache = activeCacheEngine();
    if (!cache) return;
    MCacheRef item = MCacheInfo::create(0);
    item->setReferrer(referrer);
    item->setUrl(url);
    item->setStatus(MCacheInfo::kStatusFetching);
    item->fileName(cache->directory());
    cache->addItem(item.get());
    item_ = std::move(item);
}

bool MPerReadRequest::isNextPageLinkText(const CString& raw) {
    CString text = raw;
    text.Trim();
    if (text.GetLength() > 7 || text.IsEmpty()) return false;
    if (text == u">") return true;
    static constexpr std::u16string_view first = u"下后>";
    static constexpr std::u16string_view second = u"一页章条节>";
    int wide = 0;
    for (int i = 0; i + 1 < text.GetLength(); ++i) {
        if (text[i] >= 0x100 && ++wide > 5) break;
        if (first.find(text[i]) != std::u16string_view::npos && second.find(text[i + 1]) != std::u16string_view::npos)
            return true;
    }
    return false;
}

void MPerReadRequest::notifyPreRead(MZVPage* owner, const CString& url) {
    if (!owner) return;
    auto* notice = new MPreReadNotice{owner, url, 1};
    owner->addRef();  // the UI thread gives it back with the record
    if (IUIApp::instance().postCommand(cmd::kPreReadDone, commandArgument<cmd::kPreReadDone>(notice), nullptr) < 0) {
        owner->release();
        delete notice;
    }
}

void MPerReadRequest::preReadLink(const Record& record) {
    MResourceSettings& settings = MResourceSettings::global();
    if (settings.preReadOff.load() || record.url.StartsWithNoCase(u"ext:")) return;
    // Links from pages reach only web addresses.
    if (!isFetchableUrl(record.url)) return;
    MCacheEngine* cache = activeCacheEngine();
    if (!cache) return;
    CString fetched = record.url;
    int hash = fetched.ReverseFind(u'#');
    if (hash > 0) fetched = fetched.Left(hash);
    if (MCacheRef existing = cache->findByUrl(fetched, true)) {
        notifyPreRead(record.owner, record.url);
        return;
    }
    MPerReadRequest* request = create();
    request->init(fetched, record.referrer, record.depth, record.owner);
    request->fragment_ = hash > 0 ? record.url.Mid(hash + 1) : CString();
    request->picture_ = record.picture;
    tovalib::MWorkQueue::instance()->post(request);
    request->release();
}

void MPerReadRequest::preReadDeck(const Options& options, const std::vector<MTag*>& tags, const CString& baseUrl,
                                  int depth) {
    if (MResourceSettings::global().preReadOff.load()) return;
    Url base = Url::fromString(baseUrl);
    const MTag* anchor = nullptr;
    for (const MTag* tag : tags) {
        if (!tag) continue;
        if (tag->id == MTag::kA && tag->kind != MTag::kText) {
            anchor = tag->kind == MTag::kStartTag ? tag : nullptr;
            continue;
        }
        if (tag->kind == MTag::kText) {
            if (anchor && options.links && isNextPageLinkText(tag->text())) {
                const CString& href = anchor->getAttr(u"href");
                if (!href.IsEmpty()) preReadLink({base.resolve(href), baseUrl, tag->text(), depth + 1, options.owner});
            }
            continue;
        }
        if (tag->id == MTag::kImg && options.images && (tag->kind == MTag::kStartTag || tag->kind == MTag::kEmptyTag)) {
            const CString& src = tag->getAttr(u"src");
            if (!src.IsEmpty()) preReadLink({base.resolve(src), baseUrl, u"img", depth + 1, options.owner, true});
        }
    }
}

bool MPerReadRequest::onComplete() {
    if (filePath_.IsEmpty() || url_.IsEmpty()) return false;
    MUsageStats::instance().recordHost(url_);
    notifyPreRead(owner_, url_);
    MResourceSettings& settings = MResourceSettings::global();
    if (settings.preReadOff.load()) return true;
    const int limit = settings.preReadDepth.load() + (settings.preReadImages.load() ? 1 : 0);
    if (depth_ >= limit) return true;
    CString type = contentType_;
    type.MakeLower();
    const bool wml = type.Find(u"/vnd.wap.wml") >= 0;
    if (!wml && type.Find(u"xhtml+xml") < 0) return true;

    std::string bytes;
    if (!item_ || !item_->readFile(bytes) || int64_t(bytes.size()) > kMaxBodyBytes) return true;
    MByteArrayStream stream(bytes.data(), int(bytes.size()), false);
    auto reader = MStreamDecoderRader::createReader(&stream, charsetOf(type));
    TagCollector collector;
    MTagPasterEx paster(reader.get(), &collector);
    paster.run();

    // A deck shows one card: the one the address names, else the first.
    std::vector<MTag*> card;
    bool inCard = !wml;
    bool cardSeen = false;
    for (auto& t : collector.tags) {
        if (wml && t->id == MTag::kCard) {
            if (t->kind == MTag::kStartTag && !cardSeen && (fragment_.IsEmpty() || t->getId() == fragment_)) {
                inCard = cardSeen = true;
            } else if (t->kind == MTag::kEndTag && inCard) {
                break;
            }
            continue;
        }
        if (inCard) card.push_back(t.get());
    }
    Options next;
    next.images = settings.preReadImages.load();
    next.links = depth_ < settings.preReadDepth.load();
    // The deck's own links are relative to where it came from.
    preReadDeck(next, card, finalUrl_.IsEmpty() ? url_ : finalUrl_, depth_);
    return true;
}
