// MHttpsChannel: one long-lived tunnel through the operator's gateway proxy
// to the service server, over which copies of proxied requests travel as
// plain HTTP, with a keep-alive "noop" request when nothing was queued for a
// while and an idle limit.
//
// The channel has one thread. enqueue() starts it when it is not running
// (the first buffer is queued too, not dropped) and otherwise wakes it; the
// thread connects to the gateway on the proxy record's own port, sends
// "CONNECT host:443" and reads the reply up to its blank line (a 2xx status
// puts the tunnel up), then sends what is queued. After each flush it reads
// and discards at most 1023 bytes of reply, waiting at most 20 s. Every
// reply is discarded: the job's own answer comes over its own connection.
//
// A flush that fails drops every queued buffer, so no request is written
// twice; the tunnel is then reconnected. What is still queued when the
// thread ends (idle limit, stop) is dropped too. stop() (from any thread) wakes the
// thread, shuts its socket down and waits for it to end; only the channel's
// thread closes its socket, and a new thread starts only after the old one
// has ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/cstring.h"

namespace platform {
class MSocket;
}
class MHttpRequestInfo;
class Ibuf;

class MHttpsChannel {
public:
    static constexpr int kDefaultNoopSeconds = 5;
    static constexpr int kIdleLimitSeconds = 180;
    static constexpr int kReplyWaitSeconds = 20;
    static constexpr int kMinReplyWaitMs = 3000;
    static constexpr int kReplyMax = 1023;
    static constexpr int kConnectReplyMax = 8192;
    static constexpr int kTunnelPort = 443;

    static MHttpsChannel& instance();
    MHttpsChannel() = default;
    ~MHttpsChannel();

    // Stored when 1 <= seconds <= 999, else ignored.
    void setNoopInterval(int seconds);
    int noopInterval() const { return noopSeconds_.load(); }
    // Queues header + body (a non-empty target names the tunnel's far end,
    // "host:port"); starts the thread when it is not running. 1.
    int enqueue(const uint8_t* header, int headerLength, const uint8_t* body, int bodyLength, const CString& target);
    // Ends the thread and waits for it.
    void stop();
    bool running() const;
    // Formats an HTTP/1.1 request for the record and body around it and
    // queues it with the target.
    int buildHttpRequest(const MHttpRequestInfo& request, const Ibuf* body, const CString& target);
    // The request text buildHttpRequest queues (without the body).
    static std::string formatRequest(const MHttpRequestInfo& request, const Ibuf* body);

    // Tests: the port CONNECT names in place of 443 (0 restores it), and
    // the length of one of the channel's seconds in milliseconds. A short
    // second shortens the noop period and the idle limit; the waits on the
    // gateway keep at least kMinReplyWaitMs, which a tunnel through a real
    // gateway on a loaded machine needs.
    static void setTunnelPort(int port);
    static void setSecondMs(int ms);
    // Buffers queued and not yet flushed (tests).
    size_t queued() const;

private:
    void run();
    bool connectTunnel();
    bool flush();
    void queueNoop();
    bool allowed() const;
    void closeSocket();
    int secondsMs(int seconds) const;
    int replyWaitMs() const;

    std::atomic<bool> stopFlag_{false};
    std::atomic<int> noopSeconds_{kDefaultNoopSeconds};
    std::atomic<int> idleSeconds_{0};

    mutable std::mutex lock_;  // queue, event, targets, thread state, socket pointer
    std::condition_variable cv_;
    bool event_ = false;
    std::deque<std::string> queue_;
    CString target_;  // as last given to enqueue
    bool running_ = false;
    std::thread thread_;
    std::unique_ptr<platform::MSocket> socket_;
    // The thread's own copy of the target's two forms.
    CString targetFull_, targetHost_;
};
