// The data connection the browser uses: a name chosen from listNames (the
// connection entries of the deployment: "Direct", and "HTTP proxy" when a
// proxy is configured), the proxy the name implies, and activateConnection,
// which brings the connection up through the companion phone library when
// it offers ActiveNetwork (its "host:port" answer becomes the operator
// proxy) and otherwise selects the named entry. On a desktop there is no
// dial-up: without the library the network counts as up. The settings
// page's choice ("DIALENTRY") is handed over at every start.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/cstring.h"

class MConnectionSetting {
public:
    static MConnectionSetting& instance();
    static std::vector<CString> listNames();
    // An entry that goes through the proxy.
    static bool isProxyName(const CString& name);
    // "host:port" with a host of 1 to 253 characters before a ':' that is
    // not first, and a port from 1 to 65535; false otherwise.
    static bool parseProxyText(const CString& text, std::string* host, int* port);

    // The gateway the user set ("host:port", also written "http://host:port/"):
    // while one is set every load goes through it, whatever entry is chosen;
    // an empty text (or one that names no gateway) gives the entry's own
    // proxy, or none, back.
    void setGateway(const CString& text);

    CString getName();
    // Stores the name and selects its entry: the proxy is in use for a
    // proxy entry, and off for any other name ("System", unknown).
    void setName(const CString& name);
    // 0 failed, 1 connected, 2 connected with the phone's own status 0.
    int activate();
    bool hasActiveNetwork();
    bool needsRetry();

private:
    bool applyGateway();
    std::mutex m_;
    CString name_;
    CString gateway_;
    std::string proxyHost_;
    int proxyPort_ = 80;
    bool retry_ = false;
};

inline int activateConnection() { return MConnectionSetting::instance().activate(); }
