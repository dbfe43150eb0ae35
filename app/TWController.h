#pragma once

#include "app/FriendsMenuSection.h"
#include "app/MenuCommands.h"
#include "app/PreferencesServices.h"
#include "app/RuleAlerts.h"
#include "app/StatusMenu.h"
#include "app/UpdateChecks.h"
#include "core/StatusRefresh.h"

#include <QObject>
#include <QString>
#include <QStringList>

class AlertPresenter;
class TWFriendsController;

// The application controller: puts the parts of the tray application together at start-up and
// passes the settings' changes on. Each part has one job:
//   StatusRefresh       fetches and reads the feed, one update per refresh (core/)
//   StatusMenu          the status item, its menu and tooltip; shows each update
//   MenuCommands        launching the game, web pages, refresh, quit
//   RuleAlerts          the rule check on load changes, alert actions, desktop notifications
//   FriendsMenuSection  the friends section and the "Currently Playing As..." submenu
//   UpdateChecks        the update check
class TWController : public QObject, public ServerNameSource {
    Q_OBJECT

public:
    explicit TWController(QObject *parent = nullptr);
    ~TWController() override;

    // Start-up: preferences, status item and menu, first fetch, timers, crash capture, observers.
    void awakeFromNib();
    // Observer of "updateUI": re-reads the region and rebuilds the menu when it changed.
    void prefChange(QObject *notification = nullptr);
    void saveChanges(QObject *notification);
    void saveChanges();
    bool prefsSet() const { return m_prefsSet; }

    // Where alerts go: the presenter main passes in (before awakeFromNib, which hands it to the
    // preferences window); without one, message boxes. UI thread only.
    void setAlertPresenter(AlertPresenter *presenter);
    void setFriendsController(TWFriendsController *friends);
    // The machine is back from sleep or its network has returned.
    void refreshAfterWake(const QString &reason);
    QStringList serverNames() const override;

    StatusRefresh &refresh() { return m_refresh; }
    StatusMenu &statusMenu() { return m_statusMenu; }
    const StatusMenu &statusMenu() const { return m_statusMenu; }
    RuleAlerts &ruleAlerts() { return m_ruleAlerts; }
    FriendsMenuSection &friendsSection() { return m_friendsSection; }
    MenuCommands &commands() { return m_commands; }
    UpdateChecks &updateChecks() { return m_updateChecks; }

signals:
    // A refresh ended (whatever its outcome) and every menu change it produced has been applied.
    void parseFinished();
    // Emitted on the UI thread for each load change a refresh found.
    void loadChanged(const QString &serverName, int previousLoad, int load);

private:
    void configureCrashReporter();

    StatusRefresh m_refresh;
    MenuCommands m_commands;
    RuleAlerts m_ruleAlerts;
    StatusMenu m_statusMenu;
    FriendsMenuSection m_friendsSection;
    UpdateChecks m_updateChecks;
    bool m_prefsSet = false;
};
