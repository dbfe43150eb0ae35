#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <memory>

class PreferencesPanel;
class UserDefaults;

// The three managed settings "Region", "Update" and "Rules": the committed table everybody reads
// through objectForKey, the working copy the preferences window edits, and the saves: at every
// commit that changes them, and once more at termination. "Rules" holds a QList<TWRules>.
class Preferences : public QObject {
    Q_OBJECT

public:
    // The one preferences object of the run, made on first use. The application makes it on its own
    // (UI) thread at start-up; a first use on another thread is logged as a fault.
    static Preferences *sharedInstance();
    // The committed value for a managed key, or an invalid QVariant. Safe on any thread.
    static QVariant objectForKey(const QString &key);
    static QVariantMap preferencesFromDefaults();
    static QVariantMap preferencesFromDefaults(const UserDefaults &store);

    // A stored "Rules" value that does not decode is moved to this key (or this key with a
    // number appended when it is taken), so no save can overwrite it.
    static const QString kUnreadableRulesKey;

    // The store it reads and writes is fixed at creation; tests pass their own.
    explicit Preferences(UserDefaults &store, QObject *parent = nullptr);
    ~Preferences() override;

    void setOwner(QObject *owner);
    QObject *owner() const { return m_owner; }
    // The window, once it exists; not owned.
    void setPanel(PreferencesPanel *panel) { m_panel = panel; }
    PreferencesPanel *panel() const { return m_panel; }

    QVariantMap curValues() const;
    QVariantMap origValues() const { return m_origValues; }
    QVariantMap displayedValues() const { return m_displayedValues; }
    void setDisplayedValues(const QVariantMap &values) { m_displayedValues = values; }
    void setDisplayedValue(const QString &key, const QVariant &value) { m_displayedValues.insert(key, value); }
    QVariantMap preferences() const { return curValues(); }
    QVariant valueForKey(const QString &key) const { return curValues().value(key); }

    // Also writes the committed values to the store when they differ from what it last wrote.
    void commitDisplayedValues();
    void discardDisplayedValues();
    void revertToDefault(QObject *sender);
    // The window's change step: controls into the displayed table (when loaded), then commit.
    void miscChanged(QObject *sender);

    // The final save: forwards to the shared object, which writes the store it was loaded from.
    static void saveDefaults();
    void saveDefaults(UserDefaults &store);
    static void savePreferencesToDefaults(const QVariantMap &table);
    static void savePreferencesToDefaults(const QVariantMap &table, UserDefaults &store);
    // Whether a stored "Rules" value that does not decode is still under "Rules" (it could not be
    // kept aside); the save then leaves it alone unless the rules changed during the run.
    bool unreadableRulesInStore() const { return m_unreadableRulesInStore; }

    // Equal keys with equal values: numbers by value, rule lists element by element.
    static bool tablesEqual(const QVariantMap &a, const QVariantMap &b);

    // Makes a test's object the shared one (nullptr to forget it).
    static void setSharedInstance(Preferences *preferences);

signals:
    // After every commit.
    void updateUI();

private:
    void setCurValues(const QVariantMap &values);
    void keepUnreadableRulesAside();
    void saveCommittedValues();
    static bool writeTable(const QVariantMap &table, UserDefaults &store, bool keepStoredRules);

    UserDefaults &m_store;
    QPointer<QObject> m_owner;
    PreferencesPanel *m_panel = nullptr;
    // Replaced as a whole, never changed in place, so readers on other threads need no lock.
    std::atomic<std::shared_ptr<const QVariantMap>> m_curValues;
    QVariantMap m_origValues;
    // What the store holds of the managed settings, as this object last loaded or wrote them.
    QVariantMap m_savedValues;
    QVariantMap m_displayedValues;
    bool m_unreadableRulesInStore = false;
};

// The default-values table: "Region" 0, "Update" 1, "Rules" empty, "Login" "", "Connect" 0, "Offline" 1.
const QVariantMap &defaultValues();
