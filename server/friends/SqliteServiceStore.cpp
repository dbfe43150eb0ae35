#include "server/friends/SqliteServiceStore.h"

#include "server/store/SqliteStatement.h"
#include "server/store/StoreError.h"

#include <QFile>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Each entry brings the schema from the version before it to its own; the file records how far
// it got in user_version.
const char *const migrations[] = {
    R"(CREATE TABLE accounts (
           id INTEGER PRIMARY KEY,
           name TEXT NOT NULL UNIQUE,
           name_folded TEXT NOT NULL UNIQUE,
           email TEXT NOT NULL,
           password_hash TEXT NOT NULL,
           status INTEGER NOT NULL DEFAULT 0,
           last_seen INTEGER NOT NULL DEFAULT 0,
           current_char TEXT,
           characters TEXT NOT NULL DEFAULT '[]',
           created INTEGER NOT NULL);
       CREATE TABLE friends (
           account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
           friend INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
           position INTEGER NOT NULL,
           PRIMARY KEY (account, friend));
       CREATE INDEX friends_by_friend ON friends(friend, account);)",
    R"(CREATE TABLE crash_reports (
           name TEXT PRIMARY KEY,
           received TEXT NOT NULL,
           application TEXT NOT NULL,
           version TEXT NOT NULL,
           email TEXT NOT NULL,
           report TEXT NOT NULL);
       CREATE INDEX crash_reports_by_time ON crash_reports(received, name);
       CREATE TABLE update_checks (
           id INTEGER PRIMARY KEY,
           time INTEGER NOT NULL,
           host TEXT NOT NULL,
           version TEXT NOT NULL,
           application TEXT NOT NULL,
           address TEXT NOT NULL);
       CREATE INDEX update_checks_by_time ON update_checks(time);)",
    // A friends list in its order straight from one index, without a sort or a look-up per row.
    "CREATE INDEX friends_in_order ON friends(account, position, friend);",
};

const char *const userColumns = "a.id, a.name, a.status, a.last_seen, a.current_char, a.characters";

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
    return user;
}

} // namespace

SqliteServiceStore::SqliteServiceStore(const QString &path)
{
    // The file holds e-mail addresses and password hashes: made readable by its owner only.
    // SQLite gives its -wal and -shm files the same permissions.
    if (path != QStringLiteral(":memory:")) {
        const int made = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0)
            ::close(made);
    }
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_database,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        const std::string message = m_database ? sqlite3_errmsg(m_database) : "out of memory";
        sqlite3_close(m_database);
        throw StoreError("cannot open " + path.toStdString() + ": " + message);
    }
    try {
        sqlite3_busy_timeout(m_database, 5000);
        // 64 MiB of page cache and the file mapped: friends lists are read far more than written.
        execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; "
                "PRAGMA cache_size = -65536; PRAGMA mmap_size = 268435456;");
        migrate();
        refoldNames();
    } catch (...) {
        sqlite3_close(m_database);
        throw;
    }
    if (path != QStringLiteral(":memory:"))
        m_readers = std::make_unique<SqliteReaders>(path);
}

template <class Read> auto SqliteServiceStore::read(const std::string &sql, Read &&read)
{
    if (m_readers) {
        SqliteReaders::Lease reader = m_readers->lease();
        SqliteStatement query = reader.statement(sql);
        return read(query);
    }
    std::lock_guard lock(m_mutex);
    SqliteStatement query = statement(sql);
    return read(query);
}

SqliteServiceStore::~SqliteServiceStore()
{
    for (const auto &[sql, prepared] : m_statements)
        sqlite3_finalize(prepared);
    sqlite3_close(m_database);
}

SqliteStatement SqliteServiceStore::statement(const std::string &sql)
{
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
    char *error = nullptr;
    if (sqlite3_exec(m_database, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("database statement failed: " + message);
    }
}

void SqliteServiceStore::refoldNames()
{
    std::vector<std::pair<qint64, QString>> stale;
    {
        SqliteStatement rows(m_database, "SELECT id, name, name_folded FROM accounts");
        while (rows.step()) {
            const QString folded = foldedName(rows.text(1));
            if (folded != rows.text(2))
                stale.emplace_back(rows.integer(0), folded);
        }
    }
    if (stale.empty())
        return;
    execute("BEGIN IMMEDIATE");
    try {
        for (const auto &[id, folded] : stale)
            SqliteStatement(m_database, "UPDATE OR IGNORE accounts SET name_folded = ?2 WHERE id = ?1")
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
        SqliteStatement version(m_database, "PRAGMA user_version");
        version.step();
        const qint64 current = version.integer(0);
        const qint64 latest = qint64(std::size(migrations));
        if (current > latest)
            throw StoreError(
                "the database was written by a newer tarnwick-server (schema " + std::to_string(current) + ")");
        for (qint64 step = current; step < latest; ++step)
            execute(migrations[step]);
        execute(("PRAGMA user_version = " + std::to_string(latest)).c_str());
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<ServiceStore::Account> SqliteServiceStore::account(const QString &name)
{
    return read("SELECT id, name, password_hash, last_seen FROM accounts WHERE name = ?1",
        [&](SqliteStatement &query) -> std::optional<Account> {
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
    SqliteStatement insert
        = statement("INSERT INTO accounts (name, name_folded, email, password_hash, last_seen, created) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT DO NOTHING");
    insert.bind(1, name).bind(2, foldedName(name)).bind(3, email).bind(4, passwordHash).bind(5, now).run();
    if (sqlite3_changes(m_database) == 0)
        return std::nullopt;
    return sqlite3_last_insert_rowid(m_database);
}

void SqliteServiceStore::setPasswordHash(qint64 account, const QString &passwordHash)
{
    std::lock_guard lock(m_mutex);
    statement("UPDATE accounts SET password_hash = ?2 WHERE id = ?1").bind(1, account).bind(2, passwordHash).run();
}

void SqliteServiceStore::markSeen(const QHash<qint64, qint64> &lastSeen)
{
    std::lock_guard lock(m_mutex);
    execute("BEGIN IMMEDIATE");
    try {
        SqliteStatement update = statement("UPDATE accounts SET last_seen = max(last_seen, ?2) WHERE id = ?1");
        for (auto seen = lastSeen.cbegin(); seen != lastSeen.cend(); ++seen) {
            update.bind(1, seen.key()).bind(2, seen.value()).run();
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
    statement("UPDATE accounts SET status = ?2, last_seen = ?3 WHERE id = ?1")
        .bind(1, account)
        .bind(2, status)
        .bind(3, now)
        .run();
}

void SqliteServiceStore::setCurrentCharacter(qint64 account, const QString &title)
{
    std::lock_guard lock(m_mutex);
    statement("UPDATE accounts SET current_char = ?2 WHERE id = ?1").bind(1, account).bindNullable(2, title).run();
}

QString SqliteServiceStore::characters(qint64 account)
{
    return read("SELECT characters FROM accounts WHERE id = ?1", [&](SqliteStatement &query) {
        query.bind(1, account);
        return query.step() ? query.text(0) : QStringLiteral("[]");
    });
}

void SqliteServiceStore::setCharacters(qint64 account, const QString &json)
{
    std::lock_guard lock(m_mutex);
    statement("UPDATE accounts SET characters = ?2 WHERE id = ?1").bind(1, account).bind(2, json).run();
}

void SqliteServiceStore::setFriends(qint64 account, const QList<qint64> &friends)
{
    std::lock_guard lock(m_mutex);
    execute("BEGIN IMMEDIATE");
    try {
        statement("DELETE FROM friends WHERE account = ?1").bind(1, account).run();
        SqliteStatement insert
            = statement("INSERT INTO friends (account, friend, position) SELECT ?1, id, ?3 FROM accounts "
                        "WHERE id = ?2 AND id <> ?1 ON CONFLICT DO NOTHING");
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
    static const std::string sql = std::string("SELECT ") + userColumns
        + ", EXISTS (SELECT 1 FROM friends r WHERE r.account = a.id AND r.friend = ?1) "
          "FROM friends f JOIN accounts a ON a.id = f.friend WHERE f.account = ?1 ORDER BY f.position";
    return read(sql, [&](SqliteStatement &query) {
        query.bind(1, account);
        QList<User> users;
        while (query.step())
            users.append(readUser(query));
        return users;
    });
}

QList<ServiceStore::User> SqliteServiceStore::searchUsers(qint64 viewer, const QString &text, int limit)
{
    static const std::string sql = std::string("SELECT ") + userColumns
        + ", EXISTS (SELECT 1 FROM friends r WHERE r.account = a.id AND r.friend = ?1)"
          " AND EXISTS (SELECT 1 FROM friends m WHERE m.account = ?1 AND m.friend = a.id) "
          "FROM accounts a WHERE instr(a.name_folded, ?2) > 0 ORDER BY a.name_folded LIMIT ?3";
    return read(sql, [&](SqliteStatement &query) {
        query.bind(1, viewer).bind(2, foldedName(text)).bind(3, qint64(limit));
        QList<User> users;
        while (query.step())
            users.append(readUser(query));
        return users;
    });
}

bool SqliteServiceStore::keepCrashReport(const CrashReport &report)
{
    std::lock_guard lock(m_mutex);
    statement("INSERT INTO crash_reports (name, received, application, version, email, report) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO NOTHING")
        .bind(1, report.name)
        .bind(2, report.received)
        .bind(3, report.application)
        .bind(4, report.version)
        .bind(5, report.email)
        .bind(6, report.json)
        .run();
    return sqlite3_changes(m_database) > 0;
}

QList<ServiceStore::CrashReport> SqliteServiceStore::crashReports()
{
    return read("SELECT name, received, application, version, email, report FROM crash_reports ORDER BY received, name",
        [](SqliteStatement &query) {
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
    statement("DELETE FROM crash_reports WHERE received < ?1").bind(1, receivedBefore).run();
    qint64 removed = sqlite3_changes(m_database);
    std::vector<QString> past;
    {
        SqliteStatement newest = statement(
            "SELECT name, length(CAST(report AS BLOB)) FROM crash_reports ORDER BY received DESC, name DESC");
        qint64 kept = 0;
        qint64 bytes = 0;
        while (newest.step()) {
            bytes += newest.integer(1);
            if (++kept > keepNewest || bytes > maxBytes)
                past.push_back(newest.text(0));
        }
    }
    for (const QString &name : past) {
        statement("DELETE FROM crash_reports WHERE name = ?1").bind(1, name).run();
        removed += sqlite3_changes(m_database);
    }
    return removed;
}

void SqliteServiceStore::recordUpdateCheck(const UpdateCheck &check)
{
    std::lock_guard lock(m_mutex);
    statement("INSERT INTO update_checks (time, host, version, application, address) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, check.time)
        .bind(2, check.host)
        .bind(3, check.version)
        .bind(4, check.application)
        .bind(5, check.address)
        .run();
}

QList<ServiceStore::UpdateCheck> SqliteServiceStore::latestUpdateChecks(int limit)
{
    return read(
        "SELECT time, host, version, application, address FROM update_checks ORDER BY time DESC, id DESC LIMIT ?1",
        [&](SqliteStatement &query) {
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
    statement("DELETE FROM update_checks WHERE time < ?1 "
              "OR id <= (SELECT id FROM update_checks ORDER BY id DESC LIMIT 1 OFFSET ?2)")
        .bind(1, olderThan)
        .bind(2, keepNewest)
        .run();
    return sqlite3_changes64(m_database);
}
