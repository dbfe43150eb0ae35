#pragma once

#include "server/friends/FriendsStore.h"
#include "server/store/ConnectionPool.h"
#include "server/store/PostgresConnection.h"

#include <string>
#include <vector>

// The shared store for deployments of several servers: PostgreSQL through libpq. Each thread
// working at the same time borrows a connection of its own (opened on first need and kept), on
// which every statement with parameters is prepared once; a statement is one round trip. A broken
// connection is re-established once per statement before the statement fails. The schema is
// created or brought up to date at start under an advisory lock, so servers starting together do
// not race.
class PostgresFriendsStore : public FriendsStore {
public:
    // A libpq connection string or URI ("postgresql://..."). Throws StoreError.
    explicit PostgresFriendsStore(const QString &connection);
    ~PostgresFriendsStore() override;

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
    using Parameter = PostgresConnection::Parameter;
    using Result = PostgresResult;
    using Lease = ConnectionPool<PostgresConnection>::Lease;

    Lease lease();
    QList<User> users(PostgresConnection &connection, const char *sql, const std::vector<Parameter> &parameters);
    // Brings each account's folded name up to the current folding where no other account holds
    // it already; names taken under an older folding keep working either way.
    void refoldNames(PostgresConnection &connection);

    const std::string m_uri;
    ConnectionPool<PostgresConnection> m_pool;
};
