/*
 * Checks Preferences, which loads the managed keys Region, Update and Rules from a UserDefaults
 * store into a loaded table and a current table, with defaults 0, 1 and an empty list. It also
 * keeps a displayed copy that a PreferencesPanel fills and reads. Each commit copies the displayed
 * values into the current table, emits updateUI and writes what changed to the store, removing
 * keys set back to their defaults. saveDefaults, the termination save, commits once more and
 * writes only values that differ from those loaded. Rules that cannot be decoded are moved under
 * kUnreadableRulesKey, or left in place when the store cannot be written.
 */
#include "core/Preferences.h"
#include "core/PreferencesPanel.h"
#include "core/TWRules.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

const QString kRegion = QStringLiteral("Region");
const QString kUpdate = QStringLiteral("Update");
const QString kRules = QStringLiteral("Rules");

// Displayed and current tables hold rules as a QList<TWRules> in a QVariant, while the store holds
// them as data from archivedDataWithRules.
QVariant rulesValue(const QList<TWRules> &rules)
{
    return QVariant::fromValue(rules);
}

// Each test gets its own temporary folder and a store on a file inside it.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = std::make_unique<UserDefaults>(storePath());
    }
    QString storePath() const { return m_dir.filePath(QStringLiteral("tarnwick.plist")); }
    // A second reader of the same file, as the next start would see it.
    UserDefaults reread() const { return UserDefaults(storePath()); }

    // Declared before m_store, so the store is destroyed before the folder and its file are
    // removed.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_store;
};

// Stands in for the preferences window: it counts how often it is refilled, reports itself loaded
// or not, and on takeControlValues copies m_regionControl into the displayed Region.
class FakePanel : public PreferencesPanel {
public:
    explicit FakePanel(Preferences &preferences)
        : m_preferences(preferences)
    {
    }
    bool isLoaded() const override { return m_loaded; }
    void updateUI() override { ++m_fills; }
    void takeControlValues() override { m_preferences.setDisplayedValue(kRegion, m_regionControl); }

    Preferences &m_preferences;
    bool m_loaded = true;
    int m_fills = 0;
    int m_regionControl = 0;
};

} // namespace

TEST_F(PreferencesTest, LoadsManagedKeysWithDefaults)
{
    {
        Preferences empty(*m_store);
        EXPECT_EQ(empty.valueForKey(kRegion).toInt(), 0);
        EXPECT_EQ(empty.valueForKey(kUpdate).toInt(), 1);
        EXPECT_TRUE(empty.valueForKey(kRules).value<QList<TWRules>>().isEmpty());
        // Unmanaged keys such as "favorites" never enter the table, here or with a stored value
        // below, and the table holds just the three managed keys.
        EXPECT_FALSE(empty.valueForKey(QStringLiteral("favorites")).isValid());
        EXPECT_EQ(empty.curValues().size(), 3);
    }
    const QList<TWRules> rules { TWRules(QStringLiteral("Aegwynn"), 8, 4) };
    m_store->setObject(kRegion, 1);
    m_store->setObject(kUpdate, 0);
    // Rules are stored as archived data and come back decoded into an equal list.
    m_store->setObject(kRules, TWRules::archivedDataWithRules(rules));
    m_store->setObject(QStringLiteral("favorites"), QStringList { QStringLiteral("Aegwynn") });
    Preferences stored(*m_store);
    EXPECT_EQ(stored.valueForKey(kRegion).toInt(), 1);
    EXPECT_EQ(stored.valueForKey(kUpdate).toInt(), 0);
    EXPECT_EQ(stored.valueForKey(kRules).value<QList<TWRules>>(), rules);
    EXPECT_FALSE(stored.valueForKey(QStringLiteral("favorites")).isValid());
    // Right after loading, the current table equals the loaded one.
    EXPECT_TRUE(Preferences::tablesEqual(stored.origValues(), stored.curValues()));
}

TEST_F(PreferencesTest, SharedInstanceAndClassLookup)
{
    // Every commit below saves; a memory-backed folder keeps 2000 disk syncs out of a test about readers.
    const auto memoryDir = QDir(QStringLiteral("/dev/shm")).exists()
        ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tarnwick-XXXXXX"))
        : std::make_unique<QTemporaryDir>();
    // Each of the 2000 commits below writes the store, so it lives in /dev/shm when that exists,
    // keeping disk syncs out of the test.
    UserDefaults store(memoryDir->filePath(QStringLiteral("tarnwick.plist")));
    store.setObject(kRegion, 1);
    Preferences preferences(store);
    // objectForKey() reads through the instance set here, so it must be cleared at the end before
    // preferences is destroyed.
    Preferences::setSharedInstance(&preferences);
    EXPECT_EQ(Preferences::sharedInstance(), &preferences);
    EXPECT_EQ(Preferences::sharedInstance(), Preferences::sharedInstance());
    EXPECT_EQ(Preferences::objectForKey(kRegion).toInt(), 1);
    EXPECT_FALSE(Preferences::objectForKey(QStringLiteral("defaultServer")).isValid());

    // Readers on another thread see one whole table or the next, never a torn one.
    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 };
    std::thread reader([&] {
        while (!stop.load()) {
            // Region only ever alternates between 0 and 1, so any other value would be a torn
            // read.
            const int region = Preferences::objectForKey(kRegion).toInt();
            if (region != 0 && region != 1)
                ++badReads;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // i % 2 flips Region each round, so every commit has a change to write.
        preferences.setDisplayedValue(kRegion, i % 2);
        preferences.commitDisplayedValues();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(badReads.load(), 0);
    Preferences::setSharedInstance(nullptr);
}

TEST_F(PreferencesTest, CommitDiscardAndRevert)
{
    const QList<TWRules> rules { TWRules(QStringLiteral("Aegwynn"), 0, 1) };
    m_store->setObject(kRules, TWRules::archivedDataWithRules(rules));
    Preferences preferences(*m_store);
    FakePanel panel(preferences);
    // The panel is refilled through its updateUI override; the spy below counts the
    // Preferences::updateUI signal, which is a separate thing.
    preferences.setPanel(&panel);
    QSignalSpy committed(&preferences, &Preferences::updateUI);

    // Editing the working copy, its rule list included, reaches nothing else.
    QVariantMap displayed = preferences.displayedValues();
    auto edited = displayed.value(kRules).value<QList<TWRules>>();
    edited.append(TWRules(QStringLiteral("Stormrage"), 8, 4));
    // Even after the edited list and Region are set as displayed values, the current table and
    // valueForKey keep the loaded values until a commit.
    preferences.setDisplayedValue(kRules, rulesValue(edited));
    preferences.setDisplayedValue(kRegion, 1);
    EXPECT_EQ(preferences.curValues().value(kRules).value<QList<TWRules>>(), rules);
    EXPECT_EQ(preferences.valueForKey(kRegion).toInt(), 0);

    // Discarding refills the displayed copy from the current table and refreshes the panel once,
    // without emitting the signal.
    preferences.discardDisplayedValues();
    EXPECT_EQ(panel.m_fills, 1);
    EXPECT_EQ(preferences.displayedValues().value(kRegion).toInt(), 0);
    EXPECT_EQ(committed.count(), 0);

    preferences.setDisplayedValue(kRegion, 1);
    preferences.commitDisplayedValues();
    // The second commit changes nothing but still emits, giving a count of 2.
    preferences.commitDisplayedValues();
    EXPECT_EQ(committed.count(), 2) << "every commit notifies, changed or not";
    EXPECT_EQ(Preferences::tablesEqual(preferences.curValues(), preferences.displayedValues()), true);
    // Commits move only the current table; the loaded table keeps Region 0.
    EXPECT_EQ(preferences.origValues().value(kRegion).toInt(), 0);

    // Reverting puts a six-entry default table into both the current and displayed values and
    // refreshes the panel, yet emits nothing; Login, Connect and Offline are among the entries,
    // with the values checked below.
    preferences.revertToDefault(nullptr);
    EXPECT_EQ(committed.count(), 2) << "reverting posts nothing until the next commit";
    const QVariantMap reverted = preferences.curValues();
    EXPECT_EQ(reverted.size(), 6);
    EXPECT_EQ(reverted.value(QStringLiteral("Login")).toString(), QString());
    EXPECT_EQ(reverted.value(QStringLiteral("Connect")).toInt(), 0);
    EXPECT_EQ(reverted.value(QStringLiteral("Offline")).toInt(), 1);
    EXPECT_EQ(reverted.value(kRegion).toInt(), 0);
    EXPECT_TRUE(Preferences::tablesEqual(preferences.displayedValues(), reverted));
    EXPECT_EQ(panel.m_fills, 2);

    // The window's change step reads the controls only once it is loaded.
    panel.m_regionControl = 1;
    panel.m_loaded = false;
    // While unloaded, the panel's Region control of 1 is not read, so Region stays 0; both calls
    // still commit, taking the signal count from 2 to 4.
    preferences.miscChanged(nullptr);
    EXPECT_EQ(preferences.valueForKey(kRegion).toInt(), 0);
    panel.m_loaded = true;
    preferences.miscChanged(nullptr);
    EXPECT_EQ(preferences.valueForKey(kRegion).toInt(), 1);
    EXPECT_EQ(committed.count(), 4);
}

// Applied values reach the store at the commit, written as the termination save writes them, so a
// kill right after loses nothing; a commit without changes and an unapplied revert write nothing.
TEST_F(PreferencesTest, CommitSavesWhatTheTerminationSaveWould)
{
    const TWRules a(QStringLiteral("Aegwynn"), 0, 0);
    // A fourth string argument gives b an extra field that must survive the archive round trip.
    const TWRules b(QStringLiteral("Stormrage"), 8, 2, QStringLiteral("file:///tmp/s.sh"));
    m_store->setObject(kRegion, 1);
    m_store->setObject(kRules, TWRules::archivedDataWithRules({ a }));
    Preferences preferences(*m_store);

    preferences.setDisplayedValue(kRegion, 0);
    preferences.setDisplayedValue(kUpdate, 0);
    preferences.setDisplayedValue(kRules, rulesValue({ a, b }));
    // From stored Region 1, Update absent and Rules [a], this commit removes Region because 0 is
    // its default, stores Update 0 and archives [a, b].
    preferences.commitDisplayedValues();
    const auto fileBytes = [this] {
        QFile file(storePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray committed = fileBytes();
    const UserDefaults afterCommit = reread();
    EXPECT_FALSE(afterCommit.contains(kRegion)) << "the default is removed, not stored";
    EXPECT_EQ(afterCommit.integer(kUpdate), 0);
    EXPECT_EQ(TWRules::rulesFromArchive(afterCommit.object(kRules).toByteArray()), QList<TWRules>({ a, b }));

    // Unchanged commits leave the file alone, even when another writer changed it meanwhile.
    UserDefaults(storePath()).setObject(QStringLiteral("favorites"), QStringList { QStringLiteral("A") });
    // Nothing changed since the last commit, so this commit must not write m_store's older view
    // over the "favorites" just added; reload() then brings m_store up to date.
    preferences.commitDisplayedValues();
    EXPECT_TRUE(reread().contains(QStringLiteral("favorites")));
    m_store->reload();

    // Reverting changes the current table but writes nothing, so the file still holds [a, b].
    preferences.revertToDefault(nullptr);
    EXPECT_EQ(TWRules::rulesFromArchive(reread().object(kRules).toByteArray()), QList<TWRules>({ a, b }))
        << "a revert that is not applied saves nothing";
    // Applying the reverted table and setting Update 0 and Rules [a, b] again commits a file that
    // differs from the first snapshot, at least by "favorites".
    preferences.setDisplayedValues(preferences.curValues());
    preferences.setDisplayedValue(kUpdate, 0);
    preferences.setDisplayedValue(kRules, rulesValue({ a, b }));
    preferences.commitDisplayedValues();
    const QByteArray applied = fileBytes();
    EXPECT_NE(applied, committed);
    // The termination save after this commit must leave the file byte for byte as the commit wrote
    // it.
    preferences.saveDefaults(*m_store);
    EXPECT_TRUE(fileBytes() == applied) << "the termination save finds everything already written";
}

// Which keys the termination save leaves in the store, starting from an empty store.
TEST_F(PreferencesTest, SaveRules)
{
    const QList<TWRules> someRules { TWRules(QStringLiteral("Aegwynn"), 8, 4) };
    // storedRegion and storedUpdate are the values the keys must hold after the save, where
    // nullopt means the key must be absent; storedRules says whether Rules is present.
    const struct {
        const char *name;
        int region;
        int update;
        QList<TWRules> rules;
        std::optional<int> storedRegion;
        std::optional<int> storedUpdate;
        bool storedRules;
    } cases[] = {
        { "nothing changed", 0, 1, {}, std::nullopt, std::nullopt, false },
        { "region to Europe", 1, 1, {}, 1, std::nullopt, false },
        { "update off", 0, 0, {}, std::nullopt, 0, false },
        { "rules added", 0, 1, someRules, std::nullopt, std::nullopt, true },
        { "all changed", 1, 0, someRules, 1, 0, true },
        { "odd update value", 0, 2, {}, std::nullopt, 2, false },
    };
    // In the "odd update value" case, Update 2 is not the default 1, so it is written and read
    // back as 2, while Region 0 and the empty rules are defaults and stay absent.
    for (const auto &c : cases) {
        // A fresh folder per case keeps one case's file out of the next.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.plist"));
        {
            UserDefaults store(path);
            Preferences preferences(store);
            preferences.setDisplayedValue(kRegion, c.region);
            preferences.setDisplayedValue(kUpdate, c.update);
            preferences.setDisplayedValue(kRules, rulesValue(c.rules));
            preferences.commitDisplayedValues();
            // Both the commit and the termination save run, and the store is destroyed before the
            // file is read anew.
            preferences.saveDefaults(store);
        }
        const UserDefaults next(path);
        EXPECT_EQ(next.contains(kRegion), c.storedRegion.has_value()) << c.name;
        EXPECT_EQ(next.contains(kUpdate), c.storedUpdate.has_value()) << c.name;
        EXPECT_EQ(next.contains(kRules), c.storedRules) << c.name;
        if (c.storedRegion) {
            EXPECT_EQ(next.integer(kRegion), *c.storedRegion) << c.name;
        }
        if (c.storedUpdate) {
            EXPECT_EQ(next.integer(kUpdate), *c.storedUpdate) << c.name;
        }
        if (c.storedRules) {
            EXPECT_EQ(TWRules::rulesFromArchive(next.object(kRules).toByteArray()), c.rules) << c.name;
        }
    }
}

TEST_F(PreferencesTest, SaveRemovesValuesSetBackToDefaults)
{
    m_store->setObject(kRegion, 1);
    m_store->setObject(kUpdate, 0);
    m_store->setObject(kRules, TWRules::archivedDataWithRules({ TWRules(QStringLiteral("A"), 0, 0) }));
    m_store->setObject(QStringLiteral("favorites"), QStringList { QStringLiteral("A") });
    {
        Preferences preferences(*m_store);
        preferences.setDisplayedValue(kRegion, 0);
        preferences.setDisplayedValue(kUpdate, 1);
        preferences.setDisplayedValue(kRules, rulesValue({}));
        preferences.commitDisplayedValues();
        // Every managed key set back to its default is removed, while the unmanaged "favorites" is
        // left as it was.
        preferences.saveDefaults(*m_store);
    }
    const UserDefaults next = reread();
    EXPECT_FALSE(next.contains(kRegion));
    EXPECT_FALSE(next.contains(kUpdate));
    EXPECT_FALSE(next.contains(kRules));
    EXPECT_TRUE(next.contains(QStringLiteral("favorites")));
}

TEST_F(PreferencesTest, UnchangedValuesWriteNothing)
{
    m_store->setObject(kRegion, 1);
    {
        Preferences preferences(*m_store);
        // Committing the loaded values changes nothing. The other writer then stores Region 0, and
        // the save must not put the loaded 1 back, so the file keeps 0.
        preferences.commitDisplayedValues();
        // Another writer changes the file meanwhile; an unchanged save must not touch it.
        UserDefaults other(storePath());
        other.setObject(kRegion, 0);
        preferences.saveDefaults(*m_store);
    }
    EXPECT_EQ(reread().integer(kRegion), 0);

    // Changed and changed back within the run: equal to the start, so nothing is written.
    UserDefaults store(storePath());
    // This store opens on Region 0, the other writer's value, which becomes the start value.
    Preferences preferences(store);
    QSignalSpy committed(&preferences, &Preferences::updateUI);
    preferences.setDisplayedValue(kRegion, 1);
    preferences.commitDisplayedValues();
    preferences.setDisplayedValue(kRegion, 0);
    preferences.commitDisplayedValues();
    // Region was set to 1 and back to 0, equal to the start, so the save writes nothing and the
    // other writer's 3 survives.
    UserDefaults(storePath()).setObject(QStringLiteral("Region"), 3);
    preferences.saveDefaults(store);
    // Two commits plus the one inside saveDefaults make 3 signals.
    EXPECT_EQ(committed.count(), 3) << "the save commits once more";
    EXPECT_EQ(reread().integer(kRegion), 3);
}

TEST_F(PreferencesTest, UnreadableRulesAreKeptAside)
{
    const QByteArray garbage("this is not a keyed archive");
    m_store->setObject(kRules, garbage);
    {
        // Loading the undecodable value yields empty rules; after the save, Rules is gone and the
        // original bytes sit under kUnreadableRulesKey.
        Preferences preferences(*m_store);
        EXPECT_TRUE(preferences.valueForKey(kRules).value<QList<TWRules>>().isEmpty());
        preferences.setDisplayedValue(kRegion, 1);
        preferences.commitDisplayedValues();
        preferences.saveDefaults(*m_store);
    }
    UserDefaults next = reread();
    EXPECT_FALSE(next.contains(kRules));
    EXPECT_EQ(next.object(Preferences::kUnreadableRulesKey).toByteArray(), garbage);

    // A second unreadable value does not replace the first one kept aside; the same one again is
    // not kept twice.
    next.setObject(kRules, QStringLiteral("a string, not data"));
    {
        // Constructing Preferences alone moves the value aside: the string goes to
        // kUnreadableRulesKey plus "-2", since the first slot is taken.
        Preferences again(next);
    }
    next.setObject(kRules, garbage);
    {
        // The same bytes as the first kept value are not kept again, so no "-3" entry appears.
        Preferences again(next);
    }
    const UserDefaults last = reread();
    EXPECT_EQ(last.object(Preferences::kUnreadableRulesKey).toByteArray(), garbage);
    EXPECT_EQ(last.object(Preferences::kUnreadableRulesKey + QStringLiteral("-2")).toString(),
        QStringLiteral("a string, not data"));
    EXPECT_FALSE(last.contains(Preferences::kUnreadableRulesKey + QStringLiteral("-3")));

    // Rules the user sets later are written as usual, beside what was kept aside.
    UserDefaults store(storePath());
    // A store opened anew on the file writes the rules the user sets under Rules, while the
    // kept-aside value stays in place.
    Preferences preferences(store);
    preferences.setDisplayedValue(kRules, rulesValue({ TWRules(QStringLiteral("A"), 0, 4) }));
    preferences.commitDisplayedValues();
    preferences.saveDefaults(store);
    EXPECT_TRUE(reread().contains(kRules));
    EXPECT_TRUE(reread().contains(Preferences::kUnreadableRulesKey));
}

// What the termination save leaves in the store for stored start values and the values committed
// during the run; absent means the key is not in the store.
TEST_F(PreferencesTest, SaveRulesFromStoredValues)
{
    const TWRules a(QStringLiteral("Aegwynn"), 0, 0);
    const TWRules b(QStringLiteral("Stormrage"), 8, 2, QStringLiteral("file:///tmp/s.sh"));
    // A stored nullopt means the key is absent from the start file; an expected nullopt means it
    // must be absent after the save.
    struct Values {
        std::optional<int> region;
        std::optional<int> update;
        std::optional<QList<TWRules>> rules;
    };
    const struct {
        const char *name;
        Values stored;
        Values committed; // nullopt: the loaded value
        Values expected;
    } cases[] = {
        { "stored region kept", { 1, {}, {} }, { 1, 1, QList<TWRules>() }, { 1, {}, {} } },
        { "region back to United States", { 1, {}, {} }, { 0, {}, {} }, { {}, {}, {} } },
        { "update on again, region changed", { {}, 0, {} }, { 1, 1, {} }, { 1, {}, {} } },
        { "rules emptied", { {}, {}, QList<TWRules> { a } }, { {}, {}, QList<TWRules>() }, { {}, {}, {} } },
        { "rule added", { {}, {}, QList<TWRules> { a } }, { {}, {}, QList<TWRules> { a, b } },
            { {}, {}, QList<TWRules> { a, b } } },
        { "rules emptied, others kept", { 1, 0, QList<TWRules> { a } }, { {}, {}, QList<TWRules>() }, { 1, 0, {} } },
        { "everything to defaults", { 1, 0, QList<TWRules> { a, b } }, { 0, 1, QList<TWRules>() }, { {}, {}, {} } },
    };
    // In the "update on again, region changed" case, stored Update is 0 and the committed values
    // are Region 1 and Update 1. Region differs from its default and is written, while Update is
    // back at its default 1 and is removed.
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.plist"));
        {
            UserDefaults store(path);
            if (c.stored.region)
                store.setObject(kRegion, *c.stored.region);
            if (c.stored.update)
                store.setObject(kUpdate, *c.stored.update);
            if (c.stored.rules)
                store.setObject(kRules, TWRules::archivedDataWithRules(*c.stored.rules));
            Preferences preferences(store);
            if (c.committed.region)
                preferences.setDisplayedValue(kRegion, *c.committed.region);
            if (c.committed.update)
                preferences.setDisplayedValue(kUpdate, *c.committed.update);
            if (c.committed.rules)
                preferences.setDisplayedValue(kRules, rulesValue(*c.committed.rules));
            preferences.commitDisplayedValues();
            preferences.saveDefaults(store);
        }
        const UserDefaults next(path);
        EXPECT_EQ(next.contains(kRegion), c.expected.region.has_value()) << c.name;
        EXPECT_EQ(next.contains(kUpdate), c.expected.update.has_value()) << c.name;
        EXPECT_EQ(next.contains(kRules), c.expected.rules.has_value()) << c.name;
        if (c.expected.region) {
            EXPECT_EQ(next.integer(kRegion), *c.expected.region) << c.name;
        }
        if (c.expected.update) {
            EXPECT_EQ(next.integer(kUpdate), *c.expected.update) << c.name;
        }
        if (c.expected.rules) {
            EXPECT_EQ(TWRules::rulesFromArchive(next.object(kRules).toByteArray()), *c.expected.rules) << c.name;
        }
    }
}

// When an undecodable "Rules" value cannot be kept aside it stays where it is, and the termination
// save leaves it alone unless the user changed the rules.
TEST_F(PreferencesTest, UnreadableRulesLeftInPlaceSurviveTheSave)
{
    const QByteArray garbage("not an archive");
    for (const bool userChangedRules : { false, true }) {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("config"));
        const QString path = folder + QStringLiteral("/tarnwick.plist");
        // A temporary store writes the garbage into the file before the store under test reads it.
        UserDefaults(path).setObject(kRules, garbage);

        // The store reads the file now, so it holds the garbage in memory before the folder is
        // blocked.
        UserDefaults store(path);
        // The folder becomes unwritable for the start: a plain file where the folder was.
        ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".away")));
        // With the folder turned into a plain file, writes under it fail while Preferences is
        // constructed, so the rules cannot be moved aside.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Preferences preferences(store);
        ASSERT_TRUE(QFile::remove(folder));
        // The folder is restored so the commit and the save can write again.
        ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".away"), folder));

        // The failed move is reported, and the value stays at Rules in the store's memory as well
        // as in the file.
        EXPECT_TRUE(preferences.unreadableRulesInStore());
        EXPECT_TRUE(preferences.valueForKey(kRules).value<QList<TWRules>>().isEmpty());
        EXPECT_EQ(store.object(kRules).toByteArray(), garbage) << "nothing moved in memory either";
        preferences.setDisplayedValue(kRegion, 1);
        if (userChangedRules)
            preferences.setDisplayedValue(kRules, rulesValue({ TWRules(QStringLiteral("A"), 0, 4) }));
        preferences.commitDisplayedValues();
        preferences.saveDefaults(store);

        const UserDefaults next(path);
        EXPECT_EQ(next.integer(kRegion), 1) << userChangedRules;
        // Region 1 is written either way; Rules is replaced only when the user set new rules, and
        // otherwise the garbage stays.
        if (userChangedRules)
            EXPECT_EQ(TWRules::rulesFromArchive(next.object(kRules).toByteArray()),
                QList<TWRules>({ TWRules(QStringLiteral("A"), 0, 4) }));
        else
            EXPECT_EQ(next.object(kRules).toByteArray(), garbage);
    }
}
