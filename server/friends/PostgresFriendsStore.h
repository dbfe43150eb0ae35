#pragma once

#include "friends/FriendsStore.h"

#include <mutex>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

// The shared store for deployments of several servers: PostgreSQL through libpq. Every statement
// is one round trip on one connection used under a lock; a broken connection is re-established
// once per statement before the statement fails. The schema is created or brought up to date at
// start under an advisory lock, so servers starting together do not race.
class PostgresFriendsStore : public FriendsStore {
public:
    // A libpq connection string or URI ("postgresql://..."). Throws FriendsStoreError.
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
    QList<User> searchUsers(qint64 viewer, const QString &text, int limit) override;
    bool keepCrashReport(const CrashReport &report) override;
    QList<CrashReport> crashReports() override;
    void recordUpdateCheck(const UpdateCheck &check) override;
    QList<UpdateCheck> latestUpdateChecks(int limit) override;

private:
    // One parameter: its text, or no value for SQL NULL.
    struct Parameter {
        std::string text;
        bool null = false;
    };
    class Result;

    Result run(const char *sql, const std::vector<Parameter> &parameters);
    QList<User> users(const char *sql, const std::vector<Parameter> &parameters);
    void migrate();

    pg_conn *m_connection = nullptr;
    std::mutex m_mutex;
};
