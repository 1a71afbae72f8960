/*
 * Runs the resource update and keeps resource files on disk. A run loops: prepareRequest picks a
 * target from the store's site list or from the last reply, post sends it, and handleResponse
 * gives the answer to the store and notes a next URL. The response body is read from the
 * connection that post opened, so handleResponse must follow post before setConnection is called
 * again. cancel may come from another thread and shares just the connection, under its lock, and
 * the stop flag with the run. MCachedFile is independent of this and turns names into paths inside
 * its folder before it touches a file.
 */
#include "net/res_thread.h"
#include "profile/user_settings.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "net/request_params.h"
#include "net/server_param_store.h"
#include "net/service_context.h"
#include "support/file_utils.h"
#include "support/log.h"
#include "support/shell_services.h"
#include "support/text_codec.h"

MResThread::~MResThread() = default;

void MResThread::run() {
    runOnce();
    // Comes after every return from runOnce, a cancelled run included.
    store_.refreshOver();
}

void MResThread::cancel() {
    // The flag is set before the lock is taken. Either the connection is already in place and is
    // cancelled here, or setConnection installs it later and sees the flag.
    requestStop();
    std::lock_guard<std::mutex> g(connectionLock_);
    if (connection_) connection_->cancel();
}

void MResThread::setConnection(MHttpConnection* connection) {
    // Declared before the guard and so destroyed after it: the old connection is closed with the
    // lock already released, and cancel never waits for that.
    std::unique_ptr<MHttpConnection> old;
    std::lock_guard<std::mutex> g(connectionLock_);
    old.swap(connection_);
    connection_.reset(connection);
    // A cancel that came while there was no connection still stops this one.
    if (connection_ && stopRequested()) connection_->cancel();
}

void MResThread::runOnce() {
    if (stopRequested()) return;
    for (;;) {
        MPBRequest request;
        request.requestTime = store_.now();
        if (!prepareRequest(request)) return;
        // A request gets two attempts, each on a new connection. A refused answer counts as a
        // failed attempt just as a failed post does. After two failures the loop goes on to the
        // next target.
        for (int attempt = 0; attempt < 2 && !stopRequested(); ++attempt) {
            setConnection(nullptr);
            if (post(request) && handleResponse(request)) break;
        }
        setConnection(nullptr);
        if (stopRequested()) return;
        if (posts_ >= kMaxPostsPerRun) {
            MLog::instance()->printf(u"resource update: %d posts in one run, the rest waits\n", posts_);
            return;
        }
    }
}

void MResThread::addResourceState(MPBRequest& request, const CString& code) {
    CString summary;
    if (!store_.getString(code, summary)) return;  // codes the store does not hold are not reported
    MPBKeyValue* kv = request.res_state.Add();
    kv->key = code;
    kv->value = summary;
}

bool MResThread::prepareRequest(MPBRequest& request) {
    if (!nextUrl_.IsEmpty()) {
        request.targetUrl = nextUrl_;
        // Emptied on use, so a next URL is followed once per reply that names it. Such a request
        // carries no site name and no resource states.
        nextUrl_.Empty();
        return true;
    }
    const uint32_t now = request.requestTime;
    std::vector<CString> codes;
    // An entry with an empty lasupCode stands for a site, one with a code for a single resource.
    // The callback collects codes only; their states are fetched from the store after it has
    // returned.
    bool chosen = store_.withSites([&](MPBUsList& sites) {
        // A due site entry takes every resource entry of its site along.
        for (int i = 0; i < sites.items.size(); ++i) {
            MPBUsSite& site = sites.items.get(i);
            if (!site.lasupCode.IsEmpty() || !site.isDue(now)) continue;
            request.targetUrl = site.us_url;
            request.siteName = site.us_name;
            // Stamped before the post, so the time stands even if both attempts fail, and the next
            // pass of runOnce does not start from the old time.
            site.lasup = int32_t(now);
            // These resources go along whether or not they are due themselves; they are matched by
            // site name, not by URL.
            for (int k = 0; k < sites.items.size(); ++k) {
                MPBUsSite& res = sites.items.get(k);
                if (res.lasupCode.IsEmpty() || res.us_name != site.us_name) continue;
                res.lasup = int32_t(now);
                codes.push_back(res.lasupCode);
            }
            return true;
        }
        // Otherwise the due resource entries of the first due URL.
        for (int k = 0; k < sites.items.size(); ++k) {
            MPBUsSite& res = sites.items.get(k);
            if (res.lasupCode.IsEmpty() || !res.isDue(now)) continue;
            // The first due entry fixes the URL. With due entries for URLs A, B and A, this
            // request takes the first and third, and B keeps its old time for the next pass.
            if (request.targetUrl.IsEmpty()) {
                request.targetUrl = res.us_url;
                request.siteName = res.us_name;
            } else if (res.us_url != request.targetUrl) {
                continue;  // left for a later request
            }
            res.lasup = int32_t(now);
            codes.push_back(res.lasupCode);
        }
        return !request.targetUrl.IsEmpty();
    });
    for (const CString& code : codes) addResourceState(request, code);
    if (!chosen) {
        int64_t next = store_.withSites([&](MPBUsList& sites) { return sites.nextRefreshTime(now, kDefaultNext); });
        // The wait is turned from seconds into milliseconds and is at least a minute: 20 becomes
        // 60000, 1800 becomes 1800000.
        store_.armTimer(int(std::max<int64_t>(next, 60) * 1000));
        return false;
    }
    return true;
}

std::unique_ptr<MOutputStream> MResThread::buildRequest(MPBRequest& request) {
    // One snapshot serves all fields, so a write from another thread cannot mix old and new values
    // in one request. The pointer taken for "ua" below also points into this copy.
    NameValueList p = MRequestParams::global().snapshot();
    request.pack_info.sn = p.getOrEmpty(u"sn");
    request.pack_info.fr = p.getOrEmpty(u"platform");
    request.pack_info.ver = p.getOrEmpty(u"ver");
    request.pack_info.bid = p.getOrEmpty(u"bid");
    request.pack_info.pfid = p.getOrEmpty(u"pfid");
    request.pack_info.bseq = p.getOrEmpty(u"bseq");
    request.pack_info.ch = p.getOrEmpty(u"ch");
    request.mobile_info.imei = p.getOrEmpty(u"imei");
    // The user agent is kept under "cua" everywhere else; "ua" wins when set.
    const CString* ua = p.get(u"ua");
    request.mobile_info.ua = ua ? *ua : p.getOrEmpty(u"cua");
    request.mobile_info.imsi = p.getOrEmpty(u"imsi");
    request.mobile_info.sms_no = p.getOrEmpty(u"smsno");
    request.ext_param = p.getOrEmpty(u"ext_param");
    request.mobile_info.width = IUIApp::instance().getScreenWidth();
    request.mobile_info.height = IUIApp::instance().getScreenHeight();
    request.pop_flag = MUserSettings::instance().fields().nif;
    // gps_info and lbs_info keep their defaults: there is no position source.

    auto packet = std::make_unique<MOutputStream>(1024);
    // The twelve bytes not listed are zero. The header goes out as it is; only the serialized
    // request after it is scrambled.
    const uint8_t head[kHeaderSize] = {0x5B, 0x00, 0x01, 0xC6};
    packet->write(head, kHeaderSize);
    MOutputStream body(1024);
    MPBCoder coder(&body);
    request.serialize(coder);
    // Two bytes more than the body, for the scrambler's trailer. A 100-byte body gives a packet of
    // 16 + 102 = 118 bytes.
    std::string scrambled(size_t(body.size()) + 2, '\0');
    scrambleBlob(body.data(), reinterpret_cast<uint8_t*>(scrambled.data()), body.size());
    packet->write(scrambled.data(), int(scrambled.size()));
    return packet;
}

bool MResThread::post(MPBRequest& request) {
    std::unique_ptr<MOutputStream> packet = buildRequest(request);
    MHttpRequestInfo info;
    info.url = request.targetUrl;
    MHttpResponseInfo response;
    setConnection(newWinInetConnection());
    // Without a connection nothing was sent, so the attempt fails without being counted in posts_.
    if (!connection_) return false;
    posts_++;
    int ok = connection_->execute(nullptr, &info, &response, packet.get());
    return ok && response.status == 200;
}

bool MResThread::parseResponse(MInputStream& body, MPBResponse& response) {
    uint8_t head[kHeaderSize];
    // Bytes 0 and 3 decide, and they differ from those of the request header; the other bytes of
    // the header are not looked at.
    if (body.readFully(head, kHeaderSize) != kHeaderSize || head[0] != 0x5C || head[3] != 0xC8) return false;
    ByteBuffer rest;
    if (!body.copyTo(rest, kMaxResponse)) {
        MLog::instance()->printf(u"resource update: answer over %d bytes dropped\n", kMaxResponse);
        return false;
    }
    MByteArrayStream in(rest.data(), rest.size(), true);
    response.parseFrom(&in);  // a parse failure keeps what was read
    return true;
}

bool MResThread::handleResponse(MPBRequest& request) {
    (void)request;
    MPBResponse response;
    if (!connection_ || !parseResponse(*connection_, response)) return false;
    // Overwritten even when the reply names no URL; the empty value sends the next prepareRequest
    // back to the site list.
    nextUrl_ = response.us_url_next;
    IAppContext& context = IAppContext::instance();
    // An empty field means the reply has nothing new, so the context keeps its present value.
    if (!response.dn.IsEmpty()) context.setDDN(response.dn);
    if (!response.sn.IsEmpty()) context.setDSN(response.sn);
    if (!response.ext_param.IsEmpty()) context.setExtParam(response.ext_param);
    for (int i = 0; i < response.items.size(); ++i) store_.apply(response.items.get(i));
    // Saved once after all items are applied, rather than once per item.
    store_.save();
    return true;
}

// ---- resource files ----

void MCachedFile::setPath(const CString& folder) {
    // Trailing backslashes go because pathOf adds its own. A folder made up of backslashes alone
    // ends up empty, and pathOf then refuses every name.
    folder_ = folder;
    while (folder_.EndsWith(u"\\")) folder_.Truncate(folder_.GetLength() - 1);
    dirCreatePath(folder_);
}

namespace {

// Backslash-separated elements, none empty, "." or "..", no '/', ':' or
// control characters.
bool isRelativeInside(const CString& rel) {
    if (rel.IsEmpty()) return false;
    int start = 0;
    for (;;) {
        int end = rel.Find(u'\\', start);
        CString part = end < 0 ? rel.Mid(start) : rel.Mid(start, end - start);
        // A leading, doubled or trailing backslash shows up as an empty element: "img\a.png"
        // passes, while "\a.png", "img\\a.png" and "img\" do not.
        if (part.IsEmpty() || part == u"." || part == u"..") return false;
        for (char16_t c : part.view())
            if (c < 0x20 || c == u'/' || c == u':') return false;
        if (end < 0) return true;
        start = end + 1;
    }
}

}  // namespace

CString MCachedFile::pathOf(const CString& name) const {
    if (folder_.IsEmpty()) return CString();
    CString rel = name;
    if (name.StartsWith(u"file://")) {
        CString path = name.Mid(7);
        // The backslash belongs to the prefix, so with the folder "\Cache" a path in "\Cache2"
        // does not match.
        CString prefix = folder_ + u"\\";
        if (!path.StartsWith(prefix.view())) return CString();
        rel = path.Mid(prefix.GetLength());
    }
    return isRelativeInside(rel) ? folder_ + u"\\" + rel : CString();
}

bool MCachedFile::write(const CString& name, const Ibuf& buffer) {
    CString path = pathOf(name);
    if (path.IsEmpty()) {
        MLog::instance()->printf(u"cached file: refused name \"%s\"\n", name.c_str());
        return false;
    }
    return fileWrite(path, buffer.data(), buffer.size());
}

bool MCachedFile::read(const CString& name, ByteBuffer& buffer) {
    CString path = pathOf(name);
    std::string bytes;
    if (path.IsEmpty() || !fileReadAll(path, bytes, kMaxFile)) return false;
    buffer.clear();
    // An empty file is a successful read, whatever append returns for zero bytes.
    return buffer.append(bytes.data(), int(bytes.size())) || bytes.empty();
}

bool MCachedFile::remove(const CString& name) {
    CString path = pathOf(name);
    return !path.IsEmpty() && fileRemove(path);
}
