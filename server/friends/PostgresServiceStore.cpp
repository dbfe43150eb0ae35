#include "server/friends/PostgresServiceStore.h"

#include "server/store/StoreError.h"

#include <chrono>
#include <libpq-fe.h>
#include <optional>
#include <poll.h>
#include <utility>

namespace {

// How long one statement may take, counted by this process: statement_timeout is the database's
// own count, and a database that is stopped (not dead) keeps no count at all.
constexpr std::chrono::milliseconds statementDeadline { 10'000 };

// Each entry brings the schema from the version before it to its own.
const char *const migrations[] = {
    R"(CREATE TABLE accounts (
           id BIGSERIAL PRIMARY KEY,
           name TEXT NOT NULL UNIQUE,
           name_folded TEXT NOT NULL UNIQUE,
           email TEXT NOT NULL,
           password_hash TEXT NOT NULL,
           status INTEGER NOT NULL DEFAULT 0,
           last_seen BIGINT NOT NULL DEFAULT 0,
           current_char TEXT,
           characters TEXT NOT NULL DEFAULT '[]',
           created BIGINT NOT NULL);
       CREATE TABLE friends (
           account BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
           friend BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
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
           id BIGSERIAL PRIMARY KEY,
           time BIGINT NOT NULL,
           host TEXT NOT NULL,
           version TEXT NOT NULL,
           application TEXT NOT NULL,
           address TEXT NOT NULL);
       CREATE INDEX update_checks_by_time ON update_checks(time);)",
    // A friends list in its order straight from one index, without a sort or a look-up per row.
    "CREATE INDEX friends_in_order ON friends(account, position, friend);",
};

// Any number held by this server's advisory lock: only schema changes take it.
constexpr const char *migrationLock = "SELECT pg_advisory_xact_lock(7247657)";

std::string number(qint64 value)
{
    return std::to_string(value);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

// A query result, cleared with the object.
class PostgresServiceStore::Result {
public:
    explicit Result(pg_result *result)
        : m_result(result)
    {
    }
    ~Result() { PQclear(m_result); }
    Result(Result &&other) noexcept
        : m_result(std::exchange(other.m_result, nullptr))
    {
    }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    bool ok() const
    {
        const ExecStatusType status = PQresultStatus(m_result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    int rows() const { return PQntuples(m_result); }
    qint64 integer(int row, int column) const { return QByteArray(PQgetvalue(m_result, row, column)).toLongLong(); }
    QString text(int row, int column) const
    {
        if (PQgetisnull(m_result, row, column))
            return {};
        return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
    }
    bool boolean(int row, int column) const { return PQgetvalue(m_result, row, column)[0] == 't'; }
    qint64 affectedRows() const { return QByteArray(PQcmdTuples(m_result)).toLongLong(); }

private:
    pg_result *m_result;
};

PostgresServiceStore::Connection::~Connection()
{
    PQfinish(handle);
}

PostgresServiceStore::PostgresServiceStore(const QString &connection)
    : m_uri(connection.toStdString())
{
    const Lease first = lease();
    migrate(*first);
    refoldNames(*first);
}

void PostgresServiceStore::refoldNames(Connection &connection)
{
    const Result rows = run(connection, "SELECT id, name, name_folded FROM accounts", {});
    for (int row = 0; row < rows.rows(); ++row) {
        const QString folded = foldedName(rows.text(row, 1));
        if (folded == rows.text(row, 2))
            continue;
        try {
            run(connection,
                "UPDATE accounts SET name_folded = $2 WHERE id = $1 "
                "AND NOT EXISTS (SELECT 1 FROM accounts WHERE name_folded = $2)",
                { { number(rows.integer(row, 0)) }, { utf8(folded) } });
        } catch (const StoreError &) {
            // Another server took that folded name a moment ago: this account keeps its own.
        }
    }
}

PostgresServiceStore::~PostgresServiceStore() = default;

std::unique_ptr<PostgresServiceStore::Connection> PostgresServiceStore::connect() const
{
    auto connection = std::make_unique<Connection>();
    // Bounds of our own, before the operator's URI so that one naming them wins: a database that
    // does not answer costs a call a few seconds, never a worker for as long as TCP waits.
    const char *const keywords[] = { "connect_timeout", "options", "dbname", nullptr };
    const char *const values[] = { "5", "-c statement_timeout=5000 -c lock_timeout=3000", m_uri.c_str(), nullptr };
    connection->handle = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(connection->handle) != CONNECTION_OK)
        throw StoreError(std::string("cannot connect to the database: ") + PQerrorMessage(connection->handle));
    return connection;
}

PostgresServiceStore::Lease PostgresServiceStore::lease()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            std::unique_ptr<Connection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    return Lease(*this, connect());
}

PostgresServiceStore::Lease::Lease(PostgresServiceStore &store, std::unique_ptr<Connection> connection)
    : m_store(store)
    , m_connection(std::move(connection))
{
}

PostgresServiceStore::Lease::~Lease()
{
    // A connection left broken or inside a transaction is not lent again.
    if (PQstatus(m_connection->handle) != CONNECTION_OK || PQtransactionStatus(m_connection->handle) != PQTRANS_IDLE)
        return;
    std::lock_guard lock(m_store.m_mutex);
    m_store.m_idle.push_back(std::move(m_connection));
}

pg_result *PostgresServiceStore::awaitResult(Connection &connection, bool sent)
{
    pg_conn *handle = connection.handle;
    if (!sent || !handle)
        return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + statementDeadline;
    pg_result *last = nullptr;
    for (;;) {
        while (PQisBusy(handle)) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // Whatever the database does with the statement, this connection is done with it.
                PQclear(last);
                PQfinish(handle);
                connection.handle = nullptr;
                connection.prepared.clear();
                throw StoreError("the database did not answer within "
                    + std::to_string(statementDeadline.count() / 1000) + " seconds");
            }
            pollfd ready { PQsocket(handle), POLLIN, 0 };
            ::poll(&ready, 1, int(left.count()));
            if (PQconsumeInput(handle) == 0)
                break;
        }
        pg_result *next = PQgetResult(handle);
        if (!next)
            return last;
        PQclear(last);
        last = next;
    }
}

void PostgresServiceStore::rollBack(Connection &connection)
{
    try {
        PQclear(awaitResult(connection, connection.handle && PQsendQuery(connection.handle, "ROLLBACK")));
    } catch (const StoreError &) {
        // The connection is gone, and its transaction with it.
    }
}

PostgresServiceStore::Result PostgresServiceStore::run(
    Connection &connection, const char *sql, const std::vector<Parameter> &parameters)
{
    if (!connection.handle)
        throw StoreError("the database connection was given up");
    std::vector<const char *> values;
    for (const Parameter &parameter : parameters)
        values.push_back(parameter.null ? nullptr : parameter.text.c_str());
    for (int attempt = 0;; ++attempt) {
        pg_conn *handle = connection.handle;
        const bool outsideTransaction = PQtransactionStatus(handle) == PQTRANS_IDLE;
        // Statements with parameters are the ones run again and again: parsed and planned once.
        std::optional<Result> result;
        if (values.empty()) {
            result.emplace(
                awaitResult(connection, PQsendQueryParams(handle, sql, 0, nullptr, nullptr, nullptr, nullptr, 0)));
        } else {
            auto prepared = connection.prepared.find(sql);
            if (prepared == connection.prepared.end()) {
                const std::string name = "tw" + std::to_string(connection.prepared.size());
                Result made(
                    awaitResult(connection, PQsendPrepare(handle, name.c_str(), sql, int(values.size()), nullptr)));
                if (made.ok())
                    prepared = connection.prepared.emplace(sql, name).first;
            }
            if (prepared != connection.prepared.end()) {
                result.emplace(awaitResult(connection,
                    PQsendQueryPrepared(
                        handle, prepared->second.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0)));
            }
        }
        if (result && result->ok())
            return std::move(*result);
        // A restarted database or a dropped connection: one fresh connection, unless a
        // transaction was under way (its first half is gone with the old one).
        if (PQstatus(handle) == CONNECTION_BAD && attempt == 0 && outsideTransaction) {
            PQreset(handle);
            connection.prepared.clear();
            continue;
        }
        throw StoreError(std::string("database statement failed: ") + PQerrorMessage(handle));
    }
}

void PostgresServiceStore::migrate(Connection &connection)
{
    run(connection, "BEGIN", {});
    try {
        run(connection, migrationLock, {});
        run(connection, "CREATE TABLE IF NOT EXISTS tarnwick_schema (version INTEGER NOT NULL)", {});
        Result version = run(connection, "SELECT version FROM tarnwick_schema", {});
        qint64 current = 0;
        if (version.rows() == 0)
            run(connection, "INSERT INTO tarnwick_schema (version) VALUES (0)", {});
        else
            current = version.integer(0, 0);
        const qint64 latest = qint64(std::size(migrations));
        if (current > latest)
            throw StoreError(
                "the database was written by a newer tarnwick-server (schema " + std::to_string(current) + ")");
        for (qint64 step = current; step < latest; ++step) {
            // Several statements at once: only the simple query protocol takes them.
            Result applied(PQexec(connection.handle, migrations[step]));
            if (!applied.ok())
                throw StoreError(std::string("schema change failed: ") + PQerrorMessage(connection.handle));
        }
        run(connection, "UPDATE tarnwick_schema SET version = $1", { { number(latest) } });
        run(connection, "COMMIT", {});
    } catch (...) {
        PQclear(PQexec(connection.handle, "ROLLBACK"));
        throw;
    }
}

std::optional<ServiceStore::Account> PostgresServiceStore::account(const QString &name)
{
    const Lease connection = lease();
    const Result result = run(
        *connection, "SELECT id, name, password_hash, last_seen FROM accounts WHERE name = $1", { { utf8(name) } });
    if (result.rows() == 0)
        return std::nullopt;
    return Account { result.integer(0, 0), result.text(0, 1), result.text(0, 2), result.integer(0, 3) };
}

std::optional<qint64> PostgresServiceStore::createAccount(
    const QString &name, const QString &email, const QString &passwordHash, qint64 now)
{
    const Lease connection = lease();
    const Result result = run(*connection,
        "INSERT INTO accounts (name, name_folded, email, password_hash, last_seen, created) "
        "VALUES ($1, $2, $3, $4, $5, $5) ON CONFLICT DO NOTHING RETURNING id",
        { { utf8(name) }, { utf8(foldedName(name)) }, { utf8(email) }, { utf8(passwordHash) }, { number(now) } });
    if (result.rows() == 0)
        return std::nullopt;
    return result.integer(0, 0);
}

void PostgresServiceStore::setPasswordHash(qint64 account, const QString &passwordHash)
{
    const Lease connection = lease();
    run(*connection, "UPDATE accounts SET password_hash = $2 WHERE id = $1",
        { { number(account) }, { utf8(passwordHash) } });
}

void PostgresServiceStore::markSeen(const QHash<qint64, qint64> &lastSeen)
{
    if (lastSeen.isEmpty())
        return;
    // One statement for the whole batch: two arrays unnested side by side.
    std::string accounts = "{";
    std::string times = "{";
    for (auto seen = lastSeen.cbegin(); seen != lastSeen.cend(); ++seen) {
        accounts += number(seen.key()) + ',';
        times += number(seen.value()) + ',';
    }
    accounts.back() = '}';
    times.back() = '}';
    const Lease connection = lease();
    run(*connection,
        "UPDATE accounts a SET last_seen = GREATEST(a.last_seen, s.seen) "
        "FROM unnest($1::bigint[], $2::bigint[]) AS s(id, seen) WHERE a.id = s.id",
        { { accounts }, { times } });
}

void PostgresServiceStore::setStatus(qint64 account, int status, qint64 now)
{
    const Lease connection = lease();
    run(*connection, "UPDATE accounts SET status = $2, last_seen = $3 WHERE id = $1",
        { { number(account) }, { number(status) }, { number(now) } });
}

void PostgresServiceStore::setCurrentCharacter(qint64 account, const QString &title)
{
    const Lease connection = lease();
    run(*connection, "UPDATE accounts SET current_char = $2 WHERE id = $1",
        { { number(account) }, { utf8(title), title.isNull() } });
}

QString PostgresServiceStore::characters(qint64 account)
{
    const Lease connection = lease();
    const Result result = run(*connection, "SELECT characters FROM accounts WHERE id = $1", { { number(account) } });
    return result.rows() > 0 ? result.text(0, 0) : QStringLiteral("[]");
}

void PostgresServiceStore::setCharacters(qint64 account, const QString &json)
{
    const Lease connection = lease();
    run(*connection, "UPDATE accounts SET characters = $2 WHERE id = $1", { { number(account) }, { utf8(json) } });
}

void PostgresServiceStore::setFriends(qint64 account, const QList<qint64> &friends)
{
    const Lease connection = lease();
    run(*connection, "BEGIN", {});
    try {
        run(*connection, "DELETE FROM friends WHERE account = $1", { { number(account) } });
        for (qsizetype i = 0; i < friends.size(); ++i) {
            run(*connection,
                "INSERT INTO friends (account, friend, position) SELECT $1, id, $3 FROM accounts "
                "WHERE id = $2 AND id <> $1 ON CONFLICT DO NOTHING",
                { { number(account) }, { number(friends.at(i)) }, { number(i) } });
        }
        run(*connection, "COMMIT", {});
    } catch (...) {
        rollBack(*connection);
        throw;
    }
}

QList<ServiceStore::User> PostgresServiceStore::users(
    Connection &connection, const char *sql, const std::vector<Parameter> &parameters)
{
    const Result result = run(connection, sql, parameters);
    QList<User> found;
    for (int row = 0; row < result.rows(); ++row) {
        User user;
        user.id = result.integer(row, 0);
        user.name = result.text(row, 1);
        user.status = int(result.integer(row, 2));
        user.lastSeen = result.integer(row, 3);
        user.currentCharacter = result.text(row, 4);
        user.charactersJson = result.text(row, 5);
        user.mutual = result.boolean(row, 6);
        found.append(user);
    }
    return found;
}

QList<ServiceStore::User> PostgresServiceStore::friendsOf(qint64 account)
{
    const Lease connection = lease();
    return users(*connection,
        "SELECT a.id, a.name, a.status, a.last_seen, a.current_char, a.characters, "
        "EXISTS (SELECT 1 FROM friends r WHERE r.account = a.id AND r.friend = $1) "
        "FROM friends f JOIN accounts a ON a.id = f.friend WHERE f.account = $1 ORDER BY f.position",
        { { number(account) } });
}

QList<ServiceStore::User> PostgresServiceStore::searchUsers(qint64 viewer, const QString &text, int limit)
{
    const Lease connection = lease();
    return users(*connection,
        "SELECT a.id, a.name, a.status, a.last_seen, a.current_char, a.characters, "
        "EXISTS (SELECT 1 FROM friends r WHERE r.account = a.id AND r.friend = $1) "
        "AND EXISTS (SELECT 1 FROM friends m WHERE m.account = $1 AND m.friend = a.id) "
        "FROM accounts a WHERE strpos(a.name_folded, $2) > 0 ORDER BY a.name_folded COLLATE \"C\" LIMIT $3",
        { { number(viewer) }, { utf8(foldedName(text)) }, { number(limit) } });
}

bool PostgresServiceStore::keepCrashReport(const CrashReport &report)
{
    const Lease connection = lease();
    const Result result = run(*connection,
        "INSERT INTO crash_reports (name, received, application, version, email, report) "
        "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING RETURNING name",
        { { utf8(report.name) }, { utf8(report.received) }, { utf8(report.application) }, { utf8(report.version) },
            { utf8(report.email) }, { utf8(report.json) } });
    return result.rows() > 0;
}

QList<ServiceStore::CrashReport> PostgresServiceStore::crashReports()
{
    const Lease connection = lease();
    const Result result = run(*connection,
        "SELECT name, received, application, version, email, report FROM crash_reports "
        "ORDER BY received COLLATE \"C\", name COLLATE \"C\"",
        {});
    QList<CrashReport> reports;
    for (int row = 0; row < result.rows(); ++row) {
        reports.append({ result.text(row, 0), result.text(row, 1), result.text(row, 2), result.text(row, 3),
            result.text(row, 4), result.text(row, 5) });
    }
    return reports;
}

void PostgresServiceStore::recordUpdateCheck(const UpdateCheck &check)
{
    const Lease connection = lease();
    run(*connection,
        "INSERT INTO update_checks (time, host, version, application, address) VALUES ($1, $2, $3, $4, $5)",
        { { number(check.time) }, { utf8(check.host) }, { utf8(check.version) }, { utf8(check.application) },
            { utf8(check.address) } });
}

QList<ServiceStore::UpdateCheck> PostgresServiceStore::latestUpdateChecks(int limit)
{
    const Lease connection = lease();
    const Result result = run(*connection,
        "SELECT time, host, version, application, address FROM update_checks "
        "ORDER BY time DESC, id DESC LIMIT $1",
        { { number(limit) } });
    QList<UpdateCheck> checks;
    for (int row = 0; row < result.rows(); ++row) {
        checks.append({ result.integer(row, 0), result.text(row, 1), result.text(row, 2), result.text(row, 3),
            result.text(row, 4) });
    }
    return checks;
}

qint64 PostgresServiceStore::pruneCrashReports(const QString &receivedBefore, qint64 keepNewest, qint64 maxBytes)
{
    const Lease connection = lease();
    // Newest first, with the running total of their sizes: everything past either bound goes.
    return run(*connection,
        "DELETE FROM crash_reports WHERE received < $1 OR name IN ("
        "SELECT name FROM (SELECT name, row_number() OVER w AS position, sum(octet_length(report)) OVER w AS bytes "
        "FROM crash_reports WINDOW w AS (ORDER BY received COLLATE \"C\" DESC, name COLLATE \"C\" DESC)) ranked "
        "WHERE position > $2 OR bytes > $3)",
        { { utf8(receivedBefore) }, { number(keepNewest) }, { number(maxBytes) } })
        .affectedRows();
}

qint64 PostgresServiceStore::pruneUpdateChecks(qint64 olderThan, qint64 keepNewest)
{
    const Lease connection = lease();
    return run(*connection,
        "DELETE FROM update_checks WHERE time < $1 "
        "OR id <= (SELECT id FROM update_checks ORDER BY id DESC LIMIT 1 OFFSET $2)",
        { { number(olderThan) }, { number(keepNewest) } })
        .affectedRows();
}
