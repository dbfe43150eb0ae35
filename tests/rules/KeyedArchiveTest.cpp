/*
 * Tests the keyed-archive reader and writer against plists built by hand with PlistVariant. The
 * helpers put together a $objects table, a $top root reference and class entries. With them each
 * test can inspect the written layout, round-trip values, read output from an external python3
 * writer, or feed broken tables to the reader. Every reference is a Uid whose number indexes
 * $objects, and index 0 holds "$null". Each refusal case must return no value and also fill the
 * error string.
 */
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QtGlobal>

using KeyedArchive::Object;
using PlistVariant::Uid;

namespace {

// Wraps an index into $objects as a Uid, the form every reference in the archive takes.
QVariant uid(quint64 value)
{
    return QVariant::fromValue(Uid { value });
}

// Class entry naming NSArray with its superclass chain; tests place it at index 1 or 2 and point
// arrays at that index.
QVariantMap arrayClass()
{
    return { { QStringLiteral("$classname"), QStringLiteral("NSArray") },
        { QStringLiteral("$classes"), QStringList { QStringLiteral("NSArray"), QStringLiteral("NSObject") } } };
}

// Array object whose NS.objects holds the given element references and whose $class points at
// classUid; refs may hold non-Uid values to build invalid archives.
QVariantMap arrayOf(const QVariantList &refs, quint64 classUid)
{
    return { { QStringLiteral("NS.objects"), refs }, { QStringLiteral("$class"), uid(classUid) } };
}

// Builds a whole archive as a binary plist; root and archiver default to a reference to index 1
// and the standard archiver name, and either can be replaced to break the archive.
QByteArray archiveOf(const QVariantList &objects, const QVariant &root = uid(1),
    const QString &archiver = QStringLiteral("NSKeyedArchiver"))
{
    const QVariantMap plist { { QStringLiteral("$archiver"), archiver }, { QStringLiteral("$version"), 100000 },
        { QStringLiteral("$top"), QVariantMap { { QStringLiteral("root"), root } } },
        { QStringLiteral("$objects"), objects } };
    return PlistVariant::toData(plist, PlistVariant::Format::Binary);
}

// A TWRules-class object carrying a string server name and the reason as a 64-bit integer, with
// TWRules then NSObject as its class chain.
Object rule(const QString &server, int reason)
{
    return Object { QStringLiteral("TWRules"), { QStringLiteral("TWRules"), QStringLiteral("NSObject") },
        { { QStringLiteral("customServerName"), server }, { QStringLiteral("customReason"), qint64(reason) } } };
}

} // namespace

TEST(KeyedArchive, WritesTheStandardLayout)
{
    const QVariantList list { QVariant::fromValue(rule(QStringLiteral("Argent Dawn"), 2)) };
    const QByteArray data = KeyedArchive::archivedDataWithRootObject(list);
    // The default format is binary, recognised by the bplist00 magic at the start.
    ASSERT_TRUE(data.startsWith("bplist00"));

    const QVariantMap plist = PlistVariant::fromData(data)->toMap();
    EXPECT_EQ(plist.value(QStringLiteral("$archiver")).toString(), QStringLiteral("NSKeyedArchiver"));
    EXPECT_EQ(plist.value(QStringLiteral("$version")).toLongLong(), 100000);
    const QVariantList objects = plist.value(QStringLiteral("$objects")).toList();
    // The table needs at least five entries: $null, the root list, its class entry, the record and
    // the server-name string.
    ASSERT_GE(objects.size(), 5);
    EXPECT_EQ(objects.at(0).toString(), QStringLiteral("$null"));
    const QVariant root = plist.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"));
    // The root must be a Uid reference rather than an inline value; its number indexes $objects.
    ASSERT_EQ(root.metaType(), QMetaType::fromType<Uid>());

    // Follows root to array to $class, each hop indexing $objects by the Uid's number.
    const QVariantMap array = objects.at(qsizetype(root.value<Uid>().value)).toMap();
    const QVariantMap arrayClassEntry
        = objects.at(qsizetype(array.value(QStringLiteral("$class")).value<Uid>().value)).toMap();
    // A QVariantList is written as NSMutableArray, with NSArray and NSObject as its superclasses.
    EXPECT_EQ(arrayClassEntry.value(QStringLiteral("$classname")).toString(), QStringLiteral("NSMutableArray"));
    EXPECT_EQ(arrayClassEntry.value(QStringLiteral("$classes")).toStringList(),
        (QStringList { QStringLiteral("NSMutableArray"), QStringLiteral("NSArray"), QStringLiteral("NSObject") }));

    const QVariantList elements = array.value(QStringLiteral("NS.objects")).toList();
    ASSERT_EQ(elements.size(), 1);
    // The single element is again a reference; following it reaches the record's value map.
    const QVariantMap record = objects.at(qsizetype(elements.at(0).value<Uid>().value)).toMap();
    // Integers sit inline, strings are objects of their own.
    EXPECT_EQ(record.value(QStringLiteral("customReason")).toLongLong(), 2);
    const QVariant name = record.value(QStringLiteral("customServerName"));
    ASSERT_EQ(name.metaType(), QMetaType::fromType<Uid>());
    EXPECT_EQ(objects.at(qsizetype(name.value<Uid>().value)).toString(), QStringLiteral("Argent Dawn"));
}

TEST(KeyedArchive, RoundTripsInBothFormats)
{
    // Two equal rule objects, a string, an empty list, a map and an invalid QVariant cover
    // repeated objects, containers and the $null case in one round trip.
    const QVariantList list { QVariant::fromValue(rule(QStringLiteral("Argent Dawn"), 2)),
        QVariant::fromValue(rule(QStringLiteral("Argent Dawn"), 2)), QStringLiteral("text"), QVariantList {},
        QVariantMap { { QStringLiteral("k"), QStringLiteral("v") } }, QVariant() };
    // Each format must decode back to a list equal to the input.
    for (auto format : { PlistVariant::Format::Binary, PlistVariant::Format::Xml }) {
        const auto decoded
            = KeyedArchive::unarchiveObjectWithData(KeyedArchive::archivedDataWithRootObject(list, format));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->toList(), list);
    }
}

TEST(KeyedArchive, ReadsArchivesOfAnotherWriter)
{
    for (const char *format : { "binary", "xml" }) {
        QProcess python;
        // Runs the script named by TW_MAKE_ARCHIVE with the rules fixture and a format; its
        // standard output is the archive.
        python.start(QStringLiteral("python3"),
            { QStringLiteral(TW_MAKE_ARCHIVE), QStringLiteral("rules"), QString::fromLatin1(format) });
        // Waits up to 30 seconds; the exit code is not checked here, only whether the output
        // decodes.
        ASSERT_TRUE(python.waitForFinished(30000));
        const auto decoded = KeyedArchive::unarchiveObjectWithData(python.readAllStandardOutput());
        ASSERT_TRUE(decoded) << format;
        const QVariantList list = decoded->toList();
        ASSERT_EQ(list.size(), 3) << format;
        // Elements must decode as KeyedArchive::Object for value<Object>() to yield the class name
        // and values.
        const Object second = list.at(1).value<Object>();
        EXPECT_EQ(second.className, QStringLiteral("TWRules"));
        // The NSMutableString object arrives as plain text, $null as an invalid value.
        EXPECT_EQ(second.values.value(QStringLiteral("customServerName")).toString(), QStringLiteral("Kil'jaeden"));
        EXPECT_FALSE(list.at(0).value<Object>().values.value(QStringLiteral("customPathToScript")).isValid());
    }
}

TEST(KeyedArchive, RefusesHostileArchives)
{
    const QVariantMap cls = arrayClass();
    QVariantList deep { QStringLiteral("$null"), cls };
    // Each array appended at index n refers to n+1, because deep.size() is n before the append.
    // Indexes 2 to 201 therefore form a chain that ends at the empty array at 202, so with root
    // uid(2) the reader would have to nest 201 levels.
    for (int i = 0; i < 200; ++i)
        deep.append(arrayOf({ uid(quint64(deep.size() + 1)) }, 1));
    deep.append(arrayOf({}, 1));

    // Pairs a label with bytes the reader must refuse.
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        { "empty", QByteArray() },
        { "garbage", QByteArray("\x01\x02not a plist at all") },
        { "top is a list", PlistVariant::toData(QVariantList { 1, 2 }, PlistVariant::Format::Binary) },
        { "other archiver",
            archiveOf({ QStringLiteral("$null"), QStringLiteral("x") }, uid(1), QStringLiteral("Other")) },
        { "no root", archiveOf({ QStringLiteral("$null") }, QStringLiteral("not a uid")) },
        { "root outside table", archiveOf({ QStringLiteral("$null") }, uid(7)) },
        { "element outside table", archiveOf({ QStringLiteral("$null"), arrayOf({ uid(99) }, 2), cls }) },
        { "element not a reference", archiveOf({ QStringLiteral("$null"), arrayOf({ 42 }, 2), cls }) },
        { "class outside table", archiveOf({ QStringLiteral("$null"), arrayOf({}, 50) }) },
        { "class is null", archiveOf({ QStringLiteral("$null"), arrayOf({}, 0) }) },
        { "class has no name", archiveOf({ QStringLiteral("$null"), arrayOf({}, 2), QVariantMap {} }) },
        { "class is a string", archiveOf({ QStringLiteral("$null"), arrayOf({}, 2), QStringLiteral("NSArray") }) },
        { "object without class", archiveOf({ QStringLiteral("$null"), QVariantMap { { QStringLiteral("a"), 1 } } }) },
        { "objects not a list",
            archiveOf({ QStringLiteral("$null"),
                QVariantMap { { QStringLiteral("NS.objects"), 3 }, { QStringLiteral("$class"), uid(2) } }, cls }) },
        { "self-containing list", archiveOf({ QStringLiteral("$null"), arrayOf({ uid(1) }, 2), cls }) },
        { "two lists in a cycle",
            archiveOf({ QStringLiteral("$null"), arrayOf({ uid(3) }, 2), cls, arrayOf({ uid(1) }, 2) }) },
        { "nested 200 deep", archiveOf(deep, uid(2)) },
        { "bare list as object", archiveOf({ QStringLiteral("$null"), QVariantList { uid(0) } }) },
    };
    // Every case must give no value and a non-empty error; the label is printed when one fails.
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(KeyedArchive::unarchiveObjectWithData(c.data, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

// Shared references are legal; reading them must not cost more than reading each object once.
TEST(KeyedArchive, SharedReferencesStayCheap)
{
    QVariantList objects { QStringLiteral("$null"), arrayClass() };
    for (int i = 0; i < 60; ++i) {
        // objects.size() is the index this array will take, so next is the entry appended right
        // after it. The first array sits at 2 and refers to 3, and the last sits at 61 and refers
        // to the leaf at 62.
        const quint64 next = quint64(objects.size() + 1);
        objects.append(arrayOf({ uid(next), uid(next) }, 1));
    }
    objects.append(QStringLiteral("leaf"));
    // Each level refers to the next one twice, so reading every reference anew would reach the
    // leaf 2^60 times; the test only finishes if a shared object is decoded once.
    const auto decoded = KeyedArchive::unarchiveObjectWithData(archiveOf(objects, uid(2)));
    ASSERT_TRUE(decoded);
    // The root array keeps both of its references, each to the same next array.
    EXPECT_EQ(decoded->toList().size(), 2);
}
