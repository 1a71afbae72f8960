/*
 * Gives the message classes of the service their run-time description, so that generic message
 * code can work on them without knowing the concrete type. For each class a static record table
 * states number, name, kind and label of its fields, and fieldAddress turns a number into the
 * address of the member behind it. The base constructor receives the table; table and switch
 * therefore have to agree in number and type, which the compiler cannot check through void*. The
 * update-site messages add a little logic on top: lookups in the list, and the reckoning of when
 * an entry is due again.
 */
#include "net/service_messages.h"

#include <cstdlib>

// Defines both statics of a class. The count has to be taken here, where the initialiser gives the
// array its size; the class declares kFields without a bound. The variadic parameter lets the
// braced records, commas included, pass through whole, and the macro brings its own final
// semicolon.
#define FIELDS(Name, ...)                                \
    const PBFieldRecord Name::kFields[] = {__VA_ARGS__}; \
    const int Name::kFieldCount = int(sizeof(Name::kFields) / sizeof(PBFieldRecord));

namespace {
constexpr int S = kPBString, I = kPBInt32, M = kPBMessage, B = kPBBytes;
constexpr int Req = kPBRequired, Opt = kPBOptional, Rep = kPBRepeated;
// Converts to the base before the type is lost in void*. A reader casting back to MPBMessage*
// needs exactly that base address, which need not equal the address of the derived object.
void* msg(MPBMessage& m) { return static_cast<MPBMessage*>(&m); }
}  // namespace

FIELDS(MPBKeyValue, {1, "key", S, Req}, {2, "value", S, Req})
void* MPBKeyValue::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &key;
    case 2: return &value;
    }
    // A number outside the table yields null, so a caller can tell an unknown field from a known
    // one.
    return nullptr;
}

FIELDS(MPBPackInfo, {1, "sn", S, Req}, {2, "fr", S, Req}, {3, "ver", S, Req}, {4, "bid", S, Req}, {5, "pfid", S, Req},
       {6, "bseq", S, Req}, {7, "ch", S, Req})
void* MPBPackInfo::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &sn;
    case 2: return &fr;
    case 3: return &ver;
    case 4: return &bid;
    case 5: return &pfid;
    case 6: return &bseq;
    case 7: return &ch;
    }
    return nullptr;
}

FIELDS(MPBMobileInfo, {1, "imei", S, Opt}, {2, "ua", S, Opt}, {3, "width", I, Opt}, {4, "height", I, Opt},
       {5, "imsi", S, Opt}, {6, "sms_no", S, Opt})
void* MPBMobileInfo::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &imei;
    case 2: return &ua;
    case 3: return &width;
    case 4: return &height;
    case 5: return &imsi;
    case 6: return &sms_no;
    }
    return nullptr;
}

FIELDS(MPBGpsInfo, {1, "lat", I, Req}, {2, "lon", I, Req})
void* MPBGpsInfo::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &lat;
    case 2: return &lon;
    }
    return nullptr;
}

FIELDS(MPBLbsInfo, {1, "mnx", S, Req}, {2, "mcc", S, Req}, {3, "lac", I, Req}, {4, "cid1", I, Opt}, {5, "cid2", I, Opt},
       {6, "cid3", I, Opt})
void* MPBLbsInfo::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &mnx;
    case 2: return &mcc;
    case 3: return &lac;
    case 4: return &cid1;
    case 5: return &cid2;
    case 6: return &cid3;
    }
    return nullptr;
}

FIELDS(MPBRequest, {1, "pack_info", M, Opt}, {2, "mobile_info", M, Opt}, {3, "ext_param", S, Opt},
       {4, "res_state", M, Rep}, {5, "pop_flag", I, Opt}, {6, "key_value", M, Rep}, {7, "lbs_info", M, Opt},
       {8, "gps_info", M, Opt})
void* MPBRequest::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return msg(pack_info);
    case 2: return msg(mobile_info);
    case 3: return &ext_param;
    // Repeated fields go out as their untyped base, for the same reason as in msg(): whoever
    // receives the void* cannot know the element type.
    case 4: return static_cast<GenericRepeatedField*>(&res_state);
    case 5: return &pop_flag;
    case 6: return static_cast<GenericRepeatedField*>(&key_value);
    case 7: return msg(lbs_info);
    case 8: return msg(gps_info);
    }
    return nullptr;
}

FIELDS(MPBResState, {1, "res_code", S, Req}, {2, "sum_info", S, Req}, {3, "recycle", I, Req}, {4, "save_flag", I, Req},
       {5, "zip_flag", I, Req}, {6, "enc_flag", I, Req}, {7, "msg_type", S, Opt}, {8, "res_data", B, Opt})
void* MPBResState::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &res_code;
    case 2: return &sum_info;
    case 3: return &recycle;
    case 4: return &save_flag;
    case 5: return &zip_flag;
    case 6: return &enc_flag;
    case 7: return &msg_type;
    case 8: return &res_data;
    }
    return nullptr;
}

FIELDS(MPBResponse, {1, "items", M, Rep}, {2, "us_url_next", S, Opt}, {3, "sn", S, Opt}, {4, "dn", S, Opt},
       {5, "ext_param", S, Opt})
void* MPBResponse::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return static_cast<GenericRepeatedField*>(&items);
    case 2: return &us_url_next;
    case 3: return &sn;
    case 4: return &dn;
    case 5: return &ext_param;
    }
    return nullptr;
}

// Numbers 4 and 999 share the name "lasup" but differ in kind: 4 is the integer stamp, 999 the
// string held in lasupCode. Look these fields up by number, since the name is ambiguous.
FIELDS(MPBUsSite, {1, "us_name", S, Req}, {2, "us_url", S, Req}, {3, "recycle", I, Opt}, {4, "lasup", I, Opt},
       {999, "lasup", S, Opt})
void* MPBUsSite::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &us_name;
    case 2: return &us_url;
    case 3: return &recycle;
    case 4: return &lasup;
    case 999: return &lasupCode;
    }
    return nullptr;
}

namespace {
// Widened to 64 bits before subtracting, so a stamp ahead of the clock gives a distance instead of
// an unsigned wrap: now 100 and lasup 160 make 60.
int64_t ageOf(const MPBUsSite& s, uint32_t now) { return std::llabs(int64_t(now) - int64_t(s.lasup)); }
}  // namespace

// The interval is compared in the unit of the stamps, and its sign is ignored. A recycle of 0
// makes the entry due at any time.
bool MPBUsSite::isDue(uint32_t now) const { return ageOf(*this, now) >= std::llabs(int64_t(recycle)); }

FIELDS(MPBUsList, {1, "items", M, Rep})
void* MPBUsList::fieldAddress(uint32_t n) { return n == 1 ? static_cast<GenericRepeatedField*>(&items) : nullptr; }

// Entries carrying a resource code are skipped even when their us_name matches, so a resource
// cannot be mistaken for a site.
int MPBUsList::findSite(const CString& name) const {
    for (int i = 0; i < items.size(); ++i)
        if (items.get(i).lasupCode.IsEmpty() && items.get(i).us_name == name) return i;
    return -1;
}

// Pass a non-empty code: an empty one matches the first site entry, whose lasupCode is empty too.
int MPBUsList::findCode(const CString& code) const {
    for (int i = 0; i < items.size(); ++i)
        if (items.get(i).lasupCode == code) return i;
    return -1;
}

// def is also the upper limit of the result, not just the answer for an empty list. With now 1000,
// an entry of recycle 600 and lasup 700 has age 300 and 300 left: def 3600 returns 300, def 120
// returns 120.
int64_t MPBUsList::nextRefreshTime(uint32_t now, int64_t def) const {
    int64_t result = def;
    // One due entry settles the answer, so -1 ends the scan and cannot be overwritten by a later
    // entry's remaining time.
    for (int i = 0; i < items.size() && result != -1; ++i) {
        const MPBUsSite& s = items.get(i);
        if (s.isDue(now)) {
            result = -1;
        } else {
            int64_t left = std::llabs(int64_t(s.recycle)) - ageOf(s, now);
            if (left < result) result = left < 0 ? 0 : left;
        }
    }
    return result;
}

FIELDS(MCDPageImg, {1, "iname", S, Req}, {2, "idata", B, Req}, {3, "width", I, Opt}, {4, "height", I, Opt})
void* MCDPageImg::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &iname;
    case 2: return &idata;
    case 3: return &width;
    case 4: return &height;
    }
    return nullptr;
}

FIELDS(MCDXhtml2, {1, "ptext", S, Req}, {2, "pimgs", M, Rep})
void* MCDXhtml2::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &ptext;
    case 2: return static_cast<GenericRepeatedField*>(&pimgs);
    }
    return nullptr;
}

FIELDS(MPBAdItem, {1, "ad_name", S, Req}, {2, "ad_url", S, Req}, {3, "file_name", S, Req}, {4, "ad_logo", B, Req})
void* MPBAdItem::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &ad_name;
    case 2: return &ad_url;
    case 3: return &file_name;
    case 4: return &ad_logo;
    }
    return nullptr;
}

FIELDS(MPBAdList, {1, "list", M, Rep})
void* MPBAdList::fieldAddress(uint32_t n) { return n == 1 ? static_cast<GenericRepeatedField*>(&list) : nullptr; }

FIELDS(MPBNameValue, {1, "type", S, Opt}, {2, "name", S, Req}, {3, "value", S, Req})
void* MPBNameValue::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &type;
    case 2: return &name;
    case 3: return &value;
    }
    return nullptr;
}

// Here ad_name is a repeated MPBNameValue message, unlike the plain string of that name in
// MPBAdItem.
FIELDS(MPBAdNameList, {1, "ad_name", M, Rep})
void* MPBAdNameList::fieldAddress(uint32_t n) {
    return n == 1 ? static_cast<GenericRepeatedField*>(&ad_name) : nullptr;
}

FIELDS(MPBUrlMap, {1, "url_name", S, Req}, {2, "url_from", S, Req}, {3, "url_to", S, Req})
void* MPBUrlMap::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &url_name;
    case 2: return &url_from;
    case 3: return &url_to;
    }
    return nullptr;
}

FIELDS(MPBUrlMapList, {1, "list", M, Rep})
void* MPBUrlMapList::fieldAddress(uint32_t n) { return n == 1 ? static_cast<GenericRepeatedField*>(&list) : nullptr; }

FIELDS(MPBLinkItem, {1, "lkname", S, Req}, {2, "lkurl", S, Req}, {3, "lkdata", B, Req})
void* MPBLinkItem::fieldAddress(uint32_t n) {
    switch (n) {
    case 1: return &lkname;
    case 2: return &lkurl;
    case 3: return &lkdata;
    }
    return nullptr;
}

FIELDS(MPBLinkList, {1, "items", M, Rep})
void* MPBLinkList::fieldAddress(uint32_t n) { return n == 1 ? static_cast<GenericRepeatedField*>(&items) : nullptr; }
