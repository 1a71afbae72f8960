#include "document/local_bean.h"

#include <algorithm>
#include <climits>
#include <thread>

#include "platform/command_payloads.h"
#include "document/cache_access.h"
#include "document/cache_engine.h"
#include "document/loader_factory.h"
#include "document/resource_request.h"  // what the cache may show as a page
#include "document/tag_paster.h"
#include "document/wml_deck.h"
#include "support/text_decoder.h"
#include "net/cookies.h"
#include "net/download_record.h"
#include "net/http_connection.h"
#include "net/http_request_info.h"
#include "net/request_params.h"
#include "net/server_config.h"
#include "net/service_context.h"
#include "net/usage_stats.h"
#include "net/user_agent.h"
#include "platform/sync.h"
#include "render/image.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/text_codec.h"
#include "support/url.h"

namespace {

std::atomic<int64_t> pageBytesCap{MLocalBeanEx::kMaxPageBytes};
std::atomic<int> pageTimeCap{MLocalBeanEx::kPageTimeMs};

bool contains(const CString& s, const char16_t* part) { return s.Find(part) >= 0; }

CString lowered(CString s) {
    s.MakeLower();
    return s;
}

// The text after "charset=" of a lower-cased content type, when it is not
// at the very start (as the cache and the transports record it).
CString charsetOf(const CString& contentType) {
    int at = contentType.Find(u"charset=");
    if (at < 1) return CString();
    CString cs = contentType.Mid(at + 8);
    int end = cs.FindOneOf(u"; ");
    if (end >= 0) cs = cs.Left(end);
    cs.Trim();
    return cs;
}

CString withoutFragment(const CString& url, CString* fragment) {
    int hash = url.ReverseFind(u'#');
    if (hash > 0) {
        if (fragment) *fragment = url.Mid(hash + 1);
        return url.Left(hash);
    }
    if (fragment) fragment->Empty();
    return url;
}

void log(const char16_t* format, const CString& text) { MLog::instance()->printf(format, text); }

}  // namespace

// ---- the job ------------------------------------------------------------------

MLocalBeanEx* MLocalBeanEx::create() { return new MLocalBeanEx(); }

MLocalBeanEx::MLocalBeanEx() : MLoadJob(true) {}

MLocalBeanEx::~MLocalBeanEx() {
    loader_.reset();
    source_.reset();
}

int MLocalBeanEx::startedJobs() { return runningLoadJobs().load(); }

void MLocalBeanEx::setPageLimits(int64_t bytes, int timeMs) {
    pageBytesCap.store(bytes > 0 ? bytes : kMaxPageBytes);
    pageTimeCap.store(timeMs > 0 ? timeMs : kPageTimeMs);
}

int MLocalBeanEx::loadTimeMs() const { return pageTimeCap.load(); }

void MLocalBeanEx::onCancelLocked() {
    if (loader_) loader_->cancel();
}

void MLocalBeanEx::setSource(std::unique_ptr<MInputStream> source, MHttpConnection* connection) {
    MLoadJob::setSource(std::move(source), connection, pageBytesCap.load());
}

std::unique_ptr<MHttpConnection> MLocalBeanEx::takeConnection() {
    std::lock_guard<std::mutex> g(lock_);
    // Only a connection nothing has read body bytes from. (The job counts
    // as cancelled once it hands the answer on: a cancelled connection
    // fails its first read, and the download asks again.)
    if (!connection_ || source_.get() != connection_ || body_.delivered() != 0) return nullptr;
    std::unique_ptr<MHttpConnection> c(connection_);
    (void)source_.release();
    connection_ = nullptr;
    body_.reset(nullptr, &response_, pageBytesCap.load());
    return c;
}

void MLocalBeanEx::onTimeUsedUp() {
    MLog::instance()->printf(u"[MLocalBeanEx] page time used up\n");
    timeUsedUp_.store(true);
}

void MLocalBeanEx::load() {
    request_.refererPageInfo.Empty();
    request_.refererPageInfoCopy.Empty();
    const auto begin = begin_ = std::chrono::steady_clock::now();

    if (!cancelled()) {
        if (serveDeckInHand()) {
            log(u"[MLocalBeanEx] card of the deck in hand [%s]\n", request_.url);
        } else if (serveFromCache()) {
            log(u"[MLocalBeanEx] page from the cache [%s]\n", request_.url);
        } else if (request_.isLocalFile()) {
            if (observer_) {
                observer_->setStatusText(u"Read the file");
                observer_->setProgress(100);
                observer_->setProgressCount(0);
            }
            // A file that cannot be read goes on to the error page, which
            // shows the reason; cancelling here would show nothing at all.
            loadLocalFile();
        } else {
            MUsageStats::instance().recordHost(request_.url);
            connect();
        }
    }
    if (!(cancelled() && request_.background)) createLoader();
    // Only a connection has anything to stop; stream sources ignore a close.
    cutConnection();
    if (timed_) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        NetStats::global().add(ms.count());
        // A page the network answered: its wait for the answer and its whole load.
        if (answerMs_ >= 0) MUsageStats::instance().addWapLoad(answerMs_, ms.count());
    }
}

bool MLocalBeanEx::serveFromCache() {
    MCacheEngine* cache = activeCacheEngine();
    if (!cache) return false;
    // Items are keyed by the address as fetched, which never has a fragment.
    const CString asked = request_.urlWithoutFragment();
    MCacheRef item = cache->findByUrl(asked, true);
    if (!item) return false;
    log(u"[MLocalBeanEx] cache entry [%s]\n", request_.url);
    item->touch();
    for (int waits = 0; item->status() == MCacheInfo::kStatusNew || item->status() == MCacheInfo::kStatusFetching;
         ++waits) {
        if (waits == kCacheWaits || cancelled()) return false;
        platform::sleepMs(kCacheWaitMs);
    }
    if (item->status() != 200) {
        response_.status = item->status();
        return false;
    }
    // A fetch waited for that was redirected now answers for the address it
    // ended on, and one made for a picture may not be kept at all: the page
    // is fetched as asked.
    if (item->deleted() || item->url() != asked) return false;
    const CString type = lowered(item->contentType());
    if (!MFileDataResourceRequest::isPageType(type) && !contains(type, u"image/")) return false;
    std::string data;
    if (!item->readFile(data) || data.empty()) {
        response_.status = MCacheInfo::kStatusNoData;
        return false;
    }
    if (int64_t(data.size()) > pageBytesCap.load()) return false;
    const int n = int(data.size());
    setSource(std::make_unique<MByteArrayStream>(data.data(), n, true), nullptr);
    response_.status = 200;
    direct_ = 1;
    response_.contentLength = n;
    response_.contentType = type;
    // The item answers for this address alone: it is the page's base.
    response_.url = asked;
    response_.anchor = request_.fragment();
    response_.charset = charsetOf(type);
    fromCache_ = true;
    return true;
}

bool MLocalBeanEx::serveDeckInHand() {
    const std::shared_ptr<const std::vector<uint8_t>> deck = request_.deckBytes;
    if (!deck || deck->empty() || int64_t(deck->size()) > std::min<int64_t>(pageBytesCap.load(), INT_MAX)) return false;
    setSource(std::make_unique<MByteArrayStream>(deck->data(), int(deck->size()), true), nullptr);
    response_.status = 200;
    direct_ = 1;
    response_.contentLength = int(deck->size());
    response_.contentType = lowered(request_.deckType);
    response_.url = withoutFragment(request_.url, &response_.anchor);
    response_.charset = charsetOf(response_.contentType);
    return true;
}

bool MLocalBeanEx::loadLocalFile() {
    MLog::instance()->printf(u"Analysis of local pages\n");
    auto stream = std::make_unique<MStreamReader>();
    const int64_t cap = std::min<int64_t>(pageBytesCap.load(), INT_MAX);
    // The fragment names a place in the file, not a part of its name.
    CString path;
    Url::stripFileScheme(request_.urlWithoutFragment(), path);
    if (!stream->openFileStream(path, int(cap))) {
        response_.message = u"File open failure";
        return false;
    }
    setSource(std::move(stream), nullptr);
    direct_ = 1;
    response_.status = 200;
    // The page's own address is the base of its relative links and images.
    response_.url = withoutFragment(request_.url, &response_.anchor);
    // A deck read from a file is a deck as one fetched would be: its
    // variables and events work the same.
    if (lowered(path).EndsWith(u".wml")) response_.contentType = u"text/vnd.wap.wml";
    return true;
}

void MLocalBeanEx::connect() {
    if (cancelled()) return;
    if (observer_) {
        observer_->setStatusText(u"Connecting*");
        observer_->setProgress(0);
        observer_->setProgressCount(0);
    }
    if (!sendRequest()) cancelSelf();
}

void MLocalBeanEx::addClientHeaders(HttpHeaders& headers) {
    headers.addNameValue(u"imei", MRequestParams::getOrEmpty(u"imei"));
    headers.addNameValue(u"imsi", MRequestParams::getOrEmpty(u"imsi"));
    headers.addNameValue(u"version", MRequestParams::getOrEmpty(u"ver"));
    headers.addNameValue(u"product_id", MRequestParams::getOrEmpty(u"dn"));
    headers.addNameValue(u"vendor", u"VORLA");
    headers.addNameValue(u"orig_client", MRequestParams::getOrEmpty(u"platform"));
}

std::string MLocalBeanEx::buildPostData(const NameValueList& fields) {
    std::string out;
    for (int i = 0; i < fields.count(); ++i) {
        if (i) out += '&';
        out += urlEncode(fields.nameAt(i).view()).toUtf8();
        out += '=';
        out += urlEncode(fields.valueAt(i).view()).toUtf8();
    }
    MLog::instance()->printf(u"post data[%s]\n", out);
    return out;
}

bool MLocalBeanEx::buildMultipart(const NameValueList& fields, const NameValueList& files, std::string& out,
                                  std::string& boundary) {
    // Each part's head and content first: the boundary must be a line that
    // no content holds, or a value could end its part early.
    std::vector<std::pair<std::string, std::string>> parts;
    for (int i = 0; i < fields.count(); ++i)
        parts.emplace_back(
            "Content-Disposition: form-data; name=\"" + urlEncode(fields.nameAt(i).view()).toUtf8() + "\"\r\n\r\n",
            fields.valueAt(i).toUtf8());
    for (int i = 0; i < files.count(); ++i) {
        std::string bytes;
        if (!fileReadAll(files.valueAt(i), bytes, kMaxUploadBytes)) return false;
        // Only the file's own name goes out, never the local folders.
        CString leaf = files.valueAt(i);
        int cut = std::max(leaf.ReverseFind(u'\\'), leaf.ReverseFind(u'/'));
        if (cut >= 0) leaf = leaf.Mid(cut + 1);
        parts.emplace_back("Content-Disposition: form-data; name=\"" + files.nameAt(i).toUtf8() + "\"; filename=\"" +
                               leaf.toUtf8() + "\"\r\nContent-Type: image/gif\r\n\r\n",
                           std::move(bytes));
    }
    boundary = kBoundary;
    auto inContent = [&] {
        for (const auto& part : parts)
            if (part.second.find(boundary) != std::string::npos) return true;
        return false;
    };
    for (unsigned n = 0; inContent(); ++n) boundary = kBoundary + std::to_string(n);
    out.clear();
    for (const auto& part : parts) out += "--" + boundary + "\r\n" + part.first + part.second + "\r\n";
    out += "--" + boundary + "--\r\n";
    return true;
}

bool MLocalBeanEx::sniffMobile(MInputStream& in, bool readAll, std::string& out, bool& gbk) {
    out.clear();
    gbk = false;
    bool mobile = false;
    // The tests read text: a UTF-16 page (it starts with a byte-order mark)
    // is looked at without its zero bytes. Every byte read is kept in out.
    std::string text;
    bool utf16 = false;
    while (out.size() < size_t(kSniffBytes)) {
        uint8_t b = 0;
        if (in.read(&b, 1) != 1) break;
        out += char(b);
        if (out.size() == 2) {
            const auto b0 = uint8_t(out[0]), b1 = uint8_t(out[1]);
            if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
                utf16 = true;
                text.clear();
                continue;
            }
        }
        if (utf16 && b == 0) continue;
        text += char(b);
        if (b != '>' || mobile) continue;
        size_t enc = text.find("encoding");
        if (enc != std::string::npos && enc >= 1) {
            std::string rest = text.substr(enc);
            for (char& c : rest) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            if (rest.find("gbk") != std::string::npos || rest.find("gb2312") != std::string::npos) gbk = true;
        }
        if (text.find("<?") != std::string::npos || text.find("xhtml-mobile10.dtd") != std::string::npos) {
            mobile = true;
            if (!readAll) break;
        }
    }
    return mobile;
}

namespace {

// Keeps every byte read from the inner stream, up to a cap.
class RecordingStream : public MInputStream {
public:
    RecordingStream(MInputStream& inner, std::string& out, int64_t cap) : inner_(inner), out_(out), cap_(cap) {}
    int read(uint8_t* buffer, int count) override {
        if (int64_t(out_.size()) >= cap_) return kStreamEnd;
        const int n = inner_.read(buffer, int(std::min<int64_t>(count, cap_ - int64_t(out_.size()))));
        if (n > 0) out_.append(reinterpret_cast<const char*>(buffer), size_t(n));
        return n;
    }

private:
    MInputStream& inner_;
    std::string& out_;
    int64_t cap_;
};

}  // namespace

int MLocalBeanEx::followPayElement(MInputStream& in, const CString& charset, MZoneListener* observer,
                                   std::string& readBytes) {
    readBytes.clear();
    RecordingStream recorder(in, readBytes, pageBytesCap.load());
    std::unique_ptr<MStreamDecoderRader> decoder = MStreamDecoderRader::createReader(&recorder, charset);
    if (!decoder) return 0;
    WmlDeck deck;
    {
        MWAPTagRouter router(&deck);
        MTagPasterEx paster(decoder.get(), &router);
        paster.run();
        router.finish();
    }
    std::vector<WmlCard*> cards{&deck.defaultCard()};
    for (int i = 0; i < deck.cardCount(); ++i) cards.push_back(deck.cardAt(i));
    for (WmlCard* card : cards)
        for (int i = 0; i < card->tagCount(); ++i) {
            const MTag* tag = card->tagAt(i);
            if (tag->id != MTag::kZvf || tag->kind == MTag::kEndTag || tag->getAttr(u"type") != CString(u"pay_mid_url"))
                continue;
            const CString value = tag->getAttr(u"value");
            if (value.IsEmpty() || !observer) return 0;
            MPageRequest next;
            next.url = value;
            next.fetchMode = fetch_mode::kProxied;
            observer->loadRequest(&next);
            return 1;
        }
    return 0;
}

int MLocalBeanEx::sendRequest() {
    MHttpRequestInfo req;
    // The connection reads the record while the body streams: it lives as
    // long as the job.
    MHttpResponseInfo& resp = *httpResponse_;
    resp.reset();
    req.collectHeaders = true;
    req.url = request_.urlWithoutFragment();
    log(u"[MLocalBeanEx] request [%s]\n", req.url);
    if (request_.sendsReferer()) req.referer = request_.refererUrl;
    if (!request_.noCacheMark.IsEmpty()) req.add(u"Cache-Control: no-cache");
    req.add(u"Accept-Encoding: gzip;q=1.0,identity;q=0.8");

    MOutputStream body(1024);
    bool hasBody = false;
    if (request_.contentType.CompareNoCase(u"multipart/form-data") == 0) {
        std::string bytes, boundary;
        if (!buildMultipart(request_.postFields, request_.uploadFiles, bytes, boundary)) {
            response_.message = u"File open failure";
            return 0;
        }
        req.add(CString(u"Content-Type: multipart/form-data; boundary=") + CString::fromUtf8(boundary));
        body.write(bytes.data(), int(bytes.size()));
        hasBody = true;
    } else if (request_.method.CompareNoCase(u"post") == 0 && request_.postFields.count() > 0) {
        // One header line, without a line break of its own: a stray CR LF
        // would end the request head early.
        req.add(u"Content-Type: application/x-www-form-urlencoded");
        std::string bytes = buildPostData(request_.postFields);
        body.write(bytes.data(), int(bytes.size()));
        hasBody = true;
    }

    if (request_.fetchMode == fetch_mode::kDirectClientId) addClientHeaders(req);
    usedSocket_ = request_.refererUrl.IsEmpty() || req.url.Find(u"https") == 0 || hasBody;
    req.requestKind = request_kind::kDirectPage;
    MHttpConnection* conn = usedSocket_ ? newSocketConnection() : newWinInetConnection();
    if (!conn) return 0;
    // (A cancel that came before the connection existed cuts it here.)
    setSource(std::unique_ptr<MInputStream>(conn), conn);
    const int ok = conn->execute(observer_, &req, &resp, hasBody ? &body : nullptr);
    timed_ = true;
    if (ok)
        answerMs_ =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin_).count();
    // The page's time ran out while the server held the request: it did
    // not answer in time, whatever the cut transport says.
    if (!ok && timeUsedUp_.load() && resp.status < 0 && resp.status != kHttpCertRefused)
        resp.status = kHttpServerSilent;
    const CString contentType = lowered(resp.contentType);

    // The pay step: a pay page hands its next address to the service. The
    // bytes it read are the page's when it is not one.
    std::string payBytes;
    bool payRead = false;
    if (ok && request_.fetchMode == fetch_mode::kDirectClientId && contentType.Find(u"/html") >= 1) {
        if (followPayElement(*conn, resp.charset, observer_, payBytes)) {
            cancelSelf();
            return 1;
        }
        payRead = true;
        body_.setPrefix(payBytes);
    }
    if (!ok) {
        setSource(nullptr, nullptr);
    } else if (resp.status == 413) {
        cancelSelf();
        DownloadRecord record;
        record.url = req.url;
        record.cookies = Cookies::getForUrl(req.url);
        record.referer = req.referer;
        if (observer_) observer_->sendCommand(cmd::kStartDownload, commandArgument<cmd::kStartDownload>(&record));
    } else if (resp.status == 200 || resp.status == 206) {
        // Only these are a page or a file: a redirect the transport did not
        // follow (to an address that is no web page) ends on the error page.
        if (resp.status == 206) log(u"[MLocalBeanEx] only part of the page came (206) [%s]\n", req.url);
        if (contains(contentType, u"application/vnd.wap.wmlc")) {
            IUIApp::instance().setStatusText(u"ext:cmd:msgbox:VORLA yet support the browser page", 0);
            cancelSelf();
        } else if (contains(contentType, u"/vnd.wap.wml") || contains(contentType, u"image/")) {
            direct_ = 1;
        } else if (contains(contentType, u"/xhtml+html") || contains(contentType, u"text/html") ||
                   contains(contentType, u"application/xhtml+xml") || contains(contentType, u"/vnd.wap.xhtml+xml")) {
            std::string sniffed;
            bool gbk = false;
            const bool modeFour = request_.fetchMode == fetch_mode::kDirectWap;
            MByteArrayStream replay(payBytes.data(), int(payBytes.size()), false);
            const bool mobile =
                sniffMobile(payRead ? static_cast<MInputStream&>(replay) : *conn, modeFour, sniffed, gbk);
            if (gbk) resp.charset = u"gbk";
            // The sniffed bytes are part of the page: the loader reads them first.
            body_.setPrefix(payRead ? std::move(payBytes) : std::move(sniffed));
            // A request whose body has gone out is never sent again: its
            // answer is shown as it comes.
            if (mobile || modeFour || hasBody || !serviceConfigured()) {
                direct_ = 1;
            } else {
                handBackThroughService();
            }
        } else if (contains(contentType, u"/html") || contains(contentType, u"/xhtml+xml")) {
            if (hasBody || !serviceConfigured())
                direct_ = 1;
            else
                handBackThroughService();
        } else {
            handOverDownload(resp, contentType);
        }
    }
    if (!cancelled()) fillResponse(resp, contentType);
    return 1;
}

// With no service to hand a desktop page to, the window would only fetch it
// again directly: the answer in hand is shown instead.
bool MLocalBeanEx::serviceConfigured() { return IAppContext::instance().serverConfig().configured(); }

void MLocalBeanEx::handBackThroughService() {
    cancelSelf();
    request_.fetchMode = fetch_mode::kProxiedCookies;
    if (observer_) observer_->loadRequest(&request_);
}

void MLocalBeanEx::handOverDownload(const MHttpResponseInfo& resp, const CString& contentType) {
    request_.background = 1;
    cancelSelf();
    if (!observer_) return;
    DownloadRecord record;
    record.url = resp.finalUrl.IsEmpty() ? request_.urlWithoutFragment() : resp.finalUrl;
    record.cookies = Cookies::getForUrl(record.url);
    record.referer = request_.sendsReferer() ? request_.refererUrl : CString();
    record.contentType = contentType;
    resp.attachmentFileName(record.fileName);
    // A whole file of known length from a server that serves ranges: the
    // download goes on reading this answer (its first bytes are the file's
    // first), and asks for ranges only for what it does not deliver.
    if (resp.status == 200 && resp.contentLength > 0 && resp.rangesBytes && !resp.chunked && !resp.encoded &&
        !resp.gzip) {
        std::unique_ptr<MHttpConnection> connection = takeConnection();
        if (connection) {
            connection->detachListener();
            record.answer = std::make_shared<DownloadAnswer>();
            record.answer->connection = std::move(connection);
            record.answer->response = resp;
        }
    }
    log(u"[MLocalBeanEx] download [%s]\n", record.url);
    IUIApp::instance().handleCommand(cmd::kDownloadCheck, commandArgument<cmd::kDownloadCheck>(&record), observer_);
}

void MLocalBeanEx::fillResponse(const MHttpResponseInfo& resp, const CString& contentType) {
    const CString asked = request_.urlWithoutFragment();
    if (resp.finalUrl.IsEmpty() || resp.finalUrl == asked) {
        response_.anchor = request_.fragment();
        response_.url = asked;
    } else {
        response_.url = withoutFragment(resp.finalUrl, nullptr);
        response_.anchor.Empty();
    }
    // Seconds, at most the cache's 30 days, so later sums cannot wrap.
    response_.maxAge = int32_t(std::clamp<int64_t>(resp.maxAge(), 0, MCacheInfo::kMaxAge));
    response_.charset = resp.charset;
    response_.contentLength = resp.gzip ? -1 : int32_t(std::clamp<int64_t>(resp.contentLength, -1, INT32_MAX));
    response_.contentType = contentType;
    response_.status = resp.status;
    response_.certProblem = resp.certProblem;
    if (resp.status == 206) response_.incomplete = true;
}

void MLocalBeanEx::createLoader() {
    const CString& type = response_.contentType;
    MPageLoaderFactory::Kind kind = MPageLoaderFactory::kError;
    bool hasSource;
    {
        std::lock_guard<std::mutex> g(lock_);
        hasSource = source_ != nullptr;
    }
    if (hasSource && response_.status == 200 && !request_.forcesErrorPage() && !MPageLoaderFactory::errorPageSwitch()) {
        if (contains(type, u"image/"))
            kind = MPageLoaderFactory::kImage;
        else if (direct_ == 1 || contains(type, u"/vnd.wap.wml") || type.Find(u"/html") >= 1)
            kind = MPageLoaderFactory::kMarkup;
    }
    IPageLoader* loader = MPageLoaderFactory::create(kind);
    if (!loader) {
        MLog::instance()->printf(u"[MLocalBeanEx] no page loader of kind %d\n", int(kind));
        return;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        loader_.reset(loader);
    }
    if (cancelled()) return;
    loader->load(&response_, hasSource ? &body_ : nullptr, observer_, &request_);
}
