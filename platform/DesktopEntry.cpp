/*
 * Parses the [Desktop Entry] group of desktop files and finds an application by its untranslated
 * name. findByName walks the folders that applicationFolders lists and reads each candidate
 * through fromData, which decodes the string escapes of Name, Exec and Path with unescapeValue.
 * execArguments is called separately on such an exec value: it applies the Exec quoting rules and
 * removes field codes through dropFieldCodes. Each function works only on its arguments, the files
 * and the environment, and keeps no state between calls.
 */
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcDesktopEntry, "tarnwick.launcher")

namespace {

// Desktop entries are small; a huge file in an applications folder is not one.
constexpr qint64 kMaxEntryBytes = 256 * 1024;

// The general escapes of string values: \s \n \t \r \\.
QString unescapeValue(const QString &value)
{
    // Each backslash consumes the character after it. A backslash that is the last character has
    // nothing to escape and is copied as is. For example, a\sb becomes "a b".
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case '\\':
            out.append(QLatin1Char('\\'));
            break;
        default:
            // Not a string escape; the Exec quoting rules may still need the backslash.
            out.append(QLatin1Char('\\'));
            out.append(next);
            break;
        }
    }
    return out;
}

// Removes the field codes from one argument. Returns false when the argument was a field code alone,
// which the Desktop Entry standard says expands to nothing when there is nothing to pass.
bool dropFieldCodes(QString &argument, bool quoted)
{
    // Each % that has a character after it starts a code: %% yields one %, and any other pair is
    // removed. A % at the very end is kept as a literal.
    QString out;
    bool hadCode = false;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        const QChar c = argument.at(i);
        if (c == QLatin1Char('%') && i + 1 < argument.size()) {
            const QChar code = argument.at(++i);
            if (code == QLatin1Char('%')) {
                out.append(QLatin1Char('%'));
            } else {
                hadCode = true;
            }
            continue;
        }
        out.append(c);
    }
    argument = out;
    // Examples: an unquoted %f becomes empty and had a code, so this returns false and the
    // argument disappears. --file=%f becomes --file= and is kept. A quoted %f is kept as an empty
    // argument because quoted is true.
    return quoted || !hadCode || !out.isEmpty();
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::fromData(const QByteArray &data, const QString &filePath)
{
    DesktopEntry entry;
    entry.filePath = filePath;
    bool inGroup = false;
    bool sawGroup = false;
    // Splitting on \n and then chopping one trailing \r per line reads both LF and CRLF files.
    const QList<QByteArray> lines = data.split('\n');
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('['))) {
            // The entry's own group comes first; the actions that follow have their own Exec keys.
            if (sawGroup && inGroup)
                break;
            // Only the exact header text [Desktop Entry] turns reading on. Groups before it turn
            // it off, and the first header after it ends the loop at the break above.
            inGroup = trimmed == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        // The key is split at the first '=', so a value may itself contain '='. A line with no
        // '=', or one that starts with '=', is skipped. Localised keys such as Name[fr] do not
        // equal Name and are ignored.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Type is stored as written, without unescaping. Hidden is the one key where each
        // occurrence overwrites the last, and it is true only for the exact text true.
        const QString value = line.mid(eq + 1).trimmed();
        // The first occurrence of a key counts; later duplicates are invalid and ignored.
        if (key == QLatin1String("Name") && entry.name.isNull())
            entry.name = unescapeValue(value);
        else if (key == QLatin1String("Exec") && entry.exec.isNull())
            entry.exec = unescapeValue(value);
        else if (key == QLatin1String("Path") && entry.workingDirectory.isNull())
            entry.workingDirectory = unescapeValue(value);
        else if (key == QLatin1String("Type") && entry.type.isNull())
            entry.type = value;
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
    }
    // A file that has the group but none of the keys still yields an entry; findByName checks
    // name, type and exec itself.
    if (!sawGroup)
        return std::nullopt;
    return entry;
}

std::optional<QStringList> DesktopEntry::execArguments(const QString &exec)
{
    // One pass builds the argument in current. inArgument tells an argument that has started, even
    // an empty one such as "", apart from the gap between arguments. quotedArgument records that
    // some part was quoted, which dropFieldCodes needs.
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quotedArgument = false;
    QChar quote; // the open quote character, or null outside quotes

    // finish closes the argument at unquoted blanks and at the end. A run of blanks calls it with
    // inArgument false, so it adds no empty arguments.
    auto finish = [&]() {
        if (inArgument && dropFieldCodes(current, quotedArgument))
            arguments.append(current);
        current.clear();
        inArgument = false;
        quotedArgument = false;
    };

    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quote == QLatin1Char('"')) {
            if (c == QLatin1Char('"')) {
                quote = QChar();
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                current.append(exec.at(++i));
            } else {
                current.append(c);
            }
            continue;
        }
        // Inside single quotes every character is literal, with no escapes at all.
        if (quote == QLatin1Char('\'')) {
            if (c == QLatin1Char('\''))
                quote = QChar();
            else
                current.append(c);
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            finish();
            continue;
        }
        // A quote opens where it stands and joins the text before and after it. So ab"c d"e is one
        // argument: abc de.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inArgument = true;
            quotedArgument = true;
            continue;
        }
        // Wine writes its entries shell-style (C:\\users\\...\\World\ of\ Warcraft.lnk): a backslash
        // outside quotes takes the next character literally, as a shell would.
        if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            current.append(exec.at(++i));
            inArgument = true;
            continue;
        }
        // A backslash that ends the value has nothing to escape, so it arrives here and is kept as
        // a plain character.
        inArgument = true;
        current.append(c);
    }
    // An open quote at the end rejects the whole value.
    if (!quote.isNull())
        return std::nullopt;
    finish();
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return std::nullopt;
    return arguments;
}

QStringList DesktopEntry::applicationFolders()
{
    QStringList folders;
    // A relative or empty XDG_DATA_HOME is replaced by the default under the home folder.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    folders.append(dataHome + QStringLiteral("/applications"));

    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share/:/usr/share/");
    // Empty and relative entries of XDG_DATA_DIRS are skipped. cleanPath drops the trailing slash,
    // so the default /usr/share/ becomes /usr/share/applications.
    const QStringList dirs = dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        if (QDir::isAbsolutePath(dir))
            folders.append(QDir::cleanPath(dir) + QStringLiteral("/applications"));
    }
    // removeDuplicates keeps the first occurrence, so a folder listed twice keeps its higher
    // precedence.
    folders.removeDuplicates();
    return folders;
}

std::optional<DesktopEntry> DesktopEntry::findByName(const QString &name, const QStringList &folders)
{
    // A desktop file ID seen in an earlier folder shadows the same ID further down the list.
    QSet<QString> seenIds;
    for (const QString &folder : folders) {
        const QDir root(folder);
        if (!root.exists())
            continue;
        // Each folder is walked recursively and its files are sorted. Which of two matching
        // entries in one folder wins therefore does not depend on the order the file system lists
        // them.
        QDirIterator it(
            folder, { QStringLiteral("*.desktop") }, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files.append(it.next());
        files.sort();
        for (const QString &file : files) {
            // The ID is the path relative to the folder with / turned into -, so kde/foo.desktop
            // has the ID kde-foo.desktop.
            QString id = root.relativeFilePath(file);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenIds.contains(id))
                continue;
            // The ID is recorded before the file is read. An entry that is unreadable, hidden,
            // named otherwise or not launchable still shadows the same ID in later folders.
            seenIds.insert(id);

            QFile handle(file);
            // The size is checked before opening, and at most kMaxEntryBytes are read, so a file
            // that grows in between is still read only up to the limit.
            if (handle.size() > kMaxEntryBytes || !handle.open(QIODevice::ReadOnly)) {
                qCDebug(lcDesktopEntry) << "skipping unreadable desktop entry" << file;
                continue;
            }
            const auto entry = fromData(handle.read(kMaxEntryBytes), file);
            // The name must match exactly, including case.
            if (!entry || entry->hidden || entry->name != name)
                continue;
            if (entry->type != QLatin1String("Application") || entry->exec.isEmpty())
                continue;
            return entry;
        }
    }
    return std::nullopt;
}
