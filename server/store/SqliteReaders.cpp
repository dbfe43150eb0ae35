/*
 * Opens read-only SQLite connections on demand through the pool and lends one per lease. Each
 * connection caches its prepared statements by SQL text for as long as it lives. When it is
 * destroyed, the statements are finalized before the database is closed.
 */
#include "server/store/SqliteReaders.h"

#include "server/store/StoreError.h"

#include <QFile>
#include <sqlite3.h>

SqliteReaders::Connection::~Connection()
{
    // Every statement is finalized before the close, because sqlite3_close refuses with
    // SQLITE_BUSY while statements remain and leaves the handle open.
    for (const auto &[sql, prepared] : statements)
        sqlite3_finalize(prepared);
    sqlite3_close(database);
}

SqliteReaders::SqliteReaders(QString path)
    : m_path(std::move(path))
{
}

SqliteReaders::~SqliteReaders() = default;

std::unique_ptr<SqliteReaders::Connection> SqliteReaders::open() const
{
    auto connection = std::make_unique<Connection>();
    // One thread at a time uses a connection, so SQLite's own locking is left out.
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &connection->database,
            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        // A null handle here means SQLite could not even allocate one. Otherwise the handle
        // carries the error message, and the Connection destructor closes it as the unique_ptr
        // unwinds on the throw.
        const std::string message = connection->database ? sqlite3_errmsg(connection->database) : "out of memory";
        throw StoreError("cannot open a reading connection to " + m_path.toStdString() + ": " + message);
    }
    // A locked database is waited on for up to five seconds before a statement fails with
    // SQLITE_BUSY. The negative cache size is counted in KiB, and up to 256 MiB of the file is
    // memory-mapped.
    sqlite3_busy_timeout(connection->database, 5000);
    sqlite3_exec(
        connection->database, "PRAGMA cache_size = -16384; PRAGMA mmap_size = 268435456;", nullptr, nullptr, nullptr);
    return connection;
}

SqliteReaders::Lease SqliteReaders::lease()
{
    return m_pool.lease([this] { return open(); });
}

SqliteStatement SqliteReaders::Connection::statement(const std::string &sql)
{
    // operator[] inserts a null entry on the first use of this text; a failed prepare erases it so
    // no null entry stays in the cache.
    sqlite3_stmt *&prepared = statements[sql];
    if (!prepared
        && sqlite3_prepare_v3(database, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK) {
        statements.erase(sql);
        throw StoreError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(database));
    }
    return SqliteStatement(database, prepared);
}
