#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <utility>
#include <vector>

// Reports when the game starts and ends, by scanning the process table (normally /proc) on a
// timer and recognising the game as RunningGame does. Only the edges are reported: the state found
// by the first scan is the starting point, not a start.
//
// Each scan lists the process folders; a process is examined (comm and cmdline) on its first two
// sightings only, since a Wine start renames itself right after it appears, and a process taken
// for the game is examined on every scan so a reused process number cannot hide its end. With
// nothing new, a scan costs one directory listing.
class GameWatcher : public QObject {
    Q_OBJECT
public:
    // A start or end is seen within a minute, the friends service's own poll period; a shorter
    // interval costs more than the 0.1 s of CPU per hour the watcher may take while the game is absent.
    static constexpr std::chrono::milliseconds defaultInterval { std::chrono::seconds(60) };

    explicit GameWatcher(QObject *parent = nullptr);
    GameWatcher(const QString &procRoot, std::chrono::milliseconds interval, QObject *parent = nullptr);

    // Takes the starting state at once, then scans on every tick.
    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    bool isGameRunning() const { return m_gameRunning; }

    // One pass over the process table; emits gameStarted or gameTerminated on a change.
    void scan();

signals:
    void gameStarted();
    void gameTerminated();

private:
    struct Sighting {
        int examinations = 0;
        bool game = false;
    };

    bool examine(const char *pid) const;
    bool scanTable();

    QString m_procRoot;
    QByteArray m_procRootPath;
    QTimer m_timer;
    bool m_started = false;
    bool m_gameRunning = false;
    // Sorted by process number.
    std::vector<std::pair<long, Sighting>> m_seen;
    std::vector<std::pair<long, Sighting>> m_next;
};
