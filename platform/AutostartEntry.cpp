/*
 * Reads and writes the autostart desktop entry. The path comes from the generic config location.
 * Enabling writes a generated entry atomically, and disabling deletes the file. The enabled state
 * is judged afresh from the file's text each time.
 */
#include "platform/AutostartEntry.h"

#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcAutostart, "tarnwick.autostart")

namespace {

// Quoting of an Exec argument, then the general escaping of a desktop entry string value.
QString quotedExecArgument(const QString &argument)
{
    // Any of these characters forces the whole argument into double quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = argument;
    // Percent signs are doubled first, because a lone % in Exec starts a field code.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    bool needsQuotes = false;
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (needsQuotes) {
        QString inner;
        for (const QChar c : quoted) {
            // Inside double quotes only these four characters need a backslash. For example,
            // /opt/My App/tarnwick holds a space and becomes "/opt/My App/tarnwick".
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                inner += QLatin1Char('\\');
            inner += c;
        }
        quoted = QLatin1Char('"') + inner + QLatin1Char('"');
    }
    // The string-value escaping runs last, over the quoted form, so a backslash added above is
    // itself doubled: a\b ends up in the file as "a\\\\b", quotes included.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return quoted;
}

bool switchedOffByKey(const QByteArray &data)
{
    bool inMainGroup = false;
    for (const QByteArray &rawLine : data.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        // A group header turns scanning on only for [Desktop Entry]; the key counts in no other
        // group.
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        // Key and value are compared exactly after trimming, so only the literal value false
        // switches the entry off.
        if (line.left(equals).trimmed() == "X-GNOME-Autostart-enabled" && line.mid(equals + 1).trimmed() == "false")
            return true;
    }
    return false;
}

} // namespace

QString AutostartEntry::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/tarnwick.desktop");
}

bool AutostartEntry::isEnabled()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An entry is a few hundred bytes; a huge file is not one of ours and reads as a plain entry.
    const QByteArray data = file.read(64 * 1024);
    // A file that does not parse as an entry reads as off.
    const std::optional<DesktopEntry> entry = DesktopEntry::fromData(data, file.fileName());
    if (!entry)
        return false;
    return !entry->hidden && !switchedOffByKey(data);
}

QByteArray AutostartEntry::entryFor(const QString &program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tarnwick\n"
                          "Comment=Shows the realm status of World of Warcraft in the system tray\n"
                          "Exec=%1\n"
                          "Icon=tarnwick\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExecArgument(program))
        .toUtf8();
}

bool AutostartEntry::setEnabled(bool enabled, const QString &program)
{
    const QString entryPath = path();
    if (!enabled) {
        // An absent entry already counts as off. A dangling symlink fails QFileInfo::exists but is
        // still removed.
        if (!QFileInfo::exists(entryPath) && !QFileInfo(entryPath).isSymLink())
            return true;
        if (!QFile::remove(entryPath)) {
            qCWarning(lcAutostart).noquote() << "cannot remove the autostart entry" << entryPath;
            return false;
        }
        return true;
    }
    const QString folder = QFileInfo(entryPath).path();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcAutostart).noquote() << "cannot create the autostart folder" << folder;
        return false;
    }
    // QSaveFile writes a temporary file and renames it only on commit, so a failed write leaves
    // any earlier entry untouched.
    QSaveFile file(entryPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryFor(program)) < 0 || !file.commit()) {
        qCWarning(lcAutostart).noquote() << "cannot write the autostart entry" << entryPath << "-"
                                         << file.errorString();
        return false;
    }
    return true;
}
