#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

// Follows whether a desktop panel hosts StatusNotifierItems on the session bus: the panel's
// org.kde.StatusNotifierWatcher is there and says a host registered with it. Panels start after the
// applications of a login often enough, and restart after updates and crashes, so this is followed
// for the whole run rather than asked once. Every question to the watcher is asynchronous: a panel
// busy starting must never stall the caller's event loop.
class StatusNotifierHostWatch : public QObject {
    Q_OBJECT

public:
    explicit StatusNotifierHostWatch(const QDBusConnection &bus, QObject *parent = nullptr);

    // Asks the bus once now and follows the watcher's name from then on.
    void start();
    bool hostPresent() const { return m_hostPresent; }
    // Whether the first answer came back.
    bool answered() const { return m_answered; }

signals:
    // The first answer: whether a host was there when start() asked.
    void firstAnswer(bool hostPresent);
    // A watcher with a registered host appeared (also for the first answer when one was there).
    void hostAppeared();
    // The watcher left the bus (its panel exited or restarts).
    void hostGone();

private slots:
    void hostRegistered();

private:
    void ask();
    void noteAnswer(bool present);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_nameWatch = nullptr;
    bool m_hostPresent = false;
    bool m_answered = false;
    // Answers to questions asked before the watcher last changed hands are old news.
    quint64 m_generation = 0;
};
