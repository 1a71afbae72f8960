// Deployment settings and the connection manager.
//
// MDeployment reads the profile's "vorla.conf" once: lines "name = value",
// blank lines and lines starting with '#' skipped; a name may repeat. The
// file is the owner's, but it is still read with caps (64 KB, 256 lines,
// 2048 characters a value). Names this program reads:
//
//   search-engine      "Name|address template" (one "%s"), one line each;
//                      the search page's engines when the service has sent
//                      none
//   check-portal       the portal page the start-up check probes
//   check-gateway-a    the service's assignment endpoint
//   check-gateway-b    the default dispatch server
//   check-timeout-ms   a probe's time-out (default 45000)
//   proxy              "host:port" of an HTTP proxy connection entry
//   upload-server      "host,port,path" of the service's upload server, where
//                      a form's files go; without it a form with files
//                      cannot be sent through the service
//   stats-url          where the usage statistics are posted when the
//                      service has named no place (its assignment reply's
//                      "stats-url"); with neither, nothing is counted
//   download-host      a host of the service's portal or download servers
//                      (one a line): requests to it or below it get the
//                      client's "dn", "ss" and "pf" parameters
//   operator-mobile, operator-unicom, operator-telecom
//                      the numbers the failure page offers to call
//
// MConnectionManager stands in for the phone's connection manager: the
// entry "Direct", plus "HTTP proxy" when a proxy is configured. Selecting
// an entry switches the global proxy address on or off; connecting always
// succeeds (there is no link to bring up).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/cstring.h"

class MDeployment {
public:
    static constexpr int kMaxBytes = 64 * 1024;
    static constexpr int kMaxLines = 256;
    static constexpr int kMaxValue = 2048;

    static MDeployment& instance();
    // The first value of the name, empty when absent.
    CString get(const char* name);
    std::vector<CString> all(const char* name);
    // Reads the file again (tests; a new profile).
    void reload();
    // Takes a file's text in place of the file (what reload does with it).
    void parse(const std::string& text);

private:
    void parseLocked(const std::string& text);
    void ensure();
    std::mutex lock_;
    bool loaded_ = false;
    std::vector<std::pair<std::string, CString>> values_;
};

class MConnectionManager {
public:
    static constexpr const char16_t* kDirect = u"Direct";
    static constexpr const char16_t* kProxy = u"HTTP proxy";

    static MConnectionManager& instance();
    // The entries in order.
    std::vector<CString> listNames();
    // 0 direct, 1 through the proxy; -1 for an unknown name.
    int kindOf(const CString& name);
    // false for an unknown name.
    bool select(const CString& name);
    // 1: connected (always).
    int connect(int argument);
    // The entry it proposes itself: the direct one.
    CString propose() { return CString(kDirect); }
    CString current();

private:
    std::mutex lock_;
    CString current_ = kDirect;
};
