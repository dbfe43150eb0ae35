#include "platform/StatusNotifierHostWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTrayHost, "tarnwick.trayhost")

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
} // namespace

StatusNotifierHostWatch::StatusNotifierHostWatch(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

void StatusNotifierHostWatch::start()
{
    if (m_nameWatch || !m_bus.isConnected()) {
        if (!m_bus.isConnected())
            noteAnswer(false);
        return;
    }
    m_nameWatch = new QDBusServiceWatcher(kWatcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_nameWatch, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &newOwner) {
            ++m_generation;
            if (newOwner.isEmpty()) {
                if (m_hostPresent) {
                    m_hostPresent = false;
                    qCInfo(lcTrayHost) << "the panel's StatusNotifierWatcher left the bus";
                    emit hostGone();
                }
                return;
            }
            // A new watcher: its panel registers its host with it a moment later, and says so.
            m_hostPresent = false;
            ask();
        });
    // Followed through the name, so a restarted panel's watcher is heard as well.
    m_bus.connect(kWatcherService, kWatcherPath, kWatcherInterface, QStringLiteral("StatusNotifierHostRegistered"),
        this, SLOT(hostRegistered()));
    ask();
}

void StatusNotifierHostWatch::hostRegistered()
{
    ask();
}

void StatusNotifierHostWatch::ask()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not start a watcher that is only activatable: that is not a panel.
    get.setAutoStartService(false);
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(get, 10000), this);
    const quint64 generation = m_generation;
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, generation] {
        call->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // A watcher without a host, a missing one and one that answers garbage all count as none.
        noteAnswer(!reply.isError() && reply.value().variant().toBool());
    });
}

void StatusNotifierHostWatch::noteAnswer(bool present)
{
    const bool first = !m_answered;
    m_answered = true;
    const bool appeared = present && !m_hostPresent;
    m_hostPresent = present;
    if (first)
        emit firstAnswer(present);
    if (appeared) {
        qCInfo(lcTrayHost) << "a panel hosts status items on the session bus";
        emit hostAppeared();
    }
}
