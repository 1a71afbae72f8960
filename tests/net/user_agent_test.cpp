// The user-agent table (row 1 from the record store), the proxy address
// switches and the exchange statistics.
#include <gtest/gtest.h>

#include <string>

#include "common/temp_dir.h"
#include "net/user_agent.h"
#include "platform/registry.h"

namespace {

TEST(UserAgent, DefaultRowFromTheStoredValue) {
    vtest::TempDir tmp;
    ASSERT_TRUE(platform::registryOpen(tmp.file("registry.db")));
    struct Case {
        const char16_t* stored;
        const char16_t* expected;
    } cases[] = {
        {nullptr, u"Mozilla/4.0"},
        {u"", u"Mozilla/4.0"},
        {u"Mozilla/5.0 (Linux)", u"Mozilla/5.0 (Linux)"},
        {u"Phone Mozilla/5.0", u"Phone Mozilla/5.0 Mozilla/4.0"},
        {u"Vorla/1.0", u"Vorla/1.0 Mozilla/4.0"},
    };
    for (const auto& c : cases) {
        platform::RegistryKey key;
        ASSERT_TRUE(key.create(platform::RegRoot::LocalMachine, u"Software\\DU_VUZ\\DB"));
        if (c.stored)
            key.setString(u"default", c.stored);
        else
            key.deleteValue(u"default");
        UserAgent::resetDefault();
        EXPECT_EQ(UserAgent::label(1), u"Phone UA");
        EXPECT_EQ(UserAgent::row(1), c.expected) << CString(c.stored ? c.stored : u"(none)");
        EXPECT_EQ(UserAgent::label(1), u"Default UA");
    }
    UserAgent::resetDefault();
    platform::registryClose();
}

TEST(UserAgent, SelectionAndHeaderLine) {
    UserAgent::setIndex(2);
    EXPECT_EQ(UserAgent::headerLine(), u"User-Agent: Mozilla/4.0 (compatible; MSIE 4.01; Windows CE; PPC; 240x320)");
    UserAgent::setIndex(7);  // out of the table: ignored
    EXPECT_EQ(UserAgent::index(), 2);
    UserAgent::setIndex(0);  // "Empty": no line at all
    EXPECT_EQ(UserAgent::headerLine(), u"");
    EXPECT_EQ(UserAgent::row(6), u"NokiaN73 VORLA/6.0");
    EXPECT_EQ(UserAgent::headerLine(4), u"User-Agent: Openwave");
}

TEST(ProxyAddress, HostRulesAndSwitches) {
    ProxyAddress p;
    EXPECT_EQ(p.snapshot().host, "10.0.0.172");
    EXPECT_FALSE(p.inUse());
    p.setEnabled(true);
    EXPECT_TRUE(p.inUse());
    p.setSuspended(true);
    EXPECT_FALSE(p.inUse());
    p.setHost("127.0.0.1");
    p.setPort(8888);
    p.setHost("0123456789abcdef");  // 16 characters: a host like any other
    EXPECT_EQ(p.snapshot().host, "0123456789abcdef");
    p.setHost("127.0.0.1");
    p.setHost("");                             // empty: ignored
    p.setHost(std::string(254, 'h').c_str());  // longer than a host name can be: ignored
    EXPECT_EQ(p.snapshot().host, "127.0.0.1");
    EXPECT_EQ(p.snapshot().port, 8888);
    p.setHost(nullptr);  // back to the defaults
    EXPECT_EQ(p.snapshot().host, "10.0.0.172");
    EXPECT_EQ(p.snapshot().port, 80);
}

TEST(NetStats, SamplesByKindAndTheBoundedLog) {
    NetStats s;
    s.addSample(1, 1234);
    s.addSample(1, 99);
    s.addSample(2, 50);
    s.addSample(3, 7);
    s.addSample(3, 9);
    s.addSample(4, 1000);  // not timed
    s.add(300);
    NetStatsData d = s.snapshot();
    EXPECT_EQ(d.kind1Log, "12|0|");
    EXPECT_EQ(d.kind1Time, 1333);
    EXPECT_EQ(d.kind1Count, 2);
    EXPECT_EQ(d.kind2Time, 50);
    EXPECT_EQ(d.kind3Last, 9);
    EXPECT_EQ(d.kind3Time, 16);
    EXPECT_EQ(d.kind3Count, 2);
    EXPECT_EQ(d.totalTime, 300);

    // The log keeps only its last entries, however long the process runs.
    for (int i = 0; i < 1000; ++i) s.addSample(1, i * 100);
    d = s.snapshot();
    CStringA expected;
    for (int i = 900; i < 1000; ++i) expected.AppendFormat("%d|", i);
    EXPECT_EQ(d.kind1Log, expected);

    // Sums do not wrap where 32 bits would.
    s.addSample(2, 3000000000LL);
    s.addSample(2, 3000000000LL);
    EXPECT_EQ(s.snapshot().kind2Time, 6000000050LL);

    s.reset();
    d = s.snapshot();
    EXPECT_EQ(d.kind1Count, 0);
    EXPECT_EQ(d.kind2Time, 0);
    EXPECT_EQ(d.kind1Log, expected);  // the log stays
}

}  // namespace
