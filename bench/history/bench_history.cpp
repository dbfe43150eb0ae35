// The realm history's costs: recording one poll of a region, and making the pages and the JSON
// from a store that holds 500 realms with 90 days each. The store is filled once with the demo
// generator's loads (three seeds, so 500 realms differ), written change by change as the
// recorder writes them; its size per realm and day is reported beside the figures.
//
// bench_history [--data DIR] [google benchmark flags]; DIR defaults to a temporary folder.
#include "server/feeds/DemoFeed.h"
#include "server/feeds/RealmCatalog.h"
#include "server/history/HistoryRecorder.h"
#include "server/history/HistoryRoutes.h"
#include "server/history/PostgresHistoryStore.h"
#include "server/history/SqliteHistoryStore.h"

#include "core/StatusVocabulary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <libpq-fe.h>
#include <memory>

namespace {

constexpr int kRealms = 500;
constexpr int kDays = 90;
const qint64 kNow = QDateTime(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();

QString g_folder;

int demoLoad(int realm, qint64 minute)
{
    const int catalogSize = int(RealmCatalog::forRegion(Region::US).realms().size());
    const DemoFeed::RealmStatus status
        = DemoFeed::statusAt(Region::US, quint64(1 + realm / catalogSize), realm % catalogSize, minute);
    return status.online ? int(StatusVocabulary::intForLoad(status.load)) : 0;
}

struct Filled {
    std::shared_ptr<SqliteHistoryStore> store;
    QList<HistoryStore::Realm> realms;
    QList<HistoryStore::Change> changes;
    double bytesPerRealmDay = 0;
};

// 500 realms, 90 days to kNow, minute by minute, in one span.
Filled &filled()
{
    static Filled made = [] {
        Filled out;
        const QString path = QDir(g_folder).filePath(QStringLiteral("bench-history.sqlite"));
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        out.store = std::make_shared<SqliteHistoryStore>(path);
        const RealmCatalog &catalog = RealmCatalog::forRegion(Region::US);
        QList<HistoryStore::Realm> realms;
        for (int i = 0; i < kRealms; ++i) {
            const Realm &realm = catalog.realms().at(i % catalog.realms().size());
            realms.append(
                { 0, i < catalog.realms().size() ? realm.name : QStringLiteral("%1 %2").arg(realm.name).arg(i),
                    catalog.groups().at(realm.group).name, RealmCatalog::typeText(realm.type), i });
        }
        out.store->addRealms(QStringLiteral("us"), realms);
        const qint64 last = kNow / 60;
        const qint64 first = last - kDays * 1440;
        QList<HistoryStore::Change> changes;
        for (int i = 0; i < kRealms; ++i) {
            int previous = -2;
            for (qint64 minute = first; minute <= last; ++minute) {
                const int load = demoLoad(i, minute);
                if (load != previous)
                    changes.append({ realms.at(i).id, minute * 60, load });
                previous = load;
            }
        }
        out.realms = realms;
        out.changes = changes;
        out.store->record(QStringLiteral("us"), { first * 60, last * 60 }, changes);
        // The file as it stays once the write-ahead log is folded in.
        out.store.reset();
        out.store = std::make_shared<SqliteHistoryStore>(path);
        out.bytesPerRealmDay = double(QFileInfo(path).size()) / (kRealms * double(kDays));
        return out;
    }();
    return made;
}

void reportStore(benchmark::State &state)
{
    state.counters["changes_per_realm_day"] = double(filled().changes.size()) / (kRealms * double(kDays));
    state.counters["file_bytes_per_realm_day"] = filled().bytesPerRealmDay;
}

// One poll of 500 realms after the store's 90 days: the diff, one transaction with the span and
// the changes. Arg: realms whose load changed in this poll.
void BM_RecordPoll(benchmark::State &state)
{
    const QString path = QDir(g_folder).filePath(QStringLiteral("bench-record.sqlite"));
    QFile::remove(path);
    SqliteHistoryStore store(path);
    HistoryRecorder recorder(store, QStringLiteral("us"));
    RegionPoll poll;
    for (int i = 0; i < kRealms; ++i)
        poll.realms.append({ QStringLiteral("Realm %1").arg(i), QStringLiteral("Pacific"), QStringLiteral("PVP"), 1 });
    poll.time = kNow;
    recorder.record(poll);
    const int changing = int(state.range(0));
    qint64 round = 0;
    for (auto _ : state) {
        ++round;
        poll.time += 60;
        for (int i = 0; i < changing; ++i)
            poll.realms[(round * 37 + i * 101) % kRealms].load = int(1 + (round + i) % 4);
        if (!recorder.record(poll))
            state.SkipWithError("not recorded");
    }
}
BENCHMARK(BM_RecordPoll)->Arg(0)->Arg(5)->Arg(50)->Arg(500);

HttpRequest gzipRequest(const std::string &query = {})
{
    HttpRequest request;
    request.method = "GET";
    request.query = query;
    request.headers = { { "Accept-Encoding", "gzip" } };
    return request;
}

// Each iteration a new version: nothing from the cache, the whole read, render and gzip.
template <class Ask> void answer(benchmark::State &state, Ask ask)
{
    quint64 version = 0;
    HistoryService service(
        filled().store, [&version](Region) { return version; },
        [] { return QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC); });
    std::size_t gzipped = 0;
    for (auto _ : state) {
        ++version;
        const HttpResponse response = ask(service);
        if (response.status != 200)
            state.SkipWithError("not 200");
        gzipped = response.bodySize();
    }
    state.counters["gzip_bytes"] = double(gzipped);
    reportStore(state);
}

void BM_RegionPage(benchmark::State &state)
{
    answer(state, [](HistoryService &service) { return service.regionPage(Region::US, gzipRequest()); });
}
BENCHMARK(BM_RegionPage)->Unit(benchmark::kMillisecond);

void BM_RealmPage(benchmark::State &state)
{
    answer(
        state, [](HistoryService &service) { return service.realmPage(Region::US, gzipRequest("name=Proudmoore")); });
}
BENCHMARK(BM_RealmPage)->Unit(benchmark::kMillisecond);

void BM_JsonAllRealms(benchmark::State &state)
{
    const std::string query = "days=" + std::to_string(state.range(0));
    answer(state, [&query](HistoryService &service) { return service.json(Region::US, gzipRequest(query)); });
}
BENCHMARK(BM_JsonAllRealms)->Arg(7)->Arg(90)->Unit(benchmark::kMillisecond);

// A page asked again within the minute: the prepared answer.
void BM_RegionPageCached(benchmark::State &state)
{
    HistoryService service(
        filled().store, [](Region) { return 1; }, [] { return QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC); });
    service.regionPage(Region::US, gzipRequest());
    for (auto _ : state)
        benchmark::DoNotOptimize(service.regionPage(Region::US, gzipRequest()));
}
BENCHMARK(BM_RegionPageCached);

// The same 90 days written into PostgreSQL (TARNWICK_BENCH_POSTGRES, an empty database): the
// tables' and indexes' size per realm and day.
void BM_PostgresSize(benchmark::State &state)
{
    const QByteArray uri = qgetenv("TARNWICK_BENCH_POSTGRES");
    if (uri.isEmpty()) {
        state.SkipWithError("set TARNWICK_BENCH_POSTGRES to a PostgreSQL URI");
        return;
    }
    double bytes = 0;
    for (auto _ : state) {
        PostgresHistoryStore store(QString::fromUtf8(uri));
        QList<HistoryStore::Realm> realms = filled().realms;
        for (HistoryStore::Realm &realm : realms)
            realm.name += QStringLiteral(" pg");
        store.addRealms(QStringLiteral("pg"), realms);
        QList<HistoryStore::Change> changes = filled().changes;
        const qint64 offset = realms.first().id - filled().realms.first().id;
        for (HistoryStore::Change &change : changes)
            change.realm += offset;
        store.record(QStringLiteral("pg"), { kNow - kDays * 86400, kNow }, changes);
        PGconn *connection = PQconnectdb(uri.constData());
        PQclear(PQexec(connection, "VACUUM ANALYZE"));
        PGresult *size = PQexec(connection,
            "SELECT pg_total_relation_size('history_changes') + pg_total_relation_size('history_realms') "
            "+ pg_total_relation_size('history_spans')");
        bytes = QByteArray(PQgetvalue(size, 0, 0)).toDouble();
        PQclear(size);
        PQfinish(connection);
    }
    state.counters["db_bytes_per_realm_day"] = bytes / (kRealms * double(kDays));
    reportStore(state);
}
BENCHMARK(BM_PostgresSize)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    g_folder = temporary.path();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0)
            g_folder = QString::fromLocal8Bit(argv[i + 1]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
