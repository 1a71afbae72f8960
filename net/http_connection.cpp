// The exchange entry shared by both transports: the throttled network check,
// the live-connection list and the timing per request kind.
//
// The check runs under its own lock, so a thread that arrives during a probe
// waits for it and then finds the check fresh. The live list has its own
// lock, never held together with the check lock. Ticks are 32-bit
// milliseconds compared by unsigned difference, so their wrap is harmless.
#include "net/http_connection.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "net/user_agent.h"
#include "platform/clock.h"
#include "support/shell_services.h"

namespace {

struct CheckState {
    std::mutex lock;
    // The first exchange always checks: the last check lies 4000 ms back.
    uint32_t lastCall = platform::tickCount() - 4000;
    std::mutex urlLock;  // the probe runs under `lock`, so the URL has its own
    CString probeUrl;
};

CheckState& check() {
    static CheckState* s = new CheckState;  // used by threads that may outlive static destruction
    return *s;
}

struct LiveList {
    std::mutex lock;
    std::vector<const MHttpConnection*> items;
};

LiveList& live() {
    static LiveList* l = new LiveList;
    return *l;
}

}  // namespace

MHttpConnection::~MHttpConnection() {
    LiveList& l = live();
    std::lock_guard<std::mutex> g(l.lock);
    l.items.erase(std::remove(l.items.begin(), l.items.end(), this), l.items.end());
}

int MHttpConnection::execute(MZoneListener* listener, MHttpRequestInfo* request, MHttpResponseInfo* response,
                             const Ibuf* body) {
    if (!request || !response) return 0;
    if (listener) listener->setStatusDetail(u"init");
    {
        CheckState& c = check();
        std::lock_guard<std::mutex> g(c.lock);
        uint32_t nowTick = platform::tickCount();
        uint32_t since = nowTick - c.lastCall;
        c.lastCall = nowTick;
        if (since > kCheckIntervalMs) {
            if (since > kResetAfterMs) IConnectionManager::instance().reset();
            if (probeNetwork() == 0) {
                response->status = kHttpNetworkDown;
                return 0;
            }
        }
    }
    {
        LiveList& l = live();
        std::lock_guard<std::mutex> g(l.lock);
        l.items.push_back(this);
    }
    if (listener) listener->setStatusDetail(nullptr);
    uint32_t start = platform::tickCount();
    if (send(listener, request, response, body) != 1) return 0;
    int kind = request->requestKind;
    if (request_kind::isTimed(kind)) {
        uint32_t ms = platform::tickCount() - start;
        response->elapsed = ms;
        NetStats::global().addSample(kind, ms);
    }
    return 1;
}

int MHttpConnection::probeNetwork() {
    uint32_t start = platform::tickCount();
    int state = IConnectionManager::instance().state(true);
    uint32_t asked = platform::tickCount() - start;
    CString url;
    url = probeUrl();
    if (state == 2 && ProxyAddress::global().inUse()) {
        NetStats::global().setStateWait(asked);
        if (!url.IsEmpty()) {
            MHttpConnection* conn = newSocketConnection();
            if (conn) {
                MHttpRequestInfo req;
                MHttpResponseInfo resp;
                req.timeout = 30000;
                req.requestKind = request_kind::kUntimed;
                req.url = url.Find(u"://") < 0 ? u"http://" + url : url;
                if (conn->send(nullptr, &req, &resp, nullptr) == 1) {
                    uint8_t buf[40];
                    conn->read(buf, sizeof buf);
                }
                conn->cancel();
                delete conn;
            }
        }
        NetStats::global().setProbeTime(platform::tickCount() - start);
    }
    return state;
}

void MHttpConnection::setProbeUrl(const CString& url) {
    CheckState& c = check();
    std::lock_guard<std::mutex> g(c.urlLock);
    c.probeUrl = url;
}

CString MHttpConnection::probeUrl() {
    CheckState& c = check();
    std::lock_guard<std::mutex> g(c.urlLock);
    return c.probeUrl;
}

bool MHttpConnection::isLive(const MHttpConnection* c) {
    LiveList& l = live();
    std::lock_guard<std::mutex> g(l.lock);
    return std::find(l.items.begin(), l.items.end(), c) != l.items.end();
}

size_t MHttpConnection::liveCount() {
    LiveList& l = live();
    std::lock_guard<std::mutex> g(l.lock);
    return l.items.size();
}

void MHttpConnection::resetNetworkCheck(uint32_t agoMs) {
    CheckState& c = check();
    std::lock_guard<std::mutex> g(c.lock);
    c.lastCall = platform::tickCount() - agoMs;
}
