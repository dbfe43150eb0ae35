#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// One Notify call as the notification daemon received it.
struct ReceivedNotification {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    // Every hint; an "image-data" hint is turned into a QVariantMap with "width", "height",
    // "rowStride", "hasAlpha", "bitsPerSample", "channels" and "data".
    QVariantMap hints;
    int expireTimeout = -1;
};

// Plays the desktop's org.freedesktop.Notifications daemon on the session bus. It serves from a
// thread and bus connection of its own, so it answers while the test thread blocks or spins its
// own event loop.
class FakeNotificationServer {
public:
    explicit FakeNotificationServer(QStringList capabilities = { QStringLiteral("body") });
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer &) = delete;
    FakeNotificationServer &operator=(const FakeNotificationServer &) = delete;

    // Owns the service name; false (with the reason) when it is taken or no bus is there.
    bool start(QString *error);
    // Serves on the bus at this address (set before start) instead of the process's session bus:
    // tests that run several sessions give each its own daemon.
    void setBusAddress(const QString &address) { m_busAddress = address; }
    QString busAddress() const { return m_busAddress; }
    // Gives the name up again and ends the thread.
    void stop();

    QList<ReceivedNotification> notifications() const;
    // Waits until at least count notifications arrived; false on time-out.
    bool waitForNotifications(int count, int milliseconds) const;

    // Called from the server's thread.
    uint record(const ReceivedNotification &notification);
    QStringList capabilities() const { return m_capabilities; }

private:
    class Thread;
    Thread *m_thread = nullptr;
    const QStringList m_capabilities;
    QString m_busAddress;
    mutable QMutex m_mutex;
    QList<ReceivedNotification> m_notifications;
};
