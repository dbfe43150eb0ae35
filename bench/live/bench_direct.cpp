// What one refresh costs Tarnwick itself: reading the Game Data API directly (token kept, every
// page of the region's search, the feed made from it and read) beside fetching the same region's
// feed from a Tarnwick server and reading it. CPU is the whole process's (the network thread
// included); the servers run in processes of their own, named by the environment:
//   TARNWICK_BENCH_API   base of a stand-in API (bench/live/fake_battlenet.py PORT --sized)
//   TARNWICK_BENCH_FEED  base of a tarnwick-server

#include "core/DirectRealmSource.h"
#include "core/FeedReader.h"
#include "core/StatusReport.h"
#include "platform/HttpFetch.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

qint64 readFeed(const QByteArray &document)
{
    StatusReport report;
    FeedReader reader(&report);
    reader.parse(document);
    return qint64(reader.serversSnapshot().size());
}

void BM_DirectRefresh(benchmark::State &state)
{
    const QString base = qEnvironmentVariable("TARNWICK_BENCH_API");
    if (base.isEmpty()) {
        state.SkipWithError("TARNWICK_BENCH_API is not set");
        return;
    }
    RealmSource source;
    source.kind = RealmSource::Kind::Api;
    source.clientId = QStringLiteral("bench");
    source.apiBase = base;
    source.tokenUrl = base + QStringLiteral("/token");
    DirectRealmSource direct;
    qint64 servers = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const DirectRealmSource::Answer answer = direct.read(source, QStringLiteral("secret"), QStringLiteral("us"));
        if (answer.outcome != DirectRealmSource::Outcome::Read) {
            state.SkipWithError(answer.error.toUtf8().constData());
            return;
        }
        servers = readFeed(answer.feed);
        bytes = answer.feed.size();
    }
    state.counters["servers"] = double(servers);
    state.counters["feed_bytes"] = double(bytes);
}

void BM_FeedRefresh(benchmark::State &state)
{
    const QString base = qEnvironmentVariable("TARNWICK_BENCH_FEED");
    if (base.isEmpty()) {
        state.SkipWithError("TARNWICK_BENCH_FEED is not set");
        return;
    }
    const QUrl url(base + QStringLiteral("/tarnwick/us.xml"));
    qint64 servers = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        const HttpFetch::Result result = HttpFetch::get(url);
        if (!result.body) {
            state.SkipWithError(result.error.toUtf8().constData());
            return;
        }
        bytes = result.body->size();
        servers = readFeed(*result.body);
    }
    state.counters["servers"] = double(servers);
    state.counters["feed_bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_DirectRefresh)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FeedRefresh)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

int main(int argc, char **argv)
{
    // HttpFetch's network thread lives as long as the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
