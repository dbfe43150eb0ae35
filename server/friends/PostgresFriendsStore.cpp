/*
 * Implements FriendsStore over PostgreSQL. Each call leases a connection from m_pool, sends one
 * ServiceSql statement with every parameter as text, and copies result columns by position into
 * Account, User or FriendState. The constructor brings the schema up to date and then refolds
 * stored names, both on one leased connection. setFriends alone groups several statements in a
 * transaction, and users is the shared row reader for every query that returns User rows.
 */
#include "server/friends/PostgresFriendsStore.h"

#include "server/store/ServiceDatabase.h"
#include "server/store/ServiceSql.h"
#include "server/store/SqlText.h"
#include "server/store/StoreError.h"

#include <optional>
#include <utility>

namespace {

// Parameters travel as text, so integers go in decimal: 42 becomes "42".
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

PostgresFriendsStore::PostgresFriendsStore(const QString &connection)
    : m_uri(connection.toStdString())
{
    // Migration comes before the refold so the tables refoldNames reads are in place.
    const Lease first = lease();
    ServiceDatabase::migrate(*first);
    refoldNames(*first);
}

void PostgresFriendsStore::refoldNames(PostgresConnection &connection)
{
    const Result rows = connection.run(ServiceSql::accountNames);
    for (int row = 0; row < rows.rows(); ++row) {
        // Columns are id, name and stored folded name; the name is folded again with the current
        // foldedName, and rows whose stored fold already matches are skipped.
        const QString folded = foldedName(rows.text(row, 1));
        if (folded == rows.text(row, 2))
            continue;
        // Each row is updated on its own, so a failed update leaves only that account as it was
        // and the loop carries on.
        try {
            connection.run(ServiceSql::refoldName.postgres, { { number(rows.integer(row, 0)) }, { utf8(folded) } });
        } catch (const StoreError &) {
            // Another server took that folded name a moment ago: this account keeps its own.
        }
    }
}

PostgresFriendsStore::~PostgresFriendsStore() = default;

PostgresFriendsStore::Lease PostgresFriendsStore::lease()
{
    // The lambda is how the pool opens a new connection to m_uri.
    return m_pool.lease([this] { return std::make_unique<PostgresConnection>(m_uri); });
}

std::optional<FriendsStore::Account> PostgresFriendsStore::account(const QString &name)
{
    const Lease connection = lease();
    const Result result = connection->run(ServiceSql::account, { { utf8(name) } });
    // No row means no account by that name; columns 0 to 3 fill Account in order.
    if (result.rows() == 0)
        return std::nullopt;
    return Account { result.integer(0, 0), result.text(0, 1), result.text(0, 2), result.integer(0, 3) };
}

std::optional<qint64> PostgresFriendsStore::createAccount(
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

void PostgresFriendsStore::setPasswordHash(qint64 account, const QString &passwordHash)
{
    const Lease connection = lease();
    connection->run(ServiceSql::setPasswordHash, { { number(account) }, { utf8(passwordHash) } });
}

void PostgresFriendsStore::markSeen(const QHash<qint64, qint64> &lastSeen)
{
    // Besides saving a round trip, this keeps the array text valid: with no entries the closing
    // brace would overwrite the opening one and send "}".
    if (lastSeen.isEmpty())
        return;
    // One statement for the whole batch: two arrays unnested side by side.
    std::string accounts = "{";
    std::string times = "{";
    // Keys and values come from one pass over the same hash, so position n in both arrays is the
    // same account: {7: 100, 9: 250} gives "{7,9}" and "{100,250}".
    for (auto seen = lastSeen.cbegin(); seen != lastSeen.cend(); ++seen) {
        accounts += number(seen.key()) + ',';
        times += number(seen.value()) + ',';
    }
    // Each array ends in a comma; overwriting it closes the literal.
    accounts.back() = '}';
    times.back() = '}';
    const Lease connection = lease();
    connection->run(ServiceSql::markSeen.postgres, { { accounts }, { times } });
}

void PostgresFriendsStore::setStatus(qint64 account, int status, qint64 now)
{
    const Lease connection = lease();
    connection->run(ServiceSql::setStatus, { { number(account) }, { number(status) }, { number(now) } });
}

void PostgresFriendsStore::setCurrentCharacter(qint64 account, const QString &title)
{
    const Lease connection = lease();
    // title.isNull() travels with the text, keeping a null title apart from an empty one.
    connection->run(ServiceSql::setCurrentCharacter, { { number(account) }, { utf8(title), title.isNull() } });
}

QString PostgresFriendsStore::characters(qint64 account)
{
    const Lease connection = lease();
    const Result result = connection->run(ServiceSql::characters, { { number(account) } });
    // An account with no row reads as an empty JSON array.
    return result.rows() > 0 ? result.text(0, 0) : QStringLiteral("[]");
}

void PostgresFriendsStore::setCharacters(qint64 account, const QString &json)
{
    const Lease connection = lease();
    connection->run(ServiceSql::setCharacters, { { number(account) }, { utf8(json) } });
}

void PostgresFriendsStore::setFriends(qint64 account, const QList<qint64> &friends)
{
    const Lease connection = lease();
    // Clear, revision bump and inserts run in one transaction; the bump makes the change show in
    // the account's revision, and the index i records list order.
    connection->transaction([&] {
        connection->run(ServiceSql::clearFriends, { { number(account) } });
        connection->run(ServiceSql::reviseAccount, { { number(account) } });
        for (qsizetype i = 0; i < friends.size(); ++i)
            connection->run(ServiceSql::addFriend, { { number(account) }, { number(friends.at(i)) }, { number(i) } });
    });
}

QList<FriendsStore::User> PostgresFriendsStore::users(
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

QList<FriendsStore::User> PostgresFriendsStore::friendsOf(qint64 account)
{
    const Lease connection = lease();
    return users(*connection, ServiceSql::friendsOf, { { number(account) } });
}

QList<FriendsStore::FriendState> PostgresFriendsStore::friendStates(qint64 account)
{
    const Lease connection = lease();
    const Result result = connection->run(ServiceSql::friendStates, { { number(account) } });
    QList<FriendState> states;
    for (int row = 0; row < result.rows(); ++row)
        states.append({ result.integer(row, 0), result.integer(row, 1), result.integer(row, 2) });
    return states;
}

QList<FriendsStore::User> PostgresFriendsStore::searchUsers(qint64 viewer, const QString &text, int limit)
{
    const Lease connection = lease();
    // The search text is folded like stored names; the folded prefix and the prefix followed by
    // lastCodePoint() go as two bounds, then the limit.
    const QString prefix = foldedName(text);
    return users(*connection, ServiceSql::searchUsers.postgres,
        { { number(viewer) }, { utf8(prefix) }, { utf8(prefix + lastCodePoint()) }, { number(limit) } });
}
