/*
 * Implements the operator store over one SQLite connection: writes take m_mutex and run statements
 * prepared once and cached by text, while reads use a pool of separate reader connections when the
 * database is a file. ServiceSql texts are rendered into SQLite notation once per thread. Counts
 * of kept or removed rows come from sqlite3_changes right after each write, under the same lock.
 */
#include "server/operator/SqliteOperatorStore.h"

#include "server/store/ServiceSql.h"
#include "server/store/SqlText.h"
#include "server/store/SqliteStatement.h"
#include "server/store/StoreError.h"

#include <sqlite3.h>
#include <unordered_map>
#include <vector>

namespace {

// A statement of ServiceSql in SQLite's notation, rendered once per thread and text.
const std::string &sqlite(const char *sql)
{
    // Keyed by the pointer, not the text; being thread_local, the map needs no lock.
    thread_local std::unordered_map<const char *, std::string> rendered;
    auto found = rendered.find(sql);
    if (found == rendered.end())
        found = rendered.emplace(sql, SqlText::forSqlite(sql)).first;
    return found->second;
}

} // namespace

SqliteOperatorStore::SqliteOperatorStore(const QString &path)
    : m_database(ServiceDatabase::openSqlite(path))
{
    // Each :memory: connection opens its own empty database, so an in-memory store gets no readers
    // and reads share the main connection under the mutex.
    if (path != QStringLiteral(":memory:"))
        m_readers = std::make_unique<SqliteReaders>(path);
}

template <class Read> auto SqliteOperatorStore::read(const std::string &sql, Read &&read)
{
    // No mutex here: the lease gives this thread a reader connection of its own.
    if (m_readers) {
        SqliteReaders::Lease reader = m_readers->lease();
        SqliteStatement query = reader->statement(sql);
        return read(query);
    }
    std::lock_guard lock(m_mutex);
    SqliteStatement query = statement(sql);
    return read(query);
}

SqliteOperatorStore::~SqliteOperatorStore()
{
    // Cached statements are finalized before the connection closes.
    for (const auto &[sql, prepared] : m_statements)
        sqlite3_finalize(prepared);
    sqlite3_close(m_database);
}

SqliteStatement SqliteOperatorStore::statement(const std::string &sql)
{
    // operator[] inserts a null slot on first use; a statement prepared earlier is reused.
    sqlite3_stmt *&prepared = m_statements[sql];
    if (!prepared
        && sqlite3_prepare_v3(m_database, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
            != SQLITE_OK) {
        // The null slot is dropped so the cache holds only prepared statements.
        m_statements.erase(sql);
        throw StoreError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(m_database));
    }
    return SqliteStatement(m_database, prepared);
}

bool SqliteOperatorStore::keepCrashReport(const CrashReport &report)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::keepCrashReport.sqlite))
        .bind(1, report.name)
        .bind(2, report.received)
        .bind(3, report.application)
        .bind(4, report.version)
        .bind(5, report.email)
        .bind(6, report.json)
        .bind(7, report.source)
        .run();
    // Changes of the last statement on this connection; 0 means the name was already kept, and the
    // held mutex keeps another write from running in between.
    return sqlite3_changes(m_database) > 0;
}

QList<OperatorStore::CrashReport> SqliteOperatorStore::crashReports()
{
    return read(sqlite(ServiceSql::crashReports), [](SqliteStatement &query) {
        QList<CrashReport> reports;
        while (query.step()) {
            reports.append(
                { query.text(0), query.text(1), query.text(2), query.text(3), query.text(4), query.text(5) });
        }
        return reports;
    });
}

qint64 SqliteOperatorStore::crashReportsFrom(const QString &source)
{
    return read(sqlite(ServiceSql::crashReportsFrom), [&](SqliteStatement &query) {
        query.bind(1, source);
        return query.step() ? query.integer(0) : qint64(0);
    });
}

qint64 SqliteOperatorStore::pruneCrashReports(const QString &receivedBefore, qint64 keepNewest, qint64 maxBytes)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::pruneCrashReportsBefore)).bind(1, receivedBefore).run();
    // Reports removed by age count first; those removed by count or size are added below.
    qint64 removed = sqlite3_changes(m_database);
    std::vector<QString> past;
    {
        SqliteStatement newest = statement(sqlite(ServiceSql::crashReportSizesNewestFirst));
        // Walks newest first with a running count and byte total: keepNewest 2, maxBytes 25 and
        // three 10-byte reports keep two and collect the third.
        qint64 kept = 0;
        qint64 bytes = 0;
        while (newest.step()) {
            bytes += newest.integer(1);
            if (++kept > keepNewest || bytes > maxBytes)
                past.push_back(newest.text(0));
        }
    }
    // Deletes run after the scan's block has ended, one statement per name, each adding its own
    // change count.
    for (const QString &name : past) {
        statement(sqlite(ServiceSql::forgetCrashReport)).bind(1, name).run();
        removed += sqlite3_changes(m_database);
    }
    return removed;
}

void SqliteOperatorStore::recordUpdateCheck(const UpdateCheck &check)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::recordUpdateCheck))
        .bind(1, check.time)
        .bind(2, check.host)
        .bind(3, check.version)
        .bind(4, check.application)
        .bind(5, check.address)
        .run();
}

QList<OperatorStore::UpdateCheck> SqliteOperatorStore::latestUpdateChecks(int limit)
{
    return read(sqlite(ServiceSql::latestUpdateChecks), [&](SqliteStatement &query) {
        query.bind(1, qint64(limit));
        QList<UpdateCheck> checks;
        while (query.step())
            checks.append({ query.integer(0), query.text(1), query.text(2), query.text(3), query.text(4) });
        return checks;
    });
}

qint64 SqliteOperatorStore::pruneUpdateChecks(qint64 olderThan, qint64 keepNewest)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::pruneUpdateChecks)).bind(1, olderThan).bind(2, keepNewest).run();
    // The 64-bit form of the change count of the delete just run.
    return sqlite3_changes64(m_database);
}
