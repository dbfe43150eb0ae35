#pragma once

#include <QString>

struct sqlite3;
class PostgresConnection;

// The one database the friends store and the operator store share, a file of the data folder or
// a PostgreSQL database. Its schema is one sequence of migrations (ServiceSql::migrations), since
// databases already written count their version across both; whichever store opens it first
// brings it up to date, under a lock, so the other finds nothing left to do.
namespace ServiceDatabase {

inline QString fileName()
{
    return QStringLiteral("friends.sqlite");
}

// Opens the file in write-ahead-log mode, creating it readable by its owner only (it holds
// e-mail addresses and password hashes), and migrates it. Throws StoreError.
sqlite3 *openSqlite(const QString &path);
// Runs one or more statements without results. Throws StoreError.
void execute(sqlite3 *database, const char *sql);
// Throws StoreError, also when the database was written by a newer server.
void migrate(PostgresConnection &connection);

} // namespace ServiceDatabase
