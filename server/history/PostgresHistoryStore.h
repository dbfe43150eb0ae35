#pragma once

#include "server/history/HistoryStore.h"
#include "server/store/ConnectionPool.h"
#include "server/store/PostgresConnection.h"

#include <string>

// The realm history in the shared PostgreSQL database, in tables of its own with their own schema
// version, so it moves on independently of the friends records. Each thread working at the same
// time (the recorder, pages being prepared) borrows a connection of its own, with the bounds and
// deadline every store's connection keeps.
class PostgresHistoryStore : public HistoryStore {
public:
    // A libpq connection string or URI. Throws StoreError.
    explicit PostgresHistoryStore(const QString &connection);
    ~PostgresHistoryStore() override;
    PostgresHistoryStore(const PostgresHistoryStore &) = delete;
    PostgresHistoryStore &operator=(const PostgresHistoryStore &) = delete;

    Latest latest(const QString &region) override;
    void addRealms(const QString &region, QList<Realm> &realms) override;
    void updateRealms(const QList<Realm> &realms) override;
    void record(const QString &region, const Span &span, const QList<Change> &changes) override;
    Window window(const QString &region, qint64 from, qint64 to, const QString &realm = {}) override;
    qint64 prune(qint64 before) override;

private:
    using Result = PostgresResult;
    using Lease = ConnectionPool<PostgresConnection>::Lease;
    Lease lease();

    const std::string m_uri;
    ConnectionPool<PostgresConnection> m_pool;
};
