// Runs only the game watcher, as the tray application runs it (its slow tick and its watch on Wine's
// loaders), for the given number of seconds (first argument), at its product interval or at the
// number of seconds given as second argument, then prints the process's CPU time. Run it with
// 0 seconds for the cost of start-up. "idle-cpu" leaves start-up out: it counts from the first turn
// of the event loop after the watcher started.
#include "platform/GameWatcher.h"
#include "platform/LaunchWatch.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <ctime>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec cpu {};
    clock_gettime(clock, &cpu);
    return double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 60;
    const auto interval = argc > 2 ? std::chrono::milliseconds(QString::fromLocal8Bit(argv[2]).toInt() * 1000)
                                   : GameWatcher::defaultInterval;
    GameWatcher watcher(QStringLiteral("/proc"), interval);
    watcher.setLaunchPrograms(LaunchWatch::wineLoaders());
    int starts = 0;
    int ends = 0;
    QObject::connect(&watcher, &GameWatcher::gameStarted, &app, [&] { ++starts; });
    QObject::connect(&watcher, &GameWatcher::gameTerminated, &app, [&] { ++ends; });
    watcher.start();
    double startedCpu = -1;
    QTimer::singleShot(0, &app, [&] { startedCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); });
    QTimer::singleShot(std::chrono::seconds(seconds), &app, &QCoreApplication::quit);
    app.exec();

    const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QTextStream(stdout) << "seconds " << seconds << " interval-ms " << qint64(interval.count()) << " process-cpu "
                        << processCpu << " idle-cpu " << (startedCpu < 0 ? 0 : processCpu - startedCpu) << " starts "
                        << starts << " ends " << ends << '\n';
    return 0;
}
