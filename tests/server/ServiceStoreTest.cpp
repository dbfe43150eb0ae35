/*
 * Runs one parameterised suite of friends-store checks against both the SQLite and the PostgreSQL
 * store, then backend-specific tests. Each suite test gets a fresh temporary folder, and a factory
 * builds the store from it; a null store skips the test, so the Postgres runs pass quietly where
 * no test server exists. The SQLite store is also checked for surviving a reopen, file
 * permissions, refusing a newer schema, and leaving a non-database file untouched. Both backends
 * must upgrade a first-schema database so that an operator store sharing it finds its tables. The
 * Postgres connection must give up on a stopped backend within its deadline.
 */
#include "server/friends/PostgresFriendsStore.h"
#include "server/friends/SqliteFriendsStore.h"
#include "server/operator/PostgresOperatorStore.h"
#include "server/operator/SqliteOperatorStore.h"
#include "server/store/PostgresConnection.h"
#include "server/store/StoreError.h"
#include "tests/server/TestDatabase.h"

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <thread>
#include <vector>

// The suite every store passes. A store is made by a factory, so another implementation joins
// with one more INSTANTIATE line.
using StoreFactory = std::function<std::shared_ptr<FriendsStore>(const QString &folder)>;

// Each test instance owns its own folder and store, so no test sees another's accounts or friends.
class ServiceStoreSuite : public testing::TestWithParam<StoreFactory> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The SQLite factory puts its file in the folder; the Postgres factory ignores the folder
        // and asks for a fresh database instead.
        m_store = GetParam()(m_folder.path());
        // GTEST_SKIP in SetUp skips the test body, which would otherwise use the null pointer.
        if (!m_store)
            GTEST_SKIP() << "no test database server (TARNWICK_TEST_POSTGRES is set by scripts/test)";
    }

    qint64 create(const QString &name)
    {
        const auto id
            = m_store->createAccount(name, name + QStringLiteral("@example.org"), QStringLiteral("hash"), 100);
        EXPECT_TRUE(id) << name.toStdString();
        return id.value_or(0);
    }

    // Keeps the store's order, so comparing these lists checks order as well as content.
    static QStringList names(const QList<FriendsStore::User> &users)
    {
        QStringList out;
        for (const auto &user : users)
            out.append(user.name);
        return out;
    }

    QTemporaryDir m_folder;
    std::shared_ptr<FriendsStore> m_store;
};

TEST_P(ServiceStoreSuite, AccountsHaveNamesUniqueWhateverTheirCase)
{
    const qint64 zoe = create(QStringLiteral("Zoë"));
    // "ZOË" differs from "Zoë" only in case, so it counts as the same name and creation is
    // refused.
    EXPECT_FALSE(m_store->createAccount(QStringLiteral("ZOË"), QString(), QStringLiteral("h"), 1));
    EXPECT_FALSE(m_store->createAccount(QStringLiteral("Zoë"), QString(), QStringLiteral("h"), 1));
    const auto account = m_store->account(QStringLiteral("Zoë"));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->id, zoe);
    EXPECT_EQ(account->passwordHash, QStringLiteral("hash"));
    EXPECT_EQ(account->lastSeen, 100);
    // Creation folds case but lookup does not: "zoë" finds nothing although "Zoë" exists.
    EXPECT_FALSE(m_store->account(QStringLiteral("zoë"))) << "sign-in takes the name as it was created";

    m_store->setPasswordHash(zoe, QStringLiteral("rehashed"));
    // An entry for id 9999, which has no account, sits beside a real one; afterwards only zoe's
    // value of 250 is checked.
    m_store->markSeen({ { zoe, 250 }, { 9999, 1 } });
    EXPECT_EQ(m_store->account(QStringLiteral("Zoë"))->passwordHash, QStringLiteral("rehashed"));
    EXPECT_EQ(m_store->account(QStringLiteral("Zoë"))->lastSeen, 250);
}

TEST_P(ServiceStoreSuite, FriendsKeepTheirOrderAndKnowWhoAddedBack)
{
    const qint64 ann = create(QStringLiteral("ann"));
    const qint64 bob = create(QStringLiteral("bob"));
    const qint64 cid = create(QStringLiteral("cid"));
    // Unknown identifiers, the account itself and repeats are dropped.
    m_store->setFriends(ann, { cid, 9999, ann, bob, cid });
    m_store->setFriends(bob, { ann });
    const auto friends = m_store->friendsOf(ann);
    // The order follows the list given to setFriends, not the order the accounts were created in.
    EXPECT_EQ(names(friends), (QStringList { QStringLiteral("cid"), QStringLiteral("bob") }));
    ASSERT_EQ(friends.size(), 2);
    // cid never added ann, so it is one-sided; bob added ann back at the line above, so it is
    // mutual.
    EXPECT_FALSE(friends[0].mutual);
    EXPECT_TRUE(friends[1].mutual);

    // One call sets both the status and the last-seen time, as the checks on bobSeen show.
    m_store->setStatus(bob, 2, 300);
    m_store->setCurrentCharacter(bob, QStringLiteral("Orvyn on Kaldun"));
    m_store->setCharacters(bob, QStringLiteral(R"([{"name":"Orvyn","server":"Kaldun"}])"));
    const auto bobSeen = m_store->friendsOf(ann).at(1);
    EXPECT_EQ(bobSeen.status, 2);
    EXPECT_EQ(bobSeen.lastSeen, 300);
    EXPECT_EQ(bobSeen.currentCharacter, QStringLiteral("Orvyn on Kaldun"));
    EXPECT_EQ(m_store->characters(bob), QStringLiteral(R"([{"name":"Orvyn","server":"Kaldun"}])"));
    // An account whose characters were never set reads back as an empty JSON array, not as null.
    EXPECT_EQ(m_store->characters(cid), QStringLiteral("[]"));
    EXPECT_TRUE(m_store->friendsOf(ann).at(0).currentCharacter.isNull());
    // An empty string clears the current character to null rather than storing an empty name.
    m_store->setCurrentCharacter(bob, QString());
    EXPECT_TRUE(m_store->friendsOf(ann).at(1).currentCharacter.isNull());

    m_store->setFriends(ann, {});
    EXPECT_TRUE(m_store->friendsOf(ann).isEmpty());
}

TEST_P(ServiceStoreSuite, SearchFindsNamesByTheirStartWhateverTheirCase)
{
    const qint64 viewer = create(QStringLiteral("viewer"));
    // "korvy" contains "orv" but not at its start, and "other" begins with "o" only; both must
    // stay out of the "orv" results.
    for (const char *name : { "Orvyn", "ORVYNA", "korvy", "Zoë", "Zoëlle", "other" })
        create(QString::fromUtf8(name));
    EXPECT_EQ(names(m_store->searchUsers(viewer, QStringLiteral("orv"), 50)),
        (QStringList { QStringLiteral("Orvyn"), QStringLiteral("ORVYNA") }));
    // Case folding covers the diaeresis too: "ZOË" finds both "Zoë" and "Zoëlle".
    EXPECT_EQ(names(m_store->searchUsers(viewer, QStringLiteral("ZOË"), 50)),
        (QStringList { QStringLiteral("Zoë"), QString::fromUtf8("Zoëlle") }));
    EXPECT_TRUE(m_store->searchUsers(viewer, QStringLiteral("rvy"), 50).isEmpty()) << "a prefix, not a substring";
    // The limit caps the count: with 1, only one of the two "orv" matches comes back.
    EXPECT_EQ(m_store->searchUsers(viewer, QStringLiteral("orv"), 1).size(), 1);
    // "%" and "_" are wildcards in a SQL LIKE pattern; here they must count as plain characters,
    // so they match no name.
    EXPECT_TRUE(m_store->searchUsers(viewer, QStringLiteral("%"), 50).isEmpty()) << "no pattern characters";
    EXPECT_TRUE(m_store->searchUsers(viewer, QStringLiteral("o_h"), 50).isEmpty()) << "no pattern characters";

    const qint64 orvyn = m_store->account(QStringLiteral("Orvyn"))->id;
    m_store->setFriends(viewer, { orvyn });
    // In search results, mutual means the found user has added the viewer back, so it turns true
    // only after the next setFriends.
    EXPECT_FALSE(m_store->searchUsers(viewer, QStringLiteral("Orvyn"), 1).at(0).mutual);
    m_store->setFriends(orvyn, { viewer });
    EXPECT_TRUE(m_store->searchUsers(viewer, QStringLiteral("Orvyn"), 1).at(0).mutual);
}

// Three readers loop over friendsOf and account while the main thread writes statuses. Every read
// must show one consistent friend, never a half-written or missing row.
TEST_P(ServiceStoreSuite, ReadsRunBesideWrites)
{
    const qint64 ann = create(QStringLiteral("ann"));
    const qint64 bob = create(QStringLiteral("bob"));
    m_store->setFriends(ann, { bob });
    m_store->setFriends(bob, { ann });
    m_store->setStatus(bob, 1, 99);
    std::atomic<bool> writing { true };
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        // The do-while reads at least once, even if every write is done before the thread starts.
        readers.emplace_back([&] {
            do {
                const auto friends = m_store->friendsOf(ann);
                if (friends.size() != 1 || friends[0].name != QStringLiteral("bob") || !friends[0].mutual
                    || friends[0].status < 1 || friends[0].status > 2 || !m_store->account(QStringLiteral("bob")))
                    ++wrong;
            } while (writing.load());
        });
    }
    // Status alternates 1, 2, 1, ...; round 49 writes 1 + 49 % 2 = 2 with last seen 149, which the
    // final check relies on.
    for (int round = 0; round < 50; ++round)
        m_store->setStatus(bob, 1 + round % 2, 100 + round);
    writing.store(false);
    for (std::thread &reader : readers)
        reader.join();
    // Any read outside status 1..2, or any read that lost bob or the mutual flag, was counted
    // here.
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(m_store->friendsOf(ann).at(0).status, 2) << "the last write is seen";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ServiceStoreSuite, testing::Values(StoreFactory([](const QString &folder) {
    return std::make_shared<SqliteFriendsStore>(folder + QStringLiteral("/friends.sqlite"));
})));

// Against a real PostgreSQL server that the test command starts; skipped without one.
INSTANTIATE_TEST_SUITE_P(Postgres, ServiceStoreSuite, testing::Values(StoreFactory([](const QString &) {
    // An empty URI means no test server; the null store makes SetUp skip.
    const QString database = freshPostgresDatabase();
    return database.isEmpty() ? nullptr : std::make_shared<PostgresFriendsStore>(database);
})));

// The file outlives the process, and one written by a newer server is left alone.
TEST(SqliteFriendsStore, KeepsRecordsAcrossRestartsAndRefusesANewerSchema)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("friends.sqlite"));
    {
        // The first store is destroyed at the end of the block, so the second opens the file from
        // scratch, as after a restart.
        SqliteFriendsStore store(path);
        ASSERT_TRUE(store.createAccount(QStringLiteral("ann"), QString(), QStringLiteral("h"), 1));
    }
    {
        SqliteFriendsStore store(path);
        EXPECT_TRUE(store.account(QStringLiteral("ann")));
    }
    // E-mail addresses and password hashes are for the server alone.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
    // The user version is raised by hand past the schema this store knows, so opening the file
    // must throw rather than touch it.
    sqlite3_exec(database, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    EXPECT_THROW(SqliteFriendsStore store(path), StoreError);

    // 8192 bytes of 'x' are no SQLite database. Opening must throw StoreError, and the reread
    // below proves nothing was written over them.
    const QString garbage = folder.filePath(QStringLiteral("garbage.sqlite"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    file.close();
    EXPECT_THROW(SqliteFriendsStore store(garbage), StoreError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(8192, 'x')) << "an unreadable file is left as it was";
}

// The first schema, as the first servers wrote it: a database of that age opens, keeps its
// accounts and takes the newer records.
const char *const firstSqliteSchema = R"(CREATE TABLE accounts (
    id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, name_folded TEXT NOT NULL UNIQUE,
    email TEXT NOT NULL, password_hash TEXT NOT NULL, status INTEGER NOT NULL DEFAULT 0,
    last_seen INTEGER NOT NULL DEFAULT 0, current_char TEXT, characters TEXT NOT NULL DEFAULT '[]',
    created INTEGER NOT NULL);
  CREATE TABLE friends (
    account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    friend INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    position INTEGER NOT NULL, PRIMARY KEY (account, friend));
  CREATE INDEX friends_by_friend ON friends(friend, account);
  INSERT INTO accounts (name, name_folded, email, password_hash, created) VALUES ('ann', 'ann', '', 'h', 1);
  PRAGMA user_version = 1;)";

// The friends store brings the database up to date; the operator store, which shares it, finds
// its tables there.
void expectMigratedFromTheFirstSchema(FriendsStore &store, OperatorStore &records)
{
    // Shared by both backends; the caller must build the friends store before the operator store
    // so that the upgrade has run.
    const auto ann = store.account(QStringLiteral("ann"));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->passwordHash, QStringLiteral("h"));
    // The operator store writes into tables that the first schema lacked, so these calls prove the
    // upgrade created them.
    EXPECT_TRUE(records.keepCrashReport(
        { QStringLiteral("r"), QStringLiteral("t"), QString(), QString(), QString(), QStringLiteral("{}") }));
    records.recordUpdateCheck({ 1, QStringLiteral("h"), QString(), QString(), QString() });
    EXPECT_EQ(records.crashReports().size(), 1);
    EXPECT_EQ(records.latestUpdateChecks(10).size(), 1);
}

TEST(SqliteFriendsStore, OpensADatabaseOfTheFirstSchema)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("friends.sqlite"));
    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
    // Builds the first schema and sets user_version to 1 through raw SQLite before any store opens
    // the file.
    ASSERT_EQ(sqlite3_exec(database, firstSqliteSchema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(database);
    SqliteFriendsStore store(path);
    SqliteOperatorStore records(path);
    expectMigratedFromTheFirstSchema(store, records);
}

TEST(PostgresFriendsStore, OpensADatabaseOfTheFirstSchema)
{
    const QString uri = freshPostgresDatabase();
    if (uri.isEmpty())
        GTEST_SKIP() << "no test database server (TARNWICK_TEST_POSTGRES is set by scripts/test)";
    // A raw libpq connection writes the first schema, with version 1 recorded in tarnwick_schema,
    // then closes before the stores connect.
    PGconn *connection = PQconnectdb(uri.toStdString().c_str());
    PGresult *made = PQexec(connection, R"(CREATE TABLE tarnwick_schema (version INTEGER NOT NULL);
        INSERT INTO tarnwick_schema (version) VALUES (1);
        CREATE TABLE accounts (
          id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL UNIQUE, name_folded TEXT NOT NULL UNIQUE,
          email TEXT NOT NULL, password_hash TEXT NOT NULL, status INTEGER NOT NULL DEFAULT 0,
          last_seen BIGINT NOT NULL DEFAULT 0, current_char TEXT, characters TEXT NOT NULL DEFAULT '[]',
          created BIGINT NOT NULL);
        CREATE TABLE friends (
          account BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
          friend BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
          position INTEGER NOT NULL, PRIMARY KEY (account, friend));
        CREATE INDEX friends_by_friend ON friends(friend, account);
        INSERT INTO accounts (name, name_folded, email, password_hash, created) VALUES ('ann', 'ann', '', 'h', 1);)");
    // The result is read before PQclear and PQfinish so that both handles are freed before
    // ASSERT_TRUE can return early.
    const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
    PQclear(made);
    PQfinish(connection);
    ASSERT_TRUE(ok);
    PostgresFriendsStore store(uri);
    PostgresOperatorStore records(uri);
    expectMigratedFromTheFirstSchema(store, records);
}

// A backend that stops answering (a stopped database keeps no statement_timeout of its own) costs
// a statement the connection's deadline, and the connection is given up, not lent again.
TEST(PostgresConnection, GivesUpOnAStoppedBackendWithinItsDeadline)
{
    const QString uri = freshPostgresDatabase();
    if (uri.isEmpty())
        GTEST_SKIP() << "no test database server (TARNWICK_TEST_POSTGRES is set by scripts/test)";
    PostgresConnection connection(uri.toStdString());
    // The server-side process serving this very connection; SIGSTOP freezes it without closing the
    // socket.
    const pid_t backend = pid_t(connection.run("SELECT pg_backend_pid()").integer(0, 0));
    // Signalling the backend needs the same machine and enough rights; otherwise the test cannot
    // set up a stopped backend and skips.
    if (::kill(backend, SIGSTOP) != 0)
        GTEST_SKIP() << "cannot stop the database's backend from here";
    const auto started = std::chrono::steady_clock::now();
    // The statement hangs until the connection's own deadline throws.
    EXPECT_THROW(connection.run("SELECT 1"), StoreError);
    const auto waited = std::chrono::steady_clock::now() - started;
    ::kill(backend, SIGCONT);
    // Together the bounds place the deadline between 9 and 15 seconds, with slack for scheduling.
    EXPECT_GE(waited, std::chrono::seconds(9));
    EXPECT_LT(waited, std::chrono::seconds(15));
    EXPECT_FALSE(connection.reusable());
    // The connection stays failed: a later statement also throws instead of reusing the broken
    // session.
    EXPECT_THROW(connection.run("SELECT 1"), StoreError);
}
