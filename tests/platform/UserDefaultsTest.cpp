/*
 * Checks UserDefaults, the plist-file store of settings. Every change is written at once, so a new
 * instance on the same path reads it back, and the typed getters convert stored values of other
 * types instead of failing. A file that is not a dictionary plist is renamed aside on the next
 * write. A file that cannot be read at all is left untouched, and every write is refused with a
 * single warning until reload() reads it. Readers racing a writer see either no value or a whole
 * one.
 */
#include "platform/UserDefaults.h"
#include "platform/PlistVariant.h"
#include "tests/fakes/PermissionsEnforced.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

QString storePath(const QTemporaryDir &dir)
{
    // The "tarnwick" folder does not exist yet in a fresh temporary directory, so the first write
    // must create it.
    return dir.filePath(QStringLiteral("tarnwick/tarnwick.plist"));
}

} // namespace

TEST(UserDefaults, StandardStoreLivesUnderXdgConfigHome)
{
    // The expected path is built from XDG_CONFIG_HOME, so this test depends on the test
    // environment setting that variable.
    EXPECT_EQ(UserDefaults::standardFilePath(),
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/tarnwick/tarnwick.plist"));
}

TEST(UserDefaults, ChangesAreOnDiskAtOnceAndReadBack)
{
    QTemporaryDir dir;
    {
        // The first store is gone before the second opens, so the values read back can only come
        // from the file.
        UserDefaults store(storePath(dir));
        EXPECT_FALSE(store.contains(QStringLiteral("Region")));
        EXPECT_TRUE(store.setObject(QStringLiteral("Region"), 1));
        EXPECT_TRUE(store.setObject(QStringLiteral("favorites"), QStringList { QStringLiteral("Argent Dawn") }));
        EXPECT_TRUE(store.setObject(QStringLiteral("defaultServer"), QStringLiteral("Stormrage")));
    }
    UserDefaults again(storePath(dir));
    EXPECT_EQ(again.integer(QStringLiteral("Region")), 1);
    EXPECT_EQ(again.stringList(QStringLiteral("favorites")), QStringList { QStringLiteral("Argent Dawn") });
    EXPECT_EQ(again.string(QStringLiteral("defaultServer")), QStringLiteral("Stormrage"));
    EXPECT_TRUE(again.remove(QStringLiteral("Region")));
    // A temporary third instance shows that remove() also reached the file.
    EXPECT_FALSE(UserDefaults(storePath(dir)).contains(QStringLiteral("Region")));
}

TEST(UserDefaults, ReadsValuesOfUnexpectedTypesWithoutTrouble)
{
    QTemporaryDir dir;
    UserDefaults store(storePath(dir));
    // Expected integer() and boolean() readings of one stored value: "12" gives 12 and true, "YES"
    // gives 0 but true, "abc" gives 0 and false, and lists or data give 0 and false.
    struct Case {
        QVariant stored;
        qint64 integer;
        bool boolean;
    } cases[] = {
        { QVariant(qint64(7)), 7, true },
        { QVariant(QStringLiteral("12")), 12, true },
        { QVariant(QStringLiteral("YES")), 0, true },
        { QVariant(QStringLiteral("abc")), 0, false },
        { QVariant(false), 0, false },
        { QVariant(0.0), 0, false },
        { QVariant(QVariantList {}), 0, false },
        { QVariant(QByteArray("x")), 0, false },
    };
    for (const Case &c : cases) {
        store.setObject(QStringLiteral("k"), c.stored);
        EXPECT_EQ(store.integer(QStringLiteral("k")), c.integer) << c.stored.toString().toStdString();
        EXPECT_EQ(store.boolean(QStringLiteral("k")), c.boolean) << c.stored.toString().toStdString();
    }
    // In a mixed list, stringList() keeps only the strings in order and drops the number 3, while
    // string() of a list is empty.
    store.setObject(QStringLiteral("list"), QVariantList { QStringLiteral("a"), qint64(3), QStringLiteral("b") });
    EXPECT_EQ(store.stringList(QStringLiteral("list")), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_TRUE(store.string(QStringLiteral("list")).isEmpty());
}

TEST(UserDefaults, KeepsAnUnreadableFileAsideInsteadOfOverwritingIt)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("tarnwick")));
    // Two kinds of unreadable file: bytes that are no plist at all, and a well-formed XML plist
    // whose root is a list instead of a dictionary.
    for (const QByteArray &garbage :
        { QByteArray("this is not a plist"), PlistVariant::toData(QVariantList {}, PlistVariant::Format::Xml) }) {
        QFile file(storePath(dir));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(garbage);
        file.close();

        UserDefaults store(storePath(dir));
        EXPECT_FALSE(store.contains(QStringLiteral("Region")));
        // After this write, exactly one copy named tarnwick.plist.unreadable-* must hold the
        // original bytes unchanged.
        store.setObject(QStringLiteral("Region"), 1);

        const QStringList aside = QDir(dir.filePath(QStringLiteral("tarnwick")))
                                      .entryList({ QStringLiteral("tarnwick.plist.unreadable-*") }, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(dir.filePath(QStringLiteral("tarnwick/") + aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), garbage);
        kept.close();
        // The copy is deleted so the next round again finds exactly one.
        kept.remove();
    }
}

namespace {

// Messages caught from the "tarnwick.defaults" category while collectWarnings is installed.
QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && qstrcmp(context.category, "tarnwick.defaults") == 0)
        g_warnings.append(message);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A file the user may write but not read holds settings this run cannot see: writing the run's
// first change over it would lose them all.
TEST(UserDefaults, NeverWritesOverASettingsFileItCouldNotRead)
{
    QTemporaryDir dir;
    const QString path = storePath(dir);
    {
        UserDefaults original(path);
        ASSERT_TRUE(original.setObject(QStringLiteral("ServerURL"), QStringLiteral("http://127.0.0.1:9")));
        ASSERT_TRUE(original.setObject(QStringLiteral("favorites"), QStringList { QStringLiteral("Stormrage") }));
    }
    const QByteArray before = contents(path);
    ASSERT_FALSE(before.isEmpty());

    // Write-only for the owner: the file can still be replaced but not read, the case where a
    // blind write would lose every setting.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    std::optional<UserDefaults> store;
    {
        // Inside this scope the file must really refuse to open for reading, or the rest of the
        // test would prove nothing.
        PermissionsEnforced enforced;
        ASSERT_FALSE(QFile(path).open(QIODevice::ReadOnly)) << "the fixture must make the file unreadable";
        store.emplace(path);
    }
    // Each write path, setObject(), apply() and remove(), must return false, and all of them
    // together must log only one warning.
    EXPECT_FALSE(store->contains(QStringLiteral("ServerURL")));
    EXPECT_FALSE(store->setObject(QStringLiteral("defaultServer"), QStringLiteral("Argent Dawn")));
    EXPECT_FALSE(store->apply({ { QStringLiteral("Region"), 1 } }, { QStringLiteral("favorites") }));
    EXPECT_FALSE(store->remove(QStringLiteral("defaultServer")));
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings.size(), 1) << "said once: " << g_warnings.join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // Unlike an unparsable file, a file refused by permissions is neither rewritten nor renamed
    // aside.
    EXPECT_TRUE(contents(path) == before) << "the settings file was written over";
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("tarnwick")))
                    .entryList({ QStringLiteral("*unreadable*") }, QDir::Files)
                    .isEmpty())
        << "left where it is, not moved aside";

    // Once the cause is mended, the settings are all there and changes are written again.
    store->reload();
    // After reload() with read access back, the old values appear, and a new write keeps
    // "favorites" from the original file.
    EXPECT_EQ(store->string(QStringLiteral("ServerURL")), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_TRUE(store->setObject(QStringLiteral("Region"), 1));
    EXPECT_EQ(UserDefaults(path).stringList(QStringLiteral("favorites")), QStringList { QStringLiteral("Stormrage") });
}

TEST(UserDefaults, ConcurrentReadersAndWritersSeeWholeValues)
{
    QTemporaryDir dir;
    UserDefaults store(storePath(dir));
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            store.setObject(QStringLiteral("favorites"), QStringList { QStringLiteral("A"), QStringLiteral("B") });
    });
    // The writer stores the same two-name list 200 times; each of 2000 reads must see no value yet
    // or both names, never one.
    for (int i = 0; i < 2000; ++i) {
        const QStringList names = store.stringList(QStringLiteral("favorites"));
        EXPECT_TRUE(names.isEmpty() || names.size() == 2);
    }
    writer.join();
}
