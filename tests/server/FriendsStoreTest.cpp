/*
 * Runs one suite of account, friend and search checks against each friends store: once over an
 * SQLite file in a temporary folder, and once over a fresh PostgreSQL database when a test server
 * is available. The test parameter is the factory that makes the store. SetUp calls it for every
 * test, so no state passes from one test to the next. A separate test checks that an SQLite file
 * persists across store objects. It also checks that the constructor throws on a newer schema or
 * on a non-database file, and that it leaves that file untouched.
 */
#include "server/friends/FriendsStoreError.h"
#include "server/friends/PostgresFriendsStore.h"
#include "server/friends/SqliteFriendsStore.h"
#include "tests/server/TestDatabase.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

// The suite every store passes. A store is made by a factory, so another implementation joins
// with one more INSTANTIATE line.
using StoreFactory = std::function<std::shared_ptr<FriendsStore>(const QString &folder)>;

// Fixture for the parameterized suite: the parameter is the factory, and m_folder is the folder
// handed to it.
class FriendsStoreSuite : public testing::TestWithParam<StoreFactory> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_store = GetParam()(m_folder.path());
        // A null store means the factory had no database to use, so the test is skipped rather
        // than failed.
        if (!m_store)
            GTEST_SKIP() << "no test database server (TARNWICK_TEST_POSTGRES is set by scripts/test)";
    }

    // Creates an account with a derived e-mail, the hash "hash" and last-seen time 100. It returns
    // the new id, or 0 after recording a failure.
    qint64 create(const QString &name)
    {
        const auto id
            = m_store->createAccount(name, name + QStringLiteral("@example.org"), QStringLiteral("hash"), 100);
        EXPECT_TRUE(id) << name.toStdString();
        return id.value_or(0);
    }

    // Reduces users to their names in order, so that a list can be compared with one QStringList.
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

TEST_P(FriendsStoreSuite, AccountsHaveNamesUniqueWhateverTheirCase)
{
    // The name has a non-ASCII letter, so case folding has to go beyond ASCII: the all-capitals
    // form is refused just like the exact one.
    const qint64 zoe = create(QStringLiteral("Zoë"));
    EXPECT_FALSE(m_store->createAccount(QStringLiteral("ZOË"), QString(), QStringLiteral("h"), 1));
    EXPECT_FALSE(m_store->createAccount(QStringLiteral("Zoë"), QString(), QStringLiteral("h"), 1));
    const auto account = m_store->account(QStringLiteral("Zoë"));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->id, zoe);
    EXPECT_EQ(account->passwordHash, QStringLiteral("hash"));
    EXPECT_EQ(account->lastSeen, 100);
    // Lookup is exact: the lowercase form finds nothing, even though creation treated it as taken.
    EXPECT_FALSE(m_store->account(QStringLiteral("zoë"))) << "sign-in takes the name as it was created";

    m_store->setPasswordHash(zoe, QStringLiteral("rehashed"));
    // The unknown id 9999 in the same batch is ignored without spoiling the update for the real
    // account.
    m_store->markSeen({ { zoe, 250 }, { 9999, 1 } });
    EXPECT_EQ(m_store->account(QStringLiteral("Zoë"))->passwordHash, QStringLiteral("rehashed"));
    EXPECT_EQ(m_store->account(QStringLiteral("Zoë"))->lastSeen, 250);
}

TEST_P(FriendsStoreSuite, FriendsKeepTheirOrderAndKnowWhoAddedBack)
{
    const qint64 ann = create(QStringLiteral("ann"));
    const qint64 bob = create(QStringLiteral("bob"));
    const qint64 cid = create(QStringLiteral("cid"));
    // Unknown identifiers, the account itself and repeats are dropped.
    m_store->setFriends(ann, { cid, 9999, ann, bob, cid });
    m_store->setFriends(bob, { ann });
    const auto friends = m_store->friendsOf(ann);
    // Order follows the first appearance in the list given, the third account then the second.
    // Only the second lists the first back, so only its entry is mutual.
    EXPECT_EQ(names(friends), (QStringList { QStringLiteral("cid"), QStringLiteral("bob") }));
    ASSERT_EQ(friends.size(), 2);
    EXPECT_FALSE(friends[0].mutual);
    EXPECT_TRUE(friends[1].mutual);

    // Status, current character and characters set after the friendship show through friendsOf,
    // which reads them fresh on each call.
    m_store->setStatus(bob, 2, 300);
    m_store->setCurrentCharacter(bob, QStringLiteral("Orvyn on Kaldun"));
    m_store->setCharacters(bob, QStringLiteral(R"([{"name":"Orvyn","server":"Kaldun"}])"));
    const auto bobSeen = m_store->friendsOf(ann).at(1);
    EXPECT_EQ(bobSeen.status, 2);
    EXPECT_EQ(bobSeen.lastSeen, 300);
    EXPECT_EQ(bobSeen.currentCharacter, QStringLiteral("Orvyn on Kaldun"));
    EXPECT_EQ(m_store->characters(bob), QStringLiteral(R"([{"name":"Orvyn","server":"Kaldun"}])"));
    // An account that never stored characters reads back as an empty JSON array, and its current
    // character stays a null string.
    EXPECT_EQ(m_store->characters(cid), QStringLiteral("[]"));
    EXPECT_TRUE(m_store->friendsOf(ann).at(0).currentCharacter.isNull());
    // Passing an empty QString clears the current character back to null.
    m_store->setCurrentCharacter(bob, QString());
    EXPECT_TRUE(m_store->friendsOf(ann).at(1).currentCharacter.isNull());

    // An empty list removes every friend.
    m_store->setFriends(ann, {});
    EXPECT_TRUE(m_store->friendsOf(ann).isEmpty());
}

TEST_P(FriendsStoreSuite, SearchFindsSubstringsWhateverTheirCase)
{
    const qint64 viewer = create(QStringLiteral("viewer"));
    for (const char *name : { "Orvyn", "ORVYNA", "korvy", "Zoë", "other" })
        create(QString::fromUtf8(name));
    // The search ignores case and matches anywhere in the name. The expected order matches the
    // names compared without case, and the viewer itself does not match.
    EXPECT_EQ(names(m_store->searchUsers(viewer, QStringLiteral("rvy"), 50)),
        (QStringList { QStringLiteral("korvy"), QStringLiteral("Orvyn"), QStringLiteral("ORVYNA") }));
    EXPECT_EQ(names(m_store->searchUsers(viewer, QStringLiteral("ZOË"), 50)), QStringList { QStringLiteral("Zoë") });
    // The limit caps the count: three names match, two are returned.
    EXPECT_EQ(m_store->searchUsers(viewer, QStringLiteral("rvy"), 2).size(), 2);
    // "%" is taken literally, not as an SQL LIKE wildcard, so it matches no name.
    EXPECT_TRUE(m_store->searchUsers(viewer, QStringLiteral("%"), 50).isEmpty()) << "no pattern characters";

    const qint64 orvyn = m_store->account(QStringLiteral("Orvyn"))->id;
    m_store->setFriends(viewer, { orvyn });
    // mutual turns true only once the found account lists the viewer as well.
    EXPECT_FALSE(m_store->searchUsers(viewer, QStringLiteral("Orvyn"), 1).at(0).mutual);
    m_store->setFriends(orvyn, { viewer });
    EXPECT_TRUE(m_store->searchUsers(viewer, QStringLiteral("Orvyn"), 1).at(0).mutual);
}

// The SQLite store keeps its file inside the per-test temporary folder.
INSTANTIATE_TEST_SUITE_P(Sqlite, FriendsStoreSuite, testing::Values(StoreFactory([](const QString &folder) {
    return std::make_shared<SqliteFriendsStore>(folder + QStringLiteral("/friends.sqlite"));
})));

// Against a real PostgreSQL server that the test command starts; skipped without one.
INSTANTIATE_TEST_SUITE_P(Postgres, FriendsStoreSuite, testing::Values(StoreFactory([](const QString &) {
    // The folder is unused: each test gets a fresh database, or a null store, which makes SetUp
    // skip the test.
    const QString database = freshPostgresDatabase();
    return database.isEmpty() ? nullptr : std::make_shared<PostgresFriendsStore>(database);
})));

// The file outlives the process, and one written by a newer server is left alone.
TEST(SqliteFriendsStore, KeepsRecordsAcrossRestartsAndRefusesANewerSchema)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("friends.sqlite"));
    {
        // The account is written by one store object and read by another, so it must come from the
        // file.
        SqliteFriendsStore store(path);
        ASSERT_TRUE(store.createAccount(QStringLiteral("ann"), QString(), QStringLiteral("h"), 1));
    }
    {
        SqliteFriendsStore store(path);
        EXPECT_TRUE(store.account(QStringLiteral("ann")));
    }
    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &database), SQLITE_OK);
    // Raises the file's user_version to 99, which the next constructor must refuse by throwing
    // FriendsStoreError.
    sqlite3_exec(database, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    EXPECT_THROW(SqliteFriendsStore store(path), FriendsStoreError);

    const QString garbage = folder.filePath(QStringLiteral("garbage.sqlite"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 8192 bytes of 'x' are not an SQLite file. The constructor must throw, and the bytes must
    // read back exactly as written.
    file.write(QByteArray(8192, 'x'));
    file.close();
    EXPECT_THROW(SqliteFriendsStore store(garbage), FriendsStoreError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(8192, 'x')) << "an unreadable file is left as it was";
}
