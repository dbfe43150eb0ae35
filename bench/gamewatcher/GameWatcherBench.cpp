#include "platform/GameWatcher.h"
#include "platform/RunningGame.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <thread>

using namespace std::chrono_literals;

// A scan with nothing new since the last one: what every tick costs while the game is absent.
// Processes are looked at again during their first two seconds, so the watcher settles first.
static void BM_SteadyScanOfProc(benchmark::State &state)
{
    GameWatcher watcher(QStringLiteral("/proc"), 1h);
    watcher.start();
    std::this_thread::sleep_for(2100ms);
    watcher.scan();
    for (auto _ : state) {
        watcher.scan();
        benchmark::DoNotOptimize(watcher.isGameRunning());
    }
}
BENCHMARK(BM_SteadyScanOfProc);

// What the slow tick and each scan after a watched start cost: every process's comm is read again,
// since a launcher that execs the game creates no new process. Started through expectStart, which
// makes that look at once (its half-second timer never fires here, without an event loop).
static void BM_TickScanOfProc(benchmark::State &state)
{
    GameWatcher watcher(QStringLiteral("/proc"), 1h);
    watcher.start();
    std::this_thread::sleep_for(2100ms);
    watcher.scan();
    for (auto _ : state) {
        watcher.expectStart();
        benchmark::DoNotOptimize(watcher.isGameRunning());
    }
}
BENCHMARK(BM_TickScanOfProc);

// The first scan examines every process: the cost of start-up, and of each scan without the cache.
static void BM_FullScanOfProc(benchmark::State &state)
{
    for (auto _ : state) {
        GameWatcher watcher(QStringLiteral("/proc"), 1h);
        watcher.scan();
        benchmark::DoNotOptimize(watcher.isGameRunning());
    }
}
BENCHMARK(BM_FullScanOfProc);

// The one-shot check used before the watcher existed, for comparison.
static void BM_RunningGameIsRunning(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RunningGame::isRunning());
}
BENCHMARK(BM_RunningGameIsRunning);
