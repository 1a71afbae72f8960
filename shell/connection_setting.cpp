/*
 * Decides what the global ProxyAddress holds, from three sources: the chosen entry, the phone
 * library's answer and the user's gateway. A usable gateway overrides the other two: setName and
 * activate apply it last, and setGateway falls back to the entry only without one. m_ guards the
 * stored fields and is released before a helper that locks it again is called.
 */
#include "shell/connection_setting.h"

#include "net/user_agent.h"
#include "shell/companion_library.h"
#include "shell/deployment.h"

MConnectionSetting& MConnectionSetting::instance() {
    static MConnectionSetting s;
    return s;
}

std::vector<CString> MConnectionSetting::listNames() { return MConnectionManager::instance().listNames(); }

bool MConnectionSetting::isProxyName(const CString& name) {
    return !name.IsEmpty() && MConnectionManager::instance().kindOf(name) == 1;
}

namespace {
// Selects the entry (host and port of a proxy entry with it); any other
// name leaves the proxy off.
void selectEntry(const CString& name) {
    if (!MConnectionManager::instance().select(name)) ProxyAddress::global().setEnabled(false);
}
}  // namespace

bool MConnectionSetting::parseProxyText(const CString& text, std::string* host, int* port) {
    const int colon = text.Find(u':');
    if (colon <= 0 || colon > int(ProxyAddress::kMaxHost)) return false;
    const CString digits = text.Mid(colon + 1);
    // At most five digits keep p at 99999 or below, so it cannot overflow before the range check.
    // In "a:b:80" the part after the first ':' is "b:80", which fails on the letter.
    if (digits.IsEmpty() || digits.GetLength() > 5) return false;
    int p = 0;
    for (char16_t c : digits.view()) {
        if (c < u'0' || c > u'9') return false;
        p = p * 10 + (c - u'0');
    }
    if (p < 1 || p > 65535) return false;
    *host = text.Left(colon).toUtf8();
    *port = p;
    return true;
}

CString MConnectionSetting::getName() {
    std::lock_guard<std::mutex> g(m_);
    return name_;
}

void MConnectionSetting::setName(const CString& name) {
    {
        std::lock_guard<std::mutex> g(m_);
        name_ = name;
    }
    selectEntry(name);
    applyGateway();
}

void MConnectionSetting::setGateway(const CString& text) {
    CString t = text;
    t.Trim();
    if (t.StartsWithNoCase(u"http://")) t = t.Mid(7);
    if (const int slash = t.Find(u'/'); slash >= 0) t = t.Left(slash);
    {
        std::lock_guard<std::mutex> g(m_);
        gateway_ = t;
    }
    if (!applyGateway()) selectEntry(getName());
}

bool MConnectionSetting::applyGateway() {
    CString text;
    {
        std::lock_guard<std::mutex> g(m_);
        text = gateway_;
    }
    std::string host;
    int port = 0;
    if (text.IsEmpty() || !parseProxyText(text, &host, &port)) return false;
    ProxyAddress::global().setHost(host.c_str());
    ProxyAddress::global().setPort(port);
    ProxyAddress::global().setEnabled(true);
    return true;
}

bool MConnectionSetting::hasActiveNetwork() { return MCompanionLibrary::instance().hasActiveNetwork(); }

bool MConnectionSetting::needsRetry() {
    std::lock_guard<std::mutex> g(m_);
    return retry_;
}

int MConnectionSetting::activate() {
    if (!hasActiveNetwork()) {
        selectEntry(getName());
        applyGateway();
        return 1;
    }
    int32_t status = -1;
    CString text;
    // A zero answer ends here, with the proxy left as it was.
    if (!MCompanionLibrary::instance().activeNetwork(status, text)) return 0;
    std::string host;
    int port = 0;
    const bool proxy = parseProxyText(text, &host, &port);
    {
        std::lock_guard<std::mutex> g(m_);
        if (proxy) {
            proxyHost_ = host;
            proxyPort_ = port;
        }
        if (status == 3) retry_ = true;
    }
    if (proxy) {
        ProxyAddress::global().setHost(host.c_str());
        ProxyAddress::global().setPort(port);
    }
    // An answer without a valid "host:port" turns the proxy off, even one that an entry had turned
    // on; the gateway, if set, then goes on top.
    ProxyAddress::global().setEnabled(proxy);
    applyGateway();
    // Status 3 counts as connected like 1 but has also set retry_. A status other than 0, 1 and 3
    // answers 0, although the proxy has already been changed by then.
    switch (status) {
    case 0: return 2;
    case 1:
    case 3: return 1;
    default: return 0;
    }
}
