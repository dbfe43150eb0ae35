/*
 * Tests CredentialCache with the constructor's 120 and 600. Sign-ins 60 apart stay in the cache,
 * and 600 after the last check the stored hash is looked up. Only a changed hash, or a silence
 * longer than 120, costs a full verification.
 */
#include "server/friends/CredentialCache.h"

#include <gtest/gtest.h>

// Past its maximum age a remembered credential is checked against the stored hash: a full
// verification only when that hash changed.
TEST(CredentialCache, PastItsAgeACredentialInUseCostsAFullCheckOnlyWhenTheStoredHashChanged)
{
    CredentialCache cache(120, 600);
    QString storedHash = QStringLiteral("$argon2id$first");
    int verifications = 0;
    int lookUps = 0;
    // Counts which callback the cache calls: the first stands for a full verification, the second
    // for reading the stored hash.
    const auto signIn = [&](qint64 at) {
        return cache.verifiedAccount(
            QStringLiteral("ann"), QStringLiteral("secret"), at,
            [&]() -> std::optional<CredentialCache::Verified> {
                ++verifications;
                return CredentialCache::Verified { 7, storedHash };
            },
            [&]() -> std::optional<CredentialCache::Verified> {
                ++lookUps;
                return CredentialCache::Verified { 7, storedHash };
            });
    };
    EXPECT_EQ(signIn(1000), 7);
    for (qint64 at = 1060; at < 1600; at += 60)
        EXPECT_EQ(signIn(at), 7);
    EXPECT_EQ(verifications, 1);
    EXPECT_EQ(lookUps, 0);

    EXPECT_EQ(signIn(1620), 7) << "past the age, the hash is the same";
    EXPECT_EQ(verifications, 1);
    EXPECT_EQ(lookUps, 1);
    EXPECT_EQ(signIn(1680), 7) << "renewed by that comparison";
    EXPECT_EQ(lookUps, 1);

    for (qint64 at = 1740; at < 2220; at += 60)
        EXPECT_EQ(signIn(at), 7);
    // Changing the stored hash makes the next comparison fail, forcing a full verification.
    storedHash = QStringLiteral("$argon2id$changed");
    EXPECT_EQ(signIn(2220), 7) << "past the age again, with another hash: verified in full";
    EXPECT_EQ(verifications, 2);
    EXPECT_EQ(lookUps, 2);

    // 180 after the last sign-in, beyond 120 of silence, the entry is gone, so no comparison is
    // made.
    EXPECT_EQ(signIn(2400), 7) << "silent for the idle lifetime: verified in full, no comparison";
    EXPECT_EQ(verifications, 3);
    EXPECT_EQ(lookUps, 2);
}
