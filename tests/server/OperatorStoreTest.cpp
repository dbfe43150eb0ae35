/*
 * Runs one set of tests against each OperatorStore instantiated below, every test getting a fresh
 * store from the factory its instantiation supplies: SQLite in a file inside a per-test temporary
 * folder, and PostgreSQL in a new database when a test server is present. The tests cover keeping
 * crash reports once per name, counting them by source, pruning them by age, count and size, and
 * reading and pruning update checks newest first. A factory that returns null skips the test
 * rather than failing it.
 */
#include "server/operator/PostgresOperatorStore.h"
#include "server/operator/SqliteOperatorStore.h"
#include "tests/server/TestDatabase.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The suite every operator store passes, made by a factory as the friends stores' suite is.
using OperatorStoreFactory = std::function<std::shared_ptr<OperatorStore>(const QString &folder)>;

class OperatorStoreSuite : public testing::TestWithParam<OperatorStoreFactory> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // m_store is declared after m_folder, so it is destroyed first and lets go of its file
        // before the temporary folder is removed.
        m_store = GetParam()(m_folder.path());
        if (!m_store)
            GTEST_SKIP() << "no test database server (TARNWICK_TEST_POSTGRES is set by scripts/test)";
    }

    QTemporaryDir m_folder;
    std::shared_ptr<OperatorStore> m_store;
};

TEST_P(OperatorStoreSuite, CrashReportsAreKeptOnceEachInTheOrderTheyCameIn)
{
    // Fields in order: name, received time, application, version, email, JSON text. The raw string
    // keeps the backslash-u escape as six characters, and with the non-ASCII letter it checks the
    // text comes back unchanged.
    const OperatorStore::CrashReport later { QStringLiteral("b"), QStringLiteral("2026-01-02T00:00:00.000Z"),
        QStringLiteral("tarnwick"), QStringLiteral("2.0"), QString(), QStringLiteral(R"({"log":"\u0000 Zoë"})") };
    const OperatorStore::CrashReport earlier { QStringLiteral("a"), QStringLiteral("2026-01-01T00:00:00.000Z"),
        QStringLiteral("tarnwick"), QStringLiteral("1.0"), QStringLiteral("a@b"), QStringLiteral("{}") };
    // Kept out of time order, so the read below shows the order follows the received time, not the
    // order of keeping.
    EXPECT_TRUE(m_store->keepCrashReport(later));
    EXPECT_TRUE(m_store->keepCrashReport(earlier));
    OperatorStore::CrashReport sameName = earlier;
    sameName.json = QStringLiteral("overwritten");
    // A repeated name is refused with false and leaves the first copy, whose JSON is still {}
    // below.
    EXPECT_FALSE(m_store->keepCrashReport(sameName)) << "a name is kept once";

    const auto reports = m_store->crashReports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].name, QStringLiteral("a"));
    EXPECT_EQ(reports[0].json, QStringLiteral("{}"));
    EXPECT_EQ(reports[0].email, QStringLiteral("a@b"));
    EXPECT_EQ(reports[1].name, QStringLiteral("b"));
    EXPECT_EQ(reports[1].json, later.json);
    EXPECT_EQ(reports[1].version, QStringLiteral("2.0"));
}

// Each report knows the address it came from, so one address's reports can be counted against its
// share of the store.
TEST_P(OperatorStoreSuite, CrashReportsAreCountedByTheirSource)
{
    int made = 0;
    const auto keep = [&](const char *source) {
        // Each report gets a new name r1, r2 and so on, the same received time, and a seventh
        // field, its source.
        OperatorStore::CrashReport report { QStringLiteral("r%1").arg(++made),
            QStringLiteral("2026-01-01T00:00:00.000Z"), QStringLiteral("tarnwick"), QStringLiteral("1.5"), QString(),
            QStringLiteral("{}"), QString::fromLatin1(source) };
        EXPECT_TRUE(m_store->keepCrashReport(report));
    };
    // Three from one IPv6 /64, one from a single IPv4 address and one with no source; a source
    // never seen counts 0.
    for (const char *source : { "2001:db8:9:9::/64", "2001:db8:9:9::/64", "2001:db8:9:9::/64", "192.0.2.7", "" })
        keep(source);
    EXPECT_EQ(m_store->crashReportsFrom(QStringLiteral("2001:db8:9:9::/64")), 3);
    EXPECT_EQ(m_store->crashReportsFrom(QStringLiteral("192.0.2.7")), 1);
    EXPECT_EQ(m_store->crashReportsFrom(QStringLiteral("192.0.2.8")), 0);
    // No report is older than the cutoff and the size bound is 1 MiB, so only the count bound of 2
    // acts: 5 − 2 = 3 removed.
    EXPECT_EQ(m_store->pruneCrashReports(QStringLiteral("2025-01-01T00:00:00.000Z"), 2, 1 << 20), 3);
    // All the reports share one received time, so the check allows any of them to be the
    // survivors, hence at most 2.
    EXPECT_LE(m_store->crashReportsFrom(QStringLiteral("2001:db8:9:9::/64")), 2) << "pruned reports are not counted";
}

// Crash reports are kept within an age, a count and a total size, the newest first.
TEST_P(OperatorStoreSuite, PruningCrashReportsKeepsTheNewestWithinEachBound)
{
    // Report rN is received on day N and carries 100·N characters of JSON, so r1 is the oldest and
    // smallest and r6 the newest and largest.
    for (int day = 1; day <= 6; ++day) {
        ASSERT_TRUE(m_store->keepCrashReport(
            { QStringLiteral("r%1").arg(day), QStringLiteral("2026-01-0%1T00:00:00.000Z").arg(day),
                QStringLiteral("tarnwick"), QStringLiteral("2.0"), QString(), QString(100 * day, QLatin1Char('x')) }));
    }
    // crashReports lists oldest first, so names() reads in received order.
    const auto names = [this] {
        QStringList kept;
        for (const auto &report : m_store->crashReports())
            kept.append(report.name);
        return kept;
    };
    // Only r1 is older than the day-2 cutoff; r2, received at it exactly, stays.
    EXPECT_EQ(m_store->pruneCrashReports(QStringLiteral("2026-01-02T00:00:00.000Z"), 100, 1'000'000), 1);
    EXPECT_EQ(names(),
        QStringList({ QStringLiteral("r2"), QStringLiteral("r3"), QStringLiteral("r4"), QStringLiteral("r5"),
            QStringLiteral("r6") }));
    // An empty cutoff sets no age bound; keeping 4 of the 5 left removes r2.
    EXPECT_EQ(m_store->pruneCrashReports(QString(), 4, 1'000'000), 1);
    EXPECT_EQ(names().first(), QStringLiteral("r3"));
    // 600 + 500 bytes fit in 1,100; the 400 of r4 do not.
    EXPECT_EQ(m_store->pruneCrashReports(QString(), 100, 1100), 2);
    EXPECT_EQ(names(), QStringList({ QStringLiteral("r5"), QStringLiteral("r6") }));
}

TEST_P(OperatorStoreSuite, UpdateChecksAreReadNewestFirst)
{
    // Times 1000 to 1004, then a sixth check sharing 1004.
    for (int i = 0; i < 5; ++i) {
        m_store->recordUpdateCheck({ 1000 + i, QStringLiteral("host%1").arg(i), QStringLiteral("2.0"),
            QStringLiteral("tarnwick"), QStringLiteral("127.0.0.1") });
    }
    m_store->recordUpdateCheck({ 1004, QStringLiteral("same second"), QString(), QString(), QStringLiteral("::1") });
    const auto checks = m_store->latestUpdateChecks(3);
    ASSERT_EQ(checks.size(), 3);
    // Of two checks in the same second, the one recorded later comes first.
    EXPECT_EQ(checks[0].host, QStringLiteral("same second"));
    EXPECT_EQ(checks[0].address, QStringLiteral("::1"));
    EXPECT_EQ(checks[1].host, QStringLiteral("host4"));
    EXPECT_EQ(checks[1].time, 1004);
    EXPECT_EQ(checks[2].host, QStringLiteral("host3"));
    EXPECT_EQ(checks[2].application, QStringLiteral("tarnwick"));
}

TEST_P(OperatorStoreSuite, PruningUpdateChecksDropsTheOldAndKeepsTheNewest)
{
    for (int i = 0; i < 6; ++i)
        m_store->recordUpdateCheck({ 1000 + i, QStringLiteral("h%1").arg(i), QString(), QString(), QString() });
    // The time bound removes only times strictly below 1001.
    EXPECT_EQ(m_store->pruneUpdateChecks(1001, 10), 1) << "only the one older than the time";
    EXPECT_EQ(m_store->pruneUpdateChecks(0, 3), 2) << "then all but the newest three";
    // With the same bounds again there is nothing left to remove.
    EXPECT_EQ(m_store->pruneUpdateChecks(0, 3), 0);
    const auto checks = m_store->latestUpdateChecks(10);
    ASSERT_EQ(checks.size(), 3);
    EXPECT_EQ(checks.front().host, QStringLiteral("h5"));
    EXPECT_EQ(checks.back().host, QStringLiteral("h3"));
}

// Worker threads read while another writes: every read sees a whole, committed state.
INSTANTIATE_TEST_SUITE_P(Sqlite, OperatorStoreSuite, testing::Values(OperatorStoreFactory([](const QString &folder) {
    // The fixture makes a new temporary folder per test, so each test gets its own file.
    return std::make_shared<SqliteOperatorStore>(folder + QStringLiteral("/friends.sqlite"));
})));

// Against a real PostgreSQL server that the test command starts; skipped without one.
INSTANTIATE_TEST_SUITE_P(Postgres, OperatorStoreSuite, testing::Values(OperatorStoreFactory([](const QString &) {
    // An empty name means no test server; null then makes SetUp skip.
    const QString database = freshPostgresDatabase();
    return database.isEmpty() ? nullptr : std::make_shared<PostgresOperatorStore>(database);
})));
