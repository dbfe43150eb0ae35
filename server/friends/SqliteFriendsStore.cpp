/*
 * Implements FriendsStore on SQLite. One writing connection, m_database, takes every write under
 * m_mutex together with its cache of prepared statements, and multi-row writes run in BEGIN
 * IMMEDIATE transactions that roll back and rethrow on any exception. Reads go through read, which
 * uses a reader from SqliteReaders for a database file and falls back to the writing connection
 * under the mutex otherwise. Statement text comes from sqlite, which renders each ServiceSql
 * statement once per thread.
 */
#include "server/friends/SqliteFriendsStore.h"

#include "server/store/ServiceDatabase.h"
#include "server/store/ServiceSql.h"
#include "server/store/SqlText.h"
#include "server/store/SqliteStatement.h"
#include "server/store/StoreError.h"

#include <sqlite3.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// A statement of ServiceSql in SQLite's notation, rendered once per thread and text.
const std::string &sqlite(const char *sql)
{
    // Keyed by the pointer, not the text, so it relies on each ServiceSql statement keeping one
    // address; references into an unordered_map stay valid as it grows, so the returned one can be
    // held.
    thread_local std::unordered_map<const char *, std::string> rendered;
    auto found = rendered.find(sql);
    if (found == rendered.end())
        found = rendered.emplace(sql, SqlText::forSqlite(sql)).first;
    return found->second;
}

// Columns in the order the Postgres store reads them; SQLite has no boolean, so mutual is any
// nonzero integer.
FriendsStore::User readUser(const SqliteStatement &row)
{
    FriendsStore::User user;
    user.id = row.integer(0);
    user.name = row.text(1);
    user.status = int(row.integer(2));
    user.lastSeen = row.integer(3);
    user.currentCharacter = row.text(4);
    user.charactersJson = row.text(5);
    user.mutual = row.integer(6) != 0;
    user.revision = row.integer(7);
    return user;
}

} // namespace

SqliteFriendsStore::SqliteFriendsStore(const QString &path)
    : m_database(ServiceDatabase::openSqlite(path))
{
    // A constructor that throws runs no destructor, so the handle is closed here before
    // rethrowing.
    try {
        refoldNames();
    } catch (...) {
        sqlite3_close(m_database);
        throw;
    }
    // ":memory:" gets no readers: each further connection would open its own empty database.
    if (path != QStringLiteral(":memory:"))
        m_readers = std::make_unique<SqliteReaders>(path);
}

template <class Read> auto SqliteFriendsStore::read(const std::string &sql, Read &&read)
{
    // With readers, each call leases its own connection and takes the statement from it, so reads
    // do not wait on m_mutex.
    if (m_readers) {
        SqliteReaders::Lease reader = m_readers->lease();
        SqliteStatement query = reader->statement(sql);
        return read(query);
    }
    // Without readers, the writing connection and its statement cache serve the read under the
    // same lock as writes.
    std::lock_guard lock(m_mutex);
    SqliteStatement query = statement(sql);
    return read(query);
}

SqliteFriendsStore::~SqliteFriendsStore()
{
    // sqlite3_close refuses a connection that still has unfinalized statements, so each cached one
    // is finalized first.
    for (const auto &[sql, prepared] : m_statements)
        sqlite3_finalize(prepared);
    sqlite3_close(m_database);
}

SqliteStatement SqliteFriendsStore::statement(const std::string &sql)
{
    // operator[] adds a null entry for new text, marking it not yet prepared; callers hold
    // m_mutex, as the map and connection are shared.
    sqlite3_stmt *&prepared = m_statements[sql];
    if (!prepared
        && sqlite3_prepare_v3(m_database, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
            != SQLITE_OK) {
        // The null entry is dropped so the map keeps only prepared statements and a later call
        // tries again.
        m_statements.erase(sql);
        throw StoreError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(m_database));
    }
    return SqliteStatement(m_database, prepared);
}

void SqliteFriendsStore::refoldNames()
{
    // Stale rows are gathered first and the reading statement is closed at the end of the block,
    // before the write transaction begins.
    std::vector<std::pair<qint64, QString>> stale;
    {
        SqliteStatement rows(m_database, sqlite(ServiceSql::accountNames).c_str());
        while (rows.step()) {
            const QString folded = foldedName(rows.text(1));
            if (folded != rows.text(2))
                stale.emplace_back(rows.integer(0), folded);
        }
    }
    if (stale.empty())
        return;
    // All updates share one transaction: one failure rolls back every row, and the exception
    // reaches the constructor, which closes the database.
    ServiceDatabase::execute(m_database, "BEGIN IMMEDIATE");
    try {
        for (const auto &[id, folded] : stale)
            SqliteStatement(m_database, sqlite(ServiceSql::refoldName.sqlite).c_str())
                .bind(1, id)
                .bind(2, folded)
                .run();
        ServiceDatabase::execute(m_database, "COMMIT");
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<FriendsStore::Account> SqliteFriendsStore::account(const QString &name)
{
    return read(sqlite(ServiceSql::account), [&](SqliteStatement &query) -> std::optional<Account> {
        query.bind(1, name);
        if (!query.step())
            return std::nullopt;
        return Account { query.integer(0), query.text(1), query.text(2), query.integer(3) };
    });
}

std::optional<qint64> SqliteFriendsStore::createAccount(
    const QString &name, const QString &email, const QString &passwordHash, qint64 now)
{
    // The lock spans the insert and the two calls after it, so no other write on this connection
    // changes what sqlite3_changes and sqlite3_last_insert_rowid report.
    std::lock_guard lock(m_mutex);
    SqliteStatement insert = statement(sqlite(ServiceSql::createAccount.sqlite));
    insert.bind(1, name).bind(2, foldedName(name)).bind(3, email).bind(4, passwordHash).bind(5, now).run();
    // No change means nothing was inserted; otherwise the new rowid is the account id.
    if (sqlite3_changes(m_database) == 0)
        return std::nullopt;
    return sqlite3_last_insert_rowid(m_database);
}

void SqliteFriendsStore::setPasswordHash(qint64 account, const QString &passwordHash)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::setPasswordHash)).bind(1, account).bind(2, passwordHash).run();
}

void SqliteFriendsStore::markSeen(const QHash<qint64, qint64> &lastSeen)
{
    std::lock_guard lock(m_mutex);
    // One transaction for the batch, so the updates land together; an empty hash commits an empty
    // transaction.
    ServiceDatabase::execute(m_database, "BEGIN IMMEDIATE");
    try {
        SqliteStatement update = statement(sqlite(ServiceSql::markSeen.sqlite));
        for (auto seen = lastSeen.cbegin(); seen != lastSeen.cend(); ++seen) {
            update.bind(1, seen.key()).bind(2, seen.value()).run();
            // reset lets the same prepared statement run again with the next pair.
            update.reset();
        }
        ServiceDatabase::execute(m_database, "COMMIT");
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteFriendsStore::setStatus(qint64 account, int status, qint64 now)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::setStatus)).bind(1, account).bind(2, status).bind(3, now).run();
}

void SqliteFriendsStore::setCurrentCharacter(qint64 account, const QString &title)
{
    std::lock_guard lock(m_mutex);
    // bindNullable keeps a null title apart from an empty one.
    statement(sqlite(ServiceSql::setCurrentCharacter)).bind(1, account).bindNullable(2, title).run();
}

QString SqliteFriendsStore::characters(qint64 account)
{
    return read(sqlite(ServiceSql::characters), [&](SqliteStatement &query) {
        query.bind(1, account);
        // No row reads as an empty JSON array.
        return query.step() ? query.text(0) : QStringLiteral("[]");
    });
}

void SqliteFriendsStore::setCharacters(qint64 account, const QString &json)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::setCharacters)).bind(1, account).bind(2, json).run();
}

void SqliteFriendsStore::setFriends(qint64 account, const QList<qint64> &friends)
{
    std::lock_guard lock(m_mutex);
    // Clear, revision bump, then each friend with its index as list position, all committed
    // together.
    ServiceDatabase::execute(m_database, "BEGIN IMMEDIATE");
    try {
        statement(sqlite(ServiceSql::clearFriends)).bind(1, account).run();
        statement(sqlite(ServiceSql::reviseAccount)).bind(1, account).run();
        SqliteStatement insert = statement(sqlite(ServiceSql::addFriend));
        for (qsizetype i = 0; i < friends.size(); ++i) {
            insert.bind(1, account).bind(2, friends.at(i)).bind(3, qint64(i)).run();
            insert.reset();
        }
        ServiceDatabase::execute(m_database, "COMMIT");
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

QList<FriendsStore::User> SqliteFriendsStore::friendsOf(qint64 account)
{
    return read(sqlite(ServiceSql::friendsOf), [&](SqliteStatement &query) {
        query.bind(1, account);
        QList<User> users;
        while (query.step())
            users.append(readUser(query));
        return users;
    });
}

QList<FriendsStore::FriendState> SqliteFriendsStore::friendStates(qint64 account)
{
    return read(sqlite(ServiceSql::friendStates), [&](SqliteStatement &query) {
        query.bind(1, account);
        QList<FriendState> states;
        while (query.step())
            states.append({ query.integer(0), query.integer(1), query.integer(2) });
        return states;
    });
}

QList<FriendsStore::User> SqliteFriendsStore::searchUsers(qint64 viewer, const QString &text, int limit)
{
    return read(sqlite(ServiceSql::searchUsers.sqlite), [&](SqliteStatement &query) {
        const QString prefix = foldedName(text);
        // The search text is folded as stored names are; the limit is widened to qint64 for bind.
        query.bind(1, viewer).bind(2, prefix).bind(3, prefix + lastCodePoint()).bind(4, qint64(limit));
        QList<User> users;
        while (query.step())
            users.append(readUser(query));
        return users;
    });
}
