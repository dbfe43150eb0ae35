#pragma once

#include <QString>

class QThread;
class SystemBusObjects;

// logind and NetworkManager as far as the application listens to them, on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names (a private one: see with_private_system_bus.sh). They serve from a
// thread and connection of their own, since NetworkManager is asked synchronously while the
// application starts.
//   org.freedesktop.login1         PrepareForSleep(b) from /org/freedesktop/login1
//   org.freedesktop.NetworkManager State and Connectivity at /org/freedesktop/NetworkManager, and
//                                  PropertiesChanged when they change
class SystemBusStandIns {
public:
    // NetworkManager's NMState and NMConnectivityState values the tests use.
    static constexpr unsigned kDisconnected = 20;
    static constexpr unsigned kConnecting = 40;
    static constexpr unsigned kConnectedGlobal = 70;
    static constexpr unsigned kConnectivityNone = 1;
    static constexpr unsigned kConnectivityFull = 4;

    SystemBusStandIns();
    ~SystemBusStandIns();
    SystemBusStandIns(const SystemBusStandIns &) = delete;
    SystemBusStandIns &operator=(const SystemBusStandIns &) = delete;

    // Owns both names, NetworkManager connected to the internet; false with the reason otherwise.
    bool start(QString *error);

    void prepareForSleep(bool start);
    void setNetworkState(unsigned state, unsigned connectivity);

private:
    QThread *m_thread = nullptr;
    SystemBusObjects *m_objects = nullptr;
};
