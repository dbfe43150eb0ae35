#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <stop_token>

class DesktopNotifications;

// Runs the actions of alert rules on the UI thread (the thread this object lives in), one at a
// time, for a rule check that may run on the feed's worker thread. Also starts alert scripts and
// keeps the desktop notification poster.
class AlertActions : public QObject {
    Q_OBJECT

public:
    // An action reports its end by calling finish, at once or later on the UI thread. If every copy
    // of finish is dropped without a call, the action counts as finished too.
    using Finish = std::function<void()>;
    using Action = std::function<void(Finish finish)>;

    static constexpr std::chrono::milliseconds kDefaultScriptTimeLimit = std::chrono::minutes(10);
    // How long a script may take to stop once it is asked to, before it is killed.
    static constexpr std::chrono::milliseconds kScriptStopGrace = std::chrono::seconds(5);

    explicit AlertActions(QObject *parent = nullptr);
    ~AlertActions() override;

    // Runs action on the UI thread and returns when it has finished. From another thread the action
    // is handed over and the caller waits; on the UI thread it runs at once, and an action that ends
    // later is waited for in a local event loop. False when the application quit before it ended.
    bool perform(Action action);

    // Starts program with no arguments and calls finish when it has ended, when it could not be
    // started, or when the time limit has passed (it is then stopped). UI thread only.
    void runScript(const QString &program, Finish finish);
    void setScriptTimeLimit(std::chrono::milliseconds limit) { m_scriptTimeLimit = limit; }
    std::chrono::milliseconds scriptTimeLimit() const { return m_scriptTimeLimit; }
    // Scripts started and not yet ended (stopped ones included until they have exited).
    int runningScripts() const;

    DesktopNotifications &notifications() { return *m_notifications; }

    // The application is quitting: waiting rule checks go on at once, later ones perform nothing,
    // and running scripts are stopped. Connected to aboutToQuit.
    void abandon();
    bool isAbandoned() const;

signals:
    void abandoned();

private:
    std::stop_source m_abandon;
    std::chrono::milliseconds m_scriptTimeLimit = kDefaultScriptTimeLimit;
    DesktopNotifications *m_notifications;
};
