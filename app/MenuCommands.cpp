#include "app/MenuCommands.h"

#include "core/Preferences.h"
#include "core/StatusRefresh.h"
#include "platform/GameLauncher.h"
#include "platform/GameWindow.h"
#include "platform/ServiceAddress.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcCommands, "tarnwick.commands")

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
    if (GameLauncher::isGameRunning()) {
        showRunningGame();
        return;
    }
    // A missing game is not reported. A started one is looked for at once, so the friends see it
    // playing without waiting for the watcher's next tick.
    if (GameLauncher::launchApplicationNamed(QStringLiteral("World of Warcraft")))
        emit gameLaunched();
}

void MenuCommands::showRunningGame()
{
    const GameWindow::Outcome outcome = GameWindow::bringToFront();
    if (outcome == GameWindow::Outcome::Activated)
        return;
    // Nothing visible would happen otherwise: say why the game did not come to the front.
    const QString why = outcome == GameWindow::Outcome::NotPossible
        ? tr("This desktop does not let Tarnwick bring the game's window to the front; switch to it "
             "from your desktop.")
        : tr("Its window was not found to bring to the front.");
    qCInfo(lcCommands) << "the game is already running:" << why;
    if (notify)
        notify(tr("The game is already running"), why);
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
