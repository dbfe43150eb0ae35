// "friends.allStatus" as the server answers it, body in and document out, against a store of
// 10,000 accounts with 50 friends each (half of them mutual), with every credential already
// verified once (a poll every minute stays inside the credential cache's lifetime). The SQLite
// store always; the PostgreSQL store when TARNWICK_BENCH_POSTGRES holds the URI of an empty
// database (scripts/test-postgres starts a server).
#include "server/friends/FriendsMethods.h"
#include "server/friends/PostgresFriendsStore.h"
#include "server/friends/SqliteFriendsStore.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int accountCount = 10'000;
constexpr int friendsEach = 50;

// Makes the call body for login "player" plus the number, with password pw; any user in [0,
// accountCount) names an account created by World.
QByteArray allStatusCall(int user)
{
    return "<?xml version=\"1.0\"?><methodCall><methodName>friends.allStatus</methodName><params>"
           "<param><value>player"
        + QByteArray::number(user) + "</value></param><param><value>pw</value></param></params></methodCall>";
}

// Fills a store with every account, friend list, status and character list, then answers one
// allStatus per account before any timing starts.
class World {
public:
    explicit World(std::shared_ptr<FriendsStore> store)
        : m_store(std::move(store))
    {
        FriendsMethods::Settings settings;
        // The cheapest hashing cost keeps the warm-up's 10,000 verifications short, and an hour's
        // lifetime keeps those verified credentials valid through the timed runs.
        settings.hashingCost = PasswordHasher::cheapestCost();
        settings.credentialLifetimeSeconds = 3600;
        m_methods = std::make_unique<FriendsMethods>(m_store, settings);
        // One hash is computed and given to every account, since they all share the password pw.
        const QString hash = PasswordHasher(settings.hashingCost).hash(QStringLiteral("pw"));
        for (int i = 0; i < accountCount; ++i)
            m_store->createAccount(QStringLiteral("player%1").arg(i), QString(), hash, 0);
        QRandomGenerator random(42);
        for (int i = 0; i < accountCount; ++i) {
            QList<qint64> friends;
            for (int k = 0; k < friendsEach; ++k)
                friends.append(k % 2 == 0 ? (i + k + 1) % accountCount + 1 : random.bounded(accountCount) + 1);
            // Later calls address the i-th account created as id i + 1.
            m_store->setFriends(i + 1, friends);
            // Status alternates between 1 and 2 from one account to the next.
            m_store->setStatus(i + 1, 1 + i % 2, QDateTime::currentSecsSinceEpoch());
            m_store->setCharacters(
                i + 1, QStringLiteral(R"([{"name":"Vey","server":"Alleria"},{"name":"Brisk","server":"Khadgar"}])"));
        }
        for (int i = 0; i < accountCount; ++i)
            m_methods->answer(allStatusCall(i));
    }
    FriendsMethods &methods() { return *m_methods; }

private:
    std::shared_ptr<FriendsStore> m_store;
    std::unique_ptr<FriendsMethods> m_methods;
};

World &sqliteWorld()
{
    // Function-local statics are destroyed in reverse order, so the world goes before its folder
    // is removed.
    static QTemporaryDir folder;
    static World instance(std::make_shared<SqliteFriendsStore>(folder.filePath(QStringLiteral("friends.sqlite"))));
    return instance;
}

World *postgresWorld()
{
    // Read once; while it is empty, every call returns nullptr and no PostgreSQL world is built.
    static const QString uri = QString::fromLocal8Bit(qgetenv("TARNWICK_BENCH_POSTGRES"));
    if (uri.isEmpty())
        return nullptr;
    static World instance(std::make_shared<PostgresFriendsStore>(uri));
    return &instance;
}

void allStatus(benchmark::State &state, World *world)
{
    if (!world) {
        state.SkipWithError("TARNWICK_BENCH_POSTGRES is not set");
        return;
    }
    // Each thread gets its own seed, so the two threads pick different but repeatable users.
    QRandomGenerator random(quint32(state.thread_index()) + 1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray answer = world->methods().answer(allStatusCall(int(random.bounded(accountCount))));
        // Summed so the counter below gives the mean answer size per call.
        bytes += std::size_t(answer.size());
        benchmark::DoNotOptimize(answer.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["answer_bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}

void BM_AllStatus(benchmark::State &state)
{
    allStatus(state, &sqliteWorld());
}
// Both thread counts run against the one static world, so two threads share a single
// FriendsMethods and store.
BENCHMARK(BM_AllStatus)->Threads(1)->Threads(2)->UseRealTime();

void BM_AllStatusPostgres(benchmark::State &state)
{
    allStatus(state, postgresWorld());
}
BENCHMARK(BM_AllStatusPostgres)->Threads(1)->Threads(2)->UseRealTime();

} // namespace
