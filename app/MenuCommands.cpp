#include "app/MenuCommands.h"

#include "core/Preferences.h"
#include "core/StatusRefresh.h"
#include "platform/GameLauncher.h"
#include "platform/ServiceAddress.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

MenuCommands::MenuCommands(StatusRefresh &refresh, QObject *parent)
    : QObject(parent)
    , m_refresh(refresh)
{
}

QString MenuCommands::gameWebsite(int region)
{
    return region == 0 ? QStringLiteral("http://www.worldofwarcraft.com/")
                       : QStringLiteral("http://www.wow-europe.com/");
}

void MenuCommands::launchWoW(QObject *)
{
    // A missing game is not reported. A started one is looked for at once, so the friends see it
    // playing without waiting for the watcher's next tick.
    if (GameLauncher::launchApplicationNamed(QStringLiteral("World of Warcraft")))
        emit gameLaunched();
}

void MenuCommands::wowdc(QObject *)
{
    QDesktopServices::openUrl(QUrl(gameWebsite(Preferences::objectForKey(QStringLiteral("Region")).toInt())));
}

void MenuCommands::fws(QObject *)
{
    QDesktopServices::openUrl(ServiceAddress::url(QStringLiteral("/")));
}

void MenuCommands::fwb(QObject *)
{
    QDesktopServices::openUrl(ServiceAddress::url(QStringLiteral("/blog/")));
}

void MenuCommands::refresh(QObject *)
{
    m_refresh.refreshInBackground();
}

void MenuCommands::quit(QObject *)
{
    // The normal path: aboutToQuit reaches saveChanges before the application ends.
    QCoreApplication::quit();
}
