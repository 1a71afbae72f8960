// IPv4 name lookup (see resolve.h): inet_pton for dotted text, getaddrinfo
// with AF_INET otherwise on a detached helper thread that the caller waits
// for with a time limit, and a map from name to address under a mutex.
#include "platform/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

// Pages can name any number of hosts; the cache starts afresh when full
// rather than growing with every name a page ever linked to.
constexpr size_t kMaxCached = 512;

struct Cache {
    std::mutex lock;
    std::unordered_map<std::string, std::string> map;
};

Cache& cache() {
    static Cache* c = new Cache();  // never destroyed, like the registry
    return *c;
}

}  // namespace

bool isDottedIPv4(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    char buf[16];
    text.copy(buf, text.size());
    buf[text.size()] = 0;
    in_addr a;
    return inet_pton(AF_INET, buf, &a) == 1;
}

namespace {

std::string systemLookup(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return {};
    std::string out;
    for (addrinfo* a = res; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        char text[INET_ADDRSTRLEN];
        auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) {
            out = text;
            break;
        }
    }
    freeaddrinfo(res);
    return out;
}

std::atomic<LookupFunction> g_lookup{&systemLookup};

void remember(const std::string& name, const std::string& address) {
    if (address.empty()) return;
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    if (c.map.size() >= kMaxCached) c.map.clear();
    c.map.emplace(name, address);
}

// What the helper thread and the waiting caller share; whichever finishes
// last frees it.
struct Pending {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::string address;
};

}  // namespace

std::string resolveIPv4(std::string_view host, int timeoutMs) {
    if (host.empty() || host.size() > 253 || host.find('\0') != std::string_view::npos) return {};
    if (isDottedIPv4(host)) return std::string(host);
    std::string name(host);
    {
        Cache& c = cache();
        std::lock_guard<std::mutex> g(c.lock);
        auto it = c.map.find(name);
        if (it != c.map.end()) return it->second;
    }
    auto pending = std::make_shared<Pending>();
    LookupFunction lookup = g_lookup.load();
    try {
        std::thread([pending, name, lookup] {
            std::string address = lookup(name);
            remember(name, address);
            std::lock_guard<std::mutex> g(pending->lock);
            pending->address = std::move(address);
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: look up on this one, without a limit.
        std::string address = lookup(name);
        remember(name, address);
        return address;
    }
    std::unique_lock<std::mutex> g(pending->lock);
    pending->done.wait_for(g, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                           [&] { return pending->finished; });
    return pending->finished ? pending->address : std::string();
}

CString resolveIPv4(const CString& host, int timeoutMs) {
    return CString::fromUtf8(resolveIPv4(host.toUtf8(), timeoutMs));
}

void setLookupFunctionForTesting(LookupFunction fn) { g_lookup.store(fn ? fn : &systemLookup); }

void clearResolveCache() {
    Cache& c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    c.map.clear();
}

}  // namespace platform
