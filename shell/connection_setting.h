// The data connection the browser uses: a name chosen from listNames, the
// proxy the name implies, and activateConnection, which brings the
// connection up through the companion phone library when it offers
// ActiveNetwork (its "host:port" answer becomes the operator proxy) and
// otherwise only sets whether the proxy is in use. On a desktop there is
// no connection manager: without the library the network counts as up.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/cstring.h"

class MConnectionSetting {
public:
    static constexpr const char16_t* kPrimaryName = u"\u6EF4\u6500\u7800\u5F00";
    static constexpr const char16_t* kSecondaryName = u"Secondary connection";

    static MConnectionSetting& instance();
    static std::vector<CString> listNames();
    // Not empty and not the primary entry (or a name it begins).
    static bool isProxyName(const CString& name);
    // "host:port" with a host of 1 to 253 characters before a ':' that is
    // not first, and a port from 1 to 65535; false otherwise.
    static bool parseProxyText(const CString& text, std::string* host, int* port);

    CString getName();
    // Stores the name; the proxy is in use for a proxy name.
    void setName(const CString& name);
    // 0 failed, 1 connected, 2 connected with the phone's own status 0.
    int activate();
    bool hasActiveNetwork();
    bool needsRetry();

private:
    std::mutex m_;
    CString name_;
    std::string proxyHost_;
    int proxyPort_ = 80;
    bool retry_ = false;
};

inline int activateConnection() { return MConnectionSetting::instance().activate(); }
