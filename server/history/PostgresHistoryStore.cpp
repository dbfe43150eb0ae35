#include "server/history/PostgresHistoryStore.h"

#include "server/history/HistorySql.h"
#include "server/store/StoreError.h"

#include <libpq-fe.h>
#include <optional>
#include <utility>

namespace {

// Each entry brings the history's tables from the version before it to its own.
const char *const migrations[] = {
    R"(CREATE TABLE history_realms (
           id BIGSERIAL PRIMARY KEY,
           region TEXT NOT NULL,
           name TEXT NOT NULL,
           grp TEXT NOT NULL,
           type TEXT NOT NULL,
           position INTEGER NOT NULL,
           UNIQUE (region, name));
       CREATE TABLE history_changes (
           realm BIGINT NOT NULL,
           time BIGINT NOT NULL,
           load SMALLINT NOT NULL,
           PRIMARY KEY (realm, time));
       CREATE TABLE history_spans (
           region TEXT NOT NULL,
           start BIGINT NOT NULL,
           until BIGINT NOT NULL,
           PRIMARY KEY (region, start));)",
};

// Not the friends store's number: the two stores may change their schemas at the same moment.
constexpr const char *migrationLock = "SELECT pg_advisory_xact_lock(7247658)";

std::string number(qint64 value)
{
    return std::to_string(value);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

PostgresHistoryStore::PostgresHistoryStore(const QString &connection)
    : m_uri(connection.toStdString())
{
    std::lock_guard lock(m_mutex);
    connect();
    transaction([&] {
        run(migrationLock);
        run("CREATE TABLE IF NOT EXISTS tarnwick_history_schema (version INTEGER NOT NULL)");
        const Result version = run("SELECT version FROM tarnwick_history_schema");
        qint64 current = 0;
        if (version.rows() == 0)
            run("INSERT INTO tarnwick_history_schema (version) VALUES (0)");
        else
            current = version.integer(0, 0);
        const qint64 newest = qint64(std::size(migrations));
        if (current > newest)
            throw StoreError(
                "the history was written by a newer tarnwick-server (schema " + std::to_string(current) + ")");
        for (qint64 step = current; step < newest; ++step) {
            // Several statements at once: only the simple query protocol takes them.
            const Result applied(PQexec(m_connection, migrations[step]));
            if (!applied.ok())
                throw StoreError(std::string("schema change failed: ") + PQerrorMessage(m_connection));
        }
        run("UPDATE tarnwick_history_schema SET version = $1", { number(newest) });
    });
}

PostgresHistoryStore::~PostgresHistoryStore()
{
    PQfinish(m_connection);
}

void PostgresHistoryStore::connect()
{
    PQfinish(m_connection);
    m_prepared.clear();
    // The same bounds as the friends store, before the operator's URI so that one naming them wins:
    // a database that does not answer costs the recorder or a page a few seconds, never a worker.
    const char *const keywords[] = { "connect_timeout", "options", "dbname", nullptr };
    const char *const values[] = { "5", "-c statement_timeout=5000 -c lock_timeout=3000", m_uri.c_str(), nullptr };
    m_connection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(m_connection) != CONNECTION_OK)
        throw StoreError(std::string("cannot connect to the database: ") + PQerrorMessage(m_connection));
}

// The caller holds m_mutex.
PostgresHistoryStore::Result PostgresHistoryStore::run(const char *sql, const std::vector<std::string> &parameters)
{
    std::vector<const char *> values;
    for (const std::string &parameter : parameters)
        values.push_back(parameter.c_str());
    for (int attempt = 0;; ++attempt) {
        if (!m_connection || PQstatus(m_connection) == CONNECTION_BAD)
            connect();
        const bool outsideTransaction = PQtransactionStatus(m_connection) == PQTRANS_IDLE;
        std::optional<Result> result;
        if (values.empty()) {
            result.emplace(PQexecParams(m_connection, sql, 0, nullptr, nullptr, nullptr, nullptr, 0));
        } else {
            auto prepared = m_prepared.find(sql);
            if (prepared == m_prepared.end()) {
                const std::string name = "twh" + std::to_string(m_prepared.size());
                const Result made(PQprepare(m_connection, name.c_str(), sql, int(values.size()), nullptr));
                if (made.ok())
                    prepared = m_prepared.emplace(sql, name).first;
            }
            if (prepared != m_prepared.end()) {
                result.emplace(PQexecPrepared(
                    m_connection, prepared->second.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0));
            }
        }
        if (result && result->ok())
            return std::move(*result);
        // A restarted database: one fresh connection, unless a transaction was under way.
        if (PQstatus(m_connection) == CONNECTION_BAD && attempt == 0 && outsideTransaction) {
            connect();
            continue;
        }
        throw StoreError(std::string("database statement failed: ") + PQerrorMessage(m_connection));
    }
}

// The caller holds m_mutex.
template <class Work> void PostgresHistoryStore::transaction(Work &&work)
{
    run("BEGIN");
    try {
        work();
        run("COMMIT");
    } catch (...) {
        if (m_connection && PQstatus(m_connection) == CONNECTION_OK)
            PQclear(PQexec(m_connection, "ROLLBACK"));
        throw;
    }
}

HistoryStore::Latest PostgresHistoryStore::latest(const QString &region)
{
    std::lock_guard lock(m_mutex);
    Latest latest;
    const Result realms = run(HistorySql::realms, { utf8(region), std::string() });
    for (int row = 0; row < realms.rows(); ++row) {
        latest.realms.append(Realm { realms.integer(row, 0), realms.text(row, 1), realms.text(row, 2),
            realms.text(row, 3), int(realms.integer(row, 4)) });
    }
    const Result loads = run(HistorySql::latestLoads, { utf8(region) });
    for (int row = 0; row < loads.rows(); ++row)
        latest.loads.insert(loads.integer(row, 0), int(loads.integer(row, 1)));
    const Result span = run(HistorySql::latestSpan, { utf8(region) });
    if (span.rows() > 0)
        latest.span = Span { span.integer(0, 0), span.integer(0, 1) };
    return latest;
}

void PostgresHistoryStore::addRealms(const QString &region, QList<Realm> &realms)
{
    std::lock_guard lock(m_mutex);
    transaction([&] {
        for (Realm &realm : realms) {
            const Result id = run(HistorySql::insertRealm,
                { utf8(region), utf8(realm.name), utf8(realm.group), utf8(realm.type), number(realm.position) });
            realm.id = id.integer(0, 0);
        }
    });
}

void PostgresHistoryStore::updateRealms(const QList<Realm> &realms)
{
    std::lock_guard lock(m_mutex);
    transaction([&] {
        for (const Realm &realm : realms) {
            run(HistorySql::updateRealm,
                { number(realm.id), utf8(realm.group), utf8(realm.type), number(realm.position) });
        }
    });
}

void PostgresHistoryStore::record(const QString &region, const Span &span, const QList<Change> &changes)
{
    std::lock_guard lock(m_mutex);
    transaction([&] {
        run(HistorySql::upsertSpan, { utf8(region), number(span.start), number(span.until) });
        for (const Change &change : changes)
            run(HistorySql::upsertChange, { number(change.realm), number(change.time), number(change.load) });
    });
}

HistoryStore::Window PostgresHistoryStore::window(const QString &region, qint64 from, qint64 to, const QString &realm)
{
    std::lock_guard lock(m_mutex);
    Window window;
    // One snapshot for the three reads, so a poll recorded meanwhile is seen whole or not at all.
    run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    try {
        const Result realms = run(HistorySql::realms, { utf8(region), utf8(realm) });
        for (int row = 0; row < realms.rows(); ++row) {
            window.realms.append(Realm { realms.integer(row, 0), realms.text(row, 1), realms.text(row, 2),
                realms.text(row, 3), int(realms.integer(row, 4)) });
        }
        const std::vector<std::string> parameters { utf8(region), number(from), number(to), utf8(realm) };
        for (const char *sql : { HistorySql::changesBefore, HistorySql::changesWithin }) {
            const Result changes = run(sql, parameters);
            for (int row = 0; row < changes.rows(); ++row) {
                const qint64 id = changes.integer(row, 0);
                window.changes[id].append(Change { id, changes.integer(row, 1), int(changes.integer(row, 2)) });
            }
        }
        const Result spans = run(HistorySql::spans, { utf8(region), number(from), number(to) });
        for (int row = 0; row < spans.rows(); ++row)
            window.spans.append(Span { spans.integer(row, 0), spans.integer(row, 1) });
        run("COMMIT");
    } catch (...) {
        if (m_connection && PQstatus(m_connection) == CONNECTION_OK)
            PQclear(PQexec(m_connection, "ROLLBACK"));
        throw;
    }
    return window;
}

qint64 PostgresHistoryStore::prune(qint64 before)
{
    std::lock_guard lock(m_mutex);
    qint64 removed = 0;
    transaction([&] {
        removed += run(HistorySql::pruneChanges, { number(before) }).affectedRows();
        removed += run(HistorySql::pruneSpans, { number(before) }).affectedRows();
    });
    return removed;
}
