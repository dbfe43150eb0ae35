// The realm history as recorded: what reaches the store from a run of polls, on both stores, and
// what the timeline makes of it.
#include "server/history/FeedPoll.h"
#include "server/history/HistoryPoller.h"
#include "server/history/HistoryRecorder.h"
#include "server/history/PostgresHistoryStore.h"
#include "server/history/RealmTimeline.h"
#include "server/history/SqliteHistoryStore.h"
#include "server/store/StoreError.h"
#include "tests/server/TestDatabase.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace RealmTimeline {

// gtest finds this PrintTo by argument-dependent lookup and uses it to print an Interval when a
// comparison fails. It prints each bound modulo 86400, so times built from T0 show as seconds past
// that midnight: T0 + 300 prints as 300 and T0 - 60 as 86340.
void PrintTo(const Interval &interval, std::ostream *out)
{
    *out << "[" << interval.from % 86400 << ", " << interval.to % 86400 << ") load " << interval.load;
}

} // namespace RealmTimeline

namespace {

using RealmTimeline::Interval;
using RealmTimeline::kUnknown;

// Subtracting the remainder rounds the constant down to a multiple of 86400. T0 % 86400 is
// therefore 0, so every test time is a whole day plus a readable offset.
constexpr qint64 T0 = 1'765'000'000 - 1'765'000'000 % 86400; // a midnight, UTC

// Builds one poll at the given time, with realms in the order listed. Every realm shares the same
// group and type, so tests differ only in names, order and load. A name given twice is appended
// twice, and the dropped-realm test relies on that.
RegionPoll poll(qint64 time, std::initializer_list<std::pair<const char *, int>> realms)
{
    RegionPoll out;
    out.time = time;
    for (const auto &[name, load] : realms)
        out.realms.append({ QString::fromUtf8(name), QStringLiteral("Pacific"), QStringLiteral("PVP"), load });
    return out;
}

// Every parameterized test below runs once per kind: SQLite in memory, SQLite in a file, and
// PostgreSQL.
enum class Kind { SqliteMemory, SqliteFile, Postgres };

class HistoryStoreTest : public ::testing::TestWithParam<Kind> {
protected:
    // Prepares where the store lives before open() is called. The file kind needs a path inside
    // the temporary folder, and PostgreSQL needs a fresh database URI. GTEST_SKIP and the ASSERT
    // return from SetUp, so m_store is never opened in those cases and the test body does not run.
    void SetUp() override
    {
        switch (GetParam()) {
        case Kind::SqliteMemory:
            break;
        case Kind::SqliteFile:
            ASSERT_TRUE(m_folder.isValid());
            m_path = m_folder.filePath(SqliteHistoryStore::fileName());
            break;
        case Kind::Postgres:
            m_uri = freshPostgresDatabase();
            if (m_uri.isEmpty())
                GTEST_SKIP() << "no PostgreSQL test server (TARNWICK_TEST_POSTGRES)";
            break;
        }
        // For the in-memory kind m_store is still null at this point, so open() creates the store
        // here; later calls hand back this same object.
        m_store = open();
    }

    // A store on the same database, as a restarted server opens it (in memory: the same one).
    std::shared_ptr<HistoryStore> open()
    {
        switch (GetParam()) {
        case Kind::SqliteMemory:
            // Each SQLite ":memory:" open is a separate, empty database. Returning the existing
            // store is the only way a "reopened" in-memory store still holds what was recorded.
            return m_store ? m_store : std::make_shared<SqliteHistoryStore>(QStringLiteral(":memory:"));
        case Kind::SqliteFile:
            return std::make_shared<SqliteHistoryStore>(m_path);
        case Kind::Postgres:
            return std::make_shared<PostgresHistoryStore>(m_uri);
        }
        return nullptr;
    }

    // Reads a window filtered to one realm and turns that realm's changes, together with the
    // window's spans, into intervals over [from, to). It returns an empty list unless exactly one
    // realm matched, so an unknown realm never equals a non-empty expected list. The store
    // argument lets a test read through a store other than m_store.
    QList<Interval> timeline(const QString &realm, qint64 from, qint64 to, HistoryStore *store = nullptr)
    {
        const HistoryStore::Window window
            = (store ? store : m_store.get())->window(QStringLiteral("us"), from, to, realm);
        if (window.realms.size() != 1)
            return {};
        // changes is keyed by realm id, and value() yields an empty list for a realm with no rows.
        // The spans are shared by the whole window, not kept per realm.
        return RealmTimeline::intervals(window.changes.value(window.realms.first().id), window.spans, from, to);
    }

    // Counts the stored change rows for a realm over a window from 0 to 100 days past T0, which
    // covers every poll these tests make. An unknown realm counts 0. This count shows whether an
    // unchanged poll wrote a row.
    int changeRows(const QString &realm)
    {
        const HistoryStore::Window window = m_store->window(QStringLiteral("us"), 0, T0 + 100 * 86400, realm);
        return window.realms.isEmpty() ? 0 : int(window.changes.value(window.realms.first().id).size());
    }

    QTemporaryDir m_folder;
    QString m_path;
    QString m_uri;
    // Held by shared_ptr so open() can return the same in-memory store, and so a test can replace
    // it with a reopened one.
    std::shared_ptr<HistoryStore> m_store;
};

// Eleven polls a minute apart. Tichondrius is always 3; Illidan is 1 for minutes 0-4 and 4 from
// minute 5. That gives one row for Tichondrius, written when it is first seen, and two for
// Illidan, at T0 and T0 + 300.
TEST_P(HistoryStoreTest, UnchangedPollsWriteNoRowAndAChangeStartsAtItsPoll)
{
    HistoryRecorder recorder(*m_store, QStringLiteral("us"));
    for (int minute = 0; minute <= 10; ++minute)
        ASSERT_TRUE(
            recorder.record(poll(T0 + minute * 60, { { "Tichondrius", 3 }, { "Illidan", minute < 5 ? 1 : 4 } })));
    EXPECT_EQ(changeRows(QStringLiteral("Tichondrius")), 1);
    EXPECT_EQ(changeRows(QStringLiteral("Illidan")), 2);
    // The window opens 60 s before the first poll, so it starts unknown. Known time ends at the
    // last poll, T0 + 600, and the rest up to T0 + 700 is unknown again.
    EXPECT_EQ(timeline(QStringLiteral("Illidan"), T0 - 60, T0 + 700),
        (QList<Interval> { { T0 - 60, T0, kUnknown }, { T0, T0 + 300, 1 }, { T0 + 300, T0 + 600, 4 },
            { T0 + 600, T0 + 700, kUnknown } }));
    // The same document seen again, or a clock set back, adds nothing.
    EXPECT_FALSE(recorder.record(poll(T0 + 600, { { "Illidan", 0 } })));
    // A poll at or before the last recorded time returns false and writes nothing, even though it
    // carries a different load.
    EXPECT_FALSE(recorder.record(poll(T0 + 300, { { "Illidan", 0 } })));
    EXPECT_EQ(changeRows(QStringLiteral("Illidan")), 2);
}

// Polls at offsets 0, 60, 180, 780 and 840 leave gaps of 60, 120, 600 and 60 s. The 120 s gap is
// bridged; the 600 s gap is not.
TEST_P(HistoryStoreTest, AGapStaysUnknownAndInventsNoChange)
{
    HistoryRecorder recorder(*m_store, QStringLiteral("us"));
    // One missed poll is bridged; ten minutes without a poll (polls failing, server stopped) are not.
    for (qint64 at : { 0, 60, 180, 780, 840 })
        ASSERT_TRUE(recorder.record(poll(T0 + at, { { "Illidan", 2 } })));
    EXPECT_EQ(changeRows(QStringLiteral("Illidan")), 1);
    // The second known stretch, from 780, shows load 2 again without a new row: the row written at
    // T0 is still the one in force.
    EXPECT_EQ(timeline(QStringLiteral("Illidan"), T0, T0 + 840),
        (QList<Interval> { { T0, T0 + 180, 2 }, { T0 + 180, T0 + 780, kUnknown }, { T0 + 780, T0 + 840, 2 } }));
}

// The first recorder is destroyed before the store is reopened, and its return values are ignored.
// The second recorder must learn the last loads from the store itself. That is why unchanged
// Illidan writes no row and Tichondrius, going from 4 to 1, writes one.
TEST_P(HistoryStoreTest, ARestartedServerGoesOnWhereTheStoreLeftOff)
{
    {
        HistoryRecorder first(*m_store, QStringLiteral("us"));
        for (int minute = 0; minute < 3; ++minute)
            first.record(poll(T0 + minute * 60, { { "Illidan", 0 }, { "Tichondrius", 4 } }));
    }
    // For the file and PostgreSQL kinds this is a new connection to the same data. m_store is
    // replaced so that changeRows and timeline read through the reopened store.
    const std::shared_ptr<HistoryStore> reopened = open();
    m_store = reopened;
    HistoryRecorder second(*reopened, QStringLiteral("us"));
    // Back one hour later: Illidan still down (no row), Tichondrius now Low (one row).
    second.record(poll(T0 + 3600, { { "Illidan", 0 }, { "Tichondrius", 1 } }));
    second.record(poll(T0 + 3660, { { "Illidan", 0 }, { "Tichondrius", 1 } }));
    EXPECT_EQ(changeRows(QStringLiteral("Illidan")), 1);
    EXPECT_EQ(changeRows(QStringLiteral("Tichondrius")), 2);
    EXPECT_EQ(timeline(QStringLiteral("Illidan"), T0, T0 + 3660),
        (QList<Interval> { { T0, T0 + 120, 0 }, { T0 + 120, T0 + 3600, kUnknown }, { T0 + 3600, T0 + 3660, 0 } }));
    EXPECT_EQ(timeline(QStringLiteral("Tichondrius"), T0, T0 + 3660),
        (QList<Interval> { { T0, T0 + 120, 4 }, { T0 + 120, T0 + 3600, kUnknown }, { T0 + 3600, T0 + 3660, 1 } }));
}

// Illidan is missing from the polls at +60 and +120, so its time from 60 to 180 is unknown instead
// of carrying load 3 forward.
TEST_P(HistoryStoreTest, ARealmTheFeedDropsIsUnknownUntilItReturns)
{
    HistoryRecorder recorder(*m_store, QStringLiteral("us"));
    recorder.record(poll(T0, { { "Illidan", 3 }, { "Tichondrius", 3 } }));
    recorder.record(poll(T0 + 60, { { "Tichondrius", 3 } }));
    recorder.record(poll(T0 + 120, { { "Tichondrius", 3 } }));
    recorder.record(poll(T0 + 180, { { "Illidan", 3 }, { "Tichondrius", 3 } }));
    // A name listed twice counts once, as its first listing.
    recorder.record(poll(T0 + 240, { { "Illidan", 3 }, { "Illidan", 0 }, { "Tichondrius", 3 } }));
    // The final interval being load 3 up to T0 + 240 shows that the duplicate listing with load 0
    // wrote no change.
    EXPECT_EQ(timeline(QStringLiteral("Illidan"), T0, T0 + 240),
        (QList<Interval> { { T0, T0 + 60, 3 }, { T0 + 60, T0 + 180, kUnknown }, { T0 + 180, T0 + 240, 3 } }));
}

// The first poll lists B before A; the second lists A, B, C and gives A a new group. The window
// follows the later poll: A comes first and carries "Oceanic". C's name, with quotes, markup
// characters and a UTF-8 byte sequence, must come back equal to the same text.
TEST_P(HistoryStoreTest, RealmsKeepTheirFeedOrderAndGroup)
{
    HistoryRecorder recorder(*m_store, QStringLiteral("us"));
    RegionPoll first = poll(T0, { { "B", 1 }, { "A", 1 } });
    recorder.record(first);
    RegionPoll second = poll(T0 + 60, { { "A", 1 }, { "B", 1 }, { "C \"<&>\" \xC3\xA9", 2 } });
    second.realms[0].group = QStringLiteral("Oceanic");
    recorder.record(second);
    const HistoryStore::Window window = m_store->window(QStringLiteral("us"), T0, T0 + 60);
    ASSERT_EQ(window.realms.size(), 3);
    EXPECT_EQ(window.realms.at(0).name, QStringLiteral("A"));
    EXPECT_EQ(window.realms.at(0).group, QStringLiteral("Oceanic"));
    EXPECT_EQ(window.realms.at(2).name, QStringLiteral("C \"<&>\" \u00e9"));
    // Realms belong to a region: nothing was recorded under "eu", so its window lists no realm.
    EXPECT_TRUE(m_store->window(QStringLiteral("eu"), T0, T0 + 60).realms.isEmpty());
}

// Rows are written at T0 (1), T0 + 60 (2), T0 + 120 (3) and T0 + 1000 (4); the poll at T0 + 1060
// is unchanged and writes nothing. Pruning before T0 + 500 must leave two rows, the 4 and one that
// still gives the load in force at the cutoff. A second prune then finds nothing to remove.
TEST_P(HistoryStoreTest, PruningKeepsTheLoadAtTheCutoff)
{
    HistoryRecorder recorder(*m_store, QStringLiteral("us"));
    recorder.record(poll(T0, { { "Illidan", 1 } }));
    recorder.record(poll(T0 + 60, { { "Illidan", 2 } }));
    recorder.record(poll(T0 + 120, { { "Illidan", 3 } }));
    recorder.record(poll(T0 + 1000, { { "Illidan", 4 } }));
    recorder.record(poll(T0 + 1060, { { "Illidan", 4 } }));
    EXPECT_GT(m_store->prune(T0 + 500), 0);
    EXPECT_EQ(changeRows(QStringLiteral("Illidan")), 2);
    EXPECT_EQ(
        timeline(QStringLiteral("Illidan"), T0 + 1000, T0 + 1060), (QList<Interval> { { T0 + 1000, T0 + 1060, 4 } }));
    EXPECT_EQ(m_store->prune(T0 + 500), 0);
}

// Servers sharing one database each add the realms they have not seen yet: the second to add a
// realm takes the first one's row, and both record their polls.
TEST_P(HistoryStoreTest, TwoServersAddingTheSameRealmShareItsRow)
{
    // For the in-memory kind open() returns m_store itself, so both recorders share one store
    // object. The other kinds get two connections to one database.
    const std::shared_ptr<HistoryStore> other = open();
    HistoryRecorder first(*m_store, QStringLiteral("us"));
    HistoryRecorder second(*other, QStringLiteral("us"));
    EXPECT_TRUE(first.record(poll(T0, { { "Illidan", 1 } })));
    EXPECT_TRUE(second.record(poll(T0 + 60, { { "Illidan", 1 }, { "Tichondrius", 2 } })));
    EXPECT_TRUE(first.record(poll(T0 + 120, { { "Illidan", 3 }, { "Tichondrius", 2 } })));
    const HistoryStore::Window window = m_store->window(QStringLiteral("us"), T0, T0 + 180, QString());
    EXPECT_EQ(window.realms.size(), 2);
    EXPECT_EQ(changeRows(QStringLiteral("Illidan")), 2) << "Low from the first poll, then High";
}

// The lambda's strings become the test name suffixes, as in
// Stores/HistoryStoreTest.AGapStaysUnknownAndInventsNoChange/Postgres.
INSTANTIATE_TEST_SUITE_P(Stores, HistoryStoreTest,
    ::testing::Values(Kind::SqliteMemory, Kind::SqliteFile, Kind::Postgres), [](const auto &info) {
        switch (info.param) {
        case Kind::SqliteMemory:
            return std::string("SqliteMemory");
        case Kind::SqliteFile:
            return std::string("SqliteFile");
        case Kind::Postgres:
            break;
        }
        return std::string("Postgres");
    });

// A store that fails as a full disk or a lost database does.
class FailingStore : public HistoryStore {
public:
    // m_inner is held by reference, so the wrapped store must outlive this object.
    explicit FailingStore(HistoryStore &inner)
        : m_inner(inner)
    {
    }
    bool failing = false;
    // With the comma operator, check() runs first and may throw before the inner store is touched.
    // Its void result is discarded and the inner call's value is returned.
    Latest latest(const QString &region) override { return check(), m_inner.latest(region); }
    void addRealms(const QString &region, QList<Realm> &realms) override { check(), m_inner.addRealms(region, realms); }
    void updateRealms(const QList<Realm> &realms) override { check(), m_inner.updateRealms(realms); }
    void record(const QString &region, const Span &span, const QList<Change> &changes) override
    {
        check();
        m_inner.record(region, span, changes);
    }
    // window and prune never call check(), so a test can still read back what reached the inner
    // store while failing is set.
    Window window(const QString &region, qint64 from, qint64 to, const QString &realm) override
    {
        return m_inner.window(region, from, to, realm);
    }
    qint64 prune(qint64 before) override { return m_inner.prune(before); }

private:
    void check() const
    {
        if (failing)
            throw StoreError("disk full");
    }
    HistoryStore &m_inner;
};

// Load 1 is written at T0. The poll at T0 + 60 with load 4 throws in the store, and record returns
// false. Its change is written with the T0 + 120 poll instead, so the timeline switches at 120,
// not 60. The known time from 0 to 120 is unbroken because a 120 s gap is bridged.
TEST(HistoryRecorderTest, AFailedWriteIsNotTakenAsRecorded)
{
    SqliteHistoryStore inner(QStringLiteral(":memory:"));
    FailingStore store(inner);
    HistoryRecorder recorder(store, QStringLiteral("us"));
    ASSERT_TRUE(recorder.record(poll(T0, { { "Illidan", 1 } })));
    store.failing = true;
    EXPECT_FALSE(recorder.record(poll(T0 + 60, { { "Illidan", 4 } })));
    store.failing = false;
    // The change the failed write lost is written with the next poll that still sees it.
    ASSERT_TRUE(recorder.record(poll(T0 + 120, { { "Illidan", 4 } })));
    ASSERT_TRUE(recorder.record(poll(T0 + 180, { { "Illidan", 4 } })));
    const HistoryStore::Window window = inner.window(QStringLiteral("us"), T0, T0 + 180);
    ASSERT_EQ(window.realms.size(), 1);
    EXPECT_EQ(RealmTimeline::intervals(window.changes.value(window.realms.first().id), window.spans, T0, T0 + 180),
        (QList<Interval> { { T0, T0 + 120, 1 }, { T0 + 120, T0 + 180, 4 } }));
}

// known adds every interval except the unknown one: 20 + 2 + 4 + 1 hours plus 1800 s gives 27 h 30
// min. atLoad[0] is the single down hour (26-27), and atLoad[4] is the queued 20-22 block plus the
// last half hour. Hour slots are indexed as weekday * 24 + hour.
TEST(RealmTimelineTest, SummaryCountsOnlyKnownTimeAndFindsTheQueuedHours)
{
    constexpr qint64 hour = 3600;
    // T0 is a Saturday midnight. Queued 20:00-22:00, down 02:00-03:00 on Sunday, a gap after.
    const QList<Interval> intervals { { T0, T0 + 20 * hour, 3 }, { T0 + 20 * hour, T0 + 22 * hour, 4 },
        { T0 + 22 * hour, T0 + 26 * hour, 2 }, { T0 + 26 * hour, T0 + 27 * hour, 0 },
        { T0 + 27 * hour, T0 + 30 * hour, kUnknown }, { T0 + 30 * hour, T0 + 30 * hour + 1800, 4 } };
    const RealmTimeline::Summary summary = RealmTimeline::summarize(intervals);
    EXPECT_EQ(RealmTimeline::weekday(T0), 5);
    EXPECT_EQ(summary.known, 27 * hour + 1800);
    EXPECT_EQ(summary.atLoad.at(0), hour);
    EXPECT_EQ(summary.atLoad.at(4), 2 * hour + 1800);
    const int saturday = 5 * 24;
    const int sunday = 6 * 24;
    EXPECT_DOUBLE_EQ(summary.queuedShare(saturday + 20), 1.0);
    // T0 + 30 h is Sunday 06:00.
    EXPECT_DOUBLE_EQ(summary.queuedShare(sunday + 6), 1.0); // half an hour known, all of it queued
    // Sunday 04:00 lies inside the unknown stretch from 27 to 30 h, so that slot has no known
    // time.
    EXPECT_DOUBLE_EQ(summary.queuedShare(sunday + 4), 0.0); // no record at all
    EXPECT_EQ(summary.usuallyQueued(5), (QList<int> { saturday + 20, saturday + 21, sunday + 6 }));
    // A smaller argument keeps fewer slots: 5 yields all three fully queued slots, and 1 yields
    // only the first of them.
    EXPECT_EQ(summary.usuallyQueued(1), (QList<int> { saturday + 20 }));
}

TEST(RealmTimelineTest, KnownOnlyInsideSpans)
{
    // All changes belong to realm id 1. The row at T0 - 500 sets load 2 before the window opens.
    // kMissing at T0 + 100 turns the time until the next row unknown, as a realm dropped from the
    // feed does.
    const QList<HistoryStore::Change> changes { { 1, T0 - 500, 2 }, { 1, T0 + 100, HistoryStore::kMissing },
        { 1, T0 + 200, 3 }, { 1, T0 + 900, 1 } };
    // The window starts inside the first span; a change in the gap is seen when the next span opens.
    const QList<HistoryStore::Span> spans { { T0 - 600, T0 + 300 }, { T0 + 1000, T0 + 1200 } };
    EXPECT_EQ(RealmTimeline::intervals(changes, spans, T0, T0 + 1500),
        (QList<Interval> { { T0, T0 + 100, 2 }, { T0 + 100, T0 + 200, kUnknown }, { T0 + 200, T0 + 300, 3 },
            { T0 + 300, T0 + 1000, kUnknown }, { T0 + 1000, T0 + 1200, 1 }, { T0 + 1200, T0 + 1500, kUnknown } }));
    // With no change rows, even time inside a span is unknown, because there is no load to show.
    EXPECT_EQ(RealmTimeline::intervals({}, spans, T0, T0 + 100), (QList<Interval> { { T0, T0 + 100, kUnknown } }));
}

TEST(FeedPollTest, ReadsWhatTheMenuShowsAndRefusesBrokenDocuments)
{
    // Group names are normalised: "PACIFIC TIME" becomes "Pacific Time" and "oceanic" becomes
    // "Oceanic". The loads read here are High 3, Low 1 and Full 4, and &amp; is decoded to &.
    const QByteArray feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<servers updated="Sun, 13 Dec 2026 07:00:00 +0000">
 <realm timezone="PACIFIC TIME"><server><name>A&amp;B</name><type>PVP</type><load>High</load><status>Online</status></server>
 <server><name>Down One</name><type>Normal</type><load>High</load><status>Offline</status></server></realm>
 <realm timezone="oceanic"><server><name>Q</name><type>RP</type><load>Full</load><status>Online</status></server>
 <server><name>Down One</name><type>Normal</type><load>Low</load><status>Online</status></server></realm>
</servers>)";
    const std::optional<RegionPoll> read = FeedPoll::read(feed, T0);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->realms.size(), 3);
    EXPECT_EQ(read->realms.at(0).name, QStringLiteral("A&B"));
    EXPECT_EQ(read->realms.at(0).group, QStringLiteral("Pacific Time"));
    EXPECT_EQ(read->realms.at(0).load, 3);
    // Listed again further on: first place and group, the later load, as the menu shows it.
    EXPECT_EQ(read->realms.at(1).name, QStringLiteral("Down One"));
    EXPECT_EQ(read->realms.at(1).group, QStringLiteral("Pacific Time"));
    EXPECT_EQ(read->realms.at(1).load, 1);
    EXPECT_EQ(read->realms.at(2).load, 4);
    EXPECT_EQ(read->realms.at(2).group, QStringLiteral("Oceanic"));
    // A document cut in half, HTML instead of the feed, and an empty body must all read as no
    // poll, never as a poll with no realms.
    for (const QByteArray &broken : { feed.left(feed.size() / 2), QByteArray("<html>busy</html>"), QByteArray() })
        EXPECT_FALSE(FeedPoll::read(broken, T0)) << broken.constData();
}

} // namespace

namespace {

// A feed source that serves whatever the test put in place, as the live source keeps serving its
// last good document while polls fail.
class HandFedSource : public FeedSource {
public:
    std::shared_ptr<const FeedDocument> document;
    // Only the US region has a document; until a test sets one, current() returns null, as it does
    // for every other region.
    std::shared_ptr<const FeedDocument> current(Region region) override
    {
        return region == Region::US ? document : nullptr;
    }
};

// Builds a single-realm document for Illidan. Its modified time is the given time, and the body's
// updated attribute is left empty.
std::shared_ptr<const FeedDocument> feedAt(qint64 time, const char *load, const char *status = "Online")
{
    auto document = std::make_shared<FeedDocument>();
    document->body = QByteArray("<servers updated=\"\"><realm timezone=\"Pacific\"><server><name>Illidan</name>"
                                "<type>PVP</type><load>")
        + load + "</load><status>" + status + "</status></server></realm></servers>";
    // The poller takes the poll time from this modification time, not from its clock: the clock is
    // fixed at T0 + 1000, yet the second change is stored at T0 + 600.
    document->modified = QDateTime::fromSecsSinceEpoch(time, Qt::UTC);
    return document;
}

// version() counts the polls the recorder has stored. It stays at 0 with no document and at 1 when
// the same document pointer is polled again.
TEST(HistoryPollerTest, RecordsEachNewDocumentOnceAndNothingForAFailedPoll)
{
    auto source = std::make_shared<HandFedSource>();
    auto store = std::make_shared<SqliteHistoryStore>(QStringLiteral(":memory:"));
    HistoryPoller::Config config;
    config.source = source;
    config.store = store;
    config.clock = [] { return QDateTime::fromSecsSinceEpoch(T0 + 1000, Qt::UTC); };
    HistoryPoller poller(config);
    const HistoryRecorder *recorder = poller.recorder(Region::US);
    ASSERT_NE(recorder, nullptr);

    poller.pollOnce(); // no document yet
    EXPECT_EQ(recorder->version(), 0u);
    source->document = feedAt(T0, "High");
    poller.pollOnce();
    poller.pollOnce(); // the same document: the source's poll failed, nothing new
    EXPECT_EQ(recorder->version(), 1u);
    auto broken = std::make_shared<FeedDocument>(*feedAt(T0 + 60, "Low"));
    // Chopping 20 bytes leaves unfinished XML, which FeedPoll rejects, so version() stays at 1.
    broken->body.chop(20);
    source->document = broken;
    poller.pollOnce();
    EXPECT_EQ(recorder->version(), 1u);
    source->document = feedAt(T0 + 600, "High", "Offline");
    poller.pollOnce();
    EXPECT_EQ(recorder->version(), 2u);

    // Two documents ten minutes apart: two spans with a gap between, and one change each.
    const HistoryStore::Window window = store->window(QStringLiteral("us"), T0, T0 + 600);
    ASSERT_EQ(window.realms.size(), 1);
    const QList<HistoryStore::Change> changes = window.changes.value(window.realms.first().id);
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).load, 3);
    // An Offline status is stored as load 0, whatever the load element says.
    EXPECT_EQ(changes.at(1).load, 0);
    EXPECT_EQ(changes.at(1).time, T0 + 600);
    // T0 and T0 + 600 are 600 s apart, more than the bridged gap, so each document opens its own
    // span.
    EXPECT_EQ(window.spans.size(), 2);
}

} // namespace
