/*
 * Keeps the realm history in SQLite. The constructor opens or creates the file, brings its schema
 * up to date inside one immediate transaction and, for a file on disk, opens a pool of reader
 * connections. Every write (addRealms, updateRealms, record, prune) takes m_mutex, reuses
 * statements prepared once per SQL text on the writing connection, and runs in a transaction, so a
 * failure rolls back all it did. Reads go through read(), which leases a reader connection when
 * there is a pool and otherwise uses the writing connection under the same mutex; latest and
 * window issue several such reads with no transaction around them.
 */
#include "server/history/SqliteHistoryStore.h"

#include "server/history/HistorySql.h"
#include "server/store/SqlText.h"
#include "server/store/SqliteStatement.h"
#include "server/store/StoreError.h"

#include <QFile>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Each entry brings the schema from the version before it to its own; the file records how far
// it got in user_version.
const char *const migrations[] = {
    R"(CREATE TABLE history_realms (
           id INTEGER PRIMARY KEY,
           region TEXT NOT NULL,
           name TEXT NOT NULL,
           grp TEXT NOT NULL,
           type TEXT NOT NULL,
           position INTEGER NOT NULL,
           UNIQUE (region, name));
       CREATE TABLE history_changes (
           realm INTEGER NOT NULL,
           time INTEGER NOT NULL,
           load INTEGER NOT NULL,
           PRIMARY KEY (realm, time)) WITHOUT ROWID;
       CREATE TABLE history_spans (
           region TEXT NOT NULL,
           start INTEGER NOT NULL,
           until INTEGER NOT NULL,
           PRIMARY KEY (region, start)) WITHOUT ROWID;)",
};

} // namespace

SqliteHistoryStore::SqliteHistoryStore(const QString &path)
{
    // Made readable by its owner only, like the friends store beside it: when each player was
    // seen is nobody else's to read. SQLite gives its -wal and -shm files the same permissions.
    if (path != QStringLiteral(":memory:")) {
        // O_EXCL makes this create the file with mode 0600 only when it does not exist yet; an
        // existing file keeps its permissions, and the failed open is ignored.
        const int made = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0)
            ::close(made);
    }
    // FULLMUTEX has SQLite serialize calls made on this one connection from several threads.
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_database,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        // A null handle means SQLite could not even allocate one; any other failure leaves a
        // handle that holds the message and must still be closed.
        const std::string message = m_database ? sqlite3_errmsg(m_database) : "out of memory";
        sqlite3_close(m_database);
        throw StoreError("cannot open " + path.toStdString() + ": " + message);
    }
    try {
        // Waits up to 5000 ms for a lock held by another connection before a statement fails as
        // busy.
        sqlite3_busy_timeout(m_database, 5000);
        // WAL lets reader connections read while this one commits; a negative cache_size is in
        // kibibytes, so about 16 MiB.
        execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -16384;");
        // The write lock is taken before user_version is read, so two openers of the same file
        // cannot both run the same migration.
        execute("BEGIN IMMEDIATE");
        try {
            SqliteStatement version(m_database, "PRAGMA user_version");
            version.step();
            const qint64 current = version.integer(0);
            const qint64 newest = qint64(std::size(migrations));
            // A schema newer than any migration listed here is refused rather than written to.
            if (current > newest)
                throw StoreError(
                    "the history was written by a newer tarnwick-server (schema " + std::to_string(current) + ")");
            // Example: a file at user_version 0 runs migrations[0] and is stamped 1; a file
            // already at 1 runs none and is stamped 1 again.
            for (qint64 step = current; step < newest; ++step)
                execute(migrations[step]);
            execute(("PRAGMA user_version = " + std::to_string(newest)).c_str());
            execute("COMMIT");
        } catch (...) {
            // Undoes any migration applied so far, so the file stays at its earlier version; the
            // rethrown error is the first one, not ROLLBACK's.
            sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (...) {
        // A constructor that throws runs no destructor, so the handle is closed here on every
        // failure path.
        sqlite3_close(m_database);
        throw;
    }
    // An in-memory database exists only on this connection, so it gets no readers and read() falls
    // back to the writing connection.
    if (path != QStringLiteral(":memory:"))
        m_readers = std::make_unique<SqliteReaders>(path);
}

SqliteHistoryStore::~SqliteHistoryStore()
{
    // Cached statements are finalized first: sqlite3_close will not close a connection that still
    // has prepared statements.
    for (const auto &[sql, prepared] : m_statements)
        sqlite3_finalize(prepared);
    sqlite3_close(m_database);
}

void SqliteHistoryStore::execute(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_database, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("database statement failed: " + message);
    }
}

SqliteStatement SqliteHistoryStore::statement(const std::string &sql)
{
    // Statements are cached per SQL text for the life of the connection; operator[] inserts a null
    // entry on first use, which is erased if preparing fails so a later call retries. Callers hold
    // m_mutex, since the cache belongs to the writing connection.
    sqlite3_stmt *&prepared = m_statements[sql];
    if (!prepared
        && sqlite3_prepare_v3(m_database, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
            != SQLITE_OK) {
        m_statements.erase(sql);
        throw StoreError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(m_database));
    }
    return SqliteStatement(m_database, prepared);
}

template <class Read> auto SqliteHistoryStore::read(const std::string &sql, Read &&read)
{
    // A leased reader is held only while the callback runs, so every callback copies its rows out
    // before returning.
    if (m_readers) {
        SqliteReaders::Lease reader = m_readers->lease();
        SqliteStatement query = reader->statement(sql);
        return read(query);
    }
    std::lock_guard lock(m_mutex);
    SqliteStatement query = statement(sql);
    return read(query);
}

// The caller holds m_mutex.
template <class Work> void SqliteHistoryStore::transaction(Work &&work)
{
    // IMMEDIATE takes the write lock at BEGIN, so a busy file fails here, after the busy timeout,
    // before any of the work is done.
    execute("BEGIN IMMEDIATE");
    try {
        work();
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

HistoryStore::Latest SqliteHistoryStore::latest(const QString &region)
{
    Latest latest;
    latest.realms = read(SqlText::forSqlite(HistorySql::realms), [&](SqliteStatement &query) {
        QList<Realm> realms;
        // The realm is bound as an empty string, the same value window's realm argument defaults
        // to.
        query.bind(1, region).bind(2, QString());
        while (query.step())
            realms.append(
                Realm { query.integer(0), query.text(1), query.text(2), query.text(3), int(query.integer(4)) });
        return realms;
    });
    latest.loads = read(SqlText::forSqlite(HistorySql::latestLoads), [&](SqliteStatement &query) {
        QHash<qint64, int> loads;
        query.bind(1, region);
        while (query.step())
            loads.insert(query.integer(0), int(query.integer(1)));
        return loads;
    });
    latest.span = read(SqlText::forSqlite(HistorySql::latestSpan), [&](SqliteStatement &query) -> std::optional<Span> {
        query.bind(1, region);
        // No row gives no span, not a zero one.
        if (!query.step())
            return std::nullopt;
        return Span { query.integer(0), query.integer(1) };
    });
    return latest;
}

void SqliteHistoryStore::addRealms(const QString &region, QList<Realm> &realms)
{
    std::lock_guard lock(m_mutex);
    // All realms go in one transaction; one failed insert rolls back every row added before it.
    // Each new row's id is written back into the caller's list.
    transaction([&] {
        SqliteStatement insert = statement(SqlText::forSqlite(HistorySql::insertRealm));
        for (Realm &realm : realms) {
            insert.bind(1, region).bind(2, realm.name).bind(3, realm.group).bind(4, realm.type).bind(5, realm.position);
            if (!insert.step())
                throw StoreError("a realm was not added");
            realm.id = insert.integer(0);
            // The step returned a row, so the cached statement is reset before the next realm is
            // bound.
            insert.reset();
        }
    });
}

void SqliteHistoryStore::updateRealms(const QList<Realm> &realms)
{
    std::lock_guard lock(m_mutex);
    // Only group, type and position are rewritten, found by id; a realm's name and region are not
    // passed.
    transaction([&] {
        SqliteStatement update = statement(SqlText::forSqlite(HistorySql::updateRealm));
        for (const Realm &realm : realms) {
            update.bind(1, realm.id).bind(2, realm.group).bind(3, realm.type).bind(4, realm.position).run();
            update.reset();
        }
    });
}

void SqliteHistoryStore::record(const QString &region, const Span &span, const QList<Change> &changes)
{
    std::lock_guard lock(m_mutex);
    transaction([&] {
        // The span is written even when no load changed, and commits together with any changes.
        statement(SqlText::forSqlite(HistorySql::upsertSpan))
            .bind(1, region)
            .bind(2, span.start)
            .bind(3, span.until)
            .run();
        if (changes.isEmpty())
            return;
        SqliteStatement insert = statement(SqlText::forSqlite(HistorySql::upsertChange));
        for (const Change &change : changes) {
            insert.bind(1, change.realm).bind(2, change.time).bind(3, change.load).run();
            insert.reset();
        }
    });
}

HistoryStore::Window SqliteHistoryStore::window(const QString &region, qint64 from, qint64 to, const QString &realm)
{
    Window window;
    window.realms = read(SqlText::forSqlite(HistorySql::realms), [&](SqliteStatement &query) {
        QList<Realm> realms;
        query.bind(1, region).bind(2, realm);
        while (query.step())
            realms.append(
                Realm { query.integer(0), query.text(1), query.text(2), query.text(3), int(query.integer(4)) });
        return realms;
    });
    // No matching realm returns the window with no changes and no spans.
    if (window.realms.isEmpty())
        return window;
    // One callback serves two queries, appending each change under its realm id; changesBefore
    // runs first, so its rows come before those inside the window for each realm. It returns 0
    // only because read() must return something.
    const auto readChanges = [&](SqliteStatement &query) {
        query.bind(1, region).bind(2, from).bind(3, to).bind(4, realm);
        while (query.step()) {
            window.changes[query.integer(0)].append(
                Change { query.integer(0), query.integer(1), int(query.integer(2)) });
        }
        return 0;
    };
    read(SqlText::forSqlite(HistorySql::changesBefore), readChanges);
    read(SqlText::forSqlite(HistorySql::changesWithin), readChanges);
    window.spans = read(SqlText::forSqlite(HistorySql::spans), [&](SqliteStatement &query) {
        QList<Span> spans;
        query.bind(1, region).bind(2, from).bind(3, to);
        while (query.step())
            spans.append(Span { query.integer(0), query.integer(1) });
        return spans;
    });
    return window;
}

qint64 SqliteHistoryStore::prune(qint64 before)
{
    std::lock_guard lock(m_mutex);
    qint64 removed = 0;
    transaction([&] {
        statement(SqlText::forSqlite(HistorySql::pruneChanges)).bind(1, before).run();
        // sqlite3_changes counts rows from the latest statement on this connection, so it is read
        // right after each delete; the mutex keeps other writes on this connection from coming
        // between.
        removed += sqlite3_changes(m_database);
        statement(SqlText::forSqlite(HistorySql::pruneSpans)).bind(1, before).run();
        removed += sqlite3_changes(m_database);
    });
    return removed;
}
