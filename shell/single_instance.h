// One running program per profile folder.
//
// The first start takes an exclusive flock on "vorla.lock" in the profile
// folder and listens on the UNIX socket "vorla.sock" beside it (mode 0600:
// the user's own programs only). A later start finds the lock taken,
// connects and writes its command line (a little-endian u32 count of UTF-16
// units, then the units), waits for the one-byte answer and ends. A start
// that comes while the first is still starting (lock held, socket not yet
// listening) retries for a while before it gives up; one whose first
// program ends or dies meanwhile (before it took the line) takes the
// profile itself. Lines longer than
// kMaxUnits are refused by the listener, and every read has a deadline that
// a trickling peer cannot extend.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/cstring.h"
#include "platform/thread.h"

class MSingleInstance {
public:
    enum Result { kFirst, kForwarded, kFailed };
    static constexpr uint32_t kMaxUnits = 65536;
    static constexpr uint32_t kConnectRetryMs = 3000;
    static constexpr uint32_t kReadDeadlineMs = 2000;

    MSingleInstance() = default;
    ~MSingleInstance();
    MSingleInstance(const MSingleInstance&) = delete;
    MSingleInstance& operator=(const MSingleInstance&) = delete;

    // Becomes the profile's instance, or hands the line to the one that is.
    Result acquire(const std::string& profileDir, const CString& commandLine, std::string* error);
    // The first instance listens; each line received comes to onLine on the
    // listener's thread. False when the socket cannot be made.
    bool listen(std::function<void(const CString&)> onLine, std::string* error);
    void stop();

private:
    enum Handover { kHandedOver, kNotReached, kLost };  // kLost: sent, not taken
    void serve();
    Handover forward(const CString& line, std::string* error);
    bool waitForLock(uint32_t start);  // until kConnectRetryMs after start

    std::string lockPath_, sockPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};  // stop() writes a byte: the listener wakes at once
    std::function<void(const CString&)> onLine_;
    platform::Thread thread_;
};
