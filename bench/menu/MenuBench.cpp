// How long the status menu takes to appear and to follow a refresh, for a feed the size of the
// live one (the reference server's demo feed of the United States: every realm of the region).
//
// Two ways each: on the UI thread alone (parse and menu work back to back), and the way the
// application runs it, parsed on a worker thread whose menu changes are queued to the UI thread
// and applied there (measured from the start of the parse until the last change is applied).

#include "app/MenuImages.h"
#include "app/TWController.h"
#include "core/StatusVocabulary.h"
#include "platform/UserDefaults.h"
#include "server/feeds/DemoFeed.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <thread>

namespace {

// A US evening, when loads are spread over every level.
QByteArray realisticFeed()
{
    return DemoFeed::document(Region::US, 1, QDateTime(QDate(2026, 12, 4), QTime(2, 0), Qt::UTC));
}

// The same feed with every server one load step further: down -> Low -> Medium -> High -> Max -> Low.
// No server keeps its load, in either direction.
QByteArray everyLoadChanged(const QByteArray &document)
{
    QString xml = QString::fromUtf8(document);
    static const QRegularExpression pair(QStringLiteral("<load>([^<]*)</load>(\\s*)<status>([^<]*)</status>"));
    QString out;
    qsizetype last = 0;
    for (auto it = pair.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int load = m.captured(3) == QLatin1String("Online") ? StatusVocabulary::intForLoad(m.captured(1)) : 0;
        static const char *const next[] = { "Low", "Medium", "High", "Max", "Low" };
        out += QStringView(xml).mid(last, m.capturedStart() - last);
        out += QStringLiteral("<load>%1</load>%2<status>Online</status>").arg(QLatin1String(next[load]), m.captured(2));
        last = m.capturedEnd();
    }
    out += QStringView(xml).mid(last);
    return out.toUtf8();
}

int serverCount(const QByteArray &document)
{
    return int(document.count("<server>"));
}

// A player with a default server and three favourites, all in the feed.
void storeChoices()
{
    UserDefaults &store = UserDefaults::standard();
    store.setObject(QStringLiteral("defaultServer"), QStringLiteral("Argent Dawn"));
    store.setObject(QStringLiteral("favorites"),
        QStringList { QStringLiteral("Argent Dawn"), QStringLiteral("Aegwynn"), QStringLiteral("Silvermoon") });
}

void drainDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Reads on a worker thread as a fetch does, then applies the update it handed to the UI thread.
void parseOnWorker(TWController &controller, const QByteArray &document)
{
    std::thread worker([&] { controller.refresh().refreshWith(document); });
    worker.join();
    QCoreApplication::sendPostedEvents(&controller.refresh());
}

void emptyController(TWController &controller)
{
    controller.statusMenu().removeAllItems();
    controller.refresh().setServers({});
    drainDeletes();
}

template <bool onWorker> void BM_FirstBuild(benchmark::State &state)
{
    storeChoices();
    const QByteArray feed = realisticFeed();
    TWController controller;
    controller.statusMenu().createStatusItem();
    for (auto _ : state) {
        state.PauseTiming();
        emptyController(controller);
        state.ResumeTiming();
        if constexpr (onWorker)
            parseOnWorker(controller, feed);
        else
            controller.refresh().refreshWith(feed);
    }
    if (!controller.statusMenu().firstRun()
        || !StatusMenu::itemWithTitle(controller.statusMenu().menu(), QStringLiteral("Quit")))
        state.SkipWithError("the first build did not finish");
    state.counters["servers"] = serverCount(feed);
    state.counters["top_items"] = double(controller.statusMenu().menu()->actions().size());
}

template <bool onWorker> void BM_Refresh(benchmark::State &state, bool changeEveryLoad)
{
    storeChoices();
    const QByteArray first = realisticFeed();
    const QByteArray second = changeEveryLoad ? everyLoadChanged(first) : first;
    TWController controller;
    controller.statusMenu().createStatusItem();
    controller.refresh().refreshWith(first);
    qint64 changes = 0;
    QObject::connect(&controller, &TWController::loadChanged, &controller, [&] { ++changes; });
    bool odd = false;
    for (auto _ : state) {
        const QByteArray &document = odd ? first : second;
        odd = !odd;
        if constexpr (onWorker)
            parseOnWorker(controller, document);
        else
            controller.refresh().refreshWith(document);
    }
    const double perRefresh = state.iterations() ? double(changes) / double(state.iterations()) : 0;
    if (changeEveryLoad && perRefresh != serverCount(first))
        state.SkipWithError("not every load changed");
    state.counters["servers"] = serverCount(first);
    state.counters["changes"] = perRefresh;
}

void BM_FirstBuildUiThread(benchmark::State &state)
{
    BM_FirstBuild<false>(state);
}
void BM_FirstBuildWorkerHandOff(benchmark::State &state)
{
    BM_FirstBuild<true>(state);
}
void BM_RefreshEveryLoadChangedUiThread(benchmark::State &state)
{
    BM_Refresh<false>(state, true);
}
void BM_RefreshEveryLoadChangedWorkerHandOff(benchmark::State &state)
{
    BM_Refresh<true>(state, true);
}
void BM_RefreshNothingChangedUiThread(benchmark::State &state)
{
    BM_Refresh<false>(state, false);
}
void BM_RefreshNothingChangedWorkerHandOff(benchmark::State &state)
{
    BM_Refresh<true>(state, false);
}

} // namespace

// CPU is the whole process's, so the worker thread's parse counts; wall time is what a user waits.
BENCHMARK(BM_FirstBuildUiThread)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FirstBuildWorkerHandOff)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_RefreshEveryLoadChangedUiThread)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_RefreshEveryLoadChangedWorkerHandOff)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_RefreshNothingChangedUiThread)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_RefreshNothingChangedWorkerHandOff)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

int main(int argc, char **argv)
{
    // Never the real user's settings: the controller stores favourites and the default server.
    QTemporaryDir home;
    for (const char *variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
        qputenv(variable, QFile::encodeName(home.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    MenuImages::shared();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
