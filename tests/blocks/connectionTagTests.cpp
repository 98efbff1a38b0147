#include "access/libs/vxlog/vxLogService/vxConnectionTags.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TagCase {
    const char* url;
    const char* connectionType;
    const char* host;
    const char* tag;
};

const TagCase kTagCases[] = {
    {"https://vpn.corp.test/remote/login", "ssl", "vpn", "[VPN]"},
    {"vpn2.corp.test:443", "ssl", "vpn2", "[VPN2]"},
    {"https://10.1.2.3", "ssl", "10", "[10]"},
    {"https://", "ssl", "", "[GW]"},
    {"http://", "", "", "[GW]"},
    {"https://vpn.corp.test", "ztna controller", "vpn", "[CTRLR]"},
    {"https://vpn.corp.test", "controller", "vpn", "[CTRLR]"},
    {"https://vpn.corp.test", "Controller", "vpn", "[VPN]"},
    {"", "controller", "", "[GW]"},
    {nullptr, nullptr, "", "[GW]"},
    {"HTTPS://host.corp.test", nullptr, "host", "[HOST]"},
    {"host.corp.test:8443/path/x", nullptr, "host", "[HOST]"},
    {"https://user:secret@host.corp.test", nullptr, "user", "[USER]"},
    {"http://gw.example", nullptr, "gw", "[GW]"},
    {"sslvpn://edge-1.example/x", nullptr, "edge-1", "[EDGE-1]"},
    {"https://.corp.test", nullptr, "", "[GW]"},
    {"https://portal", nullptr, "portal", "[PORTAL]"},
    {"https:///path", nullptr, "", "[GW]"},
    {"https://Mixed_Case.x", nullptr, "Mixed_Case", "[MIXED_CASE]"},
    // Bytes outside a to z are kept as they are.
    {"https://gr\xfc\xdf" "e.test", nullptr, "gr\xfc\xdf" "e", "[GR\xfc\xdf" "E]"},
    // Only the first "://" counts.
    {"a://b://c.d", nullptr, "b", "[B]"},
};

class TagDerivation : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagDerivation, HostAndTag)
{
    const TagCase& c = GetParam();
    EXPECT_STREQ(c.host, HostFromUrl(c.url).c_str());
    EXPECT_STREQ(c.tag, MakeConnectionTag(c.url, c.connectionType).c_str());
}

INSTANTIATE_TEST_SUITE_P(Urls, TagDerivation, ::testing::ValuesIn(kTagCases));

class ConnectionTags : public ::testing::Test {
protected:
    void SetUp() override { VXLogClearConnections(); }
    void TearDown() override { VXLogClearConnections(); }
};

TEST_F(ConnectionTags, AddDerivesTagAndLookupCopiesIt)
{
    VXLogAddConnection(7, "https://vpn.corp.test/x", "ssl");
    EXPECT_STREQ("[VPN]", VXLogGetConnectionTag(7).c_str());
    EXPECT_EQ(5u, VXLogGetConnectionTag(7).length());

    VXLogText tag("stale");
    EXPECT_TRUE(VXLogGetConnectionTag(7, tag));
    EXPECT_STREQ("[VPN]", tag.c_str());

    // The copy outlives the entry.
    VXLogText kept = VXLogGetConnectionTag(7);
    VXLogRemoveConnection(7);
    EXPECT_STREQ("[VPN]", kept.c_str());
}

TEST_F(ConnectionTags, UnknownAndZeroIdsGiveEmptyTag)
{
    VXLogAddConnection(1, "https://vpn.corp.test", "ssl");
    EXPECT_STREQ("", VXLogGetConnectionTag(0).c_str());
    EXPECT_STREQ("", VXLogGetConnectionTag(2).c_str());

    VXLogText tag("stale");
    EXPECT_FALSE(VXLogGetConnectionTag(2, tag));
    EXPECT_STREQ("", tag.c_str());
    EXPECT_FALSE(VXLogGetConnectionTag(0, tag));
}

TEST_F(ConnectionTags, InvalidArgumentsStoreNothing)
{
    VXLogAddConnection(0, "https://vpn.corp.test", "ssl");
    VXLogAddConnection(3, "", "ssl");
    VXLogAddConnection(4, nullptr, "ssl");
    EXPECT_FALSE(VXLogSetConnectionTag(0, "[X]", "u"));
    EXPECT_FALSE(VXLogSetConnectionTag(5, "", "u"));
    EXPECT_FALSE(VXLogSetConnectionTag(6, nullptr, "u"));
    EXPECT_EQ(0u, VXLogConnectionCount());
    EXPECT_STREQ("", VXLogGetConnectionTag(3).c_str());
}

TEST_F(ConnectionTags, RegisteringAgainReplacesTheEntry)
{
    VXLogAddConnection(9, "https://first.corp.test", "ssl");
    VXLogAddConnection(9, "https://second.corp.test", "ssl");
    EXPECT_STREQ("[SECOND]", VXLogGetConnectionTag(9).c_str());
    EXPECT_EQ(1u, VXLogConnectionCount());

    EXPECT_TRUE(VXLogSetConnectionTag(9, "custom", nullptr));
    EXPECT_STREQ("custom", VXLogGetConnectionTag(9).c_str());
    EXPECT_EQ(1u, VXLogConnectionCount());
}

TEST_F(ConnectionTags, RemoveAndClear)
{
    VXLogAddConnection(1, "https://a.test", "ssl");
    VXLogAddConnection(2, "https://b.test", "ssl");
    VXLogRemoveConnection(0);
    VXLogRemoveConnection(3);
    EXPECT_EQ(2u, VXLogConnectionCount());

    VXLogRemoveConnection(1);
    EXPECT_EQ(1u, VXLogConnectionCount());
    EXPECT_STREQ("", VXLogGetConnectionTag(1).c_str());
    EXPECT_STREQ("[B]", VXLogGetConnectionTag(2).c_str());

    VXLogClearConnections();
    EXPECT_EQ(0u, VXLogConnectionCount());
    EXPECT_STREQ("", VXLogGetConnectionTag(2).c_str());
}

// Enough entries to grow the table several times, with ids that share low bits.
TEST_F(ConnectionTags, ManyEntriesStayFindable)
{
    const unsigned kCount = 500;
    for (unsigned i = 1; i <= kCount; ++i) {
        std::string tag = "[T" + std::to_string(i) + "]";
        ASSERT_TRUE(VXLogSetConnectionTag(i << 16, tag.c_str(), "u"));
    }
    EXPECT_EQ(kCount, VXLogConnectionCount());
    for (unsigned i = 1; i <= kCount; i += 2)
        VXLogRemoveConnection(i << 16);
    EXPECT_EQ(kCount / 2, VXLogConnectionCount());
    for (unsigned i = 1; i <= kCount; ++i) {
        std::string expected = (i % 2) ? "" : "[T" + std::to_string(i) + "]";
        ASSERT_EQ(expected, VXLogGetConnectionTag(i << 16).c_str()) << i;
    }
}

// Lookups running against changes always see a whole tag of one of the registrations.
TEST_F(ConnectionTags, LookupsDuringChangesSeeWholeTags)
{
    VXLogSetConnectionTag(42, "[AAAA]", "u");
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                VXLogText tag = VXLogGetConnectionTag(42);
                std::string s = tag.c_str();
                if (s != "[AAAA]" && s != "[BBBBBBBBBBBB]" && !s.empty())
                    ++torn;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        if (i % 3 == 2)
            VXLogRemoveConnection(42);
        else
            VXLogSetConnectionTag(42, (i % 2) ? "[AAAA]" : "[BBBBBBBBBBBB]", "u");
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(0, torn.load());
}

} // namespace
