#include "platform/RunningGame.h"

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

// Every game executable name ends in ".exe"; most processes are turned away here, before any text
// is decoded or matched.
bool mayBeExecutable(QByteArrayView bytes)
{
    bytes = bytes.trimmed();
    return bytes.size() >= 4 && QByteArrayView(bytes).last(4).compare(".exe", Qt::CaseInsensitive) == 0;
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
    if (mayBeExecutable(comm) && isGameExecutable(QString::fromUtf8(comm).trimmed()))
        return true;
    // wine-preloader rewrites argv[0] to the Windows path; a "wine Wow.exe" start has it in argv[1].
    // Only the first two words are looked at: a compiler's command line has hundreds.
    const QByteArrayView words = QByteArrayView(cmdline).first(std::min<qsizetype>(cmdline.size(), kCmdlineBytes));
    qsizetype start = 0;
    for (int word = 0; word < 2 && start < words.size(); ++word) {
        qsizetype end = words.indexOf('\0', start);
        if (end < 0)
            end = words.size();
        const QByteArrayView text = words.sliced(start, end - start);
        if (mayBeExecutable(text) && isGameExecutable(QString::fromUtf8(text)))
            return true;
        start = end + 1;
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
