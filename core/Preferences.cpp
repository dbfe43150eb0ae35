/*
 * Keeps the managed settings in four tables: the committed table other threads read, the table as
 * first loaded, the table last written to the store, and the working copy the window edits. The
 * constructor first moves an undecodable "Rules" value aside, then loads. The window's changes
 * flow through miscChanged into commitDisplayedValues, which publishes the committed table and
 * writes it when it differs from the last write. saveDefaults commits once more and writes only if
 * the result differs from what was loaded. Every write is one store.apply call that removes keys
 * equal to their defaults and archives the rule list.
 */
#include "core/Preferences.h"

#include "core/PreferencesPanel.h"
#include "core/TWRules.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <algorithm>
#include <limits>
#include <mutex>

Q_LOGGING_CATEGORY(lcPreferences, "tarnwick.preferences")

namespace {

const QString kRegion = QStringLiteral("Region");
const QString kUpdate = QStringLiteral("Update");
const QString kRules = QStringLiteral("Rules");

// The pointer is read without a lock on the fast path. The mutex serialises creation and
// setSharedInstance.
std::atomic<Preferences *> g_shared { nullptr };
std::mutex g_creation;

// Store integers are 64-bit. For example, 5000000000 becomes 2147483647 instead of wrapping.
int clampedInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Bool counts as a number, so true compares equal to 1 in valuesEqual.
bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool valuesEqual(const QVariant &a, const QVariant &b)
{
    // Comparing as doubles makes a qint64 1 read from the store equal to the int 1 in the
    // defaults.
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    const auto rulesType = QMetaType::fromType<QList<TWRules>>();
    if (a.metaType() == rulesType && b.metaType() == rulesType)
        return a.value<QList<TWRules>>() == b.value<QList<TWRules>>();
    return a == b;
}

QList<TWRules> rulesOf(const QVariantMap &table)
{
    // A missing key or a value of another type gives an empty list.
    return table.value(kRules).value<QList<TWRules>>();
}

} // namespace

const QString Preferences::kUnreadableRulesKey = QStringLiteral("Rules.unreadable");

// Only "Region", "Update" and "Rules" are read or written in this file; the other three entries
// live only in this table.
const QVariantMap &defaultValues()
{
    static const QVariantMap table {
        { kRegion, 0 },
        { kUpdate, 1 },
        { kRules, QVariant::fromValue(QList<TWRules>()) },
        { QStringLiteral("Login"), QString() },
        { QStringLiteral("Connect"), 0 },
        { QStringLiteral("Offline"), 1 },
    };
    return table;
}

Preferences *Preferences::sharedInstance()
{
    if (Preferences *existing = g_shared.load())
        return existing;
    std::lock_guard lock(g_creation);
    // Checked again under the lock, so two racing first calls still create a single object.
    if (Preferences *existing = g_shared.load())
        return existing;
    // It belongs to the thread that makes it, and its signals reach the window and the controller
    // only from the application's thread; a worker thread that gets here first is a fault of the
    // start-up, which makes it before any worker runs.
    if (const QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread()) {
        qCCritical(lcPreferences) << "the preferences are first asked for off the application's thread;"
                                  << "the application makes them on its own thread at start-up";
        Q_ASSERT_X(false, "Preferences::sharedInstance", "first used off the application's thread");
    }
    // Lives until the process ends, as the one preferences object of the run.
    auto *created = new Preferences(UserDefaults::standard());
    // Stored only after construction finishes, so a lock-free reader never sees a half-built
    // object.
    g_shared.store(created);
    return created;
}

void Preferences::setSharedInstance(Preferences *preferences)
{
    std::lock_guard lock(g_creation);
    g_shared.store(preferences);
}

QVariant Preferences::objectForKey(const QString &key)
{
    return sharedInstance()->valueForKey(key);
}

QVariantMap Preferences::preferencesFromDefaults()
{
    return preferencesFromDefaults(UserDefaults::standard());
}

QVariantMap Preferences::preferencesFromDefaults(const UserDefaults &store)
{
    QVariantMap table;
    // A stored Region or Update is always read as a clamped integer; a missing one takes its
    // default.
    for (const QString &key : { kRegion, kUpdate })
        table.insert(key, store.contains(key) ? QVariant(clampedInt(store.integer(key))) : defaultValues().value(key));

    QList<TWRules> rules;
    if (store.contains(kRules)) {
        const QVariant stored = store.object(kRules);
        QString error = QStringLiteral("the value is not data");
        std::optional<QList<TWRules>> decoded;
        // Only a byte array is decoded; any other stored type keeps the "not data" error and
        // yields no rules.
        if (stored.metaType().id() == QMetaType::QByteArray)
            decoded = TWRules::rulesFromArchive(stored.toByteArray(), &error);
        if (decoded)
            rules = *decoded;
        else
            qCWarning(lcPreferences).noquote() << "stored alert rules cannot be read (" << error << "); using none";
    }
    table.insert(kRules, QVariant::fromValue(rules));
    return table;
}

Preferences::Preferences(UserDefaults &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    // Runs before loading, so the unreadable value is already moved to its own key when the rules
    // are read.
    keepUnreadableRulesAside();
    const QVariantMap loaded = preferencesFromDefaults(m_store);
    setCurValues(loaded);
    m_origValues = loaded;
    // All three tables start equal, so nothing is written until a commit changes a value.
    m_savedValues = loaded;
    discardDisplayedValues();
}

Preferences::~Preferences()
{
    Preferences *self = this;
    // Clears the shared pointer only if it still points here; an object installed through
    // setSharedInstance is left in place.
    g_shared.compare_exchange_strong(self, nullptr);
}

void Preferences::keepUnreadableRulesAside()
{
    if (!m_store.contains(kRules))
        return;
    const QVariant stored = m_store.object(kRules);
    QString error = QStringLiteral("the value is not data");
    if (stored.metaType().id() == QMetaType::QByteArray && TWRules::rulesFromArchive(stored.toByteArray(), &error))
        return;
    QString key = kUnreadableRulesKey;
    // Tries "Rules.unreadable", then "-2", "-3" and so on. It stops at the first key that is free
    // or already holds this same value, so restarting with the same bad data does not pile up
    // copies.
    for (int n = 2; m_store.contains(key) && m_store.object(key) != stored; ++n)
        key = kUnreadableRulesKey + QLatin1Char('-') + QString::number(n);
    // One write moves the value, so it is never in neither place.
    if (!m_store.apply({ { key, stored } }, { kRules })) {
        // This flag makes later saves leave "Rules" untouched unless the user changed the rules.
        m_unreadableRulesInStore = true;
        qCWarning(lcPreferences) << "stored alert rules cannot be read and could not be kept aside; left in place";
        return;
    }
    qCWarning(lcPreferences).noquote() << "stored alert rules cannot be read (" << error << "); kept aside under"
                                       << key;
}

void Preferences::setOwner(QObject *owner)
{
    m_owner = owner;
}

QVariantMap Preferences::curValues() const
{
    const std::shared_ptr<const QVariantMap> table = m_curValues.load();
    return table ? *table : QVariantMap();
}

void Preferences::setCurValues(const QVariantMap &values)
{
    m_curValues.store(std::make_shared<const QVariantMap>(values));
}

void Preferences::commitDisplayedValues()
{
    setCurValues(m_displayedValues);
    saveCommittedValues();
    emit updateUI();
}

// What the user applied is on disk at once, so it survives a crash or a kill, and the rule check,
// which reads the stored list, uses it from the next load change on.
void Preferences::saveCommittedValues()
{
    const QVariantMap committed = curValues();
    if (tablesEqual(committed, m_savedValues))
        return;
    // Rules loaded from an unreadable value are an empty list, so "changed" means the list differs
    // from that empty original.
    const bool rulesChanged = rulesOf(committed) != rulesOf(m_origValues);
    // m_savedValues moves forward only on a successful write, so a failed write is retried at the
    // next commit.
    if (writeTable(committed, m_store, m_unreadableRulesInStore && !rulesChanged))
        m_savedValues = committed;
}

void Preferences::discardDisplayedValues()
{
    m_displayedValues = curValues();
    if (m_panel && m_panel->isLoaded())
        m_panel->updateUI();
}

void Preferences::revertToDefault(QObject *)
{
    // The defaults become the committed table at once, but nothing is written here; the store
    // follows at the next commit or at saveDefaults.
    setCurValues(defaultValues());
    discardDisplayedValues();
}

void Preferences::miscChanged(QObject *)
{
    if (m_panel && m_panel->isLoaded())
        m_panel->takeControlValues();
    commitDisplayedValues();
}

void Preferences::saveDefaults()
{
    Preferences *shared = sharedInstance();
    shared->saveDefaults(shared->m_store);
}

void Preferences::saveDefaults(UserDefaults &store)
{
    // Commits first so unapplied window edits are included; this may already write m_store through
    // saveCommittedValues.
    miscChanged(nullptr);
    const QVariantMap committed = curValues();
    // Compared with the table as loaded, not as last written, so an unchanged run leaves the given
    // store alone.
    if (tablesEqual(committed, m_origValues))
        return;
    const bool rulesChanged = rulesOf(committed) != rulesOf(m_origValues);
    writeTable(committed, store, m_unreadableRulesInStore && !rulesChanged);
}

void Preferences::savePreferencesToDefaults(const QVariantMap &table)
{
    savePreferencesToDefaults(table, UserDefaults::standard());
}

void Preferences::savePreferencesToDefaults(const QVariantMap &table, UserDefaults &store)
{
    writeTable(table, store, false);
}

bool Preferences::writeTable(const QVariantMap &table, UserDefaults &store, bool keepStoredRules)
{
    QVariantMap values;
    QStringList removals;
    for (const QString &key : { kRegion, kUpdate }) {
        const QVariant value = table.value(key);
        // Defaults are removed, not stored. For example, Update 1 removes the "Update" key, while
        // Region 2 is written as 2.
        if (valuesEqual(value, defaultValues().value(key)))
            removals.append(key);
        else
            values.insert(key, qint64(value.toLongLong()));
    }
    // When the undecodable value still sits under "Rules", neither writing nor removing happens,
    // so it survives.
    if (!keepStoredRules) {
        const QList<TWRules> rules = rulesOf(table);
        // An empty rule list removes the key instead of storing an empty archive.
        if (rules.isEmpty())
            removals.append(kRules);
        else
            values.insert(kRules, TWRules::archivedDataWithRules(rules));
    }
    // All managed keys in one atomic write: a crash leaves the previous file whole.
    if (store.apply(values, removals))
        return true;
    qCWarning(lcPreferences) << "preferences could not be saved to" << store.filePath();
    return false;
}

bool Preferences::tablesEqual(const QVariantMap &a, const QVariantMap &b)
{
    // With equal sizes, checking that every key of a is in b also proves that both tables have the
    // same keys.
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (!b.contains(it.key()) || !valuesEqual(it.value(), b.value(it.key())))
            return false;
    }
    return true;
}
