#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QSet>

class QSocketNotifier;

// Whether the machine has a default route, followed through the kernel's routing messages
// (rtnetlink). It stands in for a network information backend where NetworkManager does not run:
// a default route is what GLib's own network monitor calls "network available" there, without
// loading GIO and its libraries into a small tray program for one bit.
class DefaultRouteWatch : public QObject {
    Q_OBJECT

public:
    explicit DefaultRouteWatch(QObject *parent = nullptr);
    ~DefaultRouteWatch() override;

    // Opens the routing socket and asks for the routes there are now; false when the kernel
    // refuses (no netlink in this sandbox, for example).
    bool start();
    bool hasDefaultRoute() const { return !m_defaultRoutes.isEmpty(); }

    // Takes one buffer of routing messages as the socket delivers them. Malformed or truncated
    // messages end the buffer's reading; what came before them counts. Public for the tests.
    void readMessages(QByteArrayView buffer);

signals:
    // The first default route came or the last one went; also once when the routes there were at
    // the start have been read, with or without one.
    void defaultRouteChanged(bool present);

private:
    void readSocket();

    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
    // The default routes there are, by family, table, interface and metric, so one of several
    // going away is not taken for the last.
    QSet<QByteArray> m_defaultRoutes;
    bool m_tableRead = false;
};
