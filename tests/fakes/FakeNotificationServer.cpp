/*
 * Serves a fake notification daemon over D-Bus from a thread of its own. start() creates the
 * Thread, which connects to the configured bus or else the session bus, exports a
 * NotificationsObject and claims the service name. It then releases a semaphore, so start() learns
 * the outcome before it returns. Notify calls arrive on that thread, have their hints flattened by
 * plainHint and go to record(), which appends under the mutex that notifications() and
 * waitForNotifications() also lock. stop() ends the thread's event loop and waits for it, and the
 * destructor calls stop().
 */
#include "tests/fakes/FakeNotificationServer.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QObject>
#include <QSemaphore>
#include <QThread>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Values that are not D-Bus arguments pass through unchanged. A structure with exactly this image
// signature is unpacked field by field into a map. Any other structure becomes an error text, so a
// test sees something readable instead of an opaque argument.
QVariant plainHint(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return value;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(iiibiiay)"))
        return QStringLiteral("unexpected signature %1").arg(argument.currentSignature());
    int width = 0, height = 0, rowStride = 0, bitsPerSample = 0, channels = 0;
    bool hasAlpha = false;
    QByteArray data;
    argument.beginStructure();
    argument >> width >> height >> rowStride >> hasAlpha >> bitsPerSample >> channels >> data;
    argument.endStructure();
    return QVariantMap { { QStringLiteral("width"), width }, { QStringLiteral("height"), height },
        { QStringLiteral("rowStride"), rowStride }, { QStringLiteral("hasAlpha"), hasAlpha },
        { QStringLiteral("bitsPerSample"), bitsPerSample }, { QStringLiteral("channels"), channels },
        { QStringLiteral("data"), data } };
}

} // namespace

// The exported object; lives in the server's thread.
class NotificationsObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationsObject(FakeNotificationServer *owner)
        : m_owner(owner)
    {
    }

public slots:
    QStringList GetCapabilities() { return m_owner->capabilities(); }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        ReceivedNotification notification { appName, replacesId, appIcon, summary, body, actions, {}, expireTimeout };
        for (auto it = hints.cbegin(); it != hints.cend(); ++it)
            notification.hints.insert(it.key(), plainHint(it.value()));
        // The id returned to the caller is the notification's one-based position in the list: the
        // first call gets 1 and the second gets 2, whatever replacesId says.
        return m_owner->record(notification);
    }

    // Accepted and ignored; no NotificationClosed signal is ever emitted.
    void CloseNotification(uint) { }

    QString GetServerInformation(QString &vendor, QString &version, QString &protocolVersion)
    {
        vendor = QStringLiteral("Tarnwick tests");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-notifications");
    }

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    FakeNotificationServer *m_owner;
};

class FakeNotificationServer::Thread : public QThread {
public:
    explicit Thread(FakeNotificationServer *owner)
        : m_owner(owner)
    {
    }

    QSemaphore ready;
    QString error;

protected:
    void run() override
    {
        // The thread object's address makes the connection name unique, so two servers in one
        // process do not share a connection.
        const QString connectionName = QStringLiteral("fake-notification-server-%1").arg(quintptr(this));
        {
            const QString address = m_owner->busAddress();
            QDBusConnection bus = address.isEmpty()
                ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)
                : QDBusConnection::connectToBus(address, connectionName);
            // Lives inside the block, so it is destroyed after being unregistered and before the
            // named connection is dropped below.
            NotificationsObject object(m_owner);
            if (!bus.isConnected()) {
                error = QStringLiteral("no session bus: ") + bus.lastError().message();
            } else if (!bus.registerObject(
                           kPath, &object, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
                error = QStringLiteral("could not export the notifications object");
            } else if (!bus.registerService(kService)) {
                error = QStringLiteral("could not own %1: %2").arg(kService, bus.lastError().message());
            }
            // Released on every path, so start() never stays blocked. exec() runs only when all
            // three setup steps succeeded, and it runs until stop() calls quit().
            ready.release();
            if (error.isEmpty())
                exec();
            if (bus.isConnected()) {
                bus.unregisterService(kService);
                bus.unregisterObject(kPath);
            }
        }
        // Outside the block, so the local QDBusConnection copy no longer exists when the named
        // connection is removed.
        QDBusConnection::disconnectFromBus(connectionName);
    }

private:
    FakeNotificationServer *m_owner;
};

FakeNotificationServer::FakeNotificationServer(QStringList capabilities)
    : m_capabilities(std::move(capabilities))
{
}

FakeNotificationServer::~FakeNotificationServer()
{
    stop();
}

bool FakeNotificationServer::start(QString *error)
{
    // Calling start() again while the server runs succeeds without doing anything.
    if (m_thread)
        return true;
    m_thread = new Thread(this);
    m_thread->start();
    // Returns once run() has either recorded an error or is about to enter its event loop.
    m_thread->ready.acquire();
    if (!m_thread->error.isEmpty()) {
        if (error)
            *error = m_thread->error;
        // A failed run() skips exec(), so this wait ends promptly.
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        return false;
    }
    return true;
}

void FakeNotificationServer::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

uint FakeNotificationServer::record(const ReceivedNotification &notification)
{
    QMutexLocker lock(&m_mutex);
    m_notifications.append(notification);
    return uint(m_notifications.size());
}

QList<ReceivedNotification> FakeNotificationServer::notifications() const
{
    QMutexLocker lock(&m_mutex);
    return m_notifications;
}

bool FakeNotificationServer::waitForNotifications(int count, int milliseconds) const
{
    // Polls every 10 ms. With count 2 and 1000 ms, it checks about a hundred times before giving
    // up. The count is checked before the deadline, so a target that is already met returns true
    // even with zero milliseconds.
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_notifications.size() >= count)
                return true;
        }
        if (deadline.hasExpired())
            return false;
        // The poster may need this thread's event loop to send its call.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

#include "FakeNotificationServer.moc"
