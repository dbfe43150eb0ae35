/*
 * Holds one alert rule as a plain value and converts it to and from a keyed-archive object.
 * encodeWithCoder writes the four fields under fixed keys, and initWithCoder reads them back with
 * type and range checks. archivedDataWithRules and rulesFromArchive do the same for a whole list,
 * which is stored as the archive's root object. A single malformed element rejects the entire
 * list.
 */
#include "core/TWRules.h"

#include <QCoreApplication>
#include <QVariantList>
#include <limits>

namespace {

// Because absent keys read as an empty string or 0, renaming a key would not make old archives
// fail to load. They would load with a blank name, or with reason and action 0.
const QString kServerNameKey = QStringLiteral("customServerName");
const QString kReasonKey = QStringLiteral("customReason");
const QString kActionKey = QStringLiteral("customAction");
const QString kPathKey = QStringLiteral("customPathToScript");

// An absent object key reads as no string; nil ($null) likewise.
std::optional<QString> stringValue(const KeyedArchive::Object &coder, const QString &key)
{
    const QVariant value = coder.values.value(key);
    // A missing key gives an empty string. A value of another type rejects the whole rule.
    if (!value.isValid())
        return QString();
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// An absent integer key reads as 0. A value that does not fit 32 bits is not ours.
std::optional<int> int32Value(const KeyedArchive::Object &coder, const QString &key)
{
    const QVariant value = coder.values.value(key);
    if (!value.isValid())
        return 0;
    // Only 64-bit integers are accepted, which matches how encodeWithCoder stores reason and
    // action.
    if (value.metaType().id() != QMetaType::LongLong)
        return std::nullopt;
    const qint64 number = value.toLongLong();
    // Out-of-range values are refused, not truncated: -1 passes, while 4294967296 rejects the
    // rule.
    if (number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return int(number);
}

} // namespace

const QString TWRules::kClassName = QStringLiteral("TWRules");

TWRules::TWRules(const QString &serverName, int reason, int action)
    : m_serverName(serverName)
    , m_reason(reason)
    , m_action(action)
{
}

TWRules::TWRules(const QString &serverName, int reason, int action, const QString &pathToScript)
    : m_serverName(serverName)
    , m_reason(reason)
    , m_action(action)
    , m_pathToScript(pathToScript)
{
}

QString TWRules::stringForReason(int reason)
{
    // Codes 1 and 6, and any unknown value, give a null string.
    switch (reason) {
    case ChangesLoad:
        return QCoreApplication::translate("TWRules", "Changes Load");
    case ChangesToLight:
        return QCoreApplication::translate("TWRules", "Changes to a Light Load");
    case ChangesToMedium:
        return QCoreApplication::translate("TWRules", "Changes to a Medium Load");
    case ChangesToHeavy:
        return QCoreApplication::translate("TWRules", "Changes to a Heavy Load");
    case BecomesQueued:
        return QCoreApplication::translate("TWRules", "Becomes Queued");
    case ComesOnline:
        return QCoreApplication::translate("TWRules", "Comes Online");
    case GoesOffline:
        return QCoreApplication::translate("TWRules", "Goes Offline");
    default:
        return QString();
    }
}

QString TWRules::stringForReason() const
{
    return stringForReason(m_reason);
}

QString TWRules::stringForAction() const
{
    switch (m_action) {
    case DisplayAlert:
        return QCoreApplication::translate("TWRules", "Display Alert");
    case PlaySound:
        return QCoreApplication::translate("TWRules", "Play Sound");
    // For scripts, the display text is the stored path itself.
    case RunScript:
        return m_pathToScript;
    case LaunchGame:
        return QCoreApplication::translate("TWRules", "Launch World of Warcraft");
    case Notify:
        return QCoreApplication::translate("TWRules", "Desktop Notification");
    default:
        return QString();
    }
}

KeyedArchive::Object TWRules::encodeWithCoder() const
{
    KeyedArchive::Object coder;
    coder.className = kClassName;
    coder.classes = QStringList { kClassName, QStringLiteral("NSObject") };
    coder.values.insert(kServerNameKey, m_serverName);
    // Widened to qint64 so that int32Value accepts the value when it is read back.
    coder.values.insert(kReasonKey, qint64(m_reason));
    coder.values.insert(kActionKey, qint64(m_action));
    coder.values.insert(kPathKey, m_pathToScript);
    return coder;
}

std::optional<TWRules> TWRules::initWithCoder(const KeyedArchive::Object &coder)
{
    // The class name must match exactly; an object of any other class is not a rule.
    if (coder.className != kClassName)
        return std::nullopt;
    const auto name = stringValue(coder, kServerNameKey);
    const auto reason = int32Value(coder, kReasonKey);
    const auto action = int32Value(coder, kActionKey);
    const auto path = stringValue(coder, kPathKey);
    // Any single bad field rejects the rule; nothing is filled in with a default.
    if (!name || !reason || !action || !path)
        return std::nullopt;
    return TWRules(*name, *reason, *action, *path);
}

QByteArray TWRules::archivedDataWithRules(const QList<TWRules> &rules)
{
    QVariantList list;
    list.reserve(rules.size());
    for (const TWRules &rule : rules)
        list.append(QVariant::fromValue(rule.encodeWithCoder()));
    return KeyedArchive::archivedDataWithRootObject(list);
}

std::optional<QList<TWRules>> TWRules::rulesFromArchive(const QByteArray &data, QString *error)
{
    QString why;
    const auto root = KeyedArchive::unarchiveObjectWithData(data, &why);
    // Writes the reason only on failure and only if the caller gave somewhere to write it.
    auto refuse = [error](const QString &reason) -> std::optional<QList<TWRules>> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (!root)
        return refuse(why);
    if (root->metaType().id() != QMetaType::QVariantList)
        return refuse(QStringLiteral("the root object is not a list"));
    QList<TWRules> rules;
    const QVariantList list = root->toList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariant &item = list.at(i);
        std::optional<TWRules> rule;
        // Items that are not archive objects leave rule empty and fail the same way as malformed
        // ones.
        if (item.metaType() == QMetaType::fromType<KeyedArchive::Object>())
            rule = initWithCoder(item.value<KeyedArchive::Object>());
        if (!rule)
            return refuse(QStringLiteral("element %1 of the list is not a rule").arg(i));
        rules.append(*rule);
    }
    return rules;
}
