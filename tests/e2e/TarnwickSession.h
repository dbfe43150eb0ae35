#pragma once

#include "tests/e2e/DBusMenuReader.h"
#include "tests/e2e/StatusNotifierWatcher.h"
#include "tests/e2e/TestProcess.h"

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>
#include <optional>

// One isolated end-to-end run: the reference server serving feed files of the test's choosing,
// and the real application with its own HOME and XDG folders, reached over the session bus.
class TarnwickSession {
public:
    TarnwickSession();
    ~TarnwickSession();

    // Why this machine cannot run an end-to-end test (no test display, no session bus); empty if it can.
    static QString skipReason();

    QString root() const { return m_root.path(); }
    QString feedsDir() const;
    QString configHome() const;
    QString settingsPath() const;

    // Writes DIR/<region>.xml atomically; the server reads it afresh on every request.
    bool writeFeed(const QString &region, const QByteArray &xml);

    // Starts tarnwick-server on a free port; returns its base URL.
    std::optional<QString> startServer(QString *error);
    QString baseUrl() const { return m_baseUrl; }

    // The settings file as the application reads it at start: ServerURL (the started server),
    // "Update" 0 and "Region" 0 unless values says otherwise.
    bool writeSettings(const QVariantMap &values = {});
    // What the application stored, read from its settings file.
    QVariantMap settings() const;

    // Runs the application on the session bus at this address instead of the test's own: the
    // watcher serves there and the menu is read there. Call before startWatcher/startTarnwick.
    bool setBusAddress(const QString &address, QString *error);

    bool startWatcher(QString *error);
    // The environment the application runs in; add to it before startTarnwick().
    QProcessEnvironment &environment() { return m_environment; }
    // Starts the application and waits until its status item registers with the watcher.
    bool startTarnwick(QString *error, int milliseconds = 60000);
    // Starts the application with no panel on the bus (a login where the panel comes later) and
    // waits until it says it waits for one; restartWatcher() then plays the panel's arrival.
    bool startTarnwickBeforePanel(QString *error, int milliseconds = 60000);
    std::optional<StatusNotifierItemAddress> item() const { return m_item; }
    // The panel restarts: the watcher goes away and a new one owns the name; waits until the
    // running application has registered its item with the new one.
    bool restartWatcher(QString *error, int milliseconds = 30000);
    // The menu of the registered item (its "Menu" property, /MenuBar when unreadable).
    DBusMenuReader menu() const;

    int stopTarnwick(int graceMilliseconds = 15000);
    TestProcess *tarnwick() const { return m_tarnwick.get(); }
    TestProcess *server() const { return m_server.get(); }

private:
    QDBusConnection bus() const;

    QTemporaryDir m_root;
    QString m_busConnection;
    QString m_baseUrl;
    QProcessEnvironment m_environment;
    StatusNotifierWatcher m_watcher;
    std::optional<StatusNotifierItemAddress> m_item;
    QString m_menuPath;
    std::unique_ptr<TestProcess> m_server;
    std::unique_ptr<TestProcess> m_tarnwick;
};
