/*
 * Opens and migrates the shared service database in either dialect. Both paths apply
 * ServiceSql::migrations from the stored version up to the array's length inside one transaction,
 * so a half-applied migration is never kept. Both refuse a database whose version is past that
 * length. SQLite keeps the version in user_version and takes its write lock with BEGIN IMMEDIATE;
 * PostgreSQL keeps it in tarnwick_schema and takes a transaction-scoped advisory lock before
 * touching that table.
 */
#include "server/store/ServiceDatabase.h"

#include "server/store/PostgresConnection.h"
#include "server/store/ServiceSql.h"
#include "server/store/SqlText.h"
#include "server/store/SqliteStatement.h"
#include "server/store/StoreError.h"

#include <QFile>
#include <fcntl.h>
#include <iterator>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace {

// Any number held by this server's advisory lock: only schema changes take it.
constexpr const char *migrationLock = "SELECT pg_advisory_xact_lock(7247657)";

std::string tooNew(qint64 version)
{
    return "the database was written by a newer tarnwick-server (schema " + std::to_string(version) + ")";
}

void migrateSqlite(sqlite3 *database)
{
    // IMMEDIATE takes the write lock before user_version is read, so two processes opening the
    // file cannot both run the same steps: the second waits, then reads the new version.
    ServiceDatabase::execute(database, "BEGIN IMMEDIATE");
    try {
        SqliteStatement version(database, "PRAGMA user_version");
        version.step();
        const qint64 current = version.integer(0);
        const qint64 latest = qint64(std::size(ServiceSql::migrations));
        if (current > latest)
            throw StoreError(tooNew(current));
        // Entry step takes the schema from version step to step+1: a file at 2 with six entries
        // runs entries 2 to 5 and ends at 6.
        for (qint64 step = current; step < latest; ++step)
            ServiceDatabase::execute(database, SqlText::forSqlite(ServiceSql::migrations[step]).c_str());
        ServiceDatabase::execute(database, ("PRAGMA user_version = " + std::to_string(latest)).c_str());
        ServiceDatabase::execute(database, "COMMIT");
    } catch (...) {
        // The result is ignored so that the caller sees the exception that caused the rollback.
        sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace

sqlite3 *ServiceDatabase::openSqlite(const QString &path)
{
    // SQLite gives its -wal and -shm files the same permissions as the file.
    if (path != QStringLiteral(":memory:")) {
        // O_EXCL creates the file with mode 0600 only when it does not exist; an existing file
        // keeps its permissions, and any failure here is left for sqlite3_open_v2 to report.
        const int made = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0)
            ::close(made);
    }
    sqlite3 *database = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &database,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        // sqlite3_open_v2 leaves the handle null only when it could not allocate one; otherwise
        // the handle must still be closed.
        const std::string message = database ? sqlite3_errmsg(database) : "out of memory";
        sqlite3_close(database);
        throw StoreError("cannot open " + path.toStdString() + ": " + message);
    }
    try {
        // Waits up to 5 seconds for a lock another connection holds, such as a concurrent
        // migration's BEGIN IMMEDIATE.
        sqlite3_busy_timeout(database, 5000);
        // 64 MiB of page cache and the file mapped: friends lists are read far more than written.
        execute(database,
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; "
            "PRAGMA cache_size = -65536; PRAGMA mmap_size = 268435456;");
        migrateSqlite(database);
    } catch (...) {
        // Callers own the handle only when this function returns it.
        sqlite3_close(database);
        throw;
    }
    return database;
}

void ServiceDatabase::execute(sqlite3 *database, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(database, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("database statement failed: " + message);
    }
}

void ServiceDatabase::migrate(PostgresConnection &connection)
{
    connection.transaction([&] {
        // Released by COMMIT or ROLLBACK; a second server blocks here until the first has finished
        // migrating.
        connection.run(migrationLock);
        connection.run("CREATE TABLE IF NOT EXISTS tarnwick_schema (version INTEGER NOT NULL)");
        PostgresResult version = connection.run("SELECT version FROM tarnwick_schema");
        qint64 current = 0;
        // An empty table means a fresh database, which is recorded at version 0.
        if (version.rows() == 0)
            connection.run("INSERT INTO tarnwick_schema (version) VALUES (0)");
        else
            current = version.integer(0, 0);
        const qint64 latest = qint64(std::size(ServiceSql::migrations));
        if (current > latest)
            throw StoreError(tooNew(current));
        for (qint64 step = current; step < latest; ++step)
            connection.runScript(SqlText::forPostgres(ServiceSql::migrations[step]).c_str());
        connection.run("UPDATE tarnwick_schema SET version = $1", { { std::to_string(latest) } });
    });
}
