#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <optional>

struct StatusNotifierItemAddress {
    QString service; // bus name to call the item at
    QString path; // object path of the item
};

class QDBusArgument;

// An item's ToolTip property (sa(iiay)ss): icon name, icon pixmaps, title, text; only the texts kept.
struct StatusNotifierToolTip {
    QString title;
    QString text;
};
StatusNotifierToolTip toolTipFrom(const QDBusArgument &argument);

// Plays the desktop panel's org.kde.StatusNotifierWatcher on the session bus. It serves from a
// thread and bus connection of its own: an application asks the watcher synchronously while it
// creates its tray icon, so the watcher must answer even while the test thread blocks.
class StatusNotifierWatcher {
public:
    StatusNotifierWatcher();
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher &) = delete;
    StatusNotifierWatcher &operator=(const StatusNotifierWatcher &) = delete;

    // The bus to serve on, before start(); the test's session bus when none is given.
    void setBusAddress(const QString &address) { m_busAddress = address; }
    // Owns the watcher name; false (with the reason) when the name is taken or no bus is there.
    bool start(QString *error);
    // Gives the name up and forgets the items, as a panel that exits does; start() serves again
    // (a panel's new watcher).
    void stop();

    std::optional<StatusNotifierItemAddress> waitForItem(int milliseconds) const;
    QList<StatusNotifierItemAddress> items() const;

    // Called from the watcher's thread.
    void addItem(const StatusNotifierItemAddress &item);

private:
    class Thread;
    Thread *m_thread = nullptr;
    QString m_busAddress;
    mutable QMutex m_mutex;
    QList<StatusNotifierItemAddress> m_items;
};
