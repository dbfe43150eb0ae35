/*
 * Wraps one sqlite3_stmt. The SQL-text constructor prepares and owns the statement, while the
 * borrowed constructor uses one kept by a cache. Bind calls return the object so they can be
 * chained, step walks the rows, and the column readers read the current row. The destructor
 * finalizes an owned statement, or resets and clears a borrowed one so the cache gets it back
 * ready for its next use.
 */
#include "server/store/SqliteStatement.h"

#include "server/store/StoreError.h"

#include <string>

namespace {

[[noreturn]] void fail(sqlite3 *database, const char *what)
{
    throw StoreError(std::string(what) + ": " + sqlite3_errmsg(database));
}

} // namespace

SqliteStatement::SqliteStatement(sqlite3 *database, const char *sql)
    : m_database(database)
{
    if (sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr) != SQLITE_OK)
        fail(database, "cannot prepare a statement");
}

SqliteStatement::SqliteStatement(sqlite3 *database, sqlite3_stmt *borrowed)
    : m_database(database)
    , m_statement(borrowed)
    , m_owned(false)
{
}

SqliteStatement::~SqliteStatement()
{
    if (m_owned) {
        sqlite3_finalize(m_statement);
    } else {
        // The borrowed statement stays prepared in its cache. Resetting ends any half-read result
        // and its read lock, and clearing the bindings keeps old values out of the next use.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
}

SqliteStatement &SqliteStatement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        fail(m_database, "cannot bind a value");
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // this function returns.
    if (sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(m_database, "cannot bind a value");
    return *this;
}

SqliteStatement &SqliteStatement::bindNullable(int index, const QString &text)
{
    if (!text.isNull())
        return bind(index, text);
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK)
        fail(m_database, "cannot bind a value");
    return *this;
}

bool SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    // Any other result code, such as SQLITE_BUSY or a constraint failure, throws; fail never
    // returns, so no value is needed after it.
    fail(m_database, "statement failed");
}

void SqliteStatement::run()
{
    while (step()) { }
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // A NULL column gives a null pointer, which becomes a null QString. The byte count is read
    // after the text call so that it counts the UTF-8 form.
    if (!bytes)
        return {};
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}
