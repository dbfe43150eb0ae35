#include "platform/WakeWatcher.h"

#include "platform/DefaultRouteWatch.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcWake, "tarnwick.wake")

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindInterface = QStringLiteral("org.freedesktop.login1.Manager");
// The backend that follows NetworkManager over the system bus; the routing table where it fails.
const QString kNetworkManagerBackend = QStringLiteral("networkmanager");
} // namespace

WakeWatcher::WakeWatcher(QObject *parent)
    : QObject(parent)
{
}

void WakeWatcher::start()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCInfo(lcWake).noquote() << "no system bus, so no refresh at the end of sleep:" << bus.lastError().message();
    } else if (!bus.connect(kLogindService, kLogindPath, kLogindInterface, QStringLiteral("PrepareForSleep"), this,
                   SLOT(prepareForSleep(bool)))) {
        // The match is kept by name, so a logind that starts (or restarts) later is heard as well.
        qCInfo(lcWake).noquote() << "cannot follow logind's sleep signal:" << bus.lastError().message();
    }
    loadNetworkBackend();
}

void WakeWatcher::loadNetworkBackend()
{
    if (!QNetworkInformation::loadBackendByName(kNetworkManagerBackend)) {
        // Qt's other backend is GLib's network monitor, which brings GIO, GObject and their
        // libraries (2.5 MB resident, a tenth of the program) for what, without NetworkManager,
        // is the same answer: whether a default route exists.
        auto *routes = new DefaultRouteWatch(this);
        if (!routes->start()) {
            delete routes;
            qCInfo(lcWake) << "no network information backend, so no refresh when the network returns";
            return;
        }
        qCInfo(lcWake) << "network information from the routing table";
        connect(routes, &DefaultRouteWatch::defaultRouteChanged, this, [this](bool present) {
            reachabilityChanged(
                present ? QNetworkInformation::Reachability::Online : QNetworkInformation::Reachability::Disconnected);
        });
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    qCInfo(lcWake).noquote() << "network information from" << information->backendName();
    m_reachability = information->reachability();
    m_stateKnown = m_reachability != QNetworkInformation::Reachability::Unknown;
    connect(information, &QNetworkInformation::reachabilityChanged, this, &WakeWatcher::reachabilityChanged);
}

void WakeWatcher::prepareForSleep(bool start)
{
    if (start)
        return;
    emit woke(QStringLiteral("the end of sleep"));
}

void WakeWatcher::reachabilityChanged(QNetworkInformation::Reachability reachability)
{
    const QNetworkInformation::Reachability before = std::exchange(m_reachability, reachability);
    // A backend that learns the state only after loading reports Unknown, then Online: that is the
    // start, not a return. Once a state is known, Unknown is what NetworkManager says while asleep
    // or connecting, so Online after it is a return like Online after Disconnected.
    const bool known = m_stateKnown;
    if (reachability != QNetworkInformation::Reachability::Unknown)
        m_stateKnown = true;
    // Only a way back to the internet counts: a connection that moves between local states, or an
    // Online reported twice, brings no data the last fetch could not get.
    if (known && reachability == QNetworkInformation::Reachability::Online
        && before != QNetworkInformation::Reachability::Online)
        emit woke(QStringLiteral("the network's return"));
}
