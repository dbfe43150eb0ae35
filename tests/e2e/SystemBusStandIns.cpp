/*
 * Stands in for logind and NetworkManager on the bus that DBUS_SYSTEM_BUS_ADDRESS names, serving
 * from a thread of their own. start() creates that thread, moves a SystemBusObjects into it and
 * runs open() there, which connects, exports NetworkManager's properties and owns both service
 * names. prepareForSleep() and setNetworkState() hand their work to that thread the same way and
 * block until the signal has been sent. The destructor closes the connection and deletes the
 * object inside the thread before stopping it, so start() must succeed before any signal is sent.
 */
#include "tests/e2e/SystemBusStandIns.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QThread>
#include <QVariantMap>

namespace {
// A named connection of its own, apart from the process's default system bus connection; close()
// and both senders find it again by this name.
const QString kConnectionName = QStringLiteral("e2e-system-bus-stand-ins");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kNetworkManagerService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
} // namespace

// NetworkManager's root object; Qt answers Get and GetAll from the two properties. Lives in the
// stand-ins' thread.
class SystemBusObjects : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)
    Q_PROPERTY(uint Connectivity READ connectivity)

public:
    // Qt's exported Get and GetAll read these getters, so replies always reflect the latest
    // setNetworkState().
    uint state() const { return m_state; }
    uint connectivity() const { return m_connectivity; }

    QString open()
    {
        // The SystemBus type follows DBUS_SYSTEM_BUS_ADDRESS, which start() has already checked is
        // set.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, kConnectionName);
        if (!bus.isConnected())
            return QStringLiteral("no private system bus: ") + bus.lastError().message();
        if (!bus.registerObject(kNetworkManagerPath, this, QDBusConnection::ExportAllProperties))
            return QStringLiteral("could not export NetworkManager's object");
        for (const QString &service : { kLogindService, kNetworkManagerService }) {
            if (!bus.registerService(service))
                return QStringLiteral("could not own %1: %2").arg(service, bus.lastError().message());
        }
        // An empty string means success, which start() tests with isEmpty().
        return {};
    }

    // Dropping the connection releases both names and the export.
    void close() { QDBusConnection::disconnectFromBus(kConnectionName); }

    void prepareForSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            kLogindPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        // The single boolean argument: true as sleep begins, false on resume.
        signal << start;
        QDBusConnection(kConnectionName).send(signal);
    }

    void setNetworkState(uint state, uint connectivity)
    {
        // Stored before the signal goes out, so a Get that the signal prompts already sees the new
        // values.
        m_state = state;
        m_connectivity = connectivity;
        const QVariantMap changed { { QStringLiteral("State"), QVariant::fromValue(state) },
            { QStringLiteral("Connectivity"), QVariant::fromValue(connectivity) } };
        QDBusMessage signal = QDBusMessage::createSignal(kNetworkManagerPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        // The standard PropertiesChanged arguments: interface name, the changed values, and an
        // empty list of invalidated names.
        signal << kNetworkManagerService << changed << QStringList();
        QDBusConnection(kConnectionName).send(signal);
    }

private:
    // Defaults are a globally connected manager with full connectivity, which is what start()
    // promises.
    uint m_state = SystemBusStandIns::kConnectedGlobal;
    uint m_connectivity = SystemBusStandIns::kConnectivityFull;
};

SystemBusStandIns::SystemBusStandIns() = default;

SystemBusStandIns::~SystemBusStandIns()
{
    // Never started or refused at the environment check: there is no thread or object to tear
    // down.
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_objects,
        [objects = m_objects] {
            objects->close();
            delete objects;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

bool SystemBusStandIns::start(QString *error)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")) {
        // Never the machine's own system bus, where the real services own these names.
        *error = QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS is not set to a private bus");
        return false;
    }
    // The thread runs its event loop from start(), which the blocking queued calls below need.
    m_thread = new QThread;
    m_thread->start();
    m_objects = new SystemBusObjects;
    m_objects->moveToThread(m_thread);
    QString failure;
    // failure is captured by reference; this is valid because the call blocks until the lambda has
    // run.
    QMetaObject::invokeMethod(
        m_objects, [this, &failure] { failure = m_objects->open(); }, Qt::BlockingQueuedConnection);
    // On failure the thread and object stay alive; the destructor still closes and deletes them.
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    return true;
}

void SystemBusStandIns::prepareForSleep(bool start)
{
    QMetaObject::invokeMethod(
        m_objects, [this, start] { m_objects->prepareForSleep(start); }, Qt::BlockingQueuedConnection);
}

void SystemBusStandIns::setNetworkState(unsigned state, unsigned connectivity)
{
    QMetaObject::invokeMethod(
        m_objects, [this, state, connectivity] { m_objects->setNetworkState(state, connectivity); },
        Qt::BlockingQueuedConnection);
}

#include "SystemBusStandIns.moc"
