// Runs only the game watcher for the given number of seconds (first argument), at its product
// interval or at the number of seconds given as second argument, then prints the process's CPU
// time and the part of it spent inside the scans. Run it with 0 seconds for the cost of start-up.
#include "platform/GameWatcher.h"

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
    GameWatcher watcher;
    int scans = 0;
    double scanCpu = 0;
    // The watcher's own timer, with each scan timed.
    QTimer ticks;
    ticks.setInterval(argc > 2 ? std::chrono::milliseconds(QString::fromLocal8Bit(argv[2]).toInt() * 1000)
                               : GameWatcher::defaultInterval);
    ticks.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&ticks, &QTimer::timeout, &app, [&] {
        const double before = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        watcher.scan();
        scanCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
        ++scans;
    });
    watcher.scan();
    ticks.start();
    QTimer::singleShot(std::chrono::seconds(seconds), &app, &QCoreApplication::quit);
    app.exec();

    QTextStream(stdout) << "seconds " << seconds << " process-cpu " << cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) << " scans "
                        << scans << " scan-cpu " << scanCpu << '\n';
    return 0;
}
