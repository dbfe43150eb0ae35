/*
 * Serves org.kde.StatusNotifierWatcher for tests from a thread of its own. start() spawns Thread,
 * which opens a named bus connection, exports a WatcherObject at /StatusNotifierWatcher and claims
 * the service name. It then releases a semaphore, so start() returns success or the failure text.
 * Each item registration calls the owner's addItem under the mutex, and waitForItem polls that
 * list from the test thread. stop() ends the thread's event loop, which gives up the name and the
 * object, then clears the items, so a later start() begins empty. toolTipFrom decodes a ToolTip
 * structure, keeping only its title and text.
 */
#include "tests/e2e/StatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QSemaphore>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

// The exported object; lives in the watcher's thread.
class WatcherObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // The owner is not owned here. It receives every registration through addItem.
    explicit WatcherObject(StatusNotifierWatcher *owner)
        : m_owner(owner)
    {
    }

    QStringList registeredStatusNotifierItems() const { return m_registered; }
    // A host is always reported as registered, so an application sees a tray as present.
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // The trailing QDBusMessage is filled in by QtDBus with the incoming call and is not part of
    // the method's D-Bus signature. A bus name gives that name at /StatusNotifierItem. A path
    // starting with "/" is taken on the caller's own bus name. Nothing removes duplicates:
    // registering again appends again.
    void RegisterStatusNotifierItem(const QString &serviceOrPath, const QDBusMessage &message)
    {
        // The argument is a bus name (the item at the usual path) or an object path on the caller.
        StatusNotifierItemAddress item;
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            item.service = message.service();
            item.path = serviceOrPath;
        } else {
            item.service = serviceOrPath;
            item.path = QStringLiteral("/StatusNotifierItem");
        }
        // Stored as service and path run together, with no separator between them.
        m_registered.append(item.service + item.path);
        m_owner->addItem(item);
        emit StatusNotifierItemRegistered(item.service + item.path);
    }
    void RegisterStatusNotifierHost(const QString &) { emit StatusNotifierHostRegistered(); }

signals:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    StatusNotifierWatcher *m_owner;
    QStringList m_registered;
};

class StatusNotifierWatcher::Thread : public QThread {
public:
    Thread(StatusNotifierWatcher *owner, QString busAddress)
        : m_owner(owner)
        , m_busAddress(std::move(busAddress))
    {
    }

    // Released exactly once, after setup has either succeeded or written error. The acquire in
    // start() makes error safe to read after it.
    QSemaphore ready;
    QString error;

protected:
    void run() override
    {
        // One connection per watcher: a test may watch several buses at once.
        const QString connectionName = QStringLiteral("e2e-status-notifier-watcher-%1").arg(quintptr(this), 0, 16);
        {
            QDBusConnection bus = m_busAddress.isEmpty()
                ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)
                : QDBusConnection::connectToBus(m_busAddress, connectionName);
            // Lives on the thread's stack for the whole event loop. The inner block ends the bus
            // handle and this object before the disconnect below.
            WatcherObject watcher(m_owner);
            if (!bus.isConnected()) {
                error = QStringLiteral("no session bus: ") + bus.lastError().message();
            } else if (!bus.registerObject(kWatcherPath, &watcher,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                               | QDBusConnection::ExportAllSignals)) {
                error = QStringLiteral("could not export the watcher object");
            } else if (!bus.registerService(kWatcherService)) {
                error = QStringLiteral("could not own %1: %2").arg(kWatcherService, bus.lastError().message());
            }
            ready.release();
            // On failure the event loop is skipped, so the thread ends at once and start() can
            // wait for it.
            if (error.isEmpty())
                exec();
            if (bus.isConnected()) {
                bus.unregisterService(kWatcherService);
                bus.unregisterObject(kWatcherPath);
            }
        }
        // Drops the named connection only after the handle above has gone out of scope.
        QDBusConnection::disconnectFromBus(connectionName);
    }

private:
    StatusNotifierWatcher *m_owner;
    QString m_busAddress;
};

StatusNotifierWatcher::StatusNotifierWatcher() = default;

StatusNotifierWatcher::~StatusNotifierWatcher()
{
    stop();
}

void StatusNotifierWatcher::stop()
{
    // Quits the loop, waits for cleanup, then deletes the thread. With no thread running, only the
    // items are cleared.
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    QMutexLocker lock(&m_mutex);
    m_items.clear();
}

bool StatusNotifierWatcher::start(QString *error)
{
    // A watcher that is already running counts as started.
    if (m_thread)
        return true;
    m_thread = new Thread(this, m_busAddress);
    m_thread->start();
    // Blocks until the thread has finished its setup, whether it succeeded or failed.
    m_thread->ready.acquire();
    if (!m_thread->error.isEmpty()) {
        if (error)
            *error = m_thread->error;
        // The thread is already ending, since it skipped exec().
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        return false;
    }
    return true;
}

void StatusNotifierWatcher::addItem(const StatusNotifierItemAddress &item)
{
    QMutexLocker lock(&m_mutex);
    m_items.append(item);
}

QList<StatusNotifierItemAddress> StatusNotifierWatcher::items() const
{
    QMutexLocker lock(&m_mutex);
    return m_items;
}

// Returns the most recently registered item, checking every 25 ms until the deadline. An item
// registered earlier satisfies it at once.
std::optional<StatusNotifierItemAddress> StatusNotifierWatcher::waitForItem(int milliseconds) const
{
    QDeadlineTimer deadline(milliseconds);
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (!m_items.isEmpty())
                return m_items.last();
        }
        if (deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(25);
    }
}

// Expects the argument at the start of a (sa(iiay)ss) structure. The icon name and the pixmaps are
// read and discarded.
StatusNotifierToolTip toolTipFrom(const QDBusArgument &argument)
{
    StatusNotifierToolTip toolTip;
    QString iconName;
    argument.beginStructure();
    argument >> iconName;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
    }
    argument.endArray();
    argument >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return toolTip;
}

#include "StatusNotifierWatcher.moc"
