/*
 * Implements ServiceStore over PostgreSQL, covering accounts and friends, crash reports and update
 * checks. Each call leases a connection from m_pool, runs one statement with text parameters and
 * maps result columns by position into the store's structs. The constructor runs migrate and then
 * refoldNames on one leased connection before the store is usable. migrate serializes starting
 * servers through a transaction-scoped advisory lock and a single-row version table. Only migrate
 * and setFriends run several statements in one transaction.
 */
#include "server/friends/PostgresServiceStore.h"

#include "server/friends/ServiceSql.h"
#include "server/store/SqlText.h"
#include "server/store/StoreError.h"

#include <optional>
#include <utility>

namespace {

// Any number held by this server's advisory lock: only schema changes take it.
constexpr const char *migrationLock = "SELECT pg_advisory_xact_lock(7247657)";

// Parameters travel as text, so integers go in decimal.
std::string number(qint64 value)
{
    return std::to_string(value);
}

// toStdString yields the UTF-8 bytes the text parameters carry.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

PostgresServiceStore::PostgresServiceStore(const QString &connection)
    : m_uri(connection.toStdString())
{
    const Lease first = lease();
    // migrate runs first, so the account tables exist before refoldNames reads them.
    migrate(*first);
    refoldNames(*first);
}

void PostgresServiceStore::refoldNames(PostgresConnection &connection)
{
    const Result rows = connection.run(ServiceSql::accountNames);
    for (int row = 0; row < rows.rows(); ++row) {
        // Columns are id, name and stored folded name; rows whose stored fold still matches the
        // current foldedName are skipped.
        const QString folded = foldedName(rows.text(row, 1));
        if (folded == rows.text(row, 2))
            continue;
        try {
            // Each row is updated on its own, so one failed update leaves only that account as it
            // was.
            connection.run(ServiceSql::refoldName.postgres, { { number(rows.integer(row, 0)) }, { utf8(folded) } });
        } catch (const StoreError &) {
            // Another server took that folded name a moment ago: this account keeps its own.
        }
    }
}

PostgresServiceStore::~PostgresServiceStore() = default;

PostgresServiceStore::Lease PostgresServiceStore::lease()
{
    // The lambda is how the pool opens a new connection to m_uri.
    return m_pool.lease([this] { return std::make_unique<PostgresConnection>(m_uri); });
}

void PostgresServiceStore::migrate(PostgresConnection &connection)
{
    // The lock is taken first and pg_advisory_xact_lock holds it until the transaction ends, so a
    // second server starting together waits, then reads the version the first wrote and repeats no
    // step.
    connection.transaction([&] {
        connection.run(migrationLock);
        // The table holds one row: how many migration steps have been applied.
        connection.run("CREATE TABLE IF NOT EXISTS tarnwick_schema (version INTEGER NOT NULL)");
        Result version = connection.run("SELECT version FROM tarnwick_schema");
        qint64 current = 0;
        // A new table gets its row with version 0, so the UPDATE below has a row to change.
        if (version.rows() == 0)
            connection.run("INSERT INTO tarnwick_schema (version) VALUES (0)");
        else
            current = version.integer(0, 0);
        // latest is the number of entries in ServiceSql::migrations; migrations[n] takes the
        // schema from version n to n + 1.
        const qint64 latest = qint64(std::size(ServiceSql::migrations));
        // A version above that count means a newer build wrote the schema, which this one refuses
        // to run on.
        if (current > latest)
            throw StoreError(
                "the database was written by a newer tarnwick-server (schema " + std::to_string(current) + ")");
        // Only steps not yet applied run, in order: from version 3 with five entries,
        // migrations[3] and migrations[4] run and the version becomes 5. Each script is rendered
        // into PostgreSQL's notation first.
        for (qint64 step = current; step < latest; ++step)
            connection.runScript(SqlText::forPostgres(ServiceSql::migrations[step]).c_str());
        // No WHERE clause: the single row takes the new version, written only after every step has
        // run.
        connection.run("UPDATE tarnwick_schema SET version = $1", { { number(latest) } });
    });
}

std::optional<ServiceStore::Account> PostgresServiceStore::account(const QString &name)
{
    const Lease connection = lease();
    const Result result = connection->run(ServiceSql::account, { { utf8(name) } });
    // No row means no account by that name; columns 0 to 3 fill Account in order.
    if (result.rows() == 0)
        return std::nullopt;
    return Account { result.integer(0, 0), result.text(0, 1), result.text(0, 2), result.integer(0, 3) };
}

std::optional<qint64> PostgresServiceStore::createAccount(
    const QString &name, const QString &email, const QString &passwordHash, qint64 now)
{
    const Lease connection = lease();
    const Result result = connection->run(ServiceSql::createAccount.postgres,
        { { utf8(name) }, { utf8(foldedName(name)) }, { utf8(email) }, { utf8(passwordHash) }, { number(now) } });
    // An empty result means nothing was inserted; otherwise the first column is the new account's
    // id.
    if (result.rows() == 0)
        return std::nullopt;
    return result.integer(0, 0);
}

void PostgresServiceStore::setPasswordHash(qint64 account, const QString &passwordHash)
{
    const Lease connection = lease();
    connection->run(ServiceSql::setPasswordHash, { { number(account) }, { utf8(passwordHash) } });
}

void PostgresServiceStore::markSeen(const QHash<qint64, qint64> &lastSeen)
{
    // Besides saving a round trip, this keeps the array text valid: with no entries the closing
    // brace would overwrite the opening one.
    if (lastSeen.isEmpty())
        return;
    // One statement for the whole batch: two arrays unnested side by side.
    std::string accounts = "{";
    std::string times = "{";
    // One pass over one hash keeps the arrays aligned: {7: 100, 9: 250} gives "{7,9}" and
    // "{100,250}".
    for (auto seen = lastSeen.cbegin(); seen != lastSeen.cend(); ++seen) {
        accounts += number(seen.key()) + ',';
        times += number(seen.value()) + ',';
    }
    accounts.back() = '}';
    times.back() = '}';
    const Lease connection = lease();
    connection->run(ServiceSql::markSeen.postgres, { { accounts }, { times } });
}

void PostgresServiceStore::setStatus(qint64 account, int status, qint64 now)
{
    const Lease connection = lease();
    connection->run(ServiceSql::setStatus, { { number(account) }, { number(status) }, { number(now) } });
}

void PostgresServiceStore::setCurrentCharacter(qint64 account, const QString &title)
{
    const Lease connection = lease();
    // title.isNull() travels with the text, keeping a null title apart from an empty one.
    connection->run(ServiceSql::setCurrentCharacter, { { number(account) }, { utf8(title), title.isNull() } });
}

QString PostgresServiceStore::characters(qint64 account)
{
    const Lease connection = lease();
    const Result result = connection->run(ServiceSql::characters, { { number(account) } });
    // An account with no row reads as an empty JSON array.
    return result.rows() > 0 ? result.text(0, 0) : QStringLiteral("[]");
}

void PostgresServiceStore::setCharacters(qint64 account, const QString &json)
{
    const Lease connection = lease();
    connection->run(ServiceSql::setCharacters, { { number(account) }, { utf8(json) } });
}

void PostgresServiceStore::setFriends(qint64 account, const QList<qint64> &friends)
{
    const Lease connection = lease();
    // Clear, revision bump and inserts commit together; the index i records list order.
    connection->transaction([&] {
        connection->run(ServiceSql::clearFriends, { { number(account) } });
        connection->run(ServiceSql::reviseAccount, { { number(account) } });
        for (qsizetype i = 0; i < friends.size(); ++i)
            connection->run(ServiceSql::addFriend, { { number(account) }, { number(friends.at(i)) }, { number(i) } });
    });
}

QList<ServiceStore::User> PostgresServiceStore::users(
    PostgresConnection &connection, const char *sql, const std::vector<Parameter> &parameters)
{
    // Every statement passed here must return these eight columns in this order.
    const Result result = connection.run(sql, parameters);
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
    const Result result = connection->run(ServiceSql::friendStates, { { number(account) } });
    QList<FriendState> states;
    for (int row = 0; row < result.rows(); ++row)
        states.append({ result.integer(row, 0), result.integer(row, 1), result.integer(row, 2) });
    return states;
}

QList<ServiceStore::User> PostgresServiceStore::searchUsers(qint64 viewer, const QString &text, int limit)
{
    const Lease connection = lease();
    // The folded prefix and the prefix followed by lastCodePoint() go as two bounds, then the
    // limit.
    const QString prefix = foldedName(text);
    return users(*connection, ServiceSql::searchUsers.postgres,
        { { number(viewer) }, { utf8(prefix) }, { utf8(prefix + lastCodePoint()) }, { number(limit) } });
}

bool PostgresServiceStore::keepCrashReport(const CrashReport &report)
{
    const Lease connection = lease();
    const Result result = connection->run(ServiceSql::keepCrashReport.postgres,
        { { utf8(report.name) }, { utf8(report.received) }, { utf8(report.application) }, { utf8(report.version) },
            { utf8(report.email) }, { utf8(report.json) }, { utf8(report.source) } });
    // A kept report comes back as a row, so an empty result reads as not kept.
    return result.rows() > 0;
}

qint64 PostgresServiceStore::crashReportsFrom(const QString &source)
{
    const Lease connection = lease();
    // Rendered into PostgreSQL's notation once per process on first call; C++ initializes a
    // function-local static only once even when threads race.
    static const std::string sql = SqlText::forPostgres(ServiceSql::crashReportsFrom);
    const Result result = connection->run(sql.c_str(), { { utf8(source) } });
    // No row counts as zero.
    return result.rows() > 0 ? result.integer(0, 0) : 0;
}

QList<ServiceStore::CrashReport> PostgresServiceStore::crashReports()
{
    const Lease connection = lease();
    static const std::string sql = SqlText::forPostgres(ServiceSql::crashReports);
    const Result result = connection->run(sql.c_str());
    QList<CrashReport> reports;
    for (int row = 0; row < result.rows(); ++row) {
        // Six text columns per row, in CrashReport's field order.
        reports.append({ result.text(row, 0), result.text(row, 1), result.text(row, 2), result.text(row, 3),
            result.text(row, 4), result.text(row, 5) });
    }
    return reports;
}

void PostgresServiceStore::recordUpdateCheck(const UpdateCheck &check)
{
    const Lease connection = lease();
    connection->run(ServiceSql::recordUpdateCheck,
        { { number(check.time) }, { utf8(check.host) }, { utf8(check.version) }, { utf8(check.application) },
            { utf8(check.address) } });
}

QList<ServiceStore::UpdateCheck> PostgresServiceStore::latestUpdateChecks(int limit)
{
    const Lease connection = lease();
    const Result result = connection->run(ServiceSql::latestUpdateChecks, { { number(limit) } });
    QList<UpdateCheck> checks;
    for (int row = 0; row < result.rows(); ++row) {
        // The time as an integer, then four text columns, in UpdateCheck's field order.
        checks.append({ result.integer(row, 0), result.text(row, 1), result.text(row, 2), result.text(row, 3),
            result.text(row, 4) });
    }
    return checks;
}

qint64 PostgresServiceStore::pruneCrashReports(const QString &receivedBefore, qint64 keepNewest, qint64 maxBytes)
{
    const Lease connection = lease();
    // Newest first, with the running total of their sizes: everything past either bound goes.
    return connection
        ->run(ServiceSql::pruneCrashReports, { { utf8(receivedBefore) }, { number(keepNewest) }, { number(maxBytes) } })
        .affectedRows();
}

qint64 PostgresServiceStore::pruneUpdateChecks(qint64 olderThan, qint64 keepNewest)
{
    const Lease connection = lease();
    // The returned count is the rows the statement affected.
    return connection->run(ServiceSql::pruneUpdateChecks, { { number(olderThan) }, { number(keepNewest) } })
        .affectedRows();
}
