// One refresh of the realm status feed without the menu: the whole document parsed, and for each
// server the load code worked out and its record found through the name index, updated and
// compared. Beside it, expat reading the same bytes with handlers that only count events: the floor
// that any reader driven by expat stands on.
//
//   bench_feed --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "core/FeedReader.h"
#include "core/FeedReaderDelegate.h"
#include "protocol/FeedFormat.h"
#include "server/feeds/DemoFeed.h"
#include "server/feeds/RealmCatalog.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <expat.h>

namespace {

// Counts what a menu would be told, so the reports are produced but nothing else is done.
class CountingDelegate : public FeedReaderDelegate {
public:
    void feedStarted(const std::optional<QDateTime> &) override { }
    void realmStarted(const QString &) override { }
    void serverAdded(const QString &, bool, const QString &, const QString &) override { ++added; }
    void serverChanged(const QString &, Load::Code, Load::Code, const QString &) override { ++changed; }
    void feedEnded() override { }

    qint64 added = 0;
    qint64 changed = 0;
};

const QDateTime kStart = QDateTime(QDate(2026, 12, 11), QTime(19, 30), Qt::UTC);

// The region's demo catalogue, `copies` times over (copy k's realms carry the suffix " #k"), with
// the loads the demo generator gives at that minute: a feed `copies` times the size of a real one.
QByteArray generatedFeed(Region region, int copies, qint64 minute)
{
    const RealmCatalog &catalog = RealmCatalog::forRegion(region);
    // The reader takes the time as it comes; one fixed text is as costly as any other.
    FeedFormat::Writer writer(QStringLiteral("Fri, 11 Dec 2026 19:30:00 +0000"));
    writer.reserve(catalog.realms().size() * copies);
    for (int copy = 0; copy < copies; ++copy) {
        const QString suffix = copy == 0 ? QString() : QStringLiteral(" #%1").arg(copy);
        int openGroup = -1;
        for (int i = 0; i < catalog.realms().size(); ++i) {
            const Realm &realm = catalog.realms().at(i);
            if (realm.group != openGroup) {
                openGroup = realm.group;
                writer.openRealm(catalog.groups().at(openGroup).name + suffix);
            }
            const DemoFeed::RealmStatus status = DemoFeed::statusAt(region, 1, i, minute + copy);
            writer.addServer({ realm.name + suffix, RealmCatalog::typeText(realm.type), status.load,
                QLatin1String(status.online ? FeedFormat::kOnline : FeedFormat::kOffline) });
        }
    }
    return writer.finish();
}

// Refreshes alternate between two feeds taken a while apart, so every refresh finds changed loads
// as a live one does. The first build happens before timing starts.
void refresh(benchmark::State &state, const QByteArray &a, const QByteArray &b)
{
    CountingDelegate delegate;
    FeedReader reader(&delegate);
    reader.parse(a);
    const qint64 servers = delegate.added;
    bool second = true;
    for (auto _ : state) {
        const bool wellFormed = reader.parse(second ? b : a);
        benchmark::DoNotOptimize(wellFormed);
        second = !second;
    }
    state.counters["servers"] = double(servers);
    state.counters["bytes"] = double(a.size());
    state.counters["changes/refresh"] = double(delegate.changed) / double(std::max<qint64>(1, state.iterations()));
    state.SetItemsProcessed(state.iterations() * servers);
    state.SetBytesProcessed(state.iterations() * a.size());
}

void BM_RefreshDemoFeedUS(benchmark::State &state)
{
    const QByteArray a = DemoFeed::document(Region::US, 1, kStart);
    const QByteArray b = DemoFeed::document(Region::US, 1, kStart.addSecs(45 * 60));
    refresh(state, a, b);
}
BENCHMARK(BM_RefreshDemoFeedUS)->Unit(benchmark::kMicrosecond);

void BM_RefreshDemoFeedEU(benchmark::State &state)
{
    const QByteArray a = DemoFeed::document(Region::EU, 1, kStart);
    const QByteArray b = DemoFeed::document(Region::EU, 1, kStart.addSecs(45 * 60));
    refresh(state, a, b);
}
BENCHMARK(BM_RefreshDemoFeedEU)->Unit(benchmark::kMicrosecond);

struct EventCounts {
    qint64 starts = 0;
    qint64 ends = 0;
    qint64 texts = 0;
};

// expat alone over the same two documents, in turn, with handlers that count and do nothing else.
void expatCountOnly(benchmark::State &state, const QByteArray &a, const QByteArray &b)
{
    EventCounts counts;
    bool second = true;
    for (auto _ : state) {
        const QByteArray &document = second ? b : a;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(
            parser, [](void *c, const XML_Char *, const XML_Char **) { ++static_cast<EventCounts *>(c)->starts; },
            [](void *c, const XML_Char *) { ++static_cast<EventCounts *>(c)->ends; });
        XML_SetCharacterDataHandler(
            parser, [](void *c, const XML_Char *, int) { ++static_cast<EventCounts *>(c)->texts; });
        const XML_Status status = XML_Parse(parser, document.constData(), int(document.size()), 1);
        benchmark::DoNotOptimize(status);
        XML_ParserFree(parser);
        second = !second;
    }
    state.counters["events/parse"]
        = double(counts.starts + counts.ends + counts.texts) / double(std::max<qint64>(1, state.iterations()));
    state.SetBytesProcessed(state.iterations() * a.size());
}

void BM_ExpatCountOnlyDemoFeedUS(benchmark::State &state)
{
    const QByteArray a = DemoFeed::document(Region::US, 1, kStart);
    const QByteArray b = DemoFeed::document(Region::US, 1, kStart.addSecs(45 * 60));
    expatCountOnly(state, a, b);
}
BENCHMARK(BM_ExpatCountOnlyDemoFeedUS)->Unit(benchmark::kMicrosecond);

// Copies of the catalogue: 1 is the realistic feed, 10 the ten-times larger one.
void BM_RefreshGeneratedFeed(benchmark::State &state)
{
    const int copies = int(state.range(0));
    const qint64 minute = kStart.toSecsSinceEpoch() / 60;
    refresh(state, generatedFeed(Region::US, copies, minute), generatedFeed(Region::US, copies, minute + 45));
}
BENCHMARK(BM_RefreshGeneratedFeed)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// expat alone over the same generated feeds: how its own cost grows with the document.
void BM_ExpatCountOnlyGeneratedFeed(benchmark::State &state)
{
    const int copies = int(state.range(0));
    const qint64 minute = kStart.toSecsSinceEpoch() / 60;
    expatCountOnly(state, generatedFeed(Region::US, copies, minute), generatedFeed(Region::US, copies, minute + 45));
}
BENCHMARK(BM_ExpatCountOnlyGeneratedFeed)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// The first build's reading: every server is new, so the list grows as the parse goes.
void BM_FirstParseGeneratedFeed(benchmark::State &state)
{
    const QByteArray document = generatedFeed(Region::US, int(state.range(0)), kStart.toSecsSinceEpoch() / 60);
    for (auto _ : state) {
        CountingDelegate delegate;
        FeedReader reader(&delegate);
        benchmark::DoNotOptimize(reader.parse(document));
    }
}
BENCHMARK(BM_FirstParseGeneratedFeed)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
