#pragma once

#include "app/AlertActions.h"
#include "app/PreferencesServices.h"
#include "core/Load.h"
#include "core/RefreshUpdate.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <vector>

class AlertPresenter;
class MenuCommands;
class TWRules;

// The alert rules at work: the rule check over a refresh's load changes, each firing rule's action
// (alert, sound, script, game launch, desktop notification) and the "Alerts" desktop notifications.
class RuleAlerts : public QObject, public AlertNotifier {
    Q_OBJECT

public:
    explicit RuleAlerts(MenuCommands &commands, QObject *parent = nullptr);

    // Runs on the thread that read the feed, one change after the other; each action is performed
    // on the UI thread.
    void checkChanges(const std::vector<RefreshUpdate::LoadChange> &changes);
    void checkRules(const QString &serverName, Load::Code newLoad, Load::Code previousLoad);
    // Performs the rule's action on the UI thread and returns once it has finished.
    void performAction(const TWRules &rule, Load::Code load);
    // Posts one "Alerts" desktop notification with this text.
    void growlWithDescription(const QString &description) override;
    // The same notification for a friend marked "Notify" who started playing: titled with the
    // friend's name, the character as its text.
    void growlFriendPlaying(const QString &name, const QString &characterTitle);
    // UI thread only; the text is plain (escaped for daemons that read markup).
    void postAlertsNotification(const QString &title, const QString &text);
    // What the desktop notification service is told about the application.
    static QVariantMap registrationDictionaryForGrowl();
    static QString applicationNameForGrowl();
    static QImage applicationIconDataForGrowl();

    AlertActions &alertActions() { return m_alertActions; }
    // Where alerts go: the presenter main passes in; without one, message boxes. UI thread only.
    void setAlertPresenter(AlertPresenter *presenter) { m_alertPresenter = presenter; }
    AlertPresenter &alertPresenter() const;

private:
    MenuCommands &m_commands;
    AlertActions m_alertActions { this };
    AlertPresenter *m_alertPresenter = nullptr;
};
