/*
 * Reads name=value settings from vorla.conf in the profile folder and derives the connection
 * entries from them. The file is read at the first get or all, and again on reload; parse puts a
 * given text in its place. The connection manager keeps no copy of the proxy setting: listNames,
 * kindOf and select parse it afresh through proxyEntry, and select writes the outcome to the
 * global ProxyAddress. Each of the two classes has its own lock_.
 */
#include "shell/deployment.h"

#include <cstdio>
#include <cstdlib>

#include "net/user_agent.h"
#include "platform/files.h"

namespace {

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// "host:port" of the configured proxy; false when there is none or it is not one.
bool proxyEntry(std::string* host, int* port) {
    const std::string text = MDeployment::instance().get("proxy").toUtf8();
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    char* end = nullptr;
    // Without digits strtol gives 0, and "80x" leaves end at the x; both are refused. A number too
    // large for a long comes back as LONG_MAX and fails the range check.
    const long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end || p <= 0 || p > 65535) return false;
    *host = text.substr(0, colon);
    *port = int(p);
    return !host->empty() && host->size() <= ProxyAddress::kMaxHost;
}

}  // namespace

MDeployment& MDeployment::instance() {
    static MDeployment d;
    return d;
}

void MDeployment::parse(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    // Keeps a later get from replacing this text with the file.
    loaded_ = true;
    parseLocked(text);
}

void MDeployment::parseLocked(const std::string& text) {
    values_.clear();
    size_t start = 0;
    int lines = 0;
    while (start < text.size() && lines < kMaxLines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        // Counted before the line is judged, so blank lines and comments use up kMaxLines too.
        ++lines;
        if (line.empty() || line[0] == '#') continue;
        // The first '=' splits, so "a=b=c" gives the name "a" and the value "b=c".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = trimmed(line.substr(0, eq));
        CString value = CString::fromUtf8(trimmed(line.substr(eq + 1)));
        if (name.empty() || value.GetLength() > kMaxValue) continue;
        // A repeated name is kept: get answers its first value, all answers its values in file
        // order.
        values_.emplace_back(name, value);
    }
}

void MDeployment::ensure() {
    if (loaded_) return;
    // Set before the read, so a missing file is not looked for again until reload. The caller
    // holds lock_.
    loaded_ = true;
    const std::string folder = platform::profileFolder();
    std::string text;
    if (!folder.empty())
        if (FILE* f = std::fopen((folder + "/vorla.conf").c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while (text.size() < size_t(kMaxBytes) && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
            // The last read can carry the text up to 4095 bytes past kMaxBytes.
            if (text.size() > size_t(kMaxBytes)) text.resize(size_t(kMaxBytes));
        }
    parseLocked(text);
}

void MDeployment::reload() {
    std::lock_guard<std::mutex> g(lock_);
    loaded_ = false;
    ensure();
}

CString MDeployment::get(const char* name) {
    std::lock_guard<std::mutex> g(lock_);
    ensure();
    for (const auto& [n, v] : values_)
        if (n == name) return v;
    return CString();
}

std::vector<CString> MDeployment::all(const char* name) {
    std::lock_guard<std::mutex> g(lock_);
    ensure();
    std::vector<CString> out;
    for (const auto& [n, v] : values_)
        if (n == name) out.push_back(v);
    return out;
}

// ---- the connection manager

MConnectionManager& MConnectionManager::instance() {
    static MConnectionManager m;
    return m;
}

std::vector<CString> MConnectionManager::listNames() {
    std::vector<CString> names{CString(kDirect)};
    std::string host;
    int port = 0;
    if (proxyEntry(&host, &port)) names.emplace_back(kProxy);
    return names;
}

int MConnectionManager::kindOf(const CString& name) {
    if (name == kDirect) return 0;
    std::string host;
    int port = 0;
    // The proxy name without a valid proxy setting gives -1 like an unknown name, so select
    // refuses it.
    return name == kProxy && proxyEntry(&host, &port) ? 1 : -1;
}

bool MConnectionManager::select(const CString& name) {
    std::string host;
    int port = 0;
    const int kind = kindOf(name);
    if (kind < 0) return false;
    if (kind == 1 && proxyEntry(&host, &port)) {
        ProxyAddress::global().setHost(host.c_str());
        ProxyAddress::global().setPort(port);
    }
    ProxyAddress::global().setEnabled(kind == 1);
    std::lock_guard<std::mutex> g(lock_);
    current_ = name;
    return true;
}

int MConnectionManager::connect(int argument) {
    (void)argument;
    return 1;
}

CString MConnectionManager::current() {
    std::lock_guard<std::mutex> g(lock_);
    return current_;
}
