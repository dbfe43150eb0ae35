/*
 * Starts an application from its desktop entry, detached, unless the game already runs. The
 * one-argument form searches DesktopEntry's application folders. The other looks the entry up,
 * turns its Exec line into a program and arguments, chooses a working directory, and starts the
 * program through QProcess. Each failed step logs under lcDesktopEntry and answers false.
 */
#include "platform/GameLauncher.h"

#include "platform/DesktopEntry.h"
#include "platform/RunningGame.h"

#include <QDir>
#include <QLoggingCategory>
#include <QProcess>

Q_DECLARE_LOGGING_CATEGORY(lcDesktopEntry)

bool GameLauncher::launchApplicationNamed(const QString &name)
{
    return launchApplicationNamed(name, DesktopEntry::applicationFolders());
}

bool GameLauncher::launchApplicationNamed(const QString &name, const QStringList &applicationFolders)
{
    // A game that is already running counts as success, so a second copy is never started.
    if (isGameRunning()) {
        qCInfo(lcDesktopEntry) << "the game is already running; not starting" << name << "again";
        return true;
    }
    const auto entry = DesktopEntry::findByName(name, applicationFolders);
    if (!entry) {
        qCInfo(lcDesktopEntry) << "no desktop entry named" << name;
        return false;
    }
    const auto arguments = DesktopEntry::execArguments(entry->exec);
    if (!arguments) {
        qCWarning(lcDesktopEntry) << "unusable Exec line in" << entry->filePath;
        return false;
    }
    QString workingDirectory = entry->workingDirectory;
    // A working directory that is unset or no longer exists is replaced by the home folder.
    if (workingDirectory.isEmpty() || !QDir(workingDirectory).exists())
        workingDirectory = QDir::homePath();
    // The first split argument is the program, and the rest go to it as its arguments.
    const QString program = arguments->first();
    if (!QProcess::startDetached(program, arguments->mid(1), workingDirectory)) {
        qCWarning(lcDesktopEntry) << "could not start" << program << "from" << entry->filePath;
        return false;
    }
    qCInfo(lcDesktopEntry) << "started" << name << "from" << entry->filePath;
    return true;
}

bool GameLauncher::isGameRunning()
{
    return RunningGame::isRunning();
}
