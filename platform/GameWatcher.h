#pragma once

#include "platform/LaunchWatch.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

#include <chrono>
#include <vector>

// Reports when the game starts and ends, by scanning the process table (normally /proc) and
// recognising the game as RunningGame does. Only the edges are reported: the state found by the
// first scan is the starting point, not a start.
//
// Scans come when a start is likely, not on a short timer: the game runs under Wine, and a start of
// one of Wine's loaders (LaunchWatch, no polling) or the application's own launch command makes the
// watcher look every half second for ten seconds. A slow tick (defaultInterval) catches a game
// started any other way, such as by a loader in a place not watched.
//
// A direct scan() costs one small read while nothing happens: the last process number the kernel
// handed out (the last field of loadavg) tells whether any process was created since the last
// scan, and when none was and no young process is still being looked at, the scan is skipped. The
// slow tick always scans (one comm read per process every two minutes). A game found in /proc is
// held by a pidfd whose end wakes the watcher at once, so its end costs no waiting for a tick.
// A table without loadavg (the tests' own folders) is scanned on every tick.
//
// The table's folder stays open and each scan reads its entries with getdents64 into a buffer of
// the watcher's own. A new process is examined (comm and cmdline). Later sightings read only its
// comm, and examine it afresh when that changed (a fork that has since run exec, a Wine loader
// that renamed itself to the Windows executable's name); once the comm has held still through the
// process's first two seconds it is left alone by the cheap scans, but the slow tick and the
// scans after a watched start read every comm again, since a launcher script that execs the game
// late creates no new process. A process taken for the game is examined on every scan, so a reused
// process number cannot hide its end, and one that has exited but is not reaped yet (state Z, or
// its pidfd readable) is never the game, although it keeps its comm. With nothing new, a cheap
// scan is a few system calls and one pass over a sorted list, and allocates nothing.
class GameWatcher : public QObject {
    Q_OBJECT
public:
    // A start through a watched loader is seen within a second; any other start within this tick.
    // The end at once (pidfd), or at the next tick without one.
    static constexpr std::chrono::milliseconds defaultInterval { std::chrono::seconds(120) };

    explicit GameWatcher(QObject *parent = nullptr);
    GameWatcher(const QString &procRoot, std::chrono::milliseconds interval, QObject *parent = nullptr);
    ~GameWatcher() override;

    // The programs whose start makes the watcher look (LaunchWatch patterns). The watcher of the
    // system's own table watches LaunchWatch::wineLoaders(); one of another table watches none.
    void setLaunchPrograms(const QStringList &patterns) { m_launchPrograms = patterns; }
    // Takes the starting state at once, then scans on every tick and after each watched start.
    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    bool isGameRunning() const { return m_gameRunning; }

    // One tick: a pass over the process table unless nothing can have changed since the last one;
    // emits gameStarted or gameTerminated on a change.
    void scan();
    // The game is being started from the application's own launch command: look every half second
    // for the next ten seconds, so the start is known as soon as the game's process appears.
    void expectStart();
    // Whether the game found is held by a pidfd (its end is then reported without a scan).
    bool isHoldingGame() const { return m_gamePidfd >= 0; }

signals:
    void gameStarted();
    void gameTerminated();

private:
    struct Sighting {
        long pid = 0;
        bool game = false;
        // The next sighting compares comm, and examines again when it changed.
        bool watchComm = false;
        // A kernel thread (no command line) never runs exec; the full looks pass it by.
        bool mayExec = true;
        qint64 firstSeen = 0; // milliseconds on the monotonic clock
        unsigned char commSize = 0;
        // Its length and first bytes: enough to tell an exec (kernel threads' names run longer).
        char comm[16] = {};
    };

    // A scan that reads every process's comm again (the slow tick, the scans after a watched start).
    void look();
    bool holdsEndedGame(long pid) const;
    bool holdsLiveGame(long pid) const;
    bool openTable();
    void closeTable();
    Sighting examine(long pid, const char *name) const;
    // A later sighting of a process: examined again only when its comm changed (an exec, or a
    // Wine loader renaming itself), else its last examination stands and it is left alone.
    Sighting lookAgain(const Sighting &last, const char *name) const;
    // The sighting of pid in the last scan, or null; hint walks along with a table listed in order.
    const Sighting *lastSighting(long pid, size_t &hint) const;
    bool scanTable();
    // Whether anything can have changed since the last pass over the table.
    bool needsScan();
    // The last process number handed out, from loadavg; -1 when the table has none.
    long lastProcessNumber() const;
    void holdGame(long pid);
    void releaseGame();
    void gameEnded();

    QString m_procRoot;
    QByteArray m_procRootPath;
    QTimer m_timer;
    bool m_started = false;
    bool m_gameRunning = false;
    qint64 m_scanTime = 0;
    int m_table = -1;
    long m_lastPid = -1;
    bool m_watchingYoung = false;
    bool m_lookAtAll = false;
    long m_gamePid = 0;
    int m_gamePidfd = -1;
    QSocketNotifier *m_gameEnd = nullptr;
    QStringList m_launchPrograms;
    LaunchWatch m_launches;
    QTimer m_expecting;
    int m_expectingTicks = 0;
    std::vector<char> m_entries;
    // Sorted by process number.
    std::vector<Sighting> m_seen;
    std::vector<Sighting> m_next;
};
