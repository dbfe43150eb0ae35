/*
 * Tests the realm catalogue and the demo feed built from it, for both regions. The catalogue tests
 * check how many realms there are, the shape of their names and that every group is used. The feed
 * tests parse the document through readFeed and compare it row by row with the catalogue. They
 * also check that output depends only on the seed and the minute, and sample statusAt over a
 * simulated week and over each region's maintenance window. All times are UTC and reduced to whole
 * minutes since the epoch, the unit inMaintenance and statusAt take.
 */
#include "server/feeds/DemoFeed.h"
#include "server/feeds/RealmCatalog.h"
#include "tests/server/FeedChecks.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Truncates to whole minutes, so 59 seconds past a minute still yields that minute; times within
// one minute are therefore the same input to the feed.
qint64 minuteOf(const QDateTime &time)
{
    return time.toSecsSinceEpoch() / 60;
}

const Region regions[] = { Region::US, Region::EU };

} // namespace

TEST(RealmCatalog, EachRegionListsAFewHundredUniqueRealmsInEveryGroup)
{
    for (Region region : regions) {
        const RealmCatalog &catalog = RealmCatalog::forRegion(region);
        EXPECT_GE(catalog.realms().size(), 200);
        EXPECT_LE(catalog.realms().size(), 400);
        QSet<QString> names;
        QSet<int> groupsUsed;
        for (const Realm &realm : catalog.realms()) {
            EXPECT_FALSE(realm.name.trimmed().isEmpty());
            EXPECT_EQ(realm.name, realm.name.trimmed());
            EXPECT_FALSE(names.contains(realm.name)) << qPrintable(realm.name);
            names.insert(realm.name);
            groupsUsed.insert(realm.group);
        }
        EXPECT_EQ(groupsUsed.size(), catalog.groups().size());
    }
}

// Names with apostrophes, ampersand-free accents and Cyrillic must come back exactly, in
// catalogue order, grouped as the catalogue groups them.
TEST(DemoFeed, DocumentReadsBackAsTheCatalogueWithItsGenerationMinute)
{
    // The time is 41 seconds past the minute, yet the expected updated text ends in 19:52:00, so
    // the document is stamped with the truncated minute, not the exact time.
    const QDateTime now = utc(2026, 12, 11, 19, 52, 41);
    for (Region region : regions) {
        const RealmCatalog &catalog = RealmCatalog::forRegion(region);
        const FeedSummary feed = readFeed(DemoFeed::document(region, 7, now));
        ASSERT_TRUE(feed.error.isEmpty()) << qPrintable(feed.error);
        EXPECT_EQ(feed.updated, QStringLiteral("Fri, 11 Dec 2026 19:52:00 +0000"));
        // This is an ASSERT because the loop indexes catalog.realms() by the feed's row index and
        // must not read past its end when the counts differ.
        ASSERT_EQ(feed.servers.size(), catalog.realms().size());
        for (int i = 0; i < feed.servers.size(); ++i) {
            const Realm &realm = catalog.realms().at(i);
            EXPECT_EQ(feed.servers[i].name, realm.name);
            EXPECT_EQ(feed.servers[i].group, catalog.groups().at(realm.group).name);
            EXPECT_EQ(feed.servers[i].type, RealmCatalog::typeText(realm.type));
            EXPECT_TRUE(QStringList(
                { QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High"), QStringLiteral("Max") })
                            .contains(feed.servers[i].load));
            EXPECT_TRUE(feed.servers[i].status == QStringLiteral("Online")
                || feed.servers[i].status == QStringLiteral("Offline"));
        }
    }
}

TEST(DemoFeed, SameSeedAndMinuteGiveTheSameDocumentOtherSeedsDiffer)
{
    const QDateTime now = utc(2026, 12, 11, 20, 10, 5);
    // 20:10:05 plus 50 seconds is 20:10:55, still the same minute, so the bytes must be identical.
    // A different seed, or an hour later, must change them.
    const QByteArray first = DemoFeed::document(Region::EU, 3, now);
    EXPECT_EQ(first, DemoFeed::document(Region::EU, 3, now.addSecs(50)));
    EXPECT_NE(first, DemoFeed::document(Region::EU, 4, now));
    EXPECT_NE(first, DemoFeed::document(Region::EU, 3, now.addSecs(3600)));
}

// One simulated week in five-minute steps: the live feed's behaviour, seen from the outside.
TEST(DemoFeed, AWeekShowsDriftQueuesOutagesAndTheMaintenanceWindow)
{
    // Counts from midnight at the start of the Monday. The loop covers 7 * 24 * 60 = 10080 minutes
    // in steps of five, which gives 2016 samples per region.
    const qint64 monday = minuteOf(utc(2026, 12, 7, 0, 0));
    for (Region region : regions) {
        const int realmCount = int(RealmCatalog::forRegion(region).realms().size());
        QSet<QString> loadsSeen;
        int outagesOutsideMaintenance = 0;
        int loadChanges = 0;
        int maintenanceSamples = 0;
        QList<int> downMinutesPerRealm(realmCount, 0);
        int samplesOutside = 0;
        // An empty string means there is no online sample yet, so a realm's first online load
        // never counts as a change.
        QList<QString> previousLoads(realmCount);
        for (qint64 minute = monday; minute < monday + 7 * 24 * 60; minute += 5) {
            const bool maintenance = DemoFeed::inMaintenance(region, minute);
            maintenanceSamples += maintenance ? 1 : 0;
            samplesOutside += maintenance ? 0 : 1;
            for (int i = 0; i < realmCount; ++i) {
                const DemoFeed::RealmStatus status = DemoFeed::statusAt(region, 1, i, minute);
                if (status.online) {
                    loadsSeen.insert(status.load);
                    if (!previousLoads[i].isEmpty() && previousLoads[i] != status.load)
                        ++loadChanges;
                    previousLoads[i] = status.load;
                } else if (!maintenance) {
                    ++outagesOutsideMaintenance;
                    ++downMinutesPerRealm[i];
                }
            }
        }
        EXPECT_EQ(loadsSeen.size(), 4) << "Low, Medium, High and the queued Max all occur";
        EXPECT_GT(outagesOutsideMaintenance, 0);
        EXPECT_GT(loadChanges, realmCount);
        // 4 * 60 / 5 = 48. Because 240 is a multiple of five, a single four-hour window yields
        // exactly 48 samples on this grid wherever it starts, and two windows would give 96.
        EXPECT_EQ(maintenanceSamples, 4 * 60 / 5) << "one four-hour window a week";
        for (int i = 0; i < realmCount; ++i)
            EXPECT_LT(downMinutesPerRealm[i], samplesOutside / 20) << "realm " << i << " never comes back";
    }
}

TEST(DemoFeed, MaintenanceTakesTheRegionDownAndBringsRealmsBackOneByOne)
{
    const struct {
        Region region;
        QDateTime start;
    } windows[] = { { Region::US, utc(2026, 12, 8, 15, 0) }, { Region::EU, utc(2026, 12, 9, 3, 0) } };
    for (const auto &window : windows) {
        const int realmCount = int(RealmCatalog::forRegion(window.region).realms().size());
        const qint64 start = minuteOf(window.start);
        // The window is half-open. Minute start is inside it, while start - 1 and start + 240 are
        // outside, so it spans exactly 240 minutes.
        ASSERT_FALSE(DemoFeed::inMaintenance(window.region, start - 1));
        ASSERT_TRUE(DemoFeed::inMaintenance(window.region, start));
        ASSERT_FALSE(DemoFeed::inMaintenance(window.region, start + 240));
        auto onlineAt = [&](qint64 minute) {
            int online = 0;
            for (int i = 0; i < realmCount; ++i)
                online += DemoFeed::statusAt(window.region, 1, i, minute).online ? 1 : 0;
            return online;
        };
        EXPECT_EQ(onlineAt(start), 0);
        EXPECT_EQ(onlineAt(start + 119), 0);
        int previous = 0;
        // The second two hours are sampled every ten minutes. The online count may fall by at most
        // three between samples, which leaves room for random outages while realms return.
        for (qint64 minute = start + 120; minute < start + 240; minute += 10) {
            const int online = onlineAt(minute);
            EXPECT_GE(online, previous - 3) << "realms stay up once back, barring a rare outage";
            previous = online;
        }
        // Halfway through the recovery some realms are up but not all, so realms come back
        // staggered rather than together.
        EXPECT_GT(onlineAt(start + 180), 0);
        EXPECT_LT(onlineAt(start + 180), realmCount);
        EXPECT_GE(onlineAt(start + 240), realmCount - 5);
    }
}
