#pragma once

#include <QString>
#include <QStringList>

class AlertPresenter;
class QObject;

// What the preferences window needs from the rest of the application, one small interface each.

// The names of the servers the rule editor offers, in list order.
class ServerNameSource {
public:
    virtual ~ServerNameSource() = default;
    virtual QStringList serverNames() const = 0;
};

// Posts one "Alerts" desktop notification with this text.
class AlertNotifier {
public:
    virtual ~AlertNotifier() = default;
    virtual void growlWithDescription(const QString &description) = 0;
};

// Runs an update check the user asked for (a sender means the user asked: failures are shown).
class UpdateCheckRunner {
public:
    virtual ~UpdateCheckRunner() = default;
    virtual void checkUpdates(QObject *sender) = 0;
};

// These together, as the window takes them; any may be null. Without a presenter the window only
// beeps and logs what it would have shown.
struct PreferencesServices {
    const ServerNameSource *servers = nullptr;
    AlertNotifier *notifier = nullptr;
    UpdateCheckRunner *updates = nullptr;
    AlertPresenter *alerts = nullptr;
};
