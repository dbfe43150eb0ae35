#include "server/http/AddressKey.h"
#include "server/http/TokenBuckets.h"

#include <gtest/gtest.h>

TEST(AddressKey, CountsAnIpv6HostByItsSlash64AndIpv4ByAddress)
{
    const struct {
        const char *address;
        const char *key;
    } cases[] = {
        { "203.0.113.7", "203.0.113.7" },
        { "::ffff:203.0.113.7", "203.0.113.7" },
        { "2001:db8:1:2::1", "2001:db8:1:2::/64" },
        { "2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64" },
        { "2001:DB8:1:2:0:0:0:abcd", "2001:db8:1:2::/64" },
        { "2001:db8:1:3::1", "2001:db8:1:3::/64" },
        { "::1", "::/64" },
        { "not an address", "not an address" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddressKey::of(c.address), c.key) << c.address;
}

// A stranger who makes up keys until the table is full pushes out the key idle longest (refilled
// the most), not the bucket of an account he has just run dry.
TEST(TokenBuckets, AFullTableDropsTheKeyIdleLongestInsteadOfStartingAllAfresh)
{
    TokenBuckets buckets({ 2, 1.0 / 3600 }, 3);
    EXPECT_EQ(buckets.take("idle", 0), 0);
    EXPECT_EQ(buckets.take("victim", 1), 0);
    EXPECT_EQ(buckets.take("victim", 1), 0);
    EXPECT_GT(buckets.take("victim", 1), 0);
    EXPECT_EQ(buckets.take("made-up-1", 2), 0);
    EXPECT_EQ(buckets.take("made-up-2", 2), 0);
    EXPECT_GT(buckets.take("victim", 3), 0) << "the table was started afresh";
    EXPECT_EQ(buckets.take("idle", 3), 0) << "pushed out, so it starts full";
}
