/*
 * Sends prepared request bytes through a CONNECT tunnel at the configured proxy, from one
 * background thread. enqueue copies the bytes into a queue and starts the thread when none is
 * running; run connects the tunnel, then waits for a signal or a quiet interval, flushing the
 * queue on the first and queueing a noop on the second. lock_ guards the queue, the target, the
 * socket pointer and the running state, while the slow socket calls run outside it. Replies are
 * read only to find a broken tunnel; their content is thrown away.
 */
#include "net/https_channel.h"
#include "profile/user_settings.h"

#include <algorithm>
#include <chrono>

#include "net/cookies.h"
#include "net/http_request_info.h"
#include "net/service_context.h"
#include "net/socket_connection.h"
#include "net/user_agent.h"
#include "platform/resolve.h"
#include "platform/socket.h"
#include "support/log.h"
#include "support/records.h"
#include "support/url.h"

namespace {

std::atomic<int> g_tunnelPort{MHttpsChannel::kTunnelPort};
std::atomic<int> g_secondMs{1000};

void channelLog(const std::string& text) { MLog::instance()->printf(u"[https channel] %s\n", CString::fromUtf8(text)); }

}  // namespace

MHttpsChannel& MHttpsChannel::instance() {
    static MHttpsChannel channel;
    return channel;
}

MHttpsChannel::~MHttpsChannel() { stop(); }

// Zero or a negative value restores the default, here and in setSecondMs. Both values are
// process-wide atomics, so they can change while the thread runs.
void MHttpsChannel::setTunnelPort(int port) { g_tunnelPort.store(port > 0 ? port : kTunnelPort); }
void MHttpsChannel::setSecondMs(int ms) { g_secondMs.store(ms > 0 ? ms : 1000); }
// A "second" of the channel lasts g_secondMs milliseconds: with that set to 10, 30 seconds become
// 300 ms. replyWaitMs keeps a floor under the result, so shortened seconds cannot cut reply waits
// below it.
int MHttpsChannel::secondsMs(int seconds) const { return seconds * g_secondMs.load(); }
int MHttpsChannel::replyWaitMs() const { return std::max(secondsMs(kReplyWaitSeconds), kMinReplyWaitMs); }

// A value outside 1 to 999 is ignored and the earlier interval stays. A wait already under way
// keeps its old length.
void MHttpsChannel::setNoopInterval(int seconds) {
    if (seconds >= 1 && seconds <= 999) noopSeconds_.store(seconds);
}

bool MHttpsChannel::running() const {
    std::lock_guard<std::mutex> g(lock_);
    return running_;
}

size_t MHttpsChannel::queued() const {
    std::lock_guard<std::mutex> g(lock_);
    return queue_.size();
}

int MHttpsChannel::enqueue(const uint8_t* header, int headerLength, const uint8_t* body, int bodyLength,
                           const CString& target) {
    std::string item;
    if (header && headerLength > 0) item.append(reinterpret_cast<const char*>(header), size_t(headerLength));
    if (body && bodyLength > 0) item.append(reinterpret_cast<const char*>(body), size_t(bodyLength));
    std::thread ended;
    {
        std::lock_guard<std::mutex> g(lock_);
        // A new target does not move a tunnel that is already up; connectTunnel reads it the next
        // time it connects. An empty target keeps the last one.
        if (!target.IsEmpty()) target_ = target;
        if (!item.empty()) queue_.push_back(std::move(item));
        if (!target.IsEmpty()) idleSeconds_.store(0);
        // Set even when no thread runs yet: the wait in run tests event_ first, so a new thread
        // flushes this item at once instead of sitting out an interval.
        event_ = true;
        if (!running_) {
            // A thread that ended on its own is joined before the next one
            // starts; it has nothing left to do but return.
            ended = std::move(thread_);
            running_ = true;
            stopFlag_.store(false);
        } else {
            cv_.notify_all();
            return 1;
        }
    }
    // Joined outside the lock, and before thread_ is used again. The move above left thread_
    // empty, which matters because assigning to a std::thread that is still joinable ends the
    // program.
    if (ended.joinable()) ended.join();
    std::lock_guard<std::mutex> g(lock_);
    thread_ = std::thread([this] { run(); });
    return 1;
}

void MHttpsChannel::stop() {
    std::thread t;
    {
        std::lock_guard<std::mutex> g(lock_);
        stopFlag_.store(true);
        event_ = true;
        cv_.notify_all();
        // Shutting the socket down wakes a worker blocked in a send or receive. The object itself
        // stays, since the worker may still hold a raw pointer to it.
        if (socket_) socket_->shutdown();
        t = std::move(thread_);
    }
    // The thread cannot join itself, so a stop called from the worker detaches instead.
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
        t.join();
    else if (t.joinable())
        t.detach();
}

bool MHttpsChannel::allowed() const {
    return MUserSettings::instance().fields().webacc != 0 && ProxyAddress::global().inUse();
}

// Called on the worker only, which is why the raw socket pointers in connectTunnel and flush stay
// valid: other threads shut the socket down but do not destroy it.
void MHttpsChannel::closeSocket() {
    std::unique_ptr<platform::MSocket> old;
    {
        std::lock_guard<std::mutex> g(lock_);
        old = std::move(socket_);
    }
    if (old) old->close();
}

bool MHttpsChannel::connectTunnel() {
    CString target;
    {
        std::lock_guard<std::mutex> g(lock_);
        target = target_;
    }
    if (target.IsEmpty()) return false;
    closeSocket();
    // "host:port": the whole text names the server (noop Host lines), the
    // part before the last ':' is what CONNECT asks for.
    const int colon = target.ReverseFind(u':');
    // With "example.com:8080" the host becomes "example.com"; the port sent in CONNECT is
    // g_tunnelPort, not 8080. A text with no colon, or with its only colon in front, is taken
    // whole.
    targetFull_ = target;
    targetHost_ = colon >= 1 ? target.Left(colon) : target;
    const ProxyAddress::Snapshot proxy = ProxyAddress::global().snapshot();
    auto socket = std::make_unique<platform::MSocket>();
    platform::MSocket* s = socket.get();
    {
        std::lock_guard<std::mutex> g(lock_);
        // The flag is tested under the same lock that publishes the socket, before the slow
        // connect. A concurrent stop therefore either is seen here or finds the socket and shuts
        // it down.
        if (stopFlag_.load()) return false;
        socket_ = std::move(socket);
    }
    const std::string address = platform::resolveIPv4(std::string_view(proxy.host.str()));
    if (address.empty() || !s->connect(address, proxy.port, MSocketConnection::kConnectTimeoutMs)) {
        channelLog("gateway not reached: " + (address.empty() ? std::string("no address") : s->lastError()));
        return false;
    }
    const std::string text =
        "CONNECT " + targetHost_.toUtf8() + ":" + std::to_string(g_tunnelPort.load()) + " HTTP/1.1\r\n\r\n";
    if (s->send(text.data(), int(text.size()), replyWaitMs()) != int(text.size())) {
        channelLog("CONNECT not sent");
        return false;
    }
    std::string error;
    if (!readConnectReply(*s, replyWaitMs(), kConnectReplyMax, &error)) {
        channelLog(error);
        // Nothing may go through a tunnel that is not up.
        s->shutdown();
        return false;
    }
    return true;
}

bool MHttpsChannel::flush() {
    std::deque<std::string> items;
    platform::MSocket* s;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Swapping takes the whole batch at once, so enqueue is not held up while the bytes go
        // out.
        items.swap(queue_);
        s = socket_.get();
    }
    // Whatever happens, these buffers are not sent again: a request that
    // went out in part is never repeated.
    bool ok = true;
    for (const std::string& item : items) {
        if (!s || s->send(item.data(), int(item.size()), replyWaitMs()) != int(item.size())) {
            ok = false;
            break;
        }
    }
    if (ok && !items.empty()) {
        // One read answers for the whole batch. A wait that runs out (0) still counts as success;
        // an error, or a readable socket that yields no bytes, means the tunnel is gone.
        const int ready = s->waitReadable(replyWaitMs());
        if (ready == 1) {
            char reply[kReplyMax];
            if (s->recv(reply, kReplyMax, replyWaitMs()) <= 0) ok = false;
        } else if (ready != 0) {
            ok = false;
        }
    }
    if (!ok) {
        channelLog("flush failed; the queue is dropped");
        std::lock_guard<std::mutex> g(lock_);
        // Also drops what was queued while the batch was being sent.
        queue_.clear();
        if (socket_) socket_->shutdown();
    }
    return ok;
}

void MHttpsChannel::queueNoop() {
    const std::string text = "POST cmd=noop HTTP/1.1\r\nHost: " + targetFull_.toUtf8() +
                             "\r\nContent-Type: text/html\r\nUser-Agent: VORLA6.0\r\n\r\n";
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(text);
    // No notify is needed: the worker itself runs this, and its next wait returns at once and
    // flushes the noop.
    event_ = true;
}

void MHttpsChannel::run() {
    idleSeconds_.store(0);
    connectTunnel();
    idleSeconds_.store(0);
    for (;;) {
        bool signalled;
        {
            std::unique_lock<std::mutex> l(lock_);
            signalled =
                cv_.wait_for(l, std::chrono::milliseconds(secondsMs(noopSeconds_.load())), [this] { return event_; });
            event_ = false;
        }
        if (stopFlag_.load() || !allowed()) break;
        if (signalled) {
            if (flush()) continue;
            // The failed batch is lost; the new tunnel serves only what is queued later.
            connectTunnel();
        } else {
            queueNoop();
        }
        // fetch_add returns the old value, so the interval is added again to compare the new
        // total: at an interval of 60, the third quiet wait gives 120 + 60 = 180. Successful
        // flushes skip this line, and only an enqueue with a target resets the count.
        if (idleSeconds_.fetch_add(noopSeconds_.load()) + noopSeconds_.load() > kIdleLimitSeconds || stopFlag_.load())
            break;
    }
    closeSocket();
    std::lock_guard<std::mutex> g(lock_);
    // A buffer queued while the thread was leaving would otherwise wait for
    // the next enqueue and go out minutes late; it is dropped like a failed
    // flush's.
    queue_.clear();
    running_ = false;
}

std::string MHttpsChannel::formatRequest(const MHttpRequestInfo& record, const Ibuf* body) {
    // The defaults go into a copy, so the caller's record stays as it was.
    MHttpRequestInfo request = record;
    const bool post = body != nullptr;
    request.addDefaults(post);
    request.add(UserAgent::headerLine());
    CString text = request.url;
    const int scheme = text.Find(u"://");
    if (scheme < 0 || scheme > 8) text = CString(u"http://") + text;
    const Url url = Url::fromString(text);
    CString head = post ? u"POST " : u"GET ";
    // With a proxy in use the request line names the server in place of the path, as in "GET
    // server=example.com-80 HTTP/1.1".
    if (ProxyAddress::global().inUse())
        head += CString(u"server=") + url.host + u"-" + CString::fromUtf8(std::to_string(url.port));
    else
        head += url.defaultPath();
    head += u" HTTP/1.1\r\nHost: ";
    head += url.host;
    if (url.port != 80) head += CString(u":") + CString::fromUtf8(std::to_string(url.port));
    head += u"\r\n";
    // Depends on the pointer, not the size: an empty body still makes a POST with "Content-Length:
    // 0".
    if (post) head += CString(u"Content-Length: ") + CString::fromUtf8(std::to_string(body->size())) + u"\r\n";
    for (const CString& line : request.headerLines) head += line + u"\r\n";
    const CString cookies = Cookies::getForUrl(text);
    if (!cookies.IsEmpty()) head += CString(u"Cookie: ") + cookies + u"\r\n";
    head += u"\r\n";
    return head.toUtf8();
}

int MHttpsChannel::buildHttpRequest(const MHttpRequestInfo& request, const Ibuf* body, const CString& target) {
    const std::string head = formatRequest(request, body);
    // Head and body become one queue item, so no other request can come between them. The bytes
    // are copied, so head may go out of scope here.
    return enqueue(reinterpret_cast<const uint8_t*>(head.data()), int(head.size()), body ? body->data() : nullptr,
                   body ? body->size() : 0, target);
}
