// The command handler chain and the three dispatch routines.
//
// Every URL, command and load request passes the window it concerns first,
// then the registered handlers in registration order; the first answer other
// than -1 wins and -1 means nobody took it. The chain does not own its
// handlers. openUrl gives a plain address the "ext:go:go:" prefix and cuts an
// "ext:>>" list at every run of '>' into pieces opened in turn. Everything
// here runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/cstring.h"
#include "shell/url_access.h"

class MBrowserZone;
class MPageRequest;
class MZoneListener;

class MCommandHandler {
public:
    virtual ~MCommandHandler() = default;
    virtual int handleUrl(const CString& url, MZoneListener* host) {
        (void)url, (void)host;
        return -1;
    }
    virtual intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host) {
        (void)id, (void)argument, (void)host;
        return -1;
    }
    virtual int handleLoad(MPageRequest* request, MZoneListener* host) {
        (void)request, (void)host;
        return -1;
    }
};

class MCommandHandlerChain {
public:
    // The one chain of the process.
    static MCommandHandlerChain& instance();

    // Appends, or puts in front when atFront.
    void add(MCommandHandler* handler, bool atFront = false);
    // 1 when the handler was there (its first entry goes), else 0.
    int remove(MCommandHandler* handler);
    size_t size() const { return handlers_.size(); }
    void clear() { handlers_.clear(); }

    int handleUrl(const CString& url, MZoneListener* host);
    intptr_t handleCommand(int id, intptr_t argument, MZoneListener* host);
    int handleLoad(MPageRequest* request, MZoneListener* host);

    // Told of every command that the window and every handler answered -1
    // (some commands are meant to pass everyone; a menu row's must not).
    // One listener; an empty function removes it.
    using UnansweredHook = std::function<void(int id, intptr_t argument)>;
    void setUnansweredHook(UnansweredHook hook) { unanswered_ = std::move(hook); }
    void reportUnanswered(int id, intptr_t argument) const {
        if (unanswered_) unanswered_(id, argument);
    }

private:
    std::vector<MCommandHandler*> handlers_;
    UnansweredHook unanswered_;
};

// The input state the view's pen messages pass through.
struct MInputState {
    bool penCaptured = false;
    uint32_t penTick = 0;
    int penX = -1;
    int penY = -1;
    static MInputState& instance();
};

// Opens nest when a handler opens an address while it handles one (or a
// box's loop serves the queue): an address opened again while it is still
// being handled, or an open deeper than kMaxOpenDepth, is not opened and
// the status line says so (it answers 1); a command dispatched deeper than
// kMaxCommandDepth answers -1 the same way. Either would only run in a
// circle until the stack ran out.
inline constexpr int kMaxOpenDepth = 16;
inline constexpr int kMaxCommandDepth = 64;
intptr_t dispatchCommand(MInputState& input, int id, intptr_t argument, MBrowserZone* window);
// A null URL answers -1. An address `origin` may not open (UrlAccess) is
// not opened: the window shows why, and a list stops there.
int openUrl(const CString* url, MBrowserZone* window, UrlOrigin origin = UrlOrigin::kUser);
inline int openUrl(const CString& url, MBrowserZone* window, UrlOrigin origin = UrlOrigin::kUser) {
    return openUrl(&url, window, origin);
}
// What the window does with an address a page may not open: the refusal
// notice (or the status line); answers 1.
int refuseUrl(const CString& url, MBrowserZone* window);
// A null request answers 1; a page the window reused answers -1.
int dispatchLoadRequest(MPageRequest* request, MBrowserZone* window);
