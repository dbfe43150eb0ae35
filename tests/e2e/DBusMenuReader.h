#pragma once

#include "tests/e2e/DBusMenuNode.h"

#include <QDBusMessage>
#include <QString>
#include <functional>
#include <optional>

// Reads and drives a com.canonical.dbusmenu menu over the test's session bus connection, or over
// the named connection of another bus.
class DBusMenuReader {
public:
    DBusMenuReader(QString service, QString path, QString connectionName = {});

    // The whole tree (GetLayout(0, -1, [])); nullopt with the reason on a D-Bus error.
    std::optional<DBusMenuNode> layout(QString *error = nullptr) const;
    // Event(id, "clicked", 0, 0), as a panel sends when the user chooses an item.
    bool click(int id, QString *error = nullptr) const;
    // Polls until predicate accepts a layout; returns that layout, or nullopt on time-out.
    std::optional<DBusMenuNode> waitForLayout(
        const std::function<bool(const DBusMenuNode &)> &predicate, int milliseconds) const;

    QString service() const { return m_service; }
    QString path() const { return m_path; }

private:
    QDBusMessage call(const QDBusMessage &message) const;

    QString m_service;
    QString m_path;
    QString m_connectionName;
};
