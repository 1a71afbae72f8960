// The request parameters: start-up values, "\config.ini" and the companion
// library's device values, the IMEI change that reloads the service ids, the
// XML attribute writer, and readers racing the writers.
#include "net/request_params.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "common/peers.h"
#include "common/wait.h"
#include "net/service_context.h"
#include "common/service_fixture.h"
#include "support/reg_data_store.h"
#include "support/stream.h"

namespace {

using RequestParams = vtest::ServiceProfile;

CString param(const char16_t* name) { return MRequestParams::getOrEmpty(name); }

TEST_F(RequestParams, StartUpValuesWithoutThePhoneLibrary) {
    MRequestParams::buildDeviceParams(false);
    MRequestParams::readDeviceValues();
    EXPECT_EQ(param(u"pfid"), u"35");
    EXPECT_EQ(param(u"ver"), u"6.7.0.32");
    EXPECT_EQ(param(u"bseq"), u"09080112");
    EXPECT_EQ(param(u"platform"), u"wince");
    EXPECT_EQ(param(u"bid"), u"999");
    EXPECT_EQ(param(u"ss"), u"240x320");
    for (const char16_t* k : {u"imei", u"imsi", u"smsno", u"sn"}) {
        CString v(u"x");
        EXPECT_TRUE(MRequestParams::get(k, v)) << CString(k).toUtf8();
        EXPECT_EQ(v, u"") << CString(k).toUtf8();
    }
    EXPECT_FALSE(MRequestParams::global().has(u"oem"));  // no model: not set at all
}

TEST_F(RequestParams, PhoneLibraryValuesAndTheStoredImei) {
    vtest::FakePhoneLibrary phone;
    phone.bid = u"77";
    phone.imei = u"356938035643809";
    phone.imsi = u"4600012345678901234";
    phone.smsNo = u"+8613800100500";
    IDataStore::global()->setString(u"IEI", u"old-imei");
    IDataStore::global()->setString(u"ISI", u"old-imsi");
    MRequestParams::setDeviceModel(u"HTC Touch");
    MRequestParams::buildDeviceParams(false);
    EXPECT_EQ(param(u"bid"), u"77");
    EXPECT_EQ(param(u"imei"), u"old-imei");  // the stored values until the device thread ran
    EXPECT_EQ(param(u"imsi"), u"old-imsi");

    vtest::RecordingAppContext context;
    IDataStore::global()->setString(u"DSN", u"stored-dsn");
    MRequestParams::readDeviceValues();
    EXPECT_EQ(param(u"imei"), u"356938035643809");
    EXPECT_EQ(param(u"imsi"), u"460001234567890");  // cut to 15 characters
    EXPECT_EQ(param(u"smsno"), u"+8613800100500");
    EXPECT_EQ(param(u"oem"), u"HTC Touch");
    CString stored;
    ASSERT_TRUE(IDataStore::global()->getString(u"IEI", stored));
    EXPECT_EQ(stored, u"356938035643809");
    // Another device: the ids the service gave the old one are read back.
    EXPECT_EQ(context.reloads, 1);
    EXPECT_EQ(param(u"sn"), u"stored-dsn");

    MRequestParams::readDeviceValues();  // same IMEI again: nothing to reload
    EXPECT_EQ(context.reloads, 1);

    phone.hasBid = true;
    phone.bid = u"";  // an empty build id counts as missing
    MRequestParams::buildDeviceParams(false);
    EXPECT_EQ(param(u"bid"), u"999");
}

TEST_F(RequestParams, ConfigIniSetsOnlyPrefixedNamesOfItsFirstElevenEntries) {
    std::ofstream f(programFile("config.ini"), std::ios::binary);
    f << "m_bid=123\r\n"  // entry 0
         "ch=not-a-parameter\r\n"
         "m_ch = 8001 \r\n"
         "no separator line\r\n"                             // not an entry
         "m_=empty-name\r\n";                                // entry 3
    for (int i = 4; i < 10; ++i) f << "x" << i << "=1\r\n";  // entries 4 to 9
    f << "m_ten=10\r\n"                                      // entry 10, the last one read
      << "m_eleven=11\r\n";                                  // entry 11
    f.close();
    MRequestParams::buildDeviceParams(false);
    MRequestParams::readDeviceValues();
    EXPECT_EQ(param(u"bid"), u"123");
    EXPECT_EQ(param(u"ch"), u"8001");
    EXPECT_EQ(param(u"ten"), u"10");
    EXPECT_FALSE(MRequestParams::global().has(u"eleven"));
    EXPECT_FALSE(MRequestParams::global().has(u""));
}

TEST_F(RequestParams, TheDeviceThreadFillsTheDeviceValues) {
    vtest::FakePhoneLibrary phone;
    phone.imei = u"111";
    MRequestParams::buildDeviceParams(true);
    EXPECT_TRUE(vtest::waitFor([] { return MRequestParams::getOrEmpty(u"imei") == u"111"; }));
    // The thread still reads the phone library after the IMEI shows: it ends
    // before the library it reads goes away.
    EXPECT_TRUE(MRequestParams::joinDeviceThread(5000));
}

TEST(RequestParamsXml, AttributesAreEscapedAndAbsentKeysWriteNothing) {
    NameValueList list;
    list.add(u"sn", u"a&b");
    list.add(u"ua", u"Nokia \"6600\" <x>");
    list.add(u"cn", u"\u4e2d");
    list.add(u"empty", u"");
    MOutputStream out;
    writeXmlAttribute(list, out, "sn", u"sn");
    writeXmlAttribute(list, out, "useragent", u"ua");
    writeXmlAttribute(list, out, "m_ch", u"ch");  // absent
    writeXmlAttribute(list, out, "cn", u"cn");
    writeXmlAttribute(list, out, "e", u"empty");
    EXPECT_EQ(out.text().str(),
              " sn=\"a&amp;b\" useragent=\"Nokia &quot;6600&quot; &lt;x&gt;\" cn=\"&#228;&#184;&#173;\" e=\"\"");
}

TEST(RequestParamsLock, ReadersSeeWholePairsWhileWritersGrowTheList) {
    MDeviceInfoList list;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                NameValueList copy = list.snapshot();
                for (int i = 0; i < copy.count(); ++i)
                    if (copy.valueAt(i) != u"v" + copy.nameAt(i)) bad++;
                CString v;
                if (list.get(u"k7", v) && v != u"vk7") bad++;
            }
        });
    for (int i = 0; i < 2000; ++i) list.set(CString::formatted(u"k%d", i), CString::formatted(u"vk%d", i));
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(list.snapshot().count(), 2000);
}

}  // namespace
