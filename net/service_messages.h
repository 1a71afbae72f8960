// The message types exchanged with the service in the protobuf-style wire
// format: the resource-update request and response with the package and
// device descriptions, the update-site list of the server parameter store,
// the server-rendered page container, and the advertisement, link and URL
// mapping lists the service hands down.
//
// Each class lists its fields in a static table (the order of the table is
// the order of serialisation; every singular field is written) and maps the
// numbers to its members in fieldAddress. Sub-messages are members by value;
// repeated messages are RepeatedPtrField arrays.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "support/pb_message.h"
#include "support/records.h"

#define VORLA_PB_CLASS(Name)                     \
public:                                          \
    static const PBFieldRecord kFields[];        \
    static const int kFieldCount;                \
    Name() : MPBMessage(kFields, kFieldCount) {} \
    Name(const Name&) = delete;                  \
    Name& operator=(const Name&) = delete;       \
    void* fieldAddress(uint32_t number) override;

class MPBKeyValue : public MPBMessage {
    VORLA_PB_CLASS(MPBKeyValue)
    CString key;
    CString value;
};

class MPBPackInfo : public MPBMessage {
    VORLA_PB_CLASS(MPBPackInfo)
    CString sn, fr, ver, bid, pfid, bseq, ch;
};

class MPBMobileInfo : public MPBMessage {
    VORLA_PB_CLASS(MPBMobileInfo)
    CString imei, ua;
    int32_t width = 0, height = 0;
    CString imsi, sms_no;
};

class MPBGpsInfo : public MPBMessage {
    VORLA_PB_CLASS(MPBGpsInfo)
    int32_t lat = 0, lon = 0;
};

class MPBLbsInfo : public MPBMessage {
    VORLA_PB_CLASS(MPBLbsInfo)
    CString mnx, mcc;
    int32_t lac = 0, cid1 = 0, cid2 = 0, cid3 = 0;
};

class MPBRequest : public MPBMessage {
    VORLA_PB_CLASS(MPBRequest)
    MPBPackInfo pack_info;
    MPBMobileInfo mobile_info;
    CString ext_param;
    RepeatedPtrField<MPBKeyValue> res_state;  // key = resource code, value = its stored summary
    int32_t pop_flag = 0;
    RepeatedPtrField<MPBKeyValue> key_value;
    MPBLbsInfo lbs_info;
    MPBGpsInfo gps_info;
    // Not serialised: where the request goes, for which site, and when.
    CString targetUrl;
    CString siteName;
    uint32_t requestTime = 0;
};

class MPBResState : public MPBMessage {
    VORLA_PB_CLASS(MPBResState)
    CString res_code, sum_info;
    int32_t recycle = 0, save_flag = 0, zip_flag = 0, enc_flag = 0;
    CString msg_type;
    ByteBuffer res_data;
};

class MPBResponse : public MPBMessage {
    VORLA_PB_CLASS(MPBResponse)
    RepeatedPtrField<MPBResState> items;
    CString us_url_next, sn, dn, ext_param;
};

class MPBUsSite : public MPBMessage {
    VORLA_PB_CLASS(MPBUsSite)
    CString us_name, us_url;
    int32_t recycle = 1440;
    int32_t lasup = 0;  // field 4: time of the last update (seconds stamp)
    CString lasupCode;  // field 999: the resource code of a resource entry, empty for a site entry
    // Due at `now` when |now - lasup| >= |recycle|.
    bool isDue(uint32_t now) const;
};

class MPBUsList : public MPBMessage {
    VORLA_PB_CLASS(MPBUsList)
    RepeatedPtrField<MPBUsSite> items;
    // The first site entry named `name`, else -1.
    int findSite(const CString& name) const;
    // The first resource entry with this code, else -1.
    int findCode(const CString& code) const;
    // Seconds until the next item falls due: -1 when one is due now, else
    // the least remaining time (not below 0), or `def` over an empty list.
    int64_t nextRefreshTime(uint32_t now, int64_t def) const;
};

class MCDPageImg : public MPBMessage {
    VORLA_PB_CLASS(MCDPageImg)
    CString iname;
    ByteBuffer idata;
    int32_t width = 0, height = 0;
};

class MCDXhtml2 : public MPBMessage {
    VORLA_PB_CLASS(MCDXhtml2)
    CString ptext;
    RepeatedPtrField<MCDPageImg> pimgs;
};

class MPBAdItem : public MPBMessage {
    VORLA_PB_CLASS(MPBAdItem)
    CString ad_name, ad_url, file_name;
    ByteBuffer ad_logo;
};

class MPBAdList : public MPBMessage {
    VORLA_PB_CLASS(MPBAdList)
    RepeatedPtrField<MPBAdItem> list;
};

class MPBNameValue : public MPBMessage {
    VORLA_PB_CLASS(MPBNameValue)
    CString type, name, value;
};

class MPBAdNameList : public MPBMessage {
    VORLA_PB_CLASS(MPBAdNameList)
    RepeatedPtrField<MPBNameValue> ad_name;
};

class MPBUrlMap : public MPBMessage {
    VORLA_PB_CLASS(MPBUrlMap)
    CString url_name, url_from, url_to;
};

class MPBUrlMapList : public MPBMessage {
    VORLA_PB_CLASS(MPBUrlMapList)
    RepeatedPtrField<MPBUrlMap> list;
};

class MPBLinkItem : public MPBMessage {
    VORLA_PB_CLASS(MPBLinkItem)
    CString lkname, lkurl;
    ByteBuffer lkdata;
};

class MPBLinkList : public MPBMessage {
    VORLA_PB_CLASS(MPBLinkList)
    RepeatedPtrField<MPBLinkItem> items;
};

#undef VORLA_PB_CLASS
