#include "platform/GameWindow.h"

#include "platform/RunningGame.h"
#include "platform/X11Windows.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcX11)

namespace {

QByteArray readSmall(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(limit);
}

// The parent's number from /proc/PID/stat: the fourth field, after the name in parentheses, which
// may itself hold spaces and parentheses (hence the last ')').
qint64 parentOf(const QByteArray &stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    bool ok = false;
    const qint64 parent = fields.size() > 1 ? fields.at(1).toLongLong(&ok) : -1;
    return ok ? parent : -1;
}

} // namespace

QSet<qint64> GameWindow::gameProcesses(const QString &procRoot)
{
    QSet<qint64> game;
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const QString folder = procRoot + QLatin1Char('/') + entry;
        // A process that ended during the scan reads as empty and is skipped.
        const QByteArray stat = readSmall(folder + QStringLiteral("/stat"), 1024);
        if (stat.isEmpty())
            continue;
        children[parentOf(stat)].append(pid);
        if (RunningGame::isGameProcess(readSmall(folder + QStringLiteral("/comm"), 64).trimmed(),
                readSmall(folder + QStringLiteral("/cmdline"), 4096)))
            game.insert(pid);
    }
    // Wine starts the game's window in the process it names, or in a child it starts for it.
    QList<qint64> pending(game.begin(), game.end());
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeLast();
        for (const qint64 child : children.value(pid)) {
            if (!game.contains(child)) {
                game.insert(child);
                pending.append(child);
            }
        }
    }
    return game;
}

GameWindow::Outcome GameWindow::bringToFront()
{
    if (!X11Windows::isX11())
        return Outcome::NotPossible;
    const QSet<qint64> processes = gameProcesses();
    const QList<uint32_t> windows = X11Windows::windowsOfProcesses(processes);
    if (windows.isEmpty()) {
        qCInfo(lcX11) << "the game runs, but none of its" << processes.size() << "processes has a managed window";
        return Outcome::NoWindow;
    }
    return X11Windows::activateWindow(windows.first()) ? Outcome::Activated : Outcome::NoWindow;
}
