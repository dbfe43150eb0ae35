#pragma once

#include "server/operator/OperatorStore.h"
#include "server/store/ConnectionPool.h"
#include "server/store/PostgresConnection.h"

#include <string>

// The operator's records in the shared PostgreSQL database, beside the friends store's tables,
// with connections of their own, borrowed per thread as the friends store borrows its own.
class PostgresOperatorStore : public OperatorStore {
public:
    // A libpq connection string or URI ("postgresql://..."). Throws StoreError.
    explicit PostgresOperatorStore(const QString &connection);
    ~PostgresOperatorStore() override;

    bool keepCrashReport(const CrashReport &report) override;
    QList<CrashReport> crashReports() override;
    qint64 crashReportsFrom(const QString &source) override;
    qint64 pruneCrashReports(const QString &receivedBefore, qint64 keepNewest, qint64 maxBytes) override;
    void recordUpdateCheck(const UpdateCheck &check) override;
    QList<UpdateCheck> latestUpdateChecks(int limit) override;
    qint64 pruneUpdateChecks(qint64 olderThan, qint64 keepNewest) override;

private:
    using Result = PostgresResult;
    using Lease = ConnectionPool<PostgresConnection>::Lease;

    Lease lease();

    const std::string m_uri;
    ConnectionPool<PostgresConnection> m_pool;
};
