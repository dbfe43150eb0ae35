#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// Posts notifications to the desktop's notification daemon (org.freedesktop.Notifications on the
// session bus). Every call is asynchronous, so a slow or stuck daemon never holds up the caller;
// when no daemon is there a notification is dropped with one log line.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    // What the application registers: its name, every notification name it may post and the names
    // that are on by default, and its icon. Only names on by default are ever shown.
    struct Registration {
        QString applicationName;
        QStringList allNotifications;
        QStringList defaultNotifications;
        QImage applicationIcon;
    };

    static const QString kService;
    static const QString kPath;
    static const QString kInterface;
    // The hint that carries the registered notification name with each notification.
    static const QString kNotificationNameHint;

    explicit DesktopNotifications(QObject *parent = nullptr);

    void setRegistration(const Registration &registration) { m_registration = registration; }
    const Registration &registration() const { return m_registration; }

    // The bus to post on; the session bus unless a test gives another connection.
    void setConnection(const QDBusConnection &connection) { m_connection = connection; }

    // Hands one sticky notification of normal urgency to the daemon and returns at once.
    // Must be called on this object's thread.
    void notify(const QString &notificationName, const QString &title, const QString &description);

signals:
    // The daemon accepted a notification and gave it this id.
    void posted(uint id);
    // A notification was not shown; reason is the text of the log line.
    void dropped(const QString &reason);

private:
    void sendNotify(const QString &notificationName, const QString &title, const QString &description, bool markup);
    void drop(const QString &reason);
    QDBusConnection connection() const;

    Registration m_registration;
    std::optional<QDBusConnection> m_connection;
};
