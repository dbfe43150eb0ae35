#pragma once

#include <QNetworkInformation>
#include <QObject>
#include <QString>

// Tells when the realm data shown may have gone stale while the machine could not fetch: logind
// reports the end of a sleep (PrepareForSleep(false) on the system bus), or the network becomes
// reachable again after it was not (QNetworkInformation, NetworkManager's backend where it runs;
// elsewhere a default route coming back, DefaultRouteWatch).
// Without a system bus or a network backend it stays silent; the refresh timer still runs.
class WakeWatcher : public QObject {
    Q_OBJECT

public:
    explicit WakeWatcher(QObject *parent = nullptr);

    // Subscribes to logind's signal and loads the network backend. Call once, after the
    // application object exists.
    void start();

    // Fed by the network backend; public so a test can drive the transitions without one.
    void reachabilityChanged(QNetworkInformation::Reachability reachability);

signals:
    // The machine is back: reason is "the end of sleep" or "the network's return".
    void woke(const QString &reason);

private slots:
    // logind's PrepareForSleep(start): true before the machine sleeps, false once it has woken.
    void prepareForSleep(bool start);

private:
    void loadNetworkBackend();

    QNetworkInformation::Reachability m_reachability = QNetworkInformation::Reachability::Unknown;
    bool m_stateKnown = false;
};
