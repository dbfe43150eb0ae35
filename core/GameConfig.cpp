#include "core/GameConfig.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGameConfig, "tarnwick.gameconfig")

namespace {

// The game writes a few kilobytes; anything far larger is not its configuration file.
constexpr qint64 kMaxConfigBytes = 4 * 1024 * 1024;
constexpr qsizetype kQuoteSearchLength = 25;

// Inside a Wine prefix the game sits under one of these; each game flavour has its own WTF folder,
// and installations from before the flavours keep WTF in the game folder itself.
const char *const kProgramFolders[] = { "Program Files (x86)", "Program Files" };
const char *const kFlavourFolders[]
    = { "_retail_", "_classic_", "_classic_era_", "", "_ptr_", "_classic_ptr_", "_beta_" };

void addPrefix(QStringList &paths, const QString &prefix)
{
    for (const char *program : kProgramFolders) {
        for (const char *flavour : kFlavourFolders) {
            QString path
                = prefix + QStringLiteral("/drive_c/") + QLatin1String(program) + QStringLiteral("/World of Warcraft/");
            if (*flavour)
                path += QLatin1String(flavour) + QLatin1Char('/');
            path += QStringLiteral("WTF/Config.wtf");
            paths.append(path);
        }
    }
}

// Steam (Proton) keeps one prefix per application id; Battle.net added as a non-Steam game gets a
// generated id, so every prefix is looked at.
void addSteamPrefixes(QStringList &paths, const QString &steamRoot)
{
    const QDir compat(steamRoot + QStringLiteral("/steamapps/compatdata"));
    const QStringList ids = compat.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &id : ids)
        addPrefix(paths, compat.filePath(id) + QStringLiteral("/pfx"));
}

void addBottles(QStringList &paths, const QString &bottlesRoot)
{
    const QDir bottles(bottlesRoot);
    const QStringList names = bottles.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
        addPrefix(paths, bottles.filePath(name));
}

} // namespace

std::optional<QString> GameConfig::realmNameFromText(const QString &text)
{
    static const QString key = QStringLiteral("realmName");
    const qsizetype found = text.indexOf(key);
    if (found < 0)
        return std::nullopt;
    // Skip the separating character and the opening quote.
    const qsizetype start = found + key.size() + 2;
    if (start > text.size())
        return std::nullopt;
    const qsizetype end = std::min(text.size(), start + kQuoteSearchLength);
    for (qsizetype i = start; i < end; ++i) {
        if (text.at(i) == QLatin1Char('"'))
            return text.mid(start, i - start);
    }
    return std::nullopt;
}

QStringList GameConfig::candidatePaths()
{
    QStringList paths;
    paths.append(QStringLiteral("/Applications/World of Warcraft/WTF/Config.wtf"));

    const QString home = QDir::homePath();
    const QString winePrefix = qEnvironmentVariable("WINEPREFIX");
    if (!winePrefix.isEmpty())
        addPrefix(paths, winePrefix);
    addPrefix(paths, home + QStringLiteral("/.wine"));

    // Lutris installs each game into its own prefix named after the game's slug.
    for (const char *slug :
        { "world-of-warcraft", "world-of-warcraft-classic", "battlenet", "battle-net", "blizzard-battlenet" })
        addPrefix(paths, home + QStringLiteral("/Games/") + QLatin1String(slug));

    addSteamPrefixes(paths, home + QStringLiteral("/.steam/steam"));
    addSteamPrefixes(paths, home + QStringLiteral("/.local/share/Steam"));
    addSteamPrefixes(paths, home + QStringLiteral("/.var/app/com.valvesoftware.Steam/.local/share/Steam"));
    addBottles(paths, home + QStringLiteral("/.local/share/bottles/bottles"));
    addBottles(paths, home + QStringLiteral("/.var/app/com.usebottles.bottles/data/bottles/bottles"));

    paths.removeDuplicates();
    return paths;
}

std::optional<QString> GameConfig::findRealmName()
{
    const QStringList paths = candidatePaths();
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (file.size() > kMaxConfigBytes) {
            qCInfo(lcGameConfig) << "ignoring oversized game configuration" << path;
            continue;
        }
        const QByteArray bytes = file.read(kMaxConfigBytes);
        if (const auto name = realmNameFromText(QString::fromUtf8(bytes))) {
            qCDebug(lcGameConfig) << "realm name read from" << path;
            return name;
        }
    }
    return std::nullopt;
}
