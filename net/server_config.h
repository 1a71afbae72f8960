// Server assignment: which service server proxied loads go to.
//
// MServerConfig keeps the assignment servers, the server currently assigned
// (record "MID1"), the server used before a failure, and the options the
// service returns with an assignment. Before each proxied request a job asks
// currentServer(); with no server, after a change of network type, after a
// network failure, or on the second request after start-up, the "<assign"
// exchange runs with the assignment servers in turn, inside the lock, so
// concurrent jobs wait for one assignment.
//
// The reply is untrusted: its body is read up to a cap as (U name, U value)
// pairs with fresh strings per pair, a reply without a usable "assign" value
// (or with a status other than 200) is a failure and changes nothing that is
// kept, and attribute values are escaped on the way out.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/cstring.h"
#include "support/name_value.h"

class MZoneListener;
class MHttpResponseInfo;

class MServerConfig {
public:
    static constexpr int kMaxReplyBytes = 65536;
    // The reply keys this program chose for the three values whose names
    // the service leaves open.
    static constexpr const char16_t* kUpdateUrlKey = u"update-url";
    static constexpr const char16_t* kUpdateDaysKey = u"update-days";
    static constexpr const char16_t* kSiteSeedKey = u"res-seed";
    static constexpr const char16_t* kStatsUrlKey = u"stats-url";

    MServerConfig();

    // The built-in assignment server and default server (deployment
    // settings; empty ones are left out), then "CDU" and "MID1".
    void loadDefaults();
    static void setBuiltInServers(const CString& assignServer, const CString& defaultServer);
    void setSingleServer(const CString& url);
    void setAssignServers(const std::vector<CString>& urls);
    // The entry at assignIndex when 0 < assignIndex < count, else the first.
    CString current();
    void reset();
    void noteFailure();
    CString currentServer(MZoneListener* observer);

    // 1 when an assignment server answered, else 0.
    int assignIfNeeded(MZoneListener* observer);
    // One exchange with one assignment server; true on success.
    bool exchangeAssign(MZoneListener* observer, const CString& url, int timeoutMs = 45000);
    void phoneNumberExchange();

    // "host,port" becomes "host:port"; a missing trailing "/" is added.
    static CString normalizeAssign(const CString& value);
    // The last ',' becomes '/', a ":/" that is not "://" loses its ':'.
    static CString normalizePhoneServer(const CString& value);
    // Reads the reply body as pairs; false when it is over the cap.
    static bool parseReply(const uint8_t* data, int size, NameValueList& pairs);

    // The network type (non-zero: a wireless LAN); tests replace the source.
    static void setNetworkTypeSource(int (*source)());

    // Reads of the kept values, under the lock.
    CString ssid1();
    CString proxyAddress();
    CString phoneNumberServer();
    CString lastServer();
    bool useHttpsChannel();
    void setUseHttpsChannel(bool on);
    int httpsNoopInterval();
    int requestCount();
    int failureCount();
    int assignIndex();
    void setDefaultServer(const CString& url);
    // Whether any server is known: assigned, assignment or default.
    bool configured();

private:
    static CString replyValue(const NameValueList& pairs, const MHttpResponseInfo& response, const char16_t* key);

    std::recursive_mutex lock_;
    int failureCount_ = 0;
    CString defaultServer_;
    CString ssid1_;
    CString currentServer_;
    CString proxyAddress_;
    int requestCount_ = 0;
    int assignIndex_ = 0;
    std::vector<CString> assignServers_;
    CString lastServer_;
    CString phoneNumberServer_;
    uint8_t networkType_ = 0;
    bool useHttpsChannel_ = false;
    int httpsNoopInterval_ = 5;
};
