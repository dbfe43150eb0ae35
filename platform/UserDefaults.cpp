/*
 * Keeps a per-user settings dictionary in memory, loaded from a property-list file and written
 * back whole after each change. Every public read and write takes m_mutex, and the Locked helpers
 * expect it held. loadLocked() fills m_values and may set m_writesRefused, which saveLocked()
 * checks, so a file that exists but cannot be read is not overwritten. The typed getters read
 * through object() and convert loosely according to the stored type.
 */
#include "platform/UserDefaults.h"

#include "platform/PlistVariant.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcDefaults, "tarnwick.defaults")

UserDefaults &UserDefaults::standard()
{
    // A function-local static built on first use from the path at that moment; a later change to
    // XDG_CONFIG_HOME does not move it.
    static UserDefaults store(standardFilePath());
    return store;
}

QString UserDefaults::standardFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require,
    // and ~/.config is used instead.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarnwick/tarnwick.plist");
}

UserDefaults::UserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void UserDefaults::reload()
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void UserDefaults::loadLocked()
{
    // Reset first, the refusal flag included, so a reload() after the cause is fixed starts
    // afresh; a missing file gives an empty store that saves normally.
    m_values.clear();
    m_writesRefused = false;
    QFile file(m_filePath);
    if (!file.exists())
        return;
    // A file that is there but cannot be read (permissions, an I/O error) most likely still holds
    // the user's settings: leave it where it is, so fixing the cause brings everything back.
    if (!file.open(QIODevice::ReadOnly)) {
        refuseWritesLocked(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() hands back what it got even after an I/O error, so the error is checked before the
    // bytes are parsed.
    if (file.error() != QFileDevice::NoError) {
        refuseWritesLocked(file.errorString());
        return;
    }
    file.close();
    const auto root = PlistVariant::fromData(bytes);
    // Only a dictionary root is accepted; a parse failure or an array root counts as unreadable.
    if (root && root->metaType().id() == QMetaType::QVariantMap) {
        m_values = root->toMap();
        return;
    }
    // Keep an unreadable file aside instead of overwriting it with the next change.
    const QString aside = m_filePath + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    if (QFile::rename(m_filePath, aside)) {
        qCWarning(lcDefaults) << "settings file is not a property-list dictionary; kept aside as" << aside;
        return;
    }
    refuseWritesLocked(QStringLiteral("it is not a property-list dictionary and could not be moved aside"));
}

void UserDefaults::refuseWritesLocked(const QString &reason)
{
    m_writesRefused = true;
    qCWarning(lcDefaults).noquote() << "cannot read settings file" << m_filePath
                                    << QStringLiteral("(%1); it is left as it is and no setting changed in this "
                                                      "run will be saved")
                                           .arg(reason);
}

// Writes the whole map as XML each time. QSaveFile writes to a temporary file and renames it on
// commit, so a failed write leaves the old file as it was.
bool UserDefaults::saveLocked() const
{
    if (m_writesRefused)
        return false;
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcDefaults) << "cannot create settings folder" << info.absolutePath();
        return false;
    }
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcDefaults) << "cannot write settings file" << m_filePath << file.errorString();
        return false;
    }
    file.write(PlistVariant::toData(m_values, PlistVariant::Format::Xml));
    if (!file.commit()) {
        qCWarning(lcDefaults) << "cannot write settings file" << m_filePath << file.errorString();
        return false;
    }
    return true;
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QVariant UserDefaults::object(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

qint64 UserDefaults::integer(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
        // Doubles truncate toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<qint64>(value.toDouble());
    case QMetaType::QString: {
        bool ok = false;
        // The text must be a whole integer after trimming: " 42 " gives 42, while "4.5" or "12abc"
        // give 0.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        return ok ? number : 0;
    }
    default:
        return 0;
    }
}

bool UserDefaults::boolean(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        // "YES", "true" or any nonzero integer text such as "2" is true; "no", "1.5" and empty
        // text are false.
        return text == QStringLiteral("yes") || text == QStringLiteral("true") || text.toLongLong() != 0;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    default:
        return false;
    }
}

QString UserDefaults::string(const QString &key) const
{
    const QVariant value = object(key);
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

QStringList UserDefaults::stringList(const QString &key) const
{
    QStringList names;
    const QVariant value = object(key);
    // Either list type is accepted; non-string items are skipped, so ["a", 3, "b"] gives ["a",
    // "b"].
    if (value.metaType().id() != QMetaType::QVariantList && value.metaType().id() != QMetaType::QStringList)
        return names;
    for (const QVariant &item : value.toList()) {
        if (item.metaType().id() == QMetaType::QString)
            names.append(item.toString());
    }
    return names;
}

QVariantMap UserDefaults::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

bool UserDefaults::setObject(const QString &key, const QVariant &value)
{
    std::lock_guard lock(m_mutex);
    m_values.insert(key, value);
    return saveLocked();
}

bool UserDefaults::remove(const QString &key)
{
    std::lock_guard lock(m_mutex);
    // Removing an absent key touches no file and reports success.
    if (!m_values.remove(key))
        return true;
    return saveLocked();
}

bool UserDefaults::apply(const QVariantMap &values, const QStringList &removals)
{
    std::lock_guard lock(m_mutex);
    // The result is built on a copy, so an unchanged outcome skips the write. Removals come after
    // the sets, so a key named in both ends up removed.
    QVariantMap changed = m_values;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        changed.insert(it.key(), it.value());
    for (const QString &key : removals)
        changed.remove(key);
    if (changed == m_values)
        return true;
    // Nothing changes, in memory either, unless the new file is in place.
    std::swap(changed, m_values);
    if (saveLocked())
        return true;
    std::swap(changed, m_values);
    return false;
}
