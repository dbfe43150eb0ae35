#pragma once

#include "server/friends/FriendsStore.h"
#include "server/store/ServiceDatabase.h"
#include "server/store/SqliteReaders.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;
class SqliteStatement;

// The embedded store: one SQLite file in write-ahead-log mode, so readers never wait for the
// writer and a crash loses at most the last transaction. Writes go through one connection under
// a lock; reads take a read-only connection of their own, so workers read side by side (an
// in-memory database, which has no second connection, reads under the lock too). The schema is
// created or brought up to date when the store opens; the operator store shares the file.
class SqliteFriendsStore : public FriendsStore {
public:
    // Throws StoreError when the file cannot be opened or migrated.
    explicit SqliteFriendsStore(const QString &path);
    ~SqliteFriendsStore() override;

    static QString fileName() { return ServiceDatabase::fileName(); }

    bool readsWithoutWaiting() const override { return m_readers != nullptr; }
    std::optional<Account> account(const QString &name) override;
    std::optional<qint64> createAccount(
        const QString &name, const QString &email, const QString &passwordHash, qint64 now) override;
    void setPasswordHash(qint64 account, const QString &passwordHash) override;
    void markSeen(const QHash<qint64, qint64> &lastSeen) override;
    void setStatus(qint64 account, int status, qint64 now) override;
    void setCurrentCharacter(qint64 account, const QString &title) override;
    QString characters(qint64 account) override;
    void setCharacters(qint64 account, const QString &json) override;
    void setFriends(qint64 account, const QList<qint64> &friends) override;
    QList<User> friendsOf(qint64 account) override;
    QList<FriendState> friendStates(qint64 account) override;
    QList<User> searchUsers(qint64 viewer, const QString &text, int limit) override;

private:
    // The statement for this text, prepared on first use and kept: parsing and planning cost
    // more than running these small queries.
    SqliteStatement statement(const std::string &sql);
    // Brings each account's folded name up to the current folding where no other account holds
    // it already; names taken under an older folding keep working either way.
    void refoldNames();
    // Runs read(statement) for the query on a reading connection.
    template <class Read> auto read(const std::string &sql, Read &&read);

    sqlite3 *m_database = nullptr;
    std::unordered_map<std::string, sqlite3_stmt *> m_statements;
    std::mutex m_mutex;
    std::unique_ptr<SqliteReaders> m_readers;
};
