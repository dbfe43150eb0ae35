#include "app/TWController.h"

#include "app/friends/TWFriendsController.h"
#include "platform/GameLauncher.h"
#include "platform/ServiceAddress.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

QString TWController::gameWebsite(int region)
{
    return region == 0 ? QStringLiteral("http://www.worldofwarcraft.com/")
                       : QStringLiteral("http://www.wow-europe.com/");
}

void TWController::launchWoW(QObject *)
{
    // A missing game is not reported. A started one is looked for at once, so the friends see it
    // playing without waiting for the watcher's next tick.
    if (GameLauncher::launchApplicationNamed(QStringLiteral("World of Warcraft")) && m_friends)
        m_friends->gameLaunched();
}

void TWController::wowdc(QObject *)
{
    QDesktopServices::openUrl(QUrl(gameWebsite(managedPreference(QStringLiteral("Region")).toInt())));
}

void TWController::fws(QObject *)
{
    QDesktopServices::openUrl(ServiceAddress::url(QStringLiteral("/")));
}

void TWController::fwb(QObject *)
{
    QDesktopServices::openUrl(ServiceAddress::url(QStringLiteral("/blog/")));
}

void TWController::quit(QObject *)
{
    // The normal path: aboutToQuit reaches saveChanges before the application ends.
    QCoreApplication::quit();
}
