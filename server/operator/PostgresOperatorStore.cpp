/*
 * Implements the operator store over PostgreSQL: each call borrows a pooled connection, runs one
 * ServiceSql statement with its parameters passed as UTF-8 text, and reads rows, a count or the
 * affected rows from the result. The constructor migrates the schema before any other call can
 * run.
 */
#include "server/operator/PostgresOperatorStore.h"

#include "server/store/ServiceDatabase.h"
#include "server/store/ServiceSql.h"
#include "server/store/SqlText.h"

namespace {

std::string number(qint64 value)
{
    return std::to_string(value);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

PostgresOperatorStore::PostgresOperatorStore(const QString &connection)
    : m_uri(connection.toStdString())
{
    // The lease is returned at the end of this line; a failure throws out of the constructor, so
    // no store is made.
    ServiceDatabase::migrate(*lease());
}

PostgresOperatorStore::~PostgresOperatorStore() = default;

PostgresOperatorStore::Lease PostgresOperatorStore::lease()
{
    // Each new connection the pool needs is opened with m_uri through this factory.
    return m_pool.lease([this] { return std::make_unique<PostgresConnection>(m_uri); });
}

bool PostgresOperatorStore::keepCrashReport(const CrashReport &report)
{
    const Lease connection = lease();
    const Result result = connection->run(ServiceSql::keepCrashReport.postgres,
        { { utf8(report.name) }, { utf8(report.received) }, { utf8(report.application) }, { utf8(report.version) },
            { utf8(report.email) }, { utf8(report.json) }, { utf8(report.source) } });
    // Counts as kept only when the statement returns a row; no row is read as a name already kept.
    return result.rows() > 0;
}

QList<OperatorStore::CrashReport> PostgresOperatorStore::crashReports()
{
    const Lease connection = lease();
    // Rendered once per process on first use; a function-local static is initialised
    // thread-safely.
    static const std::string sql = SqlText::forPostgres(ServiceSql::crashReports);
    const Result result = connection->run(sql.c_str());
    QList<CrashReport> reports;
    for (int row = 0; row < result.rows(); ++row) {
        // Six columns only, so source stays empty in the listed reports.
        reports.append({ result.text(row, 0), result.text(row, 1), result.text(row, 2), result.text(row, 3),
            result.text(row, 4), result.text(row, 5) });
    }
    return reports;
}

qint64 PostgresOperatorStore::crashReportsFrom(const QString &source)
{
    const Lease connection = lease();
    static const std::string sql = SqlText::forPostgres(ServiceSql::crashReportsFrom);
    const Result result = connection->run(sql.c_str(), { { utf8(source) } });
    // No row reads as zero reports.
    return result.rows() > 0 ? result.integer(0, 0) : 0;
}

qint64 PostgresOperatorStore::pruneCrashReports(const QString &receivedBefore, qint64 keepNewest, qint64 maxBytes)
{
    const Lease connection = lease();
    // Newest first, with the running total of their sizes: everything past either bound goes.
    return connection
        ->run(ServiceSql::pruneCrashReports, { { utf8(receivedBefore) }, { number(keepNewest) }, { number(maxBytes) } })
        .affectedRows();
}

void PostgresOperatorStore::recordUpdateCheck(const UpdateCheck &check)
{
    const Lease connection = lease();
    connection->run(ServiceSql::recordUpdateCheck,
        { { number(check.time) }, { utf8(check.host) }, { utf8(check.version) }, { utf8(check.application) },
            { utf8(check.address) } });
}

QList<OperatorStore::UpdateCheck> PostgresOperatorStore::latestUpdateChecks(int limit)
{
    const Lease connection = lease();
    const Result result = connection->run(ServiceSql::latestUpdateChecks, { { number(limit) } });
    QList<UpdateCheck> checks;
    for (int row = 0; row < result.rows(); ++row) {
        checks.append({ result.integer(row, 0), result.text(row, 1), result.text(row, 2), result.text(row, 3),
            result.text(row, 4) });
    }
    return checks;
}

qint64 PostgresOperatorStore::pruneUpdateChecks(qint64 olderThan, qint64 keepNewest)
{
    const Lease connection = lease();
    // affectedRows is the number of checks removed.
    return connection->run(ServiceSql::pruneUpdateChecks, { { number(olderThan) }, { number(keepNewest) } })
        .affectedRows();
}
