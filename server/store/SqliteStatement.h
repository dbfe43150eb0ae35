#pragma once

#include <QString>
#include <sqlite3.h>

// One prepared SQLite statement: finalized with the object, or, when borrowed from a cache,
// reset for its next use. Binding indexes start at 1, column indexes at 0. Failures throw
// StoreError with SQLite's message.
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *database, const char *sql);
    SqliteStatement(sqlite3 *database, sqlite3_stmt *borrowed);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    SqliteStatement &bind(int index, qint64 value);
    SqliteStatement &bind(int index, const QString &text); // a null QString binds ''
    SqliteStatement &bindNullable(int index, const QString &text); // a null QString binds NULL
    // True while a row is there to read; false once done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Makes the statement ready to run again with new bindings.
    void reset();

    qint64 integer(int column) const;
    QString text(int column) const; // NULL reads as a null QString

private:
    sqlite3 *m_database;
    sqlite3_stmt *m_statement = nullptr;
    bool m_owned = true;
};
