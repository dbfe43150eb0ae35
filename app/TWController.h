#pragma once

// The application controller: owns the server list, the status item and its menu, the images and
// the refresh timer. Its operations are spread over several source files by concern:
//   TWController.cpp            start-up, refresh cycle, region change, termination
//   TWController_Menu.cpp       realm groups, server items, header, "Updated" item, command items
//   TWController_Favorites.cpp  favourites and the default server
//   TWController_Commands.cpp   launching the game, web pages, quit
//   TWController_Alerts.cpp     rule check on load changes, alert actions, desktop notifications
//   TWController_Updates.cpp    update check
//   TWController_Crash.cpp      crash capture set-up

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QTimer;

class TWController : public QObject {
    Q_OBJECT

public:
    explicit TWController(QObject *parent = nullptr);
    ~TWController() override;

    // ---- lifecycle and refresh cycle (TWController.cpp) ----
    void awakeFromNib();

    // ---- alerts (TWController_Alerts.cpp) ----
    // Runs on the thread that parses the feed; each action is performed on the UI thread.
    void checkRules(const QString &serverName, int newLoad, int previousLoad);

    // ---- update check (TWController_Updates.cpp) ----
    void runUpdatesOnThread(QTimer *timer);
    void checkUpdates(QObject *sender);
    void checkUpdates();

    // ---- crash capture (TWController_Crash.cpp) ----
    void configureCrashReporter();
};
