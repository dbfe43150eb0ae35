#include "server/friends/PostgresServiceStore.h"

#include "server/friends/ServiceSql.h"
#include "server/store/SqlText.h"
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
    const Result rows = run(connection, ServiceSql::accountNames, {});
    for (int row = 0; row < rows.rows(); ++row) {
        const QString folded = foldedName(rows.text(row, 1));
        if (folded == rows.text(row, 2))
            continue;
        try {
            run(connection, ServiceSql::refoldName.postgres, { { number(rows.integer(row, 0)) }, { utf8(folded) } });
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
    return m_pool.lease([this] { return connect(); });
}

bool PostgresServiceStore::Connection::reusable() const
{
    return PQstatus(handle) == CONNECTION_OK && PQtransactionStatus(handle) == PQTRANS_IDLE;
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
        const qint64 latest = qint64(std::size(ServiceSql::migrations));
        if (current > latest)
            throw StoreError(
                "the database was written by a newer tarnwick-server (schema " + std::to_string(current) + ")");
        for (qint64 step = current; step < latest; ++step) {
            // Several statements at once: only the simple query protocol takes them.
            Result applied(PQexec(connection.handle, SqlText::forPostgres(ServiceSql::migrations[step]).c_str()));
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
    const Result result = run(*connection, ServiceSql::account, { { utf8(name) } });
    if (result.rows() == 0)
        return std::nullopt;
    return Account { result.integer(0, 0), result.text(0, 1), result.text(0, 2), result.integer(0, 3) };
}

std::optional<qint64> PostgresServiceStore::createAccount(
    const QString &name, const QString &email, const QString &passwordHash, qint64 now)
{
    const Lease connection = lease();
    const Result result = run(*connection, ServiceSql::createAccount.postgres,
        { { utf8(name) }, { utf8(foldedName(name)) }, { utf8(email) }, { utf8(passwordHash) }, { number(now) } });
    if (result.rows() == 0)
        return std::nullopt;
    return result.integer(0, 0);
}

void PostgresServiceStore::setPasswordHash(qint64 account, const QString &passwordHash)
{
    const Lease connection = lease();
    run(*connection, ServiceSql::setPasswordHash, { { number(account) }, { utf8(passwordHash) } });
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
    run(*connection, ServiceSql::markSeen.postgres, { { accounts }, { times } });
}

void PostgresServiceStore::setStatus(qint64 account, int status, qint64 now)
{
    const Lease connection = lease();
    run(*connection, ServiceSql::setStatus, { { number(account) }, { number(status) }, { number(now) } });
}

void PostgresServiceStore::setCurrentCharacter(qint64 account, const QString &title)
{
    const Lease connection = lease();
    run(*connection, ServiceSql::setCurrentCharacter, { { number(account) }, { utf8(title), title.isNull() } });
}

QString PostgresServiceStore::characters(qint64 account)
{
    const Lease connection = lease();
    const Result result = run(*connection, ServiceSql::characters, { { number(account) } });
    return result.rows() > 0 ? result.text(0, 0) : QStringLiteral("[]");
}

void PostgresServiceStore::setCharacters(qint64 account, const QString &json)
{
    const Lease connection = lease();
    run(*connection, ServiceSql::setCharacters, { { number(account) }, { utf8(json) } });
}

void PostgresServiceStore::setFriends(qint64 account, const QList<qint64> &friends)
{
    const Lease connection = lease();
    run(*connection, "BEGIN", {});
    try {
        run(*connection, ServiceSql::clearFriends, { { number(account) } });
        run(*connection, ServiceSql::reviseAccount, { { number(account) } });
        for (qsizetype i = 0; i < friends.size(); ++i) {
            run(*connection, ServiceSql::addFriend, { { number(account) }, { number(friends.at(i)) }, { number(i) } });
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
        user.revision = result.integer(row, 7);
        found.append(user);
    }
    return found;
}

QList<ServiceStore::User> PostgresServiceStore::friendsOf(qint64 account)
{
    const Lease connection = lease();
    return users(*connection, ServiceSql::friendsOf, { { number(account) } });
}

QList<ServiceStore::FriendState> PostgresServiceStore::friendStates(qint64 account)
{
    const Lease connection = lease();
    const Result result = run(*connection, ServiceSql::friendStates, { { number(account) } });
    QList<FriendState> states;
    for (int row = 0; row < result.rows(); ++row)
        states.append({ result.integer(row, 0), result.integer(row, 1), result.integer(row, 2) });
    return states;
}

QList<ServiceStore::User> PostgresServiceStore::searchUsers(qint64 viewer, const QString &text, int limit)
{
    const Lease connection = lease();
    return users(*connection, ServiceSql::searchUsers.postgres,
        { { number(viewer) }, { utf8(foldedName(text)) }, { number(limit) } });
}

bool PostgresServiceStore::keepCrashReport(const CrashReport &report)
{
    const Lease connection = lease();
    const Result result = run(*connection, ServiceSql::keepCrashReport.postgres,
        { { utf8(report.name) }, { utf8(report.received) }, { utf8(report.application) }, { utf8(report.version) },
            { utf8(report.email) }, { utf8(report.json) } });
    return result.rows() > 0;
}

QList<ServiceStore::CrashReport> PostgresServiceStore::crashReports()
{
    const Lease connection = lease();
    static const std::string sql = SqlText::forPostgres(ServiceSql::crashReports);
    const Result result = run(*connection, sql.c_str(), {});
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
    run(*connection, ServiceSql::recordUpdateCheck,
        { { number(check.time) }, { utf8(check.host) }, { utf8(check.version) }, { utf8(check.application) },
            { utf8(check.address) } });
}

QList<ServiceStore::UpdateCheck> PostgresServiceStore::latestUpdateChecks(int limit)
{
    const Lease connection = lease();
    const Result result = run(*connection, ServiceSql::latestUpdateChecks, { { number(limit) } });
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
    return run(*connection, ServiceSql::pruneCrashReports,
        { { utf8(receivedBefore) }, { number(keepNewest) }, { number(maxBytes) } })
        .affectedRows();
}

qint64 PostgresServiceStore::pruneUpdateChecks(qint64 olderThan, qint64 keepNewest)
{
    const Lease connection = lease();
    return run(*connection, ServiceSql::pruneUpdateChecks, { { number(olderThan) }, { number(keepNewest) } })
        .affectedRows();
}
