/*
 * Keeps the realm history in PostgreSQL, in its own tables with its own schema version. The
 * constructor brings that schema up to the newest entry of migrations, and each method then
 * borrows a pooled connection for its queries. Writes run all their statements inside one
 * transaction each, and window reads realms, changes and spans in one read-only repeatable-read
 * transaction. Rows become Realm, Change and Span values by column position, so the column order
 * of each HistorySql query must match the reads here. Numbers and text go to queries as strings
 * through number and utf8.
 */
#include "server/history/PostgresHistoryStore.h"

#include "server/history/HistorySql.h"
#include "server/store/StoreError.h"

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

// Every parameter is sent as text, so 42 goes out as "42".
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
    // The advisory lock comes first and holds until the transaction ends, so two servers starting
    // together read the version and migrate one after the other, not both at once.
    const Lease first = lease();
    first->transaction([&] {
        first->run(migrationLock);
        first->run("CREATE TABLE IF NOT EXISTS tarnwick_history_schema (version INTEGER NOT NULL)");
        const Result version = first->run("SELECT version FROM tarnwick_history_schema");
        qint64 current = 0;
        // A new version table has no row: version 0 is inserted so the closing UPDATE has a row to
        // set.
        if (version.rows() == 0)
            first->run("INSERT INTO tarnwick_history_schema (version) VALUES (0)");
        else
            current = version.integer(0, 0);
        const qint64 newest = qint64(std::size(migrations));
        // A stored version above the count of migrations means a newer schema, which this code
        // refuses to work on.
        if (current > newest)
            throw StoreError(
                "the history was written by a newer tarnwick-server (schema " + std::to_string(current) + ")");
        // migrations[step] moves the schema from version step to step + 1: with current 0 and one
        // migration, only migrations[0] runs, and the version is then set to 1.
        for (qint64 step = current; step < newest; ++step)
            first->runScript(migrations[step]);
        first->run("UPDATE tarnwick_history_schema SET version = $1", { number(newest) });
    });
}

PostgresHistoryStore::~PostgresHistoryStore() = default;

PostgresHistoryStore::Lease PostgresHistoryStore::lease()
{
    // The pool gets a way to open a new connection to m_uri for whenever it needs one.
    return m_pool.lease([this] { return std::make_unique<PostgresConnection>(m_uri); });
}

HistoryStore::Latest PostgresHistoryStore::latest(const QString &region)
{
    const Lease connection = lease();
    Latest latest;
    // latest passes an empty realm where window passes its realm argument; the columns are read as
    // id, name, group, type and position.
    const Result realms = connection->run(HistorySql::realms, { utf8(region), std::string() });
    for (int row = 0; row < realms.rows(); ++row) {
        latest.realms.append(Realm { realms.integer(row, 0), realms.text(row, 1), realms.text(row, 2),
            realms.text(row, 3), int(realms.integer(row, 4)) });
    }
    const Result loads = connection->run(HistorySql::latestLoads, { utf8(region) });
    for (int row = 0; row < loads.rows(); ++row)
        latest.loads.insert(loads.integer(row, 0), int(loads.integer(row, 1)));
    const Result span = connection->run(HistorySql::latestSpan, { utf8(region) });
    // With no span row for the region, latest.span keeps its default value.
    if (span.rows() > 0)
        latest.span = Span { span.integer(0, 0), span.integer(0, 1) };
    return latest;
}

void PostgresHistoryStore::addRealms(const QString &region, QList<Realm> &realms)
{
    const Lease connection = lease();
    connection->transaction([&] {
        for (Realm &realm : realms) {
            // Each new id is written back into the caller's list, which is why realms is not
            // const; it comes from the first row the insert returns.
            const Result id = connection->run(HistorySql::insertRealm,
                { utf8(region), utf8(realm.name), utf8(realm.group), utf8(realm.type), number(realm.position) });
            realm.id = id.integer(0, 0);
        }
    });
}

void PostgresHistoryStore::updateRealms(const QList<Realm> &realms)
{
    const Lease connection = lease();
    connection->transaction([&] {
        for (const Realm &realm : realms) {
            connection->run(HistorySql::updateRealm,
                { number(realm.id), utf8(realm.group), utf8(realm.type), number(realm.position) });
        }
    });
}

void PostgresHistoryStore::record(const QString &region, const Span &span, const QList<Change> &changes)
{
    const Lease connection = lease();
    connection->transaction([&] {
        // The span and its changes go in one transaction, so a reader sees a poll's span together
        // with its changes.
        connection->run(HistorySql::upsertSpan, { utf8(region), number(span.start), number(span.until) });
        for (const Change &change : changes)
            connection->run(
                HistorySql::upsertChange, { number(change.realm), number(change.time), number(change.load) });
    });
}

HistoryStore::Window PostgresHistoryStore::window(const QString &region, qint64 from, qint64 to, const QString &realm)
{
    const Lease connection = lease();
    Window window;
    // One snapshot for the three reads, so a poll recorded meanwhile is seen whole or not at all.
    connection->transaction(
        [&] {
            const Result realms = connection->run(HistorySql::realms, { utf8(region), utf8(realm) });
            for (int row = 0; row < realms.rows(); ++row) {
                window.realms.append(Realm { realms.integer(row, 0), realms.text(row, 1), realms.text(row, 2),
                    realms.text(row, 3), int(realms.integer(row, 4)) });
            }
            const std::vector<PostgresConnection::Parameter> parameters { utf8(region), number(from), number(to),
                utf8(realm) };
            // Both queries append to the same per-realm list, the changesBefore rows ahead of the
            // changesWithin rows.
            for (const char *sql : { HistorySql::changesBefore, HistorySql::changesWithin }) {
                const Result changes = connection->run(sql, parameters);
                for (int row = 0; row < changes.rows(); ++row) {
                    const qint64 id = changes.integer(row, 0);
                    window.changes[id].append(Change { id, changes.integer(row, 1), int(changes.integer(row, 2)) });
                }
            }
            const Result spans = connection->run(HistorySql::spans, { utf8(region), number(from), number(to) });
            for (int row = 0; row < spans.rows(); ++row)
                window.spans.append(Span { spans.integer(row, 0), spans.integer(row, 1) });
        },
        "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    return window;
}

qint64 PostgresHistoryStore::prune(qint64 before)
{
    const Lease connection = lease();
    qint64 removed = 0;
    connection->transaction([&] {
        // removed is the sum of the rows deleted from the changes and the spans.
        removed += connection->run(HistorySql::pruneChanges, { number(before) }).affectedRows();
        removed += connection->run(HistorySql::pruneSpans, { number(before) }).affectedRows();
    });
    return removed;
}
