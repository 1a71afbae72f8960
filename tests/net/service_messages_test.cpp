// The service message types against protoc: every type, encoded by protoc
// from the .proto written from the field tables with every field set,
// decodes with our tables and re-encodes byte for byte; a default request
// carries every singular field and no resource states; and the site list's
// due-time queries.
#include "net/service_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "net/protoc.h"

namespace {

using vtest::parse;
using vtest::protocEncode;
using vtest::serialize;

// One row of the table: the name protoc knows the type by, a factory for our class of it, and the
// text that protoc encodes.
struct Case {
    const char* type;
    std::function<std::unique_ptr<MPBMessage>()> make;
    const char* text;  // every singular field set, so protoc writes what our codec writes
};

// Wraps the creation of a T, so that rows for different classes fit one table through their base
// MPBMessage. Each call gives a new empty object; the test needs two for every row.
template <class T>
std::function<std::unique_ptr<MPBMessage>()> maker() {
    return [] { return std::unique_ptr<MPBMessage>(new T); };
}

// The empty ch is still written, since a field that is set goes out even when its value is empty.
const char* kPack = R"(sn: "S1" fr: "wince" ver: "6.7.0.32" bid: "999" pfid: "35" bseq: "09080112" ch: "")";
// The escaped quotes and the negative height are there on purpose: text needs its exact length,
// and a negative number takes the longest form.
const char* kMobile = R"(imei: "3569" ua: "UA \"q\"" width: 240 height: -320 imsi: "4600" sms_no: "+86")";

// ValuesArriveInTheirMembers takes rows 7 (MPBResponse) and 16 (MPBUrlMap) by index, so a new row
// belongs at the end. Several rows give a repeated field two entries, which checks that their
// order and number are kept.
const Case kCases[] = {
    {"MPBKeyValue", maker<MPBKeyValue>(), R"(key: "k\303\251" value: "")"},
    {"MPBPackInfo", maker<MPBPackInfo>(), kPack},
    {"MPBMobileInfo", maker<MPBMobileInfo>(), kMobile},
    {"MPBGpsInfo", maker<MPBGpsInfo>(), "lat: -1 lon: 2147483647"},
    {"MPBLbsInfo", maker<MPBLbsInfo>(), R"(mnx: "01" mcc: "460" lac: 4660 cid1: 1 cid2: -2 cid3: 300)"},
    {"MPBRequest", maker<MPBRequest>(),
     R"(pack_info { sn: "S1" fr: "wince" ver: "6.7.0.32" bid: "999" pfid: "35" bseq: "09080112" ch: "" }
        mobile_info { imei: "3569" ua: "UA" width: 240 height: 320 imsi: "" sms_no: "" }
        ext_param: "e" res_state { key: "sl_zv_param" value: "20090101" } res_state { key: "x" value: "" }
        pop_flag: 1 key_value { key: "a" value: "b" }
        lbs_info { mnx: "" mcc: "" lac: 0 cid1: 0 cid2: 0 cid3: 0 } gps_info { lat: 0 lon: 0 })"},
    {"MPBResState", maker<MPBResState>(),
     R"(res_code: "sl_start_search" sum_info: "00000001" recycle: 1800 save_flag: 1 zip_flag: 0 enc_flag: 1
        msg_type: "MPBLinkList" res_data: "\000\001\377")"},
    {"MPBResponse", maker<MPBResponse>(),
     R"(items { res_code: "a" sum_info: "1" recycle: 0 save_flag: 0 zip_flag: 1 enc_flag: 0 msg_type: "" res_data: "" }
        items { res_code: "b" sum_info: "00000000" recycle: -1 save_flag: 0 zip_flag: 0 enc_flag: 0 msg_type: "t" res_data: "z" }
        us_url_next: "http://next/" sn: "S" dn: "D" ext_param: "E")"},
    {"MPBUsSite", maker<MPBUsSite>(), R"(us_name: "n" us_url: "u" recycle: 1440 lasup: 1765000000 lasup_code: "code")"},
    {"MPBUsList", maker<MPBUsList>(),
     R"(items { us_name: "a" us_url: "http://a/" recycle: 60 lasup: 5 lasup_code: "" }
        items { us_name: "a" us_url: "http://a/" recycle: 30 lasup: 7 lasup_code: "r1" })"},
    {"MCDPageImg", maker<MCDPageImg>(), R"(iname: "i.png" idata: "\211PNG" width: 16 height: 9)"},
    {"MCDXhtml2", maker<MCDXhtml2>(),
     R"(ptext: "<p>x</p>" pimgs { iname: "a" idata: "" width: 0 height: 0 } pimgs { iname: "b" idata: "1" width: 1 height: 2 })"},
    {"MPBAdItem", maker<MPBAdItem>(), R"(ad_name: "n" ad_url: "u" file_name: "f.gif" ad_logo: "GIF89a")"},
    {"MPBAdList", maker<MPBAdList>(), R"(list { ad_name: "n" ad_url: "u" file_name: "" ad_logo: "" })"},
    {"MPBNameValue", maker<MPBNameValue>(), R"(type: "t" name: "n" value: "v")"},
    {"MPBAdNameList", maker<MPBAdNameList>(),
     R"(ad_name { type: "" name: "n" value: "v" } ad_name { type: "x" name: "" value: "" })"},
    {"MPBUrlMap", maker<MPBUrlMap>(),
     R"(url_name: "news" url_from: "http://a/?x=1&y" url_to: "http://b/\344\270\255")"},
    {"MPBUrlMapList", maker<MPBUrlMapList>(), R"(list { url_name: "1" url_from: "2" url_to: "3" })"},
    {"MPBLinkItem", maker<MPBLinkItem>(), R"(lkname: "Search" lkurl: "http://s/?q=" lkdata: "\000")"},
    {"MPBLinkList", maker<MPBLinkList>(),
     R"(items { lkname: "a" lkurl: "b" lkdata: "c" } items { lkname: "" lkurl: "" lkdata: "" })"},
};

TEST(ServiceMessages, EveryTypeDecodesWhatProtocEncodesAndReencodesItByteForByte) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.type);
        std::string wire = protocEncode(c.type, c.text);
        // An empty wire would pass all the checks below without testing anything, as an empty
        // message parses too.
        ASSERT_FALSE(wire.empty());
        auto m = c.make();
        ASSERT_TRUE(parse(*m, wire));
        // The size is computed apart from the writing, so both are compared with protoc. A wrong
        // size would also spoil an enclosing message, which writes it in front of the nested one.
        EXPECT_EQ(m->getByteSize(), int(wire.size()));
        EXPECT_TRUE(serialize(*m) == wire);
        // And a second pass through our own codec changes nothing.
        auto again = c.make();
        ASSERT_TRUE(parse(*again, serialize(*m)));
        EXPECT_TRUE(serialize(*again) == wire);
    }
}

TEST(ServiceMessages, ValuesArriveInTheirMembers) {
    MPBUsSite site;
    // recycle is left out of the text on purpose, to see what a missing field does to the member.
    ASSERT_TRUE(parse(site, protocEncode("MPBUsSite", R"(us_name: "n" us_url: "u" lasup: 77 lasup_code: "code")")));
    EXPECT_EQ(site.lasup, 77);  // field 4 and field 999 are kept apart
    EXPECT_EQ(site.lasupCode, u"code");
    EXPECT_EQ(site.recycle, 1440);  // absent: the default stays

    MPBResponse r;
    ASSERT_TRUE(parse(r, protocEncode("MPBResponse", kCases[7].text)));
    ASSERT_EQ(r.items.size(), 2);
    EXPECT_EQ(r.items.get(1).recycle, -1);
    EXPECT_EQ(r.items.get(1).sum_info, u"00000000");
    EXPECT_EQ(r.items.get(0).zip_flag, 1);
    EXPECT_EQ(r.us_url_next, u"http://next/");

    MPBUrlMap map;
    ASSERT_TRUE(parse(map, protocEncode("MPBUrlMap", kCases[16].text)));
    // The text gives this letter as its three UTF-8 bytes in octal; decoding must join them into
    // one UTF-16 unit.
    EXPECT_EQ(map.url_to, u"http://b/\u4e2d");
    EXPECT_EQ(map.url_from, u"http://a/?x=1&y");
}

TEST(ServiceMessages, ADefaultRequestWritesEverySingularFieldAndNoResourceState) {
    MPBRequest request;
    // The repeated fields res_state and key_value are not in this text, because an empty list
    // writes nothing. Everything else is named with its empty or zero value.
    std::string expected = protocEncode("MPBRequest", R"(
        pack_info { sn: "" fr: "" ver: "" bid: "" pfid: "" bseq: "" ch: "" }
        mobile_info { imei: "" ua: "" width: 0 height: 0 imsi: "" sms_no: "" }
        ext_param: "" pop_flag: 0
        lbs_info { mnx: "" mcc: "" lac: 0 cid1: 0 cid2: 0 cid3: 0 } gps_info { lat: 0 lon: 0 })");
    EXPECT_TRUE(serialize(request) == expected);
    // Decoding without the schema prints bare field numbers, so the check does not rely on the
    // .proto knowing the field. Nested fields are indented; only one of the request itself can
    // start a line with 4.
    std::string raw = vtest::protocRun("--decode_raw", serialize(request));
    EXPECT_EQ(raw.find("\n4 {"), std::string::npos) << raw;
    // The search above needs a line break in front and would miss a match on the first line. This
    // one looks at the very start of the text.
    EXPECT_EQ(raw.rfind("4 {", 0), std::string::npos) << raw;

    request.pop_flag = -1;  // a negative int32 takes ten bytes
    // The value 0 took one byte. A negative int32 is extended to 64 bits before it is written,
    // which takes ten, so the message grows by 9.
    EXPECT_EQ(request.getByteSize(), int(expected.size()) + 9);
}

TEST(ServiceMessages, SiteListQueries) {
    MPBUsList list;
    EXPECT_EQ(list.nextRefreshTime(1000, 1800), 1800);  // empty: the default
    auto add = [&](const char16_t* name, const char16_t* code, int recycle, int lasup) {
        MPBUsSite* s = list.items.Add();
        s->us_name = name;
        s->lasupCode = code;
        s->recycle = recycle;
        s->lasup = lasup;
    };
    add(u"a", u"r1", 100, 950);  // resource entry: 50 s left at 1000
    add(u"a", u"", 600, 700);    // site entry: 300 s left
    add(u"b", u"", -40, 980);    // |recycle| counts: 20 s left
    // Entry 0 is called a as well, but it has a code and so is a resource entry. findSite passes
    // over it and returns the one without a code.
    EXPECT_EQ(list.findSite(u"a"), 1);
    EXPECT_EQ(list.findSite(u"b"), 2);
    EXPECT_EQ(list.findSite(u"r1"), -1);
    EXPECT_EQ(list.findCode(u"r1"), 0);
    // An empty code matches the first entry without one, which is entry 1.
    EXPECT_EQ(list.findCode(u""), 1);
    EXPECT_EQ(list.findCode(u"zz"), -1);
    // The smallest of the times left wins: 50, 300 and 20 seconds at 1000. Resource entries count
    // here just like site entries.
    EXPECT_EQ(list.nextRefreshTime(1000, 1800), 20);
    EXPECT_EQ(list.nextRefreshTime(1000, 10), 10);    // the default caps it
    // At 1020 the last entry is 40 seconds old, equal to its recycle time without the sign. The
    // result is then -1 and not 0.
    EXPECT_EQ(list.nextRefreshTime(1020, 1800), -1);  // b is due exactly then
    EXPECT_TRUE(list.items.get(2).isDue(1020));
    EXPECT_FALSE(list.items.get(2).isDue(1019));
    // From 940 to 980 is also 40 seconds, so the entry is due although its last update lies in the
    // future.
    EXPECT_TRUE(list.items.get(2).isDue(940));  // a clock that went back counts by distance
}

}  // namespace
