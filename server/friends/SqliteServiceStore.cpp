#include "server/friends/SqliteServiceStore.h"

#include "server/friends/ServiceSql.h"
#include "server/store/SqlText.h"
#include "server/store/SqliteStatement.h"
#include "server/store/StoreError.h"

#include <QFile>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// A statement of ServiceSql in SQLite's notation, rendered once per thread and text.
const std::string &sqlite(const char *sql)
{
    // The cache is keyed by the pointer, not the text, so each ServiceSql constant is rendered
    // once per thread. Being thread_local, it needs no lock. The returned reference stays valid
    // because an unordered_map keeps references to its elements across later insertions.
    thread_local std::unordered_map<const char *, std::string> rendered;
    auto found = rendered.find(sql);
    if (found == rendered.end())
        found = rendered.emplace(sql, SqlText::forSqlite(sql)).first;
    return found->second;
}

// Fixes the column order every user query must select: id, name, status, last seen, current
// character, characters JSON, a mutual flag (any nonzero value is true) and a revision. friendsOf
// and searchUsers both depend on it.
ServiceStore::User readUser(const SqliteStatement &row)
{
    ServiceStore::User user;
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

SqliteServiceStore::SqliteServiceStore(const QString &path)
{
    // The file holds e-mail addresses and password hashes: made readable by its owner only.
    // SQLite gives its -wal and -shm files the same permissions.
    if (path != QStringLiteral(":memory:")) {
        // O_EXCL makes this succeed only when the file does not exist yet, so an existing database
        // keeps its permissions. A failure here is ignored because sqlite3_open_v2 reports any
        // real problem with the path.
        const int made = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0)
            ::close(made);
    }
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_database,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        // A null handle after a failed open means SQLite could not even allocate one. Any non-null
        // handle still has to be closed, so it is closed before throwing.
        const std::string message = m_database ? sqlite3_errmsg(m_database) : "out of memory";
        sqlite3_close(m_database);
        throw StoreError("cannot open " + path.toStdString() + ": " + message);
    }
    try {
        // A write that finds the file locked by another connection to it, such as a reader or the
        // operator store, retries for up to 5000 ms before failing as busy.
        sqlite3_busy_timeout(m_database, 5000);
        // 64 MiB of page cache and the file mapped: friends lists are read far more than written.
        execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; "
                "PRAGMA cache_size = -65536; PRAGMA mmap_size = 268435456;");
        // The migration must come first because refoldNames reads and updates columns that the
        // migrations create. If either throws, the handle is closed here, since a throwing
        // constructor never runs the destructor.
        migrate();
        refoldNames();
    } catch (...) {
        sqlite3_close(m_database);
        throw;
    }
    // Readers are opened only once the schema is final. An in-memory database gets none, so read()
    // serves it from the writer under the lock.
    if (path != QStringLiteral(":memory:"))
        m_readers = std::make_unique<SqliteReaders>(path);
}

// Both branches return whatever read(query) returns, so the lambda's return type becomes this
// function's. A leased reader prepares and caches its own statements; the fallback uses this
// connection's cache and so must hold m_mutex.
template <class Read> auto SqliteServiceStore::read(const std::string &sql, Read &&read)
{
    if (m_readers) {
        SqliteReaders::Lease reader = m_readers->lease();
        SqliteStatement query = reader->statement(sql);
        return read(query);
    }
    std::lock_guard lock(m_mutex);
    SqliteStatement query = statement(sql);
    return read(query);
}

SqliteServiceStore::~SqliteServiceStore()
{
    // Every cached statement has to be finalized before sqlite3_close can release the connection.
    for (const auto &[sql, prepared] : m_statements)
        sqlite3_finalize(prepared);
    sqlite3_close(m_database);
}

SqliteStatement SqliteServiceStore::statement(const std::string &sql)
{
    // operator[] inserts a null slot for text seen for the first time. If preparing fails, the
    // slot is erased so the map holds no entry for the bad text. Callers must hold m_mutex, or be
    // the constructor, because the map and the handle are shared.
    sqlite3_stmt *&prepared = m_statements[sql];
    if (!prepared
        && sqlite3_prepare_v3(m_database, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
            != SQLITE_OK) {
        m_statements.erase(sql);
        throw StoreError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(m_database));
    }
    return SqliteStatement(m_database, prepared);
}

void SqliteServiceStore::execute(const char *sql)
{
    // sqlite3_exec runs every semicolon-separated statement in the string and allocates its error
    // message, which must be released with sqlite3_free.
    char *error = nullptr;
    if (sqlite3_exec(m_database, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("database statement failed: " + message);
    }
}

void SqliteServiceStore::refoldNames()
{
    // The stale pairs are collected first and the cursor is closed at the end of the block, so the
    // updates never run while the scan is still open. A name whose stored folded form already
    // matches foldedName is left alone.
    std::vector<std::pair<qint64, QString>> stale;
    {
        SqliteStatement rows(m_database, sqlite(ServiceSql::accountNames).c_str());
        while (rows.step()) {
            const QString folded = foldedName(rows.text(1));
            if (folded != rows.text(2))
                stale.emplace_back(rows.integer(0), folded);
        }
    }
    // With nothing stale, no transaction is opened at all.
    if (stale.empty())
        return;
    execute("BEGIN IMMEDIATE");
    try {
        for (const auto &[id, folded] : stale)
            SqliteStatement(m_database, sqlite(ServiceSql::refoldName.sqlite).c_str())
                .bind(1, id)
                .bind(2, folded)
                .run();
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteServiceStore::migrate()
{
    execute("BEGIN IMMEDIATE");
    try {
        // user_version counts the migrations already applied and is 0 in a new file. For example,
        // a file at 2 with four migrations runs migrations[2] and migrations[3], then stores 4.
        SqliteStatement version(m_database, "PRAGMA user_version");
        version.step();
        const qint64 current = version.integer(0);
        const qint64 latest = qint64(std::size(ServiceSql::migrations));
        // A file from a newer schema is refused before anything runs, and the rollback leaves it
        // unchanged.
        if (current > latest)
            throw StoreError(
                "the database was written by a newer tarnwick-server (schema " + std::to_string(current) + ")");
        for (qint64 step = current; step < latest; ++step)
            execute(sqlite(ServiceSql::migrations[step]).c_str());
        execute(("PRAGMA user_version = " + std::to_string(latest)).c_str());
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<ServiceStore::Account> SqliteServiceStore::account(const QString &name)
{
    // No matching row yields nullopt; otherwise the first four columns fill the Account in order.
    return read(sqlite(ServiceSql::account), [&](SqliteStatement &query) -> std::optional<Account> {
        query.bind(1, name);
        if (!query.step())
            return std::nullopt;
        return Account { query.integer(0), query.text(1), query.text(2), query.integer(3) };
    });
}

std::optional<qint64> SqliteServiceStore::createAccount(
    const QString &name, const QString &email, const QString &passwordHash, qint64 now)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement insert = statement(sqlite(ServiceSql::createAccount.sqlite));
    // The folded name is stored next to the name as given, computed by the same foldedName that
    // searchUsers and refoldNames use.
    insert.bind(1, name).bind(2, foldedName(name)).bind(3, email).bind(4, passwordHash).bind(5, now).run();
    // A statement that inserted no row yields nullopt. The row id is read while the lock is still
    // held, so no other write through this connection can come in between.
    if (sqlite3_changes(m_database) == 0)
        return std::nullopt;
    return sqlite3_last_insert_rowid(m_database);
}

void SqliteServiceStore::setPasswordHash(qint64 account, const QString &passwordHash)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::setPasswordHash)).bind(1, account).bind(2, passwordHash).run();
}

void SqliteServiceStore::markSeen(const QHash<qint64, qint64> &lastSeen)
{
    std::lock_guard lock(m_mutex);
    // One transaction for the whole batch means a single commit, however many accounts are marked.
    execute("BEGIN IMMEDIATE");
    try {
        SqliteStatement update = statement(sqlite(ServiceSql::markSeen.sqlite));
        for (auto seen = lastSeen.cbegin(); seen != lastSeen.cend(); ++seen) {
            update.bind(1, seen.key()).bind(2, seen.value()).run();
            // Resetting lets the same cached statement be bound and run again for the next
            // account.
            update.reset();
        }
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteServiceStore::setStatus(qint64 account, int status, qint64 now)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::setStatus)).bind(1, account).bind(2, status).bind(3, now).run();
}

void SqliteServiceStore::setCurrentCharacter(qint64 account, const QString &title)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::setCurrentCharacter)).bind(1, account).bindNullable(2, title).run();
}

QString SqliteServiceStore::characters(qint64 account)
{
    return read(sqlite(ServiceSql::characters), [&](SqliteStatement &query) {
        query.bind(1, account);
        // An account with no row gets "[]", an empty JSON array.
        return query.step() ? query.text(0) : QStringLiteral("[]");
    });
}

void SqliteServiceStore::setCharacters(qint64 account, const QString &json)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::setCharacters)).bind(1, account).bind(2, json).run();
}

void SqliteServiceStore::setFriends(qint64 account, const QList<qint64> &friends)
{
    std::lock_guard lock(m_mutex);
    // The list is replaced as a whole: cleared, the account's revision bumped, and each friend
    // inserted with its index so the order is kept. WAL readers see the old list or the new one,
    // never a half-written one.
    execute("BEGIN IMMEDIATE");
    try {
        statement(sqlite(ServiceSql::clearFriends)).bind(1, account).run();
        statement(sqlite(ServiceSql::reviseAccount)).bind(1, account).run();
        SqliteStatement insert = statement(sqlite(ServiceSql::addFriend));
        for (qsizetype i = 0; i < friends.size(); ++i) {
            insert.bind(1, account).bind(2, friends.at(i)).bind(3, qint64(i)).run();
            insert.reset();
        }
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

QList<ServiceStore::User> SqliteServiceStore::friendsOf(qint64 account)
{
    return read(sqlite(ServiceSql::friendsOf), [&](SqliteStatement &query) {
        query.bind(1, account);
        QList<User> users;
        while (query.step())
            users.append(readUser(query));
        return users;
    });
}

QList<ServiceStore::FriendState> SqliteServiceStore::friendStates(qint64 account)
{
    return read(sqlite(ServiceSql::friendStates), [&](SqliteStatement &query) {
        query.bind(1, account);
        QList<FriendState> states;
        while (query.step())
            states.append({ query.integer(0), query.integer(1), query.integer(2) });
        return states;
    });
}

QList<ServiceStore::User> SqliteServiceStore::searchUsers(qint64 viewer, const QString &text, int limit)
{
    return read(sqlite(ServiceSql::searchUsers.sqlite), [&](SqliteStatement &query) {
        // The search text is folded like stored names so the two compare alike. The limit is bound
        // as a 64-bit integer.
        const QString prefix = foldedName(text);
        query.bind(1, viewer).bind(2, prefix).bind(3, prefix + lastCodePoint()).bind(4, qint64(limit));
        QList<User> users;
        while (query.step())
            users.append(readUser(query));
        return users;
    });
}

bool SqliteServiceStore::keepCrashReport(const CrashReport &report)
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
    // Reports true only when the statement actually wrote a row.
    return sqlite3_changes(m_database) > 0;
}

qint64 SqliteServiceStore::crashReportsFrom(const QString &source)
{
    return read(sqlite(ServiceSql::crashReportsFrom), [&](SqliteStatement &query) {
        query.bind(1, source);
        // Without a result row, the count is 0.
        return query.step() ? query.integer(0) : qint64(0);
    });
}

QList<ServiceStore::CrashReport> SqliteServiceStore::crashReports()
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

qint64 SqliteServiceStore::pruneCrashReports(const QString &receivedBefore, qint64 keepNewest, qint64 maxBytes)
{
    std::lock_guard lock(m_mutex);
    // Reports received before the cutoff go first; the size pass below then trims what is left.
    statement(sqlite(ServiceSql::pruneCrashReportsBefore)).bind(1, receivedBefore).run();
    qint64 removed = sqlite3_changes(m_database);
    std::vector<QString> past;
    {
        SqliteStatement newest = statement(sqlite(ServiceSql::crashReportSizesNewestFirst));
        qint64 kept = 0;
        qint64 bytes = 0;
        // Walking newest first, a report is dropped once it is past the keepNewest count or pushes
        // the running size over maxBytes. For example, with keepNewest 2, maxBytes 100 and sizes
        // 40, 50, 30, the third report goes on both counts (kept 3, bytes 120).
        while (newest.step()) {
            bytes += newest.integer(1);
            if (++kept > keepNewest || bytes > maxBytes)
                past.push_back(newest.text(0));
        }
    }
    // Names are deleted only after the size cursor's block has closed. The removed total adds
    // these deletions to the ones made by the date prune.
    for (const QString &name : past) {
        statement(sqlite(ServiceSql::forgetCrashReport)).bind(1, name).run();
        removed += sqlite3_changes(m_database);
    }
    return removed;
}

void SqliteServiceStore::recordUpdateCheck(const UpdateCheck &check)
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

QList<ServiceStore::UpdateCheck> SqliteServiceStore::latestUpdateChecks(int limit)
{
    return read(sqlite(ServiceSql::latestUpdateChecks), [&](SqliteStatement &query) {
        query.bind(1, qint64(limit));
        QList<UpdateCheck> checks;
        while (query.step())
            checks.append({ query.integer(0), query.text(1), query.text(2), query.text(3), query.text(4) });
        return checks;
    });
}

qint64 SqliteServiceStore::pruneUpdateChecks(qint64 olderThan, qint64 keepNewest)
{
    std::lock_guard lock(m_mutex);
    statement(sqlite(ServiceSql::pruneUpdateChecks)).bind(1, olderThan).bind(2, keepNewest).run();
    // The number of rows the prune statement deleted.
    return sqlite3_changes64(m_database);
}
