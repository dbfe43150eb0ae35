#include "RunningGame.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// cmdline of a process can be long; the executable is in the first words.
constexpr qint64 kCmdlineBytes = 4096;

QByteArray readSmall(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(limit);
}

} // namespace

bool RunningGame::isGameExecutable(const QString &nameOrPath)
{
    // Wow, WowClassic, with a test (T) or beta (B) suffix and the old 64-bit "-64" name.
    static const QRegularExpression pattern(
        QStringLiteral("^wow(classic)?[tb]?(-64)?\\.exe$"), QRegularExpression::CaseInsensitiveOption);
    const qsizetype slash
        = std::max(nameOrPath.lastIndexOf(QLatin1Char('/')), nameOrPath.lastIndexOf(QLatin1Char('\\')));
    return pattern.match(nameOrPath.mid(slash + 1).trimmed()).hasMatch();
}

bool RunningGame::isGameProcess(const QByteArray &comm, const QByteArray &cmdline)
{
    if (isGameExecutable(QString::fromUtf8(comm).trimmed()))
        return true;
    // wine-preloader rewrites argv[0] to the Windows path; a "wine Wow.exe" start has it in argv[1].
    const QList<QByteArray> words = cmdline.left(kCmdlineBytes).split('\0');
    for (qsizetype i = 0; i < std::min<qsizetype>(words.size(), 2); ++i) {
        if (isGameExecutable(QString::fromUtf8(words.at(i))))
            return true;
    }
    return false;
}

bool RunningGame::isRunning(const QString &procRoot)
{
    const QDir proc(procRoot);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString dir = proc.filePath(entry);
        if (isGameProcess(readSmall(dir + QStringLiteral("/comm"), 64),
                readSmall(dir + QStringLiteral("/cmdline"), kCmdlineBytes)))
            return true;
    }
    return false;
}
