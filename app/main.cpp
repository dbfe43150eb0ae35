#include "app/TWController.h"
#include "app/UnixSignalQuit.h"
#include "app/friends/FriendsWindow.h"
#include "app/friends/TWFriendsController.h"
#include "core/Preferences.h"
#include "core/friends/FriendsAlertGate.h"
#include "platform/FriendsKeychain.h"
#include "platform/GameWatcher.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBoxAlertPresenter.h"
#include "platform/UserDefaults.h"
#include "platform/WakeWatcher.h"
#include "translations/AppTranslations.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before anything else: a second copy in the same session would show a second icon and
    // overwrite the first one's settings.
    const InstanceLock instance(QStringLiteral("tarnwick"));
    if (instance.state() == InstanceLock::State::TakenByAnother) {
        std::fputs("Tarnwick is already running in this session.\n", stderr);
        return 0;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Tarnwick"));
    app.setOrganizationName(QStringLiteral("Tarnwick"));
    // Before any window, menu or alert is made: their texts are translated when they are set.
    AppTranslations::install();
    // A tray application has no main window; closing a window must not end it.
    app.setQuitOnLastWindowClosed(false);
    // The preferences belong to this thread; made here, before any worker thread can ask for them.
    Preferences::sharedInstance();

    // Declared before the controller, so the controller (which joins the threads that may ask for
    // an alert) goes first.
    MessageBoxAlertPresenter messageBoxes;
    // Every modal alert of the application passes one gate, so only one is open at a time.
    FriendsAlertGate alerts;
    alerts.setTarget(&messageBoxes);
    UnixSignalQuit quitSignals;
    TWController controller;
    controller.setAlertPresenter(&alerts);
    FriendsKeychain keychain;
    GameWatcher gameWatcher;
    TWFriendsController friends(UserDefaults::standard(), &keychain, &gameWatcher);
    friends.shareAlertGate(&alerts);
    controller.setFriendsController(&friends);
    FriendsWindow friendsWindow(&friends, UserDefaults::standard());
    controller.commands().showFriendsPanel = [&friendsWindow] { friendsWindow.showWindow(); };
    controller.awakeFromNib();
    friends.startUp();
    // After start-up, whose own first fetch makes a wake-up refresh pointless.
    WakeWatcher wakeWatcher;
    QObject::connect(&wakeWatcher, &WakeWatcher::woke, &controller, &TWController::refreshAfterWake);
    wakeWatcher.start();
    return app.exec();
}
