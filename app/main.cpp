#include "FriendsKeychain.h"
#include "FriendsWindow.h"
#include "GameWatcher.h"
#include "MessageBoxAlertPresenter.h"
#include "TWController.h"
#include "TWFriendsController.h"
#include "UnixSignalQuit.h"
#include "UserDefaults.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Tarnwick"));
    app.setOrganizationName(QStringLiteral("Tarnwick"));
    // A tray application has no main window; closing a window must not end it.
    app.setQuitOnLastWindowClosed(false);

    MessageBoxAlertPresenter alerts;
    AlertPresenter::setInstance(&alerts);
    UnixSignalQuit quitSignals;
    TWController controller;
    FriendsKeychain keychain;
    GameWatcher gameWatcher;
    TWFriendsController friends(UserDefaults::standard(), &keychain, &gameWatcher);
    controller.setFriendsController(&friends);
    FriendsWindow friendsWindow(&friends, UserDefaults::standard());
    controller.showFriendsPanel = [&friendsWindow] { friendsWindow.showWindow(); };
    gameWatcher.start();
    controller.awakeFromNib();
    friends.startUp();
    return app.exec();
}
